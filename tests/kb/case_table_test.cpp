// Case tables: cell positions and encodings, adding columns and rows, value
// lists of value columns, and numeric matching.
#include "server/kb/model/case_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_values.h"

namespace kq::kb {
namespace {

// Columns get the ids {0,100,0}, {0,101,0} and so on, which tests use to address them. They are
// added before the rows, so each new row receives a null cell of one byte for every column.
TUSCObject Table(int columns, int rows) {
  TUSCObject obj;
  ClearUSCObject(obj);
  for (int c = 0; c < columns; ++c) AddCaseColumn(obj, {0, 100 + c, 0}, kValueList, 0);
  for (int r = 0; r < rows; ++r) AddCaseRow(obj);
  return obj;
}

TEST(CaseTableTest, CellIndexIsRowMajor) {
  TUSCObject obj = Table(3, 3);
  // Arguments are column then row, both from 1, and the result counts from 0: (3 - 1) * 3 + (2 -
  // 1) = 7. Swapped arguments would give 5.
  EXPECT_EQ(CaseCellIndex(obj, 2, 3), 7);
}

TEST(CaseTableTest, AddingAColumnMovesOffsetsToTheirNewPositions) {
  TUSCObject obj = Table(2, 2);
  const std::vector<uint32_t> before = obj.cellOffsets;
  const size_t dataBefore = obj.cellData.size();
  AddCaseColumn(obj, {0, 300, 0}, kValueNumeric, 7);
  ASSERT_EQ(obj.cellOffsets.size(), 6u);
  EXPECT_EQ(obj.cellOffsets[0], before[0]);
  EXPECT_EQ(obj.cellOffsets[1], before[1]);
  // With three columns, the first cell of row 2 moves from index 2 to index 3. Its data stays in
  // place; only the offset table is rearranged.
  EXPECT_EQ(obj.cellOffsets[3], before[2]);
  EXPECT_EQ(obj.cellOffsets[4], before[3]);
  // The new cells are appended to the data, one null byte each, so offsets no longer rise with the
  // index: entry 2 holds 4 while entry 3 still holds 2.
  EXPECT_EQ(obj.cellOffsets[2], dataBefore);
  EXPECT_EQ(obj.cellOffsets[5], dataBefore + 1);
  EXPECT_EQ(obj.cellData.size(), dataBefore + 2);
  EXPECT_EQ(obj.columns.back().numberOption, 7);
  TCaseNumberCell cell;
  ReadCaseCellNumber(obj, 3, 2, cell);
  EXPECT_TRUE(cell.isNull);
}

TEST(CaseTableTest, UnknownKindRaisesAndChangesNothing) {
  TUSCObject obj = Table(1, 2);
  try {
    AddCaseColumn(obj, {0, 5, 0}, 4, 0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown tied USC type : 4");
  }
  // The kind has to be checked before anything is added, or the column list and the offsets would
  // no longer agree.
  EXPECT_EQ(obj.columns.size(), 1u);
  EXPECT_EQ(obj.cellOffsets.size(), 2u);
}

TEST(CaseTableTest, WritingACellResizesItAndMovesLaterOffsets) {
  TUSCObject obj = Table(2, 2);
  const std::vector<uint32_t> before = obj.cellOffsets;
  TCaseValueCell cell;
  cell.isNull = false;
  cell.ids = {1, 2};
  WriteCaseCellValues(obj, 1, 1, cell, false);
  // Four null cells take 4 bytes. The written cell grows from 1 byte to 13, of which the two ids
  // take 8.
  EXPECT_EQ(obj.cellData.size(), 4u + 12u);
  for (size_t i = 0; i < before.size(); ++i) {
    // Cells stored after the written one move by 12. The test compares offsets and not indexes,
    // because the storage order decides which cells move.
    uint32_t expected = before[i] > before[0] ? before[i] + 12 : before[i];
    EXPECT_EQ(obj.cellOffsets[i], expected) << i;
  }
  TCaseValueCell back;
  ReadCaseCellValues(obj, 1, 1, back);
  EXPECT_FALSE(back.isNull);
  EXPECT_EQ(back.ids, (std::vector<int32_t>{1, 2}));
  // Writing it empty again shrinks it back.
  WriteCaseCellValues(obj, 1, 1, TCaseValueCell(), false);
  EXPECT_EQ(obj.cellOffsets, before);
}

TEST(CaseTableTest, EncodingsOfEachKind) {
  TUSCObject obj;
  ClearUSCObject(obj);
  AddCaseColumn(obj, {0, 1, 0}, kValueNumeric, 0);
  AddCaseColumn(obj, {0, 2, 0}, kValueBoolean, 0);
  AddCaseRow(obj);
  TCaseNumberCell between{false, kCompareBetween, 1, 5};
  WriteCaseCellNumber(obj, 1, 1, between, false);
  TCaseFlagCell flag{false, 1};
  WriteCaseCellFlag(obj, 2, 1, flag, false);
  // A between cell takes 18 bytes: two 8-byte numbers and 2 bytes for the null flag and the
  // comparison kind. The boolean cell takes 2.
  EXPECT_EQ(obj.cellData.size(), 18u + 2u);
  TCaseNumberCell n;
  ReadCaseCellNumber(obj, 1, 1, n);
  EXPECT_EQ(n.compareKind, kCompareBetween);
  EXPECT_EQ(n.second, 5);
  TCaseFlagCell f;
  ReadCaseCellFlag(obj, 2, 1, f);
  EXPECT_FALSE(f.isNull);
  EXPECT_EQ(f.value, 1);
  // An equal comparison stores no second number, so the cell shrinks from 18 bytes to 10 and the
  // flag cell behind it moves forward.
  WriteCaseCellNumber(obj, 1, 1, TCaseNumberCell{false, kCompareEqual, 3, 0}, false);
  EXPECT_EQ(obj.cellData.size(), 10u + 2u);
}

TEST(CaseTableTest, MatchNumericCell) {
  struct Case {
    TCaseNumberCell cell;
    double x;
    bool match;
  };
  // Both bounds of a between cell belong to the range. The last two rows show that a null cell and
  // an unknown comparison kind match any number.
  const Case kCases[] = {
      {{false, kCompareBetween, 1, 5}, 1, true},    {{false, kCompareBetween, 1, 5}, 3, true},
      {{false, kCompareBetween, 1, 5}, 5, true},    {{false, kCompareBetween, 1, 5}, 0.5, false},
      {{false, kCompareBetween, 1, 5}, 6, false},   {{false, kCompareLess, 3, 0}, 2, true},
      {{false, kCompareLess, 3, 0}, 3, false},      {{false, kCompareGreaterEqual, 3, 0}, 3, true},
      {{false, kCompareLessEqual, 3, 0}, 4, false}, {{false, kCompareGreater, 3, 0}, 3, false},
      {{false, kCompareEqual, 3, 0}, 3, true},      {{false, kCompareNotEqual, 3, 0}, 3, false},
      {{true, kCompareEqual, 3, 0}, -100, true},    {{false, 7, 3, 0}, -100, true},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(MatchNumericCell(c.cell, c.x), c.match)
        << int(c.cell.compareKind) << " " << c.cell.first << " x=" << c.x;
}

TEST(CaseTableTest, ValueColumnFollowsTheItemsValues) {
  TUSCObject obj = Table(1, 0);
  TCaseColumn& column = obj.columns[0];
  column.columnValues = {{1, "one"}, {2, "two"}, {3, "three"}};
  TUSCObject item;
  ClearUSCObject(item);
  CreateSystemProperties(item, kValueList, 0, false);
  AddUSCValue(item, "uno", 1);
  AddUSCValue(item, "four", 4);
  // Values are matched by id: 1 takes the new name "uno", 2 and 3 disappear because the item lacks
  // them, and 4 is added.
  SyncCaseColumnValues(obj, {0, 100, 0}, item);
  ASSERT_EQ(obj.columns[0].columnValues.size(), 2u);
  EXPECT_EQ(obj.columns[0].columnValues[0].name, "uno");
  EXPECT_EQ(obj.columns[0].columnValues[1].id, 4);
}

TEST(CaseTableTest, FreeKeepingColumnsThenAddRow) {
  TUSCObject obj = Table(2, 3);
  obj.caseTable = {0, 9, 0};
  // With true, the rows and cell data go but the columns and the caseTable id stay, so the next
  // row is number 1 and its offsets start again at 0.
  FreeCaseTable(obj, true);
  EXPECT_EQ(obj.rowCount, 0);
  EXPECT_EQ(AddCaseRow(obj), 1);
  EXPECT_EQ(obj.cellOffsets, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(obj.cellData, (std::vector<uint8_t>{1, 1}));
  EXPECT_EQ(obj.caseTable.b, 9);
  // With false, the columns and the caseTable id are cleared as well.
  FreeCaseTable(obj, false);
  EXPECT_TRUE(obj.columns.empty());
  EXPECT_TRUE(IsEmptyItemId(obj.caseTable));
}

TEST(CaseTableTest, OwnColumnIsThePropertyColumn) {
  TUSCObject obj;
  ClearUSCObject(obj);
  // The last argument asks for the object's own column; it is found by the fixed id from
  // MakePropertyColumnId and takes the object's value kind as its cell kind.
  CreateSystemProperties(obj, kValueNumeric, 0, true);
  ASSERT_EQ(obj.columns.size(), 1u);
  EXPECT_TRUE(IsPropertyColumn(obj.columns[0]));
  EXPECT_EQ(obj.columns[0].cellKind, kValueNumeric);
  EXPECT_NE(FindCaseColumn(obj, MakePropertyColumnId()), nullptr);
}

}  // namespace
}  // namespace kq::kb
