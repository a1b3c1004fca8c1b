#include "client/control/windows/x_debug_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSizeGrip>
#include <QSplitter>
#include <QTableWidget>
#include <QTest>
#include <QToolBar>
#include <QWindow>
#include <memory>
#include <set>

#include "client/control/run/inference.h"
#include "client/control/windows/x_add_watch.h"
#include "client/control/windows/x_break_form.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;

std::string Cell(QTableWidget* grid, int row, int column) {
  QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text().toStdString() : std::string();
}

class DebugFormTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(640, 480);
    host.show();
    // Dictionary entries with their types: a procedure (6), a dialog (7) and a
    // report (8) are never offered; 11 is an array.
    const std::pair<const char*, int32_t> items[] = {{"Colour", 1}, {"Areas", 11}, {"Price", 3},
                                                     {"Main", 6},   {"Ask", 7},    {"Parts", 8}};
    for (const auto& [name, type] : items) {
      model().dictionary.push_back(name);
      model().itemTypes[name] = type;
    }
  }
  // A debug run over the model's stops, started; `ended` is set at its end.
  std::unique_ptr<TInference> StartDebugRun(bool& ended) {
    auto run = std::make_unique<TInference>(nullptr, &host, "/apps/plan.kqa",
                                            ServerLink::CreateByProgId(), false, true);
    TInference* r = run.get();
    QObject::connect(r, &TInference::stepDone, r, &TInference::RunLoop, Qt::QueuedConnection);
    QObject::connect(r, &TInference::runEnded, r, [&ended] { ended = true; });
    r->RunLoop();
    return run;
  }
  QWidget host;
};

TEST_F(DebugFormTest, SingleStepFillsTheRowsAndWaitsForStepOrRun) {
  model().stops = {"SINGLESTEP,Main,Colour,Car,\"@ASK Colour\"",
                   "SINGLESTEP,Main,Price,,\"@DO Price\"", "END,1"};
  model().values["Colour"] = "\"Red\"";
  bool ended = false;
  std::unique_ptr<TInference> owned = StartDebugRun(ended);
  TInference& run = *owned;
  TXDebugForm* debug = run.debugger();
  ASSERT_NE(debug, nullptr);
  EXPECT_TRUE(debug->isVisible());
  EXPECT_TRUE(debug->isWindow());
  EXPECT_TRUE(debug->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(Cell(debug->grid(), 0, 0), "Current Task");
  const std::vector<std::string> rows = {Cell(debug->grid(), 0, 1), Cell(debug->grid(), 1, 1),
                                         Cell(debug->grid(), 2, 1), Cell(debug->grid(), 3, 1)};
  EXPECT_EQ(rows, (std::vector<std::string>{"Main", "Colour", "@ASK Colour", "Car"}));
  EXPECT_TRUE(debug->waiting());
  EXPECT_TRUE(run.waiting());
  EXPECT_EQ(debug->status(), "Stopped     (Single Step Mode)");
  EXPECT_TRUE(debug->stepButton()->isEnabled());
  debug->AddWatch("Colour");
  debug->RefreshWatches();
  bremox::testing::SaveScreenshot(debug, "debugger_window");
  EXPECT_EQ(model().replies.size(), 1u);  // nothing sent while it waits

  debug->stepButton()->trigger();
  ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() == 2 && debug->waiting(); }));
  EXPECT_EQ(model().replies[1], "ACTION=STEP");
  EXPECT_EQ(Cell(debug->grid(), 1, 1), "Price");
  EXPECT_EQ(Cell(debug->grid(), 3, 1), "");
  debug->runButton()->trigger();
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  EXPECT_EQ(model().replies[2], "ACTION=RUN");
  EXPECT_EQ(debug->status(), "Executing ");
  EXPECT_FALSE(debug->runButton()->isEnabled());
}

