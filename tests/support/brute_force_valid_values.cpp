/*
 * Finds the valid values by walking through every complete assignment of the model. Trees and
 * tables are first flattened into the same form, a list of supports per derived attribute, so that
 * one check serves both. An assignment that passes the supports and the procedures is then
 * compared with the given answers, and the number of differences decides which of its values are
 * recorded. The work grows with the product of all value counts.
 */
#include "tests/support/brute_force_valid_values.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>

namespace kq::testing {
namespace {

// The conditions of one leaf or row: per attribute the values it allows
// (several conditions on one attribute allow the union, as the answer-set
// rules read them).
using Conditions = std::map<int32_t, std::set<int32_t>>;

// One way to justify a derived attribute's value: the conditions hold and the value is among the
// outcomes.
struct Support {
  Conditions conditions;
  std::vector<int32_t> outcomes;
};

// Different attributes must all match, while an attribute without an entry is free. Empty
// conditions therefore hold for every assignment.
bool Holds(const Conditions& c, const std::vector<int32_t>& a) {
  for (const auto& [attribute, values] : c)
    if (!values.count(a[attribute])) return false;
  return true;
}

// Walks depth first and adds one support per leaf; a negative attribute marks a leaf. The path
// points into the tree's own branch lists, so the tree must stay unchanged during the walk.
void CollectLeaves(const ConfigTree& t, int32_t index,
                   std::vector<std::pair<int32_t, const std::vector<int32_t>*>>& path,
                   std::vector<Support>& out) {
  const ConfigTreeNode& node = t.nodes[index];
  if (node.attribute < 0) {
    Support s;
    // An attribute tested twice on the path gets the union of both branches: {1,2} and then {2,3}
    // allow {1,2,3}.
    for (const auto& [a, values] : path) s.conditions[a].insert(values->begin(), values->end());
    s.outcomes = node.outcomes;
    out.push_back(std::move(s));
    return;
  }
  for (const ConfigTreeBranch& b : node.branches) {
    path.push_back({node.attribute, &b.values});
    CollectLeaves(t, b.child, path, out);
    path.pop_back();
  }
}

}  // namespace

std::vector<std::vector<int32_t>> BruteForceValidValues(const ConfiguratorModel& m,
                                                        std::span<const ConfigAnswer> answers) {
  const size_t n = m.attributes.size();
  for (const ConfigAttribute& a : m.attributes)
    if (a.multiSelect) throw std::invalid_argument("BruteForceValidValues: multi-select model");
  // Per derived attribute, its supports (leaves and rows).
  std::vector<std::pair<int32_t, std::vector<Support>>> derived;
  for (const ConfigTree& t : m.trees) {
    std::vector<Support> leaves;
    std::vector<std::pair<int32_t, const std::vector<int32_t>*>> path;
    CollectLeaves(t, 0, path, leaves);
    derived.push_back({t.derived, std::move(leaves)});
  }
  for (const ConfigTable& t : m.tables) {
    std::vector<Support> rows;
    for (const ConfigTableRow& r : t.rows) {
      Support s;
      // An empty cell adds no condition, so the row leaves that column's attribute free.
      for (size_t c = 0; c < t.columns.size(); ++c)
        if (!r.cells[c].empty())
          s.conditions[t.columns[c]].insert(r.cells[c].begin(), r.cells[c].end());
      s.outcomes = r.outcomes;
      rows.push_back(std::move(s));
    }
    derived.push_back({t.derived, std::move(rows)});
  }
  // 0 stands for no answer, which works because assigned values start at 1. Of two answers to one
  // attribute the later wins.
  std::vector<int32_t> answer(n, 0);
  for (const ConfigAnswer& a : answers) answer[a.attribute] = a.value;

  std::vector<std::set<int32_t>> valid(n);
  std::vector<int32_t> a(n, 1);
  while (true) {
    bool ok = true;
    // Every tree and table needs at least one support that fits; one with no leaves or rows
    // rejects every assignment.
    for (const auto& d : derived) {
      const int32_t x = d.first;
      ok = std::any_of(d.second.begin(), d.second.end(), [&](const Support& s) {
        return std::find(s.outcomes.begin(), s.outcomes.end(), a[x]) != s.outcomes.end() &&
               Holds(s.conditions, a);
      });
      if (!ok) break;
    }
    for (size_t p = 0; ok && p < m.procedures.size(); ++p) {
      const ConfigProcedure& proc = m.procedures[p];
      // Combination values match the procedure's attributes by position, and a full match rejects
      // the assignment.
      for (const auto& combination : proc.forbidden) {
        bool all = true;
        for (size_t k = 0; k < combination.size() && all; ++k)
          all = a[proc.attributes[k]] == combination[k];
        if (all) {
          ok = false;
          break;
        }
      }
    }
    if (ok) {
      // With answers 1, 2 and none, the assignment 1, 3, 1 differs only at index 1, so it adds 3
      // for that attribute alone. The other values are not added, because for them that answer
      // would be broken. Two or more differences add nothing.
      size_t mismatches = 0, which = 0;
      for (size_t i = 0; i < n; ++i)
        if (answer[i] && answer[i] != a[i]) {
          ++mismatches;
          which = i;
        }
      if (mismatches == 0)
        for (size_t i = 0; i < n; ++i) valid[i].insert(a[i]);
      else if (mismatches == 1)
        valid[which].insert(a[which]);
    }
    // Next assignment, the last attribute turning fastest.
    bool advanced = false;
    // Counts like an odometer: with two values each, 1 1 is followed by 1 2, 2 1 and 2 2. After
    // the last one every place wraps to 1 and nothing advances, which ends the search.
    for (size_t i = n; i > 0 && !advanced; --i) {
      if (a[i - 1] < m.attributes[i - 1].valueCount) {
        ++a[i - 1];
        advanced = true;
      } else {
        a[i - 1] = 1;
      }
    }
    if (!advanced) break;
  }
  std::vector<std::vector<int32_t>> out(n);
  for (size_t i = 0; i < n; ++i) out[i].assign(valid[i].begin(), valid[i].end());
  return out;
}

}  // namespace kq::testing
