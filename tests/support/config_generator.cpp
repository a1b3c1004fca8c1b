/*
 * Draws a synthetic configurator from a seed and writes it out in two forms, as an application
 * file and as an answer-set program. GenerateConfigurator checks the options, then a Generator
 * draws the attributes with a witness value for each, the trees and tables, the procedures and
 * finally the answers. ScopePicker decides which attributes a constraint may join and learns of a
 * scope only once its constraint is kept. Both writers read the finished model without changing
 * it, so they describe the same knowledge. The order of the random draws is part of the result:
 * adding, dropping or moving one changes what a seed yields.
 */
#include "tests/support/config_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <random>
#include <set>
#include <stdexcept>

#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/procedure_record.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

namespace {

// Draws by plain modulo from mt19937_64, whose sequence the standard fixes,
// so a seed gives the same model with every standard library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : gen_(seed) {}
  // The result lies in 0..n-1, so value ids, which start at 1, are drawn as 1 + Below(count). For
  // n of 1 or less no number is taken from the generator.
  int32_t Below(int32_t n) { return n <= 1 ? 0 : static_cast<int32_t>(gen_() % uint64_t(n)); }
  // The top 53 bits, scaled by 2^-53, give an exact double in [0, 1), so p = 1 always succeeds. A
  // p of 0 fails without taking a number, so raising a share from 0 shifts the draws that follow.
  bool Chance(double p) { return p > 0 && double(gen_() >> 11) * 0x1.0p-53 < p; }
  template <typename T>
  void Shuffle(std::vector<T>& v) {
    // Fisher-Yates from the back: slot i-1 swaps with one of the slots 0..i-1. std::shuffle would
    // not serve here, because the standard leaves open how it uses the generator.
    for (size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[Below(static_cast<int32_t>(i))]);
  }

 private:
  std::mt19937_64 gen_;
};

