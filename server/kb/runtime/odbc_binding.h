// The ODBC driver manager, loaded by name when the server object is built and
// bound into the engine record as two tables of entry points. Every ODBC call
// of the engine goes through these tables; an entry point the library does not
// export (or a library that is missing) stays empty, and the operation that
// needs it fails as its first step fails.
#pragma once

#include <array>
#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

// Driver-completion modes passed to SQLDriverConnect.
inline constexpr int32_t kOdbcCompleteRequired = 3;
inline constexpr int32_t kOdbcNoPrompt = 0;

struct DatabaseState {
  // 3 (complete required) by default; 0 when option "SilentODBCconnections" is true.
  int32_t odbcCompletion = kOdbcCompleteRequired;
};

// The record's database slice; defined beside the record.
DatabaseState& Database(tKqinstance& kq);
const DatabaseState& Database(const tKqinstance& kq);

inline constexpr size_t kOdbcCoreCount = 23;
inline constexpr size_t kOdbcExtCount = 31;

// Slot order of the core table.
enum OdbcCoreSlot : size_t {
  kSQLAllocConnect,
  kSQLAllocEnv,
  kSQLAllocStmt,
  kSQLBindCol,
  kSQLCancel,
  kSQLColAttributes,
  kSQLConnect,
  kSQLDescribeCol,
  kSQLDisconnect,
  kSQLError,
  kSQLExecDirect,
  kSQLExecute,
  kSQLFetch,
  kSQLFreeConnect,
  kSQLFreeEnv,
  kSQLFreeStmt,
  kSQLGetCursorName,
  kSQLNumResultCols,
  kSQLPrepare,
  kSQLRowCount,
  kSQLSetCursorName,
  kSQLSetParam,
  kSQLTransact,
};

// Slot order of the extension table.
enum OdbcExtSlot : size_t {
  kSQLColumns,
  kSQLDriverConnect,
  kSQLGetConnectOption,
  kSQLGetData,
  kSQLGetFunctions,
  kSQLGetInfo,
  kSQLGetStmtOption,
  kSQLGetTypeInfo,
  kSQLParamData,
  kSQLPutData,
  kSQLSetConnectOption,
  kSQLSetStmtOption,
  kSQLSpecialColumns,
  kSQLStatistics,
  kSQLTables,
  kSQLBrowseConnect,
  kSQLColumnPrivileges,
  kSQLDataSources,
  kSQLDescribeParam,
  kSQLExtendedFetch,
  kSQLForeignKeys,
  kSQLMoreResults,
  kSQLNativeSql,
  kSQLNumParams,
  kSQLParamOptions,
  kSQLPrimaryKeys,
  kSQLProcedureColumns,
  kSQLProcedures,
  kSQLSetPos,
  kSQLSetScrollOptions,
  kSQLTablePrivileges,
};

extern const std::array<const char*, kOdbcCoreCount> kOdbcCoreNames;
extern const std::array<const char*, kOdbcExtCount> kOdbcExtNames;

// The engine record's slice. Chaining copies it into the new record; only the
// server object's destructor unbinds.
struct OdbcBinding {
  void* odbcLibrary = nullptr;
  std::array<void*, kOdbcCoreCount> odbcCore{};
  std::array<void*, kOdbcExtCount> odbcExt{};
};

// The record's ODBC binding; defined beside the record.
OdbcBinding& Odbc(tKqinstance& kq);
const OdbcBinding& Odbc(const tKqinstance& kq);

// The name of the driver manager library: $KQ_ODBC_LIBRARY, else
// "libodbc.so.2" (unixODBC). Process-wide; a test may name one that does not
// exist.
void SetOdbcLibraryName(std::string name);
std::string OdbcLibraryName();

// What a failure for want of the driver manager says: the library looked
// for and, when it could not be loaded, the loader's reason
// ("the ODBC driver manager libodbc.so.2 is not available (...)").
std::string OdbcUnavailableText();

// Load, before the file is opened: prompting completion as by default.
void ResetDatabaseState(tKqinstance& kq);
// Load, once the file is open: option "SilentODBCconnections" true means no
// prompt, false the default; without it the mode stays.
void ApplyDatabaseOptions(tKqinstance& kq);

// A record chained from another shares its caller's binding.
void ChainOdbcBinding(tKqinstance& to, const tKqinstance& from);

// Loads the library (once per process and name: it stays loaded for the
// objects that follow) and binds the core entry points.
void BindOdbc(tKqinstance& kq);
// Binds the extension entry points from the library BindOdbc loaded.
void BindOdbcExtensions(tKqinstance& kq);
// Releases the record's hold on the library: empties every entry point.
void UnbindOdbc(tKqinstance& kq);

}  // namespace kq::kb
