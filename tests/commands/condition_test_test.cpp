// The condition test of multi-select tree nodes: each set comparison, the
// conditions that always hold, a condition on another item's values, the
// missing value sets that report runtime error 5, and the HOW records kept.
#include "server/commands/condition_test.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/inference/how_records.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/engine_thread.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/scoped_drive_root.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

// Item ids: each is the block id in ConditionApplication and the middle part of the {0, id, 0} ids
// used for lookups.
enum : int32_t {
  kColours = 100,  // multi-select: Red 1, Blue 2, Green 3
  kWanted = 101,   // multi-select with the same values
};
// These constants serve both as the numbers given to AddUSCValue and as the ids in selections and
// condition lists, so id and number have to coincide.
enum : int32_t { kRed = 1, kBlue = 2, kGreen = 3 };

// Both items get the same three values in the same order. A set taken from Wanted can therefore be
// compared id by id with one taken from Colours.
testing::ApplicationWriter ConditionApplication() {
  testing::ApplicationWriter app;
  for (const auto& [id, name] : {std::pair{kColours, "Colours"}, std::pair{kWanted, "Wanted"}}) {
    kb::TUSCObject obj = testing::NewObject(name, kb::kValueList);
    kb::AddUSCValue(obj, "Red", kRed);
    kb::AddUSCValue(obj, "Blue", kBlue);
    kb::AddUSCValue(obj, "Green", kGreen);
    app.AddBlock(id, kb::kBlockObject, name, testing::ObjectRecordBytes(obj),
                 testing::ObjectSubKind(kb::kValueList, true));
  }
  return app;
}

// The node: the first branch carries the condition, the second is the other
// way.
kb::TTreeNode Node(uint8_t source, uint8_t comparison, std::vector<int32_t> ids) {
  // Source 5 reads the condition's set from the item Wanted and ignores `ids`. For other sources
  // `ids` is stored on the branch, even where the test expects it to have no effect, as in the row
  // for source 0.
  kb::TTreeNode node;
  kb::InitTreeNode(node);
  node.outcomeKind = 0;
  node.nodeItem = {0, kColours, 0};
  kb::TTreeBranch& first = kb::AddTreeBranch(node, source);
  first.compareKind = comparison;
  if (source == 5)
    first.conditionItem = {0, kWanted, 0};
  else
    first.conditionValues = std::move(ids);
  // Added only after the last write through `first`, so that reference need not survive the growth
  // of the branch list.
  kb::AddTreeBranch(node, 1);
  return node;
}

using Set = std::optional<std::vector<int32_t>>;  // nullopt: no value

// One evaluation: the two selections and the branch go in, and the rest is expected. `result` is
// what EvaluateCondition returns, false when a value set is missing; `outcome` is whether the
// condition holds. A row with `result` false expects no HOW record, so its `howFlags` and `how`
// are not compared.
struct Row {
  const char* what;
  Set colours;
  uint8_t source;
  uint8_t comparison;
  std::vector<int32_t> ids;  // the branch's list
  Set wanted;                // source 5
  bool result;
  bool outcome;
  std::string stop;           // the error stop, when one is sent
  // In this table 0x1000 follows the plain set comparison with the ids in `how`, not `outcome`.
  // With {Red}, comparison 9 and the list {Blue, 0, Red}, only Blue is recorded; it does not
  // overlap Red, so the bit is set although the outcome is true.
  uint32_t howFlags;          // with `result`
  std::vector<uint32_t> how;  // the condition's ids in the HOW record
};

// The usual source for a condition with its own id list; some rows use 4 or 6, which read the
// branch's list in the same way.
constexpr uint8_t kIds = 3;
// The object named here must match the name given in ConditionApplication, as the whole stop text
// is compared.
const std::string kNoColours = "Error,Error: No value for object\r\nObject: Colours";
const std::string kNoWanted = "Error,Error: No value for object\r\nObject: Wanted";

