// The example's own answers against the real engine: a dialog opens on its
// first answer (Look on its colours, whose hot spots stand before OK), the
// parts list names each extra its price counts with what it adds, and the
// delivery date must be a day to come, refused in the configurator's words.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_hot_spot.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

class ExampleAnswersEngineTest : public EngineTest {
 protected:
  // The example with `agenda` as its main agenda, shown in the active window.
  void Show(const char* agenda) {
    const std::string file = dir.path().toStdString() + "/example.kqa";
    ASSERT_TRUE(kq::testing::ExampleApplication(agenda).WriteFile(file));
    control.resize(800, 600);
    control.SetFileName(file);
    control.show();
    control.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
  }

  TActiveKqClient control;
};

TEST_F(ExampleAnswersEngineTest, LookOpensOnItsColours) {
  Show("@ASSIGN BikeType = 'Racing'\r\n@DO Look\r\n");
  TXDialog* look = AwaitDialog(control, "Look");
  ASSERT_NE(look, nullptr);
  ProcessUntil([] { return QApplication::focusWidget() != nullptr; });
  // Nothing chosen yet: the first colour a racing bicycle comes in.
  auto* spot = qobject_cast<widgets::TXHotSpot*>(QApplication::focusWidget());
  ASSERT_NE(spot, nullptr) << (QApplication::focusWidget()
                                   ? QApplication::focusWidget()->metaObject()->className()
                                   : "no focus");
  EXPECT_EQ(spot->logicalValue, "Red");
  // Space chooses it at once, as a person expects of the focus they see.
  const uint64_t runs = control.server().CallCount("Run");
  QTest::keyClick(spot, Qt::Key_Space);
  ProcessUntil([&] { return control.server().CallCount("Run") > runs; });
  std::string colour;
  control.server().GetValue("FrameColour", colour);
  EXPECT_EQ(colour, "\"Red\"");
  bremox::testing::SaveScreenshot(&control, "e2e_look_opens_on_its_colours");
}

// The parts list, answered by the agenda: each part the price counts is
// named with what it adds (both extras among them, chosen or not), and what
// the lines add comes to the price.
TEST_F(ExampleAnswersEngineTest, ThePartsListAddsUpToItsPrice) {
  const struct Case {
    const char* what;
    const char* answers;  // agenda lines
    std::vector<std::string> lines;
    int price;
  } cases[] = {
      {"no extras",
       "@ASSIGN Electric = 1 = 2\r\n@ASSIGN GiftWrap = 1 = 2\r\n",
       {"Bicycle: Racing, 1200 EUR", "Frame: 56 cm, 30 EUR", "Electric drive: No, 0 EUR",
        "Gift wrapping: No, 0 EUR"},
       1230},
      {"both extras and a component",
       "@ASSIGN Electric = 1 = 1\r\n@ASSIGN GiftWrap = 1 = 1\r\n@ASSIGN Components = 'Chain'\r\n",
       {"Electric drive: Yes, 800 EUR", "Gift wrapping: Yes, 12 EUR", "Component: Chain, 35 EUR"},
       2077},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string agenda =
        std::string("@ASSIGN BikeType = 'Racing'\r\n@ASSIGN FrameSize = 56\r\n") + c.answers +
        "@DO PartsList\r\n";
    TActiveKqClient shown;
    const std::string file = dir.path().toStdString() + "/parts.kqa";
    ASSERT_TRUE(kq::testing::ExampleApplication(agenda.c_str()).WriteFile(file));
    shown.resize(800, 600);
    shown.SetFileName(file);
    shown.show();
    TReportWindow* report = AwaitReport(shown);
    ASSERT_NE(report, nullptr);
    const std::string text = ReportText(report);
    for (const std::string& line : c.lines)
      EXPECT_NE(text.find(line + "\n"), std::string::npos) << line << " in\n" << text;
    EXPECT_NE(text.find("Price: " + std::to_string(c.price) + " EUR\n"), std::string::npos) << text;
    // Every line but the price ends in what it adds; together they make it.
    int sum = 0;
    const QRegularExpression adds(", (\\d+) EUR$");
    for (const QString& line : QString::fromStdString(text).split('\n'))
      if (const QRegularExpressionMatch m = adds.match(line); m.hasMatch())
        sum += m.captured(1).toInt();
    EXPECT_EQ(sum, c.price) << text;
    bremox::testing::SaveScreenshot(&shown, std::string("e2e_parts_list_") + c.what);
  }
}

// OK with a day that has passed: the configurator says why, the dialog stays
// and nothing goes on; a day to come then goes through.
TEST_F(ExampleAnswersEngineTest, ADeliveryDateThatHasPassedIsRefused) {
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  Show("@DO When\r\n");
  TXDialog* when = AwaitDialog(control, "When");
  ASSERT_NE(when, nullptr);
  widgets::TXDateEdit* date = nullptr;
  for (const auto& c : when->controls())
    if (auto* d = qobject_cast<widgets::TXDateEdit*>(c.widget)) date = d;
  ASSERT_NE(date, nullptr);
  ASSERT_NE(when->okButton(), nullptr);
  date->setFocus(Qt::TabFocusReason);
  const QDate yesterday = QDate::currentDate().addDays(-1);
  QTest::keyClicks(date, yesterday.toString("ddMMyyyy"));
  ASSERT_EQ(date->text(), yesterday.toString("dd/MM/yyyy"));
  notifier.messages.clear();
  when->okButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return !notifier.messages.empty(); }));
  ProcessUntil([] { return false; }, 300);
  EXPECT_EQ(notifier.messages, std::vector<std::string>{kq::testing::kPastDeliveryMessage});
  EXPECT_EQ(ShownDialog(control), when);
  EXPECT_EQ(done.count(), 0);
  // The date that was refused has the focus, for the person to change it.
  QWidget* focus = QApplication::focusWidget();
  EXPECT_TRUE(focus && (focus == date || date->isAncestorOf(focus)))
      << (focus ? focus->metaObject()->className() : "no focus");
  bremox::testing::SaveScreenshot(&control, "e2e_when_refuses_a_day_passed");

  // A year on from that day: taken, and the run ends well.
  date->setFocus(Qt::TabFocusReason);
  QTest::mouseClick(date->buttons()->upButton(), Qt::LeftButton);
  ASSERT_TRUE(ProcessUntil([&] { return ShownDialog(control) == when; }));
  ProcessUntil([] { return false; }, 300);
  EXPECT_EQ(date->text(), yesterday.addYears(1).toString("dd/MM/yyyy"));
  notifier.messages.clear();
  when->okButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_EQ(notifier.messages, std::vector<std::string>{});
  std::string value;
  control.server().GetValue("DeliveryDate", value);
  EXPECT_EQ(value, "\"" + yesterday.addYears(1).toString("yyyy-MM-dd").toStdString() + "\"");
}

}  // namespace
}  // namespace bremox::control
