// The session store over ODBC, on SQLite and (when a server is there) on
// PostgreSQL: a consultation's state log kept in a table row across server
// objects, the object context's calls, the settings file's rules, the
// failures, each named by its step, and what each database makes of the
// store's statements.
#include "server/com/session_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <barrier>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/object_context.h"
#include "platform/paths.h"
#include "platform/text_case.h"
#include "server/com/state_log.h"
#include "server/com/testing.h"
#include "server/com/xserver.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/store/error_log.h"
#include "tests/com/run_app.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/full_disk.h"
#include "tests/support/session_databases.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

// Server objects on several threads report to it at once.
class RecordingContext : public platform::ObjectContext {
 public:
  void SetComplete() override { Record("SetComplete"); }
  void SetAbort() override { Record("SetAbort"); }
  std::vector<std::string> calls;

 private:
  void Record(const char* call) {
    std::lock_guard<std::mutex> hold(mutex_);
    calls.push_back(call);
  }
  std::mutex mutex_;
};

class SessionStoreTest : public ::testing::TestWithParam<SessionBackend> {
 protected:
  void SetUp() override {
    std::string why;
    if (!OpenSessionDatabase(GetParam(), db_, why)) GTEST_SKIP() << why;
    savedRoot_ = platform::DriveRoot();
    platform::SetDriveRoot(logDir_.path());
    platform::SetObjectContext(&context_);
    table_ = UniqueSessionTable("Sessions");
    settingsFile_ = dir_.Write("KqServer.ini", SessionSettingsText(db_, table_));
    ASSERT_TRUE(Sql(
        {CreateSessionTable(db_, table_), "INSERT INTO " + table_ + " (Data) VALUES ('other')"}));
    app_ = dir_.Write("app.kqa", RunApplicationWriter("@DO D1\r\n").Build().Build());
  }
  void TearDown() override {
    platform::SetObjectContext(nullptr);
    if (!savedRoot_.empty()) platform::SetDriveRoot(savedRoot_);
  }

  // Runs statements on a connection of the test's own.
  bool Sql(const std::vector<std::string>& statements) {
    XServer server;
    TestConnection db(server.engine(), db_.connection);
    for (const std::string& sql : statements)
      if (!db.Run(sql)) {
        ADD_FAILURE() << db.error();
        return false;
      }
    return db.error().empty();
  }
  std::string Value(const std::string& sql) {
    XServer server;
    TestConnection db(server.engine(), db_.connection);
    std::string value;
    bool found = false;
    EXPECT_TRUE(db.Query(sql, {}, value, &found)) << db.error();
    return found ? value : "no row";
  }
  std::string Rows() { return Value("SELECT COUNT(*) FROM " + table_); }

