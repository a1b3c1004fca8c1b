// The step debugger over a scripted window: the engine keeps the window's
// state and hands each wait to the caller's thread, where the fake answers.
#include "server/com/step_debugger.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/host_windows.h"
#include "platform/notifier.h"
#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/com/xserver.h"
#include "server/commands/parsed_procedure.h"
#include "server/dialogs/testing.h"
#include "server/engine/instance.h"
#include "tests/com/run_app.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;
using platform::DebugAnswer;
using platform::DebugCommand;

DebugAnswer Cmd(DebugCommand command, std::string watch = {}, int32_t index = -1) {
  DebugAnswer answer;
  answer.command = command;
  answer.watch = std::move(watch);
  answer.watchIndex = index;
  return answer;
}

class ScriptedDebugWindow : public platform::HostWindows {
 public:
  std::deque<DebugAnswer> script;  // when it runs out: Run
  std::vector<platform::DebugWindowView> views;
  std::vector<std::string> questions;
  int answer = platform::IDYES;

  int Question(std::string_view text, std::string_view) override {
    questions.emplace_back(text);
    return answer;
  }
  bool ChooseFile(std::string_view, std::string&) override { return false; }
  void Progress(std::string_view) override {}
  void ShowReport(std::string_view, std::string_view) override {}
  DebugAnswer WaitForDebugCommand(const platform::DebugWindowView& view) override {
    views.push_back(view);
    if (script.empty()) return Cmd(DebugCommand::Run);
    DebugAnswer a = script.front();
    script.pop_front();
    return a;
  }
};

constexpr char kProc[] = "@ASSIGN Size = 1\r\n@REM a note\r\n\r\n@ASSIGN Size = 2\r\n";

class StepDebuggerTest : public ::testing::Test {
 protected:
  void TearDown() override { server_.UnloadApplication(); }
  tKqinstance& kq() { return server_.engine(); }
  // main.kqa, named MAIN in the module index, with a debug header.
  void Load(const std::string& debugHeader, bool withIndex = true) {
    if (withIndex)
      dir_.Write("KqKB.INDEX", "[main]\nnfiles=1\n[file1]\nfname=main.kqa\nname=MAIN.kqa\n");
    auto file =
        RunApplicationWriter("@DO ProcOne\r\n@DO D1\r\n", {{"ProcOne", procedure_}}).Build();
    file.SetDebugHeader(debugHeader);
    ASSERT_EQ(LoadApplicationFile(kq(), dir_.Write("main.kqa", file.Build())), kLoadOk);
    Server(kq()).clientVersion = 10;
    dialogs::testing::ResetDialogSequence();
  }
  std::string Run(const std::string& reply) {
    std::string out;
    EXPECT_EQ(server_.Run(reply, out), 0) << out;
    return out;
  }

  std::string procedure_ = kProc;
  TempDir dir_;
  XServer server_;
  ScriptedDebugWindow window_;
  platform::ScopedHostWindows installed_{&window_};
};

TEST_F(StepDebuggerTest, StepsTheListedProcedureLineByLineWithWatches) {
  Load("DBG:main.kqa,ProcOne");
  window_.script = {Cmd(DebugCommand::AddWatch, "Size", -1),
                    Cmd(DebugCommand::AddWatch, "   ", -1),  // blank: nothing added
                    Cmd(DebugCommand::StepOver),
                    Cmd(DebugCommand::AddWatch, "Nope(", -1),
                    Cmd(DebugCommand::DeleteWatch, "", 1),
                    Cmd(DebugCommand::DeleteWatch, "", 7),  // none at 7: nothing
                    Cmd(DebugCommand::StepOver)};
  EXPECT_NE(Run("").find(",D1,"), std::string::npos);
  ASSERT_EQ(window_.views.size(), 7u);
  const platform::DebugWindowView& first = window_.views[0];
  EXPECT_EQ(first.caption, "Debug Window");
  EXPECT_EQ(first.pageName, "ProcOne_MAIN");
  EXPECT_EQ(first.pageCaption, "ProcOne");
  EXPECT_EQ(first.pageNames, (std::vector<std::string>{"ProcOne_MAIN"}));
  EXPECT_EQ(first.lines.size(), 5u);
  EXPECT_EQ(first.currentLine, 0);
  EXPECT_EQ(first.status, "Knowledge Module : MAIN");
  EXPECT_TRUE(first.watches.empty());
  // Size has no value before the first line: the evaluation fails and the
  // line keeps what it had.
  EXPECT_EQ(window_.views[1].watches, (std::vector<std::string>{"Size  : "}));
  // The comment and the empty line are passed over.
  const platform::DebugWindowView& second = window_.views[3];
  EXPECT_EQ(second.currentLine, 3);
  EXPECT_EQ(second.watches, (std::vector<std::string>{"Size  : \"1\""}));
  ASSERT_EQ(window_.views[4].watches.size(), 2u);
  EXPECT_EQ(window_.views[4].watches[1].substr(0, 9), "Nope(  : ");
  EXPECT_EQ(window_.views[5].watches, (std::vector<std::string>{"Size  : \"1\""}));
}

