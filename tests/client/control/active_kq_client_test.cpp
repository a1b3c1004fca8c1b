#include "client/control/run/active_kq_client.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string_view>
#include <thread>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/control_dispatch.h"
#include "client/control/run/inference.h"
#include "client/control/run/property_bag.h"
#include "platform/class_registry.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"

extern "C" kq::platform::HRESULT DllRegisterServer();
extern "C" kq::platform::HRESULT DllCanUnloadNow();

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;
namespace kp = kq::platform;

class ActiveKqClientTest : public ControlTest {
 protected:
  // A control with the application file set, shown like a host shows it.
  std::unique_ptr<TActiveKqClient> Start(const std::string& file = "/apps/plan.kqa") {
    auto c = std::make_unique<TActiveKqClient>();
    c->resize(640, 480);
    c->SetFileName(file);
    done = std::make_unique<QSignalSpy>(c.get(), &TActiveKqClient::OnDone);
    started = std::make_unique<QSignalSpy>(c.get(), &TActiveKqClient::OnStart);
    c->show();
    return c;
  }
  bool RunToEnd() {
    return ProcessUntil([&] { return done->count() > 0; });
  }
  std::unique_ptr<QSignalSpy> done, started;
};

TEST_F(ActiveKqClientTest, FirstShowLoadsAndRunsToTheEnd) {
  model().stops = {"WATCHDOG", "END,1"};
  auto c = Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(started->count(), 1);
  EXPECT_TRUE(done->at(0).at(0).toBool());
  EXPECT_EQ(model().calls, (std::vector<std::string>{
                               "InterfaceVersion()", "ClientVersion(= 10)",
                               "LoadApplication(BREMO, /apps/plan.kqa, false)", "SetPostString()",
                               "GetSystemItem(APP_TYPE, )", "Run(, )", "Run(ACTION=OK, )"}));
  EXPECT_EQ(c->StateText(), "FINISHED");
  // The server stays loaded after the run, so the host can still read items.
  EXPECT_TRUE(c->server().IsAssigned());
  EXPECT_TRUE(model().CallsOf("UnloadApplication").empty());
}

TEST_F(ActiveKqClientTest, AWrongInterfaceVersionStopsWithTheVersionsInTheText) {
  model().interfaceVersion = 9;
  auto c = Start();
  ProcessUntil([&] { return !notifier.messages.empty(); });
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            "Incompatible version of KqServer.dll (expected version10, found version9)");
  EXPECT_TRUE(model().CallsOf("LoadApplication").empty());
  EXPECT_FALSE(c->server().IsAssigned());
}

TEST_F(ActiveKqClientTest, LoadFailuresShowTheirLabel) {
  struct Case {
    int16_t status;
    std::string location, text, hint, kind;
  };
  const Case cases[] = {
      {-12, "", "Invalid KQA file Name", "Invalid KQA file Name (Code =-12 )", "BREMO"},
      {-19, "http://host/app.cab", "Unable to load Non-Internet KQA file.", "", "ACTIVEX"},
  };
  // The file is in place, so a location without a version downloads nothing.
  std::string file = Path("plan.kqa");
  QFile present(QString::fromStdString(file));
  ASSERT_TRUE(present.open(QIODevice::WriteOnly));
  present.close();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status);
    model().calls.clear();
    model().loadStatus = k.status;
    auto c = std::make_unique<TActiveKqClient>();
    c->SetLocation(k.location);
    c->SetFileName(file);
    c->show();
    ProcessUntil([&] { return !model().CallsOf("LoadApplication").empty(); });
    ProcessEvents();
    EXPECT_EQ(c->statusLabel()->text().toStdString(), k.text);
    EXPECT_EQ(c->statusLabel()->toolTip().toStdString(), k.hint);
    EXPECT_FALSE(c->statusLabel()->isHidden());
    EXPECT_EQ(model().CallsOf("LoadApplication")[0],
              "LoadApplication(" + k.kind + ", " + file + ", false)");
    EXPECT_FALSE(c->isLoaded());
    EXPECT_EQ(c->runObject(), nullptr);
    bremox::testing::SaveScreenshot(c.get(), "control_load_" + std::to_string(-k.status));
  }
}

TEST_F(ActiveKqClientTest, DesignModeNeverCreatesTheEngine) {
  auto c = std::make_unique<TActiveKqClient>();
  c->setDesignMode(true);
  c->show();
  c->SetFileName("/apps/plan.kqa");
  ProcessEvents();
  EXPECT_EQ(c->statusLabel()->text(), "Design Mode");
  EXPECT_TRUE(model().calls.empty());
}

