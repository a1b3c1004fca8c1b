// A session request on a server object that served something before: the
// session's start and each transaction's start leave the object as a fresh
// one would be, before and after a failure, and a stored log that holds a
// call which failed live still restores.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/paths.h"
#include "server/com/session_store.h"
#include "server/com/state_log.h"
#include "server/com/testing.h"
#include "server/com/xserver.h"
#include "server/kb/model/usc_values.h"
#include "tests/com/run_app.h"
#include "tests/support/session_databases.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

enum : int32_t { kColour = 40, kExtras = 41 };

std::string AppBytes() {
  ApplicationWriter app = RunApplicationWriter("@DO D1\r\n@DO D2\r\n");
  AddColourAndExtras(app, kColour, kExtras, 20);
  return app.Build().Build();
}

class SessionFreshObjectTest : public ::testing::TestWithParam<SessionBackend> {
 protected:
  void SetUp() override {
    std::string why;
    if (!OpenSessionDatabase(GetParam(), db_, why)) GTEST_SKIP() << why;
    savedRoot_ = platform::DriveRoot();
    platform::SetDriveRoot(logDir_.path());
    table_ = UniqueSessionTable("Fresh");
    settings_.emplace(dir_.Write("KqServer.ini", SessionSettingsText(db_, table_)));
    XServer server;
    TestConnection db(server.engine(), db_.connection);
    ASSERT_TRUE(db.Run(CreateSessionTable(db_, table_))) << db.error();
    app_ = dir_.Write("app.kqa", AppBytes());
  }
  void TearDown() override {
    if (!savedRoot_.empty()) platform::SetDriveRoot(savedRoot_);
  }

  int32_t NewSession() {
    XServer creator;
    int32_t id = 0;
    creator.StartSession(id);
    return id;
  }
  std::string Stored(int32_t id) {
    XServer reader;
    SessionSettings settings;
    EXPECT_TRUE(LoadSessionSettings(dir_.File("KqServer.ini"), settings, "test"));
    return ReadSessionLog(reader.engine(), settings, id);
  }
  void Store(int32_t id, const std::string& log) {
    XServer server;
    TestConnection db(server.engine(), db_.connection);
    EXPECT_TRUE(
        db.Run("UPDATE " + table_ + " SET Data = ? WHERE Id = " + std::to_string(id), {log}))
        << db.error();
  }
  // An object a client used before: a thin client's protocol version, an
  // application loaded and answered, with logging on or off.
  void Use(XServer& server, bool logging) {
    server.SetStateLogging(logging);
    server.SetClientVersion(4);
    ASSERT_EQ(server.LoadApplication("THINCLI", app_, false), 0);
    ASSERT_EQ(server.SetValue("Colour", "Red"), 0);
  }
  static void ExpectFresh(XServer& server) {
    EXPECT_EQ(StatusAndValue(server, "Colour"), "-2 ");
    EXPECT_EQ(server.ClientVersion(), 0);
    EXPECT_EQ(StateLogOf(server), "");
  }

  SessionDatabase db_;
  std::string table_;
  TempDir dir_;
  TempDir logDir_;
  std::string savedRoot_;
  std::string app_;
  std::optional<com::testing::ScopedSessionSettingsFile> settings_;
};

// A transaction start that fails leaves the object fresh, and one of a new
// session (whose log is empty) finds it fresh: no request is served what the
// object did before.
TEST_P(SessionFreshObjectTest, ATransactionStartGivesAFreshObjectAlsoWhenItFails) {
  const int32_t empty = NewSession();
  for (const bool logging : {false, true}) {
    SCOPED_TRACE(logging ? "used with logging on" : "used with logging off");
    XServer server;
    Use(server, logging);
    EXPECT_THROW(server.StartTransaction(empty + 1000), SessionError);
    ExpectFresh(server);

    XServer other;
    Use(other, logging);
    other.StartTransaction(empty);
    ExpectFresh(other);
    other.EndTransaction(empty);
    EXPECT_EQ(Stored(empty), "");
  }
}

// A session started on a used object begins as the new row says: empty.
TEST_P(SessionFreshObjectTest, ASessionStartedOnAUsedObjectCarriesNothingIntoIt) {
  XServer server;
  Use(server, true);
  int32_t id = 0;
  server.StartSession(id);
  ExpectFresh(server);
  server.EndTransaction(id);
  EXPECT_EQ(Stored(id), "");
}

// A log stored by an earlier version, which recorded a selection the object
// refused, restores every other call: each transaction of the session
// starts.
TEST_P(SessionFreshObjectTest, AStoredCallThatFailedLiveDoesNotStopTheSession) {
  const int32_t id = NewSession();
  StateLog log;
  TStateLogCall& load = AddStateLogCall(log, kLogLoadApplication);
  AddStateLogString(load, "THINCLI");
  AddStateLogString(load, app_);
  AddStateLogBool(load, false);
  TStateLogCall& refused = AddStateLogCall(log, kLogSetUSCselections);
  AddStateLogString(refused, "Colour");
  AddStateLogString(refused, "1,3");
  TStateLogCall& size = AddStateLogCall(log, kLogSetValue);
  AddStateLogString(size, "Size");
  AddStateLogString(size, "5");
  Store(id, EncodeStateLog(log));
  for (int request = 1; request <= 2; ++request) {
    SCOPED_TRACE(request);
    XServer server;
    server.StartTransaction(id);
    EXPECT_EQ(StatusAndValue(server, "Size"), "0 \"5\"");
    // The second request finds what the first one answered.
    EXPECT_EQ(StatusAndValue(server, "Colour"), request == 1 ? "-1 \"\"" : "0 \"Green\"");
    server.SetValue("Colour", "Green");
    server.EndTransaction(id);
  }
}

INSTANTIATE_TEST_SUITE_P(OnSqlite, SessionFreshObjectTest,
                         ::testing::Values(SessionBackend::kSqlite));
INSTANTIATE_TEST_SUITE_P(OnPostgres, SessionFreshObjectTest,
                         ::testing::Values(SessionBackend::kPostgres));

}  // namespace
}  // namespace kq::com
