// The run driver's pre-compile check: unused variables, the "-COMPILE" run
// with the engine's own windows served on the caller's thread.
#include "server/com/run_driver.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_info.h"
#include "platform/host_windows.h"
#include "platform/notifier.h"
#include "server/com/app_loader.h"
#include "server/com/checking_report.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "tests/com/run_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;

// Each row gives a program text and the names expected back. Being assigned to counts as a use: in
// the first row "@ASSIGN a = 1" clears a, so only b is returned.
TEST(UnusedVariables, OnlyWholeWordUsesInLaterLinesCount) {
  struct Case {
    const char* text;
    // 0 for texts whose commands start with @, 1 for the Basic-like form, where DIM has no @ and
    // an apostrophe starts a comment.
    uint8_t language;
    // In order of declaration, also across several DIM lines: the row declaring a, b and then c, d
    // expects b before d.
    std::vector<std::string> unused;
  } cases[] = {
      {"@DIM a:N, b:N\r\n@ASSIGN a = 1\r\n", 0, {"b"}},
      {"@DIM a:N, b:N\r\n@ASSIGN ab = 1\r\n", 0, {"a", "b"}},      // ab is no use of a
      {"@DIM a:N\r\n@ASSIGN ab = 1\r\n@ASSIGN a = 2\r\n", 0, {}},  // a later whole word counts
      {"@DIM a:N\r\n@ASSIGN xa = a1 + a\r\n", 0, {}},
      {"@DIM a_b:N, a:N\r\n@ASSIGN a_b = 1\r\n", 0, {"a"}},   // the underscore belongs to names
      {"@DIM x\r\n", 0, {}},                                  // a single name: not examined
      {"@DIM a, b\r\n", 0, {"a"}},                            // nor a name after the last separator
      {"@REM @DIM a:N, b:N\r\n", 0, {}},                      // a comment
      {"@ASSIGN a = 1\r\n@DIM a:N, b:N\r\n", 0, {"a", "b"}},  // earlier lines do not count
      {"@dim a:n, b:n\nb = 1\n", 0, {"a"}},                   // any letter case, LF lines
      {"@DIM a:N, b:N\r\n@DIM c:N, d:N\r\n@ASSIGN c = a\r\n", 0, {"b", "d"}},
      {"Dim a As Integer\r\n", 1, {}},  // a Basic-like DIM with an As clause
      {"Dim a As Integer, b As Integer\r\nb = 1\r\n", 1, {"a"}},
      {"' Dim a, b\r\nDim c, d\r\n", 1, {"c"}},
      {"@DIM , :N\r\n", 0, {}},  // no name at all
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(UnusedVariableNames(c.text, c.language), c.unused);
  }
}

// The names of one procedure share one line, joined by a comma without a space. A procedure with
// nothing unused adds no line, so the second call leaves the report at a single entry.
TEST(UnusedVariables, TheWarningLineNamesTheProcedureAndTheNames) {
  auto kq = ConstructEngineRecord(nullptr);
  FindUnusedVariables(*kq, "@DIM a:N, b:N, c:N\r\n@ASSIGN b = 1\r\n", 0, "MainAgenda");
  FindUnusedVariables(*kq, "@DIM a:N\r\n@ASSIGN a = 1\r\n", 0, "Clean");
  EXPECT_EQ(CheckingReportLines(*kq),
            std::vector<std::string>{"Warning: Unused Variables in MainAgenda: a,c"});
}

// The apostrophe delimits the quoted file name, so one inside it has to be doubled. The last field
// is the extension of the file name alone: in "/tmp/a.b/plain" the dot belongs to a directory, and
// the field stays empty.
TEST(DecodeData, AnApostropheInTheFileNameIsDoubled) {
  EXPECT_EQ(DecodeDataLine("C:\\data\\it's.txt"), "@DecodeData 'C:\\data\\it''s.txt', FILE, txt");
  EXPECT_EQ(DecodeDataLine("/tmp/a.b/plain"), "@DecodeData '/tmp/a.b/plain', FILE, ");
}

// The engine's windows as a test scripts them; records what it was asked and
// on which thread.
class ScriptedWindows : public platform::HostWindows {
 public:
  int answer = platform::IDYES;
  // The name ChooseFile hands out. Left empty, it plays a user who closes the file window without
  // a choice, since ChooseFile then returns false.
  std::string file;
  // One entry per call, in call order, starting with the kind of window ("question:", "file:",
  // "progress:" or "report:"), which the tests match on.
  std::vector<std::string> events;
  // Runs parallel to events: entry i is the thread that made call i.
  std::vector<std::thread::id> threads;

  int Question(std::string_view text, std::string_view caption) override {
    Record("question:" + std::string(caption) + ":" + std::string(text));
    return answer;
  }
  bool ChooseFile(std::string_view filter, std::string& chosen) override {
    Record("file:" + std::string(filter));
    chosen = file;
    return !file.empty();
  }
  void Progress(std::string_view caption) override { Record("progress:" + std::string(caption)); }
  void ShowReport(std::string_view caption, std::string_view text) override {
    Record("report:" + std::string(caption) + ":" + std::string(text));
  }

