// A dialog hands its answer and its exit to the run in the order the person
// gave them, over a fake engine that follows its dialogs: a typed value and
// the OK that follows it, in whichever order their events arrive, leave one
// window on screen, the one the engine asked for next.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTabBar>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_combo_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_list_box.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

std::string DialogRecord(const std::string& caption) {
  return Record(
      0, 0, {{0, "10"}, {1, "10"}, {2, "330"}, {3, "200"}, {4, "1"}, {5, "\"" + caption + "\""}});
}

// OK, with its mnemonic O and the function key F6 (117).
const std::string kOk =
    Record(6, 9, Bounds(240, 150, 70, 24, {{5, "\"&OK\""}, {7, "9"}, {20, "0"}, {29, "117"}}));

// One entry of each kind, the way a person changes its value.
struct EntryKind {
  const char* name;
  std::string record;
  std::string item;     // the item its dialog event names
  std::string written;  // the value item and text the engine must hold afterwards
  std::string value;
  // Gives the entry its new value as a person does; the value is not
  // committed by this alone where the entry commits when it is left.
  std::function<void(TXDialog*, QObject* widget)> type;
};

QWidget* Part(QObject* widget) {
  if (auto* n = qobject_cast<TXNumeric*>(widget)) return n->edit();
  if (auto* v = qobject_cast<TXArrayValue*>(widget)) return v->edit();
  if (auto* l = qobject_cast<TXLogical*>(widget))
    return l->list()->isVisible() ? static_cast<QWidget*>(l->list())
                                  : static_cast<QWidget*>(l->combo());
  return qobject_cast<QWidget*>(widget);
}

void TypeOver(QWidget* part, const char* text) {
  part->setFocus(Qt::TabFocusReason);
  if (auto* edit = qobject_cast<QLineEdit*>(part)) edit->selectAll();
  QTest::keyClicks(part, text);
}

const EntryKind kKinds[] = {
    {"numeric",
     Record(
         4, 1,
         Bounds(10, 10, 100, 24, {{7, "0"}, {18, "\"Length\""}, {20, "0"}, {21, "0"}, {22, "99"}})),
     "Length", "Length", "\"2.50\"", [](TXDialog*, QObject* w) { TypeOver(Part(w), "2.5"); }},
    {"date",
     Record(
         5, 1,
         Bounds(
             10, 10, 120, 24,
             {{7, "0"}, {13, "-13,0,0,0,0,\"Arial\""}, {18, "Delivery"}, {19, "NO"}, {81, "0"}})),
     "Delivery", "Delivery", "\"2024-03-09\"",
     [](TXDialog*, QObject* w) {
       auto* edit = qobject_cast<TXDateEdit*>(w);
       edit->setFocus(Qt::TabFocusReason);
       QTest::keyClicks(edit, "09");
     }},
    {"text value",
     Record(7, 1, Bounds(10, 10, 150, 24, {{7, "0"}, {18, "\"Names\""}, {24, "1"}, {25, "2"}})),
     "Names", "Names[1,2]", "\"Bert\"", [](TXDialog*, QObject* w) { TypeOver(Part(w), "Bert"); }},
    {"list", Record(3, 1, Bounds(10, 10, 150, 80, {{7, "0"}, {18, "\"Colour\""}, {20, "0"}})),
     "Colour", "Colour", "\"Green\"",
     [](TXDialog*, QObject* w) {
       TXListBox* list = qobject_cast<TXLogical*>(w)->list();
       list->setFocus(Qt::TabFocusReason);
       QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->RowRect(1).center());
     }},
    {"drop-down", Record(3, 1, Bounds(10, 10, 150, 24, {{7, "0"}, {18, "\"Size\""}, {20, "1"}})),
     "Size", "Size", "\"M\"",
     [](TXDialog*, QObject* w) {
       TXComboBox* combo = qobject_cast<TXLogical*>(w)->combo();
       combo->setFocus(Qt::TabFocusReason);
       QTest::keyClick(combo, Qt::Key_Down);
     }},
};

// How the OK follows the typed value.
enum class Then {
  kOkInTheSamePass,  // the value's commit and OK's click with no event between
  kEnter,            // Enter in the entry at once
  kClickOk,          // a click on OK at once (the focus leaves the entry as it is pressed)
  kFunctionKey,      // OK's function key at once (the focus stays in the entry)
  kMnemonic,         // Alt and OK's letter at once (the focus stays in the entry)
};

const char* Name(Then t) {
  switch (t) {
    case Then::kOkInTheSamePass:
      return "commit then OK";
    case Then::kEnter:
      return "Enter";
    case Then::kClickOk:
      return "click OK";
    case Then::kFunctionKey:
      return "F6";
    case Then::kMnemonic:
      return "Alt+O";
  }
  return "";
}

class DialogHandOverTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(480, 320);
    host.show();
    host.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    FakeModel& m = model();
    m.itemTypes = {{"Length", 3}, {"Delivery", 4}, {"Names", 12}, {"Colour", 1}, {"Size", 1}};
    m.itemExtras = {{"Length", 2}};
    m.logicalValues["Colour"] = "Red,Red,Green,Green,Blue,Blue";
    m.validValues["Colour"] = "\"Red\",\"Green\",\"Blue\"";
    m.logicalValues["Size"] = "S,Small,M,Medium,L,Large";
    m.validValues["Size"] = "\"S\",\"M\",\"L\"";
    m.dialogs["Next"] = {DialogRecord("Next") + "," + kOk, ""};
    // The engine: Entry, re-sent after each of its dialog events, then Next.
    m.onRun = [this](FakeModel& md, const std::string& action) -> std::string {
      if (action.empty()) return "DIALOG,1,Entry,,NORMAL";
      if (action.rfind("ACTION=DLGEVENT,", 0) == 0) {
        if (at == "Entry") return "DIALOG,1,Entry,,NORMAL,,0";
        md.violations.push_back("a dialog event while " + at + " is asked: " + action);
        return "END,0";
      }
      if (action == "ACTION=MACRO,Recalc" && at == "Entry") {
        md.values["Length"] = "\"9.5\"";  // what the macro computes
        return "DIALOG,1,Entry,,NORMAL,,1";
      }
      if (action == "ACTION=OK" && at == "Entry") {
        at = "Next";
        return "DIALOG,2,Next,,NORMAL";
      }
      md.violations.push_back(action + " while " + at + " is asked");
      return "END,0";
    };
  }

  void StartRun() {
    at = "Entry";
    model().replies.clear();
    model().values = {{"Length", "\"3.14\""},
                      {"Delivery", "\"2024-03-07\""},
                      {"Names[1;2]", "\"Anna\""},
                      {"Colour", "\"Red\""},
                      {"Size", "\"S\""}};
    run = std::make_unique<TInference>(nullptr, &host, Path("plan.kqa"),
                                       ServerLink::CreateByProgId(), false, false);
    QObject::connect(run.get(), &TInference::stepDone, run.get(), &TInference::RunLoop,
                     Qt::QueuedConnection);
    run->RunLoop();
    ProcessUntil([&] { return run->awaitingAnswer(); });
    ProcessEvents();
  }
  std::vector<TXDialog*> VisibleDialogs() {
    std::vector<TXDialog*> shown;
    for (TXDialog* d : host.findChildren<TXDialog*>())
      if (d->isVisible()) shown.push_back(d);
    return shown;
  }

  QWidget host;
  std::unique_ptr<TInference> run;
  std::string at;
};

TEST_F(DialogHandOverTest, OneWindowIsLeftWhateverOrderTheValueAndOkArriveIn) {
  for (const EntryKind& kind : kKinds) {
    for (Then then : {Then::kOkInTheSamePass, Then::kEnter, Then::kClickOk, Then::kFunctionKey,
                      Then::kMnemonic}) {
      SCOPED_TRACE(std::string(kind.name) + ", " + Name(then));
      // Enter in a closed drop-down is the drop-down's own key.
      if (then == Then::kEnter && kind.item == "Size") continue;
      model().dialogs["Entry"] = {DialogRecord("Entry") + "," + kind.record + "," + kOk, ""};
      StartRun();
      ASSERT_EQ(VisibleDialogs().size(), 1u);
      TXDialog* entry = VisibleDialogs()[0];
      ASSERT_EQ(entry->name(), "Entry");
      QObject* widget = entry->FindControlById(1);
      auto* ok = qobject_cast<TXButton*>(entry->FindControlById(9));
      ASSERT_TRUE(widget && ok);

      kind.type(entry, widget);
      switch (then) {
        case Then::kOkInTheSamePass:
          // The value's own report, as leaving the entry gives it, and OK.
          if (!qobject_cast<TXLogical*>(widget)) QApplication::focusWidget()->clearFocus();
          ok->click();
          break;
        case Then::kEnter:
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
          break;
        case Then::kClickOk:
          QTest::mouseClick(ok, Qt::LeftButton);
          break;
        case Then::kFunctionKey:
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
          break;
        case Then::kMnemonic:
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::AltModifier);
          break;
      }
      ASSERT_TRUE(ProcessUntil([&] { return at == "Next" && run->awaitingAnswer(); }));
      ProcessEvents();

      std::vector<TXDialog*> shown = VisibleDialogs();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0]->name(), "Next");
      // The answer reached the engine with its dialog event, ahead of the OK
      // that went once, last: a click's press and release in one pass too,
      // and a press that leaves the focus in the entry (Enter in a date,
      // OK's function key or mnemonic): the entry is left for the press.
      EXPECT_EQ(model().values[kind.written], kind.value);
      EXPECT_EQ(model().replies,
                (std::vector<std::string>{"", "ACTION=DLGEVENT," + kind.item + ",3", "ACTION=OK"}));
      bremox::testing::SaveScreenshot(&host, std::string("hand_over_") + kind.name);
      run.reset();
      ProcessEvents();
    }
  }
}

