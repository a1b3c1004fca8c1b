// The value grids in the dialog window over the fake engine: the renderer
// reads a grid's column block where its code stands and goes on behind it,
// refuses an oversized block with one message, finds grids by control id on
// a refresh, and writes a grid's cells when the grid is left.
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_new_grid.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

const std::string kDialogRecord =
    Record(0, 0, {{0, "10"}, {1, "10"}, {2, "410"}, {3, "310"}, {4, "1"}, {5, "\"Sizes\""}});

std::string OkButton(int id) {
  return Record(6, id, {{0, "300"}, {1, "250"}, {2, "369"}, {3, "273"}, {5, "\"OK\""}, {20, "0"}});
}

// An attribute table of `columns` array columns over Sizes, with pairs
// after its block.
std::string Table(int id, int columns) {
  std::string block = std::to_string(columns) + ",";  // no rows source
  for (int i = 0; i < columns; ++i) block += ",1,Sizes,0,50,\"C" + std::to_string(i + 1) + "\"";
  return Record(12, id, {{0, "10"}, {1, "10"}, {2, "280"}, {3, "110"}, {18, block}, {7, "4"}});
}

std::string Cells(int id) {
  return Record(13, id,
                {{0, "10"},
                 {1, "120"},
                 {2, "280"},
                 {3, "220"},
                 {18, "Sizes"},
                 {49, "1"},
                 {52, "\"2\""},
                 {51, "\"3\""},
                 {7, "1"}});
}

class DialogGridTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(640, 480);
    host.show();
    FakeModel& m = model();
    m.itemTypes["Sizes"] = 11;
    m.itemExtras["Sizes"] = 1;
    for (int c = 1; c <= 3; ++c)
      for (int r = 1; r <= 3; ++r)
        m.values["Sizes[" + std::to_string(c) + "," + std::to_string(r) + "]"] =
            "\"" + std::to_string(c * 10 + r) + "\"";
  }
  void TearDown() override {
    delete dialog;
    ControlTest::TearDown();
  }
  TXDialog* Open(const std::string& description) {
    model().dialogs["D"] = {description, description};
    dialog = new TXDialog(&host, false, Path("plan.kqa"), "", kModeNormal, "D1", "D",
                          ServerLink::CreateByProgId());
    RecordReplies(*dialog, handOvers);
    ProcessEvents();
    return dialog;
  }
  template <typename T>
  T* Find(int id) {
    return qobject_cast<T*>(dialog->FindControlById(id));
  }

  QWidget host;
  TXDialog* dialog = nullptr;
  std::vector<std::string> handOvers;
};

TEST_F(DialogGridTest, TheColumnBlockIsReadWhereItsCodeStands) {
  Open(Join({kDialogRecord, Table(70, 6), Cells(71), OkButton(72)}));
  EXPECT_EQ(dialog->descriptionError(), "");
  EXPECT_TRUE(notifier.messages.empty());
  auto* table = Find<TXGrid>(70);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->columnCount(), 6);
  EXPECT_EQ(table->item(0, 0)->text(), "11");
  // The pair behind the block belongs to the table, the records to others.
  for (const auto& c : dialog->controls()) {
    if (c.widget == table) {
      EXPECT_EQ(c.tabOrder, 4);
    }
  }
  ASSERT_NE(Find<TXNewGrid>(71), nullptr);
  EXPECT_EQ(Find<TXNewGrid>(71)->item(2, 1)->text(), "23");
  ASSERT_NE(Find<TXButton>(72), nullptr);
  SaveScreenshot(dialog, "dialog_value_grids");
}

TEST_F(DialogGridTest, AnOversizedBlockIsRefusedOnceAndTheDialogGoesOn) {
  Open(Join({kDialogRecord, Table(70, kGridMaxColumns + 6), OkButton(72)}));
  EXPECT_EQ(dialog->descriptionError(), "");
  ASSERT_EQ(notifier.messages.size(), 1u);
  EXPECT_NE(notifier.messages[0].text.find("70 columns"), std::string::npos);
  EXPECT_EQ(Find<TXGrid>(70)->columnCount(), 0);
  EXPECT_NE(Find<TXButton>(72), nullptr);
}

TEST_F(DialogGridTest, ARefreshUpdatesTheGridsItHas) {
  Open(Join({kDialogRecord, Table(70, 2), Cells(71), OkButton(72)}));
  TXGrid* table = Find<TXGrid>(70);
  TXNewGrid* cells = Find<TXNewGrid>(71);
  const size_t controls = dialog->controls().size();
  model().values["Sizes[1,1]"] = "\"99\"";
  dialog->RefreshControls();
  EXPECT_EQ(dialog->controls().size(), controls);
  EXPECT_EQ(Find<TXGrid>(70), table);
  EXPECT_EQ(Find<TXNewGrid>(71), cells);
  EXPECT_EQ(cells->item(0, 0)->text(), "99");
  EXPECT_EQ(table->item(0, 0)->text(), "99");
}

