// The example's "Parts" dialog against the real engine: the object grid
// shows the components with the ones that do not fit the bicycle marked
// invalid, a row chosen in the grid becomes the engine's selection, and OK
// ends the run.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_usc.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

using bremox::widgets::TXUSC;

class PartsEngineTest : public EngineTest {
 protected:
  static int RowOf(TXUSC* grid, const QString& name) {
    for (int i = 0; i < grid->RowCountShown(); ++i)
      if (grid->RowText(i, 0) == name) return i;
    return -1;
  }
  static void Press(TXUSC* grid, int row) {
    QRect r = grid->RowRect(row);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
  }
};

TEST_F(PartsEngineTest, ARowChosenInTheGridIsTheEnginesSelection) {
  std::string file = dir.path().toStdString() + "/parts.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication("@ASSIGN BikeType = 'Racing'\r\n@DO Parts\r\n")
                  .WriteFile(file));
  TActiveKqClient control;
  control.resize(800, 600);
  control.SetFileName(file);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.show();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name(), "Parts");
  TXUSC* grid = nullptr;
  for (const auto& c : dialog->controls())
    if (auto* g = qobject_cast<TXUSC*>(c.widget)) grid = g;
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->tiedItem(), "Components");
  ASSERT_TRUE(ProcessUntil([&] { return grid->RowCountShown() == 7; }));
  // Name, kind, brand, weight and price; the forks and tyres of other
  // bicycles do not fit a racing bicycle.
  EXPECT_EQ(grid->model()->columnCount(), 5);
  EXPECT_EQ(grid->typeLetters(), "TTTFF");
  for (const char* name : {"Suspension fork", "Steel fork", "Knobby tyres"})
    EXPECT_EQ(grid->RowValidity(RowOf(grid, name)), 'I') << name;
  for (const char* name : {"Carbon fork", "Chain", "Gel saddle", "Road tyres"})
    EXPECT_EQ(grid->RowValidity(RowOf(grid, name)), 'V') << name;
  EXPECT_EQ(grid->RowText(RowOf(grid, "Carbon fork"), 4), "320.00");
  bremox::testing::SaveScreenshot(&control, "e2e_parts_dialog");

  ServerLink server = control.server();
  uint64_t runs = server.CallCount("Run");
  Press(grid, RowOf(grid, "Carbon fork"));
  EXPECT_EQ(server.CallCount("SetUSCselections"), 1u);
  // The dialog event goes with the next step; the engine sends the dialog again.
  ASSERT_TRUE(ProcessUntil([&] { return server.CallCount("Run") > runs && ShownDialog(control); }));
  ProcessUntil([&] { return false; }, 300);
  std::string selection;
  ASSERT_EQ(server.GetUSCdata("Components", 1, selection), 0);
  EXPECT_EQ(selection, "0");  // the first component, 0-based
  ASSERT_EQ(ShownDialog(control), dialog);
  EXPECT_EQ(grid->GetSelectionText(), "1");
  EXPECT_TRUE(grid->RowSelected(RowOf(grid, "Carbon fork")));
  // A component that does not fit cannot be chosen.
  Press(grid, RowOf(grid, "Knobby tyres"));
  EXPECT_EQ(server.CallCount("SetUSCselections"), 1u);
  EXPECT_FALSE(grid->RowSelected(RowOf(grid, "Knobby tyres")));
  bremox::testing::SaveScreenshot(&control, "e2e_parts_dialog_chosen");

  ASSERT_NE(dialog->okButton(), nullptr);
  dialog->okButton()->click();
  ASSERT_TRUE(ProcessUntil(
      [&] {
        for (auto* b : control.page()->findChildren<QPushButton*>())
          if (b->isVisible() && b->text().remove('&') == "OK" &&
              !qobject_cast<bremox::widgets::TXButton*>(b))
            b->click();
        return done.count() > 0;
      },
      20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front();
}

// A double click on a component: chosen once, one selection call, and the
// dialog completes as a double click in a list does: the run goes on past
// Parts with the component the engine's selection.
TEST_F(PartsEngineTest, ADoubleClickedRowIsChosenOnceAndCompletesTheDialog) {
  std::string file = dir.path().toStdString() + "/parts.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication("@ASSIGN BikeType = 'Racing'\r\n@DO Parts\r\n")
                  .WriteFile(file));
  TActiveKqClient control;
  control.resize(800, 600);
  control.SetFileName(file);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.show();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  TXUSC* grid = nullptr;
  for (const auto& c : dialog->controls())
    if (auto* g = qobject_cast<TXUSC*>(c.widget)) grid = g;
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return grid->RowCountShown() == 7; }));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));

  ServerLink server = control.server();
  QRect r = grid->RowRect(RowOf(grid, "Chain"));
  QWidget* top = grid->window();
  QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, {},
                     grid->viewport()->mapTo(top, r.center()));
  EXPECT_EQ(server.CallCount("SetUSCselections"), 1u);
  EXPECT_EQ(server.CallCount("SetUSCselection"), 0u);
  // The windows after Parts are answered as the person would, with OK.
  ASSERT_TRUE(ProcessUntil(
      [&] {
        for (auto* b : control.page()->findChildren<QPushButton*>())
          if (b->isVisible() && b->text().remove('&') == "OK" &&
              !qobject_cast<bremox::widgets::TXButton*>(b))
            b->click();
        return done.count() > 0;
      },
      20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_EQ(server.CallCount("SetUSCselections"), 1u);
  std::string selection;
  ASSERT_EQ(server.GetUSCdata("Components", 1, selection), 0);
  EXPECT_EQ(selection, "3");  // the fourth component, 0-based
  EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front();
}

}  // namespace
}  // namespace bremox::control
