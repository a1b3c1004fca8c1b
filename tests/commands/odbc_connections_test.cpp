// The ODBC connections of procedures against a real SQLite data source:
// connection texts, numbering, results, buffers and diagnostics.
#include "server/commands/odbc_connections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/commands/backend_state.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/odbc_binding.h"
#include "tests/support/sqlite_dsn.h"

namespace kq::commands {
namespace {

// Drives the connection functions directly, below the command layer, so tests can look at the
// connection list, the column buffers and the driver's texts. Each test has an instance of its own
// with the ODBC library bound and a fresh database. Connect gives a number, Exec runs a statement
// on it, and Fetch takes the next row of the result that statement left open. ErrorText reads the
// text kept for the connection after a failure. Without the SQLite source the tests are skipped.
class OdbcConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!kq::testing::SqliteDsnAvailable(why)) GTEST_SKIP() << why;
    kq::testing::FreshDatabase();
    kb::BindOdbc(*kq_);
    kb::BindOdbcExtensions(*kq_);
    // Everything below calls through the bound library, so a failed binding stops the test here.
    ASSERT_NE(kq_->odbc.odbcLibrary, nullptr);
  }
  void TearDown() override {
    // Connections have to be closed before the library is unbound, since closing them goes through
    // its functions.
    DisconnectAllOdbc(*kq_);
    kb::UnbindOdbc(*kq_);
  }
  tKqinstance& kq() { return *kq_; }

  int32_t Connect() {
    // Starts at -1, which is no valid number, so a connect that forgot to store its result would
    // be noticed.
    int32_t number = -1;
    std::string failure;
    // The password comes before the user name here, the reverse of the order in the connect
    // command's arguments.
    EXPECT_EQ(OdbcConnect(kq(), kq::testing::kSqliteDsn, "pw", "me", number, failure), kOdbcOk)
        << failure;
    EXPECT_TRUE(failure.empty());
    return number;
  }
  void Exec(int32_t number, const std::string& sql) {
    ASSERT_EQ(OdbcExecute(kq(), number, sql), kOdbcOk) << sql << ": " << ErrorText(number);
  }
  std::string ErrorText(int32_t number) {
    std::string text;
    OdbcErrorText(kq(), number, text);
    return text;
  }
  std::vector<std::string> Fetch(int32_t number) {
    tOdbcRow row;
    if (OdbcFetchRow(kq(), number, row) != kOdbcRow) return {"<none>"};
    // The row's column array can be longer than the result is wide; only the first count entries
    // belong to this row.
    return std::vector<std::string>(row.columns.begin(), row.columns.begin() + row.count);
  }

  std::unique_ptr<tKqinstance> kq_ = std::make_unique<tKqinstance>();
};

TEST_F(OdbcConnectionsTest, NumbersAreTheLowestFreeAndReused) {
  EXPECT_EQ(Connect(), 1);
  EXPECT_EQ(Connect(), 2);
  EXPECT_EQ(Connect(), 3);
  EXPECT_TRUE(OdbcDisconnect(kq(), 1));
  EXPECT_FALSE(OdbcDisconnect(kq(), 1));
  EXPECT_EQ(FindOdbcConnection(kq(), 1), nullptr);
  // With 2 and 3 still open the freed 1 is the lowest gap and is given out again, not 4.
  EXPECT_EQ(Connect(), 1);
  EXPECT_EQ(kq().backends.odbcConnections->number, 1);  // new connections go to the front
  DisconnectAllOdbc(kq());
  EXPECT_EQ(kq().backends.odbcConnections, nullptr);
  EXPECT_EQ(Connect(), 1);
}

// Covers a source that does not exist and a name containing a semicolon, which separates the
// fields of a connection text. In neither case may the password appear in the failure text.
TEST_F(OdbcConnectionsTest, AFailedConnectReportsTheDriverWithoutThePassword) {
  for (int32_t mode : {kb::kOdbcCompleteRequired, kb::kOdbcNoPrompt}) {
    kb::Database(kq()).odbcCompletion = mode;
    int32_t number = -1;
    std::string failure;
    EXPECT_EQ(OdbcConnect(kq(), "NoSuchSource", "Pw-Hidden", "me", number, failure), kOdbcFailed);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(failure.substr(0, 7), "IM002\r\n") << failure;
    EXPECT_EQ(failure.find("Pw-Hidden"), std::string::npos) << failure;
    EXPECT_EQ(kb::Database(kq()).odbcCompletion, mode);  // the stored mode stays
    EXPECT_EQ(OdbcConnect(kq(), "Bad;Name", "Pw-Hidden", "me", number, failure), kOdbcFailed);
    EXPECT_EQ(failure.find("Pw-Hidden"), std::string::npos) << failure;
  }
  // Failed attempts leave no entry in the connection list.
  EXPECT_EQ(kq().backends.odbcConnections, nullptr);
  // Completion mode 3 without a window still connects to a complete source.
  kb::Database(kq()).odbcCompletion = kb::kOdbcCompleteRequired;
  EXPECT_EQ(Connect(), 1);
}

