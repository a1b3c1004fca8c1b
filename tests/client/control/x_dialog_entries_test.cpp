// Numbers, check boxes and array cells in the dialog window over the fake
// engine: their records, what they write, the refresh and the entry check.
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "client/control/dialog/dialog_server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/why_invalid_form.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_numeric.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

const std::string kDialogRecord =
    Record(0, 0, {{0, "10"}, {1, "10"}, {2, "330"}, {3, "200"}, {4, "1"}, {5, "\"Delivery\""}});

class EntryDialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(480, 320);
    host.show();
    FakeModel& m = model();
    m.itemTypes = {{"Length", 3}, {"Express", 5}, {"Sizes", 9}, {"Note", 11}, {"Remark", 1}};
    m.itemExtras = {{"Length", 2}, {"Sizes", 1}};
    m.values["Length"] = "\"3.14159\"";
    m.logicalValues["Express"] = "YES,YES,NO,NO";
    m.attributeValues["Express"] = "\"YES\",\"NO\"";
    m.validValues["Express"] = "\"YES\",\"NO\"";
    m.values["Express"] = "\"YES\"";
    m.values["Sizes[2;1]"] = "\"54\"";
    m.itemTypes["Names"] = 12;
    m.values["Names[1;2]"] = "\"Anna\"";
  }
  void TearDown() override {
    delete dialog;
    ControlTest::TearDown();
  }
  TXDialog* Open(const std::vector<std::string>& records) {
    std::string description = kDialogRecord;
    for (const std::string& r : records) description += "," + r;
    model().dialogs["Delivery"] = {description, ""};
    dialog = new TXDialog(&host, false, Path("plan.kqa"), "", kModeNormal, "Delivery1", "Delivery",
                          ServerLink::CreateByProgId());
    RecordReplies(*dialog, handOvers);
    ProcessEvents();
    return dialog;
  }
  template <typename T>
  T* Find(int id) {
    return qobject_cast<T*>(dialog->FindControlById(id));
  }
  std::string Status() {
    const std::string& s = model().selectionStatus.back();
    return s.substr(0, s.find("TabSheet"));
  }

  QWidget host;
  TXDialog* dialog = nullptr;
  std::vector<std::string> handOvers;
};

const std::string kNumeric =
    Record(4, 1,
           Bounds(10, 10, 100, 24,
                  {{7, "0"}, {18, "\"Length\""}, {20, "0"}, {21, "0"}, {22, "10"}, {75, "1"}}));
const std::string kCheckBox = Record(
    9, 2, Bounds(10, 44, 150, 20, {{7, "1"}, {5, "\"Express delivery\""}, {18, "\"Express\""}}));
const std::string kCell =
    Record(7, 3, Bounds(10, 74, 100, 24, {{7, "2"}, {18, "\"Sizes\""}, {24, "2"}, {25, "1"}}));
const std::string kTextCell = Record(
    7, 4, Bounds(120, 74, 150, 60, {{7, "3"}, {18, "\"Names\""}, {24, "1"}, {25, "2"}, {77, "1"}}));

TEST_F(EntryDialogTest, RecordsToWidgets) {
  Open({kNumeric, kCheckBox, kCell, kTextCell});
  TXNumeric* length = Find<TXNumeric>(1);
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length->decimals(), 2);
  EXPECT_EQ(length->edit()->text(), "3.14");
  // Only the part shown is made.
  EXPECT_EQ(length->bar(), nullptr);
  EXPECT_EQ(length->geometry(), QRect(10, 10, 100, 24));
  TXCheckBox* express = Find<TXCheckBox>(2);
  ASSERT_NE(express, nullptr);
  EXPECT_EQ(express->checkState(), Qt::Checked);
  EXPECT_EQ(express->text(), "Express delivery");
  TXArrayValue* cell = Find<TXArrayValue>(3);
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(cell->numeric());
  EXPECT_EQ(cell->edit()->text(), "54.0");
  EXPECT_EQ(cell->edit()->alignment() & Qt::AlignRight, Qt::AlignRight);
  EXPECT_EQ(cell->memo(), nullptr);
  TXArrayValue* names = Find<TXArrayValue>(4);
  ASSERT_NE(names, nullptr);
  EXPECT_FALSE(names->numeric());
  EXPECT_TRUE(names->multiLine());
  EXPECT_EQ(names->memo()->toPlainText(), "Anna");
  EXPECT_EQ(names->edit(), nullptr);
  // Tab order: the numeric's edit first.
  EXPECT_EQ(dialog->firstFocusControl(), length->edit());
  EXPECT_FALSE(length->edit()->hasSelectedText());
  SaveScreenshot(dialog, "dialog_entries");
}