bool Contains(const std::vector<int32_t>& v, int32_t x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

// Chooses the attributes of constraint scopes. Acyclic: every attribute of a
// scope comes from a different tree of the forest built so far, and the
// scope then joins them, so the scopes stay a forest.
class ScopePicker {
 public:
  // Keeps references and reads the attributes at the time of each call, so it can be built while
  // the model is still empty. Reset must run once the attributes exist and before Exclude, Pick or
  // Commit.
  ScopePicker(const ConfiguratorModel& model, Rng& rng) : model_(model), rng_(rng) {}

  // Every attribute a tree of its own.
  void Reset() {
    // A union-find forest over attribute indexes: an entry that points to itself is the root of
    // its tree, and two attributes are connected when their roots are equal.
    parent_.resize(model_.attributes.size());
    std::iota(parent_.begin(), parent_.end(), 0);
    excluded_.assign(model_.attributes.size(), 0);
  }

  // The attribute never joins a scope as a tested one.
  void Exclude(int32_t a) { excluded_[a] = 1; }

  // A single-select attribute outside the scope that may join it; -1 when
  // the draws found none.
  int32_t Pick(const std::vector<int32_t>& scope) {
    const int32_t n = static_cast<int32_t>(model_.attributes.size());
    // Rejection sampling with a fixed limit, so the search ends even when no attribute fits. A -1
    // therefore does not prove that there is no candidate; callers then make a leaf or a smaller
    // scope, or drop the constraint.
    for (int attempt = 0; attempt < 64; ++attempt) {
      int32_t c = rng_.Below(n);
      if (model_.attributes[c].multiSelect || excluded_[c] || Contains(scope, c)) continue;
      if (!model_.options.cyclic) {
        bool joined = false;
        // The scope's own attributes are not joined until Commit, so the candidate's root has to
        // be compared with the root of each of them. After {A, B} and {B, C} are committed, a
        // scope holding A refuses C, since that would close a cycle.
        for (int32_t s : scope) joined = joined || Root(s) == Root(c);
        if (joined) continue;
      }
      return c;
    }
    return -1;
  }

  // Joins the trees of the scope's attributes into one. Call it only for a constraint that enters
  // the model; a scope given up before this point leaves the forest as it was. A scope of one
  // attribute changes nothing.
  void Commit(const std::vector<int32_t>& scope) {
    for (size_t i = 1; i < scope.size(); ++i) parent_[Root(scope[i])] = Root(scope[0]);
  }

 private:
  // Finds the root and halves the path on the way, pointing visited entries at their grandparents,
  // which keeps later lookups short.
  int32_t Root(int32_t a) {
    while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
    return a;
  }

  const ConfiguratorModel& model_;
  Rng& rng_;
  std::vector<int32_t> parent_;
  std::vector<char> excluded_;
};

// Builds one model in m_. Each constraint is first drawn at random and then adjusted or limited so
// that the witness satisfies it, which is what keeps the whole model satisfiable. Run moves the
// model out, so a Generator serves for a single run.
class Generator {
 public:
  explicit Generator(const ConfiguratorOptions& options) : rng_(options.seed), picker_(m_, rng_) {
    m_.options = options;
  }

  ConfiguratorModel Run() {
    ConfiguratorOptions& o = m_.options;
    // The overrides go into the model's own options, because the later steps and Simple() read
    // them there.
    if (o.agreeingClass) {
      o.cyclic = false;
      o.multiSelectShare = 0;
      o.procedures = 0;
    }
    const int32_t n = o.attributes;
    for (int32_t i = 0; i < n; ++i) {
      ConfigAttribute a;
      char name[16];
      std::snprintf(name, sizeof name, "A%03d", i);
      a.name = name;
      a.itemId = kConfigAttributeBase + i;
      // Both bounds are included: with 5 and 8, Below(4) gives 0..3 and the count is 5..8.
      a.valueCount = o.minValues + rng_.Below(o.maxValues - o.minValues + 1);
      a.multiSelect = rng_.Chance(o.multiSelectShare);
      m_.attributes.push_back(a);
      m_.witness.push_back(1 + rng_.Below(a.valueCount));
    }
    picker_.Reset();

    // Only single-select attributes can be derived. After the shuffle the first trees + tables
    // entries get a tree or a table, so no attribute is derived twice; the rest stay free.
    std::vector<int32_t> order;
    for (int32_t i = 0; i < n; ++i)
      if (!m_.attributes[i].multiSelect) order.push_back(i);
    rng_.Shuffle(order);
    // The shares refer to the full attribute count, but the results are capped by the
    // single-select ones. With 50 attributes and shares 0.2 and 0.1 that is 10 trees and 5 tables.
    // As trees is at most order.size(), the subtraction on the next line cannot wrap around.
    const size_t trees = std::min(order.size(), size_t(std::lround(o.treeShare * n)));
    const size_t tables = std::min(order.size() - trees, size_t(std::lround(o.tableShare * n)));
    // Trees and tables take turns at the scopes, so that in acyclic models
    // neither kind uses up the forest.
    // In the agreeing class no derived attribute is tested by other
    // knowledge: along a chain of trees a tree can make a value valid again
    // that the next tree ruled out (an outcome mark it touched on a closed
    // path), which a solver never does.
    if (Simple())
      for (size_t t = 0; t < trees + tables; ++t) picker_.Exclude(order[t]);
    std::vector<char> byTree(trees + tables, 0);
    std::fill(byTree.begin(), byTree.begin() + trees, 1);
    rng_.Shuffle(byTree);
    for (size_t t = 0; t < byTree.size(); ++t) byTree[t] ? AddTree(order[t]) : AddTable(order[t]);
    // Procedures come last, so in an acyclic model they get only the connections that the trees
    // and tables left open.
    for (int32_t p = 0; p < o.procedures; ++p) AddProcedure();

    std::vector<int32_t> asked(n);
    std::iota(asked.begin(), asked.end(), 0);
    rng_.Shuffle(asked);
    // Cutting a permutation short gives distinct attributes, so no attribute is answered twice.
    // Asking for more answers than there are attributes yields one per attribute.
    asked.resize(std::min<size_t>(asked.size(), size_t(o.answers)));
    for (int32_t a : asked) m_.answers.push_back({a, m_.witness[a]});
    // m_ is a member, so without std::move the return would copy it.
    return std::move(m_);
  }

 private:
  bool Simple() const { return m_.options.agreeingClass; }
  int32_t Values(int32_t a) const { return m_.attributes[a].valueCount; }

  // One value, or (outside the agreeing class, now and then) two.
  std::vector<int32_t> SomeValues(int32_t a) {
    std::vector<int32_t> v{1 + rng_.Below(Values(a))};
    // A second value equal to the first is dropped, so two values turn up in somewhat less than a
    // quarter of the cases. The result has at least one value, which AddTree relies on when it
    // replaces out[0].
    if (!Simple() && rng_.Chance(0.25)) {
      int32_t second = 1 + rng_.Below(Values(a));
      if (second != v[0]) v.push_back(second);
    }
    std::sort(v.begin(), v.end());
    return v;
  }

  // The values of `a` split into `parts` non-empty groups.
  std::vector<std::vector<int32_t>> Partition(int32_t a, int32_t parts) {
    std::vector<int32_t> values(Values(a));
    std::iota(values.begin(), values.end(), 1);
    rng_.Shuffle(values);
    // The first `parts` shuffled values go to one group each, so none stays empty, and the others
    // land at random. With 5 values and 3 parts, three values seed the groups and two are spread.
    // This needs parts to be no larger than the value count.
    std::vector<std::vector<int32_t>> groups(parts);
    for (size_t i = 0; i < values.size(); ++i)
      groups[i < size_t(parts) ? i : size_t(rng_.Below(parts))].push_back(values[i]);
    for (auto& g : groups) std::sort(g.begin(), g.end());
    return groups;
  }

  // `shared`: an attribute a sibling node tests, to test again (-1: none).
  int32_t AddNode(ConfigTree& tree, int32_t depthLeft, std::vector<int32_t>& scope,
                  int32_t shared = -1) {
    // The node is addressed by index throughout, because the recursion below appends to tree.nodes
    // and may move its elements; a reference kept across it would dangle.
    const int32_t index = static_cast<int32_t>(tree.nodes.size());
    tree.nodes.emplace_back();
    // A leaf arises when the depth is used up or Pick finds nothing. Pick avoids the whole scope,
    // and a shared attribute comes from a sibling, which was itself picked outside the ancestors'
    // attributes, so no path tests the same attribute twice.
    const int32_t tested = depthLeft <= 0 ? -1 : shared >= 0 ? shared : picker_.Pick(scope);
    if (tested < 0) {
      tree.nodes[index].outcomes = SomeValues(tree.derived);
      return index;
    }
    if (!Contains(scope, tested)) scope.push_back(tested);
    tree.nodes[index].attribute = tested;
    // Attributes have at least 2 values, so the lower bound of 2 never exceeds what Partition can
    // fill. With branching 3, an attribute of 2 values gets 2 branches and one of 10 gets 3.
    const int32_t parts = std::max(2, std::min(m_.options.treeBranching, Values(tested)));
    // Sibling subtrees often test the same attribute, as hand-made trees do;
    // it keeps the scopes small too.
    int32_t sibling = -1;
    for (auto& group : Partition(tested, parts)) {
      const int32_t child = AddNode(tree, depthLeft - 1, scope, rng_.Chance(0.5) ? sibling : -1);
      // Remembers the attribute of the first child that is a decision node; leaves carry -1 and
      // are passed over.
      if (sibling < 0) sibling = tree.nodes[child].attribute;
      tree.nodes[index].branches.push_back({std::move(group), child});
    }
    return index;
  }

  void AddTree(int32_t derived) {
    ConfigTree tree;
    tree.derived = derived;
    // Starting the scope with the derived attribute keeps the tree from testing it and, in acyclic
    // models, from testing anything already connected to it.
    std::vector<int32_t> scope{derived};
    AddNode(tree, std::max(1, m_.options.treeDepth), scope);
    if (tree.nodes[0].attribute < 0) return;  // nothing to test: stays free
    // The witness's path ends in a leaf that yields the witness value.
    int32_t node = 0;
    // The branches of a node split the tested attribute's values without overlap, so exactly one
    // of them holds the witness value and the walk down is unique.
    while (tree.nodes[node].attribute >= 0) {
      const ConfigTreeNode& d = tree.nodes[node];
      for (const auto& b : d.branches)
        if (Contains(b.values, m_.witness[d.attribute])) node = b.child;
    }
    std::vector<int32_t>& out = tree.nodes[node].outcomes;
    if (!Contains(out, m_.witness[derived])) {
      // Only one outcome gives way: {2, 5} with witness 3 becomes {3, 5}.
      out[0] = m_.witness[derived];
      std::sort(out.begin(), out.end());
      out.erase(std::unique(out.begin(), out.end()), out.end());
    }
    // A value no leaf yields stays valid for the engine, which marks only
    // what a tree reaches, but has no support in the solver's meaning: in
    // the agreeing class every value is some leaf's outcome, or the
    // attribute stays free.
    if (Simple() && !CoverOutcomes(tree, node)) return;
    // Past the last reason to drop the tree, so a rejected one does not use up connections in the
    // forest.
    picker_.Commit(scope);
    m_.trees.push_back(std::move(tree));
  }

  // Gives the leaves other than `keep` the values no leaf yields yet, one
  // each; false when there are not enough leaves.
  bool CoverOutcomes(ConfigTree& tree, int32_t keep) {
    // Indexed by value id, with slot 0 unused; counts how many leaves yield each value.
    std::vector<int32_t> count(Values(tree.derived) + 1, 0);
    std::vector<int32_t> leaves;
    for (int32_t i = 0; i < int32_t(tree.nodes.size()); ++i) {
      if (tree.nodes[i].attribute >= 0) continue;
      leaves.push_back(i);
      for (int32_t v : tree.nodes[i].outcomes) ++count[v];
    }
    std::vector<int32_t> missing;
    for (int32_t v = 1; v <= Values(tree.derived); ++v)
      if (!count[v]) missing.push_back(v);
    // Suppose values 1..4 and leaves yielding 2 (kept), 2, 3, 3, so that 1 and 4 are missing. The
    // second leaf gives up its 2 for 4, the third its 3 for 1, and each value then has a leaf. If
    // values remain missing, the caller discards the tree, so the partial edits do no harm.
    for (int32_t leaf : leaves) {
      if (missing.empty()) break;
      std::vector<int32_t>& out = tree.nodes[leaf].outcomes;
      // A leaf may give up its value only when another leaf still yields it.
      if (leaf == keep || count[out[0]] < 2) continue;
      --count[out[0]];
      out = {missing.back()};
      ++count[missing.back()];
      missing.pop_back();
    }
    return missing.empty();
  }

  void AddTable(int32_t derived) {
    ConfigTable table;
    table.derived = derived;
    std::vector<int32_t> scope{derived};
    for (int32_t c = 0; c < m_.options.tableColumns; ++c) {
      // When no attribute fits, the table keeps the columns found so far; without a single column
      // it is dropped and the attribute stays free.
      const int32_t a = picker_.Pick(scope);
      if (a < 0) break;
      scope.push_back(a);
      table.columns.push_back(a);
    }
    if (table.columns.empty()) return;
    const int32_t rows = std::max(1, m_.options.tableRows);
    for (int32_t r = 0; r < rows; ++r) {
      ConfigTableRow row;
      for (int32_t a : table.columns)
        row.cells.push_back(rng_.Chance(m_.options.dontCareShare) ? std::vector<int32_t>{}
                                                                  : SomeValues(a));
      row.outcomes = SomeValues(derived);
      table.rows.push_back(std::move(row));
    }
    // One row holds the witness.
    ConfigTableRow& w = table.rows[rng_.Below(rows)];
    // Cells that exclude the witness are narrowed to its value, while don't-care cells already
    // admit it. One such row is enough, because a derived value needs just one matching row that
    // yields it; the other rows can stay random.
    for (size_t c = 0; c < table.columns.size(); ++c)
      if (!w.cells[c].empty() && !Contains(w.cells[c], m_.witness[table.columns[c]]))
        w.cells[c] = {m_.witness[table.columns[c]]};
    if (!Contains(w.outcomes, m_.witness[derived])) w.outcomes = {m_.witness[derived]};
    picker_.Commit(scope);
    m_.tables.push_back(std::move(table));
  }

  void AddProcedure() {
    ConfigProcedure p;
    std::vector<int32_t> scope;
    for (int32_t k = 0; k < m_.options.procedureArity; ++k) {
      const int32_t a = picker_.Pick(scope);
      if (a < 0) break;
      scope.push_back(a);
    }
    // A procedure over fewer than two attributes is left out before it is named or committed, so
    // names and ids stay consecutive.
    if (scope.size() < 2) return;
    p.attributes = scope;
    double product = 1;
    for (int32_t a : scope) product *= Values(a);
    // The product - 1 bound leaves room for the witness, which must stay allowed. Attributes of 4
    // and 5 values with share 0.2 give 4 of 20 combinations; three attributes of 20 values would
    // give 1600 and are held to 200.
    const int32_t target = static_cast<int32_t>(std::min<double>(
        {std::round(m_.options.forbiddenShare * product), kMaxForbiddenCombinations, product - 1}));
    std::vector<int32_t> witness;
    for (int32_t a : scope) witness.push_back(m_.witness[a]);
    // The set drops repeated draws and fixes the order of the combinations. Since repeats and the
    // witness use up draws, the loop also stops after 100 * target of them and may end with fewer
    // combinations than the target.
    std::set<std::vector<int32_t>> forbidden;
    for (int32_t draws = 0; int32_t(forbidden.size()) < target && draws < 100 * target; ++draws) {
      std::vector<int32_t> combination;
      for (int32_t a : scope) combination.push_back(1 + rng_.Below(Values(a)));
      if (combination != witness) forbidden.insert(std::move(combination));
    }
    p.forbidden.assign(forbidden.begin(), forbidden.end());
    const int32_t j = static_cast<int32_t>(m_.procedures.size());
    char name[16];
    std::snprintf(name, sizeof name, "P%03d", j);
    p.name = name;
    p.itemId = kConfigProcedureBase + j;
    picker_.Commit(scope);
    m_.procedures.push_back(std::move(p));
  }

  // picker_ refers to m_ and rng_ in this same object, so a copied or moved Generator would have a
  // picker that still uses the old one.
  ConfiguratorModel m_;
  Rng rng_;
  ScopePicker picker_;
};

void Check(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(std::string("configurator options: ") + what);
}

// Turns the index-linked nodes into the nested nodes of the application's tree, depth first.
// Attribute indexes become directory ids on the way, while value ids are kept as they are.
void WriteTreeNode(const ConfiguratorModel& m, const ConfigTree& tree, int32_t index,
                   kb::TTreeNode& dst) {
  const ConfigTreeNode& node = tree.nodes[index];
  if (node.attribute < 0) {
    dst.outcomeKind = 1;
    for (int32_t v : node.outcomes) dst.outcomes.push_back({v, 0});
    return;
  }
  dst.outcomeKind = 0;
  dst.nodeItem = {0, m.attributes[node.attribute].itemId, 0};
  for (const ConfigTreeBranch& b : node.branches) {
    kb::TTreeBranch& branch = kb::AddTreeBranch(dst, 3);
    for (int32_t v : b.values) kb::AddBranchValue(branch, v);
    WriteTreeNode(m, tree, b.child, *branch.child);
  }
}

void WriteCaseTable(const ConfiguratorModel& m, const ConfigTable& table, kb::TUSCObject& obj) {
  for (int32_t a : table.columns) {
    const ConfigAttribute& attr = m.attributes[a];
    kb::TCaseColumn& column = kb::AddCaseColumn(obj, {0, attr.itemId, 0}, kb::kValueList, 0);
    column.columnName = attr.name;
    for (int32_t v = 1; v <= attr.valueCount; ++v)
      column.columnValues.push_back({v, ConfigValueName(v)});
  }
  for (const ConfigTableRow& row : table.rows) {
    const int32_t r = kb::AddCaseRow(obj);
    kb::TCaseValueCell outcome;
    outcome.isNull = false;
    outcome.ids = row.outcomes;
    // Column 1 takes the outcome, so the condition columns start at 2: cell c = 0 is written to
    // column 2. An empty cell is written as null, the don't-care.
    kb::WriteCaseCellValues(obj, 1, r, outcome, false);  // the object's own column
    for (size_t c = 0; c < row.cells.size(); ++c) {
      kb::TCaseValueCell cell;
      cell.isNull = row.cells[c].empty();
      cell.ids = row.cells[c];
      kb::WriteCaseCellValues(obj, static_cast<int32_t>(c) + 2, r, cell, false);
    }
  }
}

// Enumeration values of the object properties the writer sets.
constexpr int32_t kKnowledgeTree = 1;
constexpr int32_t kKnowledgeCases = 2;
constexpr int32_t kConstraintKnowledge = 2;

}  // namespace

