// Date entries in the dialog window over the fake engine: the record to the
// widget, the value from the server and back, the entry check with its
// status text, and the exit through Enter.
#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QTest>
#include <string>
#include <vector>

#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_date.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_logical.h"
#include "platform/clock.h"
#include "platform/variant.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;
namespace kp = kq::platform;

// Positions and sizes in these records are text inside key and value pairs, and string values
// carry the engine's own quotes, as the title does here. The name When matches the one Open files
// the description under.
const std::string kDialogRecord =
    Record(0, 0, {{0, "10"}, {1, "10"}, {2, "330"}, {3, "200"}, {4, "1"}, {5, "\"When\""}});

// A date entry as the engine describes it: bounds, tab order, font, tied
// item, obligatory, button mode.
std::string Date(int id, const std::string& item, int top, const std::string& obligatory = "NO",
                 int mode = 0, int tab = 0) {
  // Entries 0 to 3 are edges and both ends count: left 20 and right 139 make a width of 120, and a
  // top of 20 with a bottom of 43 makes a height of 24. The first test checks just this rectangle.
  return Record(5, id,
                {{0, "20"},
                 {1, std::to_string(top)},
                 {2, "139"},
                 {3, std::to_string(top + 23)},
                 {7, std::to_string(tab)},
                 {13, "-13,0,0,0,0,\"Arial\""},
                 {18, item},
                 {19, obligatory},
                 {81, std::to_string(mode)}});
}

// `caption` is quoted here, so callers pass it bare. `more` goes behind the fixed pairs; values in
// it are taken as they stand and need their own quotes.
std::string Button(int id, int type, const std::string& caption, int top, const Pairs& more = {}) {
  Pairs p = {{0, "230"},
             {1, std::to_string(top)},
             {2, "299"},
             {3, std::to_string(top + 23)},
             {5, "\"" + caption + "\""},
             {7, "9"},
             {20, std::to_string(type)}};
  // Appending keeps the order of the pairs and drops no key, so a key in `more` that is also in
  // the fixed list would appear twice in the record.
  p.insert(p.end(), more.begin(), more.end());
  return Record(6, id, p);
}

// Today is 15 December 2026.
class FixedClock : public kp::Clock {
 public:
  // Ticks stand still, so by this clock no time passes between two keys.
  uint32_t TickCount() const override { return 0; }
  // The tests rely on this year: a date typed as day and month alone is completed with 2026.
  double Now() const override { return kp::EncodeOleDate(2026, 12, 15, 9, 0); }
};

// Each test fills the fake engine through model(), opens a dialog from record text, drives it with
// focus changes and keys, and then reads the engine's calls, the recorded replies and the
// notifier. What the engine must answer while the dialog is built has to be set before Open.
class DateDialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    // The clock is installed before a dialog exists, so date edits see the fixed day from their
    // first use.
    kp::SetClock(&clock);
    // The platform's default order: day, month, year with "/".
    ASSERT_EQ(kp::CurrentLocale().shortDateFormat, "dd/MM/yyyy");
    host.resize(480, 320);
    host.show();
    host.activateWindow();
    // Focus events reach a widget only in an active window, and these tests write values by moving
    // the focus. A failed assertion here keeps the test body from running, though TearDown still
    // runs.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    FakeModel& m = model();
    m.itemTypes = {{"Delivery", 4}, {"Colour", 1}, {"Incomplete", 1}, {"Invalid", 1}};
    // The engine's date is year, month, day in quotes, whatever order the locale shows: this one
    // appears as 07/03/2024.
    m.values["Delivery"] = "\"2024-03-07\"";
    // With true the date is drawn black; a test sets it to false to see red.
    m.validStates["Delivery"] = true;
    m.logicalValues["Colour"] = "Red,Red,Green,Green";
    m.validValues["Colour"] = "\"Red\",\"Green\"";
    m.values["Colour"] = "\"Red\"";
    // Incomplete and Invalid are the items the OK button names in the test of both failures; the
    // entry check sets them to "Yes", which must be among these values.
    m.attributeValues["Incomplete"] = "\"Yes\",\"No\"";
    m.attributeValues["Invalid"] = "\"Yes\",\"No\"";
  }
  void TearDown() override {
    // The dialog goes first, while the clock, the host and the base fixture are still in place. A
    // test that opened none deletes a null pointer, which does nothing.
    delete dialog;
    // The platform holds a pointer to a member of this fixture, so it must be dropped before the
    // fixture is destroyed.
    kp::SetClock(nullptr);
    ControlTest::TearDown();
  }

  // Opens the dialog and leaves it in `dialog`, which TearDown deletes. An earlier dialog is not
  // deleted here: a test that opens twice deletes it first and sets the pointer to null, so that
  // an early exit cannot lead to a second delete. `asked` names the item for single mode.
  TXDialog* Open(const std::string& description, uint8_t mode = kModeNormal,
                 const std::string& asked = "") {
    model().dialogs["When"] = {description, ""};
    dialog = new TXDialog(&host, false, Path("plan.kqa"), asked, mode, "When1", "When",
                          ServerLink::CreateByProgId());
    // Recording starts once the constructor has returned, and entries add up over several dialogs,
    // so loops clear handOvers for each case.
    RecordReplies(*dialog, handOvers);
    ProcessEvents();
    return dialog;
  }
  // The cast gives null for a control of another class.
  TXDateEdit* DateEdit(int id) { return qobject_cast<TXDateEdit*>(dialog->FindControlById(id)); }

  FixedClock clock;
  QWidget host;
  TXDialog* dialog = nullptr;
  // Replies are added here as long as the dialog lives, so it must outlive the dialog; the delete
  // in TearDown sees to that.
  std::vector<std::string> handOvers;
};