  std::string ErrorLog() {
    std::ifstream f(kb::ErrorLogPath(), std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  std::string Stored(int32_t id) {
    XServer reader;
    SessionSettings settings;
    EXPECT_TRUE(LoadSessionSettings(settingsFile_, settings, "test"));
    return ReadSessionLog(reader.engine(), settings, id);
  }
  static std::string LogOf(XServer& server) {
    std::string text;
    server.GetStateLog(text);
    return text;
  }
  // A session as its first request leaves it: the application loaded and
  // Size 1 stored. The racing requests start from there.
  int32_t StoredSession() {
    int32_t id = 0;
    XServer first;
    first.StartSession(id);
    EXPECT_EQ(first.LoadApplication("THINCLI", app_, false), 0);
    first.SetValue("Size", "1");
    first.EndTransaction(id);  // over the empty text StartSession stored
    return id;
  }
  // What a request hears whose session another request stored meanwhile.
  static std::string LostRace(int32_t id) {
    return "EndTransaction: another request stored session " + std::to_string(id) +
           " after this transaction started; this request's state was not stored";
  }
  static std::string Failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  SessionDatabase db_;
  std::string table_;
  TempDir dir_;
  TempDir logDir_;
  std::string savedRoot_;
  std::string settingsFile_;
  std::string app_;
  RecordingContext context_;
};

TEST_P(SessionStoreTest, ASessionLivesAcrossServerObjects) {
  testing::ScopedSessionSettingsFile settings(settingsFile_);
  int32_t id = -7;
  {
    XServer first;
    first.StartSession(id);
    EXPECT_EQ(id, 2);  // the row the identity query names, not the first row
    EXPECT_TRUE(first.CanBePooled());
    EXPECT_TRUE(first.StateLogging());
    EXPECT_EQ(context_.calls, (std::vector<std::string>{"SetAbort", "SetComplete"}));
  }
  std::string logged;
  {
    // A request: restore (nothing yet), the request's calls, store.
    XServer request;
    request.StartTransaction(id);
    ASSERT_EQ(request.LoadApplication("THINCLI", app_, false), 0);
    request.SetValue("Size", "4");
    logged = LogOf(request);
    context_.calls.clear();
    request.EndTransaction(id);
    EXPECT_TRUE(request.CanBePooled());
    EXPECT_EQ(context_.calls, (std::vector<std::string>{"SetAbort", "SetComplete"}));
  }
  EXPECT_EQ(Stored(id), logged);
  {
    // The next request finds the consultation where the last one left it.
    XServer next;
    context_.calls.clear();
    next.StartTransaction(id);
    EXPECT_TRUE(context_.calls.empty());  // the transaction start leaves the context alone
    EXPECT_FALSE(next.CanBePooled());
    EXPECT_EQ(LogOf(next), logged);
    std::string size;
    next.GetValue("Size", size);
    EXPECT_EQ(size, "\"4\"");
    next.EndSession(id);
  }
  EXPECT_EQ(Stored(id), "");
  EXPECT_EQ(Stored(1), "other");
  EXPECT_EQ(Rows(), "1");
  EXPECT_EQ(ErrorLog(), "");

  // An id without a row is an error, and whatever was loaded goes all the
  // same: a request is never served another session's consultation.
  XServer server;
  ASSERT_EQ(server.LoadApplication("THINCLI", app_, false), 0);
  server.SetStateLogging(true);
  server.SetValue("Size", "1");
  EXPECT_EQ(Failure([&] { server.StartTransaction(99); }),
            "StartTransaction: session 99 has no row: it was never started or has ended");
  EXPECT_EQ(server.SetValue("Size", "1"), -2);
  EXPECT_EQ(LogOf(server), "");

  XServer pooled;
  context_.calls.clear();
  pooled.DoSetComplete();
  EXPECT_TRUE(pooled.CanBePooled());
  EXPECT_EQ(context_.calls, std::vector<std::string>{"SetComplete"});
}

// Every failure is a failed call that names the method and the step, and
// what the driver said where it said something; the object context heard
// SetAbort and never SetComplete, and StartSession wrote no id.
TEST_P(SessionStoreTest, FailuresNameTheStep) {
  struct Case {
    const char* what;
    std::string settings;  // empty: no settings file
    std::string error;
    std::string logged;
    // Empty: the error is `error`; else `error`, ": " and the driver's
    // message, which names this (in any letter case).
    std::string driverNames = "";
  } cases[] = {
      {"no settings file", "",
       "StartSession: the session settings file " + dir_.File("none.ini") + " is missing", ""},
      {"a missing key",
       "[Database]\nConnectionString=" + db_.connection + "\nTableName=" + table_ +
           "\nIdFieldName=Id\n",
       "StartSession: the session settings file " + dir_.File("case.ini") +
           " gives no DataFieldName in its [Database] section",
       ""},
      {"a masked key",
       "[Database]\nConnectionString=" + db_.connection +
           "\nTableName=***\nIdFieldName=Id\nDataFieldName=Data\n",
       "StartSession: the session settings file " + dir_.File("case.ini") +
           " gives no TableName in its [Database] section",
       ""},
      {"no such data source",
       "[Database]\nConnectionString=DSN=Nowhere;PWD=secret\nTableName=Sessions\n"
       "IdFieldName=Id\nDataFieldName=Data\n",
       "StartSession: connecting to the session database failed", "", "data source name not found"},
      {"no such table",
       "[Database]\nConnectionString=" + db_.connection +
           "\nTableName=Missing\nIdFieldName=Id\nDataFieldName=Data\nIdentityQuery=" +
           db_.identityQuery + "\n",
       "StartSession: inserting the session's row failed",
       "SQL error \"INSERT INTO Missing (Data) VALUES ( '' )\"\r\n", "missing"},
      // The row inserted before a failed identity query goes again: no row
      // stays that no session names.
      {"an identity query that fails",
       SessionSettingsText(db_, table_, "SELECT no_such_function()"),
       "StartSession: asking for the session's id failed",
       "SQL error \"SELECT no_such_function()\"\r\n", "no_such_function"},
      {"an identity query that gives NULL", SessionSettingsText(db_, table_, "SELECT NULL"),
       "StartSession: reading the session's id failed", "Error getting result from DB\r\n"},
      {"a statement over 255 characters",
       "[Database]\nConnectionString=" + db_.connection + "\nTableName=" + std::string(240, 'T') +
           "\nIdFieldName=Id\nDataFieldName=Data\n",
       "StartSession: a statement is longer than 255 characters", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file =
        c.settings.empty() ? dir_.path() + "/none.ini" : dir_.Write("case.ini", c.settings);
    if (!c.settings.empty()) ::chmod(file.c_str(), 0600);
    testing::ScopedSessionSettingsFile settings(file);
    std::remove(kb::ErrorLogPath().c_str());
    context_.calls.clear();
    XServer server;
    int32_t id = -7;
    const std::string error = Failure([&] { server.StartSession(id); });
    if (c.driverNames.empty()) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_EQ(error.substr(0, c.error.size() + 2), c.error + ": ");
      EXPECT_NE(platform::LowerCase(error.substr(c.error.size())).find(c.driverNames),
                std::string::npos)
          << error;
    }
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    EXPECT_EQ(id, -7);
    EXPECT_FALSE(server.CanBePooled());
    EXPECT_EQ(context_.calls, std::vector<std::string>{"SetAbort"});
    EXPECT_EQ(ErrorLog(), c.logged);
    EXPECT_EQ(ErrorLog().find("secret"), std::string::npos);
    EXPECT_EQ(Rows(), "1");
  }
  // EndTransaction before any session method has no settings to use.
  XServer fresh;
  EXPECT_EQ(Failure([&] { fresh.EndTransaction(2); }),
            "EndTransaction: no session method has read the session settings");
}

// A request on a session that has no row, or whose transaction this object
// did not start, fails and stores nothing: no other row changes, none is
// made, and the object context never hears SetComplete.
TEST_P(SessionStoreTest, ARequestWithoutItsSessionFails) {
  testing::ScopedSessionSettingsFile settings(settingsFile_);
  int32_t ended = 0, other = 0, third = 0;
  XServer creator;
  creator.StartSession(ended);
  creator.StartSession(other);
  creator.StartSession(third);
  {
    XServer request;
    request.StartTransaction(ended);
    ASSERT_EQ(request.LoadApplication("THINCLI", app_, false), 0);
    request.EndTransaction(ended);
  }
  const std::string kept = Stored(ended);
  ASSERT_NE(kept, "");
  StateLog wrongKind;
  AddStateLogInt(AddStateLogCall(wrongKind, kLogSetValue), 4);  // SetValue takes two texts
  const std::string damaged = EncodeStateLog(wrongKind);
  ASSERT_TRUE(Sql(
      {"UPDATE " + table_ + " SET Data = '" + damaged + "' WHERE Id = " + std::to_string(other)}));
  const std::string noRow =
      "session " + std::to_string(ended) + " has no row: it was never started or has ended";
  const std::string notStarted = "EndTransaction: no transaction of session " +
                                 std::to_string(ended) + " was started on this object";

  // Each case: a server object that served the session's request up to its
  // end, then what happens before the end, what the end answers and what the
  // session's row holds after it.
  const std::string row = table_ + " WHERE Id = " + std::to_string(ended);
  struct Case {
    const char* what;
    std::function<void(XServer&)> before;
    std::string error;
    std::string stored;
  } cases[] = {
      {"the session ended by another request",
       [&](XServer&) {
         XServer ender;
         ender.EndSession(ended);
       },
       "EndTransaction: " + noRow, "no row"},
      {"another session's transaction started last",
       [&](XServer& server) { server.StartTransaction(third); }, notStarted, kept},
      {"a transaction start that failed",
       [&](XServer& server) {
         EXPECT_EQ(Failure([&] { server.StartTransaction(ended + 100); }),
                   "StartTransaction: session " + std::to_string(ended + 100) +
                       " has no row: it was never started or has ended");
       },
       notStarted, kept},
      {"a stored log that does not restore",
       [&](XServer& server) {
         EXPECT_EQ(Failure([&] { server.StartTransaction(other); }),
                   "StartTransaction: session " + std::to_string(other) +
                       ": its stored state log does not restore");
       },
       notStarted, kept},
      {"the session ended by this object", [&](XServer& server) { server.EndSession(ended); },
       notStarted, "no row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (Value("SELECT COUNT(*) FROM " + row) == "0")
      ASSERT_TRUE(Sql({"INSERT INTO " + table_ + " (Id, Data) VALUES (" + std::to_string(ended) +
                       ", '" + kept + "')"}));
    XServer server;
    server.StartTransaction(ended);
    server.SetValue("Size", "7");
    c.before(server);
    const std::string rows = Rows();
    context_.calls.clear();
    EXPECT_EQ(Failure([&] { server.EndTransaction(ended); }), c.error);
    EXPECT_EQ(context_.calls, std::vector<std::string>{"SetAbort"});
    EXPECT_FALSE(server.CanBePooled());
    EXPECT_EQ(Rows(), rows);
    EXPECT_EQ(Value("SELECT Data FROM " + row), c.stored);
    EXPECT_EQ(Stored(other), damaged);
    EXPECT_EQ(Stored(third), "");
  }
  // And a transaction start on the ended session itself.
  XServer late;
  EXPECT_EQ(Failure([&] { late.StartTransaction(ended); }), "StartTransaction: " + noRow);
  EXPECT_EQ(Failure([&] { late.EndTransaction(ended); }), notStarted);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + row), "0");
  EXPECT_EQ(ErrorLog(), "");
}

// Two requests on one session at once: both start from the same stored
// state, the first to end stores its log, the second is told so and stores
// nothing; started again it finds the winner's state.
TEST_P(SessionStoreTest, OfTwoRacingRequestsTheSecondToEndFails) {
  testing::ScopedSessionSettingsFile settings(settingsFile_);
  const int32_t id = StoredSession();
  ASSERT_FALSE(HasFailure());
  const std::string lost = LostRace(id);
  XServer c, d;
  c.StartTransaction(id);
  d.StartTransaction(id);
  c.SetValue("Size", "2");
  d.SetValue("Size", "3");
  c.EndTransaction(id);
  const std::string winner = LogOf(c);
  context_.calls.clear();
  EXPECT_EQ(Failure([&] { d.EndTransaction(id); }), lost);
  EXPECT_EQ(context_.calls, std::vector<std::string>{"SetAbort"});
  EXPECT_FALSE(d.CanBePooled());
  EXPECT_EQ(Stored(id), winner);
  EXPECT_EQ(Failure([&] { d.EndTransaction(id); }), lost);  // no second try gets through
  EXPECT_EQ(Stored(id), winner);

  // The winner goes on from what it stored; the loser starts again.
  c.SetValue("Size", "4");
  c.EndTransaction(id);
  d.StartTransaction(id);
  std::string size;
  d.GetValue("Size", size);
  EXPECT_EQ(size, "\"4\"");
  d.SetValue("Size", "5");
  d.EndTransaction(id);
  EXPECT_EQ(Stored(id), LogOf(d));
  EXPECT_EQ(Failure([&] { c.EndTransaction(id); }), lost);
  EXPECT_EQ(Stored(id), LogOf(d));
  EXPECT_EQ(ErrorLog(), "");
}

// The same race on threads: in each round every thread starts a transaction
// on the session, waits for the others, then changes the value and ends at
// once with them. Exactly one end per round stores; every other one is told
// that another request stored first, and the row holds the winner's log.
TEST_P(SessionStoreTest, RacingThreadsNeverLoseAnAnswerSilently) {
  testing::ScopedSessionSettingsFile settings(settingsFile_);
  const int32_t id = StoredSession();
  ASSERT_FALSE(HasFailure());
  const std::string lost = LostRace(id);
  constexpr int kThreads = 4, kRounds = 3;
  std::string previous = "\"1\"";  // the value the last round's winner set
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    struct Outcome {
      std::string startSize, error = "not run", log;
    } outcomes[kThreads];
    std::barrier started(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        XServer server;
        Outcome& o = outcomes[t];
        o.error = Failure([&] { server.StartTransaction(id); });
        server.GetValue("Size", o.startSize);
        started.arrive_and_wait();
        if (o.error != "no failure") return;
        server.SetValue("Size", std::to_string(round * kThreads + t + 10));
        o.error = Failure([&] { server.EndTransaction(id); });
        o.log = LogOf(server);
      });
    for (std::thread& thread : threads) thread.join();
    int winners = 0;
    std::string winnerLog, winnerSize;
    for (int t = 0; t < kThreads; ++t) {
      SCOPED_TRACE("thread " + std::to_string(t));
      EXPECT_EQ(outcomes[t].startSize, previous);
      if (outcomes[t].error == "no failure") {
        ++winners;
        winnerLog = outcomes[t].log;
        winnerSize = "\"" + std::to_string(round * kThreads + t + 10) + "\"";
      } else {
        EXPECT_EQ(outcomes[t].error, lost);
      }
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(Stored(id), winnerLog);
    previous = winnerSize;
  }
  EXPECT_EQ(ErrorLog(), "");
}

