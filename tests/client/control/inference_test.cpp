#include "client/control/run/inference.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>

#include "client/control/base/sav_file.h"
#include "client/control/base/string_routines.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/control/windows/x_debug_form.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;
namespace kp = kq::platform;

constexpr char kMainDialog[] = "V,0,0,7,0,10,1,10,2,410,3,250,4,1,5,\"Main, first\",6,255,255,224";

class InferenceTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(800, 600);
    host.show();
  }
  // A run object wired as the control wires it.
  TInference* NewRun(bool debug = false) {
    run = std::make_unique<TInference>(nullptr, &host, "/apps/plan.kqa",
                                       ServerLink::CreateByProgId(), false, debug);
    QObject::connect(run.get(), &TInference::stepDone, run.get(), &TInference::RunLoop,
                     Qt::QueuedConnection);
    QObject::connect(run.get(), &TInference::runEnded, run.get(), [this] { ended = true; });
    QObject::connect(run.get(), &TInference::pauseRequested, run.get(),
                     [this] { pauses.push_back(run->pauseText()); });
    return run.get();
  }
  bool Waiting() const { return run && run->awaitingAnswer(); }
  void RunUntilStill() {
    run->RunLoop();
    ProcessUntil([&] { return ended || Waiting(); });
    ProcessEvents();
  }

  QWidget host;
  std::unique_ptr<TInference> run;
  bool ended = false;
  std::vector<std::string> pauses;
};