TEST_F(DialogHandOverTest, OkPressedTwiceHandsTheExitProcedureOverOnce) {
  // The application has an exit procedure. OK pressed twice before the
  // dialog has heard the procedure's answer (two mouse clicks as a double
  // click gives them, two clicks or two Enters in one pass, F6 twice) asks
  // the engine once; its answer exits.
  struct Gesture {
    const char* name;
    std::function<void(TXDialog*, TXButton*)> press;
  };
  const Gesture gestures[] = {
      {"two mouse clicks at once",
       [](TXDialog*, TXButton* ok) {
         QTest::mouseClick(ok, Qt::LeftButton);
         QTest::mouseClick(ok, Qt::LeftButton);
       }},
      {"two clicks in one pass",
       [](TXDialog*, TXButton* ok) {
         ok->click();
         ok->click();
       }},
      {"two Enters in a number",
       [](TXDialog* entry, TXButton*) {
         QWidget* number = Part(entry->FindControlById(1));
         number->setFocus(Qt::TabFocusReason);
         QTest::keyClick(number, Qt::Key_Return);
         QTest::keyClick(number, Qt::Key_Return);
       }},
      {"F6 twice",
       [](TXDialog* entry, TXButton*) {
         QWidget* number = Part(entry->FindControlById(1));
         number->setFocus(Qt::TabFocusReason);
         QTest::keyClick(number, Qt::Key_F6);
         QTest::keyClick(number, Qt::Key_F6);
       }},
  };
  model().systemItems["DLGEXITPROC"] = "CheckAll";
  model().dialogs["Entry"] = {DialogRecord("Entry") + "," + kKinds[0].record + "," + kOk, ""};
  for (const Gesture& g : gestures) {
    SCOPED_TRACE(g.name);
    model().onRun = [this](FakeModel& md, const std::string& action) -> std::string {
      if (action.empty()) return "DIALOG,1,Entry,,NORMAL";
      if (action == "ACTION=EXITPROC" && at == "Entry") return "DIALOG,1,Entry,,NORMAL,,1";
      if (action == "ACTION=OK" && at == "Entry") {
        at = "Next";
        return "DIALOG,2,Next,,NORMAL";
      }
      md.violations.push_back(action + " while " + at + " is asked");
      return "END,0";
    };
    StartRun();
    TXDialog* entry = VisibleDialogs().at(0);
    g.press(entry, qobject_cast<TXButton*>(entry->FindControlById(9)));
    ASSERT_TRUE(ProcessUntil([&] { return at == "Next" && run->awaitingAnswer(); }))
        << ::testing::PrintToString(model().replies);
    ProcessEvents();
    EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=EXITPROC", "ACTION=OK"}));
    EXPECT_TRUE(model().violations.empty()) << model().violations.front();
    model().violations.clear();
    run.reset();
    ProcessEvents();
  }
}

// A Recalc button whose macro is followed by OK (MacroAutoOK).
const std::string kRecalcAutoOk = Record(
    6, 8, Bounds(240, 110, 70, 24, {{5, "\"Recalc\""}, {20, "5"}, {34, "\"Recalc\""}, {35, "1"}}));

TEST_F(DialogHandOverTest, AMacroWithAutoOkRunsBeforeTheDialogReadsItsValuesAndExits) {
  model().dialogs["Entry"] = {
      DialogRecord("Entry") + "," + kKinds[0].record + "," + kRecalcAutoOk + "," + kOk, ""};
  StartRun();
  TXDialog* entry = VisibleDialogs().at(0);
  qobject_cast<TXButton*>(entry->FindControlById(8))->click();
  ASSERT_TRUE(ProcessUntil([&] { return at == "Next" && run->awaitingAnswer(); }));
  ProcessEvents();
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=MACRO,Recalc", "ACTION=OK"}));
  // The dialog read the macro's result before OK wrote every value back.
  EXPECT_EQ(model().CallsOf("SetValue"), std::vector<std::string>{"SetValue(Length, 9.5)"});
  std::vector<TXDialog*> shown = VisibleDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->name(), "Next");
}

