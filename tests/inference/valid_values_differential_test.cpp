// The engine's valid-value computation against the literal reference in
// tests/support, on seeded random configurators (cyclic and acyclic, with
// procedures and multi-selects): the same file loaded twice, the same
// answers, and after each answer equal marks group by group and equal
// invalid marks on every item.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/inference/testing.h"
#include "server/inference/valid_values.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/config_generator.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/valid_values_fixtures.h"
#include "tests/support/valid_values_reference.h"

namespace kq::testing {
namespace {

using inference::testing::GroupMarks;

// An item that is not found, or has no selected values to read, gives an empty list rather than a
// failure. Equality between the two instances is all that is checked, so an item missing on both
// sides compares equal.
std::vector<int32_t> Selected(tKqinstance& kq, int32_t item) {
  std::vector<int32_t> ids;
  kb::TItemRef ref;
  kb::TValueList list;
  if (kb::FindItemById(kq, {0, item, 0}, ref) && kb::GetSelectedValues(kq, ref, list))
    for (const kb::TValueListEntry& e : list.entries) ids.push_back(e.id);
  return ids;
}

void ExpectSameGroups(const std::vector<GroupMarks>& engine,
                      const std::vector<GroupMarks>& reference) {
  // The sizes have to be asserted, not expected: the loops run to the engine's counts and index
  // the reference with them. A failing ASSERT leaves only this helper, so the caller still goes on
  // to compare invalid and selected ids.
  ASSERT_EQ(engine.size(), reference.size());
  for (size_t g = 0; g < engine.size(); ++g) {
    SCOPED_TRACE("group " + std::to_string(g));
    const GroupMarks& e = engine[g];
    const GroupMarks& r = reference[g];
    // Equal end marks are not enough: the reference must also settle in the same number of passes
    // and agree on whether the cap was hit.
    EXPECT_EQ(e.passes, r.passes);
    EXPECT_EQ(e.capped, r.capped);
    ASSERT_EQ(e.entries.size(), r.entries.size());
    for (size_t i = 0; i < e.entries.size(); ++i) {
      SCOPED_TRACE("entry " + kb::ItemIdToText(r.entries[i].item));
      EXPECT_TRUE(kb::SameItemId(e.entries[i].item, r.entries[i].item));
      ASSERT_EQ(e.entries[i].values.size(), r.entries[i].values.size());
      for (size_t j = 0; j < e.entries[i].values.size(); ++j) {
        const auto& ev = e.entries[i].values[j];
        const auto& rv = r.entries[i].values[j];
        EXPECT_EQ(ev.valueId, rv.valueId);
        EXPECT_EQ(ev.number, rv.number);
        EXPECT_EQ(ev.states, rv.states) << "value " << rv.valueId;
      }
    }
  }
}

// `capped` (when given) counts the engine's groups that took the deciding pass.
void RunDifferential(const ConfiguratorOptions& options, size_t* capped = nullptr) {
  const ConfiguratorModel m = GenerateConfigurator(options);
  const AppFileWriter file = ConfiguratorApplication(m);
  // Each side gets its own instance of the same file, because answers and marks are kept in the
  // instance. Every answer therefore has to be applied to both, or the comparison means nothing.
  LoadedApplication engineApp(file);
  LoadedApplication referenceApp(file);
  ASSERT_EQ(engineApp.status(), 0);
  ASSERT_EQ(referenceApp.status(), 0);
  tKqinstance& engine = engineApp.kq();
  tKqinstance& reference = referenceApp.kq();
  kb::TItemIdList all;
  for (const ConfigAttribute& a : m.attributes) all.push_back({0, a.itemId, 0});
  // Step 0 computes before any answer and step k after answers[k - 1], so five answers give six
  // steps.
  for (size_t step = 0; step <= m.answers.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // With no answer yet there is no answered attribute, so step 0 takes the first one as its
    // goal.
    kb::TItemId goal = all.front();
    if (step > 0) {
      const ConfigAnswer& answer = m.answers[step - 1];
      ApplyConfigAnswer(engine, m, answer);
      ApplyConfigAnswer(reference, m, answer);
      goal = {0, m.attributes[answer.attribute].itemId, 0};
    }
    // The answered attribute alone, then every attribute.
    const kb::TItemIdList* const lists[] = {nullptr, &all};
    // The second round runs on the instances as the first left them, so computing over existing
    // marks is tested too. Both sides must take the rounds in the same order.
    for (const kb::TItemIdList* items : lists) {
      std::vector<GroupMarks> engineGroups;
      {
        // The observer lives only in this block, so engineGroups holds the groups of this one
        // call. The marks arrive by reference and are copied to outlast the callback.
        inference::testing::ScopedGroupMarksObserver observer(
            [&](tKqinstance&, const GroupMarks& marks) { engineGroups.push_back(marks); });
        inference::ComputeValidValues(engine, goal, nullptr, items);
      }
      const std::vector<GroupMarks> referenceGroups =
          ReferenceComputeValidValues(reference, goal, nullptr, items);
      ExpectSameGroups(engineGroups, referenceGroups);
      if (capped)
        for (const GroupMarks& g : engineGroups) *capped += g.capped ? 1 : 0;
      // All attributes are checked even when only the answered one was the goal, so a mark changed
      // elsewhere on one side shows up.
      for (const ConfigAttribute& a : m.attributes) {
        EXPECT_EQ(InvalidValueIds(engine, a.itemId), InvalidValueIds(reference, a.itemId))
            << a.name;
        // Selections are compared as well, which catches a computation that alters an answer on
        // one side only.
        EXPECT_EQ(Selected(engine, a.itemId), Selected(reference, a.itemId)) << a.name;
      }
    }
  }
}

TEST(ValidValuesDifferentialTest, SmallAcyclicModels) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ConfiguratorOptions o;
    o.seed = seed;
    // Seeds 1 to 12 give 7 to 18 attributes.
    o.attributes = 6 + static_cast<int32_t>(seed % 15);
    o.minValues = 2;
    o.maxValues = 5;
    o.multiSelectShare = 0.15;
    o.treeShare = 0.3;
    o.tableShare = 0.2;
    o.procedures = 2;
    o.cyclic = false;
    o.answers = 5;
    RunDifferential(o);
  }
}