// The control's internal name is no name a reader hears.
TEST_F(ActiveKqClientTest, TheInternalNameIsNotHeard) {
  auto c = std::make_unique<TActiveKqClient>();
  c->setDesignMode(true);
  c->show();
  EXPECT_EQ(c->objectName(), "BremoKqClient");
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.get());
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->text(QAccessible::Name), "BremoKqClient");
}

TEST_F(ActiveKqClientTest, WithoutAutoStartTheHostStartsTheRun) {
  MapPropertyBag bag;
  bag.Write("autostart", "False");
  bag.Write("KQA_FILE", "/apps/plan.kqa");
  auto c = std::make_unique<TActiveKqClient>();
  c->Load(bag);
  QSignalSpy doneSpy(c.get(), &TActiveKqClient::OnDone);
  c->show();
  ProcessUntil([&] { return c->isLoaded(); });
  ProcessEvents();
  EXPECT_TRUE(model().CallsOf("Run").empty());
  EXPECT_EQ(c->StateText(), "READY");
  EXPECT_EQ(c->Start(), 0);
  ProcessUntil([&] { return doneSpy.count() > 0; });
  EXPECT_EQ(model().CallsOf("Run").size(), 1u);
}

TEST_F(ActiveKqClientTest, AHostConnectingAfterCreationHearsOnStart) {
  // The signal is connected after the control was created and shown: the
  // start runs from a queued call, so it is still heard.
  auto c = std::make_unique<TActiveKqClient>();
  c->SetFileName("/apps/plan.kqa");
  c->show();
  QSignalSpy startSpy(c.get(), &TActiveKqClient::OnStart);
  ProcessUntil([&] { return startSpy.count() > 0; });
  EXPECT_EQ(startSpy.count(), 1);
}

TEST_F(ActiveKqClientTest, ANewFileMidRunUnloadsAndStartsTheNewOne) {
  model().dialogs["Main"] = {"V,0,0,3,0,10,2,210,5,Main", ""};
  model().stops = {"DIALOG,1,Main,,NORMAL,,,"};
  auto c = Start();
  ProcessUntil([&] { return c->runObject() && c->runObject()->awaitingAnswer(); });
  ASSERT_EQ(model().CallsOf("Run").size(), 1u);
  QPointer<TXDialog> first = c->page()->findChild<TXDialog*>();
  ASSERT_TRUE(first);
  c->SetFileName("/apps/other.kqa");
  // The first application's dialog leaves the screen at once, and goes with
  // its run when the event loop deletes it.
  EXPECT_TRUE(!first || first->isHidden());
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(model().CallsOf("UnloadApplication").size(), 1u);
  EXPECT_EQ(model().CallsOf("LoadApplication").back(),
            "LoadApplication(BREMO, /apps/other.kqa, false)");
  EXPECT_EQ(model().CallsOf("Run").size(), 2u);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(c->page()->findChildren<TXDialog*>().isEmpty());
}

TEST_F(ActiveKqClientTest, AFileSetTwiceInARowStartsTheLastOnce) {
  // The host names one application and at once another (from a handler, or
  // two properties written in a row): the first new run is let go of before
  // it starts, and the last one starts once, with one OnStart.
  model().dialogs["Main"] = {"V,0,0,3,0,10,2,210,5,Main", ""};
  model().stops = {"DIALOG,1,Main,,NORMAL,,,", "DIALOG,1,Main,,NORMAL,,,"};
  auto c = Start();
  ASSERT_TRUE(ProcessUntil([&] { return c->runObject() && c->runObject()->awaitingAnswer(); }));
  ASSERT_EQ(started->count(), 1);
  c->SetFileName("/apps/b\xe9ta.kqa");
  c->SetFileName("/apps/gamma.kqa");
  ASSERT_TRUE(ProcessUntil([&] { return c->runObject() && c->runObject()->awaitingAnswer(); }));
  ProcessEvents();
  EXPECT_EQ(started->count(), 2);
  EXPECT_EQ(model().CallsOf("LoadApplication").back(),
            "LoadApplication(BREMO, /apps/gamma.kqa, false)");
  EXPECT_EQ(model().CallsOf("Run").size(), 2u);
  EXPECT_TRUE(c->LastError().isEmpty()) << c->LastError().toStdString();
  EXPECT_EQ(done->count(), 0);
}

