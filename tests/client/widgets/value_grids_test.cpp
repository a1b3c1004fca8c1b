// The value grids over a scripted server: the cells of an array item, row
// picking, counts and column settings of the array grid; rows, list values,
// selections and the column block of the attribute table.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "client/widgets/reply_fields.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_new_grid.h"
#include "platform/locale_settings.h"
#include "platform/notifier.h"
#include "tests/client/client_test_env.h"

namespace bremox::widgets {
namespace {

// Answers from maps; `computed` answers names the maps do not hold (an
// array that never ends). Writes are recorded in order.
class ScriptedGridServer : public TGridServer {
 public:
  // Every read is counted before the lookup, refused ones too, so a test can see how far a loader
  // went. A name in `values` wins over `computed`; when neither answers, the status is -1 and
  // `value` is left as the map lookup found it.
  int16_t GetValue(const std::string& name, std::string& value) override {
    ++gets;
    auto it = values.find(name);
    if (it != values.end()) {
      value = it->second;
      return 0;
    }
    if (computed && computed(name, value)) return 0;
    return -1;
  }
  int16_t SetValue(const std::string& name, const std::string& value) override {
    // The write is recorded before its status is looked up, so a write refused through `setStatus`
    // still shows in `sets`. Nothing goes into `values`: a grid loaded again reads what the test
    // scripted, not what was saved.
    sets.emplace_back(name, value);
    auto it = setStatus.find(name);
    return it == setStatus.end() ? 0 : it->second;
  }
  int16_t GetItemType(const std::string& name, int32_t& type, int32_t& extra) override {
    auto it = types.find(name);
    // A name missing from `types` is an item the server does not know; both out parameters stay as
    // the caller set them.
    if (it == types.end()) return -20;
    type = it->second.first;
    extra = it->second.second;
    return 0;
  }
  int16_t GetAttributeValues(const std::string& item, bool descriptions,
                             std::string& out) override {
    // `described` holds each value followed by its description ("A,Lights,B,Rack"),
    // `attributeValues` the values alone ("A,B"). A test that fills only one of them gets -20 for
    // the other.
    const auto& from = descriptions ? described : attributeValues;
    auto it = from.find(item);
    if (it == from.end()) return -20;
    out = it->second;
    return 0;
  }
  int16_t ExpandEmbeddedString(std::string& text) override {
    // Only a text that is a key as a whole is replaced: "{Rows}" becomes "5", while a plain "3"
    // comes back unchanged. Both report success.
    auto it = expansions.find(text);
    if (it != expansions.end()) text = it->second;
    return 0;
  }