TEST_F(DebugFormTest, TheWaitingDebuggerStaysAndIsUsedByKeys) {
  // A close from the window manager leaves the debugger on screen, since
  // nothing else can continue the run; Tab reaches its six buttons and Space
  // presses Single Step.
  model().stops = {"SINGLESTEP,Main,Colour,Car,\"@ASK Colour\"", "END,1"};
  bool ended = false;
  std::unique_ptr<TInference> owned = StartDebugRun(ended);
  TInference& run = *owned;
  TXDebugForm* debug = run.debugger();
  ASSERT_NE(debug, nullptr);
  // A tool window without border icons: no frame of the window manager's,
  // which would draw them whatever the window asks, but a title of its own
  // and a grip to size it.
  EXPECT_TRUE(debug->windowFlags() & Qt::FramelessWindowHint);
  for (Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowMinimizeButtonHint,
                                Qt::WindowMaximizeButtonHint, Qt::WindowSystemMenuHint})
    EXPECT_FALSE(debug->windowFlags() & button);
  auto* title = debug->findChild<QLabel*>("Caption");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Debug");
  EXPECT_TRUE(title->isVisible());
  EXPECT_NE(debug->findChild<QSizeGrip*>(), nullptr);
  EXPECT_FALSE(debug->close());
  EXPECT_TRUE(debug->isVisible());
  EXPECT_TRUE(debug->waiting());

  debug->activateWindow();
  QApplication::setActiveWindow(debug);
  std::set<QString> reached;
  QWidget* step = nullptr;
  for (int i = 0; i < 12; ++i) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : debug, Qt::Key_Tab);
    QWidget* focus = QApplication::focusWidget();
    if (!focus) continue;
    reached.insert(focus->accessibleName());
    if (focus->accessibleName() == "Single Step") step = focus;
  }
  for (const char* name :
       {"Run", "Single Step", "Set Breakpoint", "Set Watch", "Always On Top", "Help"})
    EXPECT_TRUE(reached.count(name)) << name;
  ASSERT_NE(step, nullptr);
  step->setFocus();
  QTest::keyClick(step, Qt::Key_Space);
  ProcessUntil([&] { return ended; });
  EXPECT_TRUE(ended);
  EXPECT_EQ(model().replies.back(), "ACTION=STEP");
}

TEST_F(DebugFormTest, SpaceStepsAgainAndAgainFromTheButtonItPressed) {
  // A keyboard user steps with Space: the pressed button is disabled while
  // the step runs, and the focus comes back to it when the debugger waits
  // again, so the next Space steps again (it used to open the breakpoints
  // window, the next button). Run, pressed at a breakpoint, is found again
  // the same way.
  model().stops = {"SINGLESTEP,Main,Colour,Car,\"@ASK Colour\"",
                   "SINGLESTEP,Main,Price,,\"@ASSIGN Pr\xe9is = 1\"",
                   "SINGLESTEP,Main,Price,,\"@DO Price\"", "SINGLESTEP,Main,Price,,\"@DO Fin\"",
                   "END,1"};
  bool ended = false;
  std::unique_ptr<TInference> owned = StartDebugRun(ended);
  TXDebugForm* debug = owned->debugger();
  ASSERT_NE(debug, nullptr);
  debug->activateWindow();
  QApplication::setActiveWindow(debug);
  QWidget* step = debug->findChild<QToolBar*>()->widgetForAction(debug->stepButton());
  QWidget* runOn = debug->findChild<QToolBar*>()->widgetForAction(debug->runButton());
  ASSERT_NE(step, nullptr);
  ASSERT_NE(runOn, nullptr);
  step->setFocus();
  for (size_t replies = 2; replies <= 3; ++replies) {
    ASSERT_EQ(QApplication::focusWidget(), step);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(
        ProcessUntil([&] { return model().replies.size() == replies && debug->waiting(); }));
    EXPECT_EQ(model().replies.back(), "ACTION=STEP");
  }
  EXPECT_EQ(QApplication::focusWidget(), step);
  EXPECT_EQ(debug->findChild<TXBreakForm*>(), nullptr);
  // Run goes on to the next stop the engine makes (a breakpoint here).
  runOn->setFocus();
  QTest::keyClick(runOn, Qt::Key_Space);
  ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() == 4 && debug->waiting(); }));
  EXPECT_EQ(model().replies.back(), "ACTION=RUN");
  EXPECT_EQ(QApplication::focusWidget(), runOn);
  QTest::keyClick(runOn, Qt::Key_Space);
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
}

