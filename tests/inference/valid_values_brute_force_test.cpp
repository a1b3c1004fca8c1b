// The reference valid-value computation against exhaustive search, on small
// generated configurators of the class where propagation and full consistency
// agree (acyclic, single select, simple trees and tables, no procedures):
// after every answer the values left valid are exactly those of some complete
// assignment.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/brute_force_valid_values.h"
#include "tests/support/config_generator.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/valid_values_fixtures.h"
#include "tests/support/valid_values_reference.h"

namespace kq::testing {
namespace {

std::vector<int32_t> ValidIds(tKqinstance& kq, const ConfigAttribute& a) {
  const std::vector<int32_t> invalid = InvalidValueIds(kq, a.itemId);
  std::vector<int32_t> valid;
  for (int32_t v = 1; v <= a.valueCount; ++v)
    if (std::find(invalid.begin(), invalid.end(), v) == invalid.end()) valid.push_back(v);
  return valid;
}

std::string Describe(const std::vector<int32_t>& ids) {
  std::string s;
  for (int32_t id : ids) s += " " + std::to_string(id);
  return s;
}

TEST(ValidValuesBruteForceTest, AgreeingClassMatchesExhaustiveSearch) {
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    ConfiguratorOptions o;
    o.seed = seed;
    o.attributes = 6 + static_cast<int32_t>(seed % 3);
    o.minValues = 2;
    o.maxValues = 4;
    o.treeShare = 0.3;
    o.tableShare = 0.2;
    o.agreeingClass = true;
    o.answers = 4;
    const ConfiguratorModel m = GenerateConfigurator(o);
    LoadedApplication app(ConfiguratorApplication(m));
    ASSERT_EQ(app.status(), 0);
    tKqinstance& kq = app.kq();
    kb::TItemIdList all;
    for (const ConfigAttribute& a : m.attributes) all.push_back({0, a.itemId, 0});
    for (size_t step = 0; step <= m.answers.size(); ++step) {
      if (step > 0) {
        const ConfigAnswer& answer = m.answers[step - 1];
        kb::TItemRef ref;
        ASSERT_TRUE(kb::FindItemById(kq, {0, m.attributes[answer.attribute].itemId, 0}, ref));
        kb::SetUSCValue(kq, ref, "", answer.value, true, nullptr);
      }
      for (const auto& g : ReferenceComputeValidValues(kq, all.front(), nullptr, &all))
        EXPECT_FALSE(g.capped);
      const auto expected =
          BruteForceValidValues(m, std::span<const ConfigAnswer>(m.answers.data(), step));
      for (size_t i = 0; i < m.attributes.size(); ++i)
        EXPECT_EQ(ValidIds(kq, m.attributes[i]), expected[i])
            << "seed " << seed << " step " << step << " attribute " << m.attributes[i].name
            << " brute force" << Describe(expected[i]);
    }
  }
}

// The search itself on a hand-made model: a tree and a procedure.
TEST(ValidValuesBruteForceTest, ExhaustiveSearchByHand) {
  ConfiguratorModel m;
  for (int i = 0; i < 3; ++i) m.attributes.push_back({"A" + std::to_string(i), 1000 + i, 2});
  // A0 is 1 when A1 is 1, else 2.
  ConfigTree t;
  t.derived = 0;
  t.nodes = {{1, {{{1}, 1}, {{2}, 2}}, {}}, {-1, {}, {1}}, {-1, {}, {2}}};
  m.trees.push_back(t);
  // A1 = 1 and A2 = 2 is forbidden.
  m.procedures.push_back({"P", 5000, {1, 2}, {{1, 2}}});
  const std::vector<ConfigAnswer> none;
  EXPECT_EQ(BruteForceValidValues(m, none),
            (std::vector<std::vector<int32_t>>{{1, 2}, {1, 2}, {1, 2}}));
  const std::vector<ConfigAnswer> a0 = {{0, 1}};
  // A0 = 1 needs A1 = 1, which needs A2 = 1; A0 itself stays free.
  EXPECT_EQ(BruteForceValidValues(m, a0), (std::vector<std::vector<int32_t>>{{1, 2}, {1}, {1}}));
  const std::vector<ConfigAnswer> both = {{0, 1}, {2, 2}};
  // A1 fits neither answer: A0 = 1 needs it 1, A2 = 2 forbids that.
  EXPECT_EQ(BruteForceValidValues(m, both), (std::vector<std::vector<int32_t>>{{2}, {}, {1}}));
}

}  // namespace
}  // namespace kq::testing