  // Replies stand here in the form the server sends them, with the quotes around a value included.
  std::map<std::string, std::string> values, attributeValues, described, expansions;
  std::map<std::string, std::pair<int32_t, int32_t>> types;
  // Names missing here are accepted with 0, so a test lists only the writes it wants refused.
  std::map<std::string, int16_t> setStatus;
  // Left empty by default; an empty function tests false, so GetValue then skips it.
  std::function<bool(const std::string&, std::string&)> computed;
  std::vector<std::pair<std::string, std::string>> sets;
  int gets = 0;
};

// Row and column count from 0 in the model, titles left out. The event goes to the viewport
// because visualRect answers in viewport coordinates and an item view takes its mouse events
// there.
void Click(QTableWidget& grid, int row, int column) {
  QRect r = grid.visualRect(grid.model()->index(row, column));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, r.center());
}

// --- The array grid ---------------------------------------------------------

class NewGridTest : public ::testing::Test {
 protected:
  // The array grid names an element column first, then row: "Sizes[2,3]" is column 2, row 3 and
  // holds "23" (2 * 10 + 3). Only three rows exist, so a test asking for four has a last row of
  // refused elements.
  void SetUp() override {
    grid.SetTiedItem("Sizes");
    grid.resize(300, 200);
    for (int c = 1; c <= 2; ++c)
      for (int r = 1; r <= 3; ++r)
        server.values["Sizes[" + std::to_string(c) + "," + std::to_string(r) + "]"] =
            "\"" + std::to_string(c * 10 + r) + "\"";
  }
  ScriptedGridServer server;
  // Declared after the server it points to: members are destroyed in reverse order, so the grid
  // goes first and never outlives its server.
  TXNewGrid grid{nullptr, &server};
};

TEST_F(NewGridTest, RowSelectionAndEditingTheLaterWins) {
  grid.SetRowSelect(true);
  grid.SetEditing(true);
  EXPECT_TRUE(grid.editing());
  EXPECT_FALSE(grid.rowSelect());
  EXPECT_NE(grid.editTriggers(), QAbstractItemView::NoEditTriggers);

  // The same two calls in the opposite order on a fresh grid: each mode switches the other off, so
  // the last call decides, not a fixed preference.
  TXNewGrid other(nullptr, &server);
  other.SetEditing(true);
  other.SetRowSelect(true);
  EXPECT_TRUE(other.rowSelect());
  EXPECT_FALSE(other.editing());
  EXPECT_EQ(other.editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(other.selectionBehavior(), QAbstractItemView::SelectRows);
}

TEST_F(NewGridTest, RowClicksSendTheRowNumberAndZeroForTheCurrentRow) {
  grid.SetRowCountText("4");
  grid.SetColCountText("2");
  grid.SetRowSelect(true);
  grid.SetSelectedRowItem("Chosen");
  grid.LoadCells();
  grid.show();
  // The number sent is the grid row plus one, so row 2 sends "3". The second click hits the row
  // already picked, in another column, and sends "0"; the click on row 0 then picks afresh and
  // sends "1".
  Click(grid, 2, 1);
  Click(grid, 2, 0);
  Click(grid, 0, 0);
  ASSERT_EQ(server.sets.size(), 3u);
  EXPECT_EQ(server.sets[0], std::make_pair(std::string("Chosen"), std::string("\"3\"")));
  EXPECT_EQ(server.sets[1], std::make_pair(std::string("Chosen"), std::string("\"0\"")));
  EXPECT_EQ(server.sets[2], std::make_pair(std::string("Chosen"), std::string("\"1\"")));
  // Unlike the number sent, this one counts from 0: the "1" just written belongs to row 0.
  EXPECT_EQ(grid.currentRowNumber(), 0);
  // Picking rows writes no cells.
  server.sets.clear();
  EXPECT_EQ(grid.SaveCells(), 0);
  EXPECT_TRUE(server.sets.empty());
}

// Whole-row selection: whatever moves the picked row (a key, a drag) writes
// its number; the header row is no row to pick.
TEST_F(NewGridTest, EveryChangeOfThePickedRowIsSent) {
  struct Case {
    const char* what;
    bool headerRow;
    std::function<void(TXNewGrid&)> act;
    std::vector<std::string> sent;  // after row 2 (grid row 1) was clicked
    int picked;                     // grid row, -1 none
  };
  // The returned function holds its own copy of the list, since the parameter is gone by the time
  // a case runs. The keys go to the grid itself, one after another.
  auto keys = [](std::vector<Qt::Key> list) {
    return [list](TXNewGrid& g) {
      for (Qt::Key k : list) QTest::keyClick(&g, k);
    };
  };
  // Each case starts on grid row 1 of four, number 2. In the second, Down, End, Up and Home visit
  // rows 2, 3, 2 and 0, which send "3", "4", "3" and "1". A header takes grid row 0 but does not
  // shift the numbers: Down from row 1 still sends "3", and Up or Home has nowhere to go.
  const Case cases[] = {
      {"down", false, keys({Qt::Key_Down}), {"\"3\""}, 2},
      {"down, end, up, home",
       false,
       keys({Qt::Key_Down, Qt::Key_End, Qt::Key_Up, Qt::Key_Home}),
       {"\"3\"", "\"4\"", "\"3\"", "\"1\""},
       0},
      {"page down", false, keys({Qt::Key_PageDown}), {"\"4\""}, 3},
      {"a key that moves nothing", false, keys({Qt::Key_Right, Qt::Key_Shift}), {}, 1},
      {"up stops below the header", true, keys({Qt::Key_Up, Qt::Key_Home}), {}, 1},
      {"down under a header", true, keys({Qt::Key_Down}), {"\"3\""}, 2},
      {"a click on the header", true, [](TXNewGrid& g) { Click(g, 0, 1); }, {}, 1},
      {"a drag to another row",
       false,
       [](TXNewGrid& g) {
         // The drag begins on the row already picked. Only the row it ends on may be sent; a "0"
         // for pressing the current row would show up as an extra entry.
         QRect from = g.visualRect(g.model()->index(1, 0));
         QRect to = g.visualRect(g.model()->index(3, 0));
         QTest::mousePress(g.viewport(), Qt::LeftButton, {}, from.center());
         QTest::mouseMove(g.viewport(), to.center());
         QTest::mouseRelease(g.viewport(), Qt::LeftButton, {}, to.center());
       },
       {"\"4\""},
       3},
      {"a double click on another row",
       false,
       [](TXNewGrid& g) {
         // Sent through the window instead of the viewport, so the position has to be mapped to
         // the grid, which is the window here. One write is expected: the second half of the
         // double click must not count as a click on the current row and send "0".
         QRect r = g.visualRect(g.model()->index(3, 1));
         QTest::mouseDClick(g.windowHandle(), Qt::LeftButton, {},
                            g.viewport()->mapTo(&g, r.center()));
       },
       {"\"4\""},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh server and grid for each case, so that neither a picked row nor a recorded write
    // carries over.
    ScriptedGridServer cells;
    TXNewGrid g(nullptr, &cells);
    g.SetTiedItem("Sizes");
    g.resize(300, 200);
    g.SetRowCountText("4");
    g.SetColCountText("2");
    g.SetRowSelect(true);
    g.SetFixedRow(c.headerRow);
    g.SetSelectedRowItem("Chosen");
    g.LoadCells();
    g.show();
    // The double click needs the grid's window handle, which exists only once the window has been
    // created.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    // Brings every case to the same start, row 1 picked. Its write is checked and then cleared, so
    // that `sent` holds only what the action caused.
    Click(g, 1, 0);
    ASSERT_EQ(cells.sets.size(), 1u);
    EXPECT_EQ(cells.sets[0].second, "\"2\"");
    cells.sets.clear();
    c.act(g);
    std::vector<std::string> sent;
    for (const auto& [name, value] : cells.sets) {
      EXPECT_EQ(name, "Chosen");
      sent.push_back(value);
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(g.currentRowNumber(), c.picked);
    // The visible selection is compared apart from the reported row, so the two cannot drift apart
    // unnoticed. Without a selection the row counts as -1, as in the table.
    const QList<QTableWidgetItem*> chosen = g.selectedItems();
    EXPECT_EQ(chosen.isEmpty() ? -1 : chosen.front()->row(), c.picked);
  }
}

TEST_F(NewGridTest, CountsAreWholeNumbersWithinBounds) {
  server.expansions["{Rows}"] = "5";
  server.expansions["{Broken}"] = "3.7";
  // Blanks around the number and a leading plus are accepted; a fraction, a minus or trailing
  // words give 0 rows, not the part that could be read. Expansion comes first, so "{Broken}" turns
  // into "3.7" and then 0. Large counts stop at 10000, even a text of twenty digits that no 64-bit
  // integer holds.
  const struct {
    const char* text;
    int rows;
  } cases[] = {{"3", 3},         {"3.7", 0}, {"", 0},        {"abc", 0},
               {"-2", 0},        {" 7 ", 7}, {"{Rows}", 5},  {"{Broken}", 0},
               {"99999", 10000}, {"+2", 2},  {"12 rows", 0}, {"99999999999999999999", 10000}};
  for (const auto& c : cases) {
    grid.SetRowCountText(c.text);
    EXPECT_EQ(grid.rowCount(), c.rows) << c.text;
  }
  grid.SetColCountText("300");
  EXPECT_EQ(grid.columnCount(), kNewGridMaxColumns);
}

TEST_F(NewGridTest, ColumnArraysStopAtTheColumnCount) {
  // An array that answers every element: reading stops at the columns.
  server.computed = [](const std::string& name, std::string& value) {
    // Answers any element of Edit, whatever its index, so only the column count can end that
    // array. Names of other arrays fall through to the refusal.
    if (name.rfind("Edit[", 0) != 0) return false;
    value = "\"Y\"";
    return true;
  };
  grid.SetColCountText("3");
  grid.SetEditableColumnsArray("Edit");
  grid.SetColumnTypesArray("Types");  // refuses its first element
  // Cleared here so that the count below covers LoadColumnSettings alone and not the setters
  // before it.
  server.gets = 0;
  grid.LoadColumnSettings();
  EXPECT_EQ(grid.editableColumns(), (std::vector<std::string>{"Y", "Y", "Y"}));
  EXPECT_TRUE(grid.columnTypes().empty());
  // Edit[1] to Edit[3] make three reads, and the refused Types[1] is the fourth: a refused element
  // ends its array, and Types[2] is not tried.
  EXPECT_EQ(server.gets, 4);
}

TEST_F(NewGridTest, CellsShowTheArrayAndGoBackQuoted) {
  // The reply is "say ""hi""" with its inner quotes doubled. The cell shows them single, and
  // saving doubles them again, as the last check confirms.
  server.values["Sizes[2,3]"] = "\"say \"\"hi\"\"\"";
  server.values.erase("Sizes[1,2]");
  grid.SetRowCountText("3");
  grid.SetColCountText("2");
  grid.SetEditing(true);
  grid.LoadCells();
  EXPECT_EQ(grid.item(0, 0)->text(), "11");
  EXPECT_EQ(grid.item(1, 0)->text(), "");  // a refused element empties its cell
  EXPECT_EQ(grid.item(2, 1)->text(), "say \"hi\"");
  grid.item(0, 1)->setText("7.5");
  EXPECT_EQ(grid.SaveCells(), 0);
  // All six cells are written, including those not edited and the one whose element was refused.
  // The order is column by column, so index 3 is the first row of column 2, after the three rows
  // of column 1.
  ASSERT_EQ(server.sets.size(), 6u);
  EXPECT_EQ(server.sets[0], std::make_pair(std::string("Sizes[1,1]"), std::string("\"11\"")));
  EXPECT_EQ(server.sets[3], std::make_pair(std::string("Sizes[2,1]"), std::string("\"7.5\"")));
  EXPECT_EQ(server.sets[5].second, "\"say \"\"hi\"\"\"");
}

TEST_F(NewGridTest, EditableNumericAndListColumns) {
  // Edit has no third entry and Types no second: a column without an entry is editable and takes
  // text.
  server.values["Edit[1]"] = "\"Y\"";
  server.values["Edit[2]"] = "\"n\"";
  server.values["Types[1]"] = "\"N\"";
  // The two empty entries are needed: a refused element would end the array before Lists[3] was
  // reached. An empty name leaves its column without a list.
  server.values["Lists[1]"] = "\"\"";
  server.values["Lists[2]"] = "\"\"";
  server.values["Lists[3]"] = "\"Colour\"";
  server.attributeValues["Colour"] = "\"Red\",\"Dark Red\"";
  grid.SetColCountText("3");
  grid.SetRowCountText("2");
  grid.SetEditing(true);
  grid.SetEditableColumnsArray("Edit");
  grid.SetColumnTypesArray("Types");
  grid.SetColumnListsArray("Lists");
  grid.LoadColumnSettings();
  grid.LoadCells();
  EXPECT_TRUE(grid.MayEdit(0));
  EXPECT_FALSE(grid.MayEdit(1));  // "n" is not "Y"
  EXPECT_TRUE(grid.MayEdit(2));   // no entry: editable
  EXPECT_EQ(grid.EditorOf(0).kind, TCellEditor::kNumeric);
  EXPECT_EQ(grid.EditorOf(1).kind, TCellEditor::kText);
  TCellEditor list = grid.EditorOf(2);
  EXPECT_EQ(list.kind, TCellEditor::kList);
  EXPECT_EQ(list.values, (std::vector<std::string>{"Red", "Dark Red"}));
  grid.show();

  // A numeric cell refuses letters with a beep and takes digits.
  QSignalSpy refused(&grid, &TXNewGrid::keyRefused);
  grid.setCurrentCell(0, 0);
  grid.edit(grid.model()->index(0, 0));
  auto* edit = grid.findChild<QLineEdit*>("CellEdit");
  ASSERT_NE(edit, nullptr);
  edit->clear();
  // The x is refused as it is typed, with one signal, and the digits around it stay: 4x2 gives 42.
  QTest::keyClicks(edit, "4x2");
  EXPECT_EQ(edit->text(), "42");
  EXPECT_EQ(refused.count(), 1);
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();  // the editor commits on the next turn
  EXPECT_EQ(grid.item(0, 0)->text(), "42");

  // Under a German locale a typed point is read like the entry reads it,
  // and the cell keeps the plain notation the server reads.
  {
    kq::platform::LocaleSettings german;
    german.decimalSeparator = ',';
    german.thousandSeparator = '.';
    const kq::platform::ScopedThreadLocale scoped(german);
    // The point in "52.5" reaches the cell as the decimal comma, while the one in "1.000,5" groups
    // thousands and is dropped.
    const struct {
      const char* typed;
      const char* cell;
    } cases[] = {{"52.5", "52,5"}, {"1.000,5", "1000,5"}, {"52,5", "52,5"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.typed);
      // Item views release their editors with deleteLater, and processEvents alone does not carry
      // out such deletions. Without this line findChild could return the closed editor of the pass
      // before.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last editor
      grid.setCurrentCell(1, 0);
      grid.edit(grid.model()->index(1, 0));
      auto* cellEdit = grid.findChild<QLineEdit*>("CellEdit");
      ASSERT_NE(cellEdit, nullptr);
      cellEdit->clear();
      QTest::keyClicks(cellEdit, c.typed);
      QTest::keyClick(cellEdit, Qt::Key_Return);
      QApplication::processEvents();
      EXPECT_EQ(grid.item(1, 0)->text().toStdString(), c.cell);
    }
  }

  // Choosing a list cell drops its list over it; an entry goes into the cell.
  grid.setCurrentCell(1, 2);
  auto* combo = grid.findChild<QComboBox*>("CellList");
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 2);
  bremox::testing::SaveScreenshot(&grid, "new_grid_list_cell");
  combo->setCurrentIndex(1);
  // setCurrentIndex does not emit `activated`, which a combo box reserves for a choice by the
  // user, so the test emits it to stand for one.
  emit combo->activated(1);
  EXPECT_EQ(grid.item(1, 2)->text(), "Dark Red");
}

// --- The attribute table -----------------------------------------------------

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    grid.resize(320, 200);
    // Colour takes one value at a time and Extras several, as the click tests show.
    server.types["Colour"] = {1, 0};
    server.types["Extras"] = {2, 0};
    server.types["Sizes"] = {11, 1};
    server.types["Names"] = {12, 4};
    server.described["Colour"] = "Red,Red colour,Dark Red,Dark red colour,Blue,Blue colour";
    server.attributeValues["Colour"] = "Red,Dark Red,Blue";
    server.described["Extras"] = "A,Lights,B,Rack";
    server.attributeValues["Extras"] = "A,B";
    server.values["Extras"] = "\"A\"";
    for (int r = 1; r <= 3; ++r) {
      // The attribute table names an element row first, the reverse of the array grid:
      // "Sizes[2,1]" holds "2" and "Sizes[2,2]" holds "20".
      server.values["Sizes[" + std::to_string(r) + ",1]"] = "\"" + std::to_string(r) + "\"";
      server.values["Sizes[" + std::to_string(r) + ",2]"] = "\"" + std::to_string(10 * r) + "\"";
    }
  }
  // The block as the description carries it: count, rows source, columns.
  static std::string Block(const std::string& rows, const std::vector<std::string>& columns) {
    // One column and no rows source give 1,,1,Sizes,0,60,"Size". The empty second field has to
    // stay, or every later field would move up by one. Within a column the first field is the
    // array's column, or 0 for a list item, and a 1 in the third makes it read-only.
    std::string b = std::to_string(columns.size()) + "," + rows;
    for (const std::string& c : columns) b += "," + c;
    return b;
  }
  std::string Load(const std::string& block) {
    // The tail stands for what follows the block in a description. LoadColumns takes its own part,
    // with the comma behind it, off the front of the text; taking a field too many or too few
    // changes the remainder. The refusal message comes back empty when the block was accepted.
    std::string text = block + ",7,2,V,6";
    std::string refused = grid.LoadColumns(text);
    EXPECT_EQ(text, "7,2,V,6") << "the renderer goes on behind the block";
    return refused;
  }
  ScriptedGridServer server;
  TXGrid grid{nullptr, &server};
};

TEST_F(GridTest, RowsFromASourceOrTheFirstColumn) {
  // Here a fraction is cut, not rejected as in the array grid: 3.7 gives three value rows, four
  // with the title.
  server.values["Count"] = "\"3.7\"";
  server.values["Huge"] = "\"1e12\"";
  std::string many;
  for (int i = 1; i <= 300; ++i) many += (many.empty() ? "" : ",") + std::to_string(i);
  server.attributeValues["Many"] = many;
  server.types["Many"] = {2, 0};
  // A refused source leaves the title row alone, although the array has three elements to count.
  // With no source, elements or list values are counted, and 300 values stop at 256, so 257 with
  // the title.
  const struct {
    const char* what;
    std::string block;
    int rows;  // with the title row
  } cases[] = {
      {"3.7", Block("Count", {"1,Sizes,0,60,\"Size\""}), 4},
      {"braces", Block("{Count}", {"1,Sizes,0,60,\"Size\""}), 4},
      {"refused source", Block("Missing", {"1,Sizes,0,60,\"Size\""}), 1},
      {"bounded source", Block("Huge", {"1,Sizes,0,60,\"Size\""}), kGridMaxRows},
      {"array elements", Block("", {"1,Sizes,0,60,\"Size\""}), 4},
      {"300 values", Block("", {"0,Many,0,60,\"Many\""}), 257},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Load(c.block), "") << c.what;
    EXPECT_EQ(grid.rowsWithTitle(), c.rows) << c.what;
    // The title row is the table's header, not one of its rows, hence one less.
    EXPECT_EQ(grid.rowCount(), c.rows - 1) << c.what;
  }
}

