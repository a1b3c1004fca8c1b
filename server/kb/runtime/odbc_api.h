// Typed access to the bound ODBC entry points that the engine calls. Kept
// apart from odbc_binding.h so that the ODBC headers reach only the modules
// that talk to a database.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <mutex>
#include <string>

#include "server/kb/runtime/odbc_binding.h"

namespace kq::kb {

// The ODBC 2.x functions the engine calls, with their signatures; an empty
// pointer where the library lacks the function.
struct OdbcApi {
  decltype(&::SQLAllocEnv) SQLAllocEnv;
  decltype(&::SQLAllocConnect) SQLAllocConnect;
  decltype(&::SQLAllocStmt) SQLAllocStmt;
  decltype(&::SQLSetConnectOption) SQLSetConnectOption;
  decltype(&::SQLDriverConnect) SQLDriverConnect;
  decltype(&::SQLExecDirect) SQLExecDirect;
  decltype(&::SQLExecute) SQLExecute;
  decltype(&::SQLPrepare) SQLPrepare;
  decltype(&::SQLRowCount) SQLRowCount;
  decltype(&::SQLSetParam) SQLSetParam;
  decltype(&::SQLNumResultCols) SQLNumResultCols;
  decltype(&::SQLBindCol) SQLBindCol;
  decltype(&::SQLFetch) SQLFetch;
  decltype(&::SQLGetData) SQLGetData;
  decltype(&::SQLError) SQLError;
  decltype(&::SQLTransact) SQLTransact;
  decltype(&::SQLFreeStmt) SQLFreeStmt;
  decltype(&::SQLDisconnect) SQLDisconnect;
  decltype(&::SQLFreeConnect) SQLFreeConnect;
  decltype(&::SQLFreeEnv) SQLFreeEnv;
  decltype(&::SQLSetScrollOptions) SQLSetScrollOptions;
};

inline OdbcApi OdbcEntryPoints(const tKqinstance& kq) {
  const OdbcBinding& b = Odbc(kq);
  auto core = [&](OdbcCoreSlot s) { return b.odbcCore[s]; };
  auto ext = [&](OdbcExtSlot s) { return b.odbcExt[s]; };
  OdbcApi api;
  api.SQLAllocEnv = reinterpret_cast<decltype(api.SQLAllocEnv)>(core(kSQLAllocEnv));
  api.SQLAllocConnect = reinterpret_cast<decltype(api.SQLAllocConnect)>(core(kSQLAllocConnect));
  api.SQLAllocStmt = reinterpret_cast<decltype(api.SQLAllocStmt)>(core(kSQLAllocStmt));
  api.SQLSetConnectOption =
      reinterpret_cast<decltype(api.SQLSetConnectOption)>(ext(kSQLSetConnectOption));
  api.SQLDriverConnect = reinterpret_cast<decltype(api.SQLDriverConnect)>(ext(kSQLDriverConnect));
  api.SQLExecDirect = reinterpret_cast<decltype(api.SQLExecDirect)>(core(kSQLExecDirect));
  api.SQLExecute = reinterpret_cast<decltype(api.SQLExecute)>(core(kSQLExecute));
  api.SQLPrepare = reinterpret_cast<decltype(api.SQLPrepare)>(core(kSQLPrepare));
  api.SQLRowCount = reinterpret_cast<decltype(api.SQLRowCount)>(core(kSQLRowCount));
  api.SQLSetParam = reinterpret_cast<decltype(api.SQLSetParam)>(core(kSQLSetParam));
  api.SQLNumResultCols = reinterpret_cast<decltype(api.SQLNumResultCols)>(core(kSQLNumResultCols));
  api.SQLBindCol = reinterpret_cast<decltype(api.SQLBindCol)>(core(kSQLBindCol));
  api.SQLFetch = reinterpret_cast<decltype(api.SQLFetch)>(core(kSQLFetch));
  api.SQLGetData = reinterpret_cast<decltype(api.SQLGetData)>(ext(kSQLGetData));
  api.SQLError = reinterpret_cast<decltype(api.SQLError)>(core(kSQLError));
  api.SQLTransact = reinterpret_cast<decltype(api.SQLTransact)>(core(kSQLTransact));
  api.SQLFreeStmt = reinterpret_cast<decltype(api.SQLFreeStmt)>(core(kSQLFreeStmt));
  api.SQLDisconnect = reinterpret_cast<decltype(api.SQLDisconnect)>(core(kSQLDisconnect));
  api.SQLFreeConnect = reinterpret_cast<decltype(api.SQLFreeConnect)>(core(kSQLFreeConnect));
  api.SQLFreeEnv = reinterpret_cast<decltype(api.SQLFreeEnv)>(core(kSQLFreeEnv));
  api.SQLSetScrollOptions =
      reinterpret_cast<decltype(api.SQLSetScrollOptions)>(ext(kSQLSetScrollOptions));
  return api;
}

// SQLDriverConnect, one connection at a time in the process: some drivers
// (PostgreSQL's among them) read and set the process locale while they
// connect, which the C library does not allow from two threads at once.
inline SQLRETURN DriverConnectAlone(const OdbcApi& api, SQLHDBC dbc, std::string& text,
                                    SQLCHAR* completed, SQLSMALLINT completedSize,
                                    SQLSMALLINT* completedLength, SQLUSMALLINT mode) {
  static std::mutex connecting;
  const std::lock_guard<std::mutex> alone(connecting);
  return api.SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                              completed, completedSize, completedLength, mode);
}

}  // namespace kq::kb