TEST_F(DateDialogTest, TheRecordMakesADateEditWithTheServersDate) {
  model().values["Other"] = "\"\"";
  // The two dates differ in mode and tab position: Delivery has mode 1, the calendar, and tab 0,
  // which makes it the first to get the focus; Other has mode 0, the up and down buttons, and tab
  // 1.
  Open(Join({kDialogRecord, Date(5, "Delivery", 20, "YES", 1), Date(6, "Other", 60, "NO", 0, 1),
             Button(7, 0, "OK", 120)}));
  ASSERT_EQ(dialog->descriptionError(), "");
  TXDateEdit* delivery = DateEdit(5);
  ASSERT_NE(delivery, nullptr);
  EXPECT_EQ(delivery->geometry(), QRect(20, 20, 120, 24));
  EXPECT_EQ(delivery->tiedItem(), "Delivery");
  EXPECT_EQ(delivery->obligatory, 1);
  EXPECT_TRUE(delivery->calendarMode());
  EXPECT_EQ(delivery->text(), "07/03/2024");
  EXPECT_EQ(delivery->font().family(), "Liberation Sans");  // Arial's metrics
  TXDateEdit* other = DateEdit(6);
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(other->calendarMode());
  ASSERT_NE(other->buttons()->upButton(), nullptr);
  // An empty value is shown as the mask, in small letters although the locale's format has "MM".
  EXPECT_EQ(other->text(), "dd/mm/yyyy");
  EXPECT_EQ(dialog->firstFocusControl(), delivery);
  SaveScreenshot(dialog, "dialog_date_edits");
}

TEST_F(DateDialogTest, ObjectFlagsOnlyWhenTheServerGivesThem) {
  // -20: the item is no object; the widget stays as described.
  Open(Join({kDialogRecord, Date(5, "Delivery", 20, "YES")}));
  TXDateEdit* edit = DateEdit(5);
  EXPECT_FALSE(edit->isHidden());
  EXPECT_TRUE(edit->isEnabled());
  EXPECT_EQ(edit->obligatory, 1);
  delete dialog;
  dialog = nullptr;
  // The first F hides the date. The third flag, T here, overrides the record's YES and makes
  // obligatory 0; the test of hidden dates uses the same flags but for an F in that place, and
  // there obligatory stays 1.
  model().uscData[{"Delivery", 8}] = "F,T,T,F,F,F";
  Open(Join({kDialogRecord, Date(5, "Delivery", 20, "YES")}));
  edit = DateEdit(5);
  dialog->RecheckDialog();  // the refresh reads the flags again
  EXPECT_TRUE(edit->isHidden());
  EXPECT_EQ(edit->obligatory, 0);
}