// Objects, case columns and procedure sources take their value names from here, so a text
// comparison in a procedure matches the names stored in the object.
std::string ConfigValueName(int32_t id) {
  return "v" + std::to_string(id);
}

ConfiguratorModel GenerateConfigurator(const ConfiguratorOptions& o) {
  // Up to 999 attributes keep the names at three digits and the ids at 1000..1998, below the
  // procedure ids that start at 5000.
  Check(o.attributes >= 1 && o.attributes <= 999, "attributes must be 1..999");
  // At least 2 values per attribute are needed so that a decision node can have two non-empty
  // branches.
  Check(o.minValues >= 2 && o.minValues <= o.maxValues && o.maxValues <= 20,
        "values must be 2 <= min <= max <= 20");
  Check(o.treeShare >= 0 && o.tableShare >= 0 && o.treeShare + o.tableShare <= 1,
        "tree and table shares must be >= 0 and add up to at most 1");
  Check(o.treeDepth >= 1 && o.treeDepth <= 8 && o.treeBranching >= 2,
        "tree depth 1..8, branching >= 2");
  Check(o.tableRows >= 1 && o.tableColumns >= 1, "tables need a row and a column");
  Check(o.procedures >= 0 && o.procedureArity >= 2 && o.procedureArity <= 6,
        "procedure arity must be 2..6");
  Check(o.answers >= 0, "answers must be >= 0");
  return Generator(o).Run();
}