// The page after a run with Restart is the host's Start page again: in the
// middle, the line saying the run has ended and the button of a button's
// width under it, no logo (the Start page has none), and the button is the
// default one, which Enter presses as Space does.
TEST_F(ActiveKqClientTest, RestartShowsTheButtonThatLoadsAgain) {
  auto c = std::make_unique<TActiveKqClient>();
  c->resize(800, 600);
  c->setRestart(true);
  c->SetFileName("/apps/plan.kqa");
  QSignalSpy doneSpy(c.get(), &TActiveKqClient::OnDone);
  c->show();
  ProcessUntil([&] { return doneSpy.count() == 1; });
  ProcessEvents();
  EXPECT_EQ(model().CallsOf("UnloadApplication").size(), 1u);
  EXPECT_FALSE(c->server().IsAssigned());
  EXPECT_FALSE(c->restartButton()->isHidden());
  auto inControl = [&](QWidget* w) { return QRect(w->mapTo(c.get(), QPoint()), w->size()); };
  const QRect text = inControl(c->statusLabel()), button = inControl(c->restartButton());
  EXPECT_FALSE(c->logo()->isVisible());
  EXPECT_EQ(c->statusLabel()->text(), "The consultation has ended.");
  EXPECT_LT(text.bottom(), button.top());
  EXPECT_LT(button.width(), c->width() / 3);
  EXPECT_LE(std::abs(button.center().x() - 400), 2);
  EXPECT_LE(std::abs((text.top() + button.bottom()) / 2 - 300), 40);
  EXPECT_EQ(c->focusWidget(), c->restartButton());
  EXPECT_TRUE(c->restartButton()->isDefault());
  bremox::testing::SaveScreenshot(c.get(), "control_restart");
  // Enter on it starts the run again, and so does Space on the next page.
  QTest::keyClick(c->restartButton(), Qt::Key_Return);
  ProcessUntil([&] { return doneSpy.count() == 2; });
  EXPECT_EQ(model().CallsOf("LoadApplication").size(), 2u);
  ProcessUntil([&] { return c->restartButton()->isVisible(); });
  QTest::keyClick(c->restartButton(), Qt::Key_Space);
  ProcessUntil([&] { return doneSpy.count() == 3; });
  EXPECT_EQ(model().CallsOf("LoadApplication").size(), 3u);
}

// The page after a run with Restart says why a run failed, in the
// application's words and in lines of its own, before the person runs it
// again; a run that ended well, or that the person left with Exit, has
// simply ended.
TEST_F(ActiveKqClientTest, TheRestartPageSaysWhyTheRunFailed) {
  const struct {
    std::deque<std::string> stops;
    const char* said;
  } cases[] = {
      {{"END,1"}, "The consultation has ended."},
      {{"END,0,ACTION=EXIT"}, "The consultation has ended."},
      {{"ERROR,Disk full", "END,0,ACTION=EXIT"}, "The consultation has ended."},
      {{"ERROR,Disk full", "END,0,ACTION=OK"},
       "The consultation ended because of an error: Disk full."},
      {{"ERROR,Disk full", "END,1"}, "The consultation ended because of an error: Disk full."},
      {{"ERROR,Error: Division by zero\r\nProcedure: Price\r\n", "END,1"},
       "The consultation ended because of an error:\nError: Division by zero\nProcedure: Price"},
      {{"ERROR,Unbekannte Gr\xf6\xdf"
        "e!",
        "END,0,ACTION=OK"},
       "The consultation ended because of an error: Unbekannte Gr\xc3\xb6\xc3\x9f"
       "e!"},
      {{"BOGUS"},
       "The consultation ended because of an error: Unknown reply from the server: BOGUS."},
      {{"END,0,ACTION=OK"}, "The consultation ended without success."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stops.front());
    model().stops = c.stops;
    auto control = std::make_unique<TActiveKqClient>();
    control->resize(800, 600);
    control->setRestart(true);
    control->SetFileName("/apps/plan.kqa");
    QSignalSpy doneSpy(control.get(), &TActiveKqClient::OnDone);
    control->show();
    ASSERT_TRUE(ProcessUntil([&] { return doneSpy.count() == 1; }));
    ProcessEvents();
    EXPECT_EQ(control->statusLabel()->text().toStdString(), c.said);
    EXPECT_EQ(control->statusLabel()->accessibleName(), control->statusLabel()->text());
    EXPECT_TRUE(control->statusLabel()->isVisible());
    EXPECT_TRUE(control->restartButton()->isVisible());
    EXPECT_EQ(control->focusWidget(), control->restartButton());
    if (c.stops.front() == "ERROR,Disk full" && c.stops.back() == "END,1")
      bremox::testing::SaveScreenshot(control.get(), "control_restart_after_error");
  }
}

