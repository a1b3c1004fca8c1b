/*
 * Checks the progress display of an optimisation at three levels: the graph alone, a handler fed
 * numbered commands with comma-separated arguments, and whole runs. At handler level, command 1
 * opens the window, 2 and 3 report progress, 5 refreshes the details and 4 finishes; each returns
 * the reply meant for the engine. The run tests script the engine instead: model().stops lists
 * what it stops for, and model().replies collects what it was answered. Commands 2 to 5 need an
 * earlier command 1, or the answer is ACTION=EXIT.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/inference.h"
#include "client/control/run/optimisation_handler.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/bom_form.h"
#include "client/control/windows/fast_graph.h"
#include "client/control/windows/opt_details.h"
#include "client/control/windows/optimisation_form.h"
#include "client/widgets/reply_fields.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;

class OptimisationTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(640, 480);
    host.show();
  }
  // Parent of the graphs, handlers, runs and forms below. As a fixture member it outlives them,
  // since they are locals of the test bodies.
  QWidget host;
};

TEST_F(OptimisationTest, GraphCountsPointsAndRange) {
  tFastGraph graph(&host);
  graph.resize(200, 120);
  // The limit is the graph's width, one value per pixel column: 250 does not fit in 200, so a
  // message is raised and the count stays 0.
  graph.SetCount(250);
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            "Number of X values must be in range 0 <= numberVals <= 200");
  EXPECT_EQ(graph.count(), 0);
  // With a count of 0 there is no valid index, so even the first is refused and no data is stored.
  graph.SetValue(1, 3.0);
  ASSERT_EQ(notifier.messages.size(), 2u);
  EXPECT_EQ(notifier.messages[1].text, "Index out of range");
  EXPECT_FALSE(graph.hasData());

  // One point draws no line; positive values put the y axis at 0.
  graph.SetCount(5);
  // Indexes start at 1 and may be set with gaps: of five places only 3 and 5 are filled, and only
  // filled ones become points.
  graph.SetValue(3, 4.0);
  EXPECT_EQ(graph.PlotPoints().size(), 1u);
  graph.SetValue(5, 8.0);
  EXPECT_EQ(graph.smallest(), 0.0);
  EXPECT_EQ(graph.largest(), 8.0);
  const auto points = graph.PlotPoints();
  ASSERT_EQ(points.size(), 2u);
  EXPECT_LT(points[1].y(), points[0].y());  // higher cost, higher on screen
  // The last of the five places lands on the last pixel column, 199 for a width of 200.
  EXPECT_EQ(points[1].x(), graph.width() - 1);
  // Negative values keep their own minimum.
  graph.SetValue(1, -2.0);
  EXPECT_EQ(graph.smallest(), -2.0);
  // Still the two messages from the refused calls: none of the later values was out of range.
  EXPECT_EQ(notifier.messages.size(), 2u);
}

TEST_F(OptimisationTest, BestCostFollowsTheDirection) {
  struct Case {
    int direction;
    const char* shown;
  };
  // The reports bring 7 and then 5. Direction 0 looks for the lowest cost and shows 5.00;
  // direction 1 looks for the highest and keeps 7.00, although 5 came later.
  for (const Case& c : {Case{0, "5.00"}, Case{1, "7.00"}}) {
    SCOPED_TRACE(c.direction);
    TOptimisationHandler handler(nullptr, &host, ServerLink::CreateByProgId());
    EXPECT_EQ(handler.HandleOptimisation(1, "10," + std::to_string(c.direction) + ",1"),
              "ACTION=OK");
    EXPECT_TRUE(handler.optimising());
    EXPECT_EQ(handler.HandleOptimisation(3, "1,7,9"), "ACTION=OK");
    EXPECT_EQ(handler.HandleOptimisation(3, "2,5,6.5"), "ACTION=OK");
    EXPECT_EQ(handler.window()->bestCostText(), c.shown);
    // The last report was numbered 2, and the window shows one more than that.
    EXPECT_EQ(handler.window()->generationText(), "3");
    bremox::testing::SaveScreenshot(&host, "optimisation_window");
  }
}

TEST_F(OptimisationTest, StopAndCommandsWithoutAnOptimisation) {
  TOptimisationHandler handler(nullptr, &host, ServerLink::CreateByProgId());
  for (int command : {2, 3, 4, 5})
    EXPECT_EQ(handler.HandleOptimisation(command, "1,2,3"), "ACTION=EXIT");
  // A command number outside the known ones is answered OK even with nothing open, unlike 2 to 5.
  EXPECT_EQ(handler.HandleOptimisation(9, ""), "ACTION=OK");
  handler.HandleOptimisation(1, "10,0,1");
  EXPECT_EQ(handler.HandleOptimisation(1, "20,0,1"), "ACTION=OK");  // ignored while one is open
  // The second opening asked for 20 values; a count of 10 shows that the first window was left
  // alone.
  EXPECT_EQ(handler.window()->bestGraph()->count(), 10);
  EXPECT_EQ(handler.HandleOptimisation(2, "40"), "ACTION=OK");
  EXPECT_EQ(handler.window()->individualText(), "40%");
  handler.window()->actionButton()->click();  // Stop
  EXPECT_FALSE(handler.window()->actionButton()->isEnabled());
  // Stop does not close the window. The engine hears of it through the answer to its next progress
  // command, and its finishing command is still accepted after that.
  EXPECT_EQ(handler.HandleOptimisation(2, "50"), "ACTION=EXIT");
  // The last argument, 0, lets the window close at once; with 1 it stays open until the user
  // presses OK.
  EXPECT_EQ(handler.HandleOptimisation(4, "3,4,0"), "ACTION=OK");
  EXPECT_FALSE(handler.optimising());
  EXPECT_EQ(handler.window(), nullptr);
  // A first argument that is not a number is not turned into a reply: the exception reaches the
  // caller.
  EXPECT_THROW(handler.HandleOptimisation(1, "x,0,1"), bremox::widgets::ConversionError);
}

TEST_F(OptimisationTest, DetailsShowItemValues) {
  // The item's value is a quoted list, of which the grid shows only the first entry, without its
  // quotes: 12.5.
  model().values["Cost"] = "\"12.5\",\"other\"";
  model().values["Route"] = "A-B";
  TOptimisationHandler handler(nullptr, &host, ServerLink::CreateByProgId());
  // After the three numbers come pairs of caption and item name, here two, hence two rows. The
  // value column stays empty until command 5 fetches the values.
  handler.HandleOptimisation(1, "10,0,1,\"Total cost\",Cost,Route,Route");
  TXOptDetails* details = handler.details();
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->isWindow());
  ASSERT_EQ(details->grid()->rowCount(), 2);
  EXPECT_EQ(details->grid()->item(0, 0)->text(), "Total cost");
  EXPECT_EQ(details->grid()->item(0, 1)->text(), "");
  EXPECT_EQ(handler.HandleOptimisation(5, ""), "ACTION=OK");
  EXPECT_EQ(details->grid()->item(0, 1)->text(), "12.5");
  EXPECT_EQ(details->grid()->item(1, 1)->text(), "A-B");
  EXPECT_FALSE(details->Update());  // nothing changed
  bremox::testing::SaveScreenshot(details, "optimisation_details");
}

TEST_F(OptimisationTest, AKeptOpenWindowHoldsTheRunUntilOk) {
  model().stops = {"OPTIMISATION,1,5,0,1", "OPTIMISATION,3,1,9,9", "OPTIMISATION,4,1,8,1", "END,1"};
  model().runtimeMenu = "0,Edit,12,FALSE,FALSE,999,";
  TInference run(nullptr, &host, "/apps/plan.kqa", ServerLink::CreateByProgId(), false, false);
  bool ended = false;
  // Queued, so the next step starts from the event loop and not inside the step that has just
  // signalled its end.
  QObject::connect(&run, &TInference::stepDone, &run, &TInference::RunLoop, Qt::QueuedConnection);
  QObject::connect(&run, &TInference::runEnded, &run, [&] { ended = true; });
  run.RunLoop();
  ASSERT_TRUE(ProcessUntil([&] { return run.waiting(); }));
  // The empty reply starts the run, and the two OKs answer the opening and the progress report.
  // The finishing command has no answer yet: its last argument, 1, keeps the window open, and the
  // run waits for the button.
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=OK", "ACTION=OK"}));
  TOptimisation* window = run.optimisation()->window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->actionButton()->text(), "OK");
  EXPECT_TRUE(run.awaitingAnswer());
  bremox::testing::SaveScreenshot(window, "optimisation_kept_open");
  window->actionButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  EXPECT_EQ(model().replies.back(), "ACTION=OK");
  // The click released the held answer, which makes the fourth reply; the engine then reached END.
  EXPECT_EQ(model().replies.size(), 4u);
}

TEST_F(OptimisationTest, ADialogComesUpWhileTheOptimisationWindowIsDisabled) {
  // The engine asks a question in the middle of an optimisation: the progress
  // window takes no input while the dialog is brought up, and is itself
  // again once the dialog is shown.
  model().dialogs["Part"] = {"V,0,0,7,0,10,1,10,2,410,3,250,4,1,5,\"Part\",6,255,255,224", ""};
  model().stops = {"OPTIMISATION,1,5,0,1", "DIALOG,1,Part,,NORMAL"};
  TInference run(nullptr, &host, "/apps/plan.kqa", ServerLink::CreateByProgId(), false, false);
  QObject::connect(&run, &TInference::stepDone, &run, &TInference::RunLoop, Qt::QueuedConnection);
  struct Watch : QObject {
    // Installed on the application, so it sees the events of every widget. It notes whether the
    // progress window was enabled each time a dialog is shown, and returns false so that the event
    // still reaches its target.
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show && qobject_cast<TXDialog*>(o) && run->optimisation())
        if (QWidget* w = run->optimisation()->window()) enabledAtShow.push_back(w->isEnabled());
      return false;
    }
    TInference* run = nullptr;
    std::vector<bool> enabledAtShow;
  } watch;
  watch.run = &run;
  qApp->installEventFilter(&watch);
  run.RunLoop();
  ASSERT_TRUE(ProcessUntil([&] { return run.runner()->FindDialog("Part1") != nullptr; }));
  qApp->removeEventFilter(&watch);
  TOptimisation* window = run.optimisation()->window();
  ASSERT_NE(window, nullptr);
  // (The dialog is laid out shown once while it is built; then shown for the user.)
  ASSERT_FALSE(watch.enabledAtShow.empty());
  // The last entry belongs to the showing meant for the user: the window was still disabled at
  // that moment and is enabled again only afterwards.
  EXPECT_FALSE(watch.enabledAtShow.back());
  EXPECT_TRUE(window->isEnabled());
  EXPECT_TRUE(run.runner()->FindDialog("Part1")->isVisible());
}

TEST_F(OptimisationTest, ConfigurationMenuCommandsWaitWhileOptimising) {
  model().runtimeMenu = "0,Edit,12,FALSE,FALSE,999,";
  bool optimising = true;
  int steps = 0;
  // The first callback stands in for a step of the run and counts its calls; the second tells the
  // form whether an optimisation is open. The form asks it at each command, so changing the flag
  // is enough to let command 12 through.
  TBOMForm form(
      &host, ServerLink::CreateByProgId(), "1\t0\t1\t1\tFALSE\tFALSE\tFALSE\tA\r\n", "x",
      [&](bool, std::string&, bool, bool&, std::optional<std::string>&, std::string&) {
        ++steps;
        return false;
      },
      [&] { return optimising; });
  form.MenuCommand(12);
  EXPECT_EQ(steps, 0);
  optimising = false;
  form.MenuCommand(12);
  EXPECT_EQ(steps, 1);

  // Each control's optimisation is its own.
  TOptimisationHandler first(nullptr, &host, ServerLink::CreateByProgId());
  TOptimisationHandler second(nullptr, &host, ServerLink::CreateByProgId());
  first.HandleOptimisation(1, "5,0,0");
  EXPECT_TRUE(first.optimising());
  EXPECT_FALSE(second.optimising());
  EXPECT_EQ(second.HandleOptimisation(2, "10"), "ACTION=EXIT");
}

TEST_F(OptimisationTest, TheRunsMenuWindowWaitsWhileItsRunOptimises) {
  // A menu command opens an optimisation; the engine comes back to its menu
  // with the optimisation still open, and further commands do nothing.
  model().runtimeMenu = "0,Optimise,12,FALSE,FALSE,999,";
  model().stops = {"MENU", "OPTIMISATION,1,5,0,1", "MENU"};
  TInference run(nullptr, &host, "/apps/plan.kqa", ServerLink::CreateByProgId(), false, false);
  run.RunLoop();
  ASSERT_NE(run.configurationWindow(), nullptr);
  run.configurationWindow()->MenuCommand(12);
  EXPECT_FALSE(run.configurationWindow()->menuRunning());
  // The command went out as ACTION=12,0, the opened optimisation was answered OK, and the engine
  // then stopped at its menu again.
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=12,0", "ACTION=OK"}));
  ASSERT_TRUE(run.optimisation()->optimising());
  run.configurationWindow()->MenuCommand(12);
  // Three calls, as before the second command: it was dropped without reaching the engine.
  EXPECT_EQ(model().CallsOf("Run").size(), 3u);
  // Finished, the optimisation no longer holds the menu back.
  EXPECT_EQ(run.optimisation()->HandleOptimisation(4, "1,8,0"), "ACTION=OK");
  // The earlier stops are used up, so the engine needs another one for the command that now gets
  // through as the fourth call.
  model().stops = {"MENU"};
  run.configurationWindow()->MenuCommand(12);
  EXPECT_EQ(model().CallsOf("Run").size(), 4u);
}

}  // namespace
}  // namespace bremox::control