// With A as the Colours selection and B as the condition's set, comparison 4 is equality in any
// order, 7 is A within B, 8 is A covering B and 9 is a shared value. The empty sets differ: an
// empty A fails 7, while an empty B satisfies 8 even when A is empty too.
std::vector<Row> Rows() {
  using V = std::vector<int32_t>;
  // For a Set, V{} is a known but empty selection, while {} and std::nullopt both mean no value at
  // all. Swapping them turns a comparison row into an error row.
  return {
      {"equal set in another order",
       V{kRed, kBlue},
       kIds,
       4,
       {kBlue, kRed},
       {},
       true,
       true,
       "",
       0x3 | 0x20000,
       {kBlue, kRed}},
      {"equal set: one value short",
       V{kRed},
       kIds,
       4,
       {kRed, kBlue},
       {},
       true,
       false,
       "",
       0x3 | 0x20000 | 0x1000,
       {kRed, kBlue}},
      {"equal set: both empty", V{}, 4, 4, {}, {}, true, true, "", 0x3 | 0x20000, {}},
      {"subset: empty A is not",
       V{},
       kIds,
       7,
       {kRed},
       {},
       true,
       false,
       "",
       0x3 | 0x80000 | 0x1000,
       {kRed}},
      {"subset",
       V{kRed},
       kIds,
       7,
       {kRed, kGreen},
       {},
       true,
       true,
       "",
       0x3 | 0x80000,
       {kRed, kGreen}},
      {"subset: a value outside",
       V{kRed, kBlue},
       kIds,
       7,
       {kRed},
       {},
       true,
       false,
       "",
       0x3 | 0x80000 | 0x1000,
       {kRed}},
      {"superset of an empty B", V{kGreen}, 6, 8, {}, {}, true, true, "", 0x3 | 0x90000, {}},
      {"superset of an empty B, empty A", V{}, kIds, 8, {}, {}, true, true, "", 0x3 | 0x90000, {}},
      {"superset: B not covered",
       V{kGreen},
       kIds,
       8,
       {kGreen, kRed},
       {},
       true,
       false,
       "",
       0x3 | 0x90000 | 0x1000,
       {kGreen, kRed}},
      {"overlaps: disjoint",
       V{kRed},
       kIds,
       9,
       {kBlue, kGreen},
       {},
       true,
       false,
       "",
       0x3 | 0xA0000 | 0x1000,
       {kBlue, kGreen}},
      {"overlaps: one shared",
       V{kRed, kGreen},
       kIds,
       9,
       {kBlue, kGreen},
       {},
       true,
       true,
       "",
       0x3 | 0xA0000,
       {kBlue, kGreen}},
      {"other comparison never holds",
       V{kRed},
       kIds,
       5,
       {kRed},
       {},
       true,
       false,
       "",
       0x3 | 0x1000,
       {kRed}},
      {"list starting with id 0 always holds",
       V{kRed},
       kIds,
       9,
       {0, kBlue},
       {},
       true,
       true,
       "",
       0x3 | 0xA0000 | 0x1000,
       {}},
      {"id 0 later ends the list",
       V{kRed},
       kIds,
       9,
       {kBlue, 0, kRed},
       {},
       true,
       true,
       "",
       0x3 | 0xA0000 | 0x1000,
       {kBlue}},
      {"source 0 always holds", V{}, 0, 9, {kBlue}, {}, true, true, "", 0x3 | 0xA0000 | 0x1000, {}},
      {"source 1 always holds", V{kRed}, 1, 7, {}, {}, true, true, "", 0x3 | 0x80000 | 0x1000, {}},
      {"another item's values",
       V{kRed, kBlue},
       5,
       4,
       {},
       V{kBlue, kRed},
       true,
       true,
       "",
       0x3 | 0x20000,
       {kBlue, kRed}},
      {"another item's values differ",
       V{kRed},
       5,
       9,
       {},
       V{kGreen},
       true,
       false,
       "",
       0x3 | 0xA0000 | 0x1000,
       {kGreen}},
      {"another item without a value names that item",
       V{kRed},
       5,
       9,
       {},
       std::nullopt,
       false,
       false,
       kNoWanted,
       0,
       {}},
      {"tested object without a value",
       std::nullopt,
       kIds,
       9,
       {kRed},
       {},
       false,
       false,
       kNoColours,
       0,
       {}},
      {"tested without a value, other without too: the tested is named",
       std::nullopt,
       5,
       9,
       {},
       std::nullopt,
       false,
       false,
       kNoColours,
       0,
       {}},
  };
}

// Puts a selection straight into the item's runtime data. A failed ASSERT here leaves only this
// helper, so the calling test would carry on with the old selection.
void SetSelection(tKqinstance& kq, int32_t id, const Set& values) {
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemById(kq, {0, id, 0}, ref));
  kb::TUSCObject* obj = kb::GetObjectData(kq, ref);
  ASSERT_NE(obj, nullptr);
  // `known` alone separates no value from an empty selection, since the list is empty in both
  // cases.
  obj->runtime.known = values.has_value();
  // Cleared even when there is no value, so ids from the previous row cannot linger.
  obj->runtime.selection.clear();
  if (values)
    for (int32_t v : *values) obj->runtime.selection.push_back(v);  // ids equal numbers here
  // Pairs with the GetObjectData above.
  kb::ReleaseObjectData(kq, ref, obj);
}

class ConditionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(app_.status(), com::kLoadOk); }
  // Runs before the members are destroyed, so the engine thread is stopped while the instance
  // still exists.
  void TearDown() override { kb::StopEngineThread(app_.kq()); }
  testing::LoadedApplication app_{ConditionApplication()};
  // HOW records that reach their limit are logged.
  testing::TempDir logDir_;
  // Has to stay below `logDir_`: members are built in declaration order and this one needs the
  // directory's path. Destruction runs in reverse, so the root is released before the directory.
  testing::ScopedDriveRoot logFolder_{logDir_.path()};
};