TEST_F(DialogHandOverTest, AMacroWithAutoOkThatOpensASubDialogLeavesTheDialogWaiting) {
  // The macro's answer is another dialog: the dialog underneath is out of
  // sight and its stop has passed, so it neither reads its values again nor
  // checks or sends its exit; the sub-dialog's OK goes on, and the dialog,
  // shown again, exits with its own OK.
  model().dialogs["Entry"] = {
      DialogRecord("Entry") + "," + kKinds[0].record + "," + kRecalcAutoOk + "," + kOk, ""};
  model().dialogs["Sub"] = {DialogRecord("Sub") + "," + kOk, ""};
  model().onRun = [this](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return at = "DIALOG,1,Entry,,NORMAL";
    if (action == "ACTION=MACRO,Recalc") return at = "DIALOG,2,Sub,,NORMAL";
    if (action == "ACTION=OK" && at == "DIALOG,2,Sub,,NORMAL")
      return at = "DIALOG,1,Entry,,NORMAL,,1";
    if (action == "ACTION=OK" && at == "DIALOG,1,Entry,,NORMAL,,1") return at = "END,1";
    md.violations.push_back(action + " at " + at);
    return "END,0";
  };
  StartRun();
  TXDialog* entry = VisibleDialogs().at(0);
  model().calls.clear();
  qobject_cast<TXButton*>(entry->FindControlById(8))->click();
  ASSERT_TRUE(ProcessUntil([&] { return at == "DIALOG,2,Sub,,NORMAL" && run->awaitingAnswer(); }));
  ProcessEvents();
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=MACRO,Recalc"}));
  // Nothing of the dialog underneath after the macro went out.
  for (const std::string& call : model().calls)
    for (const char* its : {"GetValue(Length", "DoProcedure(Length", "GetSystemItem(DLGEXITPROC"})
      EXPECT_NE(call.rfind(its, 0), 0u) << call;
  EXPECT_TRUE(model().CallsOf("SetValue").empty());
  EXPECT_TRUE(notifier.messages.empty());
  std::vector<TXDialog*> shown = VisibleDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->name(), "Sub");
  EXPECT_FALSE(entry->exitHandedOver());
  qobject_cast<TXButton*>(shown[0]->FindControlById(9))->click();
  ASSERT_TRUE(ProcessUntil([&] { return entry->isVisible() && run->awaitingAnswer(); }));
  qobject_cast<TXButton*>(entry->FindControlById(9))->click();
  ASSERT_TRUE(ProcessUntil([&] { return at == "END,1"; }));
  EXPECT_EQ(model().replies.back(), "ACTION=OK");
  EXPECT_TRUE(model().violations.empty()) << model().violations.front();
}

// Two pages, One and Two, each with its enter and leave procedures; page
// `active` shows first.
std::string Pages(const std::string& active) {
  return Record(16, 20,
                Bounds(10, 10, 200, 100,
                       {{66, "2"},
                        {67, "1"},
                        {68, "\"One\""},
                        {67, "2"},
                        {68, "\"Two\""},
                        {70, active}})) +
         ",79,\"EnterOne\",80,\"LeaveOne\",79,\"EnterTwo\",80,\"LeaveTwo\"";
}

TEST_F(DialogHandOverTest, ASetFocusOntoAnotherPageRunsThePageProceduresOnceTheDialogAnswers) {
  // Page Two shows; the Go macro's answer is SETFOCUS onto a control of page
  // One. The engine moves the page and SETFOCUS answers OK itself; once the
  // engine shows the dialog again, page Two's leave procedure and page One's
  // enter procedure go out, in that order. The dialog stays on screen, on
  // page One, until the person's OK.
  model().itemTypes["Frame"] = 1;
  model().logicalValues["Frame"] = "Steel,Steel,Carbon,Carbon";
  model().validValues["Frame"] = "\"Steel\",\"Carbon\"";
  model().uscData[{"Frame", 4096}] = "True";  // visible, on its page
  const std::string frame =
      Record(3, 1, Bounds(10, 10, 150, 60, {{7, "0"}, {18, "\"Frame\""}, {43, "1"}}));
  const std::string go =
      Record(6, 8, Bounds(240, 110, 70, 24, {{5, "\"Go\""}, {20, "5"}, {34, "\"Go\""}}));
  model().dialogs["Entry"] = {
      DialogRecord("Entry") + "," + Pages("2") + "," + frame + "," + go + "," + kOk, ""};
  const std::string again = "DIALOG,1,Entry,,NORMAL,,1";
  model().onRun = [this, again](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return at = "DIALOG,1,Entry,,NORMAL";
    if (action == "ACTION=MACRO,Go") return at = "SETFOCUS,Frame";
    if (action == "ACTION=OK" && at == "SETFOCUS,Frame") return at = again;
    if ((action == "ACTION=MACRO,LeaveTwo" || action == "ACTION=MACRO,EnterOne") && at == again)
      return again;
    if (action == "ACTION=OK" && at == again) return at = "END,1";
    md.violations.push_back(action + " at " + at);
    return "END,0";
  };
  StartRun();
  TXDialog* entry = VisibleDialogs().at(0);
  TNewPageControl* pages = entry->pageControls().at(0);
  ASSERT_EQ(pages->currentIndex(), 1);
  qobject_cast<TXButton*>(entry->FindControlById(8))->click();
  ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() >= 5 && run->awaitingAnswer(); }));
  ProcessEvents();
  EXPECT_EQ(model().replies,
            (std::vector<std::string>{"", "ACTION=MACRO,Go", "ACTION=OK", "ACTION=MACRO,LeaveTwo",
                                      "ACTION=MACRO,EnterOne"}));
  EXPECT_EQ(pages->currentIndex(), 0);
  EXPECT_EQ(VisibleDialogs(), std::vector<TXDialog*>{entry});
  EXPECT_FALSE(entry->exitHandedOver());
  qobject_cast<TXButton*>(entry->FindControlById(9))->click();
  ASSERT_TRUE(ProcessUntil([&] { return at == "END,1"; }));
  EXPECT_TRUE(model().violations.empty()) << model().violations.front();
}