// A forbidden pair {2, 5} over A003 and A010 becomes IF A003 = "v2" AND A010 = "v5" THEN, RETURN
// 0, ENDIF. With no forbidden combination the source just returns 1.
std::string ConstraintProcedureSource(const ConfiguratorModel& m, const ConfigProcedure& p) {
  // RETURN stores the result and the run goes on, so the last RETURN that
  // runs decides: 1 unless a forbidden combination holds.
  std::string s = "FUNCTION ():N\r\nRETURN 1\r\n";
  for (const auto& combination : p.forbidden) {
    s += "IF ";
    for (size_t k = 0; k < combination.size(); ++k) {
      if (k) s += " AND ";
      s += m.attributes[p.attributes[k]].name + " = \"" + ConfigValueName(combination[k]) + "\"";
    }
    s += " THEN\r\nRETURN 0\r\nENDIF\r\n";
  }
  return s;
}

AppFileWriter ConfiguratorApplication(const ConfiguratorModel& m) {
  ApplicationWriter app;
  app.header().title = "Synthetic configurator";
  // Reverse lookup from an attribute to the tree or table that derives it, -1 for none. An
  // attribute has at most one of the two, so the order of the tests below does not matter.
  std::vector<int32_t> treeOf(m.attributes.size(), -1), tableOf(m.attributes.size(), -1);
  for (size_t t = 0; t < m.trees.size(); ++t) treeOf[m.trees[t].derived] = int32_t(t);
  for (size_t t = 0; t < m.tables.size(); ++t) tableOf[m.tables[t].derived] = int32_t(t);

  for (size_t i = 0; i < m.attributes.size(); ++i) {
    const ConfigAttribute& a = m.attributes[i];
    kb::TUSCObject obj = NewObject(a.name, kb::kValueList, tableOf[i] >= 0);
    for (int32_t v = 1; v <= a.valueCount; ++v) kb::AddUSCValue(obj, ConfigValueName(v), v);
    if (a.multiSelect) SetObjectBool(obj, kb::kPropMultiSelect, true);
    if (treeOf[i] >= 0) {
      WriteTreeNode(m, m.trees[treeOf[i]], 0, obj.tree);
      SetObjectBool(obj, kb::kPropHasTree, true);
      SetObjectEnum(obj, kb::kPropKnowledgeMode, kKnowledgeTree);
      SetObjectEnum(obj, kb::kPropConstraintMode, kConstraintKnowledge);
    } else if (tableOf[i] >= 0) {
      WriteCaseTable(m, m.tables[tableOf[i]], obj);
      SetObjectBool(obj, kb::kPropHasCases, true);
      SetObjectEnum(obj, kb::kPropKnowledgeMode, kKnowledgeCases);
      SetObjectEnum(obj, kb::kPropConstraintMode, kConstraintKnowledge);
    }
    // The record is turned into bytes here, so everything set on obj has to come before this call.
    app.AddBlock(a.itemId, kb::kBlockObject, a.name, ObjectRecordBytes(obj),
                 ObjectSubKind(kb::kValueList, a.multiSelect));
  }
  for (const ConfigProcedure& p : m.procedures) {
    kb::tCommands record;
    record.kind = kb::kProcedureBasic;
    record.name = p.name;
    record.constraintFlag = 1;
    // Lists the attributes by directory id, while the source names them; both come from
    // p.attributes and have to agree.
    for (int32_t a : p.attributes) record.constraintItems.push_back({0, m.attributes[a].itemId, 0});
    record.source = ConstraintProcedureSource(m, p);
    // Directory sub-kind bit 4 flags a constraint procedure.
    app.AddBlock(p.itemId, kb::kBlockProcedure, p.name, ProcedureBytes(record), 4);
  }
  return app.Build();
}

