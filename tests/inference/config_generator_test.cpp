// The synthetic configurators of the valid-value comparison: the generator's
// determinism and model classes, the written application as the engine loads
// it (objects, trees, case tables, constraint procedures that return 0 for
// exactly their forbidden combinations), and the answer-set program as clingo
// runs it, checked against hand-computed and brute-force possible values.
#include "tests/support/config_generator.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "server/engine/instance.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/proc_result.h"
#include "tests/support/clingo_runner.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::testing {
namespace {

using Possible = std::vector<std::pair<int32_t, int32_t>>;

// Eight attributes of at most 3 values give no more than 3^8 = 6561 complete assignments, few
// enough for BruteForceSteps to try them all.
ConfiguratorOptions Small(uint64_t seed) {
  ConfiguratorOptions o;
  o.seed = seed;
  o.attributes = 8;
  o.minValues = 2;
  o.maxValues = 3;
  o.treeShare = 0.25;
  o.treeDepth = 2;
  o.treeBranching = 2;
  o.tableShare = 0.25;
  o.tableRows = 3;
  o.tableColumns = 2;
  o.procedures = 2;
  o.procedureArity = 2;
  o.forbiddenShare = 0.3;
  o.answers = 4;
  return o;
}

// Covers the features together: multi-select attributes, trees, tables, procedures of three
// attributes and cycles. Tests change single options from here.
ConfiguratorOptions Mixed(uint64_t seed) {
  ConfiguratorOptions o;
  o.seed = seed;
  o.attributes = 60;
  o.multiSelectShare = 0.1;
  o.treeShare = 0.3;
  o.tableShare = 0.2;
  o.procedures = 6;
  o.procedureArity = 3;
  o.cyclic = true;
  return o;
}

// The model's meaning, evaluated directly on a complete single-select
// assignment (value id per attribute): the reference for the ASP encoding.
bool Satisfies(const ConfiguratorModel& m, const std::vector<int32_t>& x) {
  auto in = [](const std::vector<int32_t>& v, int32_t id) {
    return std::find(v.begin(), v.end(), id) != v.end();
  };
  for (const ConfigTree& t : m.trees) {
    // Walks from the root, node 0, to a leaf, which is a node with a negative attribute. The node
    // is set to -1 before the branches are searched, so a value that no branch lists ends the walk
    // and the assignment fails.
    int32_t node = 0;
    while (node >= 0 && t.nodes[node].attribute >= 0) {
      const ConfigTreeNode& d = t.nodes[node];
      node = -1;
      for (const auto& b : d.branches)
        if (in(b.values, x[d.attribute])) node = b.child;
    }
    // The test for a negative node has to come first, because it keeps -1 from being used as an
    // index.
    if (node < 0 || !in(t.nodes[node].outcomes, x[t.derived])) return false;
  }
  for (const ConfigTable& t : m.tables) {
    // One fitting row is enough, and the rows are alternatives, not a first match. In TinyModel
    // B=1 fits the row for D=2 and also the don't-care row for D=3, so both values of D satisfy
    // the table.
    bool some = false;
    for (const ConfigTableRow& r : t.rows) {
      bool holds = in(r.outcomes, x[t.derived]);
      for (size_t c = 0; holds && c < t.columns.size(); ++c)
        holds = r.cells[c].empty() || in(r.cells[c], x[t.columns[c]]);
      some = some || holds;
    }
    if (!some) return false;
  }
  for (const ConfigProcedure& p : m.procedures)
    for (const auto& f : p.forbidden) {
      // A combination is forbidden only if all its attributes match; a difference in one of them
      // is enough to pass.
      bool all = true;
      for (size_t k = 0; k < f.size(); ++k) all = all && x[p.attributes[k]] == f[k];
      if (all) return false;
    }
  return true;
}

// Per answer step, the (attribute, value) pairs of some satisfying complete
// assignment that agrees with the answers so far.
std::vector<Possible> BruteForceSteps(const ConfiguratorModel& m) {
  const size_t n = m.attributes.size();
  // Entry k holds what is possible after the first k answers, so there is one more entry than
  // there are answers, and entry 0 is the state before the first.
  std::vector<std::set<std::pair<int32_t, int32_t>>> sets(m.answers.size() + 1);
  std::vector<int32_t> x(n, 1);
  std::function<void(size_t)> assign = [&](size_t i) {
    if (i == n) {
      if (!Satisfies(m, x)) return;
      for (size_t k = 0; k <= m.answers.size(); ++k) {
        // Steps are cumulative: an assignment that contradicts answer k also contradicts every
        // later step, so the loop can stop here.
        if (k > 0 && x[m.answers[k - 1].attribute] != m.answers[k - 1].value) break;
        for (size_t a = 0; a < n; ++a) sets[k].insert({int32_t(a), x[a]});
      }
      return;
    }
    // Value ids run from 1 to valueCount. Each level fixes one attribute and the check happens
    // only once all are set, so the work grows with the product of the value counts.
    for (int32_t v = 1; v <= m.attributes[i].valueCount; ++v) {
      x[i] = v;
      assign(i + 1);
    }
  };
  assign(0);
  std::vector<Possible> out;
  // The sets deliver their pairs sorted and without duplicates, the order in which
  // ParseClingoOutput returns its pairs, so the two can be compared directly.
  for (const auto& s : sets) out.emplace_back(s.begin(), s.end());
  return out;
}

TEST(ConfigGeneratorTest, SameSeedSameBytes) {
  ConfiguratorOptions agreeing = Mixed(7);
  agreeing.agreeingClass = true;
  ConfiguratorOptions large = Mixed(3);
  large.attributes = 500;
  large.cyclic = false;
  for (const ConfiguratorOptions& o : {Small(1), Mixed(2), agreeing, large}) {
    // Generates the model twice from equal options and compares the written application and the
    // answer-set program, so a difference in the model or in either writer shows up.
    const ConfiguratorModel a = GenerateConfigurator(o), b = GenerateConfigurator(o);
    EXPECT_EQ(ConfiguratorApplication(a).Build(), ConfiguratorApplication(b).Build()) << o.seed;
    EXPECT_EQ(ConfiguratorAspProgram(a), ConfiguratorAspProgram(b)) << o.seed;
    ConfiguratorOptions other = o;
    other.seed += 100;
    // A different seed has to give a different program; otherwise a generator that ignored its
    // seed would pass the comparisons above.
    EXPECT_NE(ConfiguratorAspProgram(GenerateConfigurator(other)), ConfiguratorAspProgram(a));
  }
}

TEST(ConfigGeneratorTest, BadOptionsAreRefused) {
  // Each entry spoils a single option of an otherwise default set. This relies on the defaults
  // being accepted, as the exception would otherwise prove nothing about the changed option.
  std::vector<std::function<void(ConfiguratorOptions&)>> bad = {
      [](auto& o) { o.attributes = 0; },     [](auto& o) { o.minValues = 1; },
      [](auto& o) { o.maxValues = 21; },     [](auto& o) { o.treeShare = 0.95; },
      [](auto& o) { o.procedureArity = 1; }, [](auto& o) { o.treeBranching = 1; },
      [](auto& o) { o.tableColumns = 0; },   [](auto& o) { o.answers = -1; },
  };
  for (size_t i = 0; i < bad.size(); ++i) {
    ConfiguratorOptions o;
    bad[i](o);
    EXPECT_THROW(GenerateConfigurator(o), std::invalid_argument) << i;
  }
}

// Scopes of every constraint, for the forest check.
std::vector<std::vector<int32_t>> Scopes(const ConfiguratorModel& m) {
  std::vector<std::vector<int32_t>> scopes;
  for (const ConfigTree& t : m.trees) {
    // A set, because several nodes of a tree may test the same attribute. Listed twice, it would
    // be joined twice to the same scope and IsForest would report a cycle that is not there.
    std::set<int32_t> s{t.derived};
    for (const auto& node : t.nodes)
      if (node.attribute >= 0) s.insert(node.attribute);
    scopes.emplace_back(s.begin(), s.end());
  }
  for (const ConfigTable& t : m.tables) {
    scopes.push_back(t.columns);
    scopes.back().push_back(t.derived);
  }
  for (const ConfigProcedure& p : m.procedures) scopes.push_back(p.attributes);
  return scopes;
}

// The incidence graph of attributes and scopes has no cycle (Berge-acyclic).
bool IsForest(const ConfiguratorModel& m) {
  const size_t n = m.attributes.size();
  auto scopes = Scopes(m);
  // Union-find over both kinds of graph node: attributes take the indexes 0 to n-1 and scope s
  // takes n+s.
  std::vector<int32_t> parent(n + scopes.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::function<int32_t(int32_t)> root = [&](int32_t a) {
    // Compresses the path on the way back, so later lookups reach the root in fewer steps.
    return parent[a] == a ? a : parent[a] = root(parent[a]);
  };
  for (size_t s = 0; s < scopes.size(); ++s)
    for (int32_t a : scopes[s]) {
      const int32_t r1 = root(a), r2 = root(int32_t(n + s));
      // An edge between two nodes that are already connected closes a cycle. Two scopes that share
      // two attributes are enough: the first shared attribute connects them, and the second finds
      // the same root on both sides.
      if (r1 == r2) return false;
      parent[r1] = r2;
    }
  return true;
}

TEST(ConfigGeneratorTest, ModelClasses) {
  struct Case {
    const char* name;
    ConfiguratorOptions options;
    bool agreeing;
  };
  ConfiguratorOptions agreeing = Mixed(11), acyclic = Mixed(12), large = Mixed(13);
  agreeing.agreeingClass = true;
  acyclic.cyclic = false;
  large.attributes = 500;
  // Asks for as many answers as there are attributes, so every attribute is answered once.
  large.answers = 500;
  for (const Case& c : {Case{"agreeing", agreeing, true}, Case{"acyclic", acyclic, false},
                        Case{"cyclic", Mixed(14), false}, Case{"large", large, false}}) {
    SCOPED_TRACE(c.name);
    const ConfiguratorModel m = GenerateConfigurator(c.options);
    ASSERT_EQ(m.attributes.size(), size_t(c.options.attributes));
    EXPECT_FALSE(m.trees.empty());
    EXPECT_FALSE(m.tables.empty());
    if (!c.options.cyclic) {
      // Checked only for models that must be acyclic; a cyclic option allows cycles without
      // promising one in every model.
      EXPECT_TRUE(IsForest(m));
    }
    // The witness satisfies everything (single-select view: multi-select
    // attributes are never constrained), and the answers are its values.
    EXPECT_TRUE(Satisfies(m, m.witness));
    EXPECT_EQ(m.answers.size(), std::min<size_t>(c.options.answers, m.attributes.size()));
    std::set<int32_t> asked;
    for (const ConfigAnswer& a : m.answers) {
      EXPECT_EQ(a.value, m.witness[a.attribute]);
      // The insertion fails for a repeated attribute, so no attribute is answered twice.
      EXPECT_TRUE(asked.insert(a.attribute).second);
    }
    for (const ConfigAttribute& a : m.attributes) {
      EXPECT_GE(a.valueCount, c.options.minValues);
      EXPECT_LE(a.valueCount, c.options.maxValues);
    }
    // One set for trees and tables together: an attribute is derived by at most one of them.
    // ApplicationLoads relies on this when it looks for an attribute's tree first and its table
    // only if there is none.
    std::set<int32_t> derived;
    for (const ConfigTree& t : m.trees) EXPECT_TRUE(derived.insert(t.derived).second);
    for (const ConfigTable& t : m.tables) EXPECT_TRUE(derived.insert(t.derived).second);
    for (const auto& scope : Scopes(m))
      for (int32_t a : scope) EXPECT_FALSE(m.attributes[a].multiSelect);
    for (const ConfigProcedure& p : m.procedures)
      EXPECT_LE(p.forbidden.size(), size_t(kMaxForbiddenCombinations));
    // What follows holds for the agreeing class alone: no procedures, no multi-select attributes,
    // one outcome per leaf and per row, and at most one value in a condition cell.
    if (!c.agreeing) continue;
    EXPECT_TRUE(m.procedures.empty());
    for (const ConfigAttribute& a : m.attributes) EXPECT_FALSE(a.multiSelect);
    for (const ConfigTree& t : m.trees)
      for (const auto& node : t.nodes)
        if (node.attribute < 0) {
          EXPECT_EQ(node.outcomes.size(), 1u);
        }
    for (const ConfigTable& t : m.tables)
      for (const auto& row : t.rows) {
        EXPECT_EQ(row.outcomes.size(), 1u);
        for (const auto& cell : row.cells) EXPECT_LE(cell.size(), 1u);
      }
  }
  // Cyclic models with enough constraints do close cycles.
  ConfiguratorOptions dense = Mixed(15);
  // Fewer attributes and a larger share of trees make the scopes overlap, so this seed has to
  // yield a cycle.
  dense.attributes = 30;
  dense.treeShare = 0.5;
  EXPECT_FALSE(IsForest(GenerateConfigurator(dense)));
}

TEST(ConfigGeneratorTest, ApplicationLoads) {
  ConfiguratorOptions o = Mixed(21);
  o.forbiddenShare = 0.05;
  const ConfiguratorModel m = GenerateConfigurator(o);
  ASSERT_FALSE(m.procedures.empty());
  LoadedApplication app(ConfiguratorApplication(m));
  ASSERT_EQ(app.status(), 0);
  tKqinstance& kq = app.kq();
  // Attributes and procedures are the only items; trees and tables belong to the object they
  // derive and add none of their own.
  EXPECT_EQ(kb::GetItemCount(kq), int32_t(m.attributes.size() + m.procedures.size()));

  std::map<int32_t, const ConfigTree*> trees;
  std::map<int32_t, const ConfigTable*> tables;
  // Keyed by the index of the derived attribute in the model, not by its item id, to match the
  // loop over the attributes below.
  for (const auto& t : m.trees) trees[t.derived] = &t;
  for (const auto& t : m.tables) tables[t.derived] = &t;
  for (size_t i = 0; i < m.attributes.size(); ++i) {
    const ConfigAttribute& a = m.attributes[i];
    SCOPED_TRACE(a.name);
    kb::TItemRef ref;
    ASSERT_TRUE(kb::FindItemById(kq, {0, a.itemId, 0}, ref));
    const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
    EXPECT_TRUE(flags & kb::kTypeList);
    EXPECT_EQ((flags & kb::kTypeMultiSelect) != 0, a.multiSelect);
    kb::ScopedObjectData obj(kq, ref);
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->name, a.name);
    EXPECT_EQ(obj->valueCount, a.valueCount);
    // The expected values tell the source of the constraint: 2 for a tree, 4 for a case table and
    // 0 for an attribute that nothing derives.
    const uint8_t sources = kb::GetUSCConstraintSources(*obj.get());
    if (auto t = trees.find(int32_t(i)); t != trees.end()) {
      EXPECT_EQ(sources, 2);
      EXPECT_EQ(obj->tree.outcomeKind, 0);
      EXPECT_EQ(obj->tree.nodeItem.b, m.attributes[t->second->nodes[0].attribute].itemId);
      EXPECT_EQ(obj->tree.branches.size(), t->second->nodes[0].branches.size());
    } else if (auto c = tables.find(int32_t(i)); c != tables.end()) {
      const ConfigTable& table = *c->second;
      EXPECT_EQ(sources, 4);
      ASSERT_EQ(obj->columns.size(), table.columns.size() + 1);  // with its own column
      ASSERT_EQ(obj->rowCount, int32_t(table.rows.size()));
      for (int32_t r = 1; r <= obj->rowCount; ++r) {
        kb::TCaseValueCell cell;
        // Rows and columns count from 1 here but from 0 in the model. Column 1 is the object's own
        // and holds the outcomes, so condition column col of the model is read at col + 2.
        kb::ReadCaseCellValues(*obj.get(), 1, r, cell);
        EXPECT_EQ(cell.ids, table.rows[r - 1].outcomes);
        for (size_t col = 0; col < table.columns.size(); ++col) {
          kb::ReadCaseCellValues(*obj.get(), int32_t(col) + 2, r, cell);
          // A don't-care cell is loaded as null, and its ids are compared only when it is not.
          EXPECT_EQ(cell.isNull, table.rows[r - 1].cells[col].empty());
          if (!cell.isNull) {
            EXPECT_EQ(cell.ids, table.rows[r - 1].cells[col]);
          }
        }
      }
    } else {
      EXPECT_EQ(sources, 0);
    }
  }

  // Each procedure compiles and returns 0 for exactly its forbidden
  // combinations (tried: all of them and the witness's).
  for (const ConfigProcedure& p : m.procedures) {
    SCOPED_TRACE(p.name);
    kb::tCommands* record = kb::GetProcedureById(kq, {0, p.itemId, 0});
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->kind, kb::kProcedureBasic);
    EXPECT_EQ(record->constraintFlag, 1);
    ASSERT_EQ(record->constraintItems.size(), p.attributes.size());
    // Compiled once before the runs; each run below then executes the same record with other item
    // values.
    ASSERT_TRUE(proclang::CompileProcedureRecord(kq, *record));
    // Assigns the combination in the order of the record's constraintItems, which must be the
    // order of p.attributes. Every run sets all of the procedure's attributes, so nothing from the
    // run before influences the result.
    auto run = [&](const std::vector<int32_t>& combination) {
      for (size_t k = 0; k < combination.size(); ++k) {
        kb::TItemRef ref;
        EXPECT_TRUE(kb::FindItemById(kq, record->constraintItems[k], ref));
        kb::SetUSCValue(kq, ref, ConfigValueName(combination[k]), combination[k], true, nullptr);
      }
      proclang::tProcResult result;
      EXPECT_EQ(proclang::ExecuteProcedureRecord(kq, *record, proclang::kRunNormal, &result), 0);
      // A procedure that returns no value gives -1, which matches neither the 0 of a forbidden
      // combination nor the 1 of an allowed one.
      return result.hasValue ? result.number : -1;
    };
    for (const auto& f : p.forbidden) EXPECT_EQ(run(f), 0);
    std::vector<int32_t> witness;
    for (int32_t a : p.attributes) witness.push_back(m.witness[a]);
    // The witness satisfies every procedure, so its values must be allowed. This also rules out a
    // procedure that always returns 0.
    EXPECT_EQ(run(witness), 1);
  }
}