// Each wait brings the debugger to the front with the keyboard on the button
// pressed last (Single Step at first), so a keyboard user steps at once,
// wherever the keyboard was while the step ran; only a focus the person put
// elsewhere in the debugger meanwhile stays where it is.
TEST_F(DebugFormTest, EachWaitTakesTheKeyboardForTheNextStep) {
  enum class Press { kSpaceOnStep, kClickOnRun, kFromTheRun };
  enum class Meanwhile { kNothing, kInTheHostWindow, kOnSetWatch };
  const struct {
    const char* what;
    Press press;
    Meanwhile meanwhile;
    const char* focused;  // at the next wait
    const char* reply;
  } cases[] = {
      {"Space on Single Step", Press::kSpaceOnStep, Meanwhile::kNothing, "Single Step",
       "ACTION=STEP"},
      {"a click on Run", Press::kClickOnRun, Meanwhile::kNothing, "Run", "ACTION=RUN"},
      {"a step chosen by the run itself", Press::kFromTheRun, Meanwhile::kNothing, "Single Step",
       "ACTION=STEP"},
      {"Space, then a click in the host window", Press::kSpaceOnStep, Meanwhile::kInTheHostWindow,
       "Single Step", "ACTION=STEP"},
      {"Run, then a click in the host window", Press::kClickOnRun, Meanwhile::kInTheHostWindow,
       "Run", "ACTION=RUN"},
      {"Space, then Tab to Set Watch", Press::kSpaceOnStep, Meanwhile::kOnSetWatch, "Set Watch",
       "ACTION=STEP"},
  };
  auto* hostField = new QLineEdit(&host);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model().stops = {"SINGLESTEP,Main,Colour,Car,\"@ASK Colour\"",
                     "SINGLESTEP,Main,Price,,\"@DO Pr\xe9is\"", "END,1"};
    model().replies.clear();
    // The person works in the host window when the run starts.
    host.activateWindow();
    QApplication::setActiveWindow(&host);
    hostField->setFocus();
    bool ended = false;
    std::unique_ptr<TInference> owned = StartDebugRun(ended);
    TXDebugForm* debug = owned->debugger();
    ASSERT_NE(debug, nullptr);
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == debug; }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName().toStdString(), "Single Step");
    QToolBar* bar = debug->findChild<QToolBar*>();
    switch (c.press) {
      case Press::kSpaceOnStep:
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        break;
      case Press::kClickOnRun:
        QTest::mouseClick(bar->widgetForAction(debug->runButton()), Qt::LeftButton);
        break;
      case Press::kFromTheRun:
        debug->stepButton()->trigger();
        break;
    }
    // What the person does while the step runs.
    if (c.meanwhile == Meanwhile::kInTheHostWindow) {
      host.activateWindow();
      QApplication::setActiveWindow(&host);
      hostField->setFocus(Qt::MouseFocusReason);
    } else if (c.meanwhile == Meanwhile::kOnSetWatch) {
      bar->widgetForAction(debug->findChild<QAction*>("EvalBut"))->setFocus(Qt::TabFocusReason);
    }
    ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() == 2 && debug->waiting(); }));
    EXPECT_EQ(model().replies.back(), c.reply);
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == debug; }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName().toStdString(), c.focused);
    debug->stepButton()->trigger();
    ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  }
}

