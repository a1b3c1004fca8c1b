// ODBCCONNECT, ODBCEXECSQL, ODBCGETRESULT and ODBCDISCONNECT over the
// expression application and a real SQLite data source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "server/commands/backend_state.h"
#include "server/commands/lock_and_odbc_commands.h"
#include "server/commands/odbc_connections.h"
#include "server/kb/runtime/odbc_binding.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/sqlite_dsn.h"

namespace kq::commands {
namespace {

using testing::Expect;

// Runs the four ODBC commands as a procedure would, with argument texts that are parsed and
// evaluated against the items of the expression application. Each test starts with an empty
// database and four extra items: a connection number, a status, a found flag and a text.
// Connecting stores the number that the later commands pass back, executing leaves a result open
// on that connection, and each get-result call takes one row from it. The tests are skipped where
// the SQLite source is not installed.
class OdbcCommandsTest : public testing::CommandHandlerTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because the bindings and declarations below need its instance.
    CommandHandlerTest::SetUp();
    std::string why;
    if (!kq::testing::SqliteDsnAvailable(why)) GTEST_SKIP() << why;
    kq::testing::FreshDatabase();
    // The locale belongs to the process, not to the instance, so it is saved here and put back in
    // TearDown for the tests that follow.
    savedLocale_ = platform::CurrentLocale();
    platform::LocaleSettings l = savedLocale_;
    // Fixes the reading of dates: 03/04/2021 is 3 April on any machine, and Shown gives back the
    // same text.
    l.shortDateFormat = "dd/MM/yyyy";
    platform::SetCurrentLocale(l);
    kb::BindOdbc(kq());
    kb::BindOdbcExtensions(kq());
    Declare("c", kb::kVarNumber);
    Declare("status", kb::kVarNumber);
    Declare("found", kb::kVarNumber);
    Declare("t", kb::kVarText);
  }
  void TearDown() override {
    // Connections are closed while the instance still exists, before the base fixture is torn
    // down.
    DisconnectAllOdbc(kq());
    platform::SetCurrentLocale(savedLocale_);
    CommandHandlerTest::TearDown();
  }
  double Var(const std::string& name) { return Number(name); }
  // The item as a text expression shows it (dates in the short format).
  std::string Shown(const std::string& name) {
    // Appending the item to an empty text makes the evaluator convert it, which is how a date
    // becomes comparable as text.
    std::string text;
    EXPECT_TRUE(Str("'' + " + name, text)) << name;
    return text;
  }
  // Needs an open connection in item c. The statement is placed inside a quoted argument, so
  // quotes within it must be doubled: ''Blue'' reaches the database as 'Blue'.
  void Sql(const std::string& statement) {
    ASSERT_TRUE(Run(OdbcExecSqlCommand, "c, '" + statement + "'")) << error_.message;
  }

  platform::LocaleSettings savedLocale_;
};