TEST(ClingoRunnerTest, ParsesItsOutput) {
  // Unknown lines are skipped and the pairs come back sorted, although the text lists 1,2 before
  // 0,1. A BRAVE without pairs is valid and leaves the step empty.
  const ClingoRun good = ParseClingoOutput(
      "GROUND 0.5\nSTEP 0 0.25 SAT\nBRAVE 1,2 0,1\nnoise\nSTEP 1 0.125 UNSAT\nBRAVE\nEND\n");
  ASSERT_TRUE(good.ok) << good.error;
  EXPECT_EQ(good.groundSeconds, 0.5);
  ASSERT_EQ(good.steps.size(), 2u);
  EXPECT_EQ(good.steps[0].possible, (Possible{{0, 1}, {1, 2}}));
  EXPECT_EQ(good.steps[0].seconds, 0.25);
  EXPECT_FALSE(good.steps[1].satisfiable);
  EXPECT_TRUE(good.steps[1].possible.empty());
  // In turn: the END is missing, the steps do not start at 0, a BRAVE comes before any STEP, the
  // result word is unknown, and a pair is not separated by a comma.
  for (const char* bad :
       {"STEP 0 0.1 SAT\nBRAVE 1,2\n", "STEP 1 0.1 SAT\nEND\n", "BRAVE 1,2\nEND\n",
        "STEP 0 0.1 MAYBE\nEND\n", "STEP 0 0.1 SAT\nBRAVE 1;2\nEND\n"}) {
    const ClingoRun run = ParseClingoOutput(bad);
    EXPECT_FALSE(run.ok) << bad;
    EXPECT_FALSE(run.error.empty()) << bad;
  }
}

class ClingoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clingo_ = FindClingo();
    // Skipping in SetUp also skips the test body, so Run is never called with an empty path.
    if (clingo_.empty()) GTEST_SKIP() << "clingo is not installed (Debian package gringo)";
  }
  ClingoRun Run(const ConfiguratorModel& m) {
    // The directory lives until Run returns, which is long enough because the result holds the
    // parsed steps and not the files.
    TempDir dir;
    ClingoRun run = RunClingoSteps(clingo_, ConfiguratorAspProgram(m), dir.path());
    // A fatal assertion cannot be used in a function that returns a value, so a failed run still
    // reaches the caller, which has to check ok or the number of steps before it indexes them.
    EXPECT_TRUE(run.ok) << run.error;
    EXPECT_EQ(run.steps.size(), m.answers.size() + 1);
    return run;
  }
  std::string clingo_;
};

// Attributes A, B, C, D (indexes 0..3; 2, 3, 2, 3 values): C derived by a
// tree on A (A=1 -> C=1, A=2 -> C=2), D by a table on B (B=1 -> D=2; B=2 or
// 3 -> D=1; B don't-care -> D=3), and a procedure forbidding B=3 with C=2.
ConfiguratorModel TinyModel() {
  ConfiguratorModel m;
  for (int32_t i = 0; i < 4; ++i)
    m.attributes.push_back({std::string("A00") + char('0' + i), kConfigAttributeBase + i,
                            i == 1 || i == 3 ? 3 : 2, false});
  ConfigTree tree;
  tree.derived = 2;
  // Node 0 tests attribute 0 and sends value 1 to node 1 and value 2 to node 2. Those are leaves,
  // marked by attribute -1, with the outcomes 1 and 2.
  tree.nodes = {{0, {{{1}, 1}, {{2}, 2}}, {}}, {-1, {}, {1}}, {-1, {}, {2}}};
  m.trees.push_back(tree);
  ConfigTable table;
  table.derived = 3;
  table.columns = {1};
  auto row = [](std::vector<int32_t> cell, int32_t outcome) {
    ConfigTableRow r;
    r.cells.push_back(std::move(cell));
    r.outcomes = {outcome};
    return r;
  };
  // The empty cell of the last row is the don't-care, so D=3 is possible whatever B is.
  table.rows = {row({1}, 2), row({2, 3}, 1), row({}, 3)};
  m.tables.push_back(table);
  ConfigProcedure proc;
  proc.name = "P000";
  proc.itemId = kConfigProcedureBase;
  proc.attributes = {1, 2};
  proc.forbidden = {{3, 2}};
  m.procedures.push_back(proc);
  m.witness = {1, 1, 1, 2};
  // B=3 and then D=1. These are chosen by hand to make the constraints bite and are not the
  // witness's values, as they would be in a generated model.
  m.answers = {{1, 3}, {3, 1}};
  return m;
}

