// The session store over the SQLite ODBC driver: a consultation's state log
// kept in a table row across server objects, the object context's calls, the
// settings file's rules and the failures, each named by its step.
#include "server/com/session_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/object_context.h"
#include "platform/paths.h"
#include "server/com/testing.h"
#include "server/com/xserver.h"
#include "server/kb/store/error_log.h"
#include "tests/com/run_app.h"
#include "tests/support/sqlite_dsn.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

class RecordingContext : public platform::ObjectContext {
 public:
  void SetComplete() override { calls.push_back("SetComplete"); }
  void SetAbort() override { calls.push_back("SetAbort"); }
  std::vector<std::string> calls;
};

const char kSettings[] =
    "[Database]\n"
    "ConnectionString=DSN=KqTest\n"
    "TableName=Sessions\n"
    "IdFieldName=Id\n"
    "DataFieldName=Data\n"
    "IdentityQuery=SELECT last_insert_rowid()\n";

class SessionStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!SqliteDsnAvailable(why)) GTEST_SKIP() << why;
    FreshDatabase();
    savedRoot_ = platform::DriveRoot();
    platform::SetDriveRoot(logDir_.path());
    platform::SetObjectContext(&context_);
    settingsFile_ = dir_.Write("KqServer.ini", kSettings);
    XServer setup;
    std::string error;
    ASSERT_TRUE(RunSql(setup.engine(),
                       {"CREATE TABLE Sessions (Id INTEGER PRIMARY KEY AUTOINCREMENT, Data TEXT)",
                        "INSERT INTO Sessions (Data) VALUES ('other')"},
                       error))
        << error;
    app_ = dir_.Write("app.kqa", RunApplicationWriter("@DO D1\r\n").Build().Build());
  }
  void TearDown() override {
    platform::SetObjectContext(nullptr);
    if (!savedRoot_.empty()) platform::SetDriveRoot(savedRoot_);
  }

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
  static std::string Failure(const std::function<void()>& call) {
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  }

  TempDir dir_;
  TempDir logDir_;
  std::string savedRoot_;
  std::string settingsFile_;
  std::string app_;
  RecordingContext context_;
};

TEST_F(SessionStoreTest, ASessionLivesAcrossServerObjects) {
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
  EXPECT_EQ(ErrorLog(), "");

  // An id without a row restores the empty text: whatever was loaded goes.
  XServer server;
  ASSERT_EQ(server.LoadApplication("THINCLI", app_, false), 0);
  server.SetStateLogging(true);
  server.SetValue("Size", "1");
  server.StartTransaction(99);
  EXPECT_EQ(server.SetValue("Size", "1"), -2);
  EXPECT_EQ(LogOf(server), "");

  XServer pooled;
  context_.calls.clear();
  pooled.DoSetComplete();
  EXPECT_TRUE(pooled.CanBePooled());
  EXPECT_EQ(context_.calls, std::vector<std::string>{"SetComplete"});
}

// Every failure is a failed call that names the method and the step; the
// object context heard SetAbort and never SetComplete, and StartSession wrote
// no id.
TEST_F(SessionStoreTest, FailuresNameTheStep) {
  struct Case {
    const char* what;
    std::string settings;  // empty: no settings file
    std::string error;
    std::string logged;
  } cases[] = {
      {"no settings file", "", "StartSession: the session settings are missing or incomplete", ""},
      {"a missing key",
       "[Database]\nConnectionString=DSN=KqTest\nTableName=Sessions\nIdFieldName=Id\n",
       "StartSession: the session settings are missing or incomplete", ""},
      {"a masked key",
       "[Database]\nConnectionString=DSN=KqTest\nTableName=***\nIdFieldName=Id\n"
       "DataFieldName=Data\n",
       "StartSession: the session settings are missing or incomplete", ""},
      {"no such data source",
       "[Database]\nConnectionString=DSN=Nowhere;PWD=secret\nTableName=Sessions\n"
       "IdFieldName=Id\nDataFieldName=Data\n",
       "StartSession: connecting to the session database failed", ""},
      {"no such table",
       "[Database]\nConnectionString=DSN=KqTest\nTableName=Missing\nIdFieldName=Id\n"
       "DataFieldName=Data\nIdentityQuery=SELECT last_insert_rowid()\n",
       "StartSession: inserting the session's row failed",
       "SQL error \"INSERT INTO Missing (Data) VALUES ( '' )\"\r\n"},
      {"a statement over 255 characters",
       "[Database]\nConnectionString=DSN=KqTest\nTableName=" + std::string(240, 'T') +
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
    EXPECT_EQ(Failure([&] { server.StartSession(id); }), c.error);
    EXPECT_EQ(id, -7);
    EXPECT_FALSE(server.CanBePooled());
    EXPECT_EQ(context_.calls, std::vector<std::string>{"SetAbort"});
    EXPECT_EQ(ErrorLog(), c.logged);
    EXPECT_EQ(ErrorLog().find("secret"), std::string::npos);
  }
  // EndTransaction before any session method has no settings to use.
  XServer fresh;
  EXPECT_EQ(Failure([&] { fresh.EndTransaction(2); }),
            "EndTransaction: no session method has read the session settings");
}

TEST_F(SessionStoreTest, APasswordIsReadOnlyFromAPrivateFile) {
  const std::string file = dir_.Write("pw.ini",
                                      "[Database]\nConnectionString=DSN=KqTest;PWD={s3cret}\n"
                                      "TableName=Sessions\nIdFieldName=Id\nDataFieldName=Data\n"
                                      "IdentityQuery=SELECT last_insert_rowid()\n");
  testing::ScopedSessionSettingsFile settings(file);
  XServer server;
  int32_t id = 0;
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(Failure([&] { server.StartSession(id); }),
            "StartSession: the settings file holds a password and is open to other users");
  ::chmod(file.c_str(), 0600);
  EXPECT_EQ(Failure([&] { server.StartSession(id); }), "no failure");
  EXPECT_GT(id, 0);
}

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