// The engine describes a vertical bar lying down: its right comes from its
// height and its bottom from its width. The dialog stands it up again, and
// a refresh that leaves the bounds out keeps it standing.
TEST_F(EntryDialogTest, AVerticalBarStandsAsDesigned) {
  const struct {
    const char* what;
    int style;
    Pairs wire;    // left, top, right, bottom as the engine sends them
    QRect bounds;  // each side one past the sent extent, as every control
    Qt::Orientation orientation;
  } cases[] = {
      // 17 wide and 80 high at 10, 20.
      {"vertical",
       2,
       {{0, "10"}, {1, "20"}, {2, "90"}, {3, "37"}},
       QRect(10, 20, 18, 81),
       Qt::Vertical},
      // 80 wide and 17 high at 10, 20.
      {"horizontal",
       1,
       {{0, "10"}, {1, "20"}, {2, "90"}, {3, "37"}},
       QRect(10, 20, 81, 18),
       Qt::Horizontal},
      {"edit box",
       0,
       {{0, "10"}, {1, "20"}, {2, "74"}, {3, "44"}},
       QRect(10, 20, 65, 25),
       Qt::Horizontal},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string style = std::to_string(c.style);
    Open({Record(
        4, 1, With(c.wire, {{7, "0"}, {18, "\"Length\""}, {20, style}, {21, "0"}, {22, "10"}}))});
    TXNumeric* length = Find<TXNumeric>(1);
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length->geometry(), c.bounds);
    EXPECT_EQ(length->FocusPart()->geometry(), QRect(QPoint(0, 0), c.bounds.size()));
    if (c.style != 0) {
      EXPECT_EQ(length->bar()->orientation(), c.orientation);
    }
    SaveScreenshot(dialog, std::string("dialog_numeric_") + c.what);
    model().dialogs["Delivery"].changed = Join({kDialogRecord, Record(4, 1, {{20, style}})});
    dialog->RefreshControls();
    EXPECT_EQ(length->geometry(), c.bounds);
    delete dialog;
    dialog = nullptr;
  }
}

TEST_F(EntryDialogTest, ChangesGoToTheServerAsDialogEvents) {
  Open({kNumeric, kCheckBox, kCell});
  model().calls.clear();
  // A typed number, reported when the edit is left.
  TXNumeric* length = Find<TXNumeric>(1);
  dialog->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog->window()));
  length->edit()->setFocus();
  length->edit()->selectAll();
  QTest::keyClicks(length->edit(), "2.5");
  Find<TXCheckBox>(2)->setFocus(Qt::TabFocusReason);
  ProcessEvents();
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Length, \"2.50\")"}));
  // The check box writes its value text; the cell its element by its name.
  Find<TXCheckBox>(2)->click();
  Find<TXArrayValue>(3)->edit()->setFocus();
  Find<TXArrayValue>(3)->edit()->selectAll();
  QTest::keyClicks(Find<TXArrayValue>(3)->edit(), "56");
  QTest::keyClick(Find<TXArrayValue>(3)->edit(), Qt::Key_Return);
  std::vector<std::string> sets = model().CallsOf("SetValue");
  ASSERT_GE(sets.size(), 3u);
  EXPECT_EQ(sets[1], "SetValue(Express, \"NO\")");
  EXPECT_EQ(sets[2], "SetValue(Sizes[2], \"56\")");
  ASSERT_GE(handOvers.size(), 3u);
  EXPECT_EQ(handOvers[0], "99:ACTION=DLGEVENT,Length,3");
  EXPECT_EQ(handOvers[1], "99:ACTION=DLGEVENT,Express,3");
  // The event names the array, whose element name holds the field separator.
  EXPECT_EQ(handOvers[2], "99:ACTION=DLGEVENT,Sizes,3");
}

