/*
 * Checks how values read from configuration text or data files reach the items of a loaded
 * application. Read turns text into a list, one of the apply functions writes that list to the
 * items, and Value turns an item back into text for comparison. Each test has its own application,
 * but within a test the items keep what earlier steps left, so values are set again before a
 * second apply.
 */
#include "server/dialogs/cud_apply.h"

#include <gtest/gtest.h>

#include <string>

#include "server/dialogs/cud_entry.h"
#include "server/dialogs/cud_text.h"
#include "server/dialogs/cud_xml.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::dialogs {
namespace {

class CudApplyTest : public ::testing::Test {
 protected:
  testing::LoadedApplication app{testing::CudApplication()};
  tKqinstance& kq() { return app.kq(); }
  const kb::TItemIdList& exposed() { return kb::AppFile(kq()).header.exposedItems; }
  kb::TItemRef Ref(const char* name, int32_t row = 0, int32_t column = 0) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemByName(kq(), nullptr, name, ref)) << name;
    // Row 0 stands for the whole item; cells are counted from 1.
    if (row) kb::SetRefArrayCell(ref, row, column);
    return ref;
  }
  // The item's value as configuration data write it alone ("''" for none),
  // or one numeric cell's number.
  std::string Value(const char* name, int32_t row = 0, int32_t column = 0) {
    if (row) {
      double x = 0;
      kb::GetNumericValue(kq(), Ref(name, row, column), x);
      return FormatCudNumber(x).value_or("");
    }
    kb::TItemId id;
    kb::GetRefItemId(kq(), Ref(name), id);
    TCudList list;
    BuildCudList(kq(), list, {id});
    std::string text;
    WriteCudText("", list, 1, nullptr, text);
    return text;
  }
  TCudList Read(const std::string& text) {
    TCudList list;
    // The error text is dropped and the list returned in any case, since some tests pass values
    // that cannot be applied.
    std::string errorText;
    ReadCudText(kq(), list, exposed(), text, errorText, false);
    return list;
  }
};

TEST_F(CudApplyTest, RestrictedToTheGivenItems) {
  const TCudList list = Read("Qty=3,Rush=TRUE,Hidden=4");
  // Restricted to Qty, so the other two entries are passed over although the list holds them.
  // Without the restriction, the empty id list below limits nothing and all three are applied.
  ApplyCudList(kq(), list, {{0, testing::kCxQty, 0}}, true);
  EXPECT_EQ(Value("Qty"), "3");
  EXPECT_EQ(Value("Rush"), "''");
  EXPECT_EQ(Value("Hidden"), "''");
  ApplyCudList(kq(), list, {}, false);
  EXPECT_EQ(Value("Rush"), "TRUE");
  EXPECT_EQ(Value("Hidden"), "4");
}

TEST_F(CudApplyTest, EmptyNumbersAndValuesThatAreNone) {
  // Both items get a value first, as clearing an item that has none would show nothing.
  kb::SetNumericValue(kq(), Ref("Qty"), true, false, 8);
  kb::SetBooleanValue(kq(), Ref("Rush"), true, true);
  const TCudList list = Read("Qty=,Rush=''");
  ApplyCudList(kq(), list, exposed(), true);
  EXPECT_EQ(Value("Qty"), "''");
  EXPECT_EQ(Value("Rush"), "''");  // no value clears, whatever the type
  kb::SetNumericValue(kq(), Ref("Qty"), true, false, 8);
  ApplyCudList(kq(), list, {}, false);
  EXPECT_EQ(Value("Qty"), "''");
  // collecting: the empty number is stored as a known 0
  ApplyCudListToItem(kq(), list, exposed(), "", kb::TItemRef(), true);
  EXPECT_EQ(Value("Qty"), "0");
}