TEST_F(DateDialogTest, AnInvalidServerStateShowsRed) {
  model().validStates["Delivery"] = false;
  Open(Join({kDialogRecord, Date(5, "Delivery", 20)}));
  EXPECT_EQ(DateEdit(5)->palette().color(QPalette::Text), QColor(255, 0, 0));
  model().validStates["Delivery"] = true;
  model().values["Delivery"] = "\"2025-01-31\"";
  // New engine values reach the widget only through a refresh; it takes over both the state, red
  // to black, and the date.
  dialog->RecheckDialog();
  EXPECT_EQ(DateEdit(5)->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_EQ(DateEdit(5)->text(), "31/01/2025");
}

TEST_F(DateDialogTest, AStepGoesToTheServerOnceAsADialogEvent) {
  model().values["Delivery"] = "\"2024-01-31\"";
  Open(Join({kDialogRecord, Date(5, "Delivery", 20)}));
  TXDateEdit* edit = DateEdit(5);
  edit->setFocus();
  model().calls.clear();
  QTest::keyClick(edit, Qt::Key_Right);  // the month
  // One month up from 31 January would be 31 February, so the day is cut to the last of the month:
  // 29, as 2024 is a leap year.
  QTest::keyClick(edit, Qt::Key_Up);
  // The edit still has the focus: a step is written at once, unlike typed digits, which wait until
  // the edit is left.
  EXPECT_EQ(model().CallsOf("SetValue"),
            (std::vector<std::string>{"SetValue(Delivery, \"2024-02-29\")"}));
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Delivery,3"}));
  EXPECT_EQ(model().values["Delivery"], "\"2024-02-29\"");
}

TEST_F(DateDialogTest, ATypedDateGoesToTheServerOnLeaving) {
  model().values["Delivery"] = "\"\"";
  Open(Join({kDialogRecord, Date(5, "Delivery", 20), Button(7, 0, "OK", 120)}));
  TXDateEdit* edit = DateEdit(5);
  edit->setFocus();
  // The day filled, the month comes next.
  QTest::keyClicks(edit, "2407");
  EXPECT_EQ(edit->text(), "24/07/2026");
  // Typing alone asks nothing of the server.
  EXPECT_TRUE(model().CallsOf("SetValue").empty());
  // Moving the focus to OK without clicking it shows that leaving alone writes the date, once and
  // with its event.
  qobject_cast<TXButton*>(dialog->FindControlById(7))->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(model().CallsOf("SetValue"),
            (std::vector<std::string>{"SetValue(Delivery, \"2026-07-24\")"}));
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Delivery,3"}));
}

// Digits typed segment after segment, in each order a locale gives: the
// date typed is the one written as the edit is left. A text that is no date,
// or has a year of two digits, is refused: nothing is written, the edit keeps
// it red with a beep, OK will not pass it, and a refresh does not replace it.
TEST_F(DateDialogTest, ADateTypedInAnyOrderIsWrittenAsTypedOrRefused) {
  struct Case {
    const char* format;
    const char* keys;
    const char* written;  // none: refused
  };
  // Digits fill the segments in the format's order, so 24 July 2027 is typed differently in each;
  // separators may be typed too. Refused are a year of two digits (24.07.27 and 27-07-24), 31
  // February, and 24072026 under year first, which splits into year 2407, month 20, day 26.
  const Case cases[] = {
      {"dd.MM.yyyy", "24072027", "2027-07-24"}, {"MM/dd/yyyy", "07242027", "2027-07-24"},
      {"yyyy-MM-dd", "20270724", "2027-07-24"}, {"dd.MM.yyyy", "24.07.2027", "2027-07-24"},
      {"dd.MM.yyyy", "24.07.27", nullptr},      {"yyyy-MM-dd", "27-07-24", nullptr},
      {"dd/MM/yyyy", "31022027", nullptr},      {"yyyy-MM-dd", "24072026", nullptr},
  };
  const kp::LocaleSettings saved = kp::CurrentLocale();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " typing " + c.keys);
    // Each case needs a new dialog, because the edit takes the format that is current while it is
    // built.
    delete dialog;
    dialog = nullptr;
    handOvers.clear();
    // The counter is set back because a refused case expects exactly one beep.
    notifier.beeps = 0;
    model().values["Delivery"] = "\"\"";
    // The application's words are for values that do not fit, not for a
    // text that is no date.
    model().systemItems["INVALID_MESSAGE"] = "\"$1\" does not fit the bicycle.";
    kp::LocaleSettings locale = saved;
    locale.shortDateFormat = c.format;
    kp::SetCurrentLocale(locale);
    Open(Join({kDialogRecord, Date(5, "Delivery", 20, "YES"), Button(7, 0, "OK", 120)}));
    // Restored right after opening, so that a failed assertion further down cannot leave a foreign
    // format to later tests. The edit keeps the format it was built with.
    kp::SetCurrentLocale(saved);
    TXDateEdit* edit = DateEdit(5);
    auto* ok = qobject_cast<TXButton*>(dialog->FindControlById(7));
    edit->setFocus();
    model().calls.clear();
    QTest::keyClicks(edit, c.keys);
    // Kept to compare later: a refused text must come through leaving, OK and a refresh unchanged.
    const QString typed = edit->text();
    ok->setFocus(Qt::TabFocusReason);
    if (c.written) {
      EXPECT_EQ(
          model().CallsOf("SetValue"),
          (std::vector<std::string>{"SetValue(Delivery, \"" + std::string(c.written) + "\")"}));
      EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Delivery,3"}));
      // What follows concerns refused texts only; for a written date the case ends here.
      continue;
    }
    EXPECT_TRUE(model().CallsOf("SetValue").empty());
    EXPECT_TRUE(handOvers.empty());
    EXPECT_EQ(notifier.beeps, 1);
    EXPECT_EQ(edit->text(), typed);
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(255, 0, 0));
    SaveScreenshot(dialog, "dialog_date_refused");
    // OK finds the entry invalid, says what the edit takes and goes back to it.
    notifier.messages.clear();
    ok->click();
    EXPECT_EQ(dialog->exitKind(), TDialogExit::kUndecided);
    // Still the one beep from leaving the edit: pressing OK gives a message but no second beep.
    EXPECT_EQ(notifier.beeps, 1);
    ASSERT_EQ(notifier.messages.size(), 1u);
    EXPECT_EQ(notifier.messages[0].text,
              "\"Delivery\": \"" + typed.toStdString() + "\" is not a date.\nType the date as " +
                  edit->Mask().toStdString() + ", with a year of four digits.");
    EXPECT_EQ(QApplication::focusWidget(), edit);
    int32_t reason = 0;
    EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
    // The reason is 1 for an invalid entry, 2 for an empty obligatory one and 3 when the dialog
    // has both, as the tests below show. A refused text counts as invalid, not as missing.
    EXPECT_EQ(reason, 1);
    // Another change refreshes the dialog: what was typed stays.
    dialog->RecheckDialog();
    EXPECT_EQ(edit->text(), typed);
    EXPECT_TRUE(model().CallsOf("SetValue").empty());
  }
}

