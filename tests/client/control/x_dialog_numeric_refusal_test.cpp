// A number the engine refuses (SetValue answers -1) is said in the field the
// person typed it in, which keeps the focus; nothing is handed over as a
// change the engine never took.
#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/widgets/x_numeric.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

// Opens a dialog with two number fields, ids 21 and 22, both shown as edit boxes and bound to
// different items. The window is already active when a test body starts, so a test only sets the
// engine's answer and moves the focus. What the dialog hands over collects in handOvers, which a
// refused number must leave empty.
class NumericRefusalTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(420, 200);
    host.show();
    FakeModel& m = model();
    m.itemTypes = {{"H\xf6he", 3}, {"Menge", 3}};
    // Two decimals for this item: a typed 3.5 goes to the engine as "3.50" and a typed 4 as
    // "4.00".
    m.itemExtras = {{"H\xf6he", 2}};
    m.values["H\xf6he"] = "\"2.25\"";
    m.values["Menge"] = "\"7\"";
    // The literal is split after \xdf because a hex escape takes in every hex digit that follows,
    // and the "e" is one. In "H\xf6he" the "h" ends the escape, so no split is needed.
    const std::string dialogRecord = Record(0, 0,
                                            {{0, "10"},
                                             {1, "10"},
                                             {2, "330"},
                                             {3, "160"},
                                             {4, "1"},
                                             {5,
                                              "\"Ma\xdf"
                                              "e\""}});
    // Key 7 is the place in the tab order, 18 the item and 20 the display style, where 0 is the
    // edit box.
    const std::string height =
        Record(4, 21, Bounds(10, 10, 100, 24, {{7, "0"}, {18, "\"H\xf6he\""}, {20, "0"}}));
    const std::string count =
        Record(4, 22, Bounds(10, 44, 100, 24, {{7, "1"}, {18, "\"Menge\""}, {20, "0"}}));
    m.dialogs
        ["Ma\xdf"
         "e"] = {dialogRecord + "," + height + "," + count, ""};
    dialog = new TXDialog(&host, false, Path("plan.kqa"), "", kModeNormal,
                          "Ma\xdf"
                          "e1",
                          "Ma\xdf"
                          "e",
                          ServerLink::CreateByProgId());
    RecordReplies(*dialog, handOvers);
    ProcessEvents();
    dialog->activateWindow();
    // A widget has the keyboard focus only in an active window, so without this wait the hasFocus
    // checks could fail.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->window()));
  }
  void TearDown() override {
    // The dialog goes before its parent host, a member destroyed later. Deleting it takes it off
    // the host's child list, so it is not deleted twice.
    delete dialog;
    ControlTest::TearDown();
  }
  TXNumeric* Numeric(int id) { return qobject_cast<TXNumeric*>(dialog->FindControlById(id)); }
  // Types over the field's number and tabs to the next field.
  void TypeAndLeave(TXNumeric* field, const char* typed, QWidget* next) {
    // Selecting all makes the typed keys replace the old number instead of adding to it. Events
    // are processed after the focus moves, so that work it posted is done before the caller
    // checks.
    field->edit()->setFocus();
    field->edit()->selectAll();
    QTest::keyClicks(field->edit(), typed);
    next->setFocus(Qt::TabFocusReason);
    ProcessEvents();
  }

  QWidget host;
  TXDialog* dialog = nullptr;
  std::vector<std::string> handOvers;
};

TEST_F(NumericRefusalTest, ARefusedNumberIsSaidInItsFieldWhichKeepsTheFocus) {
  TXNumeric* height = Numeric(21);
  TXNumeric* count = Numeric(22);
  ASSERT_NE(height, nullptr);
  ASSERT_NE(count, nullptr);
  model().calls.clear();
  // The refusal stays until the entry is erased, so the second leaving below meets it too.
  model().status["SetValue"] = -1;
  TypeAndLeave(height, "3.5", count->edit());
  EXPECT_EQ(model().CallsOf("SetValue"), std::vector<std::string>{"SetValue(H\xf6he, \"3.50\")"});
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].caption, "Invalid Number");
  // The message quotes the text as typed, 3.5, not the "3.50" sent to the engine.
  EXPECT_EQ(notifier.messages[0].text,
            "\"3.5\" was not taken.\nThe value was not stored; type it again or another.");
  EXPECT_TRUE(height->edit()->hasFocus());
  EXPECT_EQ(height->edit()->text(), "3.5");  // kept to be corrected
  EXPECT_TRUE(handOvers.empty());
  // Leaving again writes it again, and is refused again.
  count->edit()->setFocus(Qt::TabFocusReason);
  ProcessEvents();
  // Both counts run on from the first refusal, as nothing was cleared in between.
  EXPECT_EQ(model().CallsOf("SetValue").size(), 2u);
  EXPECT_EQ(notifier.messages.size(), 2u);
  EXPECT_TRUE(height->edit()->hasFocus());
  // Once the engine takes the number, it is a change like any other.
  model().status.erase("SetValue");
  height->edit()->selectAll();
  QTest::keyClicks(height->edit(), "4");
  count->edit()->setFocus(Qt::TabFocusReason);
  ProcessEvents();
  EXPECT_EQ(model().CallsOf("SetValue").back(), "SetValue(H\xf6he, \"4.00\")");
  EXPECT_EQ(notifier.messages.size(), 2u);
  EXPECT_TRUE(count->edit()->hasFocus());
  // One hand-over for three writes: only the accepted one counts as a change.
  EXPECT_EQ(handOvers, std::vector<std::string>{"99:ACTION=DLGEVENT,H\xf6he,3"});
}

TEST_F(NumericRefusalTest, ARefusedStepOfABarGoesBackToTheStoredNumber) {
  TXNumeric* count = Numeric(22);
  ASSERT_NE(count, nullptr);
  // The field was opened as an edit box, so it is switched to a bar here. The maximum of 20 leaves
  // room to step up from 7.
  count->SetDisplayMode(1);
  count->SetMax(20);
  count->LoadValue("\"7\"");
  model().calls.clear();
  model().status["SetValue"] = -1;
  count->bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ProcessEvents();
  // A bar's step is written as a bare 8, while a number typed in the edit goes out in quotes.
  EXPECT_EQ(model().CallsOf("SetValue"), std::vector<std::string>{"SetValue(Menge, 8)"});
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_EQ(notifier.messages[0].text,
            "\"8\" was not taken.\nThe value was not stored; type it again or another.");
  EXPECT_TRUE(count->bar()->hasFocus());
  EXPECT_EQ(count->number(), 7);
  EXPECT_TRUE(handOvers.empty());
  // The next step starts from the stored number.
  model().status.erase("SetValue");
  count->bar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ProcessEvents();
  // Again 8: had the bar stayed at the refused 8, this step would have sent 9.
  EXPECT_EQ(model().CallsOf("SetValue").back(), "SetValue(Menge, 8)");
  EXPECT_EQ(notifier.messages.size(), 1u);
}

}  // namespace
}  // namespace bremox::testing