TEST_F(GridTest, SixColumnsAreReadAndTheRestGoesOn) {
  std::vector<std::string> columns;
  for (int i = 0; i < 6; ++i)
    columns.push_back(std::to_string(i % 2 + 1) + ",Sizes,1," + std::to_string(40 + i) + ",\"C" +
                      std::to_string(i) + "\"");
  EXPECT_EQ(Load(Block("", columns)), "");
  ASSERT_EQ(grid.columns().size(), 6u);
  EXPECT_EQ(grid.columns()[5].title, "C5");
  EXPECT_EQ(grid.columns()[5].arrayIndex, 2);
  // For i = 5 the array column is 5 % 2 + 1 = 2, and grid row 2 is the third element, so the cell
  // shows Sizes[3,2], which is 30.
  EXPECT_EQ(grid.item(2, 5)->text(), "30");
  // All six columns carry the read-only mark, so there is none to report.
  EXPECT_EQ(grid.firstWritableColumn(), -1);
}

TEST_F(GridTest, TooManyColumnsAreRefusedAndPassedOver) {
  std::vector<std::string> columns(kGridMaxColumns + 1, "1,Sizes,0,40,\"C\"");
  // Load also checks the remainder, so a refused block has to be passed over to its end, all 65
  // columns of it, for the rest of the description to be read properly.
  EXPECT_EQ(Load(Block("", columns)), "A grid of 65 columns is refused: a grid takes at most 64.");
  EXPECT_EQ(grid.columnCount(), 0);
  // A count beyond the text ends with the text.
  std::string text = "2000000000,,1,Sizes";
  // Passing over the columns has to stop when the text runs out instead of counting to two
  // billion.
  EXPECT_NE(grid.LoadColumns(text), "");
  EXPECT_EQ(text, "");
}