namespace {

// The meaning of the application's knowledge, for any facts below.
const char kAspRules[] = R"(#defined multi/1. #defined tree/1. #defined leaf/3. #defined pathattr/3.
#defined cond/4. #defined table/1. #defined row/2. #defined rout/3. #defined rcol/3.
#defined rcell/4. #defined ftuple/2. #defined forbid/4. #defined answer/3.
value(A,1..N) :- values(A,N).
% A single-select attribute takes one value, a multi-select one any set.
1 { sel(A,V) : value(A,V) } 1 :- values(A,_), not multi(A).
{ sel(A,V) : value(A,V) } :- multi(A).
% Trees: the leaf reached by the tested values gives the derived value.
tok(X,L,A) :- cond(X,L,A,V), sel(A,V).
tfail(X,L) :- pathattr(X,L,A), not tok(X,L,A).
tsup(X,V) :- leaf(X,L,V), not tfail(X,L).
:- tree(X), sel(X,V), not tsup(X,V).
% Case tables: some row whose cells all hold gives the derived value.
rok(X,R,A) :- rcell(X,R,A,V), sel(A,V).
rfail(X,R) :- rcol(X,R,A), not rok(X,R,A).
rsup(X,V) :- rout(X,R,V), not rfail(X,R).
:- table(X), sel(X,V), not rsup(X,V).
% Constraint procedures: no forbidden combination holds.
:- ftuple(P,I), sel(A,V) : forbid(P,I,A,V).
#show sel/2.
)";