TEST_F(ActiveKqClientTest, ContinueWithoutARunAndInsideOnPause) {
  TActiveKqClient idle;
  EXPECT_EQ(idle.ContinueRun(), -1);

  model().stops = {"PAUSE,Wait", "END,1"};
  model().values["Wait"] = "\"x\"";
  auto c = Start();
  std::vector<int> fromHandler;
  std::vector<std::string> states;
  QObject::connect(c.get(), &TActiveKqClient::OnPause, c.get(), [&](const QString& item) {
    states.push_back(item.toStdString());
    fromHandler.push_back(c->ContinueRun());
  });
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(states, std::vector<std::string>{"Wait"});
  EXPECT_EQ(fromHandler, std::vector<int>{0});
  // Continue from the handler did not run a step of its own.
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=OK"}));
}

TEST_F(ActiveKqClientTest, ContinueAndDoMenuWhileAStopsBoxIsUpAnswerMinusOne) {
  // A host's timer calls Continue and DoMenu while the person reads a box of
  // the run: the stop is not answered yet, so neither re-enters the run. The
  // box is shown once, and each step goes to the engine once.
  struct BoxNotifier : bremox::testing::CapturingNotifier {
    std::function<void()> whileShown;
    int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override {
      if (whileShown) whileShown();
      return CapturingNotifier::MessageBox(text, caption, flags);
    }
  };
  for (const char* stop : {"MESSAGE,Ready to deliver", "ERROR,Disk full", "DEBUG,Loop count 3"}) {
    SCOPED_TRACE(stop);
    BoxNotifier boxes;
    kp::SetNotifier(&boxes);
    model().stops = {stop, "END,1"};
    model().replies.clear();
    auto c = Start();
    std::vector<int> results;
    std::vector<std::string> errors;
    boxes.whileShown = [&] {
      results.push_back(c->Continue());
      errors.push_back(c->LastError().toStdString());
      results.push_back(c->DoMenu(3));
      errors.push_back(c->LastError().toStdString());
    };
    ASSERT_TRUE(RunToEnd());
    ProcessEvents();
    kp::SetNotifier(&notifier);
    EXPECT_EQ(boxes.messages.size(), 1u);
    EXPECT_EQ(results, (std::vector<int>{-1, -1}));
    EXPECT_EQ(errors,
              (std::vector<std::string>{"Continue: the application's message is still on screen",
                                        "DoMenu: the application's message is still on screen"}));
    EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=OK"}));
  }
}

TEST_F(ActiveKqClientTest, DoMenuFromOnPauseRunsOnAndEndsWell) {
  // The host answers a pause with a menu command from its handler, with the
  // pause item unanswered (its value empty) and answered.
  struct Case {
    std::string value;
    std::vector<std::string> stops, replies;
  } cases[] = {{"", {"PAUSE,Wait", "END,1"}, {"", "ACTION=3"}},
               {"\"x\"", {"PAUSE,Wait", "END,1"}, {"", "ACTION=3"}},
               {"", {"PAUSE,Wait", "WATCHDOG", "END,1"}, {"", "ACTION=3", "ACTION=OK"}}};
  for (const Case& k : cases) {
    model().stops = {k.stops.begin(), k.stops.end()};
    model().values["Wait"] = k.value;
    model().replies.clear();
    auto c = Start();
    int pauses = 0;
    QObject::connect(c.get(), &TActiveKqClient::OnPause, c.get(), [&](const QString&) {
      ++pauses;
      c->DoMenu(3);
    });
    ASSERT_TRUE(RunToEnd());
    ProcessEvents();
    EXPECT_EQ(pauses, 1);
    ASSERT_EQ(done->count(), 1) << k.stops.size();
    EXPECT_TRUE(done->at(0).at(0).toBool()) << c->LastError().toStdString();
    // Each step once: the handler's menu command ran the run on by itself.
    EXPECT_EQ(model().replies, k.replies);
  }
}

