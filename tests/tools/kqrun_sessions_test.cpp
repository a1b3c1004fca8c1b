// One session served by several host processes over one session table, on
// SQLite and (when a server is there) on PostgreSQL: `kqrun call` processes
// take turns on a consultation through StartTransaction and EndTransaction,
// and a process killed in the middle of a request loses nothing that was
// stored and leaves no half-written row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/class_registry.h"
#include "server/com/xserver.h"
#include "tests/support/example_app.h"
#include "tests/support/session_databases.h"
#include "tests/support/sqlite_dsn.h"
#include "tests/support/temp_dir.h"

namespace kq::testing {
namespace {

// A `kqrun call -` process: a call a line in, an answer a line out, each
// answer as soon as the call has run.
class CallProcess {
 public:
  CallProcess() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      execl(KQ_KQRUN_PATH, "kqrun", "call", "-", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~CallProcess() {
    if (pid_ > 0) Kill();
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
  }
  CallProcess(const CallProcess&) = delete;
  CallProcess& operator=(const CallProcess&) = delete;

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(to_, text.data(), text.size()), ssize_t(text.size()));
  }
  // The next answer's tab-separated fields; empty when none came within a
  // minute or the process ended.
  std::vector<std::string> Answer() {
    size_t newline;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((newline = buffer_.find('\n')) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      pollfd p{from_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return {};
      char chunk[4096];
      const ssize_t n = read(from_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, size_t(n));
    }
    const std::string line = buffer_.substr(0, newline);
    buffer_.erase(0, newline + 1);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
  }
  std::vector<std::string> Call(const std::string& line) {
    Send(line);
    return Answer();
  }
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Ends the script; the exit code.
  int Close() {
    close(to_);
    to_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

using Fields = std::vector<std::string>;

// The engine library registered from a folder of its own, with the settings
// file beside it that each test writes for its table.
class KqrunSessions : public ::testing::TestWithParam<SessionBackend> {
 protected:
  // One copy for the process: the loader takes a file it has loaded before
  // (by its inode) for the same library, and would name the old path.
  static const TempDir& LibraryFolder() {
    static const TempDir folder;
    static const bool copied = [] {
      std::error_code ec;
      return std::filesystem::copy_file(KQ_SERVER_LIBRARY, folder.File("libkqserver.so"), ec);
    }();
    (void)copied;
    return folder;
  }

  void SetUp() override {
    std::string why;
    if (!OpenSessionDatabase(GetParam(), db_, why)) GTEST_SKIP() << why;
    const std::string library = LibraryFolder().File("libkqserver.so");
    ASSERT_TRUE(std::filesystem::exists(library));
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    ASSERT_EQ(platform::RegisterServerLibrary(library), platform::S_OK);
    // The host processes' error logs go to the test's folder. The driver
    // manager unloads the drivers before a process's leak check runs, so
    // their caches cannot be told from the engine's there: the hosts run
    // without it (the engine's own is checked in process by the com tests).
    setenv("KQ_DRIVE_ROOT", dir_.path().c_str(), 1);
    const char* asan = std::getenv("ASAN_OPTIONS");
    savedAsan_ = asan ? asan : "";
    setenv("ASAN_OPTIONS", (savedAsan_ + (asan ? ":" : "") + "detect_leaks=0").c_str(), 1);
    table_ = UniqueSessionTable("Sessions");
    LibraryFolder().Write("KqServer.ini", SessionSettingsText(db_, table_));
    ASSERT_TRUE(Sql(CreateSessionTable(db_, table_))) << error_;
    app_ = dir_.Write("bike.kqa", ExampleApplication().Build());
  }
  void TearDown() override {
    unsetenv("KQ_REGISTRY");
    unsetenv("KQ_DRIVE_ROOT");
    setenv("ASAN_OPTIONS", savedAsan_.c_str(), 1);
  }

  bool Sql(const std::string& sql) {
    com::XServer server;
    TestConnection db(server.engine(), db_.connection);
    const bool ok = db.Run(sql);
    error_ = db.error();
    return ok;
  }
  // The session's row as stored, "no row" without one.
  std::string Stored(const std::string& id) {
    com::XServer server;
    TestConnection db(server.engine(), db_.connection);
    std::string value;
    bool found = false;
    EXPECT_TRUE(db.Query("SELECT Data FROM " + table_ + " WHERE Id = " + id, {}, value, &found))
        << db.error();
    return found ? value : "no row";
  }
  // Waits (up to half a minute) until as many server processes as `count`
  // run an update of the test's table in the state that `condition` says.
  bool ServerShows(com::XServer& server, const std::string& condition, const std::string& count) {
    TestConnection watcher(server.engine(), db_.connection);
    std::string value;
    bool found = false;
    for (int i = 0; i < 600; ++i) {
      if (!watcher.Query("SELECT COUNT(*) FROM pg_stat_activity WHERE position(? in query) > 0 "
                         "AND " +
                             condition,
                         {"UPDATE " + table_}, value, &found)) {
        ADD_FAILURE() << watcher.error();
        return false;
      }
      if (value == count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  std::string NewSession(CallProcess& host) {
    const Fields answer = host.Call("StartSession\t&0");
    EXPECT_EQ(answer.size(), 4u);
    EXPECT_EQ(answer.size() > 1 ? answer[1] : "", "ok");
    return answer.size() == 4 ? answer[3] : "0";
  }
  // A new session as its first request leaves it: the example loaded and a
  // Mountain bike stored. The racing and killed hosts start from there.
  std::string StoredSession(CallProcess& host) {
    const std::string id = NewSession(host);
    for (const std::string& call :
         {Start(id), "LoadApplication\t\"BREMO\"\t\"" + app_ + "\"\tfalse",
          std::string("SetValue\t\"BikeType\"\t\"Mountain\""), End(id)})
      EXPECT_EQ(host.Call(call).at(1), "ok") << call;
    return id;
  }
  static std::string Start(const std::string& id) { return "StartTransaction\t" + id; }
  static std::string End(const std::string& id) { return "EndTransaction\t" + id; }

  std::string savedAsan_;
  SessionDatabase db_;
  std::string table_;
  std::string error_;
  TempDir dir_;
  std::string app_;
};

// A value as GetValue answers it, by reference: the quoted text, as JSON.
std::string Quoted(const std::string& value) {
  return "\"\\\"" + value + "\\\"\"";
}

TEST_P(KqrunSessions, TwoProcessesTakeTurnsOnOneSession) {
  CallProcess a, b;
  const std::string id = NewSession(a);
  ASSERT_NE(id, "0");
  const std::string start = Start(id), end = End(id);
  struct Turn {
    CallProcess* host;
    std::vector<std::pair<std::string, Fields>> calls;  // call, answer
  } turns[] = {
      {&a,
       {{start, {"StartTransaction", "ok", "null"}},
        {"LoadApplication\t\"BREMO\"\t\"" + app_ + "\"\tfalse", {"LoadApplication", "ok", "0"}},
        {"SetValue\t\"BikeType\"\t\"Mountain\"", {"SetValue", "ok", "0"}},
        {end, {"EndTransaction", "ok", "null"}}}},
      // Each host finds the other's answers.
      {&b,
       {{start, {"StartTransaction", "ok", "null"}},
        {"GetValue\t\"BikeType\"\t&\"\"", {"GetValue", "ok", "0", Quoted("Mountain")}},
        {"put\titems\t\"FrameSize\"\t\"50\"", {"items", "ok", "null"}},
        {end, {"EndTransaction", "ok", "null"}}}},
      {&a,
       {{start, {"StartTransaction", "ok", "null"}},
        {"GetValue\t\"FrameSize\"\t&\"\"", {"GetValue", "ok", "0", Quoted("50")}},
        {"SetValue\t\"BikeType\"\t\"Racing\"", {"SetValue", "ok", "0"}},
        {end, {"EndTransaction", "ok", "null"}}}},
      {&b,
       {{start, {"StartTransaction", "ok", "null"}},
        {"GetValue\t\"BikeType\"\t&\"\"", {"GetValue", "ok", "0", Quoted("Racing")}},
        {"GetValue\t\"FrameSize\"\t&\"\"", {"GetValue", "ok", "0", Quoted("50")}},
        {end, {"EndTransaction", "ok", "null"}}}},
  };
  int number = 0;
  for (Turn& turn : turns) {
    SCOPED_TRACE("turn " + std::to_string(++number));
    for (const auto& [call, answer] : turn.calls) ASSERT_EQ(turn.host->Call(call), answer) << call;
  }
  EXPECT_EQ(a.Close(), 0);
  EXPECT_EQ(b.Close(), 0);

  CallProcess last;
  EXPECT_EQ(last.Call(start), (Fields{"StartTransaction", "ok", "null"}));
  EXPECT_EQ(last.Call("GetValue\t\"BikeType\"\t&\"\""),
            (Fields{"GetValue", "ok", "0", Quoted("Racing")}));
  EXPECT_EQ(last.Call("EndSession\t" + id), (Fields{"EndSession", "ok", "null"}));
  EXPECT_EQ(last.Close(), 0);
  EXPECT_EQ(Stored(id), "no row");
}

// Two hosts serve a request on one session at once: both start from the
// same stored state, the first to end stores, the second hears that its
// answer was not stored and, started again, finds the first one's.
TEST_P(KqrunSessions, OfTwoHostsAtOnceTheSecondToEndIsTold) {
  CallProcess a, c, d;
  const std::string id = StoredSession(a);
  ASSERT_FALSE(HasFailure());
  const std::string start = Start(id), end = End(id);
  ASSERT_EQ(c.Call(start).at(1), "ok");
  ASSERT_EQ(d.Call(start).at(1), "ok");
  ASSERT_EQ(c.Call("SetValue\t\"BikeType\"\t\"Racing\"").at(1), "ok");
  ASSERT_EQ(d.Call("put\titems\t\"FrameSize\"\t\"50\"").at(1), "ok");
  EXPECT_EQ(c.Call(end), (Fields{"EndTransaction", "ok", "null"}));
  const Fields winner = c.Call("GetStateLog\t&\"\"");
  ASSERT_EQ(winner.size(), 4u);
  const Fields lost = d.Call(end);
  ASSERT_EQ(lost.size(), 4u);
  EXPECT_EQ(lost[1], "error");
  EXPECT_EQ(lost[3], "\"EndTransaction: another request stored session " + id +
                         " after this transaction started; this request's state was not stored\"");
  EXPECT_EQ("\"" + Stored(id) + "\"", winner[3]);

  ASSERT_EQ(d.Call(start).at(1), "ok");
  EXPECT_EQ(d.Call("GetValue\t\"BikeType\"\t&\"\""),
            (Fields{"GetValue", "ok", "0", Quoted("Racing")}));
  EXPECT_NE(d.Call("GetValue\t\"FrameSize\"\t&\"\"").at(3), Quoted("50"));
  EXPECT_EQ(d.Call("EndSession\t" + id), (Fields{"EndSession", "ok", "null"}));
  EXPECT_EQ(c.Call(end).at(1), "error");  // the session has ended
  EXPECT_EQ(Stored(id), "no row");
  EXPECT_EQ(a.Close(), 0);
  EXPECT_EQ(c.Close(), 0);
  EXPECT_EQ(d.Close(), 0);
}

TEST_P(KqrunSessions, AKilledHostLosesNothingStored) {
  CallProcess a;
  const std::string id = StoredSession(a);
  ASSERT_FALSE(HasFailure());
  const std::string start = Start(id), end = End(id);
  const std::string stored = Stored(id);
  ASSERT_NE(stored, "");

  // Killed between its calls: what it did since the last store is gone, the
  // row as it was.
  ASSERT_EQ(a.Call(start).at(1), "ok");
  ASSERT_EQ(a.Call("SetValue\t\"BikeType\"\t\"Racing\"").at(1), "ok");
  a.Kill();
  EXPECT_EQ(Stored(id), stored);

  // Killed while its update waits for a row that another connection holds.
  // The row is then the old log or the new one, whole: on a server the
  // statement that was sent may still run once the lock is free, on SQLite
  // it dies with the process.
  CallProcess b;
  ASSERT_EQ(b.Call(start).at(1), "ok");
  ASSERT_EQ(b.Call("SetValue\t\"BikeType\"\t\"Racing\"").at(1), "ok");
  const Fields log = b.Call("GetStateLog\t&\"\"");
  ASSERT_EQ(log.size(), 4u);
  const std::string newer = log[3].substr(1, log[3].size() - 2);  // a hex text in JSON quotes
  {
    com::XServer holder;
    TestConnection locker(holder.engine(), db_.connection, false);
    ASSERT_TRUE(locker.Run("UPDATE " + table_ + " SET Data = Data WHERE Id = " + id))
        << locker.error();
    b.Send(end);
    const bool server = db_.backend == SessionBackend::kPostgres;
    if (server) {
      EXPECT_TRUE(ServerShows(holder, "wait_event_type = 'Lock'", "1"));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    b.Kill();
    EXPECT_TRUE(locker.Rollback());
    if (server) {
      EXPECT_TRUE(ServerShows(holder, "state = 'active'", "0"));
    }
  }
  const std::string after = Stored(id);
  EXPECT_TRUE(after == stored || after == newer) << after.size() << " characters";

  // The next host continues from what the row holds.
  CallProcess c;
  EXPECT_EQ(c.Call(start), (Fields{"StartTransaction", "ok", "null"}));
  EXPECT_EQ(c.Call("GetValue\t\"BikeType\"\t&\"\""),
            (Fields{"GetValue", "ok", "0", Quoted(after == stored ? "Mountain" : "Racing")}));
  EXPECT_EQ(c.Call(end), (Fields{"EndTransaction", "ok", "null"}));
  EXPECT_EQ(c.Close(), 0);
  EXPECT_EQ(Stored(id), after);
}

INSTANTIATE_TEST_SUITE_P(OnSqlite, KqrunSessions, ::testing::Values(SessionBackend::kSqlite));
INSTANTIATE_TEST_SUITE_P(OnPostgres, KqrunSessions, ::testing::Values(SessionBackend::kPostgres));

}  // namespace
}  // namespace kq::testing