TEST_F(OdbcCommandsTest, ConnectWithAndWithoutAStatusItem) {
  ASSERT_TRUE(Run(OdbcConnectCommand, "'KqTest', 'me', 'pw', c")) << error_.message;
  EXPECT_EQ(Var("c"), 1);
  // The source may be any text expression, and the password may be empty. Connection 1 is still
  // open, so this one gets 2.
  ASSERT_TRUE(Run(OdbcConnectCommand, "'Kq' + 'Test', 'me', '', c, status"));
  EXPECT_EQ(Var("c"), 2);
  EXPECT_EQ(Var("status"), 0);
  // A wrong source with a status item: the procedure decides.
  ASSERT_TRUE(Run(OdbcConnectCommand, "'NoSuchSource', 'me', 'S3cr3t!', c, status"));
  // With a status item the command itself succeeds; the failure shows as status 1 and connection
  // number 0.
  EXPECT_EQ(Var("c"), 0);
  EXPECT_EQ(Var("status"), 1);
  // Without one: error 0 with the driver's text, never the password.
  EXPECT_FALSE(Run(OdbcConnectCommand, "'NoSuchSource', 'me', 'S3cr3t!', c"));
  EXPECT_EQ(error_.errorNumber, 0);
  // The text begins with the SQLSTATE on a line of its own, five characters plus the line break,
  // which makes the 7 compared here. IM002 is the ODBC state for a data source that was not found.
  EXPECT_EQ(error_.message.substr(0, 7), "IM002\r\n") << error_.message;
  EXPECT_EQ(error_.message.find("S3cr3t!"), std::string::npos);

  // Too few arguments give 198 and a result item that is not a number gives 242, whether it stands
  // for the connection or for the status.
  const std::vector<Expect> refused = {
      {"'KqTest', 'me'", 198, ""},
      {"'KqTest', 'me', 'pw'", 198, ""},
      {"'KqTest', 'me', 'pw', t", 242, "t"},
      {"'KqTest', 'me', 'pw', c, t", 242, "t"},
  };
  for (const Expect& c : refused) {
    const bool ok = Run(OdbcConnectCommand, c.arguments);
    EXPECT_FALSE(ok) << c.arguments;
    EXPECT_EQ(error_.errorNumber, c.error) << c.arguments << ": " << error_.message;
    // An empty place in the table means that the place is not compared.
    if (*c.place) {
      EXPECT_EQ(Place(), c.place) << c.arguments;
    }
  }
  ASSERT_TRUE(Run(OdbcDisconnectCommand, "2"));
  // Connection 2 has just been closed, so its number is refused. The place is reported without the
  // surrounding blanks.
  Check(OdbcDisconnectCommand, {" 2 ", kErrInvalidDatabaseHandle, "2"});
  // 0 is the number a failed connect stores, so it must not pass for an open connection.
  Check(OdbcDisconnectCommand, {"0", kErrInvalidDatabaseHandle, "0"});
}

TEST_F(OdbcCommandsTest, ExecuteReportsFailuresByStatusOrError) {
  ASSERT_TRUE(Run(OdbcConnectCommand, "'KqTest', 'me', 'pw', c"));
  Sql("CREATE TABLE t (n INTEGER)");
  ASSERT_TRUE(Run(OdbcExecSqlCommand, "c, 'INSERT INTO t VALUES (1), (2)', status"));
  EXPECT_EQ(Var("status"), 0);
  // ODBC drivers may answer a DELETE that matches no row with "no data" instead of success; the
  // command has to count that as success.
  ASSERT_TRUE(Run(OdbcExecSqlCommand, "c, 'DELETE FROM t WHERE n = 7', status"));
  EXPECT_EQ(Var("status"), 0);  // ran, touched nothing
  // The same bad statement runs twice: with a status item the procedure continues and reads 1,
  // without one the command fails and the message names the missing table.
  ASSERT_TRUE(Run(OdbcExecSqlCommand, "c, 'SELECT * FROM nothing_here', status"));
  EXPECT_EQ(Var("status"), 1);
  EXPECT_FALSE(Run(OdbcExecSqlCommand, "c, 'SELECT * FROM nothing_here'"));
  EXPECT_EQ(error_.errorNumber, 0);
  EXPECT_NE(error_.message.find("nothing_here"), std::string::npos) << error_.message;

  // The handle may be an expression: with c at 1 the second case gives -0.5, which is no
  // connection, and the place repeats the expression as it was written.
  const std::vector<Expect> refused = {
      {"9, 'SELECT 1'", kErrInvalidDatabaseHandle, "9"},
      {"c + 0.5 - 2, 'SELECT 1'", kErrInvalidDatabaseHandle, "c + 0.5 - 2"},
      {"c", 198, ""},
      {"c, 'SELECT 1', t", 242, "t"},
  };
  for (const Expect& c : refused) Check(OdbcExecSqlCommand, c);
}