TEST_F(ActiveKqClientTest, RunMembersCalledFromOnDoneFailToTheHostAlone) {
  // The run is over when OnDone fires: DoMenu, DoStart and RefreshDialog
  // answer -1 with LastError set, the person sees no box, and the engine
  // takes no further step.
  model().stops = {"END,1"};
  auto c = Start();
  std::vector<int> results;
  std::vector<std::string> errors;
  QObject::connect(c.get(), &TActiveKqClient::OnDone, c.get(), [&] {
    results.push_back(c->DoMenu(3));
    errors.push_back(c->LastError().toStdString());
    results.push_back(c->DoStart());
    errors.push_back(c->LastError().toStdString());
    results.push_back(c->RefreshDialog());
    errors.push_back(c->LastError().toStdString());
  });
  ASSERT_TRUE(RunToEnd());
  ProcessEvents();
  EXPECT_EQ(results, (std::vector<int>{-1, -1, -1}));
  EXPECT_EQ(errors, (std::vector<std::string>{"DoMenu: the application is not running",
                                              "DoStart: the application is not running",
                                              "RefreshDialog: the application is not running"}));
  EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front().text;
  EXPECT_EQ(model().CallsOf("Run").size(), 1u);
  EXPECT_TRUE(done->at(0).at(0).toBool());
}

TEST_F(ActiveKqClientTest, RunMembersAHandlerCannotUseSayWhy) {
  // A host calls the run's members from inside the run's own events where
  // they cannot be honoured: each answers -1 with LastError saying why, and
  // the run goes on as if it had not been called. A menu command before the
  // first stop would be read by the engine as the start of the run (and
  // would replace the saved configuration that start may carry); a start
  // from OnStart would fire OnStart again inside its own handler.
  enum class Event { Start, Done };
  enum class Call { Menu, Start, Continue };
  struct Case {
    Event event;
    Call call;
    std::string error;
  } cases[] = {
      {Event::Start, Call::Menu, "DoMenu: the run has not reached a stop yet"},
      {Event::Start, Call::Start, "DoStart: called from inside an event of the run"},
      {Event::Done, Call::Continue, "Continue: the application is not running"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.event) * 10 + static_cast<int>(k.call));
    model().stops = {"WATCHDOG", "END,1"};
    model().replies.clear();
    notifier.messages.clear();
    auto c = Start();
    std::vector<int> results;
    std::vector<std::string> errors;
    bool called = false;
    auto call = [&] {
      if (std::exchange(called, true)) return;
      results.push_back(k.call == Call::Menu    ? c->DoMenu(3)
                        : k.call == Call::Start ? c->DoStart()
                                                : c->Continue());
      errors.push_back(c->LastError().toStdString());
    };
    if (k.event == Event::Start)
      QObject::connect(c.get(), &TActiveKqClient::OnStart, c.get(), call);
    else
      QObject::connect(c.get(), &TActiveKqClient::OnDone, c.get(), call);
    ASSERT_TRUE(RunToEnd());
    ProcessEvents();
    EXPECT_EQ(results, std::vector<int>{-1});
    EXPECT_EQ(errors, std::vector<std::string>{k.error});
    EXPECT_EQ(started->count(), 1);
    ASSERT_EQ(done->count(), 1);
    EXPECT_TRUE(done->at(0).at(0).toBool());
    // The run started with an empty first reply and took each step once.
    EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=OK"}));
    EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front().text;
  }
  TActiveKqClient idle;
  EXPECT_EQ(idle.Continue(), -1);
  EXPECT_EQ(idle.LastError().toStdString(), "Continue: the application is not running");
}

TEST_F(ActiveKqClientTest, ANewFilePutFromAHandlerGetsARunOfItsOwn) {
  // The host loads a second application from inside its handler of each of
  // the run's events. The first run is left under its own step; the second
  // starts once, runs to its end and has an OnDone of its own.
  enum class Event { Start, Pause, Done };
  struct Case {
    Event event;
    std::deque<std::string> stops;
    int runs, dones;
  } cases[] = {
      {Event::Start, {"END,1"}, 1, 1},
      {Event::Pause, {"PAUSE,Wait", "END,1"}, 2, 1},
      {Event::Done, {"END,1", "END,1"}, 2, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.event));
    model().stops = k.stops;
    model().calls.clear();
    model().values["Wait"] = "\"x\"";
    notifier.messages.clear();
    auto c = Start();
    QSignalSpy loaded(c.get(), &TActiveKqClient::applicationLoaded);
    bool put = false;
    auto putOther = [&] {
      if (put) return;
      put = true;
      c->setKQA_File("/apps/other.kqa");
    };
    switch (k.event) {
      case Event::Start:
        QObject::connect(c.get(), &TActiveKqClient::OnStart, c.get(), putOther);
        break;
      case Event::Pause:
        QObject::connect(c.get(), &TActiveKqClient::OnPause, c.get(), putOther);
        break;
      case Event::Done:
        QObject::connect(c.get(), &TActiveKqClient::OnDone, c.get(), putOther);
        break;
    }
    ProcessUntil([&] { return done->count() >= k.dones; });
    ProcessEvents();
    EXPECT_TRUE(put);
    ASSERT_EQ(done->count(), k.dones);
    for (const auto& args : *done) EXPECT_TRUE(args.at(0).toBool()) << c->LastError().toStdString();
    EXPECT_EQ(model().CallsOf("LoadApplication").back(),
              "LoadApplication(BREMO, /apps/other.kqa, false)");
    // Loaded once on the first show, once for the new file.
    EXPECT_EQ(model().CallsOf("LoadApplication").size(), 2u);
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(model().CallsOf("Run").size(), static_cast<size_t>(k.runs));
    EXPECT_EQ(started->count(), 2);
    EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front().text;
    EXPECT_EQ(c->StateText(), "FINISHED");
  }
}