TEST_F(EntryDialogTest, ATextThatIsNoNumberIsNotWritten) {
  Open({kNumeric});
  model().calls.clear();
  TXNumeric* length = Find<TXNumeric>(1);
  length->edit()->setText("3-5");
  length->SetShown(true);
  dialog->HandleControlEvent(length, true);
  EXPECT_TRUE(model().CallsOf("SetValue").empty());
  EXPECT_TRUE(handOvers.empty());
  int32_t reason = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, kReasonInvalid);
}

TEST_F(EntryDialogTest, ANumberItsItemProcedureRefusesIsInvalid) {
  Open({kNumeric});
  int32_t reason = 0;
  model().procedureResults["Length,999"] = 1;
  EXPECT_TRUE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(Status(), "Length\t1\t1\r\n");
  model().procedureResults["Length,999"] = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(true, reason));
  // Said so, not taken for acceptable: the exit asks about invalid items.
  EXPECT_EQ(reason, kReasonInvalid);
  EXPECT_EQ(Status(), "Length\t1\t0\r\n");
  EXPECT_EQ(dialog->reasonCodes(), std::vector<int32_t>{kReasonInvalid});
  const std::string& all = model().selectionStatus.back();
  EXPECT_EQ(all.substr(all.rfind("\r\n") + 2), "Delivery\t1\t0");
}

TEST_F(EntryDialogTest, ACheckBoxWithAnInvalidValueWritesNoStatusLine) {
  model().validValues["Express"] = "\"NO\"";  // YES, shown, is invalid
  Open({kCheckBox, kNumeric});
  EXPECT_EQ(Find<TXCheckBox>(2)->reason(), kReasonInvalid);
  int32_t reason = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, kReasonInvalid);
  EXPECT_EQ(Status(), "Length\t1\t1\r\n");
  EXPECT_TRUE(dialog->reasonCodes().empty());
}

TEST_F(EntryDialogTest, TheFirstRefreshOfAnUncheckedBoxWritesItsValueOnce) {
  model().values["Express"] = "";
  Open({kCheckBox});
  EXPECT_EQ(model().CallsOf("SetValue"), (std::vector<std::string>{"SetValue(Express, \"NO\")"}));
  dialog->RecheckDialog();
  EXPECT_EQ(model().CallsOf("SetValue").size(), 1u);
}

TEST_F(EntryDialogTest, ObligatoryCellsAndEmptiedNumbers) {
  Open({kNumeric,
        Record(7, 3,
               Bounds(10, 74, 100, 24, {{18, "\"Sizes\""}, {19, "1"}, {24, "3"}, {25, "1"}}))});
  int32_t reason = 0;
  EXPECT_FALSE(dialog->CheckDialogEntries(false, reason));
  EXPECT_EQ(reason, kReasonIncomplete);
  // The cell has no tab order: it comes first.
  EXPECT_EQ(Status(), "Sizes\t0\t1\r\nLength\t1\t1\r\n");
}

TEST_F(EntryDialogTest, OkWritesEveryEntry) {
  Open({kNumeric, kCheckBox, kCell,
        Record(6, 9, Bounds(200, 150, 70, 24, {{5, "\"OK\""}, {20, "0"}}))});
  model().calls.clear();
  ASSERT_TRUE(dialog->CheckDialogExit());
  EXPECT_EQ(model().CallsOf("SetValue"),
            // An untouched number goes back as the server gave it, not as shown.
            (std::vector<std::string>{"SetValue(Length, 3.14159)", "SetValue(Express, \"YES\")",
                                      "SetValue(Sizes[2], \"54\")"}));
}