// Started from the saved configuration: its first line is the first reply,
// unless the file cannot give one whole; then the person is told why and the
// run starts without it. The file is never waited for.
TEST_F(InferenceTest, TheSavedLineIsTheFirstReplyWhenItIsWholeText) {
  const std::string app = Path("plan.kqa");
  const std::string sav = Path("plan.sav");
  const auto write = [&](const std::string& bytes) {
    QFile::remove(QString::fromStdString(sav));
    QFile f(QString::fromStdString(sav));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string reply;    // the first reply; empty: the run starts without one
    const char* problem;  // what the message says; none: no message
  };
  const std::string longest(kMaxSavLine, 'x');
  const Case cases[] = {
      {"a line", [&] { write("Colour=\"Red\":OK\r\nsecond line\r\n"); }, "CUD:Colour=\"Red\":OK",
       nullptr},
      {"the longest line", [&] { write(longest); }, "CUD:" + longest, nullptr},
      {"no file", [&] { QFile::remove(QString::fromStdString(sav)); }, "", nullptr},
      {"a line too long", [&] { write(longest + "x\n"); }, "", "longer than 65535"},
      {"a NUL byte", [&] { write(std::string("Size=4\0@DO Evil\n", 16)); }, "", "NUL"},
      {"a folder",
       [&] {
         QFile::remove(QString::fromStdString(sav));
         ASSERT_TRUE(QDir().mkpath(QString::fromStdString(sav)));
       },
       "", "is not a regular file"},
      {"a pipe",
       [&] {
         QDir(QString::fromStdString(sav)).removeRecursively();
         ASSERT_EQ(::mkfifo(sav.c_str(), 0600), 0);
       },
       "", "is not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    notifier.messages.clear();
    TInference saved(nullptr, &host, app, ServerLink::CreateByProgId(), true, false);
    EXPECT_EQ(saved.pendingAction(), c.reply);
    if (c.problem) {
      ASSERT_EQ(notifier.messages.size(), 1u);
      EXPECT_TRUE(notifier.messages[0].text.starts_with("The saved configuration was not used: "))
          << notifier.messages[0].text;
      EXPECT_NE(notifier.messages[0].text.find(c.problem), std::string::npos)
          << notifier.messages[0].text;
    } else {
      EXPECT_TRUE(notifier.messages.empty());
    }
  }
}

TEST_F(InferenceTest, VerbTable) {
  struct Row {
    std::string stop;
    std::optional<std::string> next;  // the reply; none when the stop ends the run
    bool notOK = false;
    std::string message = {};  // the message box it shows, if any
  };
  const Row rows[] = {
      {"WATCHDOG", "ACTION=OK"},
      {"DIALOGEND", "ACTION=OK"},
      {"MESSAGE,Hello", "ACTION=OK", false, "Hello"},
      {"DONEMENUIO", "ACTION=OK"},
      {"defmenuio", "ACTION=OK"},
      {"Error,Disk full", "ACTION=OK", true, "Disk full"},
      {"DEBUG,Loop count 3\x07Trace", "ACTION=OK", false, "Loop count 3"},
      {"DEBUG,", "ACTION=OK", false, " "},
      {"SETMOUSEPOINTER, 1", ""},
      {"SETFOCUS,x,7", "ACTION=OK", false, "Can not focus an invisible control"},
      {"HELP,app.chm,12", "ACTION=OK"},
      {"FSELECT,1,\"a.txt\",\"Open\",\"c:\\data\",\"Text|*.txt\"", "ACTION=EXIT"},
      {"REPORT,Plain", "ACTION=OK"},
      {"REPORT,Waiter", "SUSPEND,Waiter"},
      {"OPTIMISATION,2,text", "ACTION=EXIT"},  // no optimisation open
      {"PAUSE,Colour", "ACTION=OK"},
      {"SHELLEXEC,/no/such/program,,,0", "2"},
      {"END,1", std::nullopt},
      {"END", std::nullopt},
      {"END,0", std::nullopt, true},
      {"END,0,ACTION=EXIT", std::nullopt, true},
      {"BOGUS,1", std::nullopt, true},
      {"SINGLESTEP,task,attr,obj,\"line\"", std::nullopt, true},
  };
  model().reports["Plain"] = {"text", "Plain", " "};
  model().pauseItems["Waiter"] = "YES";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stop);
    model().replies.clear();
    notifier.messages.clear();
    ended = false;
    model().stops = {row.stop};
    if (row.next) model().stops.push_back("END,1");
    NewRun();
    RunUntilStill();
    ASSERT_TRUE(ended);
    if (row.next) {
      ASSERT_EQ(model().replies.size(), 2u);
      EXPECT_EQ(model().replies[1], *row.next);
    } else {
      EXPECT_EQ(model().replies.size(), 1u);
    }
    EXPECT_EQ(run->notOK(), row.notOK);
    if (row.message.empty()) {
      EXPECT_TRUE(notifier.messages.empty());
    } else {
      ASSERT_FALSE(notifier.messages.empty());
      EXPECT_EQ(notifier.messages[0].text, row.message);
    }
  }
  EXPECT_EQ(help.shown, (std::vector<std::pair<std::string, int32_t>>{{"app.chm", 12}}));
  ASSERT_EQ(files.requests.size(), 1u);
  EXPECT_FALSE(files.requests[0].save);
  EXPECT_EQ(files.requests[0].fileName, "a.txt");
  EXPECT_EQ(files.requests[0].folder, "c:\\data");
  EXPECT_EQ(files.requests[0].filter, "Text|*.txt");
  EXPECT_EQ(files.requests[0].defaultExtension, "txt");
}

