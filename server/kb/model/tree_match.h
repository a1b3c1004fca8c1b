// How a branch of a decision tree matches the tested item: one reading of
// every condition kind, shared by tree inference, valid values, invalid-value
// propagation and make-valid, so that no two of them follow different paths
// through the same tree. Also finds label nodes and counts nodes.
//
// Conditions of a branch (conditionKind):
// - below 3: always taken (an otherwise-branch);
// - 3: a list of value ids. Id 0 stands for every value no earlier branch
//   claimed; taken first-match, that is every value. With the comparison 5
//   ("<>") the branch takes the values NOT in its list: inference has always
//   read it so, and decision-tree preparation claims that complement for the
//   branch;
// - 4: one number (`low`), compared by the branch's comparison, tested on the
//   left; 0 <, 1 >=, 2 <=, 3 >, 4 =, 5 <>; any other comparison never holds;
// - 5: another item's value: numbers compare as for kind 4; list values by
//   selected value name, exactly: comparison 4 equal, 5 different, any other
//   never;
// - 6: a list of numbers (stored as two 32-bit words each, the reference
//   number in `low`): taken when the number equals one of them exactly; the
//   comparison is not read.
// A known multi-selection matches a value-list branch when some selected value
// is one the branch takes. Set comparisons of multi-selections (the two-branch
// condition nodes) are not branch matches and are not read here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "server/kb/model/usc_types.h"

namespace kq::kb {

// The state of the tested item (or of the item a kind-5 branch compares
// with) as a branch reads it. The spans and the name are not owned.
struct TBranchOperand {
  bool known = false;
  bool numeric = false;          // number and date items; else value ids
  double number = 0;             // numeric items
  std::span<const int32_t> ids;  // selected value ids of list items
  std::string_view name;         // the selected value's name (kind-5 tests)
};

enum class TBranchMatch : uint8_t {
  kNo,
  kYes,
  kTestedUnknown,    // the tested item has no value: the branch may hold
  kComparedUnknown,  // a kind-5 branch whose other item has no value
};

// `left op right` for the comparison codes 0-5; false for any other code.
bool CompareTreeNumbers(double left, uint8_t op, double right);

// Whether the value-list branch (kind 3) takes the value id; false for other
// kinds.
bool ValueListTakes(const TTreeBranch& branch, int32_t valueId);

// The number list of a kind-6 branch.
size_t BranchNumberCount(const TTreeBranch& branch);
double BranchNumberAt(const TTreeBranch& branch, size_t i);
void AppendBranchNumber(TTreeBranch& branch, double number);

// One branch against the tested item's state; `compared` is the other item of
// a kind-5 branch (null: no value). A branch of kind below 3 holds whatever
// the tested item's state.
TBranchMatch MatchTreeBranch(const TTreeBranch& branch, const TBranchOperand& tested,
                             const TBranchOperand* compared);

// The first branch of the node that holds (its 0-based index in `index`), as
// inference takes it. kTestedUnknown and kComparedUnknown are returned at the
// first branch whose answer depends on them; `index` is that branch.
TBranchMatch FindMatchingBranch(const TTreeNode& node, const TBranchOperand& tested,
                                const TBranchOperand* compared, size_t& index);

// A set of candidates by position: bit k stands for candidate k.
class TValueMask {
 public:
  void Reset(size_t count);  // `count` candidates, none set; keeps storage
  size_t size() const { return count_; }
  void Set(size_t k) { words_[k / 64] |= uint64_t{1} << (k % 64); }
  void Clear(size_t k) { words_[k / 64] &= ~(uint64_t{1} << (k % 64)); }
  bool Test(size_t k) const { return (words_[k / 64] >> (k % 64)) & 1; }
  bool Any() const;
  size_t Count() const;
  const std::vector<uint64_t>& words() const { return words_; }

 private:
  size_t count_ = 0;
  std::vector<uint64_t> words_;
};

// Which candidates follow branch `index` of the node, each taken as the known
// value of the tested item: candidate k is set when no earlier branch surely
// holds for it and this one holds or depends on an unknown compared item
// (then it may follow either way). List candidates are value ids (with their
// names, in the same order, for kind-5 branches; empty names then compare as
// empty texts); numeric candidates are numbers.
void BranchAdmitsValues(const TTreeNode& node, size_t index, std::span<const int32_t> valueIds,
                        std::span<const std::string_view> names, const TBranchOperand* compared,
                        TValueMask& out);
void BranchAdmitsNumbers(const TTreeNode& node, size_t index, std::span<const double> numbers,
                         const TBranchOperand* compared, TValueMask& out);

// The label node (kind 3) whose label id (`outcomeWord`) is `labelId`: depth
// first, branches in order, the first one; null when none.
const TTreeNode* FindTreeLabel(const TTreeNode& root, int32_t labelId);

// Every node of the tree, the root included.
size_t CountTreeNodes(const TTreeNode& root);

}  // namespace kq::kb