// Without the driver manager the failure names the library looked for.
TEST_P(SessionStoreTest, AMissingDriverManagerIsNamed) {
  testing::ScopedSessionSettingsFile file(settingsFile_);
  kb::SetOdbcLibraryName("libkq-no-such-odbc.so.9");
  XServer server;
  int32_t id = 0;
  const std::string error = Failure([&] { server.StartSession(id); });
  kb::SetOdbcLibraryName("");
  EXPECT_EQ(error.rfind("StartSession: allocating the ODBC environment failed: the ODBC driver "
                        "manager libkq-no-such-odbc.so.9 is not available (",
                        0),
            0u)
      << error;
  EXPECT_NE(error.find("cannot open shared object file"), std::string::npos) << error;
}

TEST_P(SessionStoreTest, APasswordIsReadOnlyFromAPrivateFile) {
  std::string text = SessionSettingsText(db_, table_);
  text.insert(text.find('\n', text.find("ConnectionString")), ";PWD={s3cret}");
  const std::string file = dir_.Write("pw.ini", text);
  testing::ScopedSessionSettingsFile settings(file);
  XServer server;
  int32_t id = 0;
  // Its group may read it, as the service's group reads files in /etc.
  for (mode_t mode : {0644, 0660, 0604}) {
    ::chmod(file.c_str(), mode);
    char octal[8];
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    EXPECT_EQ(Failure([&] { server.StartSession(id); }),
              "StartSession: the session settings file " + file +
                  " holds a password and is open to other users (mode " + octal +
                  "); make it private with: chmod 0640 " + file)
        << std::oct << mode;
  }
  for (mode_t mode : {0600, 0640, 0400}) {
    ::chmod(file.c_str(), mode);
    id = 0;
    EXPECT_EQ(Failure([&] { server.StartSession(id); }), "no failure") << std::oct << mode;
    EXPECT_GT(id, 0);
  }
}