TEST_F(CudApplyTest, UnreadableValuesLeaveTheItemAndAreReported) {
  kb::SetNumericValue(kq(), Ref("Qty"), true, false, 8);
  kb::SetBooleanValue(kq(), Ref("Rush"), true, true);
  kb::SetUSCValue(kq(), Ref("Colour"), "Blue", 0, true, nullptr);
  // Three kinds of failure in one list: values of the wrong form, texts the item does not accept,
  // and a name that belongs to no item.
  const TCudList list = Read("Rush=maybe,Qty=abc,Colour='Purple',Options=['A','Z'],Nope=1");
  ApplyCudList(kq(), list, {}, false);
  // [sound form] the item keeps its value instead of false and 0
  EXPECT_EQ(Value("Rush"), "TRUE");
  EXPECT_EQ(Value("Qty"), "8");
  const kb::TItemRef memo = Ref("Memo", 1, 1);
  ApplyCudListToItem(kq(), list, {}, "Memo", memo, false);
  EXPECT_EQ(Value("Rush"), "TRUE");
  EXPECT_EQ(Value("Qty"), "8");
  std::string report;
  kb::GetValueText(kq(), memo, report);
  // One line for each refused value, name and value parted by a tab, with no line end after the
  // last. Of Options only 'Z' is listed, and the unknown name Nope does not appear.
  EXPECT_EQ(report, "Rush\tMAYBE\r\nQty\tabc\r\nColour\tPurple\r\nOptions\tZ");
  // with restrict the report is dropped
  kb::SetValueFromText(kq(), memo, "kept", true);
  ApplyCudListToItem(kq(), list, exposed(), "Memo", memo, true);
  kb::GetValueText(kq(), memo, report);
  EXPECT_EQ(report, "kept");
}

TEST_F(CudApplyTest, ArraysSetOnlyTheCellsInsideBoth) {
  TCudList list;
  // The first index runs fastest. In a 3 x 3 block, cell (1,2) is number 3 counted from 0 and
  // holds 4, and cell (2,2) is number 4 and holds 5. The cells must be placed by the dimensions of
  // the block, not by those of the item.
  const std::vector<double> cells = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  TCudValue v;
  v.valueType = cvNumberArray;
  v.dim1 = 3;
  v.dim2 = 3;
  v.numberCells = &cells;
  AddCudEntry(list, "Grid", 0, v);
  ApplyCudList(kq(), list, exposed(), true);
  EXPECT_EQ(Value("Grid", 1, 1), "1");
  EXPECT_EQ(Value("Grid", 2, 1), "2");
  EXPECT_EQ(Value("Grid", 1, 2), "4");
  EXPECT_EQ(Value("Grid", 2, 2), "5");
}

TEST_F(CudApplyTest, ExpandingDialogsKeepsItemsOnce) {
  // Neither id is a dialog, and 9999 stays in the list as well.
  kb::TItemIdList ids = {{0, testing::kCxQty, 0}, {0, 9999, 0}};
  ExpandDialogItemIds(kq(), ids);
  EXPECT_EQ(ids.size(), 2u);  // no dialog: nothing changes
}

TEST_F(CudApplyTest, ACudDataFileAppliesWithoutCommandText) {
  std::string unknown;
  testing::TempDir dir;
  // An unknown name does not make the call fail: the other entries are applied and the name is
  // handed back in unknown.
  EXPECT_TRUE(ApplyCudDataFile(kq(), dir.Write("a.txt", "Qty=4,\r\nHidden=6,\nNope=1"), unknown));
  EXPECT_EQ(Value("Qty"), "4");
  EXPECT_EQ(Value("Hidden"), "6");
  EXPECT_EQ(unknown, "Nope");
  EXPECT_TRUE(ApplyCudDataFile(
      kq(), dir.Write("b.XML", "<CUD><ITEM NAME=\"Qty\" VALUE=\"5\"/></CUD>"), unknown));
  EXPECT_EQ(Value("Qty"), "5");
  std::string failure;
  // A file that cannot be opened is a failure, with the reason in the optional last argument.
  EXPECT_FALSE(ApplyCudDataFile(kq(), dir.File("none.txt"), unknown, &failure));
  EXPECT_NE(failure.find("Cannot open file"), std::string::npos);
}

}  // namespace
}  // namespace kq::dialogs
