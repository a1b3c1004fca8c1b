// The reference valid-value computation against exhaustive search, on small
// generated configurators of the class where propagation and full consistency
// agree (acyclic, single select, simple trees and tables, no procedures):
// after every answer the values left valid are exactly those of some complete
// assignment.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "server/inference/valid_values.h"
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

// Values of a tree-derived attribute that no leaf gives show valid (see
// ValueNoLeafGivesShowsValid); the generator's agreeing class has none.
std::vector<std::vector<int32_t>> ValuesNoLeafGives(const ConfiguratorModel& m) {
  std::vector<std::vector<int32_t>> out(m.attributes.size());
  for (const ConfigTree& t : m.trees) {
    std::set<int32_t> given;
    for (const ConfigTreeNode& n : t.nodes)
      if (n.attribute < 0) given.insert(n.outcomes.begin(), n.outcomes.end());
    for (int32_t v = 1; v <= m.attributes[t.derived].valueCount; ++v)
      if (!given.count(v)) out[t.derived].push_back(v);
  }
  return out;
}

bool EveryDerivedValueIsGiven(const ConfiguratorModel& m) {
  for (const auto& values : ValuesNoLeafGives(m))
    if (!values.empty()) return false;
  return true;
}

ConfiguratorOptions AgreeingOptions(uint64_t seed) {
  ConfiguratorOptions o;
  o.seed = seed;
  o.attributes = 6 + static_cast<int32_t>(seed % 3);
  o.minValues = 2;
  o.maxValues = 4;
  o.treeShare = 0.3;
  o.tableShare = 0.2;
  o.agreeingClass = true;
  o.answers = 4;
  return o;
}