// A settings file that is no regular file of a settings file's size is
// named with what is wrong with it, at once.
TEST_P(SessionStoreTest, ASettingsFileThatIsNoFileOfSettingsSaysWhat) {
  std::vector<kq::testing::StrangeSource> sources =
      kq::testing::MakeStrangeSources(dir_.path(), 5 << 20);
  ASSERT_EQ(sources.size(), 4u);
  for (const kq::testing::StrangeSource& source : sources) {
    SCOPED_TRACE(source.path);
    testing::ScopedSessionSettingsFile settings(source.path);
    XServer server;
    int32_t id = -7;
    const std::string error = Failure([&] { server.StartSession(id); });
    EXPECT_EQ(error.rfind("StartSession: the session settings file " + source.path +
                              " cannot be read (" + source.reason,
                          0),
              0u)
        << error;
    EXPECT_EQ(id, -7);
  }
}

// Ending a session that has no row fails and names it.
TEST_P(SessionStoreTest, EndingASessionThatNeverWasFails) {
  testing::ScopedSessionSettingsFile settings(settingsFile_);
  XServer server;
  int32_t id = 0;
  server.StartSession(id);
  const std::string rows = Rows();
  context_.calls.clear();
  EXPECT_EQ(Failure([&] { server.EndSession(id + 999999); }),
            "EndSession: session " + std::to_string(id + 999999) +
                " has no row: it was never started or has ended");
  EXPECT_EQ(context_.calls, std::vector<std::string>{"SetAbort"});
  EXPECT_EQ(Rows(), rows);  // the session that was started keeps its row
  server.EndSession(id);
  EXPECT_EQ(Failure([&] { server.EndSession(id); }),
            "EndSession: session " + std::to_string(id) +
                " has no row: it was never started or has ended");
}