// The runner walking a procedure's parsed form stops where the runner walking
// its text stops: a line with two commands, a skipped block, and a loop that
// goes back to lines already passed.
TEST_F(StepDebuggerTest, ParsedAndTextRunnersStopOnTheSameLines) {
  procedure_ =
      "@DIM i:N\r\n@WHILE i < 3\r\n@ASSIGN i = i + 1 @ASSIGN Size = i\r\n@IF i = 2\r\n"
      "@REM inside\r\n@ASSIGN Size = 9\r\n@ENDIF\r\n@WEND\r\n@ASSIGN Size = 4\r\n";
  std::vector<int32_t> lines[2];
  for (const bool byText : {true, false}) {
    server_.UnloadApplication();
    Load("DBG:main.kqa,ProcOne");
    window_.views.clear();
    window_.script = std::deque<DebugAnswer>(40, Cmd(DebugCommand::StepOver));
    std::optional<commands::ScopedTextRunner> reference;
    if (byText) reference.emplace(kq());
    EXPECT_NE(Run("").find(",D1,"), std::string::npos);
    for (const platform::DebugWindowView& view : window_.views)
      lines[byText].push_back(view.currentLine);
  }
  // Every command stops, the two on one line each, and every loop pass
  // stops again on the lines it passed before.
  EXPECT_EQ(lines[1], (std::vector<int32_t>{0, 1, 2, 2, 3, 6, 7, 1, 2, 2, 3,
                                            5, 6, 7, 1, 2, 2, 3, 6, 7, 1, 8}));
  EXPECT_EQ(lines[0], lines[1]);
}

TEST_F(StepDebuggerTest, OnlyTheModuleTheHeaderNamesIsStepped) {
  struct Case {
    const char* header;
    bool index;
    size_t stops;
  } cases[] = {
      {"DBG:main.kqa,ProcOne", true, 2},
      {"DBG:MAIN.KQA, procone", true, 2},  // any case, blanks between entries
      {"DBG:other.kqa,ProcOne", true, 0},
      {"DBG:main.kqa,Proc", true, 0},
      {"DBG:main.kqa,ProcOne", false, 0},  // no index: the module name is empty
      {"DBG:.kqa,ProcOne", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    window_.views.clear();
    window_.script = {Cmd(DebugCommand::StepOver), Cmd(DebugCommand::StepOver)};
    server_.UnloadApplication();
    std::filesystem::remove(dir_.File("KqKB.INDEX"));
    Load(c.header, c.index);
    EXPECT_NE(Run("").find(",D1,"), std::string::npos);
    EXPECT_EQ(window_.views.size(), c.stops);
    if (!window_.views.empty() && !c.index) {
      EXPECT_EQ(window_.views[0].pageName, "ProcOne_");
    }
  }
}

TEST_F(StepDebuggerTest, RunGoesOnWithoutFurtherStops) {
  Load("DBG:main.kqa,ProcOne");
  window_.script = {Cmd(DebugCommand::Run)};
  EXPECT_NE(Run("").find(",D1,"), std::string::npos);
  EXPECT_EQ(window_.views.size(), 1u);
}

TEST_F(StepDebuggerTest, StopEndsTheDebuggedRunOnceConfirmed) {
  Load("DBG:main.kqa,ProcOne");
  // Refused: the window keeps waiting.
  window_.answer = platform::IDNO;
  window_.script = {Cmd(DebugCommand::Stop), Cmd(DebugCommand::StepOver),
                    Cmd(DebugCommand::StepOver)};
  EXPECT_NE(Run("").find(",D1,"), std::string::npos);
  ASSERT_EQ(window_.questions.size(), 1u);
  EXPECT_EQ(window_.questions[0], "Debug Session in progress. Do you want to terminate ?");
  EXPECT_EQ(Run("ACTION=OK"), "END,1");

  // Confirmed, or the window closed: the debugged run ends, the host goes
  // on, and the next Run starts a new run.
  window_.answer = platform::IDYES;
  for (DebugCommand command : {DebugCommand::Stop, DebugCommand::Close}) {
    window_.script = {Cmd(command)};
    EXPECT_EQ(Run(""), "END,0,Debug session stopped");
  }
  window_.script = {Cmd(DebugCommand::Run)};
  EXPECT_NE(Run("").find(",D1,"), std::string::npos);
}

TEST(StepDebuggerTexts, PageNamesWatchLinesAndCommaText) {
  EXPECT_EQ(DebugPageName("a.b.c", "M"), "abc_M");
  EXPECT_EQ(DebugPageName("Proc", ""), "Proc_");
  EXPECT_EQ(WatchLine("X"), "X  : ");
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"DBG:a.kqa,P1,P2", {"DBG:a.kqa", "P1", "P2"}},
      {"DBG:a.kqa P1 , P2", {"DBG:a.kqa", "P1", "P2"}},
      {"\"DBG:my app.kqa\",\"P \"\"q\"\"\"", {"DBG:my app.kqa", "P \"q\""}},
      {"a,,b", {"a", "", "b"}},
      {"", {}},
  };
  for (const auto& [text, entries] : cases) EXPECT_EQ(SplitCommaText(text), entries) << text;
}

}  // namespace
}  // namespace kq::com