 private:
  // Takes no lock, so the calls must not overlap.
  void Record(std::string event) {
    events.push_back(std::move(event));
    threads.push_back(std::this_thread::get_id());
  }
};

// Supplies the command line that turns the check on, with "-COMPILE" as the last of six entries,
// so no test depends on how the test program itself was started.
class CompileHost : public platform::HostInfo {
 public:
  std::vector<std::string> CommandLine() const override {
    return {"kqrun", "app.kqa", "one", "two", "three", "-COMPILE"};
  }
};

// Stands in for the message box and answers OK at once. The mutex allows a box to come from
// another thread; the test reads the list without it, after the run has ended and the notifier is
// uninstalled.
class CapturingNotifier : public platform::Notifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t) override {
    std::lock_guard lock(mutex);
    boxes.push_back(std::string(caption) + ":" + std::string(text));
    return platform::IDOK;
  }
  std::mutex mutex;
  std::vector<std::string> boxes;
};

class PreCompileRun : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetHostInfo(&host_); }
  // The host pointer is taken back while host_ still exists, because it is process-wide and would
  // otherwise outlive the fixture.
  void TearDown() override {
    platform::SetHostInfo(nullptr);
    server_.UnloadApplication();
    UnloadApplicationCore(kq());
  }
  tKqinstance& kq() { return server_.engine(); }
  // Unused declares q and r but uses only r, which gives the report its one unused-variable
  // warning, for q. The main agenda asks no dialog itself, so each DIALOG stop of a run comes from
  // the check.
  void Load() {
    ApplicationWriter app = RunApplicationWriter(
        "@ASSIGN Size = 4\r\n",
        {{"Unused", "@DIM q:N, r:N\r\n@ASSIGN r = 1\r\n"}, {"Clean", "@REM nothing\r\n"}});
    ASSERT_EQ(LoadApplicationFile(kq(), dir_.Write("run.kqa", app.Build().Build())), kLoadOk);
    // Loading straight into the engine record bypasses the server's own members, so the version is
    // set on the state. At version 10 a finished run answers "END,1", where version 3 gets a bare
    // "END".
    Server(kq()).clientVersion = 10;
    // The sequence is process-wide; without the reset the numbers in the expected stops would
    // depend on the tests run before.
    dialogs::testing::ResetDialogSequence();
  }
  // Runs to the end, confirming each dialog the check asks.
  std::string RunToEnd(std::vector<std::string>* stops = nullptr) {
    std::string out;
    server_.Run("", out);
    // Leaves the loop at the first stop that is no dialog, an error included, so callers compare
    // the returned text with "END,1".
    while (out.starts_with("DIALOG,")) {
      if (stops) stops->push_back(out);
      server_.Run("ACTION=OK", out);
    }
    return out;
  }
  // True once Size is found and has a value, whichever it is. Size is unknown until the agenda's
  // assignment has run, so this tells whether the agenda was reached.
  bool SizeIs4() {
    kb::TItemRef ref;
    std::string text;
    return kb::FindItemByName(kq(), nullptr, "Size", ref) && kb::IsItemKnown(kq(), ref);
  }

  CompileHost host_;
  TempDir dir_;
  XServer server_;
};

TEST_F(PreCompileRun, YesWithAFileRunsTheCheckAndShowsTheReportOnTheCallersThread) {
  Load();
  ScriptedWindows windows;
  windows.file = "C:\\cud\\it's.txt";
  platform::ScopedHostWindows installed(&windows);
  std::vector<std::string> stops;
  EXPECT_EQ(RunToEnd(&stops), "END,1");
  // Every dialog of the application was asked once.
  EXPECT_EQ(stops, (std::vector<std::string>{"DIALOG,1,D1,,NORMAL,", "DIALOG,2,D2,,NORMAL,",
                                             "DIALOG,3,D3,,NORMAL,"}));
  // The agenda's own first line still ran after the DecodeData line.
  EXPECT_TRUE(SizeIs4());
  for (std::thread::id t : windows.threads) EXPECT_EQ(t, std::this_thread::get_id());
  // Guards the fixed indexes and the two-element tail below, which would read outside the vector
  // if too few windows had been asked.
  ASSERT_GE(windows.events.size(), 4u);
  EXPECT_EQ(windows.events[0], std::string("question:Confirm:") + kPreCompileQuestion);
  EXPECT_EQ(windows.events[1], std::string("file:") + kCudFileFilter);
  EXPECT_EQ(windows.events[2],
            "progress:Searching for Unused Variables : MainAgenda [This can take some time]");
  // The run closes with a progress call with an empty caption, followed by the report as the very
  // last window.
  const std::vector<std::string> tail(windows.events.end() - 2, windows.events.end());
  EXPECT_EQ(tail[0], "progress:");
  ASSERT_TRUE(tail[1].starts_with("report:Runtime Checking Report:")) << tail[1];
  EXPECT_NE(tail[1].find("Warning: Unused Variables in Unused: q"), std::string::npos) << tail[1];
  // The chosen file does not exist: DecodeData's failure is a line of the report.
  EXPECT_NE(tail[1].find("MainAgenda : Cannot open file : C:\\cud\\it's.txt"), std::string::npos)
      << tail[1];
  EXPECT_NE(std::find(windows.events.begin(), windows.events.end(),
                      "progress:Runtime Checking : Unused [This can take some time]"),
            windows.events.end());
  // The report belongs to the run: nothing is left on the record.
  EXPECT_FALSE(IsCheckingReportActive(kq()));
  EXPECT_TRUE(CheckingReportLines(kq()).empty());
}