// A settings file that is there but cannot be read says so, rather than
// that the settings are missing.
TEST_P(SessionStoreTest, AnUnreadableSettingsFileSaysSo) {
  ::chmod(settingsFile_.c_str(), 0);
  SessionSettings settings;
  std::string error;
  {
    kq::testing::ScopedOrdinaryUser user;
    error = Failure([&] { LoadSessionSettings(settingsFile_, settings, "StartSession"); });
  }
  EXPECT_EQ(error, "StartSession: the session settings file " + settingsFile_ +
                       " cannot be read (Permission denied)");
}

// The settings come from the configuration folder ($KQ_CONFIG_DIR here)
// before the engine library's folder.
TEST_P(SessionStoreTest, SettingsComeFromTheConfigurationFolderFirst) {
  TempDir config, engine;
  const std::string library = engine.File("libkqserver.so");
  const char* was = std::getenv("KQ_CONFIG_DIR");
  const std::string saved = was ? was : "";
  ::setenv("KQ_CONFIG_DIR", config.path().c_str(), 1);
  EXPECT_EQ(SessionSettingsPath(library), engine.File("KqServer.ini"));
  config.Write("KqServer.ini", SessionSettingsText(db_, table_));
  EXPECT_EQ(SessionSettingsPath(library), config.File("KqServer.ini"));
  SessionSettings settings;
  EXPECT_TRUE(LoadSessionSettings(SessionSettingsPath(library), settings, "test"));
  EXPECT_EQ(settings.table, table_);
  if (saved.empty())
    ::unsetenv("KQ_CONFIG_DIR");
  else
    ::setenv("KQ_CONFIG_DIR", saved.c_str(), 1);
}

