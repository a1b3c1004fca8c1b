/*
 * Checks the list that holds configuration values by name and instance, and the copy of it that
 * the server keeps for an application. Entries are added through AddCudEntry, which replaces an
 * entry of the same name and instance in its place and otherwise appends; the lookups give
 * positions counted from 1, with 0 for none. The server's list is rebuilt on refresh only when a
 * value has changed or the list was taken for changing, which the last test shows by planting
 * numbers in it.
 */
#include "server/dialogs/cud_list.h"

#include <gtest/gtest.h>

#include <string>

#include "server/dialogs/dialog_state.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"

namespace kq::dialogs {
namespace {

TCudValue Text(const std::string& text, uint8_t type = cvValue) {
  TCudValue v;
  v.valueType = type;
  v.text = text;
  return v;
}

TEST(CudListTest, AddReplacesByNameAndInstanceAndKeepsPosition) {
  TCudList list;
  EXPECT_EQ(AddCudEntry(list, "Colour", 0, Text("Red")), 1);
  EXPECT_EQ(AddCudEntry(list, "Qty", 0, Text("x", cvText)), 2);
  EXPECT_EQ(AddCudEntry(list, "Colour", 0, Text("Blue")), 1);
  ASSERT_EQ(list.count(), 2);
  EXPECT_EQ(list.entries[0].text, "Blue");

  EXPECT_EQ(AddCudEntry(list, "Price", 1, Text("10", cvText)), 3);
  EXPECT_EQ(AddCudEntry(list, "Price", 2, Text("12", cvText)), 4);
  // Instance -1 takes the first entry of that name, whatever its instance.
  EXPECT_EQ(GetCudEntry(list, "Price", -1)->text, "10");
  EXPECT_EQ(GetCudEntry(list, "Price", 2)->text, "12");
  EXPECT_EQ(GetCudEntry(list, "Price", 3), nullptr);
  EXPECT_EQ(FindCudEntry(list, "Price"), 3);
  EXPECT_TRUE(HasCudNameTwice(list, "Price"));
  EXPECT_FALSE(HasCudNameTwice(list, "Colour"));
}

TEST(CudListTest, NamesAreCutTo40AndCompareExactly) {
  TCudList list;
  // Names are cut on storing and on searching alike, so 45 or 47 characters find the entry stored
  // with 40.
  const std::string longName(45, 'n');
  AddCudEntry(list, longName, 0, Text("a"));
  EXPECT_EQ(list.entries[0].name, std::string(40, 'n'));
  EXPECT_EQ(FindCudEntry(list, std::string(40, 'n')), 1);
  EXPECT_EQ(FindCudEntry(list, longName + "zz"), 1);
  AddCudEntry(list, "Colour", 0, Text("Red"));
  EXPECT_EQ(FindCudEntry(list, "colour"), 0);
  EXPECT_EQ(GetCudEntryName(list, 0), "");
  EXPECT_EQ(GetCudEntryName(list, 3), "");
  EXPECT_EQ(GetCudEntryName(list, 2), "Colour");
}

TEST(CudListTest, AnEntryWithoutValueHoldsNothing) {
  TCudList list;
  // Text and number are both filled in, so the checks show that hasValue = false discards them.
  TCudValue v = Text("ignored", cvNumber);
  v.number = 5;
  v.hasValue = false;
  AddCudEntry(list, "Qty", 0, v);
  const TCudEntry& e = list.entries[0];
  EXPECT_EQ(e.hasValue, 0);
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(e.number, 0);
  EXPECT_EQ(e.values.count(), 0);
  // A replaced value keeps the entry's type when none is given.
  TCudValue keep;
  // No type is set here, so the entry stays cvNumber. The reference e still applies because the
  // entry is replaced in its place.
  keep.number = 7;
  AddCudEntry(list, "Qty", 0, keep);
  EXPECT_EQ(e.valueType, cvNumber);
  EXPECT_EQ(e.number, 7);
}

TEST(CudListTest, ArrayCellsAreSizedByTheirDimensions) {
  TCudList list;
  TCudValue whole;
  whole.valueType = cvTextArray;
  whole.textLength = kCudWholeText;
  whole.dim1 = whole.dim2 = 1;
  const std::vector<std::string> abc = {"abc"};
  whole.textCells = &abc;
  AddCudEntry(list, "Memo", 0, whole);
  ASSERT_EQ(list.entries[0].textCells.size(), 1u);
  EXPECT_EQ(list.entries[0].textCells[0], "abc");
  // Without cells the entry still gets the one its dimensions call for, as an empty text.
  whole.textCells = nullptr;
  AddCudEntry(list, "Memo", 0, whole);
  EXPECT_EQ(list.entries[0].textCells, std::vector<std::string>{""});

  TCudValue grid;
  grid.valueType = cvNumberArray;
  grid.dim1 = 2;
  grid.dim2 = 3;
  const std::vector<double> cells = {1, 2, 3, 4, 5, 6};
  grid.numberCells = &cells;
  AddCudEntry(list, "Grid", 0, grid);
  const TCudEntry& e = list.entries[1];
  // cell (2,1) is number 1 and cell (1,2) number 2, counted from 0
  EXPECT_EQ(e.numberCells[1], 2);
  EXPECT_EQ(e.numberCells[2], 3);

  TCudValue text;
  text.valueType = cvTextArray;
  text.textLength = 2;
  text.dim1 = 1;
  text.dim2 = 2;
  // One text for two cells, and longer than allowed: it is cut to 2 characters and the second cell
  // is filled with an empty text.
  const std::vector<std::string> long_ = {"abcd"};
  text.textCells = &long_;
  AddCudEntry(list, "Labels", 0, text);
  EXPECT_EQ(list.entries[2].textCells, (std::vector<std::string>{"ab", ""}));

  // Dimensions are multiplied in 64 bits; a block too large holds no cells.
  grid.dim1 = 0x10000;
  // The product is 0x100010000. In 32 bits it would wrap to 0x10000 and pass for a block of modest
  // size.
  grid.dim2 = 0x10001;
  AddCudEntry(list, "Huge", 0, grid);
  EXPECT_TRUE(list.entries[3].numberCells.empty());
  EXPECT_EQ(CudCellCount(0xFFFFFFFFu, 0xFFFFFFFFu), 0u);
}

TEST(CudListTest, FreeEmptiesTheListAndItsIndex) {
  TCudList list;
  FreeCudList(list);
  EXPECT_EQ(list.count(), 0);
  AddCudEntry(list, "A", 0, Text("x"));
  FreeCudList(list);
  EXPECT_EQ(list.count(), 0);
  // The name must be gone from the index too, or the search would give the position of an entry
  // that no longer exists.
  EXPECT_EQ(FindCudEntry(list, "A"), 0);
  EXPECT_EQ(AddCudEntry(list, "A", 0, Text("y")), 1);
}

TEST(ServerCudListTest, RebuiltOnlyAfterAValueChanged) {
  testing::LoadedApplication app(testing::CudApplication());
  tKqinstance& kq = app.kq();
  testing::FillCudValues(kq);
  RefreshServerCudList(kq);
  const int32_t qty = FindServerCudEntry(kq, "Qty");
  // Must be above 0, because qty - 1 is used as an index below.
  ASSERT_GT(qty, 0);
  EXPECT_EQ(ServerCudEntryText(kq, qty), "-12345678901.2345");
  // Nothing changed: the list is kept as it is (a mark put into it behind
  // the accessor's back survives the refresh).
  Dialogs(kq).cudList.entries[qty - 1].number = 77;
  RefreshServerCudList(kq);
  EXPECT_EQ(ServerCudEntryText(kq, qty), "77");
  // A value change is heard and the next refresh shows it.
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemByName(kq, nullptr, "Qty", ref));
  kb::SetNumericValue(kq, ref, true, false, 2.5);
  RefreshServerCudList(kq);
  EXPECT_EQ(ServerCudEntryText(kq, qty), "2.5");
  // Taking the list to change it forgets that it is current.
  ServerCudList(kq).entries[qty - 1].number = 99;
  RefreshServerCudList(kq);
  EXPECT_EQ(ServerCudEntryText(kq, qty), "2.5");
}

}  // namespace
}  // namespace kq::dialogs