TEST_F(DialogGridTest, LeavingTheGridWritesItsCellsAndTellsTheEngine) {
  Open(Join({kDialogRecord, Cells(71), OkButton(72)}));
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  TXNewGrid* cells = Find<TXNewGrid>(71);
  cells->setFocus();
  ProcessEvents();
  cells->item(1, 0)->setText("7.5");
  model().calls.clear();
  Find<TXButton>(72)->setFocus();
  ProcessEvents();
  std::vector<std::string> sets = model().CallsOf("SetValue");
  ASSERT_EQ(sets.size(), 6u);
  EXPECT_EQ(sets[1], "SetValue(Sizes[1,2], \"7.5\")");
  EXPECT_EQ(model().values["Sizes[1,2]"], "\"7.5\"");
  ASSERT_EQ(handOvers.size(), 1u);
  EXPECT_EQ(handOvers[0], "99:ACTION=DLGEVENT,Sizes,3");
}

// An attribute table's list column answered by keys: Space picks the value
// under the focus, Enter reaches the dialog's OK button and picks nothing.
TEST_F(DialogGridTest, OnAListColumnSpacePicksAndEnterPressesOk) {
  model().itemTypes["Colour"] = 1;
  model().attributeValues["Colour"] = "Red,Red,Blue,Blue";  // names and descriptions
  model().values["Colour"] = "\"\"";
  const std::string table = Record(
      12, 5,
      {{0, "10"}, {1, "10"}, {2, "280"}, {3, "110"}, {18, "1,,0,Colour,0,80,\"T\""}, {7, "0"}});
  Open(Join({kDialogRecord, table, OkButton(9)}));
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  auto* grid = Find<TXGrid>(5);
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->columns().size(), 1u);
  grid->setFocus();
  grid->setCurrentCell(1, 0);
  auto marked = [&] {
    std::vector<bool> out;
    for (const auto& e : grid->columns()[0].valueList) out.push_back(e.marked);
    return out;
  };
  QTest::keyClick(grid, Qt::Key_Space);
  EXPECT_EQ(marked(), (std::vector<bool>{false, true}));
  EXPECT_EQ(dialog->exitKind(), TDialogExit::kUndecided);
  QTest::keyClick(grid, Qt::Key_Return);
  EXPECT_EQ(marked(), (std::vector<bool>{false, true}));
  EXPECT_EQ(dialog->exitKind(), TDialogExit::kOk);
}

// OK pressed without leaving the grid (a function key, a click from the
// host): the grid writes its cells, its open editor's text too, before the
// exit, and the exit stays OK.
TEST_F(DialogGridTest, AGridLeftAsTheWindowClosesKeepsTheExit) {
  Open(Join({kDialogRecord, Cells(71), OkButton(72)}));
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  TXNewGrid* cells = Find<TXNewGrid>(71);
  cells->setFocus();
  ProcessEvents();
  cells->item(0, 1)->setText("8");
  cells->setCurrentCell(1, 1);
  cells->edit(cells->model()->index(1, 1));
  auto* edit = cells->findChild<QLineEdit*>("CellEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText("9");
  Find<TXButton>(72)->click();
  ProcessEvents();
  EXPECT_EQ(model().values["Sizes[2,1]"], "\"8\"");
  EXPECT_EQ(model().values["Sizes[2,2]"], "\"9\"");
  EXPECT_EQ(dialog->exitKind(), TDialogExit::kOk);
  // OK pressed while the cell is edited leaves the grid first, as a click on
  // it does: the cells' change goes out with its event, then the exit, and
  // nothing after the exit.
  EXPECT_EQ(handOvers, (std::vector<std::string>{"99:ACTION=DLGEVENT,Sizes,3", "0:"}));
}

TEST_F(DialogGridTest, AGridIsNamedByTheTextBoxAboveItElseByItsItemsQuestion) {
  model().uscProps[{"Sizes", "questionTextProp"}] = "description";
  model().uscProps[{"Sizes", "description"}] = "Frame sizes per type";
  Open(Join({kDialogRecord, Table(1, 2),
             Record(1, 4, {{0, "10"}, {1, "112"}, {2, "209"}, {3, "119"}, {5, "\"Second sizes\""}}),
             Cells(2), OkButton(3)}));
  ASSERT_EQ(dialog->descriptionError(), "");
  QAccessibleInterface* cells = QAccessible::queryAccessibleInterface(Find<TXNewGrid>(2));
  QAccessibleInterface* table = QAccessible::queryAccessibleInterface(Find<TXGrid>(1));
  ASSERT_TRUE(cells && table);
  EXPECT_EQ(cells->text(QAccessible::Name).toStdString(), "Second sizes");
  EXPECT_EQ(table->text(QAccessible::Name).toStdString(), "Frame sizes per type");
}

}  // namespace
}  // namespace bremox::testing
