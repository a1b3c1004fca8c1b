// Typed access to the bound ODBC entry points that the engine calls. Kept
// apart from odbc_binding.h so that the ODBC headers reach only the modules
// that talk to a database.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <mutex>
#include <string>
#include <string_view>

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

// Text between the engine (Windows-1252) and a driver, in one place:
// - Statement and connection texts of the engine go through the narrow
//   calls as UTF-8. unixODBC hands a narrow text to a driver unchanged, and
//   drivers speak UTF-8 there (SQLite's stores the bytes, PostgreSQL's sends
//   them in its UTF-8 client encoding). The W calls are no better: for a
//   driver without them (SQLite's) the driver manager cuts each character
//   to a byte. Texts that are no engine text (the session settings file's)
//   go as they are.
// - Column values and parameters cross as SQL_C_WCHAR (UTF-16, the 2-byte
//   SQLWCHAR of unixODBC), which each driver converts itself to and from
//   its database's encoding.
// - A database text with a character that has no Windows-1252 form is
//   refused, naming it, never turned into another character.

// Engine text as the narrow calls take it.
std::string OdbcNarrowText(std::string_view engineText);
// SQLExecDirect of an engine text; SQL_ERROR when the entry point is missing.
SQLRETURN OdbcExecDirectText(const OdbcApi& api, SQLHSTMT stmt, std::string_view sql);

// Binds engine text to parameter `number` as SQL_C_WCHAR (SQL_WLONGVARCHAR).
// `wide` and `length` receive the driver's copy and must live until the
// statement ran.
SQLRETURN OdbcSetTextParam(const OdbcApi& api, SQLHSTMT stmt, SQLUSMALLINT number,
                           std::string_view text, std::u16string& wide, SQLLEN& length);

// A column of the current row read as SQL_C_WCHAR, converted to engine text.
enum class OdbcTextRead {
  kText,     // `text` holds it
  kNull,     // SQL NULL; `text` is empty
  kRefused,  // a character with no Windows-1252 form, named by `refused`
  kFailed,   // SQLGetData failed
};
// Reads at most `limit` characters; `longer` (when given) tells whether the
// value went on past them. A character cut in half by the limit is left out.
OdbcTextRead OdbcGetText(const OdbcApi& api, SQLHSTMT stmt, SQLUSMALLINT column, size_t limit,
                         std::string& text, char32_t& refused, bool* longer = nullptr);

// Converts what the driver wrote as SQL_C_WCHAR into a bound buffer of
// `units` characters (the terminator included) with its length indicator.
OdbcTextRead OdbcBoundText(const char16_t* buffer, size_t units, SQLLEN indicator,
                           std::string& text, char32_t& refused);

// A driver's diagnostic message (as the narrow SQLError wrote it, UTF-8) in
// engine text.
std::string OdbcMessageText(const SQLCHAR* message, size_t size);

// How a refused database text names its character, after "holds ":
// "U+65E5, which has no Windows-1252 form".
std::string OdbcRefusedText(char32_t refused);

}  // namespace kq::kb