TEST_F(EntryDialogTest, WhyInvalidOfANumber) {
  model().validStates["Length"] = false;
  model().explanations["Length"] = {"Length\",\"2\n\r", "Length\",\"3.14159\n\r", "The length"};
  Open({kNumeric});
  TXNumeric* length = Find<TXNumeric>(1);
  EXPECT_EQ(length->edit()->palette().color(QPalette::Text), QColor(255, 0, 0));
  // The menu a right click opens.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                          length->edit()->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(length->edit(), &click);
  QMenu* menu = length->edit()->findChild<QMenu*>();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  QAction* why = menu->actions().first();
  std::string title;
  QTimer::singleShot(0, [&] {
    if (auto* form = qobject_cast<TFrmWhyInvalid*>(QApplication::activeModalWidget())) {
      title = form->windowTitle().toStdString();
      form->reject();
    }
  });
  why->trigger();
  // The item's name, not its description, with the number as it would be written.
  EXPECT_EQ(title, "Why Invalid: Length - 3.14159");
  EXPECT_EQ(model().CallsOf("GetInvalidOutcomeExplanation").at(0).substr(0, 59),
            "GetInvalidOutcomeExplanation(Delivery, Length, 3.14159, , ,");
}

// A refresh pass asks the engine once for each item's logical info and
// once for its flags, however its widgets take turns asking (a list reads
// both, a group's buttons ask one after another), and each item gets its
// own answers, never those of the item asked for just before.
TEST_F(EntryDialogTest, ARefreshPassAsksOnceAnItemAndAnswersEachItsOwn) {
  FakeModel& m = model();
  m.logicalValues["Remark"] = "SHORT,SHORT,LONG,LONG";
  m.validValues["Remark"] = "\"LONG\"";
  m.values["Remark"] = "\"LONG\"";
  m.uscData[{"Express", 8}] = "T,T,T,T,T,T";
  m.uscData[{"Remark", 8}] = "F,T,F,T,F,T";
  TDialogServerLink link(ServerLink::CreateByProgId(), TDialogServerLink::Failure::kRaise);
  const std::vector<TDialogWidget*> none;
  TRefreshContext pass(link, none, false, "");
  m.calls.clear();
  const struct {
    const char* item;
    bool flags;
  } asks[] = {{"Express", false}, {"Express", true}, {"Remark", false}, {"Express", false},
              {"Remark", true},   {"Express", true}, {"Remark", false}, {"Remark", true}};
  for (const auto& a : asks) {
    if (a.flags) {
      EXPECT_EQ(pass.ObjectFlags(a.item).words, (m.uscData[{a.item, 8}])) << a.item;
    } else {
      const TRefreshContext::LogicalInfo& in = pass.Info(a.item);
      EXPECT_EQ(in.selection, m.values[a.item]) << a.item;
      EXPECT_EQ(in.valids, m.validValues[a.item]) << a.item;
    }
  }
  EXPECT_EQ(m.CallsOf("GetLogicalInfo").size(), 2u);
  EXPECT_EQ(m.CallsOf("GetUSCdata").size(), 2u);

  // Passes that read into a dialog's kept store ask again at every pass, with
  // empty texts as a first pass does, and each item gets its own new answers,
  // also when the one name text a widget asks with now names another item.
  TRefreshContext::Store store;
  std::string asked;
  const struct {
    const char* item;
    const char* value;
  } passes[] = {{"Remark", "\"LONG\""},
                {"Remark", "\"SHORT\""},
                {"Express", "\"T\""},
                {"Remark", "\"LONG\""}};
  for (const auto& p : passes) {
    SCOPED_TRACE(std::string(p.item) + " " + p.value);
    m.values[p.item] = p.value;
    m.calls.clear();
    TRefreshContext kept(link, none, false, "", &store);
    asked = p.item;
    EXPECT_EQ(kept.Info(asked).selection, p.value);
    EXPECT_EQ(kept.Info(asked).valids, m.validValues[p.item]);
    EXPECT_EQ(kept.ObjectFlags(asked).words, (m.uscData[{p.item, 8}]));
    EXPECT_EQ(m.CallsOf("GetLogicalInfo"),
              std::vector<std::string>{"GetLogicalInfo(" + asked + ", , , )"});
    EXPECT_EQ(m.CallsOf("GetUSCdata").size(), 1u);
  }
}

}  // namespace
}  // namespace bremox::testing