TEST_F(ActiveKqClientTest, NodeMembers) {
  model().configLines = {"Car", "Wheel", "Seat"};
  model().selectedConfigLines = 2;
  auto c = Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(c->NodeCount(0), 2);
  EXPECT_EQ(c->NodeCount(1), 3);
  EXPECT_EQ(c->NodeLevel("SelectedNode[1]"), 1);
  EXPECT_EQ(c->NodeType("node[2]"), 2);
  EXPECT_EQ(c->NodeName("node[2]"), "Seat");
  EXPECT_EQ(model().CallsOf("GetConfigLines"),
            (std::vector<std::string>{"GetConfigLines(true, 0)", "GetConfigLines(false, 0)"}));
  EXPECT_EQ(model().CallsOf("GetConfigLineIndent")[0], "GetConfigLineIndent(true, 1, 0)");
  try {
    c->NodeName("node[7]");
    FAIL();
  } catch (const ControlError& e) {
    EXPECT_STREQ(e.what(), "Invalid Node  : node[7]");
  }
  model().status["GetConfigLines"] = -1;
  try {
    c->NodeCount(5);
    FAIL();
  } catch (const ControlError& e) {
    EXPECT_STREQ(e.what(), "Invalid Value : 5");
  }
  // Through the Qt API the failure is reported once and answers -1.
  EXPECT_EQ(c->Get_NodeCount(5), -1);
  EXPECT_EQ(notifier.messages.back().text, "Invalid Value : 5");
}

TEST_F(ActiveKqClientTest, ItemsVersionAndTheirErrors) {
  TActiveKqClient idle;
  EXPECT_EQ(idle.ItemsText("Colour"), "");
  EXPECT_EQ(idle.VersionText(), "");
  EXPECT_EQ(idle.lastErrorText(), "Error getting version number");

  model().values["Colour"] = "\"Dark \"\"red\"\"\",\"Blue\"";
  model().systemItems["VERSION"] = "4.2";
  auto c = Start();
  ASSERT_TRUE(RunToEnd());
  EXPECT_EQ(c->ItemsText("Colour"), "Dark \"red\"");
  EXPECT_EQ(c->lastErrorText(), "");
  EXPECT_EQ(c->ItemsText("Nothing"), "");
  EXPECT_EQ(c->lastErrorText(), "Error getting item value");
  c->SetItemsText("Colour", "say \"hi\"");
  EXPECT_EQ(model().values["Colour"], "\"say \"\"hi\"\"\"");
  EXPECT_EQ(c->lastErrorText(), "");
  model().status["SetValue"] = -20;
  c->SetItemsText("Colour", "x");
  EXPECT_EQ(c->lastErrorText(), "Error setting item value");
  EXPECT_EQ(c->VersionText(), "4.2");
  EXPECT_EQ(c->lastErrorText(), "");
  EXPECT_EQ(c->AttributeValues("Colour"), "");
  EXPECT_EQ(model().CallsOf("GetAttributeValues")[0], "GetAttributeValues(Colour, false, )");
  EXPECT_TRUE(c->LoadConfiguration("a.sav"));
  model().status["SaveConfig"] = -1;
  EXPECT_FALSE(c->SaveConfiguration("a.sav"));
  EXPECT_EQ(c->DoProcedureText("@CLEAR"), 0);
  EXPECT_EQ(model().CallsOf("DoProcedure2")[0], "DoProcedure2(@CLEAR)");
}