TEST_F(DialogHandOverTest, AnEnterProcedureFollowsALeaveProcedureAnsweredByAWindow) {
  // Page One's leave procedure opens a sub-dialog. Page Two shows; its enter
  // procedure goes out once the sub-dialog's OK has Entry answering again.
  model().dialogs["Entry"] = {DialogRecord("Entry") + "," + Pages("1") + "," + kOk, ""};
  model().dialogs["Sub"] = {DialogRecord("Sub") + "," + kOk, ""};
  const std::string again = "DIALOG,1,Entry,,NORMAL,,1";
  model().onRun = [this, again](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return at = "DIALOG,1,Entry,,NORMAL";
    if (action == "ACTION=MACRO,LeaveOne") return at = "DIALOG,2,Sub,,NORMAL";
    if (action == "ACTION=OK" && at == "DIALOG,2,Sub,,NORMAL") return at = again;
    if (action == "ACTION=MACRO,EnterTwo" && at == again) return again;
    md.violations.push_back(action + " at " + at);
    return "END,0";
  };
  StartRun();
  TXDialog* entry = VisibleDialogs().at(0);
  TNewPageControl* pages = entry->pageControls().at(0);
  ASSERT_EQ(pages->currentIndex(), 0);
  QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
  ASSERT_TRUE(ProcessUntil([&] { return at == "DIALOG,2,Sub,,NORMAL" && run->awaitingAnswer(); }));
  ProcessEvents();
  std::vector<TXDialog*> shown = VisibleDialogs();
  ASSERT_EQ(shown.size(), 1u);
  ASSERT_EQ(shown[0]->name(), "Sub");
  qobject_cast<TXButton*>(shown[0]->FindControlById(9))->click();
  ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() >= 4 && run->awaitingAnswer(); }));
  ProcessEvents();
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=MACRO,LeaveOne", "ACTION=OK",
                                                       "ACTION=MACRO,EnterTwo"}));
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(VisibleDialogs(), std::vector<TXDialog*>{entry});
  EXPECT_TRUE(model().violations.empty()) << model().violations.front();
}

TEST_F(DialogHandOverTest, ANumberLeftByATabClickHandsItsChangeOverFirst) {
  // A number typed on page One, then a click on page Two's tab: the
  // number's dialog event goes out before page One's leave procedure and
  // page Two's enter procedure.
  const std::string length =
      Record(4, 1,
             Bounds(10, 10, 100, 24,
                    {{7, "0"}, {18, "\"Length\""}, {20, "0"}, {21, "0"}, {22, "99"}, {43, "1"}}));
  model().dialogs["Entry"] = {DialogRecord("Entry") + "," + Pages("1") + "," + length + "," + kOk,
                              ""};
  const std::string again = "DIALOG,1,Entry,,NORMAL,,1";
  model().onRun = [this, again](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return at = "DIALOG,1,Entry,,NORMAL";
    if (action == "ACTION=DLGEVENT,Length,3" || action == "ACTION=MACRO,LeaveOne" ||
        action == "ACTION=MACRO,EnterTwo")
      return again;
    md.violations.push_back(action + " at " + at);
    return "END,0";
  };
  StartRun();
  TXDialog* entry = VisibleDialogs().at(0);
  TNewPageControl* pages = entry->pageControls().at(0);
  ASSERT_EQ(pages->currentIndex(), 0);
  TypeOver(Part(entry->FindControlById(1)), "2.5");
  QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
  ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() >= 4 && run->awaitingAnswer(); }));
  ProcessEvents();
  EXPECT_EQ(model().replies,
            (std::vector<std::string>{"", "ACTION=DLGEVENT,Length,3", "ACTION=MACRO,LeaveOne",
                                      "ACTION=MACRO,EnterTwo"}));
  EXPECT_EQ(model().values["Length"], "\"2.50\"");
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_TRUE(model().violations.empty()) << model().violations.front();
}