TEST_F(InferenceTest, TheEndTellsHowTheRunWent) {
  // Why the run did not end well is what said so first: an application's
  // error stays the reason when the engine's failed end follows it (its
  // text is only the client's last reply), and the person's Exit is said
  // as such.
  struct Case {
    std::deque<std::string> stops;
    std::string failure;
  } cases[] = {
      {{"BOGUS"}, "Unknown reply from the server: BOGUS"},
      {{"Error,Disk full", "END,1"}, "Disk full"},
      {{"ERROR,Unbekannte Gr\xf6\xdf"
        "e: L\xe4nge",
        "END,0,ACTION=OK"},
       "Unbekannte Gr\xf6\xdf"
       "e: L\xe4nge"},
      {{"END,0,ACTION=OK"}, "The application ended without success: ACTION=OK"},
      {{"END,0,ACTION=EXIT"}, "The application ended without success: ACTION=EXIT"},
      {{"ERROR,Disk full", "END,0,ACTION=EXIT"},
       "The application ended without success: ACTION=EXIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stops.front());
    model().stops = c.stops;
    ended = false;
    NewRun();
    RunUntilStill();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(run->notOK());
    EXPECT_EQ(run->failure(), c.failure);
  }
}

TEST_F(InferenceTest, DebugAsksForTheNextStepAtOnce) {
  model().stops = {"DEBUG,Loop count 3\x07Trace", "WATCHDOG"};
  // Whatever time the step has left: only DEBUG asks for the next at once.
  NewRun()->setChainTime(std::chrono::milliseconds(0));
  run->RunLoop();  // no event processed: both steps ran in this call
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=OK"}));
  EXPECT_EQ(notifier.messages[0].caption, "Trace");
  EXPECT_EQ(notifier.messages[0].flags & 0xF0, MB_ICONWARNING);
}

// Stops that open no window follow one another inside one step while the
// step is young; once its time is used the host's events run before the next.
TEST_F(InferenceTest, StopsWithoutAWindowShareAStepUntilItsTimeIsUsed) {
  struct Case {
    std::chrono::milliseconds chainTime;
    size_t runsWhenTimerFired;
  } cases[] = {{std::chrono::hours(1), 5u}, {std::chrono::milliseconds(0), 1u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chainTime.count());
    model().replies.clear();
    model().stops = {"WATCHDOG", "DIALOGEND", "MESSAGE,Hello", "DONEMENUIO", "END,1"};
    ended = false;
    NewRun()->setChainTime(c.chainTime);
    size_t runsWhenFired = 0;
    QTimer::singleShot(0, [&] { runsWhenFired = model().replies.size(); });
    RunUntilStill();
    EXPECT_EQ(runsWhenFired, c.runsWhenTimerFired);
    EXPECT_EQ(model().replies.size(), 5u);
    EXPECT_TRUE(ended);
  }
  // A stop that opens a window ends the chain: the dialog waits.
  model().dialogs["Main"] = {kMainDialog, ""};
  model().replies.clear();
  model().stops = {"WATCHDOG", "DIALOG,7,Main,,NORMAL", "END,1"};
  NewRun()->setChainTime(std::chrono::hours(1));
  run->RunLoop();
  EXPECT_EQ(model().replies.size(), 2u);
  EXPECT_TRUE(Waiting());
}

TEST_F(InferenceTest, PausesReachTheHost) {
  model().pauseItems["Waiter"] = "YES";
  model().stops = {"PAUSE,Colour", "REPORT,Waiter", "END,1"};
  NewRun();
  RunUntilStill();
  EXPECT_EQ(pauses, (std::vector<std::string>{"Colour", "Waiter"}));
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=OK", "SUSPEND,Waiter"}));
  // A pause item asked by a dialog opens no window either.
  model().pauseItems["Size"] = "YES";
  model().stops = {"DIALOG,3,Main,Size,NORMAL", "END,1"};
  model().replies.clear();
  NewRun();
  RunUntilStill();
  EXPECT_EQ(model().replies[1], "SUSPEND,Size");
}

TEST_F(InferenceTest, AfterOkTheHourglassShowsUntilTheEngineAnswers) {
  // Only OK leaves the user waiting for the engine's next stop.
  struct Case {
    TDialogExit exit;
    std::string reply;
    bool hourglass;
  } cases[] = {{TDialogExit::kOk, "ACTION=OK", true},
               {TDialogExit::kBack, "ACTION=BACK", false},
               {TDialogExit::kExit, "ACTION=EXIT", false}};
  for (const Case& c : cases) {
    model().dialogs["Main"] = {kMainDialog, ""};
    model().stops = {"DIALOG,7,Main,,NORMAL", "WATCHDOG", "DIALOG,8,Main,,NORMAL"};
    model().replies.clear();
    ended = false;
    NewRun();
    RunUntilStill();
    TXDialog* main = run->runner()->FindDialog("Main7");
    ASSERT_NE(main, nullptr);
    std::vector<Qt::CursorShape> duringRun;
    model().onRun = [&](bremox::testing::FakeModel& m, const std::string&) {
      const QCursor* cursor = QApplication::overrideCursor();
      duringRun.push_back(cursor ? cursor->shape() : Qt::ArrowCursor);
      std::string stop = m.stops.front();
      m.stops.pop_front();
      return stop;
    };
    run->DialogReply(*main, c.exit);
    ProcessUntil([&] { return run->runner()->FindDialog("Main8") != nullptr; });
    model().onRun = nullptr;
    ASSERT_EQ(model().replies.size(), 3u);
    EXPECT_EQ(model().replies[1], c.reply);
    // While the step after the dialog runs, then never again.
    ASSERT_EQ(duringRun.size(), 2u);
    EXPECT_EQ(duringRun[0], c.hourglass ? Qt::WaitCursor : Qt::ArrowCursor) << c.reply;
    EXPECT_EQ(duringRun[1], Qt::ArrowCursor) << c.reply;
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << c.reply;
  }
}

TEST_F(InferenceTest, DialogsByKeyAndTheMacroResend) {
  model().dialogs["Main"] = {kMainDialog, ""};
  model().dialogs["Sub"] = {"V,0,0,5,0,0,1,0,2,200,3,100,5,Sub", ""};
  model().stops = {"DIALOG,7,Main,,NORMAL", "DIALOG,8,Sub,,NORMAL", "DIALOG,7,Main,,NORMAL,,1"};
  NewRun();
  RunUntilStill();
  TRunDialog* runner = run->runner();
  TXDialog* main = runner->FindDialog("Main7");
  ASSERT_NE(main, nullptr);
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->caption(), "Main, first");
  EXPECT_EQ(main->accessibleName(), "Main, first");
  // Bounds: width = right - left - 2, height = bottom - top; centred in the host.
  EXPECT_EQ(main->width(), 398);
  EXPECT_EQ(main->height(), 240);
  EXPECT_EQ(main->x(), (800 - 398) / 2);
  EXPECT_EQ(main->colour(), 0xE0FFFFu);
  bremox::testing::SaveScreenshot(&host, "dialog_shell_main");

  // A MACRO exit keeps the dialog listed; the next dialog opens over it,
  // and only the one asked for is on screen.
  run->DialogReply(*main, TDialogHandOver{TAction::Macro("Recalc")});
  ProcessUntil([&] { return runner->FindDialog("Sub8") != nullptr; });
  EXPECT_EQ(model().replies.back(), "ACTION=MACRO,Recalc");
  EXPECT_EQ(runner->openKeys(), (std::vector<std::string>{"Main7", "Sub8"}));
  TXDialog* sub = runner->FindDialog("Sub8");
  EXPECT_FALSE(main->isEnabled());
  EXPECT_FALSE(main->isVisible());
  EXPECT_TRUE(sub->isVisible());
  // Sub's OK: the server asks Main again, which shows again, alone.
  run->DialogReply(*sub, TDialogExit::kOk);
  ProcessUntil([&] { return model().replies.size() == 3 && Waiting(); });
  ProcessEvents();
  EXPECT_EQ(runner->openKeys(), (std::vector<std::string>{"Main7"}));
  EXPECT_TRUE(main->isVisible());
  EXPECT_TRUE(main->isEnabled());
  std::vector<TXDialog*> shown;
  for (TXDialog* d : host.findChildren<TXDialog*>())
    if (d->isVisible()) shown.push_back(d);
  EXPECT_EQ(shown, (std::vector<TXDialog*>{main}));
}

