/*
 * Decides which branch of a tree node a tested item follows, and which candidate values can reach
 * a given branch. Both questions go through MatchTreeBranch, which answers yes, no, or that the
 * tested or the compared item is unknown. FindMatchingBranch stops at the first answer other than
 * no, while the two BranchAdmits functions turn each candidate into an operand and check it
 * against the earlier branches too. Label search and node count walk the tree with a stack of
 * their own instead of recursion.
 */
#include "server/kb/model/tree_match.h"

#include <algorithm>
#include <bit>

namespace kq::kb {
namespace {

constexpr uint8_t kConditionValues = 3;
constexpr uint8_t kConditionNumber = 4;
constexpr uint8_t kConditionItem = 5;
constexpr uint8_t kConditionNumbers = 6;

TBranchMatch FromBool(bool b) {
  return b ? TBranchMatch::kYes : TBranchMatch::kNo;
}

TBranchMatch MatchCompared(const TTreeBranch& branch, const TBranchOperand& tested,
                           const TBranchOperand* compared) {
  // Checked before the types are compared, so a missing value gives "unknown" and never a plain
  // no.
  if (!compared || !compared->known) return TBranchMatch::kComparedUnknown;
  if (tested.numeric) {
    if (!compared->numeric) return TBranchMatch::kNo;
    return FromBool(CompareTreeNumbers(tested.number, branch.compareKind, compared->number));
  }
  // A number against a list value is no for every comparison, even "different".
  if (compared->numeric) return TBranchMatch::kNo;
  switch (branch.compareKind) {
    case kCompareEqual:
      return FromBool(tested.name == compared->name);
    case kCompareNotEqual:
      return FromBool(tested.name != compared->name);
    default:
      return TBranchMatch::kNo;
  }
}

// Candidate k follows branch `index` unless an earlier branch surely takes it.
template <typename MakeOperand>
void Admits(const TTreeNode& node, size_t index, size_t count, const TBranchOperand* compared,
            MakeOperand make, TValueMask& out) {
  // The mask is sized before the index check, so an index past the last branch yields a full-size
  // mask with nothing set.
  out.Reset(count);
  if (index >= node.branches.size()) return;
  for (size_t k = 0; k < count; ++k) {
    const TBranchOperand candidate = make(k);
    bool earlier = false;
    // Only a sure yes takes the candidate away; an earlier branch with an unknown compared item
    // leaves it open. Example: branches "< 10" and "< 20", index 1, candidates 5, 15, 25. 5 goes
    // to the first branch, 25 fits neither, so only bit 1 is set.
    for (size_t i = 0; i < index && !earlier; ++i)
      earlier = MatchTreeBranch(node.branches[i], candidate, compared) == TBranchMatch::kYes;
    if (earlier) continue;
    const TBranchMatch m = MatchTreeBranch(node.branches[index], candidate, compared);
    if (m == TBranchMatch::kYes || m == TBranchMatch::kComparedUnknown) out.Set(k);
  }
}

}  // namespace

bool CompareTreeNumbers(double left, uint8_t op, double right) {
  switch (op) {
    case kCompareLess:
      return left < right;
    case kCompareGreaterEqual:
      return left >= right;
    case kCompareLessEqual:
      return left <= right;
    case kCompareGreater:
      return left > right;
    case kCompareEqual:
      return left == right;
    case kCompareNotEqual:
      return left != right;
    default:
      return false;
  }
}

bool ValueListTakes(const TTreeBranch& branch, int32_t valueId) {
  if (branch.conditionKind != kConditionValues) return false;
  // Example: the list {2, 3} with "<>" refuses 2 and takes 7. Id 0 counts as listed for any value,
  // so {0} with "<>" takes nothing.
  const bool listed = std::any_of(branch.conditionValues.begin(), branch.conditionValues.end(),
                                  [&](int32_t id) { return id == valueId || id == 0; });
  return listed != (branch.compareKind == kCompareNotEqual);
}

size_t BranchNumberCount(const TTreeBranch& branch) {
  // Two words make one number; an odd word at the end is not counted, so 5 words give 2 numbers.
  return branch.conditionKind == kConditionNumbers ? branch.conditionValues.size() / 2 : 0;
}

double BranchNumberAt(const TTreeBranch& branch, size_t i) {
  // Low word first. The step through uint32_t stops a negative low word from spreading its sign
  // bits over the high half. 1.0 is stored as 0 and 0x3FF00000. The index must be below
  // BranchNumberCount.
  const uint64_t bits = uint64_t{static_cast<uint32_t>(branch.conditionValues[2 * i])} |
                        (uint64_t{static_cast<uint32_t>(branch.conditionValues[2 * i + 1])} << 32);
  return std::bit_cast<double>(bits);
}

void AppendBranchNumber(TTreeBranch& branch, double number) {
  // Stores the exact bits, so the equality test in MatchTreeBranch still holds after the round
  // trip. The branch's kind is not set here, and BranchNumberCount stays 0 unless it is 6.
  const uint64_t bits = std::bit_cast<uint64_t>(number);
  branch.conditionValues.push_back(static_cast<int32_t>(static_cast<uint32_t>(bits)));
  branch.conditionValues.push_back(static_cast<int32_t>(static_cast<uint32_t>(bits >> 32)));
}

TBranchMatch MatchTreeBranch(const TTreeBranch& branch, const TBranchOperand& tested,
                             const TBranchOperand* compared) {
  // Must come before the test for a known value: otherwise an unanswered item would stop at an
  // otherwise-branch as unknown instead of taking it.
  if (branch.conditionKind < kConditionValues) return TBranchMatch::kYes;
  if (!tested.known) return TBranchMatch::kTestedUnknown;
  switch (branch.conditionKind) {
    case kConditionValues:
      if (tested.numeric) return TBranchMatch::kNo;
      // One fitting selection is enough: {2, 7} matches "<> 2" because of 7. A known but empty
      // selection matches no list, not even with "<>".
      return FromBool(std::any_of(tested.ids.begin(), tested.ids.end(),
                                  [&](int32_t id) { return ValueListTakes(branch, id); }));
    case kConditionNumber:
      if (!tested.numeric) return TBranchMatch::kNo;
      return FromBool(CompareTreeNumbers(tested.number, branch.compareKind, branch.low));
    case kConditionItem:
      return MatchCompared(branch, tested, compared);
    case kConditionNumbers: {
      if (!tested.numeric) return TBranchMatch::kNo;
      const size_t n = BranchNumberCount(branch);
      for (size_t i = 0; i < n; ++i)
        if (BranchNumberAt(branch, i) == tested.number) return TBranchMatch::kYes;
      return TBranchMatch::kNo;
    }
    default:
      return TBranchMatch::kNo;
  }
}

TBranchMatch FindMatchingBranch(const TTreeNode& node, const TBranchOperand& tested,
                                const TBranchOperand* compared, size_t& index) {
  for (index = 0; index < node.branches.size(); ++index) {
    const TBranchMatch m = MatchTreeBranch(node.branches[index], tested, compared);
    // An unknown answer also ends the search, since a later branch can only be taken once this one
    // is ruled out. After a final no, the index equals the number of branches and names none of
    // them.
    if (m != TBranchMatch::kNo) return m;
  }
  return TBranchMatch::kNo;
}

void TValueMask::Reset(size_t count) {
  count_ = count;
  // Rounds up to whole words: 0 candidates need 0 words, 64 need 1, 65 need 2.
  words_.assign((count + 63) / 64, 0);
}

bool TValueMask::Any() const {
  return std::any_of(words_.begin(), words_.end(), [](uint64_t w) { return w != 0; });
}

size_t TValueMask::Count() const {
  size_t n = 0;
  // Counts whole words, so bits at or above the candidate count must never be set.
  for (uint64_t w : words_) n += static_cast<size_t>(std::popcount(w));
  return n;
}

void BranchAdmitsValues(const TTreeNode& node, size_t index, std::span<const int32_t> valueIds,
                        std::span<const std::string_view> names, const TBranchOperand* compared,
                        TValueMask& out) {
  Admits(
      node, index, valueIds.size(), compared,
      [&](size_t k) {
        TBranchOperand c;
        c.known = true;
        // A one-element view into the caller's array, not a copy; it is only used while this
        // candidate is matched.
        c.ids = valueIds.subspan(k, 1);
        if (k < names.size()) c.name = names[k];
        return c;
      },
      out);
}

void BranchAdmitsNumbers(const TTreeNode& node, size_t index, std::span<const double> numbers,
                         const TBranchOperand* compared, TValueMask& out) {
  Admits(
      node, index, numbers.size(), compared,
      [&](size_t k) {
        TBranchOperand c;
        c.known = true;
        c.numeric = true;
        c.number = numbers[k];
        return c;
      },
      out);
}

const TTreeNode* FindTreeLabel(const TTreeNode& root, int32_t labelId) {
  // An explicit stack: prepared trees can be deeper than the reader allows.
  std::vector<const TTreeNode*> stack{&root};
  while (!stack.empty()) {
    const TTreeNode* node = stack.back();
    stack.pop_back();
    if (node->outcomeKind == 3 && node->outcomeWord == labelId) return node;
    // Pushed in reverse so that the first branch is popped first, which makes the earliest label
    // in branch order win.
    for (auto b = node->branches.rbegin(); b != node->branches.rend(); ++b)
      if (b->child) stack.push_back(b->child.get());
  }
  return nullptr;
}

size_t CountTreeNodes(const TTreeNode& root) {
  size_t count = 0;
  std::vector<const TTreeNode*> stack{&root};
  while (!stack.empty()) {
    const TTreeNode* node = stack.back();
    stack.pop_back();
    ++count;
    // The order does not matter for counting, so children are pushed as they come; branches
    // without a child add nothing.
    for (const TTreeBranch& b : node->branches)
      if (b.child) stack.push_back(b.child.get());
  }
  return count;
}

}  // namespace kq::kb
