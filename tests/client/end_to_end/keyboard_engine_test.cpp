// The example consultation held with the keyboard alone, against the real
// engine: every key goes to the widget that has the focus, as a person's
// keys do. Tab and Shift+Tab go round each dialog's controls, the arrow keys
// choose within a radio group and a group of hot spots, Space and Enter press
// and choose, until the parts list ends the run.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTextBrowser>
#include <string>
#include <vector>

#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_usc.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

using Names = std::vector<std::string>;

// What a person would call the control that has the focus: a button by its
// caption, a hot spot by its colour, an entry by its item.
std::string NameOf(QWidget* w) {
  if (!w) return "(nothing)";
  if (auto* h = qobject_cast<widgets::TXHotSpot*>(w)) return "spot " + h->logicalValue;
  if (qobject_cast<QTabBar*>(w)) return "tabs";
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text().toStdString();
  if (auto* d = dynamic_cast<widgets::TDialogWidget*>(w); d && !d->tiedItem().empty())
    return d->tiedItem();
  return w->objectName().toStdString();
}

class KeyboardEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ShowExample(control);
    // Keys reach the focus of the active window only.
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
  }

  static std::string Focus() { return NameOf(QApplication::focusWidget()); }
  // One key to the focused widget; a key with nothing focused is a fault.
  void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr) << "no focus for key " << key;
    QTest::keyClick(focus, key, modifiers);
  }
  void Type(const char* text) {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, text);
  }
  // Where each Tab (or Shift+Tab) lands, from the focus as it stands.
  Names Walk(Qt::Key key, size_t steps) {
    Names seen;
    for (size_t i = 0; i < steps; ++i) {
      Press(key);
      seen.push_back(Focus());
    }
    return seen;
  }
  // A chosen answer goes to the engine, which sends the dialog again.
  std::string Answer(const char* item, Qt::Key key) {
    const uint64_t runs = control.server().CallCount("Run");
    Press(key);
    ProcessUntil([&] { return control.server().CallCount("Run") > runs; });
    ProcessUntil([] { return false; }, 200);
    std::string value;
    control.server().GetValue(item, value);
    return value;
  }

  TActiveKqClient control;
};