TEST_F(InferenceTest, AResendFindsTheSameWindowAndRefreshesIt) {
  model().dialogs["Main"] = {kMainDialog, "V,0,0,2,0,99,5,Main again"};
  model().stops = {"DIALOG,7,Main,,NORMAL", "DIALOG,7,Main,,NORMAL,,1,REFRESH"};
  NewRun();
  RunUntilStill();
  TXDialog* main = run->runner()->FindDialog("Main7");
  ASSERT_NE(main, nullptr);
  main->setRunItemProcedures(false);
  run->DialogReply(*main, TDialogHandOver{TAction::Macro("Recalc")});
  ProcessUntil([&] { return model().replies.size() == 2; });
  ProcessEvents();
  EXPECT_EQ(run->runner()->FindDialog("Main7"), main);
  EXPECT_TRUE(main->runItemProcedures());
  EXPECT_EQ(model().CallsOf("GetDialogInfo2"),
            std::vector<std::string>{"GetDialogInfo2(Main, true, true, )"});
  // A refresh changes the caption, not the bounds.
  EXPECT_EQ(main->caption(), "Main again");
  EXPECT_EQ(main->x(), (800 - 398) / 2);
}

TEST_F(InferenceTest, ClosingADialogAnswersExitAfterTheQuestion) {
  struct Case {
    std::string exitConfirm, exitText;
    int answer;
    bool asked, exits;
    std::string question;
  };
  const Case cases[] = {
      {"", "", kp::IDYES, true, true, "Close application?"},
      {"TRUE", "Leave the planner?", kp::IDYES, true, true, "Leave the planner?"},
      {"", "", kp::IDNO, true, false, "Close application?"},
      {"false", "", kp::IDNO, false, true, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.exitConfirm + "/" + std::to_string(k.answer));
    model().dialogs["Main"] = {kMainDialog, ""};
    model().systemItems["EXITCONFIRM"] = k.exitConfirm;
    model().systemItems["EXITTEXT"] = k.exitText;
    model().stops = {"DIALOG,7,Main,,NORMAL", "END,1"};
    model().replies.clear();
    notifier.messages.clear();
    notifier.answers = {k.answer};
    ended = false;
    NewRun();
    RunUntilStill();
    TXDialog* main = run->runner()->FindDialog("Main7");
    ASSERT_NE(main, nullptr);
    main->close();
    ProcessUntil([&] { return ended; }, k.exits ? 3000 : 200);
    EXPECT_EQ(notifier.messages.size(), k.asked ? 1u : 0u);
    if (k.asked) {
      EXPECT_EQ(notifier.messages[0].text, k.question);
    }
    EXPECT_EQ(ended, k.exits);
    if (k.exits) {
      EXPECT_EQ(model().replies.back(), "ACTION=EXIT");
      EXPECT_TRUE(run->notOK());
      EXPECT_FALSE(main->isVisible());
    } else {
      EXPECT_TRUE(main->isVisible());
    }
    notifier.answers.clear();
  }
}

