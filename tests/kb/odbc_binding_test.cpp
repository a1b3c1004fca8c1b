/*
 * Checks how the engine binds the ODBC driver manager at run time, and that the bound functions
 * work against a real SQLite source. A server fills the binding in its engine instance, and
 * OdbcEntryPoints turns that into a table of typed functions. One test names a library that does
 * not exist and expects empty entries; the other walks through a whole connection, from the
 * environment down to a statement and back.
 */
#include "server/kb/runtime/odbc_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "server/com/xserver.h"
#include "server/kb/runtime/odbc_api.h"
#include "tests/support/sqlite_dsn.h"

namespace kq::kb {
namespace {

class OdbcBindingTest : public ::testing::Test {
 protected:
  // The library name outlives the test, so it is reset here; otherwise the next server would look
  // for the missing library again.
  void TearDown() override { SetOdbcLibraryName(""); }
};

TEST_F(OdbcBindingTest, AMissingDriverManagerLeavesEveryEntryPointEmpty) {
  // The name has to be set before the server is made, because the binding is examined right after
  // that with no further call to load it.
  SetOdbcLibraryName("libkq-no-such-odbc.so.9");
  com::XServer server;
  const OdbcBinding& b = server.engine().odbc;
  EXPECT_EQ(b.odbcLibrary, nullptr);
  for (void* p : b.odbcCore) EXPECT_EQ(p, nullptr);
  for (void* p : b.odbcExt) EXPECT_EQ(p, nullptr);
  // The typed table can be built without a library, so callers have to test an entry before they
  // call it.
  EXPECT_EQ(OdbcEntryPoints(server.engine()).SQLAllocEnv, nullptr);
}

// Runs one statement; false with the driver's message on failure.
bool Exec(const OdbcApi& api, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, const char* sql,
          std::string& message) {
  SQLRETURN rc = api.SQLExecDirect(stmt, (SQLCHAR*)sql, SQL_NTS);
  if (SQL_SUCCEEDED(rc)) return true;
  // A SQLSTATE has five characters, so six bytes hold it with its closing NUL.
  SQLCHAR state[6] = {}, text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  api.SQLError(env, dbc, stmt, state, &native, text, sizeof text, &len);
  message = std::string((char*)state) + " " + (char*)text;
  return false;
}

TEST_F(OdbcBindingTest, TheRealDriverManagerConnectsToSqlite) {
  std::string why;
  if (!testing::SqliteDsnAvailable(why)) GTEST_SKIP() << why;
  // Starts from an empty database, so that CREATE TABLE does not meet a table left by an earlier
  // run.
  testing::FreshDatabase();

  com::XServer server;
  const OdbcBinding& b = server.engine().odbc;
  ASSERT_NE(b.odbcLibrary, nullptr) << "run scripts/setup.sh: unixODBC is missing";
  for (size_t i = 0; i < kOdbcCoreCount; ++i)
    EXPECT_NE(b.odbcCore[i], nullptr) << kOdbcCoreNames[i];
  for (size_t i = 0; i < kOdbcExtCount; ++i) EXPECT_NE(b.odbcExt[i], nullptr) << kOdbcExtNames[i];

  OdbcApi api = OdbcEntryPoints(server.engine());
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLHSTMT stmt = nullptr;
  ASSERT_TRUE(SQL_SUCCEEDED(api.SQLAllocEnv(&env)));
  ASSERT_TRUE(SQL_SUCCEEDED(api.SQLAllocConnect(env, &dbc)));
  SQLCHAR out[512];
  SQLSMALLINT outLen = 0;
  // No window exists: the driver must never prompt.
  SQLRETURN rc = api.SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DSN=KqTest;", SQL_NTS, out,
                                      sizeof out, &outLen, SQL_DRIVER_NOPROMPT);
  ASSERT_TRUE(SQL_SUCCEEDED(rc));
  ASSERT_TRUE(SQL_SUCCEEDED(api.SQLAllocStmt(dbc, &stmt)));
  std::string message;
  ASSERT_TRUE(Exec(api, env, dbc, stmt, "CREATE TABLE parts (name TEXT, price REAL)", message))
      << message;
  ASSERT_TRUE(Exec(api, env, dbc, stmt, "INSERT INTO parts VALUES ('bolt', 0.25)", message))
      << message;
  ASSERT_TRUE(Exec(api, env, dbc, stmt, "SELECT name, price FROM parts", message)) << message;
  ASSERT_TRUE(SQL_SUCCEEDED(api.SQLFetch(stmt)));
  char name[64] = {};
  double price = 0;
  SQLLEN ind = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(api.SQLGetData(stmt, 1, SQL_C_CHAR, name, sizeof name, &ind)));
  ASSERT_TRUE(SQL_SUCCEEDED(api.SQLGetData(stmt, 2, SQL_C_DOUBLE, &price, 0, &ind)));
  EXPECT_STREQ(name, "bolt");
  // 0.25 is exact in binary, so comparing doubles for equality is sound here.
  EXPECT_EQ(price, 0.25);
  EXPECT_EQ(api.SQLFetch(stmt), SQL_NO_DATA);
  // SQL_CLOSE ends the cursor of the SELECT but keeps the statement handle, which is used again
  // below; executing with the cursor still open would be an error.
  api.SQLFreeStmt(stmt, SQL_CLOSE);
  // A failing statement reports its state through SQLError.
  EXPECT_FALSE(Exec(api, env, dbc, stmt, "SELECT * FROM no_such_table", message));
  EXPECT_NE(message.find("no_such_table"), std::string::npos) << message;

  // Handles are released from the inside out: a connection must be disconnected before it is
  // freed, and the environment can go only when no connection is left.
  api.SQLFreeStmt(stmt, SQL_DROP);
  api.SQLDisconnect(dbc);
  api.SQLFreeConnect(dbc);
  api.SQLFreeEnv(env);
}

}  // namespace
}  // namespace kq::kb