TEST_F(DateDialogTest, EnterHandsTheDateOverWithItsEventThenPressesOk) {
  // Enter presses OK, and the date typed goes out first with its dialog
  // event, as leaving the date for OK gives it; OK then writes every value.
  Open(Join({kDialogRecord, Date(5, "Delivery", 20), Button(7, 0, "OK", 120)}));
  TXDateEdit* edit = DateEdit(5);
  edit->setFocus();
  // The digits replace the day alone: 07/03/2024 becomes 09/03/2024.
  QTest::keyClicks(edit, "09");
  model().calls.clear();
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(dialog->exitKind(), TDialogExit::kOk);
  // The same value is written twice on purpose: first as the date is left, then by OK, which
  // writes all values without asking which have changed.
  EXPECT_EQ(model().CallsOf("SetValue"),
            (std::vector<std::string>{"SetValue(Delivery, \"2024-03-09\")",
                                      "SetValue(Delivery, \"2024-03-09\")"}));
  // The order matters: the date's event must arrive before OK's own reply, "0:".
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Delivery,3", "0:"}));
}

// An empty obligatory date the person cannot see (hidden by its object
// flags, or by its record) holds no one up: OK goes through, nothing said.
TEST_F(DateDialogTest, AHiddenObligatoryDateHoldsNoOneUp) {
  const struct {
    const char* what;
    std::string flags;  // the object flags, none when the item is no object
    bool recordShows;
  } cases[] = {
      {"hidden by its object flags", "F,T,F,F,F,F", true},
      {"hidden by its record", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    delete dialog;
    dialog = nullptr;
    handOvers.clear();
    notifier.messages.clear();
    notifier.beeps = 0;
    model().values["Delivery"] = "\"\"";
    // The fake engine keeps its data from case to case. Without the erase the flags of the first
    // case would hide the date in the second as well, and the record would not be tested.
    if (c.flags.empty())
      model().uscData.erase({"Delivery", 8});
    else
      model().uscData[{"Delivery", 8}] = c.flags;
    std::string date = Date(5, "Delivery", 20, "YES");
    // Only the first character of the record's text changes, to I, which makes the control hidden;
    // its entries, the YES among them, stay as they were.
    if (!c.recordShows) date = "I" + date.substr(1);
    Open(Join({kDialogRecord, date, Button(7, 0, "OK", 120)}));
    dialog->RecheckDialog();
    ASSERT_TRUE(DateEdit(5)->isHidden());
    // The date is still obligatory and empty, so only its being hidden can let OK through.
    ASSERT_EQ(DateEdit(5)->obligatory, 1);
    qobject_cast<TXButton*>(dialog->FindControlById(7))->click();
    // The streamed text is evaluated only when the expectation fails, and then there is a first
    // message to read.
    EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front().text;
    EXPECT_EQ(notifier.beeps, 0);
    EXPECT_EQ(dialog->exitKind(), TDialogExit::kOk);
    // No event for Delivery: the date was never entered or changed.
    EXPECT_EQ(handOvers, (std::vector<std::string>{"0:"}));
  }
}

TEST_F(DateDialogTest, AnInvalidListAndAnEmptyObligatoryDateGiveBoth) {
  model().validValues["Colour"] = "\"Green\"";  // Red, chosen, is invalid
  model().values["Delivery"] = "\"\"";
  Open(Join(
      {kDialogRecord,
       Record(3, 4, {{0, "160"}, {1, "20"}, {2, "219"}, {3, "79"}, {7, "1"}, {18, "\"Colour\""}}),
       Date(5, "Delivery", 20, "YES", 0, 2),
       Button(7, 0, "OK", 120, {{44, "\"Invalid\""}, {45, "\"Incomplete\""}})}));
  int32_t reason = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  // Both kinds are found in one pass: the check does not stop at the first failing entry.
  EXPECT_EQ(reason, 3);
  EXPECT_EQ(model().values["Invalid"], "\"Yes\"");
  EXPECT_EQ(model().values["Incomplete"], "\"Yes\"");
  EXPECT_EQ(dialog->reasonCodes(), (std::vector<int32_t>{1, 2}));
  ASSERT_FALSE(model().selectionStatus.empty());
  const std::string& status = model().selectionStatus.back();
  // Each line is a name and two marks, the first for invalid and the second for missing: Colour
  // has 1 and 0, Delivery 0 and 1. The text is cut before the page lines, which are not compared
  // here.
  EXPECT_EQ(status.substr(0, status.find("TabSheet")), "Colour\t1\t0\r\nDelivery\t0\t1\r\n");
  // The last line, after the final line break, is the window's own, and both its marks are 0
  // although its entries failed.
  EXPECT_EQ(status.substr(status.rfind("\r\n") + 2), "When\t0\t0");
}

TEST_F(DateDialogTest, AServerDateOfAnotherFormIsMissingAtTheCheck) {
  // Day first with dots is not the engine's form, so the edit stays empty and shows its mask. The
  // obligatory date then counts as missing, reason 2, and not as invalid, and opening the dialog
  // reports nothing.
  model().values["Delivery"] = "\"07.03.2024\"";
  Open(Join({kDialogRecord, Date(5, "Delivery", 20, "YES")}));
  EXPECT_EQ(DateEdit(5)->text(), "dd/mm/yyyy");
  EXPECT_EQ(dialog->descriptionError(), "");
  EXPECT_TRUE(notifier.messages.empty());
  int32_t reason = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, 2);
}