// Runs each row on the same loaded application, so selections and HOW records are reset at the
// start of every pass.
TEST_F(ConditionTest, EachEdgeCase) {
  tKqinstance& kq = app_.kq();
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    SetSelection(kq, kColours, row.colours);
    SetSelection(kq, kWanted, row.wanted);
    const kb::TTreeNode node = Node(row.source, row.comparison, row.ids);
    inference::FreeHowRecords(kq);
    // Both start as the opposite of what is expected, so a call that leaves them untouched fails
    // the row. This also requires `outcome` to be set to false when the evaluation itself fails.
    bool result = !row.result;
    bool outcome = !row.outcome;
    // Run on the engine thread because a missing value sends an error stop to the client;
    // RunOnEngine answers it and collects it in `pass.stops`.
    const testing::PassOutcome pass = testing::RunOnEngine(kq, [&](tKqinstance& k) {
      kb::TItemRef tested;
      // A failure here returns from the lambda only; `result` then keeps its inverted value and
      // the checks below fail as well.
      ASSERT_TRUE(kb::FindItemById(k, {0, kColours, 0}, tested));
      result = EvaluateCondition(k, tested, node, 2, true, outcome);
    });
    EXPECT_EQ(result, row.result);
    EXPECT_EQ(outcome, row.outcome);
    EXPECT_EQ(pass.stops,
              row.stop.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.stop});
    const std::vector<inference::tHowRecord>& how = inference::HowRecords(kq);
    // A failed evaluation must leave no record, and the checks on how[0] would have nothing to
    // read.
    if (!row.result) {
      EXPECT_TRUE(how.empty());
      continue;
    }
    ASSERT_EQ(how.size(), 1u);
    EXPECT_EQ(how[0].level, 2);
    EXPECT_EQ(how[0].item.b, kColours);
    EXPECT_EQ(how[0].flags, row.howFlags);
    // The order counts here: the record keeps the condition's order, so {Red, Blue} tested against
    // {Blue, Red} gives {Blue, Red}.
    EXPECT_EQ(how[0].values, row.how);
  }
}

// The same kind of call with the HOW argument false: the outcome is still worked out, but the
// record list stays empty.
TEST_F(ConditionTest, WithoutTheHowFlagNothingIsRecorded) {
  tKqinstance& kq = app_.kq();
  SetSelection(kq, kColours, std::vector<int32_t>{kRed});
  inference::FreeHowRecords(kq);
  kb::TItemRef tested;
  ASSERT_TRUE(kb::FindItemById(kq, {0, kColours, 0}, tested));
  bool outcome = false;
  EXPECT_TRUE(EvaluateCondition(kq, tested, Node(kIds, 9, {kRed}), 0, false, outcome));
  EXPECT_TRUE(outcome);
  EXPECT_TRUE(inference::HowRecords(kq).empty());
}

// Once the list is full, further evaluations still succeed and simply add nothing.
TEST_F(ConditionTest, HowRecordsStopAtTheirLimit) {
  tKqinstance& kq = app_.kq();
  SetSelection(kq, kColours, std::vector<int32_t>{kRed});
  inference::FreeHowRecords(kq);
  kb::TItemRef tested;
  ASSERT_TRUE(kb::FindItemById(kq, {0, kColours, 0}, tested));
  const kb::TTreeNode node = Node(kIds, 9, {kBlue});
  // Leaves room for exactly two records. Each of the five evaluations below would add one, so the
  // last three meet a full list. Writing i + 2 on the left avoids an unsigned subtraction that
  // could wrap.
  for (size_t i = 0; i + 2 < inference::kHowRecordMax; ++i)
    inference::PushHowRecord(kq, 0, {}, inference::kHowKindProcessed, {}, 0);
  bool outcome = true;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(EvaluateCondition(kq, tested, node, 1, true, outcome));
  EXPECT_FALSE(outcome);
  EXPECT_EQ(inference::HowRecords(kq).size(), inference::kHowRecordMax);
}

// With no branch there is no condition to fail, so the call succeeds and the outcome is true;
// `outcome` starts false to show that it was set.
TEST_F(ConditionTest, ANodeWithoutBranchesHolds) {
  tKqinstance& kq = app_.kq();
  SetSelection(kq, kColours, std::vector<int32_t>{kRed});
  kb::TTreeNode node;
  kb::InitTreeNode(node);
  kb::TItemRef tested;
  ASSERT_TRUE(kb::FindItemById(kq, {0, kColours, 0}, tested));
  bool outcome = false;
  EXPECT_TRUE(EvaluateCondition(kq, tested, node, 0, false, outcome));
  EXPECT_TRUE(outcome);
}

}  // namespace
}  // namespace kq::commands