// Replays the answers, each step adding one assumption, and prints the brave
// consequences of every step (step 0: before any answer).
const char kAspScript[] = R"(#script (python)
import sys
import time
import clingo
def main(prg):
    t = time.perf_counter()
    prg.ground([("base", [])])
    print("GROUND %.9f" % (time.perf_counter() - t))
    answers = sorted(tuple(x.number for x in a.symbol.arguments)
                     for a in prg.symbolic_atoms.by_signature("answer", 3))
    prg.configuration.solve.enum_mode = "brave"
    prg.configuration.solve.models = "0"
    assumptions = []
    for k in range(len(answers) + 1):
        if k > 0:
            atom = clingo.Function("sel", [clingo.Number(answers[k - 1][1]),
                                           clingo.Number(answers[k - 1][2])])
            assumptions.append((atom, True))
        last = []
        def on_model(m):
            last[:] = m.symbols(shown=True)
        t = time.perf_counter()
        r = prg.solve(assumptions=assumptions, on_model=on_model)
        dt = time.perf_counter() - t
        print("STEP %d %.9f %s" % (k, dt, "SAT" if r.satisfiable else "UNSAT"))
        print("BRAVE" + "".join(" %d,%d" % (s.arguments[0].number, s.arguments[1].number)
                                for s in last))
    print("END")
    sys.stdout.flush()
