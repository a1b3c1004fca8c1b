// A seeded generator of synthetic configurators: an abstract model of list
// attributes derived by decision trees and case tables and restricted by
// constraint procedures, with the answers a user would give. The same model
// is written as an application file through our writer and as an answer-set
// program, so the engine's valid values can be compared with the brave
// consequences of a solver on the same steps.
//
// Every model is built around a hidden complete assignment (the witness) that
// satisfies all its constraints, and the answers are witness values, so every
// prefix of the answer sequence stays satisfiable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/app_writer.h"

namespace kq::testing {

struct ConfiguratorOptions {
  uint64_t seed = 1;
  int32_t attributes = 50;  // 1..999
  int32_t minValues = 2;    // values per attribute, 2..20
  int32_t maxValues = 20;
  // Share of the attributes that are multi-select; they are answered but
  // never derived or tested.
  double multiSelectShare = 0.0;
  // Share of the attributes derived by a decision tree: each decision node
  // tests a list attribute with up to `treeBranching` branches that split its
  // values; paths are up to `treeDepth` decision nodes long.
  double treeShare = 0.2;
  int32_t treeDepth = 2;
  int32_t treeBranching = 3;
  // Share of the attributes derived by a case table with `tableColumns` item
  // columns and `tableRows` rows; a cell is a don't-care with that share.
  double tableShare = 0.1;
  int32_t tableRows = 6;
  int32_t tableColumns = 2;
  double dontCareShare = 0.2;
  // Constraint procedures over `procedureArity` attributes each, forbidding
  // that share of the value combinations (at most kMaxForbiddenCombinations).
  int32_t procedures = 5;
  int32_t procedureArity = 2;
  double forbiddenShare = 0.2;
  // Cyclic: constraint scopes are drawn freely, so derivations and
  // constraints may form cycles. Acyclic: the scopes form a forest (no two
  // constraints share more than one attribute, no cycle through them); a
  // constraint that does not fit shrinks, or is left out.
  bool cyclic = false;
  // The class where propagation and full consistency agree: acyclic, single
  // select only, no procedures, one outcome per leaf and row, one value per
  // table cell (or a don't-care). Overrides the fields above that conflict.
  bool agreeingClass = false;
  int32_t answers = 10;  // at most the attribute count
};

inline constexpr int32_t kMaxForbiddenCombinations = 200;
// Directory ids: attribute i is kConfigAttributeBase + i, procedure j is
// kConfigProcedureBase + j.
inline constexpr int32_t kConfigAttributeBase = 1000;
inline constexpr int32_t kConfigProcedureBase = 5000;

// Values of attribute a are ids 1..valueCount named "v1".."vN".
std::string ConfigValueName(int32_t id);

struct ConfigAttribute {
  std::string name;  // "A000"
  int32_t itemId = 0;
  int32_t valueCount = 0;
  bool multiSelect = false;
};

// A node of a decision tree: a decision node tests `attribute` (index into
// the model's attributes), each branch holding the value ids it takes and
// its child node (index into the tree's nodes); a leaf (attribute -1) holds
// outcome value ids of the derived attribute.
struct ConfigTreeBranch {
  std::vector<int32_t> values;
  int32_t child = -1;
};
struct ConfigTreeNode {
  int32_t attribute = -1;
  std::vector<ConfigTreeBranch> branches;
  std::vector<int32_t> outcomes;
};
struct ConfigTree {
  int32_t derived = -1;
  std::vector<ConfigTreeNode> nodes;  // the root is node 0
};

// A case table: a row holds one cell per column (the value ids it allows;
// empty for a don't-care) and the outcome value ids of the derived attribute.
struct ConfigTableRow {
  std::vector<std::vector<int32_t>> cells;
  std::vector<int32_t> outcomes;
};
struct ConfigTable {
  int32_t derived = -1;
  std::vector<int32_t> columns;  // attribute indexes
  std::vector<ConfigTableRow> rows;
};

// A constraint procedure: forbids each listed combination of values of its
// attributes (one value id per attribute, in order) and allows all others.
struct ConfigProcedure {
  std::string name;  // "P000"
  int32_t itemId = 0;
  std::vector<int32_t> attributes;
  std::vector<std::vector<int32_t>> forbidden;
};

struct ConfigAnswer {
  int32_t attribute = 0;
  int32_t value = 0;
};

struct ConfiguratorModel {
  ConfiguratorOptions options;  // as applied (agreeingClass folded in)
  std::vector<ConfigAttribute> attributes;
  std::vector<ConfigTree> trees;
  std::vector<ConfigTable> tables;
  std::vector<ConfigProcedure> procedures;
  std::vector<int32_t> witness;  // a value id per attribute
  std::vector<ConfigAnswer> answers;
};

// Same options, same model: the generator draws from its own 64-bit
// generator only. Raises std::invalid_argument for options out of range.
ConfiguratorModel GenerateConfigurator(const ConfiguratorOptions& options);

// The application: one list object per attribute (tree-derived ones with
// their decision tree, table-derived ones with their case table, both in
// knowledge constraint mode) and one Basic-like procedure with the
// constraint flag per constraint procedure, returning 0 for a forbidden
// combination and 1 otherwise.
AppFileWriter ConfiguratorApplication(const ConfiguratorModel& model);
// The source text of a constraint procedure.
std::string ConstraintProcedureSource(const ConfiguratorModel& model, const ConfigProcedure& p);

// The model as an answer-set program: facts, the rules that give them the
// application's meaning, the answers as answer(Step, Attribute, Value) facts
// and a script that replays them (see clingo_runner.h). Atoms sel(A, V) are
// shown, with A an attribute index and V a value id.
std::string ConfiguratorAspProgram(const ConfiguratorModel& model);

}  // namespace kq::testing
