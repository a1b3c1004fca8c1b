// A procedure that takes a share lock and works a SQLite data source through
// the ODBC statements, run on the engine thread as the main agenda runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/host_info.h"
#include "platform/locale_settings.h"
#include "server/commands/backend_state.h"
#include "server/commands/odbc_connections.h"
#include "server/commands/procedure_calls.h"
#include "server/commands/share_locks.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/proclang/proc_context.h"
#include "tests/proclang/expression_test_support.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/sqlite_dsn.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using namespace kq::testing;
using Stops = std::vector<std::string>;

// Block keys of the procedures, which RunProcedure uses again as the middle part of the node it
// calls.
enum : int32_t {
  kStock = 401,
  kLeaveOpen = 402,
  kBadConnect = 403,
  kShortPassword = 404,
  kNames = 405,
};

// Stands in for the real host so that the program folder is the test's own temporary one, where
// SetUp writes KqKB.INI.
class FolderHost : public platform::HostInfo {
 public:
  explicit FolderHost(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramFolder() const override { return folder_; }

 private:
  std::string folder_;
};

// The doubled quotes in these texts become single ones in the SQL the driver gets, while the parts
// outside the quotes are joined in by the engine.
ApplicationWriter Application() {
  ApplicationWriter app = proclang::testing::ExpressionApplication();
  // For i = 2 the joined statement selects CASE 2 WHEN 1 THEN 'Red' WHEN 2 THEN 'Blue' ELSE
  // 'Green' END, 2 * 1.5, '02/02/2021' and 'row 2', so the database itself works out the name and
  // the price of 3. A row is fetched before the loop and again at its foot, so the fetch that
  // finds nothing sends no message.
  AddCommandProcedure(
      app, kStock, "Stock",
      "@DIM got:N, conn:N, status:N, i:N, found:N, s:S\r\n"
      "@GETSHARE 2, got\r\n"
      "@ODBCCONNECT 'KqTest', 'me', 'S3cret', conn, status\r\n"
      "@ODBCEXECSQL conn, 'CREATE TABLE parts (name TEXT, price REAL, made TEXT, note TEXT)'\r\n"
      "@FOR i = 1 TO 3\r\n"
      "@ODBCEXECSQL conn, 'INSERT INTO parts SELECT CASE ' + i + ' WHEN 1 THEN ''Red'' WHEN 2 "
      "THEN ''Blue'' ELSE ''Green'' END, ' + i + ' * 1.5, ''0' + i + "
      "'/02/2021'', ''row ' + i + ''''\r\n"
      "@NEXT\r\n"
      "@ODBCEXECSQL conn, 'SELECT name, price, made, note FROM parts ORDER BY price'\r\n"
      "@ODBCGETRESULT conn, found, Car, Size, When, s\r\n"
      "@WHILE found = 1\r\n"
      "@MESSAGE '' + Car + '|' + Size + '|' + When + '|' + s\r\n"
      "@ODBCGETRESULT conn, found, Car, Size, When, s\r\n"
      "@WEND\r\n"
      "@ODBCDISCONNECT conn\r\n"
      "@RELEASESHARE 2\r\n"
      "@MESSAGE 'got ' + got + ', status ' + status + ', connection ' + conn\r\n");
  // Neither connection is closed by the procedure, which leaves the end of the pass to do it.
  AddCommandProcedure(app, kLeaveOpen, "LeaveOpen",
                      "@DIM a:N, b:N\r\n"
                      "@ODBCCONNECT 'KqTest', 'me', '', a\r\n"
                      "@ODBCCONNECT 'KqTest', 'me', '', b\r\n"
                      "@MESSAGE 'open ' + a + ' ' + b\r\n");
  AddCommandProcedure(app, kBadConnect, "BadConnect",
                      "@DIM conn:N\r\n@ODBCCONNECT 'NoSuchSource', 'me', 'S3cret', conn\r\n");
  // Writes accented texts as literals of its SQL, then reads the table back
  // with the bytes the database holds for each.
  AddCommandProcedure(
      app, kNames, "Names",
      "@DIM conn:N, found:N, s:S, h:S\r\n"
      "@ODBCCONNECT 'KqTest', 'me', '', conn\r\n"
      "@ODBCEXECSQL conn, 'INSERT INTO names VALUES (21, ''\xE9''), (22, ''\x80''), "
      "(23, ''M\xFCller''), (24, ''Caf\xE9 \x80'')'\r\n"
      "@ODBCEXECSQL conn, 'SELECT name, hex(name) FROM names ORDER BY id'\r\n"
      "@ODBCGETRESULT conn, found, s, h\r\n"
      "@WHILE found = 1\r\n"
      "@MESSAGE s + '|' + h\r\n"
      "@ODBCGETRESULT conn, found, s, h\r\n"
      "@WEND\r\n"
      "@MESSAGE 'done'\r\n");
  // The one-letter password also occurs in the driver's own words, as in "Data source name".
  // Blanking out the password wherever it appears would garble that message.
  AddCommandProcedure(app, kShortPassword, "ShortPassword",
                      "@DIM conn:N\r\n@ODBCCONNECT 'NoSuchSource', 'me', 'a', conn\r\n");
  return app;
}

class LockAndOdbcRunTest : public ::testing::Test {
 protected:
  // host_ is built from program_.path(), so program_ has to stay declared before host_; members
  // are initialised in the order of their declaration, not of this list.
  LockAndOdbcRunTest() : host_(program_.path()), app_(Application()) {}
  void SetUp() override {
    ASSERT_EQ(app_.status(), 0);
    std::string why;
    // Without a usable SQLite data source the tests are skipped with the reason, not failed.
    if (!SqliteDsnAvailable(why)) GTEST_SKIP() << why;
    // Stock and the accented text test create their tables with a plain CREATE TABLE, which fails
    // if an earlier test's table is still there.
    FreshDatabase();
    // The INI file sends the share locks to locks_, a folder that holds nothing else, so a test
    // can tell from its contents whether a lock file was left.
    program_.Write("KqKB.INI", "[ShareLocks]\r\nFolder=" + locks_.path() + "\r\n");
    platform::SetHostInfo(&host_);
    savedLocale_ = platform::CurrentLocale();
    platform::LocaleSettings l = savedLocale_;
    // The expected messages hold texts such as 1.50 and 01/02/2021, which depend on these two
    // settings and not on the machine's own.
    l.decimalSeparator = '.';
    l.shortDateFormat = "dd/MM/yyyy";
    platform::SetCurrentLocale(l);
    kb::BindOdbc(kq());
    kb::BindOdbcExtensions(kq());
  }
  // The engine thread stops first, so no procedure is still using a connection when they are
  // closed, and they are closed while ODBC is still bound. The host pointer is cleared before
  // host_ is destroyed, since it points into this fixture.
  void TearDown() override {
    kb::StopEngineThread(kq());
    DisconnectAllOdbc(kq());
    kb::UnbindOdbc(kq());
    platform::SetCurrentLocale(savedLocale_);
    platform::SetHostInfo(nullptr);
  }
  tKqinstance& kq() { return app_.kq(); }