TEST_F(InferenceTest, AnAnswerTheEngineRefusesIsTheDialogsAgain) {
  // The engine fails the Run that carries a dialog's OK. The person is told
  // once and the dialog is theirs again: OK once the engine works again goes
  // on; closing it while the engine still fails ends the run not OK. A stop
  // that cannot be shown at all ends the run too, never leaves it hanging.
  enum class Then { RetryOk, Leave, BrokenStop };
  for (Then then : {Then::RetryOk, Then::Leave, Then::BrokenStop}) {
    SCOPED_TRACE(static_cast<int>(then));
    model().dialogs["Main"] = {kMainDialog, ""};
    model().stops = {"DIALOG,7,Main,,NORMAL", "END,1"};
    model().failure.clear();
    model().replies.clear();
    notifier.messages.clear();
    notifier.answers.clear();
    ended = false;
    NewRun();
    RunUntilStill();
    TXDialog* main = run->runner()->FindDialog("Main7");
    ASSERT_NE(main, nullptr);
    if (then == Then::BrokenStop) {
      // The engine answers OK with a dialog it cannot describe.
      model().stops = {"DIALOG,8,Gone,,NORMAL"};
      model().failure["GetDialogInfo"] = kp::E_FAIL;
      EXPECT_TRUE(main->CheckDialogExit());
      ProcessUntil([&] { return ended; });
      EXPECT_TRUE(ended);
      EXPECT_TRUE(run->notOK());
      EXPECT_FALSE(run->failure().empty());
      EXPECT_EQ(notifier.messages.size(), 1u);
      continue;
    }
    model().failure["Run"] = kp::E_FAIL;
    EXPECT_TRUE(main->CheckDialogExit());
    ProcessUntil([&] { return !notifier.messages.empty(); });
    ProcessEvents();
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].caption, "Error");
    EXPECT_FALSE(ended);
    EXPECT_TRUE(main->isVisible());
    EXPECT_FALSE(main->exitHandedOver());
    EXPECT_EQ(run->runner()->FindDialog("Main7"), main);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    if (then == Then::RetryOk) {
      model().failure.clear();
      EXPECT_TRUE(main->CheckDialogExit());
      ProcessUntil([&] { return ended; });
      EXPECT_TRUE(ended);
      EXPECT_FALSE(run->notOK());
      EXPECT_EQ(model().replies.back(), "ACTION=OK");
    } else {
      notifier.answers = {kp::IDYES};
      EXPECT_TRUE(main->CloseQuery());
      ProcessUntil([&] { return ended; });
      EXPECT_TRUE(ended);
      EXPECT_TRUE(run->notOK());
      EXPECT_FALSE(run->failure().empty());
      EXPECT_FALSE(main->isVisible());
    }
  }
}