TEST_F(OdbcConnectionsTest, RowsColumnsNullsAndTheEndOfTheResult) {
  const int32_t c = Connect();
  Exec(c, "CREATE TABLE parts (name TEXT, price REAL, note TEXT)");
  tOdbcRow row;
  // A statement without columns leaves no result to read. That differs from a result whose rows
  // are used up, which is tested below.
  EXPECT_EQ(OdbcFetchRow(kq(), c, row), kOdbcNoResult);  // no result set
  Exec(c, "INSERT INTO parts VALUES ('bolt', 0.25, NULL), ('nut', 2, 'steel')");
  Exec(c, "DELETE FROM parts WHERE name = 'none'");  // touches no row
  Exec(c, "SELECT name, price, note FROM parts ORDER BY price");
  EXPECT_EQ(Fetch(c), (std::vector<std::string>{"bolt", "0.25", ""}));
  // The 2 was inserted as an integer, but the REAL column stores it as floating point, so its text
  // is "2.0". The null in the row before reads as an empty text.
  EXPECT_EQ(Fetch(c), (std::vector<std::string>{"nut", "2.0", "steel"}));
  EXPECT_EQ(OdbcFetchRow(kq(), c, row), kOdbcNoMoreRows);
  // Asking again after the end gives the same answer instead of an error.
  EXPECT_EQ(OdbcFetchRow(kq(), c, row), kOdbcNoMoreRows);
  // Unknown connections.
  EXPECT_EQ(OdbcExecute(kq(), 9, "SELECT 1"), kOdbcFailed);
  EXPECT_EQ(OdbcFetchRow(kq(), 9, row), kOdbcNoResult);
  EXPECT_EQ(ErrorText(9), "");
}

TEST_F(OdbcConnectionsTest, WideAndLongResultsAreCut) {
  const int32_t c = Connect();
  std::string select = "SELECT 1";
  // Column i holds the number i, so the last column kept also tells where the 150 were cut.
  for (int i = 2; i <= 150; ++i) select += ", " + std::to_string(i);
  Exec(c, select);
  std::vector<std::string> columns = Fetch(c);
  ASSERT_EQ(columns.size(), 100u);
  EXPECT_EQ(columns.front(), "1");
  EXPECT_EQ(columns.back(), "100");

  // The hex form of 35000 zero bytes is 70000 zeros, more than a column buffer holds.
  Exec(c, "SELECT substr(hex(zeroblob(35000)), 1, 70000), 'after'");
  columns = Fetch(c);
  ASSERT_EQ(columns.size(), 2u);
  // One unit of the buffer is kept for the terminator. The cut stays within its own column: the
  // one after it arrives whole.
  EXPECT_EQ(columns[0], std::string(kOdbcColumnBuffer - 1, '0'));
  EXPECT_EQ(columns[1], "after");
}