TEST_F(ActiveKqClientTest, TheCudTextSuppliedByTheHostSurvivesAnEarlyRead) {
  MapPropertyBag bag;
  bag.Write("CUD", "Colour=Red");
  bag.Write("AUTOSTART", "false");
  bag.Write("KQA_File", "/apps/plan.kqa");
  auto c = std::make_unique<TActiveKqClient>();
  c->Load(bag);
  EXPECT_EQ(c->CudText(), "Colour=Red");
  c->show();
  ProcessUntil([&] { return c->isLoaded(); });
  EXPECT_EQ(model().CallsOf("SetPostString"),
            std::vector<std::string>{"SetPostString(Colour=Red)"});
}

TEST_F(ActiveKqClientTest, PropertyBagOrderDefaultsAndKeyCase) {
  MapPropertyBag empty;
  TActiveKqClient c;
  c.Load(empty);
  EXPECT_TRUE(c.AutoStart());
  EXPECT_FALSE(c.Restart());
  EXPECT_EQ(c.fileName(), "");

  MapPropertyBag bag;
  bag.Write("kqa_file", "/a/b.kqa");
  bag.Write("Restart", "TRUE");
  bag.Write("kqa_location", "http://x/y.cab");
  bag.Write("AutoStart", "nonsense");  // unreadable: the default stays
  bag.Write("Logo", "logo.png");
  c.Load(bag);
  EXPECT_EQ(c.fileName(), "/a/b.kqa");
  EXPECT_TRUE(c.Restart());
  EXPECT_TRUE(c.AutoStart());
  EXPECT_EQ(c.location(), "http://x/y.cab");
  EXPECT_TRUE(model().calls.empty());  // stored directly: nothing starts

  MapPropertyBag saved;
  c.Save(saved);
  EXPECT_EQ(saved.order(),
            (std::vector<std::string>{"KQA_File", "CUD", "KQA_LOCATION", "RESTART", "AUTOSTART"}));
  EXPECT_FALSE(c.IsDirty());

  IniPropertyBag ini(Path("control.ini"));
  c.Save(ini);
  std::string error;
  ASSERT_TRUE(ini.Sync(error)) << error;
  IniPropertyBag again(Path("control.ini"));
  ASSERT_TRUE(again.Load(error)) << error;
  std::string value;
  ASSERT_TRUE(again.Read("kqa_location", value));
  EXPECT_EQ(value, "http://x/y.cab");
  EXPECT_FALSE(again.Read("LOGO", value));
}

TEST_F(ActiveKqClientTest, StateRoundTripAndADamagedStateRefusedWhole) {
  TActiveKqClient c;
  c.SetFileName("/apps/plan.kqa");
  c.SetLocation("http://x/y.cab");
  c.setRestart(true);
  c.setAutoStart(false);
  EXPECT_TRUE(c.IsDirty());
  QByteArray state = c.SaveState();
  EXPECT_FALSE(c.IsDirty());

  TActiveKqClient d;
  ASSERT_TRUE(d.RestoreState(state));
  EXPECT_EQ(d.fileName(), "/apps/plan.kqa");
  EXPECT_EQ(d.location(), "http://x/y.cab");
  EXPECT_TRUE(d.Restart());
  EXPECT_FALSE(d.AutoStart());

  TActiveKqClient e;
  e.SetFileName("/keep.kqa");
  for (QByteArray bad :
       {state.left(state.size() - 1), state + "x", QByteArray("garbage"), QByteArray()}) {
    EXPECT_FALSE(e.RestoreState(bad));
    EXPECT_EQ(e.fileName(), "/keep.kqa");
    EXPECT_TRUE(e.AutoStart());
  }
  QByteArray wrongVersion = state;
  wrongVersion[5] = 9;
  EXPECT_FALSE(e.RestoreState(wrongVersion));
}

