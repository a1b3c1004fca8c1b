// The example's "Delivery" dialog against the real engine: a number, a check
// box and an array cell answered through their widgets, each change sent as
// a dialog event, and the engine holding what was typed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/run_dialog.h"
#include "client/widgets/numeric_text.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_numeric.h"
#include "platform/locale_settings.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

using namespace bremox::widgets;

class EntryEngineTest : public EngineTest {
 protected:
  template <typename T>
  T* Widget(TXDialog* dialog) {
    for (const auto& c : dialog->controls())
      if (auto* w = qobject_cast<T*>(c.widget)) return w;
    return nullptr;
  }
  // Sends the change and waits for the engine to send the dialog again.
  void AwaitResend(TActiveKqClient& control, uint64_t runs) {
    ServerLink server = control.server();
    ASSERT_TRUE(
        ProcessUntil([&] { return server.CallCount("Run") > runs && ShownDialog(control); }));
    ProcessUntil([] { return false; }, 200);
  }
  std::string Value(TActiveKqClient& control, const std::string& item) {
    std::string value;
    EXPECT_EQ(control.server().GetValue(item, value), 0) << item;
    return value;
  }
  // Starts the example at `agenda` and waits for its first dialog.
  TXDialog* Start(TActiveKqClient& control, const std::string& agenda) {
    std::string file = dir.path().toStdString() + "/agenda.kqa";
    EXPECT_TRUE(kq::testing::ExampleApplication(agenda.c_str()).WriteFile(file));
    control.resize(800, 600);
    control.SetFileName(file);
    control.show();
    EXPECT_NE(AwaitDialog(control), nullptr);
    control.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&control));
    return ShownDialog(control);
  }
};

TEST_F(EntryEngineTest, TheDeliveryDialogAnswersThroughItsEntries) {
  std::string file = dir.path().toStdString() + "/delivery.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication("@DO Delivery\r\n").WriteFile(file));
  TActiveKqClient control;
  control.resize(640, 480);
  control.SetFileName(file);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.show();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name(), "Delivery");
  control.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&control));
  TXNumeric* distance = Widget<TXNumeric>(dialog);
  TXCheckBox* wrap = Widget<TXCheckBox>(dialog);
  TXArrayValue* cell = Widget<TXArrayValue>(dialog);
  ASSERT_TRUE(distance && wrap && cell);
  EXPECT_EQ(distance->tiedItem(), "Distance");
  EXPECT_EQ(wrap->tiedItem(), "GiftWrap");
  EXPECT_EQ(cell->WriteName(), "FrameSizes[2]");
  EXPECT_TRUE(cell->numeric());
  ServerLink server = control.server();

  // The number, typed and left.
  uint64_t runs = server.CallCount("Run");
  distance->edit()->setFocus();
  distance->edit()->selectAll();
  QTest::keyClicks(distance->edit(), "125");
  wrap->setFocus(Qt::TabFocusReason);
  AwaitResend(control, runs);
  EXPECT_EQ(Value(control, "Distance"), "\"125\"");
  dialog = ShownDialog(control);

  // The check box, clicked.
  runs = server.CallCount("Run");
  std::string before = Value(control, "GiftWrap");
  Widget<TXCheckBox>(dialog)->click();
  AwaitResend(control, runs);
  EXPECT_NE(Value(control, "GiftWrap"), before);
  EXPECT_EQ(Value(control, "GiftWrap"),
            "\"" + Widget<TXCheckBox>(ShownDialog(control))->GetValue() + "\"");

  // The cell, typed and left.
  dialog = ShownDialog(control);
  cell = Widget<TXArrayValue>(dialog);
  runs = server.CallCount("Run");
  cell->edit()->setFocus();
  cell->edit()->selectAll();
  QTest::keyClicks(cell->edit(), "52.5");
  Widget<TXNumeric>(dialog)->edit()->setFocus(Qt::TabFocusReason);
  AwaitResend(control, runs);
  EXPECT_EQ(Value(control, "FrameSizes[2;1]"), "\"52.5\"");
  bremox::testing::SaveScreenshot(&control, "e2e_delivery_dialog");

  // OK ends the consultation with the values kept.
  ASSERT_NE(ShownDialog(control)->okButton(), nullptr);
  ShownDialog(control)->okButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }, 20000));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front();
}

// A person used to decimal points types 52.5 under a German locale: where
// the number has decimals the engine holds 52.5, not 525; where it is a
// whole number "Invalid Number" says so and the engine keeps its value.
class GermanEntryEngineTest : public EntryEngineTest {
 protected:
  void SetUp() override {
    EntryEngineTest::SetUp();
    saved = kq::platform::CurrentLocale();
    kq::platform::LocaleSettings german = saved;
    german.decimalSeparator = ',';
    german.thousandSeparator = '.';
    german.shortDateFormat = "dd.MM.yyyy";
    kq::platform::SetCurrentLocale(german);
  }
  void TearDown() override {
    kq::platform::SetCurrentLocale(saved);
    EntryEngineTest::TearDown();
  }
  static double Number(const std::string& text) {
    double number = 0;
    EXPECT_TRUE(ReadNumber(text, ',', number)) << text;
    return number;
  }
  kq::platform::LocaleSettings saved;
};

