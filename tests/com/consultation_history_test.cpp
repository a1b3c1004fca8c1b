// A consultation's history, seen as a client sees it: whatever way an object
// takes to a point of a consultation (BACK, a cleared answer, a reset, a new
// pass, a restored state log, a session handed to another object), it must
// show there what a fresh object shows that went straight through with the
// answers in force: the same stop, the same values, the same configuration
// string and the same hierarchy log count. One table of behaviours, run over
// the example configurator and three applications shaped like real ones.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dispatch.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"
#include "server/com/server_object.h"
#include "server/com/testing.h"
#include "server/com/xserver.h"
#include "tests/support/history_apps.h"
#include "tests/support/session_databases.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;
using platform::Variant;

constexpr int32_t kClientVersion = 10;

// What a client can learn at a point of the consultation.
struct Snapshot {
  std::string stop;  // the dialog's sequence number left out
  std::vector<std::string> values;
  std::string cud;
  std::string hierarchyCount;
  int32_t clientVersion = 0;
};

// Which parts of a snapshot a point compares.
enum Parts : unsigned {
  kStop = 1,
  kValues = 2,
  kCud = 4,
  kCount = 8,
  kVersion = 16,
  kAll = kStop | kValues | kCud | kCount | kVersion,
};

std::string Render(const Snapshot& s, unsigned parts) {
  std::ostringstream out;
  if (parts & kStop) out << "stop: " << s.stop << "\n";
  if (parts & kValues)
    for (const std::string& v : s.values) out << "value " << v << "\n";
  if (parts & kCud) out << "GetCUDstring: " << s.cud << "\n";
  if (parts & kCount) out << "HIERARCHY.COUNT: " << s.hierarchyCount << "\n";
  if (parts & kVersion) out << "ClientVersion: " << s.clientVersion << "\n";
  return out.str();
}

std::string FirstDifference(const std::string& got, const std::string& want) {
  std::istringstream a(got), b(want);
  std::string x, y;
  while (true) {
    const bool more = static_cast<bool>(std::getline(a, x));
    const bool wanted = static_cast<bool>(std::getline(b, y));
    if (!more && !wanted) return "";
    if (!more) x = "(nothing)";
    if (!wanted) y = "(nothing)";
    if (x != y) return "got    " + x + "\nwanted " + y;
  }
}

// False (with the failure told) when the texts differ.
bool Matches(const std::string& got, const std::string& wanted, const std::string& where) {
  if (got == wanted) return true;
  ADD_FAILURE() << where << ": first difference\n"
                << FirstDifference(got, wanted) << "\n--- got\n"
                << got << "--- wanted\n"
                << wanted;
  return false;
}

// The process-wide dialog sequence number depends on every object's stops.
std::string WithoutSequence(const std::string& stop) {
  if (!stop.starts_with("DIALOG,")) return stop;
  const size_t end = stop.find(',', 7);
  return end == std::string::npos ? stop : "DIALOG,#" + stop.substr(end);
}

// Engine text (Windows-1252) as the failure output shows it.
std::string Readable(const std::u16string& text) {
  return platform::Cp1252ToUtf8(platform::WideToString(text));
}

// A client of one server object, calling it by name through its dispatch
// interface with texts in UTF-16.
class Client {
 public:
  Variant Call(std::string_view name, std::vector<Variant> args = {}) {
    return platform::InvokeByName(object_.get(), name, platform::DISPATCH_METHOD, std::move(args));
  }
  static Variant Text(const std::string& s) { return Variant::FromText(platform::StringToWide(s)); }
  void Put(std::string_view name, const Variant& value) {
    platform::PutByName(object_.get(), name, value);
  }
  int32_t ClientVersion() {
    return platform::InvokeByName(object_.get(), "ClientVersion", platform::DISPATCH_PROPERTYGET)
        .int32();
  }