TEST_F(InferenceTest, OkWithAnExitProcedureAsksTheServerFirst) {
  model().dialogs["Main"] = {kMainDialog, ""};
  model().systemItems["DLGEXITPROC"] = "CheckAll";
  model().stops = {"DIALOG,7,Main,,NORMAL", "DIALOG,7,Main,,NORMAL,,1", "END,1"};
  NewRun();
  RunUntilStill();
  TXDialog* main = run->runner()->FindDialog("Main7");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->CheckDialogExit());
  ProcessUntil([&] { return ended; });
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=EXITPROC", "ACTION=OK"}));
}

TEST_F(InferenceTest, OnlyTheAnswerToTheExitProcedureDecidesTheExit) {
  // OK asks the exit procedure, which says stay ("0"); before the dialog has
  // heard that, a change of a value goes out and the engine re-sends the
  // dialog with "1" in its answer field (run the item procedures). Only the
  // answer to EXITPROC counts: the dialog stays and no OK goes out.
  model().dialogs["Main"] = {kMainDialog, ""};
  model().systemItems["DLGEXITPROC"] = "CheckAll";
  model().onRun = [](bremox::testing::FakeModel&, const std::string& action) -> std::string {
    if (action.empty()) return "DIALOG,7,Main,,NORMAL";
    if (action == "ACTION=EXITPROC") return "DIALOG,7,Main,,NORMAL,,0";
    if (action == "ACTION=DLGEVENT,Colour,3") return "DIALOG,7,Main,,NORMAL,,1";
    return "END,1";
  };
  NewRun();
  RunUntilStill();
  TXDialog* main = run->runner()->FindDialog("Main7");
  ASSERT_NE(main, nullptr);
  EXPECT_FALSE(main->CheckDialogExit());
  run->DialogReply(*main, TDialogHandOver{TAction::DialogEvent("Colour", false)});
  ProcessUntil([&] { return ended; }, 300);
  EXPECT_EQ(model().replies,
            (std::vector<std::string>{"", "ACTION=EXITPROC", "ACTION=DLGEVENT,Colour,3"}));
  EXPECT_FALSE(ended);
  EXPECT_TRUE(main->isVisible());
  EXPECT_FALSE(main->exitHandedOver());
}

