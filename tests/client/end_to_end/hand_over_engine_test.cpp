// The order form over the real engine: however OK is pressed after a value
// is typed (a click, its function key, its mnemonic, Enter, two clicks at
// once), the value's update event runs once before the can-exit procedure,
// which runs once, and the dialog's answer follows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_numeric.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/recording_engine.h"
#include "tests/support/hand_over_app.h"

namespace bremox::control {
namespace {

using namespace bremox::widgets;

class HandOverEngineTest : public RecordingEngineTest {
 protected:
  template <typename Widget>
  static Widget* Find(TXDialog* dialog, const std::string& item) {
    for (const auto& c : dialog->controls())
      if (auto* w = qobject_cast<Widget*>(c.widget); w && w->tiedItem() == item) return w;
    return nullptr;
  }
  static TXButton* Ok(TXDialog* dialog) {
    for (const auto& c : dialog->controls())
      if (auto* b = qobject_cast<TXButton*>(c.widget); b && b->text() == "&OK") return b;
    return nullptr;
  }
};

TEST_F(HandOverEngineTest, EveryWayOfPressingOkRunsTheEventAndTheCanExitProcedureOnce) {
  // 1 the start, 2 an update event, 3 the can-exit procedure, 4 after the
  // dialog. A date typed after the number (left for the date: its event
  // ran) adds its own 2.
  enum class Field { kNumber, kDate };
  struct Case {
    const char* name;
    Field field;
    std::function<void(QWidget* field, TXButton* ok)> press;
    const char* said;
  };
  const auto key = [](Qt::Key k, Qt::KeyboardModifiers m = {}) {
    return [k, m](QWidget* field, TXButton*) { QTest::keyClick(field, k, m); };
  };
  const auto clicks = [](int n) {
    return [n](QWidget*, TXButton* ok) {
      for (int i = 0; i < n; ++i) QTest::mouseClick(ok, Qt::LeftButton);
    };
  };
  const Case cases[] = {
      {"number, a click on OK", Field::kNumber, clicks(1), "Trail=1234; Qty=7"},
      {"number, two clicks at once", Field::kNumber, clicks(2), "Trail=1234; Qty=7"},
      {"number, Enter", Field::kNumber, key(Qt::Key_Return), "Trail=1234; Qty=7"},
      {"number, F6", Field::kNumber, key(Qt::Key_F6), "Trail=1234; Qty=7"},
      {"number, Alt+O", Field::kNumber, key(Qt::Key_O, Qt::AltModifier), "Trail=1234; Qty=7"},
      {"date, a click on OK", Field::kDate, clicks(1), "Trail=12234; Qty=7"},
      {"date, Enter", Field::kDate, key(Qt::Key_Return), "Trail=12234; Qty=7"},
      {"date, F6", Field::kDate, key(Qt::Key_F6), "Trail=12234; Qty=7"},
      {"date, Alt+O", Field::kDate, key(Qt::Key_O, Qt::AltModifier), "Trail=12234; Qty=7"},
  };
  const std::string file = dir.path().toStdString() + "/order.kqa";
  ASSERT_TRUE(kq::testing::HandOverApplication().WriteFile(file));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    notifier.messages.clear();
    runs.clear();
    TActiveKqClient control;
    QSignalSpy done(&control, &TActiveKqClient::OnDone);
    control.resize(480, 320);
    control.SetFileName(file);
    control.show();
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
    TXDialog* order = AwaitDialog(control, "Order");
    ASSERT_NE(order, nullptr);
    TXNumeric* qty = Find<TXNumeric>(order, "Qty");
    auto* due = Find<TXDateEdit>(order, "Due");
    TXButton* ok = Ok(order);
    ASSERT_TRUE(qty && due && ok);
    qty->edit()->setFocus(Qt::TabFocusReason);
    qty->edit()->selectAll();
    QTest::keyClicks(qty->edit(), "7");
    QWidget* field = qty->edit();
    if (c.field == Field::kDate) {
      // The number is left for the date; its event runs before the date is typed.
      due->setFocus(Qt::TabFocusReason);
      ASSERT_TRUE(ProcessUntil([&] {
        return runs.size() >= 2 && control.runObject() && control.runObject()->awaitingAnswer();
      }));
      QTest::keyClicks(due, "09");
      field = due;
    }
    c.press(field, ok);
    ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000)) << [&] {
      std::string seen;
      for (const RunRecord& r : runs) seen += r.action + " -> " + r.stop + "\n";
      for (const std::string& m : notifier.messages) seen += "said: " + m + "\n";
      return seen;
    }();
    EXPECT_TRUE(done.at(0).at(0).toBool());
    EXPECT_EQ(notifier.messages, std::vector<std::string>{c.said});
    bremox::testing::SaveScreenshot(&control, "e2e_hand_over_end");
  }
  // For a person to hold in kqclient by hand, beside the screenshots.
  if (const char* shots = std::getenv("KQ_SCREENSHOTS"))
    EXPECT_TRUE(kq::testing::HandOverApplication().WriteFile(std::string(shots) + "/order.kqa"));
}

}  // namespace
}  // namespace bremox::control