TEST_F(KeyboardEngineTest, TheExampleConsultationByKeysAlone) {
  QSignalSpy done(&control, &TActiveKqClient::OnDone);

  // Frame: the list has the focus; Tab goes round every control a person can
  // use (Back is disabled in the first dialog) and Shift+Tab the other way.
  // The Brakes group, nothing chosen, is one stop at its first button; the
  // tab bar stands before the controls of its shown page.
  ASSERT_TRUE(AwaitDialog(control, "Frame"));
  ASSERT_EQ(Focus(), "BikeType");
  const Names round = {"WheelSize", "Rim brakes", "tabs", "FrameSize", "OK", "Exit", "BikeType"};
  EXPECT_EQ(Walk(Qt::Key_Tab, round.size()), round);
  EXPECT_EQ(Walk(Qt::Key_Backtab, round.size()),
            (Names{"Exit", "OK", "FrameSize", "tabs", "Rim brakes", "WheelSize", "BikeType"}));
  bremox::testing::SaveScreenshot(&control, "keys_frame");

  // Space chooses the first brake; the arrow keys move through the group and
  // choose, past the coaster brake that a racing bicycle cannot take.
  EXPECT_EQ(Walk(Qt::Key_Tab, 2), (Names{"WheelSize", "Rim brakes"}));
  EXPECT_EQ(Answer("Brakes", Qt::Key_Space), "\"Rim brakes\"");
  EXPECT_EQ(Answer("Brakes", Qt::Key_Down), "\"Disc brakes\"");
  EXPECT_EQ(Focus(), "Disc brakes");
  EXPECT_EQ(Answer("Brakes", Qt::Key_Down), "\"Rim brakes\"");
  EXPECT_EQ(Answer("Brakes", Qt::Key_Up), "\"Disc brakes\"");
  // The group's stop is now its checked button.
  EXPECT_EQ(Walk(Qt::Key_Backtab, 1), (Names{"WheelSize"}));
  EXPECT_EQ(Walk(Qt::Key_Tab, 2), (Names{"Disc brakes", "tabs"}));

  // The arrow moves to the Extras page; Tab reaches its check box, and
  // Shift+Tab comes back to the tab bar from there.
  Press(Qt::Key_Right);
  EXPECT_EQ(Walk(Qt::Key_Tab, 1), (Names{"Electric"}));
  EXPECT_EQ(Walk(Qt::Key_Backtab, 2), (Names{"tabs", "Disc brakes"}));
  EXPECT_EQ(Walk(Qt::Key_Tab, 2), (Names{"tabs", "Electric"}));
  EXPECT_EQ(Answer("Electric", Qt::Key_Space), "\"Yes\"");
  EXPECT_EQ(Walk(Qt::Key_Tab, 1), (Names{"OK"}));
  Press(Qt::Key_Return);

  // Parts: the arrow keys choose a row of the grid; the chain fits every
  // bicycle.
  TXDialog* parts = AwaitDialog(control, "Parts");
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(Focus(), "Components");
  widgets::TXUSC* grid = nullptr;
  for (const auto& c : parts->controls())
    if (auto* g = qobject_cast<widgets::TXUSC*>(c.widget)) grid = g;
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return grid->RowCountShown() > 0; }));
  std::string components;
  for (int tries = 0; tries < grid->RowCountShown() && components != "\"Chain\""; ++tries)
    components = Answer("Components", Qt::Key_Down);
  EXPECT_EQ(components, "\"Chain\"");
  EXPECT_EQ(Walk(Qt::Key_Tab, 3), (Names{"OK", "Back", "Components"}));
  EXPECT_EQ(Walk(Qt::Key_Tab, 1), (Names{"OK"}));
  Press(Qt::Key_Return);

  // Look: the dialog opens on its first answer, the colours, one stop before
  // OK and Back; Space selects the first, the arrows move past green, which
  // a racing bicycle does not come in.
  ASSERT_TRUE(AwaitDialog(control, "Look"));
  EXPECT_EQ(Focus(), "spot Red");
  EXPECT_EQ(Walk(Qt::Key_Tab, 3), (Names{"OK", "Back", "spot Red"}));
  EXPECT_EQ(Walk(Qt::Key_Backtab, 2), (Names{"Back", "OK"}));
  EXPECT_EQ(Walk(Qt::Key_Tab, 2), (Names{"Back", "spot Red"}));
  EXPECT_EQ(Answer("FrameColour", Qt::Key_Space), "\"Red\"");
  EXPECT_EQ(Answer("FrameColour", Qt::Key_Right), "\"Blue\"");
  EXPECT_EQ(Answer("FrameColour", Qt::Key_Right), "\"Black\"");
  EXPECT_EQ(Answer("FrameColour", Qt::Key_Left), "\"Blue\"");
  EXPECT_EQ(Focus(), "spot Blue");
  bremox::testing::SaveScreenshot(&control, "keys_look");
  // Enter on a hot spot presses the default button.
  Press(Qt::Key_Return);

  // Delivery: the distance typed and left with Tab goes to the engine; Space
  // on the focused OK button presses it.
  ASSERT_TRUE(AwaitDialog(control, "Delivery"));
  EXPECT_EQ(Focus(), "Distance");
  // OK without a distance is refused, saying what is missing, and the focus
  // goes back there: Enter in the field, and Space on the OK button.
  const std::vector<std::string> missing = {
      "The configurator needs your answer to \"Distance (km)\" before it can go on."};
  notifier.messages.clear();
  Press(Qt::Key_Return);
  ProcessUntil([] { return false; }, 300);
  EXPECT_EQ(notifier.messages, missing);
  EXPECT_EQ(Focus(), "Distance");
  EXPECT_EQ(Walk(Qt::Key_Tab, 3), (Names{"Gift wrapping", "FrameSizes[2]", "OK"}));
  notifier.messages.clear();
  Press(Qt::Key_Space);
  ProcessUntil([] { return false; }, 300);
  EXPECT_EQ(notifier.messages, missing);
  EXPECT_EQ(Focus(), "Distance");
  Type("12");
  EXPECT_EQ(Answer("Distance", Qt::Key_Tab), "\"12\"");
  EXPECT_EQ(Focus(), "Gift wrapping");
  EXPECT_EQ(Walk(Qt::Key_Tab, 2), (Names{"FrameSizes[2]", "OK"}));
  Press(Qt::Key_Space);

  // When: the date typed by its parts, each filled handing on to the next
  // (a day to come: one that has passed is refused); Enter presses OK.
  ASSERT_TRUE(AwaitDialog(control, "When"));
  EXPECT_EQ(Focus(), "DeliveryDate");
  Type("24");
  Type("07");
  Type("2096");
  Press(Qt::Key_Return);

  // The parts list: its OK button has the focus, and Enter ends the run.
  TReportWindow* report = AwaitReport(control);
  ASSERT_NE(report, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return report->defaultButton()->hasFocus(); }));
  const std::string text = ReportText(report);
  EXPECT_NE(text.find("Brakes: Disc brakes"), std::string::npos) << text;
  bremox::testing::SaveScreenshot(&control, "keys_parts_list");
  Press(Qt::Key_Return);
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
}

}  // namespace
}  // namespace bremox::control
