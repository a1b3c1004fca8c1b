// The session store over ODBC, on SQLite and (when a server is there) on
// PostgreSQL: a consultation's state log kept in a table row across server
// objects, the object context's calls, the settings file's rules, the
// failures, each named by its step, and what each database makes of the
// store's statements.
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
#include "platform/text_case.h"
#include "server/com/testing.h"
#include "server/com/xserver.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/store/error_log.h"
#include "tests/com/run_app.h"
#include "tests/support/as_ordinary_user.h"
#include "tests/support/session_databases.h"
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
      {"no settings file", "", "StartSession: the session settings are missing or incomplete", ""},
      {"a missing key",
       "[Database]\nConnectionString=" + db_.connection + "\nTableName=" + table_ +
           "\nIdFieldName=Id\n",
       "StartSession: the session settings are missing or incomplete", ""},
      {"a masked key",
       "[Database]\nConnectionString=" + db_.connection +
           "\nTableName=***\nIdFieldName=Id\nDataFieldName=Data\n",
       "StartSession: the session settings are missing or incomplete", ""},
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
    EXPECT_EQ(Failure([&] { server.StartSession(id); }),
              "StartSession: the settings file holds a password and is open to other users")
        << std::oct << mode;
  }
  for (mode_t mode : {0600, 0640, 0400}) {
    ::chmod(file.c_str(), mode);
    id = 0;
    EXPECT_EQ(Failure([&] { server.StartSession(id); }), "no failure") << std::oct << mode;
    EXPECT_GT(id, 0);
  }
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
  StoreSessionLog(kq, settings, id, log);
  EXPECT_EQ(ReadSessionLog(kq, settings, id), log);
  EXPECT_EQ(Value("SELECT LENGTH(Data) FROM " + row), std::to_string(log.size()));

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
    if (c.stored)
      StoreSessionLog(kq, settings, id, c.stored);
    else
      ASSERT_TRUE(Sql({"UPDATE " + table_ + " SET Data = NULL WHERE Id = " + std::to_string(id)}));
    EXPECT_EQ(ReadSessionLog(kq, settings, id), c.read);
  }
  EXPECT_EQ(ReadSessionLog(kq, settings, 99), "");
  // An update or delete that finds no row is no failure on either database.
  EXPECT_EQ(Failure([&] { StoreSessionLog(kq, settings, 99, "0A"); }), "no failure");
  EXPECT_EQ(Failure([&] { DeleteSession(kq, settings, 99); }), "no failure");
  EXPECT_EQ(Rows(), "2");
  EXPECT_EQ(Stored(1), "other");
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
    StoreSessionLog(kq, settings, second, "0102");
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