TEST_F(ClingoTest, TinyModelStepByStep) {
  const ClingoRun run = Run(TinyModel());
  ASSERT_EQ(run.steps.size(), 3u);
  // Before any answer every value has support.
  EXPECT_EQ(
      run.steps[0].possible,
      (Possible{{0, 1}, {0, 2}, {1, 1}, {1, 2}, {1, 3}, {2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 3}}));
  // B=3 forbids C=2, so A=1 (the tree), and D is 1 (row 2) or 3 (don't-care).
  EXPECT_EQ(run.steps[1].possible, (Possible{{0, 1}, {1, 3}, {2, 1}, {3, 1}, {3, 3}}));
  // The answer D=1 removes the don't-care outcome 3; the other attributes were already down to one
  // value each.
  EXPECT_EQ(run.steps[2].possible, (Possible{{0, 1}, {1, 3}, {2, 1}, {3, 1}}));
  for (const BraveStep& s : run.steps) {
    EXPECT_TRUE(s.satisfiable);
    EXPECT_GE(s.seconds, 0);
  }
  EXPECT_GT(run.processSeconds, 0);
}

TEST_F(ClingoTest, AgreesWithBruteForce) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    ConfiguratorOptions o = Small(seed);
    // Even seeds give cyclic models and odd ones acyclic, so three of each are compared.
    o.cyclic = seed % 2 == 0;
    const ConfiguratorModel m = GenerateConfigurator(o);
    SCOPED_TRACE(seed);
    const ClingoRun run = Run(m);
    // Run has already recorded the failure; going on would index steps that may not exist.
    if (!run.ok) continue;
    const std::vector<Possible> expected = BruteForceSteps(m);
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_TRUE(run.steps[k].satisfiable) << k;
      EXPECT_EQ(run.steps[k].possible, expected[k]) << k;
    }
  }
}

// With 200 attributes trying every assignment is out of the question, so this checks only what
// must hold in any model: each step stays satisfiable, because the answers come from the witness,
// and the answered attributes are fixed.
TEST_F(ClingoTest, ReplaysLargeModels) {
  ConfiguratorOptions o = Mixed(31);
  o.attributes = 200;
  const ConfiguratorModel m = GenerateConfigurator(o);
  const ClingoRun run = Run(m);
  ASSERT_TRUE(run.ok);
  for (size_t k = 0; k < run.steps.size(); ++k) {
    EXPECT_TRUE(run.steps[k].satisfiable);
    // Every answered single-select attribute keeps only its answer; a
    // multi-select one keeps all its values.
    for (size_t j = 0; j < k; ++j) {
      const ConfigAnswer& a = m.answers[j];
      int32_t count = 0;
      // Adds 1 for each possible pair of this attribute, which counts the values it has left.
      for (const auto& [attr, value] : run.steps[k].possible) count += attr == a.attribute;
      EXPECT_EQ(count,
                m.attributes[a.attribute].multiSelect ? m.attributes[a.attribute].valueCount : 1);
    }
  }
}

}  // namespace
}  // namespace kq::testing