TEST_F(ActiveKqClientTest, EveryMemberByDispatchId) {
  QFile json(KQ_BREMOX_INTERFACE_JSON);
  ASSERT_TRUE(json.open(QIODevice::ReadOnly));
  model().values["Colour"] = "\"Red\"";
  model().systemItems["VERSION"] = "4.2";
  model().configLines = {"Car"};
  model().selectedConfigLines = 1;
  auto c = Start();
  ASSERT_TRUE(RunToEnd());
  kp::Ref<kp::IDispatch> face(new ControlDispatch(c.get(), false));
  auto call = [&](const char* name, uint16_t flags, std::vector<kp::Variant> args) {
    return kp::InvokeByName(face.get(), name, flags, std::move(args));
  };
  using kp::Variant;
  const uint16_t get = kp::DISPATCH_PROPERTYGET, method = kp::DISPATCH_METHOD;
  kp::PutByName(face.get(), "Restart", Variant::FromBool(true));
  EXPECT_TRUE(call("Restart", get, {}).boolean());
  kp::PutByName(face.get(), "AutoStart", Variant::FromBool(false));
  EXPECT_FALSE(c->AutoStart());
  EXPECT_EQ(kp::VariantToString(call("KQA_File", get, {})), "/apps/plan.kqa");
  EXPECT_EQ(kp::VariantToString(call("items", get, {Variant::FromString("Colour")})), "Red");
  EXPECT_EQ(kp::VariantToString(call("State", get, {})), "FINISHED");
  EXPECT_EQ(kp::VariantToString(call("VersionNumber", get, {})), "4.2");
  EXPECT_EQ(kp::VariantToString(call("LastError", get, {})), "");
  EXPECT_EQ(call("Continue", method, {}).int32(), -1);
  EXPECT_EQ(call("Get_NodeCount", method, {Variant::FromInt32(1)}).int32(), 1);
  EXPECT_EQ(kp::VariantToString(call("Get_NodeName", method, {Variant::FromString("n[0]")})),
            "Car");
  EXPECT_TRUE(call("ConfigLoad", method, {Variant::FromString("x")}).boolean());
  EXPECT_TRUE(call("KqServer", get, {}).HoldsObject());
  EXPECT_TRUE(call("Visible", get, {}).boolean());
  // A member's failure comes back as a failed call with the member's text.
  try {
    call("Get_NodeLevel", method, {Variant::FromString("n[9]")});
    FAIL();
  } catch (const kp::OleException& e) {
    EXPECT_STREQ(e.what(), "Invalid Node  : n[9]");
  }
  EXPECT_THROW(call("DoStart", method, {}), kp::OleException);  // no run object

  // The ids are those of the interface description.
  const std::string text = json.readAll().toStdString();
  for (const char* name :
       {"Visible", "KQA_File", "Items", "DoStart", "RefreshDialog", "KqServer", "Get_NodeName"}) {
    std::u16string wide(name, name + std::char_traits<char>::length(name));
    kp::DISPID id = 0;
    ASSERT_EQ(face->GetIDsOfNames(&wide, 1, 0, &id), kp::S_OK) << name;
    std::string entry = "{\"dispid\": " + std::to_string(id) + ", \"name\": \"" + name + "\"";
    EXPECT_NE(text.find(entry), std::string::npos) << entry;
  }

  // From another thread every call is refused.
  kp::HRESULT offThread = kp::S_OK;
  std::thread([&] {
    kp::DispParams params;
    kp::Variant result;
    offThread = face->Invoke(0x1D, 0, get, params, &result, nullptr, nullptr);
  }).join();
  EXPECT_EQ(offThread, RPC_E_WRONG_THREAD);
}

TEST_F(ActiveKqClientTest, TheFactoryAndTheRegistration) {
  kp::Ref<kp::IDispatch> object;
  ASSERT_EQ(kp::CreateObjectByProgID(kClientProgId, object), kp::S_OK);
  EXPECT_EQ(kp::VariantToString(kp::InvokeByName(object.get(), "State", kp::DISPATCH_PROPERTYGET)),
            "FINISHED");
  object.Reset();
  EXPECT_EQ(DllCanUnloadNow(), kp::S_FALSE);

  std::string registry = Path("registry.ini");
  const char* outer = std::getenv("KQ_REGISTRY");
  std::string previous = outer ? outer : "";
  setenv("KQ_REGISTRY", registry.c_str(), 1);
  EXPECT_EQ(DllRegisterServer(), kp::S_OK);
  if (outer)
    setenv("KQ_REGISTRY", previous.c_str(), 1);
  else
    unsetenv("KQ_REGISTRY");
  QFile file(QString::fromStdString(registry));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::string text = file.readAll().toStdString();
  EXPECT_NE(text.find(kClientClassId), std::string::npos);
  EXPECT_NE(text.find(kClientProgId), std::string::npos);
  EXPECT_NE(text.find("Apartment"), std::string::npos);
  EXPECT_NE(text.find("libbremox"), std::string::npos);
}

}  // namespace
}  // namespace bremox::control
