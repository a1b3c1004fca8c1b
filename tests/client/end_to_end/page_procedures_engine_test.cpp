// The page planner over the real engine: a number typed and OK clicked at
// once runs the number's update event before the exit; page procedures run
// for tab clicks and for a macro's SETFOCUS onto another page, in the order
// the pages changed; an obligatory date its object hides holds no one up.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <string>
#include <vector>

#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_numeric.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/recording_engine.h"
#include "tests/support/pages_app.h"

namespace bremox::control {
namespace {

using namespace bremox::widgets;

class PageProceduresEngineTest : public RecordingEngineTest {
 protected:
  TXDialog* Start(TActiveKqClient& control) {
    const std::string file = dir.path().toStdString() + "/pages.kqa";
    EXPECT_TRUE(kq::testing::PagesApplication().WriteFile(file));
    control.resize(640, 480);
    control.SetFileName(file);
    control.show();
    control.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&control));
    return AwaitDialog(control, "Planner");
  }
  // The run waits for the person again after `count` runs.
  bool WaitsAfter(TActiveKqClient& control, size_t count) {
    return ProcessUntil([&] {
      TInference* run = control.runObject();
      return runs.size() >= count && run && run->awaitingAnswer();
    });
  }
  static TXButton* Button(TXDialog* dialog, const std::string& caption) {
    for (const auto& c : dialog->controls())
      if (auto* b = qobject_cast<TXButton*>(c.widget); b && b->text().toStdString() == caption)
        return b;
    return nullptr;
  }
  static TXNumeric* Number(TXDialog* dialog, const std::string& item) {
    for (const auto& c : dialog->controls())
      if (auto* n = qobject_cast<TXNumeric*>(c.widget); n && n->tiedItem() == item) return n;
    return nullptr;
  }
  std::vector<std::string> Actions() const {
    std::vector<std::string> out;
    for (const RunRecord& r : runs) out.push_back(r.action);
    return out;
  }
};

TEST_F(PageProceduresEngineTest, ANumberTypedAndOkClickedAtOnceRunsItsUpdateEventFirst) {
  TActiveKqClient control;
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  TXDialog* planner = Start(control);
  ASSERT_NE(planner, nullptr);
  TXNumeric* width = Number(planner, "Width");
  ASSERT_NE(width, nullptr);
  width->edit()->setFocus(Qt::TabFocusReason);
  width->edit()->selectAll();
  QTest::keyClicks(width->edit(), "12");
  // Press and release of OK in one pass, as a tap gives them.
  QTest::mouseClick(Button(planner, "OK"), Qt::LeftButton);
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  const std::vector<std::string> actions = Actions();
  const auto event = std::find(actions.begin(), actions.end(), "ACTION=DLGEVENT,Width,3");
  const auto ok = std::find(actions.begin(), actions.end(), "ACTION=OK");
  EXPECT_NE(event, actions.end());
  EXPECT_LT(event, ok);
  // The event ran for the change (once more than for the dialog's opening);
  // the hidden obligatory date stopped nothing.
  ASSERT_FALSE(notifier.messages.empty());
  EXPECT_EQ(notifier.messages.back(), "Trail 1, changes 2");
  EXPECT_EQ(notifier.messages.size(), 1u) << notifier.messages.front();
}

TEST_F(PageProceduresEngineTest, PageProceduresRunInTheOrderThePagesChanged) {
  // The engine enters Alpha as the dialog opens (1). Beta by a click on its
  // tab (Alpha left, Beta entered: 2, 3); then Go (5)
  // moves the focus onto Length on Alpha: Beta left, Alpha entered (4, 1)
  // once the SETFOCUS is answered and the dialog answers again.
  TActiveKqClient control;
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  TXDialog* planner = Start(control);
  ASSERT_NE(planner, nullptr);
  ASSERT_EQ(planner->pageControls().size(), 1u);
  TNewPageControl* pages = planner->pageControls()[0];
  ASSERT_EQ(pages->currentIndex(), 0);
  const size_t shown = runs.size();
  size_t before = runs.size();
  QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
  ASSERT_TRUE(WaitsAfter(control, before + 2));
  EXPECT_EQ(pages->currentIndex(), 1);
  before = runs.size();
  QTest::mouseClick(Button(planner, "Go"), Qt::LeftButton);
  ASSERT_TRUE(WaitsAfter(control, before + 4));
  ProcessUntil([] { return false; }, 150);
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_EQ(QApplication::focusWidget(), Number(planner, "Length")->edit());
  const std::vector<std::string> actions = Actions();
  EXPECT_EQ(std::vector<std::string>(actions.begin() + shown, actions.end()),
            (std::vector<std::string>{"ACTION=MACRO,LeaveAlpha", "ACTION=MACRO,EnterBeta",
                                      "ACTION=MACRO,Go", "ACTION=OK", "ACTION=MACRO,LeaveBeta",
                                      "ACTION=MACRO,EnterAlpha"}));
  bremox::testing::SaveScreenshot(&control, "e2e_pages_after_set_focus");
  QTest::mouseClick(Button(planner, "OK"), Qt::LeftButton);
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  ASSERT_FALSE(notifier.messages.empty());
  EXPECT_EQ(notifier.messages.back(), "Trail 123541, changes 1");
  EXPECT_EQ(notifier.messages.size(), 1u) << notifier.messages.front();
}

}  // namespace
}  // namespace bremox::control