TEST(ValidValuesDifferentialTest, SmallCyclicModels) {
  for (uint64_t seed = 101; seed <= 112; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    ConfiguratorOptions o;
    o.seed = seed;
    // 101 % 15 is 11, so the first model has 17 attributes. Seed 104 gives the most, 20, and seed
    // 105 starts again at 6.
    o.attributes = 6 + static_cast<int32_t>(seed % 15);
    o.minValues = 2;
    o.maxValues = 4;
    o.multiSelectShare = 0.1;
    o.treeShare = 0.35;
    o.tableShare = 0.25;
    o.procedures = 3;
    o.procedureArity = 3;
    o.cyclic = true;
    o.answers = 5;
    RunDifferential(o);
  }
}

// Groups that do not settle within the cap get one deciding pass, and only
// what both of the last two passes found invalid stays invalid: with the cap
// lowered to 1, 2 and 3 passes both sides take that way on most groups.
TEST(ValidValuesDifferentialTest, CappedPasses) {
  for (const size_t cap : {1, 2, 3}) {
    SCOPED_TRACE("cap " + std::to_string(cap));
    // The engine's cap is lowered for this scope only, while the reference's is a plain variable
    // that is saved and put back by hand. Both must hold the same number, or pass counts and
    // capped flags would differ.
    inference::testing::ScopedPassCap engineCap(cap);
    const size_t saved = referencePassCap;
    referencePassCap = cap;
    size_t capped = 0;
    for (uint64_t seed = 40; seed < 43; ++seed) {
      ConfiguratorOptions o;
      o.seed = seed;
      o.attributes = 14;
      o.minValues = 2;
      o.maxValues = 4;
      o.treeShare = 0.4;
      o.tableShare = 0.2;
      o.procedures = 2;
      o.cyclic = true;
      o.answers = 4;
      RunDifferential(o, &capped);
    }
    // An ASSERT failing inside RunDifferential returns from that function only, so this line is
    // still reached and later tests get the old cap.
    referencePassCap = saved;
    // Without this the test could pass with no group ever reaching the cap. The count starts at 0
    // for each cap and sums over the three seeds.
    EXPECT_GT(capped, 0u);
  }
}

// The fixture table through both computations.
TEST(ValidValuesDifferentialTest, FixtureTable) {
  for (const ValidValuesFixture& f : AllValidValuesFixtures()) {
    SCOPED_TRACE(f.name);
    LoadedApplication engineApp(f.app);
    LoadedApplication referenceApp(f.app);
    ApplyFixtureAnswers(engineApp.kq(), f.answers);
    ApplyFixtureAnswers(referenceApp.kq(), f.answers);
    kb::TItemIdList goals;
    for (int32_t g : f.goals) goals.push_back({0, g, 0});
    std::vector<GroupMarks> engineGroups;
    {
      inference::testing::ScopedGroupMarksObserver observer(
          [&](tKqinstance&, const GroupMarks& marks) { engineGroups.push_back(marks); });
      // The first goal is passed as well as the list, so a fixture needs at least one goal.
      inference::ComputeValidValues(engineApp.kq(), goals.front(), nullptr, &goals);
    }
    ExpectSameGroups(engineGroups, ReferenceComputeValidValues(referenceApp.kq(), goals.front(),
                                                               nullptr, &goals));
    // The comparison above would also pass if both computations were wrong in the same way. The
    // ids written down in the fixture are the independent check, made for the items it lists.
    for (const FixtureInvalids& e : f.expected)
      EXPECT_EQ(InvalidValueIds(engineApp.kq(), e.item), e.ids) << "item " << e.item;
  }
}

}  // namespace
}  // namespace kq::testing