TEST_F(DialogHandOverTest, ADialogSentAgainUnderItsKeyAfterItsOkShowsOneWindow) {
  // The engine asks for Entry again, under the same number, after its OK:
  // one window of it is on screen, and only one is left.
  model().dialogs["Entry"] = {DialogRecord("Entry") + "," + kOk, ""};
  int oks = 0;
  model().onRun = [&](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return "DIALOG,1,Entry,,NORMAL";
    if (action == "ACTION=OK" && ++oks == 1) return "DIALOG,1,Entry,,NORMAL";
    if (action == "ACTION=OK") return at = "END,1";
    md.violations.push_back(action);
    return "END,0";
  };
  StartRun();
  TXDialog* first = VisibleDialogs().at(0);
  qobject_cast<TXButton*>(first->FindControlById(9))->click();
  ASSERT_TRUE(ProcessUntil([&] { return oks == 1 && run->awaitingAnswer(); }));
  ProcessEvents();
  std::vector<TXDialog*> shown = VisibleDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->name(), "Entry");
  EXPECT_FALSE(shown[0]->exitHandedOver());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(host.findChildren<TXDialog*>().size(), 1u);
  qobject_cast<TXButton*>(shown[0]->FindControlById(9))->click();
  ASSERT_TRUE(ProcessUntil([&] { return at == "END,1"; }));
  EXPECT_TRUE(model().violations.empty()) << model().violations.front();
}

TEST_F(DialogHandOverTest, APageLeftByKeyStaysLeftWhenItsLeaveProcedureRefreshesTheTabs) {
  // Page One has a leave procedure, whose answer re-sends the dialog with a
  // refresh of the tab control that still names page One. A person moving to
  // page Two by key lands on page Two, and page Two's enter procedure runs,
  // as with a click.
  // The engine's record names the page it last heard of (SetTabInfo).
  auto tabRecord = [](const std::string& active) {
    return Record(16, 20,
                  Bounds(10, 10, 200, 100,
                         {{66, "2"},
                          {67, "1"},
                          {68, "\"One\""},
                          {67, "2"},
                          {68, "\"Two\""},
                          {70, active}})) +
           ",79,,80,\"LeaveOne\",79,\"EnterTwo\",80,";
  };
  model().dialogs["Entry"] = {DialogRecord("Entry") + "," + tabRecord("1") + "," + kOk,
                              tabRecord("1")};
  model().onRun = [this, tabRecord](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return "DIALOG,1,Entry,,NORMAL";
    if (action == "ACTION=MACRO,LeaveOne" || action == "ACTION=MACRO,EnterTwo") {
      const std::vector<std::string> told = md.CallsOf("SetTabInfo");
      md.dialogs["Entry"].changed =
          tabRecord(told.empty() ? "1" : told.back().substr(told.back().size() - 2, 1));
      return "DIALOG,1,Entry,,NORMAL,,1,REFRESH";
    }
    md.violations.push_back(action + " while " + at + " is asked");
    return "END,0";
  };
  StartRun();
  TXDialog* entry = VisibleDialogs().at(0);
  TNewPageControl* pages = entry->pageControls().at(0);
  ASSERT_EQ(pages->currentIndex(), 0);
  pages->tabBar()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(pages->tabBar(), Qt::Key_Right);
  ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() >= 3; }));
  ProcessEvents();
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(model().replies,
            (std::vector<std::string>{"", "ACTION=MACRO,LeaveOne", "ACTION=MACRO,EnterTwo"}));
  EXPECT_TRUE(model().violations.empty()) << model().violations.front();
}

// The position of the first recorded call that begins with `prefix`, at or
// after `from`; the end when there is none.
size_t CallAt(const std::vector<std::string>& calls, const std::string& prefix, size_t from = 0) {
  for (size_t i = from; i < calls.size(); ++i)
    if (calls[i].rfind(prefix, 0) == 0) return i;
  return calls.size();
}

// A new dialog is shown once: its item procedures run once for each item.
TEST_F(DialogHandOverTest, ANewDialogIsShownOnceAndRunsEachItemProcedureOnce) {
  model().dialogs["Entry"] = {
      DialogRecord("Entry") + "," + kKinds[0].record + "," + kKinds[3].record + "," + kOk, ""};
  StartRun();
  ASSERT_EQ(VisibleDialogs().size(), 1u);
  const std::vector<std::string> procedures = model().CallsOf("DoProcedure");
  for (const std::string item : {"Length", "Colour"})
    EXPECT_EQ(std::count_if(procedures.begin(), procedures.end(),
                            [&](const std::string& c) {
                              return c.rfind("DoProcedure(" + item + ", 2,", 0) == 0;
                            }),
              1)
        << item;
  EXPECT_EQ(model().CallsOf("SetSelectionStatusData").size(), 1u);
}