TEST_F(GridTest, ListValuesAreSelectedByWholeName) {
  server.values["Colour"] = "\"Dark Red\"";
  Load(Block("", {"0,Colour,0,80,\"Colour\""}));
  const auto& list = grid.columns()[0].valueList;
  ASSERT_EQ(list.size(), 3u);
  EXPECT_FALSE(list[0].marked);  // Red is not Dark Red
  EXPECT_TRUE(list[1].marked);
  // The cell shows the description, while the mark and the saved text go by the value. A marked
  // value is painted in the highlight colour.
  EXPECT_EQ(grid.item(1, 0)->text(), "Dark red colour");
  EXPECT_EQ(grid.item(1, 0)->background().color(), grid.palette().highlight().color());
}

TEST_F(GridTest, ClicksToggleOneOrSeveralValues) {
  server.values["Colour"] = "\"\"";
  const struct {
    const char* item;
    // Both items start with nothing chosen. In Colour the second click moves the mark from Red to
    // Dark Red; in Extras it adds B to A.
    std::vector<bool> marked;  // after clicking value rows 1 and 2
  } cases[] = {{"Colour", {false, true, false}}, {"Extras", {true, true}}};
  for (const auto& c : cases) {
    server.values["Extras"] = "\"\"";
    Load(Block("", {std::string("0,") + c.item + ",0,80,\"T\""}));
    grid.show();
    Click(grid, 0, 0);
    Click(grid, 1, 0);
    std::vector<bool> marked;
    for (const auto& e : grid.columns()[0].valueList) marked.push_back(e.marked);
    EXPECT_EQ(marked, c.marked) << c.item;
    EXPECT_TRUE(grid.columns()[0].changed);
  }
  server.sets.clear();
  EXPECT_EQ(grid.SaveValues(), 0);
  // Loading Extras replaced the Colour column, whose clicks were never saved, so one write is
  // left. It carries all marked values in a single text, each in its own quotes.
  ASSERT_EQ(server.sets.size(), 1u);
  EXPECT_EQ(server.sets[0].second, "\"A\",\"B\"");
  bremox::testing::SaveScreenshot(&grid, "grid_list_column");
}

