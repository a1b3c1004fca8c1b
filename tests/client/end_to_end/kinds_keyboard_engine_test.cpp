// The trip planner held with the keyboard alone, against the real engine:
// lists whose hidden values the keys pass over and that leave the choice when
// another answer hides them, array lists of each style, a date and a whole
// number, and an object grid that shows exactly the rows the engine leaves
// valid. What reaches the engine is read back after each dialog.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_usc.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/kinds_app.h"

namespace bremox::control {
namespace {

using Names = std::vector<std::string>;

class KindsKeyboardEngineTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const std::string file = dir.path().toStdString() + "/kinds.kqa";
    ASSERT_TRUE(kq::testing::KindsApplication().WriteFile(file));
    control.resize(800, 600);
    control.SetFileName(file);
    control.show();
    // Keys reach the focus of the active window only.
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
  }

  widgets::TXLogical* Logical(const std::string& item) {
    for (const auto& c : ShownDialog(control)->controls())
      if (auto* l = qobject_cast<widgets::TXLogical*>(c.widget); l && l->tiedItem() == item)
        return l;
    return nullptr;
  }
  // The values a list or drop-down shows, in their order.
  Names Shown(const std::string& item) {
    Names names;
    widgets::TXLogical* l = Logical(item);
    if (!l) return {"(no list)"};
    if (l->listMode()) {
      QAbstractItemModel* m = l->list()->model();
      for (int r = 0; r < m->rowCount(); ++r)
        names.push_back(m->index(r, 0).data().toString().toStdString());
    } else {
      for (int r = 0; r < l->combo()->count(); ++r)
        names.push_back(l->combo()->itemText(r).toStdString());
    }
    return names;
  }
  widgets::TXUSC* Grid() {
    for (const auto& c : ShownDialog(control)->controls())
      if (auto* g = qobject_cast<widgets::TXUSC*>(c.widget)) return g;
    return nullptr;
  }
  Names GridRows() {
    Names rows;
    for (int r = 0; r < Grid()->RowCountShown(); ++r)
      rows.push_back(Grid()->RowText(r, 0).toStdString());
    return rows;
  }
  // The engine's valid values, in its own order and quoting.
  Names Valid(const char* item) {
    std::string text;
    control.server().GetValidValues(item, text);
    Names names;
    size_t start = 0;
    while (start < text.size()) {
      size_t comma = text.find("\",\"", start);
      size_t end = comma == std::string::npos ? text.size() - 1 : comma;
      names.push_back(text.substr(start + 1, end - start - 1));
      start = comma == std::string::npos ? text.size() : comma + 2;
    }
    return names;
  }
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
  // A key whose answer goes to the engine, which sends the dialog again.
  void Answer(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const uint64_t runs = control.server().CallCount("Run");
    Press(key, modifiers);
    ProcessUntil([&] { return control.server().CallCount("Run") > runs; });
    ProcessUntil([] { return false; }, 200);
  }
  // A key that changes nothing: the engine is not asked.
  void Idle(Qt::Key key) {
    Press(key);
    ProcessUntil([] { return false; }, 200);
  }
  std::string Value(const char* item) {
    std::string value;
    control.server().GetValue(item, value);
    return value;
  }
  std::string Chosen(const std::string& item) {
    widgets::TXLogical* l = Logical(item);
    if (!l) return "(no list)";
    return l->listMode() ? l->list()->GetSelectedValue() : l->combo()->GetSelectedValue();
  }

  TActiveKqClient control;
};

