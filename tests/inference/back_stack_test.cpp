// The back stack: recording answers and confirmations, BACK, replaying the
// recorded answers into the items, the configuration string and the bound on
// its length.
#include "server/inference/back_stack.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/paths.h"
#include "server/engine/instance.h"
#include "server/engine/lifecycle.h"
#include "server/inference/inference_state.h"
#include "server/inference/testing.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/value_fixture.h"

namespace kq::inference {
namespace {

using namespace kq::testing;

constexpr int32_t kSetSize = 90;  // a procedure: Size = 4.5

ApplicationWriter BackStackApplication() {
  ApplicationWriter app = ValueApplication();
  AddCommandProcedure(app, kSetSize, "SetSize", "@ASSIGN Size = 4.5\r\n");
  return app;
}

class BackStackTest : public ::testing::Test {
 protected:
  BackStackTest() : app_(BackStackApplication()) {}
  tKqinstance& kq() { return app_.kq(); }

  static kb::TItemId Id(int32_t item) { return {0, item, 0}; }
  kb::TItemRef Ref(int32_t item) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(kq(), Id(item), ref));
    return ref;
  }
  kb::TItemRef Cell(int32_t item, int32_t row, int32_t column) {
    kb::TItemRef ref = Ref(item);
    kb::SetRefArrayCell(ref, row, column);
    return ref;
  }
  std::string Text(const kb::TItemRef& ref) {
    std::string text;
    kb::GetValueText(kq(), ref, text);
    return text;
  }
  std::string Selected(int32_t item) {
    kb::TValueList list;
    kb::InitValueList(list);
    kb::GetSelectedValues(kq(), Ref(item), list);
    std::string names;
    for (const kb::TValueListEntry& e : list.entries) names += (names.empty() ? "" : ",") + e.name;
    return names;
  }
  kb::TValueList Members(std::initializer_list<std::pair<int32_t, const char*>> members) {
    kb::TValueList list;
    kb::InitValueList(list);
    list.mode = kb::kValueListIds | kb::kValueListNames;
    for (auto [id, name] : members) kb::AddToValueList(list, id, name, 0);
    return list;
  }
  // One answer of every kind, each step confirmed.
  void RecordEveryKind() {
    PushBackStackValue(kq(), Id(kVxCar), "Blue", 2);
    PushBackStackOK(kq());
    PushBackStackList(kq(), Id(kVxExtras), Members({{1, "Roof"}, {3, "Rack"}}));
    PushBackStackNumber(kq(), Id(kVxSize), 3.14159);
    PushBackStackOK(kq());
    PushBackStackArrayCell(kq(), Id(kVxGrid), true, 2.5, "", 1, 2);
    PushBackStackArrayCell(kq(), Id(kVxLabels), false, 0, "a\"b", 2, 1);
    PushBackStackOK(kq());
  }

  LoadedApplication app_;
};

TEST_F(BackStackTest, ConfigurationStringInBothForms) {
  EXPECT_TRUE(IsBackStackEmpty(kq()));
  EXPECT_EQ(GetBackStackCUD(kq(), false), "");
  RecordEveryKind();
  EXPECT_FALSE(IsBackStackEmpty(kq()));
  EXPECT_EQ(GetBackStackCUD(kq(), false),
            "Car=\"Blue\":OK:Extras=\"Roof\",\"Rack\":Size=3.14:OK:Grid[1,2]=2.5:"
            "Labels[2,1]=\"a\"\"b\":OK");
  EXPECT_EQ(GetBackStackCUD(kq(), true),
            "Car=\"Blue\":Extras=\"Roof\",\"Rack\":Size=3.14:Grid[1,2]=2.5:Labels[2,1]=\"a\"\"b\"");

  // An empty list is the name and "=" alone; the next list starts anew.
  FreeBackStack(kq());
  PushBackStackList(kq(), Id(kVxExtras), Members({}));
  PushBackStackList(kq(), Id(kVxExtras), Members({{2, "Tow"}}));
  EXPECT_EQ(GetBackStackCUD(kq(), true), "Extras=:Extras=\"Tow\"");
}