  // A client version of 0 is left as the object has it.
  void Load(const std::string& file, int32_t clientVersion = kClientVersion) {
    if (clientVersion != 0) Put("ClientVersion", Variant::FromInt32(clientVersion));
    ASSERT_EQ(
        Call("LoadApplication", {Text("BREMO"), Text(file), Variant::FromBool(false)}).int16(), 0);
  }
  const std::string& Run(const std::string& reply) {
    std::u16string out;
    const int16_t status = Call("Run", {Text(reply), Variant::RefText(&out)}).int16();
    stop_ = WithoutSequence(platform::WideToString(out));
    EXPECT_EQ(status, 0) << reply << " -> " << stop_;
    return stop_;
  }
  void Answer(const std::vector<HistoryAnswer>& answers) {
    for (const HistoryAnswer& a : answers)
      EXPECT_EQ(Call("SetValue", {Text(a.item), Text(a.value)}).int16(), 0)
          << "SetValue " << a.item << "=" << a.value;
  }
  std::string TextOut(std::string_view member, std::vector<Variant> args, int16_t& status) {
    std::u16string out;
    args.insert(args.begin(), Variant::RefText(&out));
    status = Call(member, std::move(args)).int16();
    return platform::WideToString(out);
  }
  std::string StateLog() {
    std::u16string out;
    EXPECT_EQ(Call("GetStateLog", {Variant::RefText(&out)}).int16(), 0);
    return platform::WideToString(out);
  }

  Snapshot Look(const HistoryApp& app) {
    Snapshot s;
    s.stop = stop_;
    for (const std::string& item : app.items) {
      std::u16string value;
      const int16_t status = Call("GetValue", {Text(item), Variant::RefText(&value)}).int16();
      s.values.push_back(item + " = " + Readable(value) + " (" + std::to_string(status) + ")");
    }
    int16_t status = 0;
    s.cud = platform::Cp1252ToUtf8(TextOut("GetCUDstring", {Variant::FromBool(false)}, status));
    s.cud += " (" + std::to_string(status) + ")";
    std::u16string count;
    status = Call("GetValue", {Text("HIERARCHY.COUNT"), Variant::RefText(&count)}).int16();
    s.hierarchyCount = Readable(count) + " (" + std::to_string(status) + ")";
    s.clientVersion = ClientVersion();
    return s;
  }
  const std::string& stop() const { return stop_; }
  void TakeStop(const std::string& stop) { stop_ = stop; }

 private:
  platform::Ref<ServerObject> object_{new ServerObject};
  std::string stop_;
};

// --- The table ---

// How the first object starts: as a plain client, with state logging on (a
// stateless host), or with a session of the session store (which starts the
// object afresh: the client version is set after it). With logging on, the
// client version is set after it, or before it, so that the log does not
// hold it.
enum class Start { kPlain, kLogging, kSession, kVersionThenLogging };

// The clearing rows give the cleared item's first answer, clear it with an
// empty text, and give the app's answer again or leave it open.
enum class Clearing { kNone, kThenAnswer, kLeftOpen };

enum class Op {
  kOk,            // the stop's answers (unless given), OK: the next stop
  kBack,          // BACK: the stop before, with its answers shown again
  kAnswer,        // the stop's answers, without OK
  kReset,         // ResetApplication, then Run: the first stop afresh
  kNewRun,        // Run after END: the first stop afresh, the values kept
  kAgainNoDefs,   // ACTION=AGAIN_NODEFS: the first stop afresh
  kFailedCall,    // a SetValue that fails, on an item there is not
  kRestoreFresh,  // the state log restored on a fresh object, which goes on
  kRestoreUsed,   // the same on an object that held another consultation
  kHandOver,      // EndTransaction, then StartTransaction on a used object
  // The state log restored on a fresh object and on a used object (the
  // session's state started on each): the used one must show what the fresh
  // one shows, then and at every stop as both go on to the end.
  kRestoreTwice,
  kHandOverTwice,
};

struct Step {
  Op op;
  size_t times = 1;
};
Step Ok(size_t times = 1) {
  return {Op::kOk, times};
}
constexpr size_t kToTheEnd = 1000;

struct Row {
  const char* name;
  Start start;
  Clearing clearing;
  std::vector<Step> steps;
};

