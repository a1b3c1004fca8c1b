/*
 * Registers the SQLite ODBC driver and two names for one database file in a temporary folder, then
 * runs SQL on it through the entry points bound into an engine record. The setup happens in the
 * constructor of a function-local static, on the first call that needs the folder or the reason it
 * is unusable. Call SqliteDsnAvailable first: when it returns false, the ini files were not
 * written and the environment was not changed.
 */
#include "tests/support/sqlite_dsn.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>

#include "server/kb/runtime/odbc_api.h"
#include "tests/support/temp_dir.h"

// unixODBC, the SQLite and PostgreSQL drivers and libpq keep some
// allocations (configuration caches) for the life of the process; they are
// not the engine's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libodbc.so\nleak:libodbcinst.so\nleak:libsqlite3odbc\nleak:psqlodbc\n"
         "leak:libpq.so\n";
}

namespace kq::testing {

namespace {

constexpr char kDriver[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

struct Dsn {
  TempDir dir;
  std::string why;  // empty when usable
  Dsn() {
    if (!std::filesystem::exists(kDriver)) {
      why = "run scripts/setup.sh: no SQLite ODBC driver";
      return;
    }
    // Kept loaded for the life of the process, so that the leak report can
    // name them.
    if (!dlopen("libodbc.so.2", RTLD_NOW) || !dlopen("libodbcinst.so.2", RTLD_NOW)) {
      why = "run scripts/setup.sh: unixODBC is missing";
      return;
    }
    dlopen(kDriver, RTLD_NOW);
    dir.Write("odbcinst.ini", std::string("[KqSQLite3]\nDriver=") + kDriver + "\n");
    // The shared tail starts with the closing bracket, so it completes either section name:
    // "[KqTest" and the accented one both lead to the same test.db.
    const std::string database = "]\nDriver=KqSQLite3\nDatabase=" + dir.File("test.db") + "\n";
    dir.Write("odbc.ini", std::string("[") + kSqliteDsn + database + "[KqT\xC3\xA9st" + database);
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    setenv("ODBCINI", dir.File("odbc.ini").c_str(), 1);
  }
};

Dsn& TheDsn() {
  static Dsn dsn;
  return dsn;
}

}  // namespace

bool SqliteDsnAvailable(std::string& why) {
  why = TheDsn().why;
  return why.empty();
}

std::string SqliteDsnDatabase() {
  return TheDsn().dir.File("test.db");
}

void FreshDatabase() {
  std::error_code ec;
  std::filesystem::remove(SqliteDsnDatabase(), ec);
}

bool RunSql(kq::tKqinstance& kq, const std::vector<std::string>& statements, std::string& error) {
  const kb::OdbcApi api = kb::OdbcEntryPoints(kq);
  if (!api.SQLAllocEnv || !api.SQLDriverConnect) {
    error = "ODBC is not bound";
    return false;
  }
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  bool connected = false;
  // Reads the message through the innermost handle allocated so far, which is why the handles
  // start as null; it returns false so that a caller can assign the result to ok.
  auto fail = [&] {
    SQLCHAR state[6] = {}, text[512] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    api.SQLError(env, dbc, stmt, state, &native, text, sizeof text, &length);
    error = std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(text);
    return false;
  };
  bool ok = api.SQLAllocEnv(&env) == SQL_SUCCESS && api.SQLAllocConnect(env, &dbc) == SQL_SUCCESS;
  std::string dsn = std::string("DSN=") + kSqliteDsn;
  if (ok)
    ok = connected =
        SQL_SUCCEEDED(api.SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(dsn.data()),
                                           SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
  if (ok) ok = api.SQLAllocStmt(dbc, &stmt) == SQL_SUCCESS;
  if (!ok) fail();
  for (size_t i = 0; ok && i < statements.size(); ++i) {
    std::string sql = statements[i];
    const SQLRETURN rc = api.SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS);
    // SQL_NO_DATA is no failure: ODBC 3 returns it for an UPDATE or DELETE that touches no row.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
      ok = fail();
      error = sql + ": " + error;
    }
    api.SQLFreeStmt(stmt, SQL_CLOSE);
  }
  // Released from the statement outwards; a connection that was allocated but never opened is
  // freed without SQLDisconnect.
  if (stmt) api.SQLFreeStmt(stmt, SQL_DROP);
  if (connected) api.SQLDisconnect(dbc);
  if (dbc) api.SQLFreeConnect(dbc);
  if (env) api.SQLFreeEnv(env);
  return ok;
}

}  // namespace kq::testing