TEST_F(InferenceTest, AnAnswerForAStopThatHasPassedIsDropped) {
  // The dialog's change goes out and the engine answers it with another
  // window (a report, or the debugger of a single-step run); the OK that
  // followed the change in the dialog (Enter after typing) answers nothing.
  // The window now shown answers its own stop, and the dialog, shown again,
  // answers its own. A host's menu command answers a shown report: the
  // report leaves the screen and its button answers nothing more.
  enum class Next { Report, SingleStep, HostMenu };
  for (Next next : {Next::Report, Next::SingleStep, Next::HostMenu}) {
    SCOPED_TRACE(static_cast<int>(next));
    model().dialogs["Main"] = {kMainDialog, ""};
    model().reports["Parts"] = {"Frame: steel", "Parts", "OK"};
    std::string at;
    model().onRun = [&](bremox::testing::FakeModel&, const std::string& action) -> std::string {
      if (action.empty())
        return at = next == Next::HostMenu ? "REPORT,Parts" : "DIALOG,7,Main,,NORMAL";
      if (action == "ACTION=DLGEVENT,Colour,3")
        return at = next == Next::Report ? "REPORT,Parts" : "SINGLESTEP,Main,Colour,,\"@ASK\"";
      if (at == "REPORT,Parts" && action == "ACTION=3") return at = "DIALOG,7,Main,,NORMAL";
      if (at.rfind("DIALOG", 0) != 0 && (action == "ACTION=OK" || action == "ACTION=STEP"))
        return at = "DIALOG,7,Main,,NORMAL,,1";
      if (at.rfind("DIALOG", 0) == 0 && action == "ACTION=OK") return at = "END,1";
      return at = "END,0";
    };
    model().replies.clear();
    ended = false;
    NewRun(next == Next::SingleStep);
    RunUntilStill();
    if (next == Next::HostMenu) {
      TReportWindow* report = run->runner()->reportWindow();
      ASSERT_NE(report, nullptr);
      run->HostAnswer("ACTION=3");
      run->RunLoop();
      ProcessUntil([&] { return run->runner()->FindDialog("Main7") != nullptr; });
      ProcessEvents();
      EXPECT_TRUE(report->isHidden());
      // Its button now answers nothing: the dialog's stop is not the report's.
      EXPECT_FALSE(run->Answer(report, TDialogExit::kOk, "ACTION=OK"));
      TXDialog* main = run->runner()->FindDialog("Main7");
      ASSERT_NE(main, nullptr);
      EXPECT_TRUE(main->isVisible());
      EXPECT_TRUE(main->CheckDialogExit());
      ProcessUntil([&] { return ended; });
      EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=3", "ACTION=OK"}));
      continue;
    }
    TXDialog* main = run->runner()->FindDialog("Main7");
    ASSERT_NE(main, nullptr);
    run->DialogReply(*main, TDialogHandOver{TAction::DialogEvent("Colour", false)});
    // The OK of the same key press, before any event.
    EXPECT_TRUE(main->CheckDialogExit());
    ProcessEvents();
    EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=DLGEVENT,Colour,3"}));
    EXPECT_FALSE(main->exitHandedOver());
    if (next == Next::Report) {
      TReportWindow* report = run->runner()->reportWindow();
      ASSERT_NE(report, nullptr);
      EXPECT_FALSE(main->isVisible());
      report->reportButtons()[0]->click();
    } else {
      ASSERT_NE(run->debugger(), nullptr);
      EXPECT_TRUE(run->debugger()->waiting());
      // The dialog waits while the debugger has the run.
      EXPECT_FALSE(main->isEnabled());
      run->debugger()->SingleStep();
    }
    ProcessUntil([&] { return model().replies.size() == 3 && main->isVisible() && Waiting(); });
    ProcessEvents();
    EXPECT_EQ(run->runner()->FindDialog("Main7"), main);
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(main->isEnabled());
    for (TXDialog* d : host.findChildren<TXDialog*>())
      EXPECT_TRUE(d == main || !d->isVisible()) << d->key();
    EXPECT_TRUE(main->CheckDialogExit());
    ProcessUntil([&] { return ended; });
    EXPECT_TRUE(ended);
    EXPECT_FALSE(run->notOK()) << run->failure();
    EXPECT_EQ(model().replies.back(), "ACTION=OK");
    EXPECT_EQ(model().replies.size(), 4u);
  }
}

TEST_F(InferenceTest, ShellExecWaitsWithoutBlocking) {
  model().stops = {"SHELLEXEC,/bin/sh,\"-c \"\"exit 0\"\"\",/tmp,1", "END,1"};
  NewRun();
  RunUntilStill();
  ProcessUntil([&] { return ended; });
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "0"}));
}

TEST(RunStringsTest, NextTokenTable) {
  struct Row {
    std::string text;
    char sep;
    std::string field, rest;
  };
  const Row rows[] = {
      {"  word  ", ',', "word", ""}, {"a , b,c", ',', "a", " b,c"},
      {",x", ',', "", "x"},          {"", ',', "", ""},
      {"k:v", ':', "k", "v"},
  };
  for (const auto& r : rows) {
    std::string text = r.text;
    EXPECT_EQ(NextToken(text, r.sep), r.field) << r.text;
    EXPECT_EQ(text, r.rest) << r.text;
  }
  EXPECT_EQ(UpperText("aZ\xe9-b"), "AZ\xe9-B");
  EXPECT_TRUE(IsAllSpaces("   "));
  EXPECT_TRUE(IsAllSpaces(""));
  EXPECT_FALSE(IsAllSpaces(" x "));
  EXPECT_EQ(TrimSpaces("  a b  "), "a b");
}

}  // namespace
}  // namespace bremox::control
