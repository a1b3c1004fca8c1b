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

// BACK takes back the last confirmation: the answers of the step backed into
// stay, those given after its marker are kept aside for the step that
// follows, and the procedures of that confirmation go with it.
TEST_F(BackStackTest, BackTakesBackTheLastConfirmation) {
  struct Case {
    const char* what;
    int oks;          // OK markers among three answers: after the first, after the second
    bool procedures;  // a procedure entry before each marker
    std::string after;
    size_t keptAside;  // answers kept for the step that follows
  };
  const Case cases[] = {
      {"no marker: every answer stays", 0, false, "Car=\"Blue\":Size=1.00:Car=\"Red\"", 0},
      {"one marker in the middle", 1, false, "Car=\"Blue\"", 2},
      {"two markers", 2, false, "Car=\"Blue\":OK:Size=1.00", 1},
      {"the confirmation's procedure goes with it", 2, true,
       "Car=\"Blue\":PROC=SetSize:OK:Size=1.00", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeBackStack(kq());
    PushBackStackValue(kq(), Id(kVxCar), "Blue", 2);
    if (c.procedures && c.oks >= 1) PushBackStackProcedure(kq(), Id(kSetSize));
    if (c.oks >= 1) PushBackStackOK(kq());
    PushBackStackNumber(kq(), Id(kVxSize), 1);
    if (c.procedures && c.oks >= 2) PushBackStackProcedure(kq(), Id(kSetSize));
    if (c.oks >= 2) PushBackStackOK(kq());
    PushBackStackValue(kq(), Id(kVxCar), "Red", 1);
    BackStackBack(kq());
    EXPECT_EQ(GetBackStackCUD(kq(), false), c.after);
    size_t keptAside = 0;
    for (const auto& step : BackStackOf(kq()).pending) keptAside += step.size();
    EXPECT_EQ(keptAside, c.keptAside);
    ASSERT_TRUE(BackStackOf(kq()).cursor.has_value());
    EXPECT_EQ(*BackStackOf(kq()).cursor, 0u);
  }
}

// The answers of a step BACK went back over come back, applied and recorded,
// when the run shows that step again; one answered anew meanwhile stays as
// answered anew, and going back and forth leaves the stack as it was.
TEST_F(BackStackTest, AStepWentBackOverGetsItsAnswersBackInItsTurn) {
  PushBackStackValue(kq(), Id(kVxCar), "Blue", 2);
  PushBackStackOK(kq());
  PushBackStackNumber(kq(), Id(kVxSize), 2);
  PushBackStackArrayCell(kq(), Id(kVxGrid), true, 1.5, "", 1, 2);
  PushBackStackOK(kq());
  PushBackStackList(kq(), Id(kVxExtras), Members({{1, "Roof"}, {3, "Rack"}}));
  const std::string before = GetBackStackCUD(kq(), false);
  BackStackBack(kq());  // from the third step to the second
  BackStackBack(kq());  // to the first
  EXPECT_EQ(GetBackStackCUD(kq(), false), "Car=\"Blue\"");
  ASSERT_EQ(BackStackOf(kq()).pending.size(), 2u);

  PushBackStackOK(kq());  // the first step confirmed again
  ApplyPendingBackStackStep(kq());
  double size = 0;
  ASSERT_TRUE(kb::GetNumericValue(kq(), Ref(kVxSize), size));
  EXPECT_DOUBLE_EQ(size, 2);
  double cell = 0;
  ASSERT_TRUE(kb::GetNumericValue(kq(), Cell(kVxGrid, 1, 2), cell));
  EXPECT_DOUBLE_EQ(cell, 1.5);
  PushBackStackOK(kq());
  ApplyPendingBackStackStep(kq());
  EXPECT_EQ(Selected(kVxExtras), "Roof,Rack");
  EXPECT_EQ(GetBackStackCUD(kq(), false), before);
  ApplyPendingBackStackStep(kq());  // nothing left aside
  EXPECT_EQ(GetBackStackCUD(kq(), false), before);

  // An answer given anew before its step comes back replaces the kept one.
  BackStackBack(kq());
  BackStackBack(kq());
  PushBackStackNumber(kq(), Id(kVxSize), 7);
  PushBackStackOK(kq());
  ApplyPendingBackStackStep(kq());
  EXPECT_EQ(GetBackStackCUD(kq(), false), "Car=\"Blue\":Size=7.00:OK:Grid[1,2]=1.5");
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

  // The unconfirmed answer is applied and stays recorded: it is the answer
  // of the step now shown.
  EXPECT_FALSE(ReplayBackStack(kq()));
  EXPECT_EQ(Selected(kVxCar), "Green");
  EXPECT_FALSE(BackStackOf(kq()).cursor.has_value());
  EXPECT_EQ(BackStackOf(kq()).entries.back().kind, kBackValue);
  EXPECT_EQ(BackStackOf(kq()).entries.back().text, "Green");
  EXPECT_FALSE(ReplayBackStack(kq()));  // no replay under way
}

// A procedure entry (a dialog's exit procedure) is replayed in its place and
// listed in the full configuration string.
TEST_F(BackStackTest, ProcedureEntries) {
  PushBackStackProcedure(kq(), Id(kSetSize));
  PushBackStackValue(kq(), Id(kVxCar), "Red", 0);
  EXPECT_EQ(GetBackStackCUD(kq(), false), "PROC=SetSize:Car=\"Red\"");
  EXPECT_EQ(GetBackStackCUD(kq(), true), "Car=\"Red\"");

  RewindBackStack(kq());
  EXPECT_FALSE(ReplayBackStack(kq()));  // runs out: no confirmation recorded
  double size = 0;
  ASSERT_TRUE(kb::GetNumericValue(kq(), Ref(kVxSize), size));
  EXPECT_DOUBLE_EQ(size, 4.5);  // the procedure ran
  EXPECT_EQ(Selected(kVxCar), "Red");
  // Running out keeps what was replayed.
  ASSERT_EQ(BackStackOf(kq()).entries.size(), 2u);
  EXPECT_EQ(BackStackOf(kq()).entries[0].kind, kBackProcedure1);
}

// A cleared answer is a list header without members whatever the item's
// kind: written as the name and "=", replayed as clearing the value. It is
// recorded when the item held a value or its last answer gave one.
TEST_F(BackStackTest, ClearedAnswers) {
  PushBackStackCleared(kq(), Id(kVxSize), false);  // never had a value: no answer
  EXPECT_TRUE(IsBackStackEmpty(kq()));
  PushBackStackNumber(kq(), Id(kVxSize), 2);
  PushBackStackCleared(kq(), Id(kVxSize), false);
  PushBackStackCleared(kq(), Id(kVxSize), false);  // cleared already
  PushBackStackCleared(kq(), Id(kVxCar), true);
  EXPECT_EQ(GetBackStackCUD(kq(), true), "Size=2.00:Size=:Car=");

  kb::SetNumericValue(kq(), Ref(kVxSize), true, false, 9);
  kb::TrySetUSCValue(kq(), Ref(kVxCar), "Red", 1, true, nullptr);
  RewindBackStack(kq());
  EXPECT_FALSE(ReplayBackStack(kq()));
  EXPECT_FALSE(kb::IsItemKnown(kq(), Ref(kVxSize)));
  EXPECT_FALSE(kb::IsItemKnown(kq(), Ref(kVxCar)));

  // Confirmed without a value after an answer gave one: recorded as cleared.
  PushBackStackValue(kq(), Id(kVxCar), "Blue", 2);
  PushBackStackOK(kq());
  PushBackStackHeldAnswer(kq(), Id(kVxCar));
  PushBackStackHeldAnswer(kq(), Id(kVxCar));
  EXPECT_EQ(GetBackStackCUD(kq(), false), "Size=2.00:Size=:Car=:Car=\"Blue\":OK:Car=");
}

// The answers belong to one pass: its end keeps them readable, the next
// pass's start or the first answer after the end empties the stack.
TEST_F(BackStackTest, APassEndsItsAnswers) {
  PushBackStackValue(kq(), Id(kVxCar), "Blue", 2);
  PushBackStackOK(kq());
  EndBackStackPass(kq());
  EXPECT_EQ(GetBackStackCUD(kq(), true), "Car=\"Blue\"");
  EXPECT_TRUE(IsBackStackEmpty(kq()));  // nothing the coming pass can go back to
  BeginBackStackPass(kq());
  EXPECT_EQ(GetBackStackCUD(kq(), true), "");

  PushBackStackValue(kq(), Id(kVxCar), "Blue", 2);
  EndBackStackPass(kq());
  PushBackStackNumber(kq(), Id(kVxSize), 1);  // a host's answer for the next pass
  BeginBackStackPass(kq());
  EXPECT_EQ(GetBackStackCUD(kq(), true), "Size=1.00");
  EXPECT_TRUE(IsBackStackEmpty(kq()));  // answers, but no confirmed step yet
  PushBackStackOK(kq());
  EXPECT_FALSE(IsBackStackEmpty(kq()));
  BackStackBack(kq());  // back to the first step, its answer kept
  EXPECT_EQ(GetBackStackCUD(kq(), true), "Size=1.00");
  EXPECT_TRUE(IsBackStackEmpty(kq()));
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