TEST_F(BackStackTest, BackDropsTheLastConfirmedStep) {
  struct Case {
    const char* what;
    int oks;  // OK markers among three answers: after the first, after the second
    std::string after;
  };
  const Case cases[] = {
      {"no marker: everything goes", 0, ""},
      {"one marker in the middle", 1, "Car=\"Blue\""},
      {"two markers", 2, "Car=\"Blue\":OK:Size=1.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeBackStack(kq());
    PushBackStackValue(kq(), Id(kVxCar), "Blue", 2);
    if (c.oks >= 1) PushBackStackOK(kq());
    PushBackStackNumber(kq(), Id(kVxSize), 1);
    if (c.oks >= 2) PushBackStackOK(kq());
    PushBackStackValue(kq(), Id(kVxCar), "Red", 1);
    BackStackBack(kq());
    EXPECT_EQ(GetBackStackCUD(kq(), false), c.after);
    ASSERT_TRUE(BackStackOf(kq()).cursor.has_value());
    EXPECT_EQ(*BackStackOf(kq()).cursor, 0u);
  }
}

TEST_F(BackStackTest, ReplayAppliesEachStepUpToItsConfirmation) {
  RecordEveryKind();
  PushBackStackValue(kq(), Id(kVxCar), "Green", 3);  // not confirmed
  // The run starts again: the items lose their values, Extras holds another
  // selection that the replay must replace.
  kb::ClearItemValue(kq(), Ref(kVxCar));
  kb::AssignUSCValues(kq(), Ref(kVxExtras), Members({{2, "Tow"}}), true);
  RewindBackStack(kq());

  ASSERT_TRUE(ReplayBackStack(kq()));
  EXPECT_EQ(Selected(kVxCar), "Blue");
  ASSERT_TRUE(ReplayBackStack(kq()));
  EXPECT_EQ(Selected(kVxExtras), "Roof,Rack");
  double size = 0;
  ASSERT_TRUE(kb::GetNumericValue(kq(), Ref(kVxSize), size));
  EXPECT_DOUBLE_EQ(size, 3.14);  // two decimal places
  ASSERT_TRUE(ReplayBackStack(kq()));
  double cell = 0;
  ASSERT_TRUE(kb::GetNumericValue(kq(), Cell(kVxGrid, 1, 2), cell));
  EXPECT_DOUBLE_EQ(cell, 2.5);
  EXPECT_EQ(Text(Cell(kVxLabels, 2, 1)), "a\"b");

  // The unconfirmed answer is applied, then dropped with the replay's end.
  EXPECT_FALSE(ReplayBackStack(kq()));
  EXPECT_EQ(Selected(kVxCar), "Green");
  EXPECT_FALSE(BackStackOf(kq()).cursor.has_value());
  EXPECT_EQ(BackStackOf(kq()).entries.back().kind, kBackOK);
  EXPECT_FALSE(ReplayBackStack(kq()));  // no replay under way
}

// No routine records procedure entries, but a stack that holds one replays
// it and lists it in the full configuration string.
TEST_F(BackStackTest, ProcedureEntries) {
  tBackStackEntry proc;
  proc.kind = kBackProcedure1;
  proc.item = Id(kSetSize);
  Inference(kq()).backStack.entries.push_back(proc);
  PushBackStackValue(kq(), Id(kVxCar), "Red", 0);
  EXPECT_EQ(GetBackStackCUD(kq(), false), "PROC=SetSize:Car=\"Red\"");
  EXPECT_EQ(GetBackStackCUD(kq(), true), "Car=\"Red\"");

  RewindBackStack(kq());
  EXPECT_FALSE(ReplayBackStack(kq()));  // runs out: no confirmation recorded
  double size = 0;
  ASSERT_TRUE(kb::GetNumericValue(kq(), Ref(kVxSize), size));
  EXPECT_DOUBLE_EQ(size, 4.5);  // the procedure ran
  EXPECT_EQ(Selected(kVxCar), "Red");
  // What follows the last procedure entry is dropped with the replay's end.
  ASSERT_EQ(BackStackOf(kq()).entries.size(), 1u);
  EXPECT_EQ(BackStackOf(kq()).entries[0].kind, kBackProcedure1);
}

TEST_F(BackStackTest, ReplayStopsAtAnAnswerThatCannotBeApplied) {
  PushBackStackValue(kq(), Id(kVxCar), "Purple", 0);
  PushBackStackOK(kq());
  RewindBackStack(kq());
  EXPECT_FALSE(ReplayBackStack(kq()));
}

TEST_F(BackStackTest, LargeValueIdsAndTheBoundOnEntries) {
  PushBackStackValue(kq(), Id(kVxCar), std::string(50, 'n'), 70000);
  EXPECT_EQ(BackStackOf(kq()).entries[0].valueNumber, 70000u);
  EXPECT_EQ(BackStackOf(kq()).entries[0].text->size(), 40u);

  TempDir dir;
  const std::string root = platform::DriveRoot();
  platform::SetDriveRoot(dir.path());
  {
    testing::ScopedBackStackLimit limit(4);
    for (int i = 0; i < 3; ++i) PushBackStackNumber(kq(), Id(kVxSize), i);
    PushBackStackOK(kq());  // refused
    PushBackStackOK(kq());  // refused, not logged again
  }
  platform::SetDriveRoot(root);
  EXPECT_EQ(BackStackOf(kq()).entries.size(), 4u);
  EXPECT_EQ(GetBackStackCUD(kq(), false).find("OK"), std::string::npos);
  std::ifstream log(dir.File("KqKB.log"), std::ios::binary);
  std::stringstream content;
  content << log.rdbuf();
  EXPECT_EQ(content.str(), "Back stack full: further answers are not recorded (4 entries)\r\n");

  // The stack lives from load to unload: a reset keeps it.
  ResetEngineModules(kq());
  EXPECT_EQ(BackStackOf(kq()).entries.size(), 4u);
  FreeEngineModules(kq());
  EXPECT_TRUE(IsBackStackEmpty(kq()));
  InitEngineModules(kq());
}

}  // namespace
}  // namespace kq::inference