// A server that asks for a dialog in CONSTRAINT mode validates first: before
// each change is handed over, and before the dialog reads its values again.
TEST_F(DialogHandOverTest, ConstraintModeValidatesBeforeEachChangeAndEachRefresh) {
  model().itemTypes["Agree"] = 5;
  model().attributeValues["Agree"] = "\"TRUE\",\"FALSE\"";
  const std::string agree =
      Record(9, 2, Bounds(10, 100, 150, 20, {{5, "\"Agree\""}, {18, "\"Agree\""}}));
  model().dialogs["Entry"] = {
      DialogRecord("Entry") + "," + kKinds[3].record + "," + agree + "," + kOk, ""};
  model().onRun = [this](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty() || action == "ACTION=VALIDATE") return "DIALOG,1,Entry,,CONSTRAINT";
    if (action.rfind("ACTION=DLGEVENT,", 0) == 0) return "DIALOG,1,Entry,,CONSTRAINT,,0";
    if (action == "ACTION=OK") {
      at = "Next";
      return "DIALOG,2,Next,,NORMAL";
    }
    md.violations.push_back(action + " while " + at + " is asked");
    return "END,0";
  };
  StartRun();
  // The first show's reading of the values.
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=VALIDATE"}));
  TXDialog* entry = VisibleDialogs().at(0);
  ASSERT_EQ(entry->mode(), kModeConstraint);

  struct Change {
    const char* what;
    std::function<void()> make;
    std::string written, event;
  };
  const Change changes[] = {
      {"a list entry chosen", [&] { kKinds[3].type(entry, entry->FindControlById(1)); },
       "SetValue(Colour, \"Green\")", "ACTION=DLGEVENT,Colour,3"},
      {"a check box made valid",
       [&] {
         auto* box = static_cast<QWidget*>(entry->FindControlById(2));
         QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                 box->mapToGlobal(QPoint(2, 2)));
         QApplication::sendEvent(box, &click);  // the menu a right click opens
         QAction* make = box->findChild<QAction*>("MakeValid");
         ASSERT_NE(make, nullptr);
         box->findChild<QMenu*>()->hide();
         make->trigger();
       },
       "SetValue(Agree,", "ACTION=DLGEVENT,Agree,4"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    model().replies.clear();
    model().calls.clear();
    c.make();
    ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() >= 3; }));
    ProcessEvents();
    // The value, VALIDATE, the change's own event; then the re-sent dialog
    // validates before it reads its values again.
    EXPECT_EQ(model().replies,
              (std::vector<std::string>{"ACTION=VALIDATE", c.event, "ACTION=VALIDATE"}));
    const std::vector<std::string>& calls = model().calls;
    const size_t written = CallAt(calls, c.written);
    ASSERT_LT(written, calls.size());
    EXPECT_LT(written, CallAt(calls, "Run(ACTION=VALIDATE"));
    // The refresh reads the values after its VALIDATE.
    const size_t event = CallAt(calls, "Run(" + c.event);
    EXPECT_LT(CallAt(calls, "Run(ACTION=VALIDATE", event), CallAt(calls, "GetLogicalInfo", event));
    EXPECT_EQ(VisibleDialogs(), std::vector<TXDialog*>{entry});
  }
  EXPECT_TRUE(model().violations.empty());
}

// A server whose answer to VALIDATE is no longer this dialog has gone on: the
// change's event is not handed over after it.
TEST_F(DialogHandOverTest, AValidateAnsweredByAnotherDialogHandsNoEventOver) {
  model().dialogs["Entry"] = {DialogRecord("Entry") + "," + kKinds[3].record + "," + kOk, ""};
  bool validated = false;
  model().onRun = [&](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return "DIALOG,1,Entry,,CONSTRAINT";
    if (action == "ACTION=VALIDATE" && !validated) return "DIALOG,1,Entry,,CONSTRAINT";
    if (action == "ACTION=VALIDATE") {
      at = "Next";
      return "DIALOG,2,Next,,NORMAL";
    }
    md.violations.push_back(action + " while " + at + " is asked");
    return "END,0";
  };
  StartRun();
  TXDialog* entry = VisibleDialogs().at(0);
  validated = true;
  kKinds[3].type(entry, entry->FindControlById(1));
  ASSERT_TRUE(ProcessUntil([&] { return at == "Next" && run->awaitingAnswer(); }));
  ProcessEvents();
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=VALIDATE", "ACTION=VALIDATE"}));
  EXPECT_TRUE(model().violations.empty());
  std::vector<TXDialog*> shown = VisibleDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->name(), "Next");
}

