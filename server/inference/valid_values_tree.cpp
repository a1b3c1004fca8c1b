// The decision-tree inference of the valid-value computation: walks the tree
// of the attribute X with the set of viewpoints from which the path walked so
// far is still possible, and at each leaf marks X's outcome values and the
// values tested on the path valid or invalid per viewpoint.
#include <algorithm>
#include <vector>

#include "server/inference/valid_values_cache.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_values_read.h"

namespace kq::inference::vv {
namespace {

// Node kinds, compared with a node's outcomeKind. Walk ignores a node of another kind, so nothing
// is marked below it.
constexpr uint8_t kNodeDecision = 0;
constexpr uint8_t kNodeLeaf = 1;
constexpr uint8_t kNodeQuestion = 2;
constexpr uint8_t kNodeLabel = 3;
// Condition kinds, compared with a branch's conditionKind. Their order matters: Decision treats
// the kinds below kConditionValues as holding for any known value.
constexpr uint8_t kConditionSetIds = 1;
constexpr uint8_t kConditionValues = 3;
constexpr uint8_t kConditionNumber = 4;
constexpr uint8_t kConditionItem = 5;
constexpr uint8_t kConditionNumbers = 6;
// Comparison kinds, compared with a branch's compareKind. The last three compare whole sets of
// selected values; kOpEqual does so only for multi-select items.
constexpr uint8_t kOpEqual = 4;
constexpr uint8_t kOpNotEqual = 5;
constexpr uint8_t kOpSubset = 7;
constexpr uint8_t kOpSuperset = 8;
constexpr uint8_t kOpOverlaps = 9;

bool Contains(const std::vector<int32_t>& list, int32_t id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// True for an empty a, so an empty selection counts as a subset of any list.
bool AllIn(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  for (int32_t x : a)
    if (!Contains(b, x)) return false;
  return true;
}

bool AnyIn(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  for (int32_t x : a)
    if (Contains(b, x)) return true;
  return false;
}

// Tells whether conditionValues may be read as the branch's list of value ids; the multi-select
// code in Decision asks this before using the list.
bool HasIdList(const kb::TTreeBranch& b) {
  return b.conditionKind == kConditionValues || b.conditionKind == kConditionSetIds;
}

// A value-list branch with the comparison "<>" takes the values not in its
// list, as inference reads it.
bool TakesComplement(const kb::TTreeBranch& b) {
  return b.conditionKind == kConditionValues && b.compareKind == kOpNotEqual;
}

// One walk of one tree. Run finds the tested entries and starts Walk with every viewpoint open;
// Decision narrows the set for each branch and flags the values on the path; Leaf turns the set
// and those flags into marks. The flags live in the context's entries and hold only while the
// branch's child is being walked, so marking, walking and unmarking must stay in that order.
class TreeWalk {
 public:
  TreeWalk(Context& cx, const kb::TItemId& x) : cx_(cx), x_(x), ms_(cx.multi) {}
  void Run(const kb::TTreeNode& root, EvaluationItem& item);

 private:
  void CollectTested(const kb::TTreeNode& node);
  void Walk(const kb::TTreeNode& node, const std::vector<Word>& set);
  void Leaf(const kb::TTreeNode& leaf, const std::vector<Word>& set);
  void Decision(const kb::TTreeNode& node, const std::vector<Word>& set);
  void UncachedDecision(const kb::TTreeNode& node, const std::vector<Word>& set);
  void CollectSupport(const CachedAttribute& t, int32_t v, std::vector<Word>& s, bool effective);
  void MarkBranchPath(CachedAttribute& t, int32_t t2, const kb::TTreeBranch& b, bool on);
  void LeafMasks(const kb::TTreeNode& leaf, const std::vector<Word>& set, bool ok,
                 bool selectedKnown);
  void MarkOnPath(CachedAttribute& a);
  void Owe(size_t slot, const Word* mask);
  void Pay(uint32_t entry);
  void PaySlot(size_t slot);

  Context& cx_;
  kb::TItemId x_;
  // A reference into the context, so the multi-select state set at one node is still in force at
  // later nodes and leaves.
  MultiSelectState& ms_;
  // Stays -1 when X is not in the group; leaves then mark no outcome values and count as supported
  // at every viewpoint.
  int32_t xIndex_ = -1;
  std::vector<uint32_t> tested_;  // slot in testedList_ + 1; 0 untested
  // Entry indices in the order the tree first tests them. The position in this list is the slot
  // that owed_ and owing_ are indexed by.
  std::vector<uint32_t> testedList_;
  // When set, nothing is owed or deferred: each leaf applies its rules to every entry at once.
  bool literal_ = false;
  // "Valid" owed to the values of tested entries that leaves found off their
  // path, per tested entry (index into testedList_); paid before anything
  // reads or changes those marks, since "valid" twice is "valid" once over
  // both sets of viewpoints.
  std::vector<Word> owed_;
  // Per slot, nonzero while owed_ holds something unpaid, so that PaySlot can return without
  // touching the marks.
  std::vector<uint8_t> owing_;
  // The union of the "valid" masks of the leaves, meant for entries the tree does not test. They
  // are never on a path, so one application at the end of Run stands for one per leaf.
  std::vector<Word> deferred_;
  // Scratch masks rewritten by LeafMasks and Leaf. They are members so that leaves do not
  // allocate, and they hold good only until the next LeafMasks call.
  std::vector<Word> ls_, valid_, invalid_, notSet_;
};

void TreeWalk::Run(const kb::TTreeNode& root, EvaluationItem& item) {
  const size_t n = cx_.N(), w = cx_.W();
  xIndex_ = cx_.Find(x_);
  tested_.assign(n, 0);
  // The tested entries depend only on the tree and the group, so the first walk stores them in the
  // item and later walks skip the collection.
  if (!item.testedKnown) {
    CollectTested(root);
    item.tested = testedList_;
    item.testedKnown = true;
  } else {
    // Only the list is stored; the map from entry to slot is rebuilt from it. An entry at index 0
    // of the list gets 1, since 0 means untested.
    testedList_ = item.tested;
    for (size_t slot = 0; slot < testedList_.size(); ++slot)
      tested_[testedList_[slot]] = static_cast<uint32_t>(slot + 1);
  }
  // A tree that tests its own attribute changes X's marks while a leaf reads
  // them: such a tree is walked entry by entry as written.
  literal_ = xIndex_ >= 0 && tested_[static_cast<size_t>(xIndex_)];
  // Entries whose marks the walk reads or changes are announced before it starts. The others
  // receive only a deferred mask, unless the walk is literal, when every leaf touches every entry.
  for (uint32_t i : testedList_) cx_.Use(cx_.attributes()[i]);
  if (xIndex_ >= 0) cx_.Use(cx_.attributes()[static_cast<size_t>(xIndex_)]);
  if (literal_) cx_.UseAll();
  deferred_.assign(w, 0);
  ls_.assign(w, 0);
  valid_.assign(w, 0);
  invalid_.assign(w, 0);
  notSet_.assign(w, 0);

  // One flat array with w words per slot: slot 2 with w = 3 uses words 6 to 8.
  owed_.assign(testedList_.size() * w, 0);
  owing_.assign(testedList_.size(), 0);

  std::vector<Word> set = cx_.TakeSet();
  cx_.FillSet(set, true);
  Walk(root, set);
  cx_.ReturnSet(std::move(set));
  // Leaves reached after an entry's last payment may still have left something owed, so each slot
  // is settled once more.
  for (size_t slot = 0; slot < testedList_.size(); ++slot) PaySlot(slot);

  // A literal walk leaves deferred_ empty, as its leaves have already dealt with the untested
  // entries.
  if (literal_) return;
  Word any = 0;
  for (Word d : deferred_) any |= d;
  if (!any) return;
  std::vector<CachedAttribute>& attrs = cx_.attributes();
  // Tested entries were paid above, and X got its marks at the leaves. An entry with pendingFull
  // set is passed over as well.
  for (size_t i = 0; i < n; ++i)
    if (!tested_[i] && static_cast<int32_t>(i) != xIndex_ && !attrs[i].pendingFull)
      cx_.DeferValid(attrs[i], deferred_.data());
}

// Goes depth first and notes the item of each decision node and the item a branch compares with.
// Items outside the group are ignored, and an item tested twice keeps its first slot.
void TreeWalk::CollectTested(const kb::TTreeNode& node) {
  auto note = [&](const kb::TItemId& id) {
    const int32_t i = cx_.Find(id);
    if (i >= 0 && !tested_[static_cast<size_t>(i)]) {
      testedList_.push_back(static_cast<uint32_t>(i));
      // The size after the push is the slot plus one, which keeps 0 free for untested entries.
      tested_[static_cast<size_t>(i)] = static_cast<uint32_t>(testedList_.size());
    }
  };
  if (node.outcomeKind == kNodeDecision) note(node.nodeItem);
  for (const kb::TTreeBranch& b : node.branches) {
    if (b.conditionKind == kConditionItem) note(b.conditionItem);
    CollectTested(*b.child);
  }
}

// Only leaves produce marks. The set is passed by reference and not changed here; Decision builds
// a separate one for each child.
void TreeWalk::Walk(const kb::TTreeNode& node, const std::vector<Word>& set) {
  switch (node.outcomeKind) {
    case kNodeLeaf:
      Leaf(node, set);
      break;
    case kNodeQuestion:
    case kNodeLabel:
      // These nodes test nothing, so the set goes on unchanged, but only when there is exactly one
      // branch to follow.
      if (node.branches.size() == 1) Walk(*node.branches.front().child, set);
      break;
    case kNodeDecision:
      Decision(node, set);
      break;
    default:
      break;
  }
}

// valid_ and invalid_: the viewpoints at which an on-path value is made valid
// and invalid at this leaf (valid_ is also the blanket "valid" of the values
// off the path).
void TreeWalk::LeafMasks(const kb::TTreeNode& leaf, const std::vector<Word>& set, bool ok,
                         bool selectedKnown) {
  const size_t w = cx_.W();
  if (xIndex_ < 0) {
    cx_.FillSet(ls_, true);
  } else {
    std::fill(ls_.begin(), ls_.end(), Word{0});
    const CachedAttribute& a = cx_.attributes()[static_cast<size_t>(xIndex_)];
    for (const kb::TOutcome& o : leaf.outcomes) {
      // The reserved outcome is not a value of X and so lends no support.
      if (o.valueId == kb::kReservedOutcomeId) continue;
      const int32_t e = cx_.FindValue(a, o.valueId);
      if (e < 0) continue;
      const Word* inv = cx_.invalid(static_cast<uint32_t>(e));
      // The leaf is supported at a viewpoint when at least one of its outcome values is not
      // invalid there, hence the union over the outcomes.
      for (size_t k = 0; k < w; ++k) ls_[k] |= ~inv[k];
    }
    // Inverting the marks also sets the bits beyond the last viewpoint; they are cut off so that
    // they never reach a mask.
    if (w) ls_[w - 1] &= cx_.LastWordMask();
  }
  // The two masks are disjoint and together make up the path's set. With set 0110, ls_ 0011 and ok
  // true, valid_ is 0010 and invalid_ is 0100; with ok false, valid_ is empty and invalid_ is the
  // whole set.
  for (size_t k = 0; k < w; ++k) {
    const Word support = ok ? ls_[k] : 0;
    valid_[k] = set[k] & support;
    invalid_[k] = set[k] & ~support;
  }
  if (selectedKnown) {
    // X's viewpoint is bit position - 1. There the leaf must not make path values invalid merely
    // because X's present value differs from its outcomes. Position 66 gives p = 65, which is bit
    // 1 of word 1. Leaf sets selectedKnown only when X is in the group, so the index is valid.
    const size_t p = cx_.attributes()[static_cast<size_t>(xIndex_)].position - 1;
    invalid_[p / 64] &= ~(Word{1} << (p % 64));
  }
}

// The order matters: X's outcome values are marked first, because LeafMasks derives the support
// from those very marks, and the values on the path are judged last with the masks it leaves.
void TreeWalk::Leaf(const kb::TTreeNode& leaf, const std::vector<Word>& set) {
  const size_t w = cx_.W();
  std::vector<CachedAttribute>& attrs = cx_.attributes();
  // A leaf with the reserved outcome supports nothing, unless X's known value decides the matter
  // below.
  bool ok = std::none_of(leaf.outcomes.begin(), leaf.outcomes.end(),
                         [](const kb::TOutcome& o) { return o.valueId == kb::kReservedOutcomeId; });
  bool selectedKnown = false;
  if (xIndex_ >= 0) {
    const CachedAttribute& a = attrs[static_cast<size_t>(xIndex_)];
    // Only a single-select list has one known value that can be compared with the outcomes. This
    // replaces the answer found above.
    if ((a.typeFlags & kb::kTypeList) && !(a.typeFlags & kb::kTypeMultiSelect) && a.selectedOk) {
      // The leaf holds for X's value when it is among the outcomes (a leaf
      // of several outcomes says "one of these", as a case row does).
      ok = std::any_of(leaf.outcomes.begin(), leaf.outcomes.end(),
                       [&](const kb::TOutcome& o) { return o.valueId == a.selectedId; });
      selectedKnown = true;
    }
    // X's outcome values: valid where the path is open, else invalid.
    for (size_t k = 0; k < w; ++k) notSet_[k] = ~set[k];
    if (w) notSet_[w - 1] &= cx_.LastWordMask();
    for (const kb::TOutcome& o : leaf.outcomes) {
      if (o.valueId == kb::kReservedOutcomeId) continue;
      const int32_t e = cx_.FindValue(a, o.valueId);
      if (e < 0) continue;
      cx_.RuleValid(static_cast<uint32_t>(e), set.data());
      cx_.RuleInvalidOutcome(static_cast<uint32_t>(e), notSet_.data());
    }
  }
  LeafMasks(leaf, set, ok, selectedKnown);

  auto onPathRules = [&](CachedAttribute& a, bool refreshPerValue) {
    // While several values are selected in a multi-select item, values of the other items on the
    // path go through the strict rules; that item itself keeps the ordinary ones.
    const bool strict = ms_.multiSelectMode && !kb::SameItemId(a.item, ms_.multiSelectItem);
    for (uint32_t j = 0; j < a.valueCount; ++j) {
      if (!cx_.value(a, j).onPath) continue;
      // When the entry is X itself, each rule may change the marks that ls_ was computed from, so
      // the masks are computed anew before each value.
      if (refreshPerValue) LeafMasks(leaf, set, ok, selectedKnown);
      const uint32_t v = a.firstValue + j;
      if (strict) {
        cx_.RuleValidStrict(v, valid_.data());
        cx_.RuleInvalidStrict(v, invalid_.data());
      } else {
        cx_.RuleValid(v, valid_.data());
        cx_.RuleInvalidPath(v, invalid_.data());
      }
    }
  };
  auto offPathRules = [&](CachedAttribute& a) {
    // Without ok, valid_ is empty, so there would be nothing to grant.
    if (!ok) return;
    for (uint32_t j = 0; j < a.valueCount; ++j) cx_.RuleValid(a.firstValue + j, valid_.data());
  };

  // Entries are handled in group order. X is judged by its path flags even when it is off the
  // path, and the masks are refreshed after it because the entries that follow must see its
  // changed marks.
  if (literal_) {
    for (size_t i = 0; i < attrs.size(); ++i) {
      CachedAttribute& a = attrs[i];
      const bool isX = static_cast<int32_t>(i) == xIndex_;
      if (!a.onPath && !isX) {
        offPathRules(a);
      } else {
        onPathRules(a, isX);
        if (isX) LeafMasks(leaf, set, ok, selectedKnown);
      }
    }
    return;
  }
  for (size_t slot = 0; slot < testedList_.size(); ++slot) {
    CachedAttribute& a = attrs[testedList_[slot]];
    if (!a.onPath) {
      // Being off the path only earns "valid", which can wait. Adding to the mask costs one pass
      // over its words instead of one rule per value at each leaf.
      if (ok) Owe(slot, valid_.data());
    } else {
      // The debt comes from earlier leaves, so it must be applied before this leaf's rules, which
      // may make the same values invalid.
      PaySlot(slot);
      onPathRules(a, false);
    }
  }
  if (ok)
    for (size_t k = 0; k < w; ++k) deferred_[k] |= valid_[k];
}

void TreeWalk::Owe(size_t slot, const Word* mask) {
  const size_t w = cx_.W();
  // Adds to what is already owed: 0011 and then 0110 leave 0111, paid later in one go.
  Word* owed = &owed_[slot * w];
  for (size_t k = 0; k < w; ++k) owed[k] |= mask[k];
  owing_[slot] = 1;
}

void TreeWalk::PaySlot(size_t slot) {
  if (!owing_[slot]) return;
  // The flag and the mask are both cleared, so the next Owe starts from an empty mask and no
  // viewpoint is granted a second time after a later "invalid".
  owing_[slot] = 0;
  const CachedAttribute& a = cx_.attributes()[testedList_[slot]];
  Word* owed = &owed_[slot * cx_.W()];
  for (uint32_t j = 0; j < a.valueCount; ++j) cx_.RuleValid(a.firstValue + j, owed);
  std::fill_n(owed, cx_.W(), Word{0});
}

// Takes an entry index, not a slot; entries the tree does not test have no debt.
void TreeWalk::Pay(uint32_t entry) {
  if (!literal_ && tested_[entry]) PaySlot(tested_[entry] - 1);
}

// Adds to s the viewpoints at which value v can carry the branch. A value that was not found
// (negative v) adds nothing, so a branch without any known value ends up with an empty set.
void TreeWalk::CollectSupport(const CachedAttribute& t, int32_t v, std::vector<Word>& s,
                              bool effective) {
  if (v < 0) return;
  // The marks are read below, so the debt comes first. The index is computed from the address, so
  // t must be an element of the context's attribute vector, not a copy.
  Pay(static_cast<uint32_t>(&t - cx_.attributes().data()));
  const size_t w = cx_.W();
  if (t.constrains && !effective) {
    const Word* inv = cx_.invalid(static_cast<uint32_t>(v));
    const Word* tch = cx_.touched(static_cast<uint32_t>(v));
    // A viewpoint is lost only where the value is invalid and not touched. With inv 1100 and tch
    // 0100, the word added is 0111 in those four bits.
    for (size_t k = 0; k < w; ++k) s[k] |= ~(inv[k] & ~tch[k]);
  } else {
    // A value of an entry that does not constrain, or of a branch that holds for the known value,
    // is open at every viewpoint, whatever its marks say.
    for (size_t k = 0; k < w; ++k) s[k] = ~Word{0};
  }
  if (w) s[w - 1] &= cx_.LastWordMask();
}

void TreeWalk::MarkOnPath(CachedAttribute& a) {
  a.onPath = true;
  cx_.NotePathEntry(static_cast<uint32_t>(&a - cx_.attributes().data()));
}

// Called with on set before the child is walked and with on cleared after it. It also claims the
// listed values, which is how a later branch with id 0 knows what is left over.
void TreeWalk::MarkBranchPath(CachedAttribute& t, int32_t t2, const kb::TTreeBranch& b, bool on) {
  cx_.NotePathEntry(static_cast<uint32_t>(&t - cx_.attributes().data()));
  auto set = [&](int32_t v) {
    if (v >= 0) cx_.values()[static_cast<size_t>(v)].onPath = on;
  };
  switch (b.conditionKind) {
    case kConditionValues:
      if (TakesComplement(b)) {
        for (uint32_t j = 0; j < t.valueCount; ++j) {
          CachedValue& value = cx_.value(t, j);
          if (Contains(b.conditionValues, value.valueId)) continue;
          value.onPath = on;
          value.claimed = true;
        }
        break;
      }
      for (int32_t id : b.conditionValues) {
        if (id != 0) {
          const int32_t v = cx_.FindValue(t, id);
          if (v < 0) continue;
          cx_.values()[static_cast<size_t>(v)].onPath = on;
          cx_.values()[static_cast<size_t>(v)].claimed = true;
        } else {
          // Id 0 stands for the values not claimed so far at this node. With values 1, 2, 3 and
          // the branches {1} and {0}, the first claims 1 and the second flags 2 and 3.
          for (uint32_t j = 0; j < t.valueCount; ++j)
            if (!cx_.value(t, j).claimed) cx_.value(t, j).onPath = on;
        }
      }
      break;
    case kConditionNumber:
      set(cx_.FindValue(t, 0));
      break;
    case kConditionItem:
      set(cx_.FindValue(t, 0));
      if (t2 >= 0) {
        CachedAttribute& a2 = cx_.attributes()[static_cast<size_t>(t2)];
        cx_.NotePathEntry(static_cast<uint32_t>(t2));
        set(cx_.FindValue(a2, 0));
      }
      break;
    case kConditionNumbers:
      for (size_t i = 0; i < kb::BranchNumberCount(b); ++i)
        set(cx_.FindValueByNumber(t, kb::BranchNumberAt(b, i)));
      break;
    default:
      break;
  }
}

// Settles whether the item's value is known, then takes the branches in order. For each it decides
// whether the branch holds, collects the viewpoints its values support and walks the child with
// the narrowed set. Branch order matters, because found, claimed and the multi-select state carry
// over from one branch to the next.
void TreeWalk::Decision(const kb::TTreeNode& node, const std::vector<Word>& set) {
  if (node.branches.empty()) return;
  const int32_t ti = cx_.Find(node.nodeItem);
  if (ti < 0) {
    UncachedDecision(node, set);
    return;
  }
  const size_t w = cx_.W();
  CachedAttribute& t = cx_.attributes()[static_cast<size_t>(ti)];
  const bool numeric = t.typeFlags & kb::kTypeNumericObject;
  const bool multi = t.typeFlags & kb::kTypeMultiSelect;
  // The first branch's comparison decides how the selection is prepared for the whole node; each
  // branch's own comparison is applied again in the loop.
  const uint8_t op1 = node.branches.front().compareKind;
  std::vector<int32_t> selection;
  int32_t t2 = -1;
  bool known = false;
  int32_t s = 0;
  double num = 0;
  if (!numeric) {
    known = t.selectedOk;
    s = known ? t.selectedId : 0;
    if (multi) {
      known = t.selectionOk;
      selection = t.selection;
      if (selection.empty()) known = false;
      if (selection.size() > 1) ms_.multiSelectItem = t.item;
      // An unknown selection leaves the mode as an earlier node set it.
      if (known) ms_.multiSelectMode = selection.size() > 1;
      if (!selection.empty()) {
        ms_.firstSelectedBranch = -1;
        // The loop does not stop at a hit, so if several branches list the first selected value,
        // the last of them counts.
        for (size_t b = 0; b < node.branches.size(); ++b) {
          const kb::TTreeBranch& br = node.branches[b];
          if (HasIdList(br) && selection.front() != 0 &&
              Contains(br.conditionValues, selection.front()))
            ms_.firstSelectedBranch = static_cast<int32_t>(b);
        }
      }
      static const std::vector<int32_t> kNone;
      // With an empty selection the index may stem from an earlier node, so it is checked against
      // this node's branches before use.
      const int32_t fsb = ms_.firstSelectedBranch;
      const std::vector<int32_t>& fsbIds =
          fsb >= 0 && static_cast<size_t>(fsb) < node.branches.size() &&
                  HasIdList(node.branches[static_cast<size_t>(fsb)])
              ? node.branches[static_cast<size_t>(fsb)].conditionValues
              : kNone;
      // Sets are compared as a whole when the branch found lists several ids, or when the
      // comparison needs it even for one id. With selection {1,2} and ids {1,2,3}, subset and
      // overlap hold, while equality and superset fail.
      if (fsbIds.size() > 1 || op1 == kOpSubset || op1 == kOpSuperset) {
        if (!selection.empty()) {
          t.setCompare = false;
          ms_.multiSelectItem = t.item;
          switch (op1) {
            case kOpEqual:
              ms_.multiSelectMode = false;
              t.setCompare = true;
              ms_.setMatch = selection.size() == fsbIds.size() && AllIn(selection, fsbIds);
              break;
            case kOpSubset:
              ms_.setMatch = AllIn(selection, fsbIds);
              ms_.multiSelectMode = false;
              t.setCompare = true;
              break;
            case kOpSuperset:
              t.setCompare = true;
              ms_.multiSelectMode = false;
              ms_.setMatch = AllIn(fsbIds, selection);
              break;
            case kOpOverlaps:
              t.setCompare = true;
              ms_.multiSelectMode = false;
              ms_.setMatch = AnyIn(selection, fsbIds);
              break;
            default:
              break;
          }
        }
      } else if (known) {
        t.setCompare = false;
      }
    }
  } else {
    known = t.numberOk;
    num = t.liveNumber;
  }

  double cmp = 0;
  // The compared item is taken from the first branch and its number serves the whole node. If that
  // number cannot be read, the node is treated as unknown and every branch stays possible.
  if (node.branches.front().conditionKind == kConditionItem) {
    if (!numeric) return;
    const kb::TItemId& other = node.branches.front().conditionItem;
    t2 = cx_.Find(other);
    kb::TItemRef ref;
    if (!kb::FindItemById(cx_.kq, other, ref) || !kb::GetNumericValue(cx_.kq, ref, cmp))
      known = false;
  }

  bool found = false;
  // Claims are counted per node, so those left by another node must go before the first branch is
  // looked at.
  for (uint32_t j = 0; j < t.valueCount; ++j) cx_.value(t, j).claimed = false;
  const size_t last = node.branches.size() - 1;
  for (size_t bi = 0; bi < node.branches.size(); ++bi) {
    const kb::TTreeBranch& b = node.branches[bi];
    bool skip = false;
    bool match = false;
    if (!known) {
      // With an unknown value each branch is possible, but effective stays false, so the values'
      // marks still limit its viewpoints.
      match = true;
    } else {
      switch (b.conditionKind) {
        case kConditionValues: {
          // A single selected id takes precedence; the selection list is consulted only when there
          // is none.
          auto isSelected = [&](int32_t id) { return s != 0 ? id == s : Contains(selection, id); };
          if (TakesComplement(b)) {
            for (uint32_t j = 0; j < t.valueCount && !match; ++j) {
              const int32_t id = cx_.value(t, j).valueId;
              if (isSelected(id) && !Contains(b.conditionValues, id)) match = true;
            }
            if (match) found = true;
          } else {
            for (int32_t id : b.conditionValues) {
              // Id 0 hits only if no earlier branch or id took the known value. With value 3 and
              // the branches {1}, {2}, {0}, only the third matches.
              const bool hit = id != 0 ? cx_.FindValue(t, id) >= 0 && isSelected(id) : !found;
              if (hit) {
                match = true;
                found = true;
                break;
              }
            }
          }
          // Here the comparison is made against this branch's own ids, replacing the setMatch
          // prepared before the loop.
          const uint8_t op = b.compareKind;
          if (op == kOpSuperset || op == kOpSubset || op == kOpOverlaps ||
              (op == kOpEqual && multi && b.conditionValues.size() > 1 && selection.size() > 1)) {
            const std::vector<int32_t>& ids = b.conditionValues;
            switch (op) {
              case kOpEqual:
                t.setCompare = true;
                ms_.setMatch = selection.size() == ids.size() && AllIn(selection, ids);
                break;
              case kOpSuperset:
                t.setCompare = true;
                ms_.multiSelectMode = false;
                ms_.setMatch = AllIn(ids, selection);
                if (ms_.setMatch) ms_.supersetCount += 1;
                break;
              case kOpSubset:
                ms_.setMatch = AllIn(selection, ids);
                ms_.multiSelectMode = false;
                t.setCompare = true;
                break;
              case kOpOverlaps:
                t.setCompare = true;
                ms_.multiSelectMode = false;
                ms_.setMatch = AnyIn(selection, ids);
                break;
              default:
                break;
            }
          }
          break;
        }
        case kConditionNumbers:
          for (size_t i = 0; i < kb::BranchNumberCount(b) && !match; ++i)
            match = num == kb::BranchNumberAt(b, i);
          break;
        case kConditionNumber:
          match = kb::CompareTreeNumbers(num, b.compareKind, b.low);
          // A failed numeric comparison drops the branch altogether, whereas a value-list branch
          // that does not match is still walked with a narrowed set.
          skip = !match;
          break;
        case kConditionItem:
          match = kb::CompareTreeNumbers(num, b.compareKind, cmp);
          skip = !match;
          break;
        default:
          // A branch without a condition holds for any value.
          match = b.conditionKind < kConditionValues;
          break;
      }
    }
    if (b.compareKind == kOpSubset) ms_.multiSelectMode = false;

    std::vector<Word> support = cx_.TakeSet();
    cx_.FillSet(support, false);
    // True while the branch holds for the known value; CollectSupport then ignores the marks. The
    // set comparisons below may still change it, and they keep match in step because closeOthers
    // depends on it.
    bool effective = known && match;
    if (known && t.setCompare) {
      // The last branch serves as the fallback: it is made to hold once the set comparison of an
      // earlier branch has failed.
      if (!effective && !ms_.noFailedSetMatch && bi == last) {
        effective = true;
        match = true;
      }
      const uint8_t op = b.compareKind;
      // Listing one selected value is not enough when whole sets are compared. With selection
      // {1,2} and an equality branch {1,3}, id 1 hits but the sets differ, so the branch is
      // withdrawn and the last one can take over.
      if (effective && bi != last &&
          (op == kOpEqual || op == kOpSubset || op == kOpSuperset || op == kOpOverlaps) &&
          !ms_.setMatch) {
        effective = false;
        match = false;
        ms_.noFailedSetMatch = false;
      }
    }
    // After one superset branch has held, a further branch is withdrawn while only one superset
    // match has been counted. From the second match on, both stand and multiSelectMode is switched
    // on.
    if (multi && op1 == kOpSuperset) {
      if (effective && ms_.supersetSeen) {
        if (ms_.supersetCount == 1) {
          effective = false;
          match = false;
          ms_.multiSelectMode = false;
        }
      } else if (effective && ms_.setMatch && !ms_.supersetSeen) {
        ms_.supersetSeen = true;
      }
      if (ms_.supersetCount > 1) ms_.multiSelectMode = true;
    }

    switch (b.conditionKind) {
      case kConditionValues:
        if (TakesComplement(b)) {
          for (uint32_t j = 0; j < t.valueCount; ++j)
            if (!Contains(b.conditionValues, cx_.value(t, j).valueId))
              CollectSupport(t, static_cast<int32_t>(t.firstValue + j), support, effective);
          break;
        }
        for (int32_t id : b.conditionValues) {
          if (id != 0) {
            CollectSupport(t, cx_.FindValue(t, id), support, effective);
          } else {
            // This runs before MarkBranchPath claims the branch's own values, so only those of
            // earlier branches are left out.
            for (uint32_t j = 0; j < t.valueCount; ++j)
              if (!cx_.value(t, j).claimed)
                CollectSupport(t, static_cast<int32_t>(t.firstValue + j), support, effective);
          }
        }
        break;
      case kConditionNumbers:
        for (size_t i = 0; i < kb::BranchNumberCount(b); ++i)
          CollectSupport(t, cx_.FindValueByNumber(t, kb::BranchNumberAt(b, i)), support, effective);
        break;
      case kConditionSetIds:
        // Without a set comparison that holds, such a branch collects no support, and its child is
        // walked with an empty set.
        if (t.setCompare && effective)
          for (int32_t id : b.conditionValues)
            CollectSupport(t, cx_.FindValue(t, id), support, effective);
        break;
      default:
        CollectSupport(t, cx_.FindValue(t, 0), support, effective);
        break;
    }

    // The child's viewpoints: open here, supported by the branch's values,
    // and, when the branch does not hold for the known value, only those of
    // the tested attribute itself (and its value-level properties).
    std::vector<Word> child = cx_.TakeSet();
    const bool closeOthers = known && !match;
    // A child's set is never larger than its parent's, so viewpoints closed higher up stay closed
    // all the way to the leaf.
    for (size_t k = 0; k < w; ++k) child[k] = set[k] & support[k];
    if (closeOthers) {
      const Word* family = cx_.Family(static_cast<uint32_t>(ti));
      for (size_t k = 0; k < w; ++k) child[k] &= family[k];
    }
    cx_.ReturnSet(std::move(support));

    if (!skip) {
      // The flags have to be in place before the walk, because the leaves below tell path values
      // from the others by them, and must be gone before the next branch is walked.
      MarkBranchPath(t, t2, b, true);
      MarkOnPath(t);
      if (t2 >= 0) MarkOnPath(cx_.attributes()[static_cast<size_t>(t2)]);
      Walk(*b.child, child);
      t.onPath = false;
      if (t2 >= 0) cx_.attributes()[static_cast<size_t>(t2)].onPath = false;
      MarkBranchPath(t, t2, b, false);
    }
    cx_.ReturnSet(std::move(child));
  }
}

// A node on an item outside the group: the item's own value decides which
// branches go on, and nothing is marked for it.
void TreeWalk::UncachedDecision(const kb::TTreeNode& node, const std::vector<Word>& set) {
  tKqinstance& kq = cx_.kq;
  kb::TItemRef ref;
  kb::TBranchOperand tested;
  kb::TValueList list;
  std::vector<int32_t> ids;
  std::string name;
  if (kb::FindItemById(kq, node.nodeItem, ref) && kb::IsItemKnown(kq, ref)) {
    tested.known = true;
    tested.numeric = kb::GetItemTypeFlags(kq, ref) & kb::kTypeNumericObject;
    if (tested.numeric) {
      // A number that cannot be read makes the item unknown again, so all branches are followed.
      tested.known = kb::GetNumericValue(kq, ref, tested.number);
    } else {
      int32_t id = 0;
      kb::GetSelectedValue(kq, ref, name, id);
      kb::GetSelectedValues(kq, ref, list);
      for (const kb::TValueListEntry& e : list.entries) ids.push_back(e.id);
      tested.ids = ids;
      tested.name = name;
    }
  }
  for (const kb::TTreeBranch& b : node.branches) {
    bool follow = true;
    if (tested.known) {
      kb::TBranchOperand compared;
      kb::TValueList otherList;
      std::vector<int32_t> otherIds;
      std::string otherName;
      kb::TItemRef otherRef;
      if (b.conditionKind == kConditionItem && kb::FindItemById(kq, b.conditionItem, otherRef) &&
          kb::IsItemKnown(kq, otherRef)) {
        compared.known = true;
        // The other item is read in the tested item's form, as a number or as a name, so that both
        // sides can be compared.
        compared.numeric = tested.numeric;
        if (compared.numeric) {
          compared.known = kb::GetNumericValue(kq, otherRef, compared.number);
        } else {
          int32_t id = 0;
          kb::GetSelectedValue(kq, otherRef, otherName, id);
          compared.name = otherName;
        }
      }
      const kb::TBranchMatch m =
          kb::MatchTreeBranch(b, tested, compared.known ? &compared : nullptr);
      // Only a definite "no" stops a branch; any other answer lets it go on. The set is passed on
      // whole, since an item outside the group has no marks to narrow it with.
      follow = m != kb::TBranchMatch::kNo;
    }
    if (follow) Walk(*b.child, set);
  }
}

}  // namespace

// The item keeps the list of tested entries between calls, so it must be used with the same tree
// and the same group each time; the list is reused without being checked against root.
void EvaluateTreeValidValues(Context& cx, const kb::TItemId& x, const kb::TTreeNode& root,
                             EvaluationItem& item) {
  TreeWalk walk(cx, x);
  walk.Run(root, item);
}

}  // namespace kq::inference::vv