TEST_F(KindsKeyboardEngineTest, TheTripPlannerByKeysAlone) {
  QSignalSpy done(&control, &TActiveKqClient::OnDone);

  // Trip: every value shows until the season is answered; then the lists
  // show the values the season leaves valid, and the keys pass over the
  // others.
  ASSERT_TRUE(AwaitDialog(control, "Trip"));
  EXPECT_EQ(Shown("Activity"), (Names{"Hiking", "Sailing", "Skiing", "Skating"}));
  Answer(Qt::Key_Down);  // the first arrow chooses the row under the cursor
  Answer(Qt::Key_Down);
  EXPECT_EQ(Value("Season"), "\"Winter\"");
  const struct {
    const char* item;
    Names shown;
  } winter[] = {{"Activity", {"Hiking", "Skiing", "Skating"}},
                {"Equipment", {"Boots", "Skis", "Skates"}},
                {"Transport", {"Car", "Train", "Snow coach"}},
                {"Guide", {"Yes"}}};
  for (const auto& w : winter) {
    EXPECT_EQ(Shown(w.item), w.shown) << w.item;
    EXPECT_EQ(Shown(w.item), Valid(w.item)) << w.item;
  }
  bremox::testing::SaveScreenshot(&control, "kinds_keys_trip_winter");

  Press(Qt::Key_Tab);
  Answer(Qt::Key_Down);
  Answer(Qt::Key_Down);  // past Sailing, hidden
  EXPECT_EQ(Value("Activity"), "\"Skiing\"");
  Press(Qt::Key_Tab);
  Answer(Qt::Key_Space);
  Idle(Qt::Key_Down);
  Idle(Qt::Key_Down);
  Answer(Qt::Key_Space);
  EXPECT_EQ(Value("Equipment"), "\"Boots\",\"Skates\"");
  Press(Qt::Key_Tab);
  for (int i = 0; i < 3; ++i) Answer(Qt::Key_Down);  // past Ferry, hidden
  EXPECT_EQ(Value("Transport"), "\"Snow coach\"");
  Press(Qt::Key_Tab);
  Answer(Qt::Key_Down);
  Idle(Qt::Key_Down);  // No is hidden: nothing below Yes
  EXPECT_EQ(Value("Guide"), "\"Yes\"");

  // Back to summer, over a transport and an activity that fit both seasons:
  // the skates, hidden now, leave the choice; the boots stay. The engine is
  // told when the dialog is left.
  Press(Qt::Key_Backtab);
  Answer(Qt::Key_Up);
  EXPECT_EQ(Value("Transport"), "\"Train\"");
  Press(Qt::Key_Backtab);
  Press(Qt::Key_Backtab);
  ASSERT_EQ(QApplication::focusWidget(), Logical("Activity")->list());
  Answer(Qt::Key_Up);
  EXPECT_EQ(Value("Activity"), "\"Hiking\"");
  Press(Qt::Key_Backtab);
  Answer(Qt::Key_Up);
  EXPECT_EQ(Value("Season"), "\"Summer\"");
  EXPECT_EQ(Shown("Equipment"), (Names{"Boots", "Tent", "Life jacket"}));
  EXPECT_EQ(Chosen("Equipment"), "\"Boots\"");
  EXPECT_EQ(Chosen("Transport"), "\"Train\"");
  bremox::testing::SaveScreenshot(&control, "kinds_keys_trip_summer");

  // No guide in summer; winter again hides No, which leaves the drop-down.
  for (int i = 0; i < 4; ++i) Press(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), Logical("Guide")->combo());
  EXPECT_EQ(Shown("Guide"), (Names{"Yes", "No"}));
  Answer(Qt::Key_Down);
  EXPECT_EQ(Value("Guide"), "\"No\"");
  for (int i = 0; i < 4; ++i) Press(Qt::Key_Backtab);
  Answer(Qt::Key_Down);
  EXPECT_EQ(Value("Season"), "\"Winter\"");
  EXPECT_EQ(Shown("Guide"), (Names{"Yes"}));
  EXPECT_EQ(Chosen("Guide"), "\"\"");
  // The engine kept the skates while they were hidden: shown again, they
  // are chosen again.
  EXPECT_EQ(Chosen("Equipment"), "\"Boots\",\"Skates\"");
  // The guide is asked for: Enter keeps the dialog, says so and goes to it.
  Press(Qt::Key_Return);
  ProcessUntil([] { return false; }, 300);
  ASSERT_TRUE(AwaitDialog(control, "Trip"));
  ASSERT_EQ(QApplication::focusWidget(), Logical("Guide")->combo());
  EXPECT_EQ(notifier.messages,
            std::vector<std::string>{"Please complete \"Guide\" before you go on."});
  notifier.messages.clear();
  Answer(Qt::Key_Down);
  EXPECT_EQ(Value("Guide"), "\"Yes\"");
  Press(Qt::Key_Return);

  // What the engine holds of the trip.
  ASSERT_TRUE(AwaitDialog(control, "Where"));
  EXPECT_EQ(Value("Equipment"), "\"Boots\",\"Skates\"");
  EXPECT_EQ(Value("Guide"), "\"Yes\"");

  // Where: the list's row number, the drop-down's, and a mark per row of the
  // multiple-choice list.
  Answer(Qt::Key_Home);
  Answer(Qt::Key_Down);
  Answer(Qt::Key_Down);
  Press(Qt::Key_Tab);
  Answer(Qt::Key_Down);
  Answer(Qt::Key_Down);
  Press(Qt::Key_Tab);
  Answer(Qt::Key_Space);
  Idle(Qt::Key_Down);
  Idle(Qt::Key_Down);
  Answer(Qt::Key_Space);
  bremox::testing::SaveScreenshot(&control, "kinds_keys_where");
  Press(Qt::Key_Return);
  ASSERT_TRUE(AwaitDialog(control, "When"));
  EXPECT_EQ(Value("FirstPlace"), "\"3\"");
  EXPECT_EQ(Value("LastPlace"), "\"2\"");
  EXPECT_EQ(Value("Visits"), "\"1\",\"0\",\"1\",\"0\"");

  // When: a date typed by its parts; a whole number keeps a decimal point
  // and Enter refuses it with a message, the engine keeping its value,
  // until it is corrected.
  Type("24");
  Type("07");
  Type("2026");
  Press(Qt::Key_Tab);
  const std::string nights = Value("Nights");
  Type("2.5");
  Press(Qt::Key_Return);
  ProcessUntil([] { return false; }, 300);
  EXPECT_EQ(notifier.messages,
            std::vector<std::string>{
                "\"2.5\" is not a whole number.\nThis field takes whole numbers only."});
  notifier.messages.clear();
  EXPECT_EQ(Value("Nights"), nights);
  Press(Qt::Key_Backspace);
  Press(Qt::Key_Backspace);
  Type("5");
  Press(Qt::Key_Return);
  ASSERT_TRUE(AwaitDialog(control, "Stay"));
  EXPECT_EQ(Value("Nights"), "\"25\"");
  EXPECT_EQ(Value("StartDate"), "\"2026-07-24\"");

  // Stay: the grid shows the huts the region leaves valid, exactly the
  // engine's, and follows the region as it changes.
  ASSERT_NE(Grid(), nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return Grid()->RowCountShown() == 6; }));
  Answer(Qt::Key_Space);
  EXPECT_EQ(Value("Region"), "\"Mountains\"");
  EXPECT_EQ(GridRows(), (Names{"Eagle hut", "Glacier lodge", "Pine cabin", "Forest lodge"}));
  EXPECT_EQ(GridRows(), Valid("Huts"));
  Answer(Qt::Key_Right);
  EXPECT_EQ(Value("Region"), "\"Lakes\"");
  EXPECT_EQ(GridRows(), (Names{"Reed house", "Harbour inn", "Forest lodge"}));
  EXPECT_EQ(GridRows(), Valid("Huts"));
  Press(Qt::Key_Tab);
  Answer(Qt::Key_End);
  EXPECT_EQ(Value("Huts"), "\"Forest lodge\"");
  Answer(Qt::Key_Up);
  EXPECT_EQ(Value("Huts"), "\"Harbour inn\"");
  bremox::testing::SaveScreenshot(&control, "kinds_keys_stay");
  Press(Qt::Key_Return);

  // The summary, an HTML report: its OK button has the focus, and Enter
  // ends the run.
  TReportWindow* report = AwaitReport(control);
  ASSERT_NE(report, nullptr);
  auto* html = qobject_cast<TIReportForm*>(report);
  ASSERT_NE(html, nullptr);
  const std::string text = html->browser()->toPlainText().toStdString();
  for (const char* shown : {"Winter", "Hiking", "Boots And Skates", "Train", "Harbour inn", "2026"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << " in " << text;
  bremox::testing::SaveScreenshot(&control, "kinds_keys_summary");
  ASSERT_TRUE(ProcessUntil([&] { return report->defaultButton()->hasFocus(); }));
  Press(Qt::Key_Return);
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front();
}

}  // namespace
}  // namespace bremox::control
