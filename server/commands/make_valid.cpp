/*
 * Adjusts item values so that the decision trees constraining a target item no longer lead to an
 * invalid leaf, while the target itself stays as it is. MakeItemsValid starts a walk in each
 * linked object's tree; MakeValidPass descends node by node and hands decisions to ComparisonPath
 * or GeneralPath, which follow the current values and, where these end badly, look for a good
 * branch. GeneralPath may ask other trees linked with the tested item by setting trial values and
 * walking those trees recursively, which makes the walk mutual across objects. The verdict travels
 * in the reference `bad`, while owners_ and protected_ keep the recursion from coming back to
 * objects and items already in use. One visit budget and one depth limit cover the whole run, and
 * hitting either unwinds it.
 */
#include "server/commands/make_valid.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"

namespace kq::commands {
namespace {

// These four are compared with a node's outcomeKind; a kind outside them ends the walk without a
// verdict.
constexpr uint8_t kNodeDecision = 0;
constexpr uint8_t kNodeOutcome = 1;
constexpr uint8_t kNodeQuestion = 2;
constexpr uint8_t kNodeLabel = 3;
// The order of the condition kinds matters, not just their identity: kinds below this one are
// tried one value per attempt in LinkedTreesAccept, and kinds above it yield no candidates.
constexpr uint8_t kConditionValues = 3;
constexpr uint8_t kConditionItem = 5;

// A single reserved id among the outcomes marks the leaf as invalid; a leaf without outcomes
// counts as valid.
bool IsInvalidLeaf(const kb::TTreeNode& node) {
  return std::any_of(node.outcomes.begin(), node.outcomes.end(),
                     [](const kb::TOutcome& o) { return o.valueId == kb::kReservedOutcomeId; });
}

bool Contains(const std::vector<kb::TItemId>& set, const kb::TItemId& id) {
  return std::any_of(set.begin(), set.end(),
                     [&](const kb::TItemId& x) { return kb::SameItemId(x, id); });
}

// An item as a branch reads it: found, known, and its value.
struct ItemState {
  kb::TItemId id;
  bool found = false;
  kb::TItemRef ref;
  uint32_t flags = 0;
  bool known = false;
  bool readable = false;  // known and its value could be read
  int32_t valueId = 0;    // objects with values
  std::string name;
  double number = 0;  // anything else

  bool HasValues() const { return (flags & kb::kTypeObjectWithValues) != 0; }
  bool MultiSelect() const { return (flags & kb::kTypeMultiSelect) != 0; }
  bool Boolean() const { return (flags & kb::kTypeBoolean) != 0; }
  // The operand borrows from this ItemState: `ids` points at valueId, so the state has to outlive
  // it. `known` is taken from readable, so a multi-selection, though it has values, shows up as
  // unknown.
  kb::TBranchOperand Operand() const {
    kb::TBranchOperand op;
    op.known = readable;
    op.numeric = !HasValues();
    op.number = number;
    if (HasValues()) op.ids = std::span<const int32_t>(&valueId, 1);
    op.name = name;
    return op;
  }
};

// Each step depends on the one before, and an early return leaves the later fields at their
// defaults. Callers therefore test found, then known, then readable before they use a value.
ItemState ReadItem(tKqinstance& kq, const kb::TItemId& id) {
  ItemState s;
  s.id = id;
  s.found = kb::FindItemById(kq, id, s.ref);
  if (!s.found) return s;
  s.flags = kb::GetItemTypeFlags(kq, s.ref);
  s.known = kb::IsItemKnown(kq, s.ref);
  if (!s.known) return s;
  if (s.HasValues()) {
    // A multi-selection has no single value: only the condition test reads it.
    if (!s.MultiSelect()) s.readable = kb::GetSelectedValue(kq, s.ref, s.name, s.valueId);
  } else {
    s.readable = kb::GetNumericValue(kq, s.ref, s.number);
  }
  return s;
}

// What a trial changes of the tested item, to be put back exactly: known or
// not, every selected value, the prompt-for flag.
struct SavedValue {
  bool known = false;
  bool promptFor = false;
  kb::TValueList selection;
};

SavedValue SaveValue(tKqinstance& kq, const ItemState& item) {
  SavedValue saved;
  // Read the record itself: IsItemKnown may give an unknown object its default.
  const kb::tRuntimeValue* rv = kb::GetRuntimeValue(kq, item.ref);
  saved.known = rv && rv->known;
  saved.promptFor = kb::GetPromptForFlag(kq, item.ref);
  // A selection that cannot be read is saved as unknown, and RestoreValue will then clear the
  // item. Numbers are not saved: trials are made only on objects with values.
  if (saved.known && !kb::GetSelectedValues(kq, item.ref, saved.selection)) saved.known = false;
  return saved;
}

// A multi-selection gets its whole list back, a single selection its first entry, and an item that
// had no value is cleared again. The prompt-for flag is written last, so the saved setting stands
// whatever the value calls did to it.
void RestoreValue(tKqinstance& kq, const ItemState& item, const SavedValue& saved) {
  if (!saved.known || saved.selection.entries.empty()) {
    kb::ClearItemValue(kq, item.ref);
  } else if (item.MultiSelect()) {
    kb::AssignUSCValues(kq, item.ref, saved.selection, false);
  } else {
    kb::TrySetUSCValue(kq, item.ref, "", saved.selection.entries.front().id, false, nullptr);
  }
  kb::SetPromptForFlag(kq, item.ref, saved.promptFor);
}

// State of one run. The restriction list is held by reference and must outlive the object.
class MakeValidRun {
 public:
  MakeValidRun(tKqinstance& kq, const kb::TItemIdList& restriction, size_t budget)
      : kq_(kq), restriction_(restriction), budget_(budget) {}