  // Unlike a full teardown, this leaves the engine thread in place, so a test may run several
  // passes on one application. The caller's stops are replaced on each call, not added to.
  int16_t RunProcedure(int32_t id, Stops& stops) {
    int16_t status = -1;
    PassOutcome pass = RunOnEngine(kq(), [&](tKqinstance& k) {
      proclang::tProcContext context;
      proclang::InitProcContext(context, {});
      status = RunProcedureByNode(k, {0, id, 0}, nullptr, context);
    });
    EXPECT_EQ(pass.end, "END,1");
    stops = std::move(pass.stops);
    return status;
  }

  TempDir program_, locks_;
  FolderHost host_;
  LoadedApplication app_;
  platform::LocaleSettings savedLocale_;
};

TEST_F(LockAndOdbcRunTest, AProcedureStoresRowsAndReadsThemBackUnderALock) {
  Stops stops;
  ASSERT_EQ(RunProcedure(kStock, stops), 0) << ::testing::PrintToString(stops);
  // Car, Size, When and s take the columns in the order of the SELECT, and ORDER BY price fixes
  // the order of the messages.
  EXPECT_EQ(stops, (Stops{"MESSAGE,Red|1.50|01/02/2021|row 1", "MESSAGE,Blue|3.00|02/02/2021|row 2",
                          "MESSAGE,Green|4.50|03/02/2021|row 3",
                          "MESSAGE,got 1, status 0, connection 1"}));
  // A default-constructed directory_iterator is the end iterator, so the two are equal only when
  // the lock folder is empty, meaning that @RELEASESHARE left no file behind.
  EXPECT_EQ(std::filesystem::directory_iterator(locks_.path()),
            std::filesystem::directory_iterator());

  // The rows are in the database, as a second connection sees them.
  int32_t number = 0;
  std::string failure;
  // Called directly from the test after the pass has ended, with the procedure's own connection
  // already closed by @ODBCDISCONNECT.
  ASSERT_EQ(OdbcConnect(kq(), kSqliteDsn, "", "", number, failure), kOdbcOk) << failure;
  ASSERT_EQ(OdbcExecute(kq(), number, "SELECT count(*), group_concat(name), sum(price) FROM parts"),
            kOdbcOk);
  tOdbcRow row;
  ASSERT_EQ(OdbcFetchRow(kq(), number, row), kOdbcRow);
  EXPECT_EQ(row.columns[0], "3");
  EXPECT_EQ(row.columns[1], "Red,Blue,Green");
  // 1.5 + 3.0 + 4.5, as SQLite writes a REAL sum.
  EXPECT_EQ(row.columns[2], "9.0");
}

// The driver's message as it wrote it, whatever letters the password has;
// the password argument of the command shown is masked.
TEST_F(LockAndOdbcRunTest, AFailedConnectStopsWithTheDriverTextButNoPassword) {
  // One password is long and absent from the driver's message, the other is a single letter that
  // the message contains.
  for (const int32_t procedure : {kBadConnect, kShortPassword}) {
    Stops stops;
    EXPECT_EQ(RunProcedure(procedure, stops), 11);
    ASSERT_EQ(stops.size(), 1u) << ::testing::PrintToString(stops);
    const std::string& stop = stops[0];
    EXPECT_NE(stop.find("IM002\r\n[unixODBC][Driver Manager]Data source name not found"),
              std::string::npos)
        << stop;
    EXPECT_EQ(stop.find("S3cret"), std::string::npos) << stop;
    // The quotes belong to the search: the bare letter is found in the driver's text, so only the
    // quoted form shows that the argument leaked.
    EXPECT_EQ(stop.find("'a'"), std::string::npos) << stop;
    // The mask is four asterisks for the six-letter and the one-letter password alike, so it does
    // not give away the length.
    EXPECT_NE(stop.find("@ODBCCONNECT 'NoSuchSource', 'me', ****, conn"), std::string::npos)
        << stop;
  }
}

// Texts reach the database as UTF-8, whatever the statement (a literal here)
// and come back as the engine holds them; a text that engine text cannot
// hold stops ODBCGETRESULT with an error that names its character, before
// any item changes.
TEST_F(LockAndOdbcRunTest, TextsAreStoredAsUtf8AndReadBackAsWritten) {
  std::string error;
  // A row another program stored (UTF-8), and one with a character outside
  // Windows-1252 after those the procedure writes.
  ASSERT_TRUE(RunSql(
      kq(),
      {"CREATE TABLE names (id INTEGER, name TEXT)", "INSERT INTO names VALUES (1, 'caf\xC3\xA9')",
       "INSERT INTO names VALUES (31, 'Tokyo \xE6\x97\xA5\xE6\x9C\xAC')"},
      error))
      << error;
  Stops stops;
  // The row with id 31 comes last and cannot be converted, so the procedure ends with 11 after
  // five good rows and its closing 'done' message is never sent.
  EXPECT_EQ(RunProcedure(kNames, stops), 11);
  ASSERT_EQ(stops.size(), 6u) << ::testing::PrintToString(stops);
  // The hex column shows what is stored, apart from any conversion on the way back: the engine's
  // single byte E9 is C3A9 in the database, and 80, the euro sign in Windows-1252, is E282AC.
  EXPECT_EQ(Stops(stops.begin(), stops.begin() + 5),
            (Stops{"MESSAGE,caf\xE9|636166C3A9", "MESSAGE,\xE9|C3A9", "MESSAGE,\x80|E282AC",
                   "MESSAGE,M\xFCller|4DC3BC6C6C6572", "MESSAGE,Caf\xE9 \x80|436166C3A920E282AC"}));
  // E6 97 A5 is the UTF-8 form of U+65E5, the first character after "Tokyo " and the first in the
  // text without a Windows-1252 byte.
  EXPECT_NE(stops[5].find("22018\r\nColumn 1 of the row holds U+65E5, which has no Windows-1252 "
                          "form"),
            std::string::npos)
      << stops[5];
  EXPECT_NE(stops[5].find("@ODBCGETRESULT conn, found, s, h"), std::string::npos) << stops[5];
}

// The procedure runs twice on one application because leftover connections would show in the
// second pass as higher numbers, such as 3 and 4.
TEST_F(LockAndOdbcRunTest, EveryPassEndsWithoutConnections) {
  Stops stops;
  ASSERT_EQ(RunProcedure(kLeaveOpen, stops), 0);
  EXPECT_EQ(stops, (Stops{"MESSAGE,open 1 2"}));
  // A null pointer here means that the connection table itself is gone, not just emptied.
  EXPECT_EQ(kq().backends.odbcConnections, nullptr);
  // The next pass numbers from 1 again.
  ASSERT_EQ(RunProcedure(kLeaveOpen, stops), 0);
  EXPECT_EQ(stops, (Stops{"MESSAGE,open 1 2"}));
  EXPECT_EQ(kq().backends.odbcConnections, nullptr);
}

}  // namespace
}  // namespace kq::commands
