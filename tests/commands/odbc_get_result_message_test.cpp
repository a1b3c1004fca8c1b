// ODBCGETRESULT on a connection that holds no result set: the error says so
// and what to do, rather than nothing.
#include <gtest/gtest.h>

#include <string>

#include "server/commands/lock_and_odbc_commands.h"
#include "server/commands/odbc_connections.h"
#include "server/kb/runtime/odbc_binding.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/sqlite_dsn.h"

namespace kq::commands {
namespace {

class OdbcGetResultMessageTest : public testing::CommandHandlerTest {
 protected:
  void SetUp() override {
    CommandHandlerTest::SetUp();
    std::string why;
    if (!kq::testing::SqliteDsnAvailable(why)) GTEST_SKIP() << why;
    kq::testing::FreshDatabase();
    kb::BindOdbc(kq());
    kb::BindOdbcExtensions(kq());
    Declare("conn", kb::kVarNumber);
    Declare("found", kb::kVarNumber);
    Declare("a", kb::kVarText);
  }
  void TearDown() override {
    DisconnectAllOdbc(kq());
    kb::UnbindOdbc(kq());
    CommandHandlerTest::TearDown();
  }
};

TEST_F(OdbcGetResultMessageTest, NoResultSetIsSaidWithWhatToDo) {
  ASSERT_TRUE(Run(OdbcConnectCommand, "'KqTest', 'me', '', conn")) << error_.message;
  const std::string expected =
      "ODBC connection 1 holds no result set: run a SELECT with ODBCEXECSQL first";
  // Before any statement, and after one that gives no rows to read.
  EXPECT_FALSE(Run(OdbcGetResultCommand, "conn, found, a"));
  EXPECT_EQ(error_.message, expected);
  ASSERT_TRUE(Run(OdbcExecSqlCommand, "conn, 'CREATE TABLE t (a INTEGER)'")) << error_.message;
  EXPECT_FALSE(Run(OdbcGetResultCommand, "conn, found, a"));
  EXPECT_EQ(error_.message, expected);
}

}  // namespace
}  // namespace kq::commands