  void MakeItemsValid(const kb::TItemId& target);
  const MakeValidReport& report() const { return report_; }

 private:
  using TriedSet = std::unordered_set<int32_t>;

  void MakeValidPass(const kb::TTreeNode& node, const kb::TItemId& target, bool firstPass,
                     bool& bad, bool allowChanges);
  void ComparisonPath(const kb::TTreeNode& node, const ItemState& tested, const kb::TItemId& target,
                      bool firstPass, bool& bad, bool allowChanges);
  void GeneralPath(const kb::TTreeNode& node, const ItemState& tested, const kb::TItemId& target,
                   bool firstPass, bool& bad, bool allowChanges);
  bool LinkedTreesAccept(const kb::TTreeNode& node, size_t branch, const ItemState& tested,
                         const std::vector<kb::TItemId>& links, bool allowChanges, bool& bad);
  std::vector<int32_t> Candidates(const kb::TTreeNode& node, size_t branch,
                                  const ItemState& tested);
  bool TryCandidateValue(int32_t valueId, TriedSet& tried, const ItemState& tested, bool& bad,
                         int attempt, const kb::TTreeNode& linkedTree, const kb::TItemId& linkedId);
  void MoveOntoBranch(const ItemState& tested);

  // An empty restriction means no restriction. With restriction {B, C}, target A and C protected,
  // only B may change. Inside a trial the target is the item being tried, so the outer target is
  // kept safe by protected_ instead.
  bool Changeable(const kb::TItemId& item, const kb::TItemId& target) const {
    return !kb::SameItemId(item, target) &&
           (restriction_.empty() || Contains(restriction_, item)) && !Contains(protected_, item);
  }
  // The compared item of the node's first item branch, when it has a value.
  const kb::TBranchOperand* ComparedOperand(const kb::TTreeNode& node, ItemState& storage,
                                            kb::TBranchOperand& operand);