TEST(ValidValuesBruteForceTest, AgreeingClassMatchesExhaustiveSearch) {
  for (uint64_t seed = 1; seed <= 24; ++seed) {
    const ConfiguratorModel m = GenerateConfigurator(AgreeingOptions(seed));
    ASSERT_TRUE(EveryDerivedValueIsGiven(m)) << seed;
    LoadedApplication app(ConfiguratorApplication(m));
    ASSERT_EQ(app.status(), 0);
    tKqinstance& kq = app.kq();
    kb::TItemIdList all;
    for (const ConfigAttribute& a : m.attributes) all.push_back({0, a.itemId, 0});
    for (size_t step = 0; step <= m.answers.size(); ++step) {
      if (step > 0) ApplyConfigAnswer(kq, m, m.answers[step - 1]);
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

// Outside the agreeing class propagation may keep values that no complete
// assignment has, but it never rules out one that some assignment has: on
// small mixed models (cycles, procedures, leaves and cells of several
// values) every value exhaustive search finds stays valid, in the engine.
TEST(ValidValuesBruteForceTest, NeverRulesOutAPossibleValue) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    ConfiguratorOptions o;
    o.seed = seed;
    o.attributes = 7;
    o.minValues = 2;
    o.maxValues = 3;
    o.treeShare = 0.3;
    o.tableShare = 0.2;
    o.tableRows = 3;
    o.procedures = seed % 3 == 0 ? 1 : 0;
    o.cyclic = seed % 2 == 0;
    o.answers = 3;
    const ConfiguratorModel m = GenerateConfigurator(o);
    LoadedApplication app(ConfiguratorApplication(m));
    ASSERT_EQ(app.status(), 0);
    tKqinstance& kq = app.kq();
    kb::TItemIdList all;
    for (const ConfigAttribute& a : m.attributes) all.push_back({0, a.itemId, 0});
    for (size_t step = 0; step <= m.answers.size(); ++step) {
      if (step > 0) ApplyConfigAnswer(kq, m, m.answers[step - 1]);
      inference::ComputeValidValues(kq, {}, nullptr, &all);
      const auto possible =
          BruteForceValidValues(m, std::span<const ConfigAnswer>(m.answers.data(), step));
      for (size_t i = 0; i < m.attributes.size(); ++i) {
        const std::vector<int32_t> valid = ValidIds(kq, m.attributes[i]);
        for (int32_t v : possible[i])
          EXPECT_TRUE(std::find(valid.begin(), valid.end(), v) != valid.end())
              << "seed " << seed << " step " << step << " " << m.attributes[i].name << " = " << v;
      }
    }
  }
}

// A tree whose leaves give A1 = 1 and A1 = 3 only: A1 = 2 shows valid,
// though no assignment has it (the generator's agreeing class avoids such
// trees).
TEST(ValidValuesBruteForceTest, ValueNoLeafGivesShowsValid) {
  ConfiguratorModel m;
  m.attributes = {{"A0", 1000, 2}, {"A1", 1001, 3}};
  ConfigTree t;
  t.derived = 1;
  t.nodes = {{0, {{{1}, 1}, {{2}, 2}}, {}}, {-1, {}, {1}}, {-1, {}, {3}}};
  m.trees.push_back(t);
  LoadedApplication app(ConfiguratorApplication(m));
  ASSERT_EQ(app.status(), 0);
  const auto groups = ReferenceComputeValidValues(app.kq(), {0, 1001, 0}, nullptr, nullptr);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_FALSE(groups[0].capped);
  EXPECT_EQ(ValidIds(app.kq(), m.attributes[1]), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(BruteForceValidValues(m, {})[1], (std::vector<int32_t>{1, 3}));
}

// Two trees in a chain: A5 is derived from A0 and A6, and A1 from A5 and A4.
// After A4 = 1, A0 = 2 and A1 = 1, A1's tree rules A5 = 1 out as seen from
// A6; but A5's own tree first touches that mark through a path A0 closes
// (rule invalid-outcome) and then makes it valid on the open path (rule valid
// on a touched mark), so its leaf supports A6 = 2 although no complete
// assignment has it. The generator's agreeing class tests no derived
// attribute for that reason.
TEST(ValidValuesBruteForceTest, OwnTreeRevivesAnOutcomeRuledOutElsewhere) {
  ConfiguratorModel m;
  const int32_t counts[] = {2, 3, 2, 3, 4, 2, 4};
  for (int32_t i = 0; i < 7; ++i)
    m.attributes.push_back({"A00" + std::to_string(i), 1000 + i, counts[i]});
  ConfigTree a1;
  a1.derived = 1;
  a1.nodes = {{5, {{{2}, 1}, {{1}, 5}}, {}},
              {4, {{{1}, 2}, {{4}, 3}, {{2, 3}, 4}}, {}},
              {-1, {}, {1}},
              {-1, {}, {2}},
              {-1, {}, {1}},
              {4, {{{1}, 6}, {{2, 4}, 7}, {{3}, 8}}, {}},
              {-1, {}, {3}},
              {-1, {}, {1}},
              {-1, {}, {3}}};
  ConfigTree a5;
  a5.derived = 5;
  a5.nodes = {{0, {{{1}, 1}, {{2}, 5}}, {}},
              {6, {{{4}, 2}, {{2}, 3}, {{1, 3}, 4}}, {}},
              {-1, {}, {2}},
              {-1, {}, {1}},
              {-1, {}, {2}},
              {6, {{{4}, 6}, {{1, 3}, 7}, {{2}, 8}}, {}},
              {-1, {}, {2}},
              {-1, {}, {2}},
              {-1, {}, {1}}};
  m.trees = {a1, a5};
  m.answers = {{4, 1}, {0, 2}, {1, 1}};
  LoadedApplication app(ConfiguratorApplication(m));
  ASSERT_EQ(app.status(), 0);
  for (const ConfigAnswer& answer : m.answers) ApplyConfigAnswer(app.kq(), m, answer);
  const auto groups =
      ReferenceComputeValidValues(app.kq(), {0, m.attributes[6].itemId, 0}, nullptr, nullptr);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_FALSE(groups[0].capped);
  EXPECT_EQ(ValidIds(app.kq(), m.attributes[6]), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(BruteForceValidValues(m, m.answers)[6], (std::vector<int32_t>{1, 3, 4}));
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