TEST_F(DialogHandOverTest, TheFirstShowsValidateAnsweredByAnotherDialogShowsThatDialog) {
  // CONSTRAINT mode: the first show of Entry asks VALIDATE, which the engine
  // answers with Next. Next is on screen and answers; Entry waits out of sight.
  model().dialogs["Entry"] = {DialogRecord("Entry") + "," + kKinds[3].record + "," + kOk, ""};
  model().onRun = [&](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return "DIALOG,1,Entry,,CONSTRAINT";
    if (action == "ACTION=VALIDATE" && at == "Entry") {
      at = "Next";
      return "DIALOG,2,Next,,NORMAL";
    }
    if (action == "ACTION=OK" && at == "Next") {
      at = "End";
      return "END,1";
    }
    md.violations.push_back(action + " while " + at + " is asked");
    return "END,0";
  };
  at = "Entry";
  model().replies.clear();
  run = std::make_unique<TInference>(nullptr, &host, Path("plan.kqa"), ServerLink::CreateByProgId(),
                                     false, false);
  bool ended = false;
  QObject::connect(run.get(), &TInference::stepDone, run.get(), &TInference::RunLoop,
                   Qt::QueuedConnection);
  QObject::connect(run.get(), &TInference::runEnded, run.get(), [&] { ended = true; });
  run->RunLoop();
  ASSERT_TRUE(ProcessUntil([&] { return at == "Next" && run->awaitingAnswer(); }));
  ProcessEvents();
  std::vector<TXDialog*> shown = VisibleDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->name(), "Next");
  EXPECT_EQ(run->answerer(), shown[0]);
  qobject_cast<TXButton*>(shown[0]->FindControlById(9))->click();
  ASSERT_TRUE(ProcessUntil([&] { return ended; }));
  EXPECT_EQ(model().replies, (std::vector<std::string>{"", "ACTION=VALIDATE", "ACTION=OK"}));
  EXPECT_TRUE(model().violations.empty()) << model().violations.front();
}

// OK whose entry check brings up the page of an empty obligatory list: the
// page's enter procedure reaches the server before the exit procedure.
TEST_F(DialogHandOverTest, AnEnterProcedureOfTheExitCheckRunsBeforeTheExitProcedure) {
  model().systemItems["DLGEXITPROC"] = "CheckAll";
  model().itemTypes["Frame"] = 1;
  model().logicalValues["Frame"] = "Steel,Steel,Carbon,Carbon";
  model().validValues["Frame"] = "\"Steel\",\"Carbon\"";
  const std::string tabs =
      Record(16, 20,
             Bounds(10, 10, 200, 100,
                    {{66, "2"}, {67, "1"}, {68, "\"One\""}, {67, "2"}, {68, "\"Two\""}})) +
      ",79,,80,,79,\"EnterTwo\",80,";
  const std::string obligatory =
      Record(3, 1, Bounds(10, 10, 150, 60, {{7, "0"}, {18, "\"Frame\""}, {19, "1"}, {43, "2"}}));
  model().dialogs["Entry"] = {DialogRecord("Entry") + "," + tabs + "," + obligatory + "," + kOk,
                              ""};
  model().onRun = [this](FakeModel& md, const std::string& action) -> std::string {
    if (action.empty()) return "DIALOG,1,Entry,,NORMAL";
    if (action == "ACTION=MACRO,EnterTwo") return "DIALOG,1,Entry,,NORMAL,,1";
    if (action == "ACTION=EXITPROC") return "DIALOG,1,Entry,,NORMAL,,0";  // stay
    md.violations.push_back(action + " while " + at + " is asked");
    return "END,0";
  };
  StartRun();
  TXDialog* entry = VisibleDialogs().at(0);
  TNewPageControl* pages = entry->pageControls().at(0);
  ASSERT_EQ(pages->currentIndex(), 0);
  qobject_cast<TXButton*>(entry->FindControlById(9))->click();
  ASSERT_TRUE(ProcessUntil([&] { return model().replies.size() >= 3; }));
  ProcessEvents();
  EXPECT_EQ(model().replies,
            (std::vector<std::string>{"", "ACTION=MACRO,EnterTwo", "ACTION=EXITPROC"}));
  EXPECT_EQ(pages->currentIndex(), 1);
  EXPECT_EQ(VisibleDialogs(), std::vector<TXDialog*>{entry});
  EXPECT_TRUE(model().violations.empty());
}

}  // namespace
}  // namespace bremox::testing