  tKqinstance& kq_;
  const kb::TItemIdList& restriction_;
  const size_t budget_;
  std::vector<kb::TItemId> owners_;     // objects whose trees are walked on this path
  std::vector<kb::TItemId> protected_;  // items that may not change on this path
  // Counts nested MakeValidPass calls, including those that trials start in other trees, not the
  // level within one tree.
  size_t depth_ = 0;
  // Once `exhausted` is set it stays set, and the callers of a pass test it before they trust
  // `bad`.
  MakeValidReport report_;
};

void MakeValidRun::MakeItemsValid(const kb::TItemId& target) {
  const std::span<const kb::TItemId> span = inference::GetConstraintLinks(kq_, target);
  // A copy, so that the loop has its own list while the passes below change values.
  const std::vector<kb::TItemId> links(span.begin(), span.end());
  // Goes from the last link to the first; for three links k is 2, 1, 0. Testing before the
  // decrement lets the unsigned index stop at 0 without wrapping.
  for (size_t k = links.size(); k-- > 0 && !report_.exhausted;) {
    kb::TItemRef ref;
    if (!kb::FindItemById(kq_, links[k], ref)) continue;
    if (!(kb::GetItemTypeFlags(kq_, ref) & kb::kTypeObject)) continue;
    kb::ScopedObjectData obj(kq_, ref);
    if (!obj || !kb::HasTree(*obj.get())) continue;
    // The first pass makes no changes below a decision whose item has no value. The second runs
    // only if the first ended badly, and it does allow them there.
    for (int pass = 1; pass <= 2; ++pass) {
      // Each pass starts over with this object as sole owner and the target as sole protected
      // item.
      owners_.assign(1, links[k]);
      protected_.assign(1, target);
      bool bad = false;
      if (pass == 2) ++report_.secondPasses;
      MakeValidPass(obj->tree, target, pass == 1, bad, true);
      if (!bad || report_.exhausted) break;
    }
  }
  owners_.clear();
  protected_.clear();
}

// The verdict is written at outcome leaves, on exhaustion and by the search for a good branch. A
// node without branches or of another kind leaves `bad` as it came in, so a fresh walk has to
// start with it false.
void MakeValidRun::MakeValidPass(const kb::TTreeNode& node, const kb::TItemId& target,
                                 bool firstPass, bool& bad, bool allowChanges) {
  // With a budget of 100 the 100th visit still runs and the 101st is refused.
  if (!report_.exhausted && (report_.visits >= budget_ || depth_ >= kMakeValidDepthLimit))
    report_.exhausted = true;
  if (report_.exhausted) {
    // Reported as bad so that an unfinished walk is not mistaken for a good branch.
    bad = true;
    return;
  }
  ++report_.visits;
  // Lowers the depth on every way out, exceptions included. It is built after the limit check, so
  // a refused call does not count.
  struct Nesting {
    size_t& depth;
    explicit Nesting(size_t& d) : depth(d) { ++depth; }
    ~Nesting() { --depth; }
  } nesting(depth_);

  switch (node.outcomeKind) {
    // Nothing is decided at these nodes; the walk goes on through the first branch.
    case kNodeQuestion:
    case kNodeLabel:
      if (!node.branches.empty())
        MakeValidPass(*node.branches.front().child, target, firstPass, bad, allowChanges);
      return;
    case kNodeOutcome:
      bad = IsInvalidLeaf(node);
      return;
    case kNodeDecision:
      break;
    default:
      return;
  }
  if (node.branches.empty()) return;
  const ItemState tested = ReadItem(kq_, node.nodeItem);
  // With the tested item gone there is nothing to decide by, and the first branch is taken.
  if (!tested.found) {
    MakeValidPass(*node.branches.front().child, target, firstPass, bad, allowChanges);
    return;
  }
  // The first branch's condition decides for the whole node. A multi-selection has no single value
  // to compare, so it goes to GeneralPath even here.
  if (node.branches.front().conditionKind == kConditionItem && !tested.MultiSelect())
    ComparisonPath(node, tested, target, firstPass, bad, allowChanges);
  else
    GeneralPath(node, tested, target, firstPass, bad, allowChanges);
}

// The tested item against another item's value: when both are known and
// their branch is bad, the other item is cleared in preference to the tested
// one, provided some branch is good.
void MakeValidRun::ComparisonPath(const kb::TTreeNode& node, const ItemState& tested,
                                  const kb::TItemId& target, bool firstPass, bool& bad,
                                  bool allowChanges) {
  const ItemState other = ReadItem(kq_, node.branches.front().conditionItem);
  if (!other.found) return;
  bool changeTested = false, changeOther = false;
  bool countTested = false, countOther = false;
  bool below = allowChanges;
  if (tested.known && other.known) {
    if (!tested.readable || !other.readable) return;
    const kb::TBranchOperand t = tested.Operand();
    const kb::TBranchOperand o = other.Operand();
    size_t index = 0;
    // Without a clear match no path can be followed, and the verdict stays as it was.
    if (kb::FindMatchingBranch(node, t, &o, index) != kb::TBranchMatch::kYes) return;
    MakeValidPass(*node.branches[index].child, target, firstPass, bad, allowChanges);
    if (report_.exhausted || !bad) return;
    changeTested = allowChanges && Changeable(tested.id, target);
    changeOther = allowChanges && Changeable(other.id, target);
    countTested = changeTested;
    countOther = changeOther;
  } else {
    // An item without a value leaves the path open; it is not cleared here.
    changeTested = tested.known && allowChanges && Changeable(tested.id, target);
    changeOther = other.known && allowChanges && Changeable(other.id, target);
    // An item counts as movable if it may be changed or has no value yet. With the tested item
    // unknown and the other known but protected, the search still runs, and a good branch is
    // accepted without clearing anything.
    countTested = !tested.known || changeTested;
    countOther = !other.known || changeOther;
    if (firstPass) below = false;
  }
  // Taken only when both values are known, since an unknown item counts by itself; `bad` is then
  // still true from the path just followed.
  if (!countTested && !countOther) return;
  for (const kb::TTreeBranch& branch : node.branches) {
    MakeValidPass(*branch.child, target, firstPass, bad, below);
    if (report_.exhausted) return;
    if (bad) continue;
    // Clearing one side is enough: the comparison is then open, and the item can get a value that
    // leads to the good branch. At most one of the two is given up.
    if (changeOther)
      kb::ClearItemValue(kq_, other.ref);
    else if (changeTested)
      kb::ClearItemValue(kq_, tested.ref);
    return;
  }
  bad = true;
}

// Returns nullptr when no branch compares with an item or when that item cannot be read. Otherwise
// the result points to `operand`, which in turn refers to `storage`, so the caller must keep both
// alive while using it.
const kb::TBranchOperand* MakeValidRun::ComparedOperand(const kb::TTreeNode& node,
                                                        ItemState& storage,
                                                        kb::TBranchOperand& operand) {
  for (const kb::TTreeBranch& b : node.branches) {
    if (b.conditionKind != kConditionItem) continue;
    storage = ReadItem(kq_, b.conditionItem);
    if (!storage.readable) return nullptr;
    operand = storage.Operand();
    return &operand;
  }
  return nullptr;
}

// The tested item against values or numbers: a bad branch of a changeable
// item moves it onto the first good branch whose values the trees linked with
// it accept.
void MakeValidRun::GeneralPath(const kb::TTreeNode& node, const ItemState& tested,
                               const kb::TItemId& target, bool firstPass, bool& bad,
                               bool allowChanges) {
  bool changeable = false;
  bool below = allowChanges;
  if (tested.known) {
    size_t index = 0;
    if (tested.MultiSelect()) {
      bool outcome = false;
      const bool testedOk = EvaluateCondition(kq_, tested.ref, node, 0, false, outcome);
      // A multi-selection node is a yes/no test: branch 0 for true, branch 1 for false. A
      // condition that cannot be evaluated takes branch 0 too.
      index = !testedOk || outcome ? 0 : 1;
      if (index >= node.branches.size()) return;
    } else {
      if (!tested.readable) return;
      ItemState compared;
      kb::TBranchOperand comparedOperand;
      const kb::TBranchOperand* c = ComparedOperand(node, compared, comparedOperand);
      if (kb::FindMatchingBranch(node, tested.Operand(), c, index) != kb::TBranchMatch::kYes)
        return;
    }
    MakeValidPass(*node.branches[index].child, target, firstPass, bad, allowChanges);
    if (report_.exhausted || !bad) return;
    changeable = Changeable(tested.id, target);
    // A bad path through an item that must stay as it is remains bad; the branches below are not
    // searched.
    if (!changeable || !allowChanges) return;
  } else if (firstPass) {
    // The item is still open, so the first pass only looks for a good branch and leaves the items
    // beneath it alone.
    below = false;
  }

  std::vector<kb::TItemId> links;
  bool linksRead = false;
  for (size_t i = 0; i < node.branches.size(); ++i) {
    MakeValidPass(*node.branches[i].child, target, firstPass, bad, below);
    if (report_.exhausted) return;
    if (bad) continue;
    // The links matter only once a good branch turns up, so they are read then, and just once per
    // node.
    if (!linksRead) {
      const std::span<const kb::TItemId> span = inference::GetConstraintLinks(kq_, tested.id);
      links.assign(span.begin(), span.end());
      linksRead = true;
    }
    // `changeable` is false here only for an item without a value. With at most one link there is
    // no further tree to ask, and the good branch settles it.
    if (!changeable && links.size() <= 1) return;
    // Only objects with values are tried in the linked trees; a number or date has no list of
    // values to try and is accepted on the branch's own verdict. A refusal moves the search on to
    // the next branch.
    if (tested.HasValues() && !LinkedTreesAccept(node, i, tested, links, below, bad)) {
      if (report_.exhausted) return;
      continue;
    }
    // An item without a value is off every branch already; only a known one
    // moves (a boolean without a value is not given one here).
    if (tested.known) MoveOntoBranch(tested);
    bad = false;
    return;
  }
  bad = true;
}

// The values of the tested item that would follow branch `branch`, in the
// order they are tried: a value list's own order first, then value order.
std::vector<int32_t> MakeValidRun::Candidates(const kb::TTreeNode& node, size_t branch,
                                              const ItemState& tested) {
  std::vector<int32_t> out;
  kb::ScopedObjectData obj(kq_, tested.ref);
  if (!obj) return out;
  // ids, names and the mask below run in parallel: index k means the same value in all three,
  // although the object numbers its values from 1.
  std::vector<int32_t> ids;
  std::vector<std::string> names;
  for (int32_t n = 1; n <= obj->valueCount; ++n) {
    ids.push_back(kb::GetUSCValueId(*obj.get(), n));
    names.push_back(kb::GetUSCValueName(*obj.get(), n));
  }
  const kb::TTreeBranch& b = node.branches[branch];
  const auto isValue = [&](int32_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  if (tested.MultiSelect()) {
    // A set condition is no branch match: its listed values, else every value.
    if (b.conditionKind == kConditionValues) {
      // The list ends at the first 0; repeated ids and ids the object does not have are dropped.
      // For an object with values 3 and 7, the list 7, 3, 7, 0, 9 gives 7, 3.
      for (int32_t id : b.conditionValues) {
        if (id == 0) break;
        if (isValue(id) && std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
      }
    } else if (b.conditionKind < kConditionValues) {
      out = ids;
    }
    return out;
  }
  if (b.conditionKind > kConditionValues) return out;
  std::vector<std::string_view> views(names.begin(), names.end());
  ItemState compared;
  kb::TBranchOperand comparedOperand;
  const kb::TBranchOperand* c = ComparedOperand(node, compared, comparedOperand);
  kb::TValueMask mask;
  kb::BranchAdmitsValues(node, branch, ids, views, c, mask);
  // An id the object does not have is found at ids.size(), which is tested before the mask is
  // read.
  const auto admitted = [&](int32_t id) {
    const size_t k = static_cast<size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
    return k < ids.size() && mask.Test(k);
  };
  if (b.conditionKind == kConditionValues)
    for (int32_t id : b.conditionValues)
      if (id != 0 && admitted(id) && std::find(out.begin(), out.end(), id) == out.end())
        out.push_back(id);
  // Adds the admitted values that the list did not name. If the mask admits 1, 3 and 4 and the
  // list is 3, 1, the result is 3, 1, 4.
  for (size_t k = 0; k < ids.size(); ++k)
    if (mask.Test(k) && std::find(out.begin(), out.end(), ids[k]) == out.end())
      out.push_back(ids[k]);
  return out;
}

// Whether every linked object's tree (other than those walked on this path)
// accepts some value of the tested item that follows the branch: up to two
// attempts each, the second allowing changes.
bool MakeValidRun::LinkedTreesAccept(const kb::TTreeNode& node, size_t branch,
                                     const ItemState& tested, const std::vector<kb::TItemId>& links,
                                     bool allowChanges, bool& bad) {
  // Other conditions name no value to try: a linked tree then accepts none.
  const uint8_t kind = node.branches[branch].conditionKind;
  // Read at the first linked tree that needs them and shared by the rest; this holds because each
  // trial puts the tested item's value back.
  std::vector<int32_t> candidates;
  bool candidatesRead = false;
  for (size_t k = links.size(); k-- > 0;) {
    const kb::TItemId& linkedId = links[k];
    // Trees already on the path are skipped; without this two objects linked through the same item
    // would keep calling each other until the budget ran out.
    if (Contains(owners_, linkedId)) continue;
    kb::TItemRef ref;
    if (!kb::FindItemById(kq_, linkedId, ref)) continue;
    if (!(kb::GetItemTypeFlags(kq_, ref) & kb::kTypeObject)) continue;
    kb::ScopedObjectData linked(kq_, ref);
    if (!linked || !kb::HasTree(*linked.get())) continue;
    if (!candidatesRead) {
      candidates = Candidates(node, branch, tested);
      candidatesRead = true;
    }
    // Starts empty for each linked tree and lasts over both attempts.
    TriedSet tried;
    bool found = false;
    for (int attempt = 1; attempt <= 2 && !found; ++attempt) {
      if (attempt == 2 && !allowChanges) break;
      // These kinds try one value per attempt and take a new one the second time. With candidates
      // 4, 6, 9 the first attempt tries 4 and the second 6; 9 is not tried.
      if (kind < kConditionValues) {
        const auto next = std::find_if(candidates.begin(), candidates.end(),
                                       [&](int32_t id) { return !tried.count(id); });
        if (next == candidates.end()) break;
        found = TryCandidateValue(*next, tried, tested, bad, attempt, linked->tree, linkedId);
      } else {
        // For a value list each attempt goes through the candidates until one is accepted, so the
        // second attempt can repeat them with changes allowed.
        for (int32_t id : candidates)
          if ((found =
                   TryCandidateValue(id, tried, tested, bad, attempt, linked->tree, linkedId)) ||
              report_.exhausted)
            break;
      }
      // Running out counts as a refusal; GeneralPath then sees `exhausted` and stops instead of
      // going on to the next branch.
      if (report_.exhausted) return false;
    }
    if (!found) return false;
  }
  return true;
}

bool MakeValidRun::TryCandidateValue(int32_t valueId, TriedSet& tried, const ItemState& tested,
                                     bool& bad, int attempt, const kb::TTreeNode& linkedTree,
                                     const kb::TItemId& linkedId) {
  // Recorded before the value is set, so that one the item refuses is not picked again by the
  // second attempt.
  tried.insert(valueId);
  // Only the tested item is saved and put back. Changes that the second attempt makes to other
  // items remain.
  const SavedValue saved = SaveValue(kq_, tested);
  try {
    if (!kb::TrySetUSCValue(kq_, tested.ref, "", valueId, false, nullptr)) {
      RestoreValue(kq_, tested, saved);
      return false;
    }
    // The tested item is the target of the linked tree; neither it nor the
    // linked object's tree is entered again below.
    const size_t owners = owners_.size();
    // The sizes are remembered because nested trials push onto the same vectors; cutting back to
    // them removes what was added here.
    const size_t protectedCount = protected_.size();
    owners_.push_back(tested.id);
    owners_.push_back(linkedId);
    protected_.push_back(tested.id);
    // A linked tree that reaches no verdict leaves this as set, and the value then counts as
    // accepted.
    bad = false;
    try {
      // Attempt 1 walks as a first pass without changes, attempt 2 as a second pass with them.
      MakeValidPass(linkedTree, tested.id, attempt == 1, bad, attempt == 2);
    } catch (...) {
      owners_.resize(owners);
      protected_.resize(protectedCount);
      throw;
    }
    owners_.resize(owners);
    protected_.resize(protectedCount);
  } catch (...) {
    // Handles a throw from any step after the save, so the item does not keep a trial value; the
    // inner handler has already cut the two vectors back.
    RestoreValue(kq_, tested, saved);
    throw;
  }
  // The value is put back after success as well: a trial only answers whether a value would do,
  // and the caller decides how the item moves.
  RestoreValue(kq_, tested, saved);
  return !bad;
}

// Off its bad branch: a boolean takes its other value, anything else is
// cleared, to be derived or asked again.
void MakeValidRun::MoveOntoBranch(const ItemState& tested) {
  if (!tested.Boolean()) {
    kb::ClearItemValue(kq_, tested.ref);
    return;
  }
  // Gathered first and applied after the block, so that the object data is released before the
  // value is set.
  std::vector<int32_t> others;
  {
    kb::ScopedObjectData obj(kq_, tested.ref);
    if (!obj) return;
    for (int32_t n = 1; n <= obj->valueCount; ++n) {
      const int32_t id = kb::GetUSCValueId(*obj.get(), n);
      // With values 1 and 2 and 1 selected, only 2 is collected. If the current value could not be
      // read there is none to exclude.
      if (!tested.readable || id != tested.valueId) others.push_back(id);
    }
  }
  for (int32_t id : others) kb::TrySetUSCValue(kq_, tested.ref, "", id, false, nullptr);
}

}  // namespace

// One run with its own budget. Changes made before the budget ran out are kept, so the caller
// should look at `exhausted` in the report.
MakeValidReport MakeItemsValidWithin(tKqinstance& kq, const kb::TItemId& item,
                                     const kb::TItemIdList& restriction, size_t visitBudget) {
  MakeValidRun run(kq, restriction, visitBudget);
  run.MakeItemsValid(item);
  return run.report();
}

// Drops the report; a caller that has to know whether the search finished uses
// MakeItemsValidWithin.
void MakeItemsValid(tKqinstance& kq, const kb::TItemId& item, const kb::TItemIdList& restriction) {
  MakeItemsValidWithin(kq, item, restriction, kMakeValidVisitBudget);
}

}  // namespace kq::commands