const Row kRows[] = {
    {"Straight", Start::kPlain, Clearing::kNone, {Ok(kToTheEnd)}},
    {"BackOnce", Start::kPlain, Clearing::kNone, {Ok(2), {Op::kBack}, Ok(kToTheEnd)}},
    // The first step's answers stay through any number of BACKs to it, also
    // those given to items none of its controls shows.
    {"BackToTheFirstStepAgainAndAgain",
     Start::kPlain,
     Clearing::kNone,
     {Ok(1), {Op::kBack}, Ok(), {Op::kBack}, Ok(), {Op::kBack}, Ok(kToTheEnd)}},
    // Back past a step: its answers stay and come back with it as the run
    // shows it again.
    {"BackTwoStepsAgainAndAgain",
     Start::kPlain,
     Clearing::kNone,
     {Ok(2), {Op::kBack}, Ok(), {Op::kBack}, {Op::kBack}, Ok(2), {Op::kBack}, Ok(kToTheEnd)}},
    // A cleared answer is replayed as cleared, its new answer as given.
    {"ClearedThenAnsweredAgain",
     Start::kPlain,
     Clearing::kThenAnswer,
     {Ok(1), {Op::kBack}, Ok(2), {Op::kBack}, Ok(kToTheEnd)}},
    {"ClearedAndLeftOpen",
     Start::kPlain,
     Clearing::kLeftOpen,
     {Ok(1), {Op::kBack}, Ok(2), {Op::kBack}, Ok(kToTheEnd)}},
    {"ResetMidway", Start::kPlain, Clearing::kNone, {Ok(2), {Op::kReset}, Ok(kToTheEnd)}},
    {"ResetAfterBack",
     Start::kPlain,
     Clearing::kNone,
     {Ok(2), {Op::kBack}, {Op::kReset}, Ok(kToTheEnd)}},
    // The new pass holds the ended pass's values until it is answered anew,
    // but nothing of its answers or its walk.
    {"RunAfterEnd", Start::kPlain, Clearing::kNone, {Ok(kToTheEnd), {Op::kNewRun}, Ok(kToTheEnd)}},
    {"AgainNoDefs", Start::kPlain, Clearing::kNone, {Ok(2), {Op::kAgainNoDefs}, Ok(kToTheEnd)}},
    {"RestoredOnAFreshObject",
     Start::kLogging,
     Clearing::kNone,
     {Ok(1), {Op::kAnswer}, {Op::kRestoreFresh}, Ok(kToTheEnd)}},
    {"RestoredOnAUsedObject",
     Start::kLogging,
     Clearing::kNone,
     {Ok(2), {Op::kBack}, {Op::kRestoreUsed}, Ok(kToTheEnd)}},
    {"RestoredAfterAResetAndAFailedCall",
     Start::kLogging,
     Clearing::kNone,
     {Ok(2), {Op::kReset}, {Op::kFailedCall}, Ok(1), {Op::kRestoreUsed}, Ok(kToTheEnd)}},
    {"RestoredAfterAgainNoDefs",
     Start::kLogging,
     Clearing::kNone,
     {Ok(2), {Op::kAgainNoDefs}, Ok(1), {Op::kRestoreFresh}, Ok(kToTheEnd)}},
    {"SessionOnSqlite",
     Start::kSession,
     Clearing::kNone,
     {Ok(1), {Op::kAnswer}, {Op::kHandOver}, Ok(kToTheEnd)}},
    {"SessionAfterBack",
     Start::kSession,
     Clearing::kNone,
     {Ok(2), {Op::kBack}, {Op::kHandOver}, Ok(kToTheEnd)}},
    {"RestoredOnAnyObjectAsOnAFreshOne",
     Start::kVersionThenLogging,
     Clearing::kNone,
     {Ok(1), {Op::kAnswer}, {Op::kRestoreTwice}}},
    {"SessionOnAnyObjectAsOnAFreshOne",
     Start::kSession,
     Clearing::kNone,
     {Ok(2), {Op::kBack}, {Op::kHandOverTwice}}},
};

using AppMaker = HistoryApp (*)();
const struct {
  const char* name;
  AppMaker make;
} kApps[] = {{"Example", ExampleHistoryApp},
             {"Packing", PackingHistoryApp},
             {"ExitProcedure", ExitProcedureHistoryApp},
             {"HostAnswers", HostAnswersHistoryApp}};

struct Case {
  const Row* row;
  AppMaker app;
  std::string name;
};
void PrintTo(const Case& c, std::ostream* out) {
  *out << c.name;
}

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const Row& row : kRows)
    for (const auto& app : kApps)
      cases.push_back({&row, app.make, std::string(app.name) + "_" + row.name});
  return cases;
}