// Another program may take the debugger's native window away (xdotool's
// windowclose, a window manager's destroy of the window): as with the window
// manager's close, the waiting debugger stays on screen, at once when it
// waits, else at its next wait, where it was and with the keyboard.
TEST_F(DebugFormTest, AWindowTakenAwayFromOutsideComesBack) {
  const struct {
    const char* what;
    bool whileWaiting;
  } cases[] = {{"while it waits", true}, {"while the step runs", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    model().stops = {"SINGLESTEP,Main,Colour,Car,\"@ASK Colour\"",
                     "SINGLESTEP,Main,Price,,\"@DO Price\"", "END,1"};
    model().replies.clear();
    bool ended = false;
    std::unique_ptr<TInference> owned = StartDebugRun(ended);
    TXDebugForm* debug = owned->debugger();
    ASSERT_NE(debug, nullptr);
    ASSERT_TRUE(debug->waiting());
    ProcessEvents();
    const QPoint place = debug->pos();
    size_t replies = 1;
    if (!c.whileWaiting) {
      debug->stepButton()->trigger();
      replies = 2;
    }
    debug->windowHandle()->destroy();
    ASSERT_TRUE(
        ProcessUntil([&] { return model().replies.size() == replies && debug->waiting(); }));
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == debug; }));
    EXPECT_TRUE(debug->isVisible());
    ASSERT_NE(debug->windowHandle(), nullptr);
    EXPECT_NE(debug->windowHandle()->handle(), nullptr);
    EXPECT_TRUE(debug->windowHandle()->isExposed());
    EXPECT_EQ(debug->pos(), place);
    EXPECT_TRUE(debug->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(debug->status(), "Stopped     (Single Step Mode)");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->accessibleName().toStdString(), "Single Step");
    // The person steps on from the keyboard.
    while (!ended && debug->waiting()) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
      ProcessUntil([&] { return ended || debug->waiting(); });
    }
    ASSERT_TRUE(ProcessUntil([&] { return ended; }));
    EXPECT_EQ(model().replies.back(), "ACTION=STEP");
  }
}

TEST_F(DebugFormTest, Watches) {
  TXDebugForm debug(&host, ServerLink::CreateByProgId());
  model().values["Colour"] = "\"Red\"";
  model().values["Price"] = "";
  EXPECT_TRUE(debug.AddWatch("Colour"));
  EXPECT_FALSE(debug.AddWatch("Colour"));  // the same item once
  EXPECT_FALSE(debug.AddWatch(""));
  EXPECT_TRUE(debug.AddWatch("Price"));
  EXPECT_TRUE(debug.AddWatch("Gone"));
  debug.RefreshWatches();
  ASSERT_EQ(debug.watchGrid()->rowCount(), 4);  // always one empty row at the end
  EXPECT_EQ(Cell(debug.watchGrid(), 0, 1), "Red");
  EXPECT_EQ(Cell(debug.watchGrid(), 1, 1), "N/A");  // an empty value
  EXPECT_EQ(Cell(debug.watchGrid(), 2, 1), "");     // cannot be read: unchanged
  model().values.erase("Colour");
  debug.RefreshWatches();
  EXPECT_EQ(Cell(debug.watchGrid(), 0, 1), "Red");  // keeps its last value

  // Moving the splitter between "Item" and "Data" moves both grids' columns.
  debug.show();
  QSplitter* splitter = debug.splitter();
  splitter->setSizes({220, 300});
  ProcessEvents();
  const int item = splitter->widget(0)->width() + splitter->handleWidth();
  EXPECT_EQ(debug.grid()->columnWidth(0), item);
  EXPECT_EQ(debug.watchGrid()->columnWidth(0), item);
  EXPECT_EQ(debug.grid()->columnWidth(0) + debug.grid()->columnWidth(1),
            debug.grid()->viewport()->width());
  debug.resize(debug.width() + 100, debug.height());
  ProcessEvents();
  EXPECT_EQ(debug.watchGrid()->columnWidth(0) + debug.watchGrid()->columnWidth(1),
            debug.watchGrid()->viewport()->width());

  // A quoted answer is one quoted value; a bare one is taken whole.
  struct Case {
    std::string answer, shown;
  };
  for (const Case& c : {Case{"\"a\"\"b\"", "a\"b"}, Case{"\"x\",\"y\"", "x"},
                        Case{"12:30", "12:30"}, Case{"3,5", "3,5"}, Case{"\"\"", "N/A"}}) {
    SCOPED_TRACE(c.answer);
    model().values["Price"] = c.answer;
    debug.RefreshWatches();
    EXPECT_EQ(Cell(debug.watchGrid(), 1, 1), c.shown);
  }
}