TEST_F(DateDialogTest, ATypedYearOutsideTheRangeIsInvalid) {
  Open(Join({kDialogRecord, Date(5, "Delivery", 20, "YES")}));
  TXDateEdit* edit = DateEdit(5);
  edit->setFocus();
  // Two steps right lead from the day past the month to the year. 7 March 3000 is a day of the
  // calendar, so it is the range that refuses it.
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClick(edit, Qt::Key_Right);
  QTest::keyClicks(edit, "3000");
  // The check runs while the edit has the focus, so it judges the text typed and not just a value
  // already written.
  int32_t reason = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, 1);
}

TEST_F(DateDialogTest, SingleModeDisablesTheDatesOfOtherItems) {
  model().values["Other"] = "\"2020-01-01\"";
  model().uscData[{"Other", 8}] = "T,T,T,T,T,T";  // the server would enable it
  Open(Join({kDialogRecord, Date(5, "Delivery", 20), Date(6, "Other", 60)}), kModeSingle,
       "Delivery");
  EXPECT_TRUE(DateEdit(5)->isEnabled());
  EXPECT_FALSE(DateEdit(6)->isEnabled());
  // The refresh reads the flags again, all T for Other, and must not enable what single mode has
  // disabled.
  dialog->RecheckDialog();
  EXPECT_FALSE(DateEdit(6)->isEnabled());
}