TEST_F(GermanEntryEngineTest, APointTypedIntoANumberWithDecimalsIsItsDecimalSeparator) {
  TActiveKqClient control;
  TXDialog* dialog = Start(control, "@DO Delivery\r\n");
  ASSERT_NE(dialog, nullptr);
  TXArrayValue* cell = Widget<TXArrayValue>(dialog);
  ASSERT_NE(cell, nullptr);
  ASSERT_GT(cell->decimals(), 0);
  QSignalSpy beeps(cell, &TXArrayValue::keyRefused);
  const uint64_t runs = control.server().CallCount("Run");
  cell->edit()->setFocus();
  cell->edit()->selectAll();
  QTest::keyClicks(cell->edit(), "52.5");
  EXPECT_EQ(beeps.count(), 0);
  Widget<TXNumeric>(dialog)->edit()->setFocus(Qt::TabFocusReason);
  AwaitResend(control, runs);
  EXPECT_DOUBLE_EQ(Number(ReplyStringOf(Value(control, "FrameSizes[2;1]"))), 52.5);
  EXPECT_TRUE(notifier.messages.empty());
}

// A decimal typed into the whole number FrameSize under C, en_US and de_DE,
// left by Tab, by Enter and by a click on OK: "Invalid Number" says that
// the field takes whole numbers, the engine keeps its value and the dialog
// stays, with what was typed still in the edit.
TEST_F(EntryEngineTest, ADecimalTypedIntoAWholeNumberIsRefusedAndTheEngineKeepsItsValue) {
  enum class Leave { kTab, kEnter, kClickOk };
  const struct {
    const char* locale;
    char separator, group;
    const char* typed;
    Leave leave;
  } cases[] = {
      {"C", '.', ',', "52.5", Leave::kTab},         {"en_US", '.', ',', "52.5", Leave::kEnter},
      {"en_US", '.', ',', "52.5", Leave::kClickOk}, {"de_DE", ',', '.', "52,5", Leave::kTab},
      {"de_DE", ',', '.', "52,5", Leave::kClickOk}, {"de_DE", ',', '.', "52.5", Leave::kEnter},
  };
  const kq::platform::LocaleSettings saved = kq::platform::CurrentLocale();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + " under " + c.locale + ", left by " +
                 std::to_string(static_cast<int>(c.leave)));
    kq::platform::LocaleSettings locale = saved;
    locale.decimalSeparator = c.separator;
    locale.thousandSeparator = c.group;
    kq::platform::SetCurrentLocale(locale);
    notifier.messages.clear();
    notifier.captions.clear();
    {
      TActiveKqClient control;
      TXDialog* dialog =
          Start(control, "@ASSIGN BikeType = 'Racing'\r\n@DO FrameSize\r\n@DO Frame\r\n");
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->name(), "Frame");
      TXNumeric* size = Widget<TXNumeric>(dialog);
      ASSERT_NE(size, nullptr);
      EXPECT_EQ(size->tiedItem(), "FrameSize");
      ASSERT_EQ(size->decimals(), 0);
      ASSERT_NE(dialog->okButton(), nullptr);
      const std::string before = Value(control, "FrameSize");
      const uint64_t runs = control.server().CallCount("Run");
      size->edit()->setFocus();
      size->edit()->selectAll();
      QTest::keyClicks(size->edit(), c.typed);
      switch (c.leave) {
        case Leave::kTab:
          dialog->okButton()->setFocus(Qt::TabFocusReason);
          break;
        case Leave::kEnter:
          QTest::keyClick(size->edit(), Qt::Key_Return);
          break;
        case Leave::kClickOk:
          QTest::mouseClick(dialog->okButton(), Qt::LeftButton);
          break;
      }
      ProcessUntil([] { return false; }, 300);
      ASSERT_FALSE(notifier.messages.empty());
      EXPECT_EQ(notifier.messages.front(), "\"" + std::string(c.typed) +
                                               "\" is not a whole number.\nThis field takes "
                                               "whole numbers only.");
      EXPECT_EQ(notifier.captions.front(), "Invalid Number");
      EXPECT_EQ(Value(control, "FrameSize"), before);
      EXPECT_EQ(control.server().CallCount("Run"), runs);  // nothing handed to the run
      EXPECT_EQ(ShownDialog(control), dialog);
      EXPECT_TRUE(size->edit()->hasFocus());
      EXPECT_EQ(size->edit()->text().toStdString(), c.typed);
      if (c.leave == Leave::kTab && std::string(c.locale) == "de_DE") {
        // Whole thousands are grouping: 1.000 is a thousand.
        size->edit()->selectAll();
        QTest::keyClicks(size->edit(), "1.000");
        dialog->okButton()->setFocus(Qt::TabFocusReason);
        AwaitResend(control, runs);
        double number = 0;
        EXPECT_TRUE(ReadNumber(ReplyStringOf(Value(control, "FrameSize")), ',', number));
        EXPECT_DOUBLE_EQ(number, 1000);
        bremox::testing::SaveScreenshot(&control, "e2e_frame_size_german");
      }
    }
    kq::platform::SetCurrentLocale(saved);
  }
}

}  // namespace
}  // namespace bremox::control