TEST_F(OdbcConnectionsTest, BuffersAreKeptForTheNextResultAndFreedByAFailure) {
  const int32_t c = Connect();
  Exec(c, "SELECT 1, 2, 3");
  tOdbcConnection* connection = FindOdbcConnection(kq(), c);
  ASSERT_NE(connection, nullptr);
  ASSERT_EQ(connection->buffers.size(), 3u);
  // Remembered to show that the next result uses the same memory instead of allocating again.
  const char16_t* first = connection->buffers[0].get();
  Exec(c, "SELECT 'a', 'b'");
  // The narrower result uses two of the three buffers, and the spare one is kept.
  EXPECT_EQ(connection->buffers.size(), 3u);
  EXPECT_EQ(connection->buffers[0].get(), first);
  EXPECT_EQ(Fetch(c), (std::vector<std::string>{"a", "b"}));

  EXPECT_EQ(OdbcExecute(kq(), c, "SELECT * FROM no_such_table"), kOdbcFailed);
  // The failure frees the buffers but not the connection: the pointer is still valid, and the next
  // statement works on the same number.
  EXPECT_TRUE(connection->buffers.empty());
  EXPECT_FALSE(connection->resultOpen);
  const std::string text = ErrorText(c);
  EXPECT_NE(text.find("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("no_such_table"), std::string::npos) << text;
  tOdbcRow row;
  EXPECT_EQ(OdbcFetchRow(kq(), c, row), kOdbcNoResult);
  Exec(c, "SELECT 'again'");
  EXPECT_EQ(Fetch(c), (std::vector<std::string>{"again"}));
}

// Engine text (Windows-1252) is stored as UTF-8 and read back as it was
// written; a row holding a character with no Windows-1252 form is refused,
// naming it, and the next fetch goes on with the next row.
TEST_F(OdbcConnectionsTest, TextsCrossAsUtf8AndRowsThatCannotBeHeldAreRefused) {
  const int32_t c = Connect();
  Exec(c, "CREATE TABLE names (id INTEGER, name TEXT)");
  struct Case {
    const char* text;  // engine text
    const char* utf8;  // hex of the stored bytes
  };
  // Both directions are checked: hex shows the stored bytes, and the text read back must equal the
  // original. For example 0x80 is the euro sign, U+20AC, stored as E2 82 AC.
  const Case cases[] = {
      {"\xE9", "C3A9"},
      {"\x80", "E282AC"},
      {"M\xFCller", "4DC3BC6C6C6572"},
      {"Caf\xE9 \x80", "436166C3A920E282AC"},
      {"\x8A\x9F\x81", "C5A0C5B8C281"},  // an unassigned code round-trips as its control
  };
  // Counted up before use, so these rows get 21 to 25 and stay outside the later query for ids
  // above 40.
  int id = 20;
  for (const Case& k : cases)
    Exec(c, "INSERT INTO names VALUES (" + std::to_string(++id) + ", '" + k.text + "')");
  Exec(c, "SELECT name, hex(name) FROM names ORDER BY id");
  for (const Case& k : cases) EXPECT_EQ(Fetch(c), (std::vector<std::string>{k.text, k.utf8}));

  // Characters outside Windows-1252, one of them past the 16-bit range.
  Exec(c, "INSERT INTO names VALUES (41, char(26085)), (42, 'x' || char(128512)), (43, 'after')");
  Exec(c, "SELECT id, name FROM names WHERE id > 40 ORDER BY id");
  tOdbcRow row;
  EXPECT_EQ(OdbcFetchRow(kq(), c, row), kOdbcRefused);
  // The id in column 1 could have been held, but a refused row gives no columns at all, so a
  // caller cannot take it for a short row.
  EXPECT_EQ(row.count, 0u);
  EXPECT_EQ(ErrorText(c),
            "22018\r\nColumn 2 of the row holds U+65E5, which has no Windows-1252 form");
  EXPECT_EQ(OdbcFetchRow(kq(), c, row), kOdbcRefused);
  // 128512 is U+1F600, which takes two 16-bit units; the message must name the whole character and
  // not one of its halves. The x before it does not save the row.
  EXPECT_EQ(ErrorText(c),
            "22018\r\nColumn 2 of the row holds U+1F600, which has no Windows-1252 form");
  EXPECT_EQ(Fetch(c), (std::vector<std::string>{"43", "after"}));
  EXPECT_EQ(OdbcFetchRow(kq(), c, row), kOdbcNoMoreRows);
}

// The connection text reaches the driver manager in the UTF-8 of its files.
TEST_F(OdbcConnectionsTest, ADataSourceNamedWithAnAccentIsFound) {
  // User name and password are empty, so success depends on the source name alone.
  int32_t number = -1;
  std::string failure;
  EXPECT_EQ(OdbcConnect(kq(), kq::testing::kSqliteAccentedDsn, "", "", number, failure), kOdbcOk)
      << failure;
  EXPECT_EQ(number, 1);
}

// These handles are separate from the numbered connections: no environment is set after the
// initialisation, and releasing them in that state must have no effect.
TEST_F(OdbcConnectionsTest, SessionHandlesAreReleasedAtUnload) {
  InitOdbcHandles(kq());
  EXPECT_EQ(kq().backends.sessionHandles.environment, nullptr);
  FreeOdbcHandles(kq());  // nothing to release
  EXPECT_FALSE(kq().backends.sessionHandles.connected);
}

}  // namespace
}  // namespace kq::commands