TEST_F(OdbcCommandsTest, GetResultFillsItemsByTheirTypes) {
  ASSERT_TRUE(Run(OdbcConnectCommand, "'KqTest', 'me', 'pw', c"));
  // The dates are stored as plain text, so filling the date item depends on the locale set in
  // SetUp.
  Sql("CREATE TABLE parts (name TEXT, price REAL, made TEXT, note TEXT)");
  Sql("INSERT INTO parts VALUES (''Blue'', 2.5, ''03/04/2021'', ''  spaced  ''), "
      "(''Green'', NULL, ''01/01/2020'', NULL)");
  // Getting a result before any query fails with the connection's text.
  EXPECT_FALSE(Run(OdbcGetResultCommand, "c, found, Car"));
  EXPECT_EQ(error_.errorNumber, 0);

  Sql("SELECT name, price, made, note FROM parts ORDER BY name");
  // Names are matched to columns by position. The blanks after the last name are not part of it.
  ASSERT_TRUE(Run(OdbcGetResultCommand, "c, found, Car, Size, When, t  "));
  EXPECT_EQ(Var("found"), 1);
  EXPECT_EQ(Text("Car"), "Blue");
  EXPECT_EQ(Number("Size"), 2.5);
  EXPECT_EQ(Shown("When"), "03/04/2021");
  EXPECT_EQ(Text("t"), "  spaced  ");  // text takes the whole column

  // More names than columns: the fifth is never resolved. A null is "".
  ASSERT_TRUE(Run(OdbcGetResultCommand, "c, found, Car, , When, t, NoSuchName"));
  EXPECT_EQ(Text("Car"), "Green");
  // An empty name passes over its column, here the null price, so Size still has the value of the
  // first row.
  EXPECT_EQ(Number("Size"), 2.5);  // its column skipped
  EXPECT_EQ(Shown("When"), "01/01/2020");
  EXPECT_EQ(Text("t"), "");
  // After the last row: found 0, nothing else changes.
  ASSERT_TRUE(Run(OdbcGetResultCommand, "c, found, Car"));
  // Running out of rows is not an error: found tells the procedure to stop its loop, and Car keeps
  // the last row's value.
  EXPECT_EQ(Var("found"), 0);
  EXPECT_EQ(Text("Car"), "Green");

  // Fewer names than columns.
  Sql("SELECT ''Red'', 7");
  // Set to a value other than 7, so that storing the unnamed second column by mistake would show.
  SetNumber("Size", 1);
  ASSERT_TRUE(Run(OdbcGetResultCommand, "c, found, Car"));
  EXPECT_EQ(Text("Car"), "Red");
  EXPECT_EQ(Number("Size"), 1);

  // Conversion failures stop at the name; columns before stay stored.
  Sql("SELECT ''Blue'', ''cheap'', ''soon''");
  // The 5 is a marker: it is still there after the failed conversion, so found is not written
  // unless the row was stored.
  SetNumber("found", 5);
  Check(OdbcGetResultCommand, {"c, found, Car, Size", 202, "Size"});
  EXPECT_EQ(Text("Car"), "Blue");
  EXPECT_EQ(Var("found"), 5);
  // The query is run again with a number that converts, so the failure moves on to the third name
  // and its date error.
  Sql("SELECT ''Blue'', ''1'', ''soon''");
  Check(OdbcGetResultCommand, {"c, found, Car, Size, When", 300, "When"});
  Sql("SELECT ''1''");
  Check(OdbcGetResultCommand, {"c, found, Nobody", 199, "Nobody"});

  const std::vector<Expect> refused = {
      {"c", 198, ""},
      {"c, found", 198, ""},
      {"7, found, Car", kErrInvalidDatabaseHandle, "7"},
      {"c, t, Car", 242, "t"},
  };
  for (const Expect& e : refused) Check(OdbcGetResultCommand, e);
}

// The completion mode is in place without any command setting it, and a complete source connects
// under it without a dialog.
TEST_F(OdbcCommandsTest, ConnectionModeIsTheStoredOptionUntilChanged) {
  EXPECT_EQ(kb::Database(kq()).odbcCompletion, kb::kOdbcCompleteRequired);
  ASSERT_TRUE(Run(OdbcConnectCommand, "'KqTest', 'me', 'pw', c"));
  EXPECT_EQ(Var("c"), 1);
}

}  // namespace
}  // namespace kq::commands