// A list column answered by keys alone: the arrows move without toggling,
// Space toggles the value under the focus as a click does, Enter does not
// (it is the dialog's default button's).
TEST_F(GridTest, KeysMoveThroughAListColumnAndToggleItsValues) {
  server.values["Colour"] = "\"\"";
  server.values["Extras"] = "\"\"";
  // The focus starts on the first value, so Down then Space marks the second. In the second case
  // Space marks Red, the focus moves on to Blue, and Return must neither mark Blue nor unmark Red.
  const struct {
    const char* item;
    std::vector<Qt::Key> keys;
    std::vector<bool> marked;
  } cases[] = {
      {"Colour", {Qt::Key_Down, Qt::Key_Space}, {false, true, false}},
      {"Colour", {Qt::Key_Space, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return}, {true, false, false}},
      {"Colour", {Qt::Key_Down, Qt::Key_Enter, Qt::Key_Space}, {false, true, false}},
      {"Extras", {Qt::Key_Space, Qt::Key_Down, Qt::Key_Space}, {true, true}},
      {"Extras", {Qt::Key_Down, Qt::Key_Up}, {false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    Load(Block("", {std::string("0,") + c.item + ",0,80,\"T\""}));
    grid.show();
    grid.setFocus();
    for (Qt::Key key : c.keys) QTest::keyClick(&grid, key);
    std::vector<bool> marked;
    for (const auto& e : grid.columns()[0].valueList) marked.push_back(e.marked);
    EXPECT_EQ(marked, c.marked);
  }
  // What the keys chose is written as a click's choice is.
  server.sets.clear();
  // The column loaded last is the case with Down and Up only, so there is no change to write.
  EXPECT_EQ(grid.SaveValues(), 0);
  EXPECT_TRUE(server.sets.empty());  // the arrows alone changed nothing
  Load(Block("", {"0,Extras,0,80,\"T\""}));
  grid.setFocus();
  QTest::keyClick(&grid, Qt::Key_Down);
  QTest::keyClick(&grid, Qt::Key_Space);
  EXPECT_EQ(grid.SaveValues(), 0);
  ASSERT_EQ(server.sets.size(), 1u);
  // What is written is the value B, not its description Rack.
  EXPECT_EQ(server.sets[0], std::make_pair(std::string("Extras"), std::string("\"B\"")));
}

TEST_F(GridTest, NothingMarkedIsWrittenAsAQuotedEmptyText) {
  server.values["Extras"] = "\"A\"";
  Load(Block("", {"0,Extras,0,80,\"T\""}));
  grid.show();
  Click(grid, 0, 0);  // deselects A
  EXPECT_EQ(grid.SaveValues(), 0);
  ASSERT_EQ(server.sets.size(), 1u);
  // Clearing the last mark is a change and has to be sent; skipping the write would leave A chosen
  // on the server.
  EXPECT_EQ(server.sets[0], std::make_pair(std::string("Extras"), std::string("\"\"")));
}

TEST_F(GridTest, ArrayCellsAreEditedAndWrittenWithTheLastFailure) {
  server.values["Heading"] = "\"Frame sizes\"";
  // A title in angle brackets names an item whose value becomes the heading, here "Frame sizes".
  Load(Block("",
             {"1,Sizes,0,60,\"<Heading>\"", "2,Sizes,1,60,\"Read only\"", "1,Names,0,60,\"N\""}));
  EXPECT_EQ(grid.horizontalHeaderItem(0)->text(), "Frame sizes");
  EXPECT_EQ(grid.firstWritableColumn(), 0);
  EXPECT_EQ(grid.currentColumn(), 0);
  EXPECT_FALSE(grid.item(0, 1)->flags() & Qt::ItemIsEditable);
  grid.show();
  // Numeric cells: digits only; text cells: at most the item's length.
  QSignalSpy refused(&grid, &TXGrid::keyRefused);
  // Grid row 1 is the element Sizes[2,1]. Its old text is selected first, so the typing replaces
  // the 2 instead of adding to it.
  grid.edit(grid.model()->index(1, 0));
  auto* edit = grid.findChild<QLineEdit*>("CellEdit");
  ASSERT_NE(edit, nullptr);
  edit->selectAll();
  QTest::keyClicks(edit, "5a5");
  EXPECT_EQ(refused.count(), 1);
  // Paste does nothing in a cell editor.
  QApplication::clipboard()->setText("999");
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), "55");
  QTest::keyClick(edit, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(grid.item(1, 0)->text(), "55");
  EXPECT_TRUE(grid.columns()[0].changed);
  EXPECT_FALSE(grid.columns()[1].changed);

  // The middle one of three elements is refused. Saving must still write the third and must not
  // let that success hide the failure: three writes and a result of -1.
  server.setStatus["Sizes[2,1]"] = -1;
  server.sets.clear();
  EXPECT_EQ(grid.SaveValues(), -1);
  // A change counts for the whole column: elements 1 and 3 are written along with the edited one.
  ASSERT_EQ(server.sets.size(), 3u);  // the changed, writable column only
  EXPECT_EQ(server.sets[1], std::make_pair(std::string("Sizes[2,1]"), std::string("\"55\"")));
  bremox::testing::SaveScreenshot(&grid, "grid_array_columns");
}

// A whole-number column keeps a typed separator and refuses the text when
// it would be committed, with the message of the numeric entry: the editor
// stays with what was typed and the cell keeps its number.
TEST_F(GridTest, AWholeNumberCellNeverTakesADecimalAsAnotherNumber) {
  // Takes the place of the message box: it keeps copies of text and caption and answers at once,
  // so nothing waits for a user.
  struct Messages : kq::platform::Notifier {
    int MessageBox(std::string_view text, std::string_view caption, uint32_t) override {
      texts.emplace_back(text);
      captions.emplace_back(caption);
      return kq::platform::IDOK;
    }
    std::vector<std::string> texts, captions;
  };
  // With a comma as decimal separator, "52.5" is refused as well: its point is no proper thousands
  // group, and dropping it would turn the entry into 525. In "1.000" the point does group, and the
  // cell gets 1000.
  const struct {
    char separator, group;
    const char* typed;
    const char* cell;  // after Return
    const char* message;
  } cases[] = {
      {'.', ',', "52.5", "2",
       "\"52.5\" is not a whole number.\nThis field takes whole numbers only."},
      {',', '.', "52,5", "2",
       "\"52,5\" is not a whole number.\nThis field takes whole numbers only."},
      {',', '.', "52.5", "2",
       "\"52.5\" is not a whole number.\nThis field takes whole numbers only."},
      {'.', ',', "52", "52", ""},
      {',', '.', "1.000", "1000", ""},
  };
  // Replaces the fixture's entry before the load, as the kind of column is taken from the item's
  // type.
  server.types["Sizes"] = {11, 0};
  Load(Block("", {"1,Sizes,0,60,\"Sizes\""}));
  grid.show();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    kq::platform::LocaleSettings locale;
    locale.decimalSeparator = c.separator;
    locale.thousandSeparator = c.group;
    const kq::platform::ScopedThreadLocale scoped(locale);
    Messages messages;
    kq::platform::SetNotifier(&messages);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last editor
    // An accepted case leaves its own number in the cell, so the 2 that the refused cases expect
    // to find again is put back each time.
    grid.item(1, 0)->setText("2");
    QSignalSpy refused(&grid, &TXGrid::keyRefused);
    grid.edit(grid.model()->index(1, 0));
    auto* edit = grid.findChild<QLineEdit*>("CellEdit");
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, c.typed);
    // The separator passes as a key even in a whole-number column; the refusal comes only with
    // Return.
    EXPECT_EQ(refused.count(), 0);
    QTest::keyClick(edit, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(grid.item(1, 0)->text().toStdString(), c.cell);
    if (*c.message) {
      EXPECT_EQ(messages.texts, std::vector<std::string>{c.message});
      EXPECT_EQ(messages.captions, std::vector<std::string>{"Invalid Number"});
      // The same editor object must still be there, with the typed text in it, so that the user
      // can correct the entry.
      ASSERT_EQ(grid.findChild<QLineEdit*>("CellEdit"), edit);  // still open
      EXPECT_EQ(edit->text().toStdString(), c.typed);
      edit->clear();
      // Escape closes the editor without committing, so the next pass can open its own.
      QTest::keyClick(edit, Qt::Key_Escape);
      QApplication::processEvents();
    } else {
      EXPECT_TRUE(messages.texts.empty());
    }
    // `messages` ends with this pass, and the notifier was handed over by pointer.
    kq::platform::SetNotifier(nullptr);
  }
}