// Yes with an empty file name is a file window closed without a choice, and ends the run just as
// Cancel does: status 0, stop "END,0,", no report. Both cases use one load, so the second also
// shows that the first left Size unknown.
TEST_F(PreCompileRun, CancelOrNoFileEndsTheRunAtOnce) {
  struct Case {
    int answer;
    std::string file;
  } cases[] = {{platform::IDCANCEL, ""}, {platform::IDYES, ""}};
  Load();
  for (const Case& c : cases) {
    ScriptedWindows windows;
    windows.answer = c.answer;
    windows.file = c.file;
    platform::ScopedHostWindows installed(&windows);
    std::string out;
    EXPECT_EQ(server_.Run("", out), 0);
    EXPECT_EQ(out, "END,0,");
    EXPECT_FALSE(SizeIs4());
    for (const std::string& e : windows.events) EXPECT_FALSE(e.starts_with("report:")) << e;
  }
}

// With no procedures and no DecodeData line there is nothing to warn about, which is what makes
// the report empty. The test loads its own application instead of calling Load, so it sets the
// client version too.
TEST_F(PreCompileRun, NoGoesOnWithoutAFileAndAnEmptyReportSaysSo) {
  ApplicationWriter app = RunApplicationWriter("@ASSIGN Size = 4\r\n");
  ASSERT_EQ(LoadApplicationFile(kq(), dir_.Write("plain.kqa", app.Build().Build())), kLoadOk);
  Server(kq()).clientVersion = 10;
  ScriptedWindows windows;
  windows.answer = platform::IDNO;
  platform::ScopedHostWindows installed(&windows);
  EXPECT_EQ(RunToEnd(), "END,1");
  EXPECT_TRUE(SizeIs4());
  EXPECT_EQ(windows.events.back(), "report:Runtime Checking Report:No error found.");
  for (const std::string& e : windows.events) EXPECT_FALSE(e.starts_with("file:")) << e;
}

// No windows are installed here. The single box shows that neither the question nor the progress
// texts reach the notifier, and the absence of "DecodeData" that the unanswered question did not
// count as Yes.
TEST_F(PreCompileRun, WithoutAServiceTheQuestionAnswersNoAndTheReportGoesToTheNotifier) {
  Load();
  CapturingNotifier notifier;
  platform::SetNotifier(&notifier);
  EXPECT_EQ(RunToEnd(), "END,1");
  // Uninstalled before the assertions, as a failing ASSERT returns from the test and would leave
  // the process pointing at a destroyed local.
  platform::SetNotifier(nullptr);
  ASSERT_EQ(notifier.boxes.size(), 1u);
  EXPECT_TRUE(notifier.boxes[0].starts_with("Runtime Checking Report:")) << notifier.boxes[0];
  EXPECT_NE(notifier.boxes[0].find("Warning: Unused Variables in Unused: q"), std::string::npos);
  EXPECT_EQ(notifier.boxes[0].find("DecodeData"), std::string::npos);
}

// The first object's check is held open at a dialog while a second object runs a failing command.
// The error must show up in neither report: the second object has no check running, and the first
// must collect only its own lines.
TEST_F(PreCompileRun, AnotherObjectsErrorsStayOutOfThisReport) {
  Load();
  ScriptedWindows windows;
  windows.answer = platform::IDNO;
  platform::ScopedHostWindows installed(&windows);
  std::string out;
  server_.Run("", out);
  ASSERT_EQ(out, "DIALOG,1,D1,,NORMAL,");  // the check waits at a dialog
  XServer other;
  ApplicationWriter app = RunApplicationWriter("@DO D1\r\n");
  ASSERT_EQ(LoadApplicationFile(other.engine(), dir_.Write("other.kqa", app.Build().Build())),
            kLoadOk);
  other.Execute("@FOO");
  EXPECT_TRUE(CheckingReportLines(other.engine()).empty());
  while (out.starts_with("DIALOG,")) server_.Run("ACTION=OK", out);
  EXPECT_EQ(out, "END,1");
  EXPECT_EQ(windows.events.back().find("@FOO"), std::string::npos) << windows.events.back();
  // The fixture's TearDown unloads only server_, so the second object is unloaded here in the same
  // two steps.
  other.UnloadApplication();
  UnloadApplicationCore(other.engine());
}

}  // namespace
}  // namespace kq::com