// The answers of the row: the clearing rows put the first answer and the
// clearing before the app's own answer to the cleared item.
std::vector<std::vector<HistoryAnswer>> RowPages(const HistoryApp& app, Clearing clearing) {
  std::vector<std::vector<HistoryAnswer>> pages = app.pages;
  if (clearing == Clearing::kNone) return pages;
  std::vector<HistoryAnswer>& page = pages[app.clearPage];
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i].item != app.clearItem) continue;
    const HistoryAnswer first{app.clearItem, app.clearFirst}, cleared{app.clearItem, ""};
    if (clearing == Clearing::kLeftOpen) {
      page[i] = first;
      page.insert(page.begin() + static_cast<std::ptrdiff_t>(i) + 1, cleared);
    } else {
      page.insert(page.begin() + static_cast<std::ptrdiff_t>(i), {first, cleared});
    }
    break;
  }
  return pages;
}

class ConsultationHistoryTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    app_ = GetParam().app();
    pages_ = RowPages(app_, GetParam().row->clearing);
    file_ = dir_.Write("app.kqa", app_.bytes);
    const HistoryApp other =
        app_.name == "HostAnswers" ? PackingHistoryApp() : HostAnswersHistoryApp();
    otherPages_ = other.pages;
    otherFile_ = dir_.Write("other.kqa", other.bytes);
    const Start start = GetParam().row->start;
    if (start == Start::kSession) OpenSessions();
  }
  void TearDown() override {
    settings_.reset();
    if (!savedRoot_.empty()) platform::SetDriveRoot(savedRoot_);
  }

  // A session table on the SQLite data source, named by the settings file;
  // the error log goes to a folder of the test's own.
  void OpenSessions() {
    SessionDatabase db;
    std::string why;
    if (!OpenSessionDatabase(SessionBackend::kSqlite, db, why)) GTEST_SKIP() << why;
    savedRoot_ = platform::DriveRoot();
    platform::SetDriveRoot(logDir_.path());
    const std::string table = UniqueSessionTable("History");
    XServer server;
    TestConnection connection(server.engine(), db.connection);
    ASSERT_TRUE(connection.Run(CreateSessionTable(db, table))) << connection.error();
    settings_ = std::make_unique<com::testing::ScopedSessionSettingsFile>(
        dir_.Write("KqServer.ini", SessionSettingsText(db, table)));
  }

  // A fresh object's straight run: what it shows at each stop, and at each
  // stop once its answers are given.
  void RunStraight() {
    Client fresh;
    ASSERT_NO_FATAL_FAILURE(fresh.Load(file_));
    fresh.Run("");
    shown_.push_back(fresh.Look(app_));
    for (const std::vector<HistoryAnswer>& page : pages_) {
      fresh.Answer(page);
      answered_.push_back(fresh.Look(app_));
      fresh.Run("ACTION=OK");
      shown_.push_back(fresh.Look(app_));
    }
    ASSERT_TRUE(shown_.back().stop.starts_with("END")) << shown_.back().stop;
    for (size_t i = 0; i + 1 < shown_.size(); ++i)
      ASSERT_FALSE(shown_[i].stop.starts_with("END")) << i << " " << shown_[i].stop;
  }

  // An object that held another consultation: another client version, the
  // other application run to its end (its exposed values kept for the next
  // load) and started again, with answers given.
  std::unique_ptr<Client> UsedObject() {
    auto used = std::make_unique<Client>();
    used->Put("StateLogging", Variant::FromBool(true));
    used->Load(otherFile_, 4);
    used->Run("");
    for (const std::vector<HistoryAnswer>& page : otherPages_) {
      used->Answer(page);
      used->Run("ACTION=OK");
    }
    EXPECT_TRUE(used->stop().starts_with("END")) << used->stop();
    used->Run("");
    used->Answer(otherPages_[0]);
    return used;
  }

  // Compares the object's state with the reference; false (with the failure
  // told) at a difference, which ends the row: what follows would differ too.
  bool Same(Client& client, const Snapshot& want, unsigned parts, const std::string& where) {
    return Matches(Render(client.Look(app_), parts), Render(want, parts), where);
  }

  // Both objects go on from `page` to the end; the second must show what the
  // first shows at every point.
  void GoOnSideBySide(Client& first, Client& second, size_t page, bool answered, std::string done) {
    for (int step = 0; step < 50; ++step) {
      if (!Matches(Render(second.Look(app_), kAll), Render(first.Look(app_), kAll),
                   done + " (the used object against the fresh one)"))
        return;
      if (!first.stop().starts_with("DIALOG") && !first.stop().starts_with("MESSAGE") &&
          !first.stop().starts_with("REPORT"))
        return;
      if (!answered && page < pages_.size()) {
        first.Answer(pages_[page]);
        second.Answer(pages_[page]);
      }
      first.Run("ACTION=OK");
      second.Run("ACTION=OK");
      ++page;
      answered = false;
      done += ", OK";
    }
    ADD_FAILURE() << done << ": no end";
  }

  void RunRow() {
    const Row& row = *GetParam().row;
    auto client = std::make_unique<Client>();
    int32_t session = 0;
    const bool versionFirst = row.start == Start::kVersionThenLogging;
    if (versionFirst) client->Put("ClientVersion", Variant::FromInt32(kClientVersion));
    if (row.start == Start::kLogging || row.start == Start::kVersionThenLogging)
      client->Put("StateLogging", Variant::FromBool(true));
    if (row.start == Start::kSession) {
      ASSERT_EQ(client->Call("StartSession", {Variant::RefInt32(&session)}).int16(), 0);
      ASSERT_NE(session, 0);
    }
    ASSERT_NO_FATAL_FAILURE(client->Load(file_, versionFirst ? 0 : kClientVersion));
    client->Run("");
    size_t page = 0;
    bool answered = false;
    // The pages BACK went back over once answered: their answers come back
    // when the run shows them again.
    std::vector<bool> kept(shown_.size(), false);
    // After a Run after END the items hold the ended pass's values until the
    // pages answer them anew: values are compared only at the end, and the
    // configuration string (which records what a dialog confirms) not after
    // the first stop.
    bool carried = false;
    std::string done = "Run";  // the steps so far, for the failure's place
    if (!Same(*client, shown_[0], kAll, done)) return;

    // After a restore or a hand-over: the same state as the object that
    // wrote the log, which the new object then carries on.
    const auto takeOver = [&](std::unique_ptr<Client> next, const std::string& what) {
      const Snapshot writer = client->Look(app_);
      next->TakeStop(client->stop());
      done += ", " + what;
      const bool same = Same(*next, writer, kAll & ~kStop, done);
      client = std::move(next);
      return same;
    };

    for (const Step& step : row.steps) {
      for (size_t n = 0; n < step.times; ++n) {
        switch (step.op) {
          case Op::kOk:
            if (page + 1 >= shown_.size()) {
              n = step.times;  // at the end
              continue;
            }
            if (!answered) client->Answer(pages_[page]);
            client->Run("ACTION=OK");
            ++page;
            answered = false;
            done += ", OK";
            if (kept[page]) {
              // Shown again holding the answers it had when BACK left it.
              kept[page] = false;
              answered = true;
              if (!Same(*client, answered_[page], kStop | kValues | kCount | kVersion, done))
                return;
              break;
            }
            // Carried values are recorded where a dialog confirms them: the
            // configuration string is the straight run's only with no carried
            // values.
            if (!Same(*client, shown_[page],
                      !carried                   ? kAll
                      : page + 1 < shown_.size() ? kAll & ~kValues & ~kCud
                                                 : kAll & ~kCud,
                      done))
              return;
            break;
          case Op::kBack:
            ASSERT_GT(page, 0u);
            client->Run("ACTION=BACK");
            if (answered) kept[page] = true;
            --page;
            answered = true;
            done += ", BACK";
            // The stop before, as it was once its answers were given.
            if (!Same(*client, answered_[page], kStop | kValues | kCount | kVersion, done)) return;
            break;
          case Op::kAnswer:
            client->Answer(pages_[page]);
            answered = true;
            done += ", answers";
            if (!Same(*client, answered_[page], kAll, done)) return;
            break;
          case Op::kReset:
            EXPECT_EQ(client->Call("ResetApplication").int16(), 0);
            client->Run("");
            page = 0;
            answered = false;
            kept.assign(kept.size(), false);
            carried = false;
            done += ", ResetApplication, Run";
            if (!Same(*client, shown_[0], kAll, done)) return;
            break;
          case Op::kNewRun:
            ASSERT_EQ(page + 1, shown_.size()) << "Run after END needs the end";
            client->Run("");
            page = 0;
            answered = false;
            kept.assign(kept.size(), false);
            carried = true;
            done += ", Run after END";
            if (!Same(*client, shown_[0], kAll & ~kValues, done)) return;
            // The values the ended pass left.
            if (!Same(*client, shown_.back(), kValues, done)) return;
            break;
          case Op::kAgainNoDefs:
            client->Run("ACTION=AGAIN_NODEFS");
            page = 0;
            answered = false;
            kept.assign(kept.size(), false);
            carried = false;
            done += ", AGAIN_NODEFS";
            if (!Same(*client, shown_[0], kAll, done)) return;
            break;
          case Op::kFailedCall:
            EXPECT_NE(
                client->Call("SetValue", {Client::Text("NoSuchItem"), Client::Text("1")}).int16(),
                0);
            done += ", a failed SetValue";
            break;
          case Op::kRestoreFresh:
          case Op::kRestoreUsed: {
            const std::string log = client->StateLog();
            std::unique_ptr<Client> next;
            if (step.op == Op::kRestoreUsed) {
              next = UsedObject();
            } else {
              next = std::make_unique<Client>();
              next->Put("StateLogging", Variant::FromBool(true));
            }
            EXPECT_EQ(next->Call("RestoreStateLog", {Client::Text(log)}).int16(), 0);
            if (!takeOver(std::move(next), step.op == Op::kRestoreUsed
                                               ? "RestoreStateLog on a used object"
                                               : "RestoreStateLog on a fresh object"))
              return;
            break;
          }
          case Op::kRestoreTwice:
          case Op::kHandOverTwice: {
            std::unique_ptr<Client> fresh = std::make_unique<Client>();
            std::unique_ptr<Client> used = UsedObject();
            if (step.op == Op::kRestoreTwice) {
              const std::string log = client->StateLog();
              fresh->Put("StateLogging", Variant::FromBool(true));
              EXPECT_EQ(fresh->Call("RestoreStateLog", {Client::Text(log)}).int16(), 0);
              EXPECT_EQ(used->Call("RestoreStateLog", {Client::Text(log)}).int16(), 0);
              done += ", RestoreStateLog on a fresh and on a used object";
            } else {
              client->Call("EndTransaction", {Variant::FromInt32(session)});
              fresh->Call("StartTransaction", {Variant::FromInt32(session)});
              used->Call("StartTransaction", {Variant::FromInt32(session)});
              done += ", EndTransaction, StartTransaction on a fresh and on a used object";
            }
            fresh->TakeStop(client->stop());
            used->TakeStop(client->stop());
            GoOnSideBySide(*fresh, *used, page, answered, done);
            page = shown_.size() - 1;
            break;
          }
          case Op::kHandOver: {
            client->Call("EndTransaction", {Variant::FromInt32(session)});
            std::unique_ptr<Client> next = UsedObject();
            next->Call("StartTransaction", {Variant::FromInt32(session)});
            if (!takeOver(std::move(next), "EndTransaction, StartTransaction on a used object"))
              return;
            break;
          }
        }
      }
    }
    EXPECT_EQ(page + 1, shown_.size()) << done << ": the row ends at the end";
  }

  HistoryApp app_;
  std::vector<std::vector<HistoryAnswer>> pages_, otherPages_;
  TempDir dir_, logDir_;
  std::string file_, otherFile_;
  std::string savedRoot_;
  std::unique_ptr<com::testing::ScopedSessionSettingsFile> settings_;
  std::vector<Snapshot> shown_;     // at each stop of the straight run
  std::vector<Snapshot> answered_;  // at each stop, its answers given
};

TEST_P(ConsultationHistoryTest, EveryPointMatchesAFreshObjectsStraightRun) {
  ASSERT_NO_FATAL_FAILURE(RunStraight());
  RunRow();
}

INSTANTIATE_TEST_SUITE_P(Rows, ConsultationHistoryTest, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace kq::com