// Typing reaches only cells with an element behind them: five rows over a
// three-element array, a three-value list and an item the server does not
// know.
TEST_F(GridTest, CellsWithNothingBehindThemTakeNoTyping) {
  server.values["Count"] = "\"5\"";
  server.values["Colour"] = "\"Red\"";
  // The columns are, in order, a writable array of three elements, a read-only array, a value list
  // and the unknown item, each over five rows.
  Load(Block("Count", {"1,Sizes,0,50,\"W\"", "2,Sizes,1,50,\"R\"", "0,Colour,0,60,\"C\"",
                       "1,Unknown,0,50,\"U\""}));
  ASSERT_EQ(grid.rowCount(), 5);
  grid.show();
  grid.activateWindow();
  // QApplication::focusWidget reports a widget only while one of the application's windows is
  // active, and the check below depends on it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
  const struct {
    int column;
    int rows;  // the value rows that take typing, from the top
  } cases[] = {{0, 3}, {1, 0}, {2, 0}, {3, 0}};
  for (const auto& c : cases) {
    for (int row = 0; row < grid.rowCount(); ++row) {
      SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(row));
      grid.setFocus();
      grid.setCurrentCell(row, c.column);
      QTest::keyClick(&grid, Qt::Key_7);
      QWidget* editor = QApplication::focusWidget();
      // An open editor is recognised by the focus moving to a child of the grid, whatever kind of
      // widget it is.
      const bool editing = editor && editor != &grid && grid.isAncestorOf(editor);
      EXPECT_EQ(editing, row < c.rows);
      // Escape drops the typed 7, so the check below also holds for the cells that did open an
      // editor.
      if (editing) QTest::keyClick(editor, Qt::Key_Escape);
      QApplication::processEvents();
      EXPECT_NE(grid.model()->index(row, c.column).data().toString(), "7");
    }
  }
  EXPECT_FALSE(grid.columns()[3].changed);
}

}  // namespace
}  // namespace bremox::widgets