// What the database makes of the store's statements: a log of any length
// bound as long text and read back in parts, blanks around it, SQL NULL and
// the empty text; ids that nobody stored.
TEST_P(SessionStoreTest, TheDatabaseKeepsTheLogAsWritten) {
  SessionSettings settings;
  ASSERT_TRUE(LoadSessionSettings(settingsFile_, settings, "test"));
  XServer server;
  tKqinstance& kq = server.engine();
  const int32_t id = InsertSession(kq, settings);
  EXPECT_EQ(id, 2);
  const std::string row = table_ + " WHERE Id = " + std::to_string(id);
  EXPECT_EQ(Value("SELECT Data FROM " + row), "");  // the new row holds the empty text, not NULL

  // Far longer than a driver's default size of long text and than one read.
  std::string log;
  for (int i = 0; log.size() < 300000; ++i) log += "0A1B2C3D4E5F" + std::to_string(i % 10);
  StoreSessionLog(kq, settings, id, log, StoredSessionLog{});
  EXPECT_EQ(ReadSessionLog(kq, settings, id), log);
  EXPECT_EQ(Value("SELECT LENGTH(Data) FROM " + row), std::to_string(log.size()));

  // Each store's condition is the data exactly as the row holds it, blanks
  // and NULL included.
  struct Case {
    const char* stored;  // nullptr: SQL NULL
    const char* read;
  } cases[] = {
      {"  0A1B \r\n", "0A1B"},
      {"", ""},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "NULL");
    const std::optional<StoredSessionLog> before = ReadSessionRow(kq, settings, id);
    ASSERT_TRUE(before);
    if (c.stored)
      StoreSessionLog(kq, settings, id, c.stored, *before);
    else
      ASSERT_TRUE(Sql({"UPDATE " + table_ + " SET Data = NULL WHERE Id = " + std::to_string(id)}));
    EXPECT_EQ(ReadSessionLog(kq, settings, id), c.read);
    EXPECT_EQ(ReadSessionRow(kq, settings, id),
              (c.stored ? StoredSessionLog{false, c.stored} : StoredSessionLog{true, ""}));
  }
  StoreSessionLog(kq, settings, id, "0C", StoredSessionLog{true, ""});
  EXPECT_EQ(ReadSessionLog(kq, settings, id), "0C");

  // A store over any other state than the row's changes nothing and fails;
  // so do a store and a delete for an id without a row.
  const std::string stale =
      "EndTransaction: another request stored session 2 after this transaction started; this "
      "request's state was not stored";
  EXPECT_EQ(Failure([&] {
              StoreSessionLog(kq, settings, id, "0D", StoredSessionLog{true, ""});
            }),
            stale);
  EXPECT_EQ(Failure([&] {
              StoreSessionLog(kq, settings, id, "0D", StoredSessionLog{false, ""});
            }),
            stale);
  EXPECT_EQ(Failure([&] { StoreSessionLog(kq, settings, id, "0D", {false, " 0C"}); }), stale);
  EXPECT_EQ(ReadSessionLog(kq, settings, id), "0C");
  EXPECT_EQ(ReadSessionLog(kq, settings, 99), "");
  EXPECT_EQ(ReadSessionRow(kq, settings, 99), std::nullopt);
  EXPECT_EQ(Failure([&] { StoreSessionLog(kq, settings, 99, "0A", StoredSessionLog{}); }),
            "EndTransaction: session 99 has no row: it was never started or has ended");
  EXPECT_EQ(Failure([&] { DeleteSession(kq, settings, 99); }),
            "EndSession: session 99 has no row: it was never started or has ended");
  EXPECT_EQ(Rows(), "2");
  EXPECT_EQ(Stored(1), "other");
  EXPECT_EQ(ErrorLog(), "");
}