#end.
)";

}  // namespace

// Writes facts first, then the fixed rules and the replay script. Attributes appear by their index
// from 0 and values by their id from 1, so the shown sel(A,V) atoms can be matched to the model
// directly.
std::string ConfiguratorAspProgram(const ConfiguratorModel& m) {
  std::string s = "% Synthetic configurator, seed " + std::to_string(m.options.seed) + "\n";
  auto fact = [&s](const char* name, std::initializer_list<int32_t> args) {
    s += name;
    s += '(';
    bool first = true;
    for (int32_t a : args) {
      if (!first) s += ',';
      s += std::to_string(a);
      first = false;
    }
    s += ").\n";
  };
  for (size_t i = 0; i < m.attributes.size(); ++i) {
    fact("values", {int32_t(i), m.attributes[i].valueCount});
    if (m.attributes[i].multiSelect) fact("multi", {int32_t(i)});
  }
  for (const ConfigTree& t : m.trees) {
    fact("tree", {t.derived});
    // Depth first, carrying the conditions of the path to each leaf.
    std::vector<std::pair<int32_t, const std::vector<int32_t>*>> path;
    // A lambda cannot call itself by name, so it is handed itself as `self`. The path stores
    // pointers into the const model, which stay valid throughout the walk.
    auto walk = [&](auto&& self, int32_t index) -> void {
      const ConfigTreeNode& node = t.nodes[index];
      if (node.attribute < 0) {
        // The node index serves as the leaf's id, unique within its tree. Several cond values for
        // one attribute are alternatives, while the pathattr facts must all be met; this works
        // because a path tests an attribute at most once.
        for (int32_t v : node.outcomes) fact("leaf", {t.derived, index, v});
        for (const auto& [a, values] : path) {
          fact("pathattr", {t.derived, index, a});
          for (int32_t v : *values) fact("cond", {t.derived, index, a, v});
        }
        return;
      }
      for (const ConfigTreeBranch& b : node.branches) {
        path.push_back({node.attribute, &b.values});
        self(self, b.child);
        path.pop_back();
      }
    };
    walk(walk, 0);
  }
  for (const ConfigTable& t : m.tables) {
    fact("table", {t.derived});
    for (size_t r = 0; r < t.rows.size(); ++r) {
      const int32_t row = int32_t(r) + 1;
      fact("row", {t.derived, row});
      for (int32_t v : t.rows[r].outcomes) fact("rout", {t.derived, row, v});
      for (size_t c = 0; c < t.columns.size(); ++c) {
        // A row fails through an rcol fact that no rcell value satisfies. Writing rcol for a
        // don't-care would thus make the row fail in every answer set, so the column is left out.
        if (t.rows[r].cells[c].empty()) continue;  // don't-care
        fact("rcol", {t.derived, row, t.columns[c]});
        for (int32_t v : t.rows[r].cells[c]) fact("rcell", {t.derived, row, t.columns[c], v});
      }
    }
  }
  for (size_t p = 0; p < m.procedures.size(); ++p) {
    const ConfigProcedure& proc = m.procedures[p];
    for (size_t i = 0; i < proc.forbidden.size(); ++i) {
      // The ftuple fact names the combination, and its forbid facts list the parts that must hold
      // together for the combination to be ruled out.
      fact("ftuple", {int32_t(p), int32_t(i)});
      for (size_t k = 0; k < proc.attributes.size(); ++k)
        fact("forbid", {int32_t(p), int32_t(i), proc.attributes[k], proc.forbidden[i][k]});
    }
  }
  // The step number comes first because the script sorts these tuples to get the replay order.
  // Steps start at 1, as step 0 is the solve before any answer.
  for (size_t k = 0; k < m.answers.size(); ++k)
    fact("answer", {int32_t(k) + 1, m.answers[k].attribute, m.answers[k].value});
  s += kAspRules;
  s += kAspScript;
  return s;
}

}  // namespace kq::testing
