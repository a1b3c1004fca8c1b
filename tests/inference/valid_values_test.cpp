// The engine's valid-value computation on its own: what the comparison with
// the reference cannot show.
#include "server/inference/valid_values.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "server/inference/runtime_values.h"
#include "server/inference/testing.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/config_generator.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/valid_values_fixtures.h"

namespace kq::testing {
namespace {

std::vector<std::vector<int32_t>> AllInvalid(tKqinstance& kq, const ConfiguratorModel& m) {
  std::vector<std::vector<int32_t>> out;
  for (const ConfigAttribute& a : m.attributes) out.push_back(InvalidValueIds(kq, a.itemId));
  return out;
}

// A computation that fails half-way (here: the second group's report
// throws) leaves every mark as it was before the call, although the reset
// had cleared them and the first group had written new ones.
TEST(ValidValuesTest, AFailureHalfWayPutsTheMarksBack) {
  ConfiguratorOptions o;
  o.seed = 7;
  o.attributes = 24;
  o.maxValues = 4;
  o.treeShare = 0.1;
  o.tableShare = 0.1;
  o.procedures = 1;
  o.cyclic = false;  // a forest of groups
  o.answers = 3;
  const ConfiguratorModel m = GenerateConfigurator(o);
  LoadedApplication app(ConfiguratorApplication(m));
  ASSERT_EQ(app.status(), 0);
  tKqinstance& kq = app.kq();
  kb::TItemIdList all;
  for (const ConfigAttribute& a : m.attributes) all.push_back({0, a.itemId, 0});
  size_t groups = 0;
  {
    inference::testing::ScopedGroupMarksObserver count(
        [&](tKqinstance&, const inference::testing::GroupMarks&) { ++groups; });
    inference::ComputeValidValues(kq, {}, nullptr, &all);
  }
  ASSERT_GE(groups, 2u) << "the model should have two groups at least";
  // Marks no computation would set: a reset that is not undone shows.
  for (const ConfigAttribute& a : m.attributes)
    inference::RuntimeValue_AddLogicalInvalid(kq, {0, a.itemId, 0}, a.valueCount, false);
  const auto before = AllInvalid(kq, m);

  for (const ConfigAnswer& answer : m.answers) ApplyConfigAnswer(kq, m, answer);
  size_t seen = 0;
  inference::testing::ScopedGroupMarksObserver fail(
      [&](tKqinstance&, const inference::testing::GroupMarks&) {
        if (++seen == 2) throw std::runtime_error("report failed");
      });
  EXPECT_THROW(inference::ComputeValidValues(kq, {}, nullptr, &all), std::runtime_error);
  EXPECT_EQ(seen, 2u);
  EXPECT_EQ(AllInvalid(kq, m), before);
}

}  // namespace
}  // namespace kq::testing