TEST_F(DateDialogTest, ARefreshRecordUpdatesTheSameWidget) {
  Open(Join({kDialogRecord, Date(5, "Delivery", 20)}));
  TXDateEdit* edit = DateEdit(5);
  // A change record holds only the entries that differ, here the top and the button mode; the
  // control is found by its id, 5.
  model().dialogs["When"].changed = Record(5, 5, {{1, "40"}, {81, "1"}});
  dialog->RefreshControls();
  // The same pointer means that the widget was updated in place, not built anew, so pointers held
  // to it stay good.
  EXPECT_EQ(DateEdit(5), edit);
  EXPECT_EQ(edit->y(), 40);
  EXPECT_TRUE(edit->calendarMode());
  EXPECT_TRUE(edit->buttons()->dropDown());
}

// Ctrl+Tab in a date changes the page, as from any other field; the date
// keeps its text.
TEST_F(DateDialogTest, CtrlTabInADateChangesThePage) {
  // Entries 67 and 68 come once for each page, so their order in the list matters.
  const std::string pages = Record(16, 20,
                                   {{0, "10"},
                                    {1, "10"},
                                    {2, "320"},
                                    {3, "190"},
                                    {66, "2"},
                                    {67, "1"},
                                    {68, "\"One\""},
                                    {67, "2"},
                                    {68, "\"Two\""}}) +
                            ",79,,80,,79,,80,";
  // Written out in full because Date() does not give entry 43.
  const std::string date = Record(5, 5,
                                  {{0, "20"},
                                   {1, "40"},
                                   {2, "139"},
                                   {3, "63"},
                                   {13, "-13,0,0,0,0,\"Arial\""},
                                   {18, "\"Delivery\""},
                                   {19, "NO"},
                                   {43, "1"},
                                   {81, "0"}});
  Open(Join({kDialogRecord, pages, date}));
  ASSERT_EQ(dialog->pageControls().size(), 1u);
  TNewPageControl* tabs = dialog->pageControls().at(0);
  TXDateEdit* edit = DateEdit(5);
  ASSERT_EQ(tabs->currentIndex(), 0);
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  QTest::keyClick(edit, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(tabs->currentIndex(), 1);
  // The page with the edit is no longer the current one, so the key goes to the widget that has
  // the focus now. Qt reports Shift+Tab as Key_Backtab.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab,
                  Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(edit->text(), "07/03/2024");
}

// An optional date emptied by Ctrl+A and Delete is written empty as it is
// left, as one cut out is.
TEST_F(DateDialogTest, AnOptionalDateDeletedWholeIsWrittenEmpty) {
  Open(Join({kDialogRecord, Date(5, "Delivery", 20), Button(7, 0, "OK", 120)}));
  TXDateEdit* edit = DateEdit(5);
  edit->setFocus();
  model().calls.clear();
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  // Deleting alone writes nothing; the empty value goes out as the focus moves to OK.
  qobject_cast<TXButton*>(dialog->FindControlById(7))->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Delivery, \"\")"}));
  int32_t reason = 0;
  // Date() makes the entry optional unless told otherwise, so an empty one passes; with YES it
  // would be missing.
  EXPECT_TRUE(dialog->CheckDialogEntries(false, reason));
}

}  // namespace
}  // namespace bremox::testing
