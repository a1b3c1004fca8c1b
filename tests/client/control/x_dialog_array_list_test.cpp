// Array lists in the dialog window over the fake engine: the rows are the
// array's, an empty cell among them too, and the target keeps the engine's
// answer, a row number or a mark a row, in either style, until the person
// changes it.
#include <QApplication>
#include <QComboBox>
#include <QListView>
#include <QTest>
#include <string>
#include <vector>

#include "client/control/dialog/x_dialog.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_button.h"
#include "tests/client/control/control_fixture.h"
#include "tests/client/control/description_records.h"

namespace bremox::testing {
namespace {

using namespace bremox::control;
using namespace bremox::widgets;

const std::string kDialogRecord =
    Record(0, 0, {{0, "10"}, {1, "10"}, {2, "400"}, {3, "300"}, {4, "1"}, {5, "\"Stops\""}});

// The array list of the array Stops whose choice goes to Picked: `style` 0 a
// list, 1 a drop-down; `multi` 1 a mark a row.
std::string StopsList(int style, int multi) {
  return Record(11, 21,
                {{0, "10"},
                 {1, "10"},
                 {2, "160"},
                 {3, "110"},
                 {7, "0"},
                 {18, "\"Stops\""},
                 {20, std::to_string(style)},
                 {27, "\"Picked\""},
                 {28, std::to_string(multi)}});
}

const std::string kOk = Record(
    6, 22, {{0, "300"}, {1, "250"}, {2, "369"}, {3, "273"}, {5, "\"OK\""}, {7, "1"}, {20, "0"}});

class ArrayListDialogTest : public ControlTest {
 protected:
  void SetUp() override {
    ControlTest::SetUp();
    host.resize(480, 360);
    host.show();
    model().itemTypes = {{"Stops", 12}, {"Picked", 3}};
  }
  void TearDown() override {
    delete dialog;
    ControlTest::TearDown();
  }
  // The array's cells (the engine's text), one a row; the engine refuses a
  // row past them.
  void SetCells(const std::vector<std::string>& cells) {
    for (int row = 1; row <= 8; ++row) model().values.erase(Cell(row));
    for (size_t i = 0; i < cells.size(); ++i)
      model().values[Cell(static_cast<int>(i) + 1)] = "\"" + cells[i] + "\"";
  }
  static std::string Cell(int row) { return "Stops[" + std::to_string(row) + ",1]"; }
  TXArrayList* Open(int style, int multi) {
    delete dialog;
    model().dialogs["Stops"] = {Join({kDialogRecord, StopsList(style, multi), kOk}), ""};
    dialog = new TXDialog(&host, false, Path("stops.kqa"), "", kModeNormal, "Stops1", "Stops",
                          ServerLink::CreateByProgId());
    RecordReplies(*dialog, handOvers);
    ProcessEvents();
    return qobject_cast<TXArrayList*>(dialog->FindControlById(21));
  }
  // The rows as the part in use shows them.
  static std::vector<std::string> Shown(TXArrayList* list) {
    std::vector<std::string> out;
    QAbstractItemModel* rows = list->listMode() ? list->list()->model() : list->combo()->model();
    for (int row = 0; row < rows->rowCount(); ++row)
      out.push_back(rows->index(row, 0).data().toString().toStdString());
    return out;
  }
  // What OK writes to the target.
  std::vector<std::string> WrittenByOk() {
    model().calls.clear();
    qobject_cast<TXButton*>(dialog->FindControlById(22))->click();
    ProcessEvents();
    std::vector<std::string> out;
    for (const std::string& call : model().CallsOf("SetValue"))
      if (call.rfind("SetValue(Picked,", 0) == 0) out.push_back(call);
    return out;
  }

  QWidget host;
  TXDialog* dialog = nullptr;
  std::vector<std::string> handOvers;
};

// An empty cell is a row: the rows after it are shown, and the engine's
// row after it stays chosen and is what OK writes. Cells left empty at the
// end of the array are no rows.
TEST_F(ArrayListDialogTest, TheRowsRunPastAnEmptyCell) {
  const struct {
    const char* what;
    std::vector<std::string> cells;
    std::vector<std::string> rows;
  } arrays[] = {
      {"an empty cell between", {"Lyon", "", "Z\xfcrich"}, {"Lyon", "", "Zürich"}},
      {"and empty cells at the end", {"Lyon", "", "Z\xfcrich", "", ""}, {"Lyon", "", "Zürich"}},
  };
  for (const auto& a : arrays) {
    for (int style : {0, 1}) {
      SCOPED_TRACE(std::string(a.what) + (style == 0 ? ", list" : ", drop-down"));
      SetCells(a.cells);
      model().values["Picked"] = "3";
      TXArrayList* list = Open(style, 0);
      ASSERT_NE(list, nullptr);
      EXPECT_EQ(Shown(list), a.rows);
      EXPECT_EQ(list->GetValue(), "3");
      if (style == 1) EXPECT_EQ(list->combo()->currentText().toStdString(), "Zürich");
      EXPECT_EQ(WrittenByOk(), std::vector<std::string>{"SetValue(Picked, 3)"});
    }
  }
}

// A drop-down of marks shows the row the engine marks and writes marks: the
// row a person chooses is marked, the others not.
TEST_F(ArrayListDialogTest, ADropDownOfMarksShowsTheMarkedRowAndWritesMarks) {
  SetCells({"Lyon", "Gen\xe8ve", "Z\xfcrich"});  // the engine's text
  const struct {
    const char* marks;
    const char* shown;
  } cases[] = {
      {"\"0\",\"1\",\"0\"", "Genève"},
      {"\"0\",\"0\",\"1\"", "Zürich"},
      {"\"1\",\"0\",\"0\"", "Lyon"},
      {"\"0\",\"0\",\"0\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.marks);
    model().values["Picked"] = c.marks;
    TXArrayList* list = Open(1, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->combo()->currentText().toStdString(), c.shown);
    EXPECT_EQ(list->GetValue(), c.marks);
    EXPECT_EQ(WrittenByOk(),
              std::vector<std::string>{"SetValue(Picked, " + std::string(c.marks) + ")"});
  }
  // Chosen by the person: that row alone is marked.
  model().values["Picked"] = "\"0\",\"1\",\"0\"";
  TXArrayList* list = Open(1, 1);
  ASSERT_NE(list, nullptr);
  model().calls.clear();
  list->combo()->setFocus();
  QTest::keyClick(list->combo(), Qt::Key_Down);
  EXPECT_EQ(list->combo()->currentText().toStdString(), "Zürich");
  EXPECT_EQ(model().CallsOf("SetValue"),
            std::vector<std::string>{"SetValue(Picked, \"0\",\"0\",\"1\")"});
  EXPECT_TRUE(list->CheckEntry());
}

}  // namespace
}  // namespace bremox::testing
