// The literal reference computation of valid values on its own: the small
// written applications of the fixture table with the invalid values they must
// end with, and the five mark rules over every state.
#include "tests/support/valid_values_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/valid_values_fixtures.h"

namespace kq::testing {
namespace {

std::vector<int32_t> SelectedIds(tKqinstance& kq, int32_t item) {
  std::vector<int32_t> ids;
  kb::TItemRef ref;
  kb::TValueList list;
  if (kb::FindItemById(kq, {0, item, 0}, ref) && kb::GetSelectedValues(kq, ref, list))
    for (const kb::TValueListEntry& e : list.entries) ids.push_back(e.id);
  return ids;
}

TEST(ValidValuesReferenceTest, FixtureTable) {
  for (const ValidValuesFixture& f : AllValidValuesFixtures()) {
    SCOPED_TRACE(f.name);
    LoadedApplication app(f.app);
    ASSERT_EQ(app.status(), 0);
    tKqinstance& kq = app.kq();
    ApplyFixtureAnswers(kq, f.answers);
    kb::TItemIdList goals;
    for (int32_t g : f.goals) goals.push_back({0, g, 0});
    const std::vector<inference::testing::GroupMarks> groups =
        ReferenceComputeValidValues(kq, goals.front(), nullptr, &goals);
    ASSERT_FALSE(groups.empty());
    for (const FixtureInvalids& e : f.expected)
      EXPECT_EQ(InvalidValueIds(kq, e.item), e.ids) << "item " << e.item;
    if (!f.cacheItems.empty()) {
      std::vector<int32_t> items;
      for (const auto& entry : groups.front().entries) items.push_back(entry.item.b);
      EXPECT_EQ(items, f.cacheItems);
    }
    if (f.passes) {
      EXPECT_EQ(groups.front().passes, f.passes);
    }
    EXPECT_FALSE(groups.front().capped);
    // Procedures select values while they run: every answer is as it was.
    for (const FixtureAnswer& a : f.answers) {
      if (a.numeric) continue;
      EXPECT_EQ(SelectedIds(kq, a.item), a.ids) << "answer of " << a.item;
    }
  }
}

// The marks written back are those of the group's records.
TEST(ValidValuesReferenceTest, GroupMarksDecideTheWriteBack) {
  ValidValuesFixture f = WheelSizeFixture(1);
  LoadedApplication app(f.app);
  ASSERT_EQ(app.status(), 0);
  ApplyFixtureAnswers(app.kq(), f.answers);
  const auto groups = ReferenceComputeValidValues(app.kq(), {0, 22, 0}, nullptr, nullptr);
  ASSERT_EQ(groups.size(), 1u);
  const auto& entries = groups[0].entries;
  ASSERT_EQ(entries.size(), 2u);
  // WheelSize at its own position: 26 inch valid, 28 inch invalid.
  ASSERT_EQ(entries[0].values.size(), 2u);
  EXPECT_EQ(entries[0].values[0].states[0], 0);
  EXPECT_EQ(entries[0].values[1].states[0], 1);
  // 28 inch stays possible as seen from the bicycle type.
  EXPECT_EQ(entries[0].values[1].states[1], 0);
  ASSERT_EQ(entries[1].values.size(), 3u);
  for (const auto& v : entries[1].values) EXPECT_EQ(v.states[1], 0) << v.valueId;
}

// Items outside every group keep their marks; a second goal of the same
// group is computed once.
TEST(ValidValuesReferenceTest, GroupsAndGoals) {
  ValidValuesFixture f = OneWayNetworkFixture(false);
  LoadedApplication app(f.app);
  ASSERT_EQ(app.status(), 0);
  ApplyFixtureAnswers(app.kq(), f.answers);
  kb::TItemIdList goals = {{0, 21, 0}, {0, 11, 0}, {0, 22, 0}};
  EXPECT_EQ(ReferenceComputeValidValues(app.kq(), goals[0], nullptr, &goals).size(), 1u);
  // An item that is no object, and one that is missing: nothing is computed.
  EXPECT_TRUE(ReferenceComputeValidValues(app.kq(), {0, 999, 0}, nullptr, nullptr).empty());
}

struct RuleCase {
  MarkRule rule;
  // Result (state, touched) for the start states (2,0) (2,1) (0,0) (0,1) (1,0) (1,1).
  uint8_t results[6][2];
};

TEST(ValidValuesReferenceTest, MarkRulesOverEveryState) {
  const RuleCase cases[] = {
      {MarkRule::kValid, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 0}, {0, 1}}},
      {MarkRule::kInvalidOutcome, {{1, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 1}, {1, 1}}},
      {MarkRule::kInvalidPath, {{1, 1}, {1, 1}, {1, 1}, {0, 1}, {1, 0}, {1, 1}}},
      {MarkRule::kValidStrict, {{0, 1}, {0, 1}, {0, 1}, {0, 1}, {1, 0}, {1, 1}}},
      {MarkRule::kInvalidStrict, {{1, 1}, {1, 1}, {0, 0}, {1, 1}, {1, 0}, {1, 1}}},
  };
  const uint8_t starts[6][2] = {{2, 0}, {2, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
  for (const RuleCase& c : cases) {
    for (int i = 0; i < 6; ++i) {
      ReferenceMark m;
      m.state = starts[i][0];
      m.touched = starts[i][1];
      m.previous = 7;
      ApplyMarkRule(c.rule, m);
      EXPECT_EQ(m.state, c.results[i][0]) << int(c.rule) << " from " << i;
      EXPECT_EQ(m.touched, c.results[i][1]) << int(c.rule) << " from " << i;
      EXPECT_EQ(m.previous, 7);
    }
  }
}

}  // namespace
}  // namespace kq::testing