// The state log is engine text (Windows-1252); the database holds it in its
// own encoding (UTF-8 on both), and a text that engine text cannot hold is
// refused by name, never restored as another.
TEST_P(SessionStoreTest, AccentedLogsAreStoredInTheDatabasesEncoding) {
  SessionSettings settings;
  ASSERT_TRUE(LoadSessionSettings(settingsFile_, settings, "test"));
  XServer server;
  tKqinstance& kq = server.engine();
  const int32_t id = InsertSession(kq, settings);
  const std::string row = table_ + " WHERE Id = " + std::to_string(id);
  struct Case {
    const char* log;
    const char* utf8;
  } cases[] = {
      {"\xE9", "C3A9"},
      {"\x80", "E282AC"},
      {"M\xFCller", "4DC3BC6C6C6572"},
      {"Caf\xE9 \x80", "436166C3A920E282AC"},
  };
  // Each store's condition is the accented text before it.
  StoredSessionLog base{false, ""};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    StoreSessionLog(kq, settings, id, c.log, base);
    EXPECT_EQ(ReadSessionLog(kq, settings, id), c.log);
    EXPECT_EQ(Value("SELECT " + Utf8HexOf(db_, "Data") + " FROM " + row), c.utf8);
    base = {false, c.log};
  }

  // Another program stored a character outside Windows-1252.
  ASSERT_TRUE(Sql({"UPDATE " + table_ + " SET Data = 'Tokyo \xE6\x97\xA5\xE6\x9C\xAC' WHERE Id = " +
                   std::to_string(id)}));
  const std::string refused =
      "StartTransaction: reading the session's state log failed: the stored text holds U+65E5, "
      "which has no Windows-1252 form";
  EXPECT_EQ(Failure([&] { ReadSessionRow(kq, settings, id); }), refused);
  testing::ScopedSessionSettingsFile file(settingsFile_);
  XServer request;
  EXPECT_EQ(Failure([&] { request.StartTransaction(id); }), refused);
  EXPECT_EQ(ErrorLog(), "");
}