TEST_F(DebugFormTest, AddWatchListAndArrayElements) {
  TXDebugForm debug(&host, ServerLink::CreateByProgId());
  TXAddWatch* watch = debug.SetWatch();
  std::vector<std::string> names;
  for (int i = 0; i < watch->list()->count(); ++i)
    names.push_back(watch->list()->item(i)->text().toStdString());
  EXPECT_EQ(names, (std::vector<std::string>{"Areas", "Colour", "Price"}));  // sorted
  EXPECT_EQ(watch->GetWatchPoint(), std::optional<std::string>(""));         // nothing chosen
  bremox::testing::SaveScreenshot(watch, "add_watch_window");

  // Cancel adds nothing.
  watch->list()->setCurrentRow(1);
  watch->cancelButton()->click();
  ProcessEvents();
  EXPECT_EQ(debug.watchGrid()->rowCount(), 1);

  // The array, first in the list: its element 2,3 when that element exists.
  model().values["Areas[2,3]"] = "12";
  watch = debug.SetWatch();
  watch->list()->setCurrentRow(0);
  EXPECT_TRUE(watch->firstIndex()->isEnabled());
  watch->firstIndex()->setText("2");
  watch->secondIndex()->setText("3");
  EXPECT_EQ(watch->GetWatchPoint(), std::optional<std::string>("Areas[2,3]"));
  watch->secondIndex()->setText("9");
  EXPECT_EQ(watch->GetWatchPoint(), std::nullopt);
  watch->okButton()->click();
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text, "Array Dimension Error.");
  EXPECT_TRUE(watch->isVisible());  // stays open
  // Only digits and editing keys: anything else beeps, pasting does nothing.
  watch->secondIndex()->setFocus();
  QTest::keyClicks(watch->secondIndex(), "x-");
  EXPECT_EQ(watch->secondIndex()->text(), "9");
  EXPECT_EQ(notifier.beeps, 2);
  QApplication::clipboard()->setText("4");
  QTest::keySequence(watch->secondIndex(), QKeySequence::Paste);
  EXPECT_EQ(watch->secondIndex()->text(), "9");
  QTest::keyClick(watch->secondIndex(), Qt::Key_Backspace);
  EXPECT_EQ(watch->secondIndex()->text(), "");
  QTest::keyClicks(watch->secondIndex(), "3");
  EXPECT_EQ(notifier.beeps, 2);
  watch->okButton()->click();
  ProcessEvents();
  EXPECT_EQ(Cell(debug.watchGrid(), 0, 0), "Areas[2,3]");
  EXPECT_EQ(Cell(debug.watchGrid(), 0, 1), "12");

  // A plain item leaves the indices disabled.
  watch = debug.SetWatch();
  watch->list()->setCurrentRow(1);
  EXPECT_FALSE(watch->firstIndex()->isEnabled());
  watch->okButton()->click();
  ProcessEvents();
  EXPECT_EQ(Cell(debug.watchGrid(), 1, 0), "Colour");
  EXPECT_EQ(debug.watchGrid()->rowCount(), 3);
}

TEST_F(DebugFormTest, BreakpointWindowSetsBreakpointsInTheEngine) {
  TXDebugForm debug(&host, ServerLink::CreateByProgId());
  TXBreakForm* breaks = debug.SetBreakpoint();
  EXPECT_EQ(debug.SetBreakpoint(), breaks);  // created once and kept
  EXPECT_FALSE(breaks->delButton()->isEnabled());
  TXAddWatch* choose = breaks->Add();
  choose->list()->setCurrentRow(2);
  choose->okButton()->click();
  ProcessEvents();
  ASSERT_EQ(breaks->list()->count(), 1);
  EXPECT_EQ(breaks->list()->item(0)->text(), "Price");
  EXPECT_EQ(model().CallsOf("AddBreakpoint"), (std::vector<std::string>{"AddBreakpoint(Price)"}));
  EXPECT_FALSE(breaks->AddBreakpoint("Price"));  // listed once
  model().status["AddBreakpoint"] = -20;
  EXPECT_FALSE(breaks->AddBreakpoint("Colour"));
  EXPECT_EQ(breaks->list()->count(), 1);
}

}  // namespace
}  // namespace bremox::control