// A consultation whose answers hold accented text is stored and served on.
TEST_P(SessionStoreTest, AnAccentedNoteLivesAcrossRequests) {
  ApplicationWriter writer = RunApplicationWriter("@DO D1\r\n");
  AddArrayBlock(writer, 41, "Notes", 1, 1, 2, 0, 40);
  const std::string app = dir_.Write("notes.kqa", writer.Build().Build());
  testing::ScopedSessionSettingsFile settings(settingsFile_);
  int32_t id = 0;
  {
    XServer first;
    first.StartSession(id);
  }
  {
    XServer request;
    request.StartTransaction(id);
    ASSERT_EQ(request.LoadApplication("THINCLI", app, false), 0);
    ASSERT_EQ(request.SetValue("Notes", "Caf\xE9 \x80"), 0);
    request.EndTransaction(id);
  }
  // The row holds the note in UTF-8.
  EXPECT_NE(Value("SELECT " + Utf8HexOf(db_, "Data") + " FROM " + table_ +
                  " WHERE Id = " + std::to_string(id))
                .find("436166C3A920E282AC"),
            std::string::npos);
  XServer next;
  next.StartTransaction(id);
  EXPECT_EQ(StatusAndValue(next, "Notes"), "0 \"Caf\xE9 \x80\"");
  EXPECT_EQ(ErrorLog(), "");
}

// Names the database assigns ids to in each of its ways, and names that SQL
// must quote: the settings file keeps the quotes inside a second pair, since
// its reader takes one pair off.
TEST_P(SessionStoreTest, IdColumnsAndQuotedNames) {
  struct Case {
    std::string what;
    std::string create;
    std::string table, id, data;  // as the settings give them
  };
  std::vector<Case> cases;
  for (const std::string& column : db_.idColumns) {
    const std::string table = UniqueSessionTable("Ids");
    cases.push_back(
        {column, "CREATE TABLE " + table + " (Id " + column + ", Data TEXT)", table, "Id", "Data"});
  }
  const std::string quoted = "\"Kq Sessions " + UniqueSessionTable("Quoted") + "\"";
  cases.push_back(
      {"quoted names",
       "CREATE TABLE " + quoted + " (\"Session Id\" " + db_.idColumns.front() + ", \"State\" TEXT)",
       "\"" + quoted + "\"", "\"\"Session Id\"\"", "\"\"State\"\""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(Sql({c.create}));
    const std::string file = dir_.Write(
        "case.ini", "[Database]\nConnectionString=" + db_.connection + "\nTableName=" + c.table +
                        "\nIdFieldName=" + c.id + "\nDataFieldName=" + c.data +
                        "\nIdentityQuery=" + db_.identityQuery + "\n");
    SessionSettings settings;
    ASSERT_TRUE(LoadSessionSettings(file, settings, "test"));
    XServer server;
    tKqinstance& kq = server.engine();
    const int32_t first = InsertSession(kq, settings);
    const int32_t second = InsertSession(kq, settings);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    StoreSessionLog(kq, settings, second, "0102", StoredSessionLog{});
    EXPECT_EQ(ReadSessionLog(kq, settings, second), "0102");
    EXPECT_EQ(ReadSessionLog(kq, settings, first), "");
    DeleteSession(kq, settings, first);
    EXPECT_EQ(ReadSessionLog(kq, settings, second), "0102");
  }
  EXPECT_EQ(ErrorLog(), "");
}

INSTANTIATE_TEST_SUITE_P(OnSqlite, SessionStoreTest, ::testing::Values(SessionBackend::kSqlite));
INSTANTIATE_TEST_SUITE_P(OnPostgres, SessionStoreTest,
                         ::testing::Values(SessionBackend::kPostgres));

TEST(SessionSettingsTest, PasswordsAreFoundAndMasked) {
  struct Case {
    const char* connection;
    const char* password;
  } cases[] = {
      {"DSN=x", ""},
      {"DSN=x;PWD=abc", "abc"},
      {"DSN=x; password = {a;b} ;UID=u", "a;b"},  // braces may hold ";"
      {"Pwd={xyz};DSN=x", "xyz"},
      {"DSN=x;PWDX=no", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ConnectionPassword(c.connection), c.password) << c.connection;
  EXPECT_EQ(MaskPassword("login abc failed for abc", "abc"), "login *** failed for ***");
  EXPECT_EQ(MaskPassword("nothing", ""), "nothing");
  EXPECT_EQ(SessionSettingsPath("/opt/kq/libkqserver.so"), "/opt/kq/KqServer.ini");
}

}  // namespace
}  // namespace kq::com
