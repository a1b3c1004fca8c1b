#include "server/inference/tree_preparation.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/text_case.h"
#include "server/inference/constraint_network.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/error_log.h"
#include "server/kb/values/item_operations.h"

namespace kq::inference {
namespace {

constexpr uint8_t kNodeDecision = 0;
constexpr uint8_t kNodeOutcome = 1;
constexpr uint8_t kNodeQuestion = 2;
constexpr uint8_t kNodeLabel = 3;
constexpr uint8_t kConditionAny = 1;
constexpr uint8_t kConditionValues = 3;
constexpr uint8_t kConditionNumber = 4;
constexpr uint8_t kConditionItem = 5;
constexpr uint8_t kConditionNumbers = 6;

struct ItemInfo {
  bool found = false;
  kb::TItemRef ref;
  uint32_t flags = 0;
};

ItemInfo LookUp(tKqinstance& kq, const kb::TItemId& id) {
  ItemInfo info;
  info.found = kb::FindItemById(kq, id, info.ref);
  if (info.found) info.flags = kb::GetItemTypeFlags(kq, info.ref);
  return info;
}

bool IsAnyBranch(const kb::TTreeBranch& b) {
  return b.conditionKind < kConditionValues;
}

// Takes the continuation out of the node's first branch and deletes it.
std::unique_ptr<kb::TTreeNode> TakeFirstContinuation(kb::TTreeNode& node) {
  std::unique_ptr<kb::TTreeNode> child = std::move(node.branches.front().child);
  kb::DeleteTreeBranch(node, 1);
  return child;
}

// A decision node on `item` as the child of a new branch.
kb::TTreeNode& MakeDecisionChild(kb::TTreeBranch& branch, const kb::TItemId& item) {
  branch.child->outcomeKind = kNodeDecision;
  branch.child->nodeItem = item;
  return *branch.child;
}

class Preparer {
 public:
  Preparer(tKqinstance& kq, kb::TUSCObject& owner, size_t nodes)
      : kq_(kq), owner_(owner), nodes_(nodes) {}

  // False when the tree grows beyond the budget; the walk stops there.
  bool Prepare(kb::TTreeNode& node);

 private:
  bool Charge(size_t added) {
    nodes_ += added;
    return nodes_ <= kMaxPreparedTreeNodes;
  }
  void MarkInvalidOutcomes(kb::TTreeNode& node);
  bool ExpandListComparison(kb::TTreeNode& node, const ItemInfo& tested);
  bool ExpandPropertyTest(kb::TTreeNode& node, const ItemInfo& tested);
  bool ExpandPropertyComparison(kb::TTreeNode& node, const kb::TItemId& compared, uint8_t op1,
                                std::unique_ptr<kb::TTreeNode> c1,
                                std::unique_ptr<kb::TTreeNode> c2,
                                const std::vector<double>& numbers);
  bool ClaimRemainingValues(kb::TTreeNode& node, const ItemInfo& tested);

  tKqinstance& kq_;
  kb::TUSCObject& owner_;
  size_t nodes_;
};

void Preparer::MarkInvalidOutcomes(kb::TTreeNode& node) {
  const kb::TUSCProperty* invalid = kb::FindUSCValueProperty(owner_, kb::kPropInvalidOutcome);
  if (!invalid) return;
  for (kb::TOutcome& o : node.outcomes) {
    if (o.valueId == kb::kReservedOutcomeId) continue;
    const int32_t n = kb::FindUSCValueById(owner_, o.valueId);
    if (n > 0 && kb::GetUSCBool(kb::GetUSCValueRecord(owner_, n), *invalid))
      o.valueId = kb::kReservedOutcomeId;
  }
}

// A single-select list compared with another list object: one value-list
// branch per value of the tested object, each testing the other object's
// value of the same (boolean-normalised) name.
bool Preparer::ExpandListComparison(kb::TTreeNode& node, const ItemInfo& tested) {
  const kb::TTreeBranch& first = node.branches.front();
  const uint8_t op = first.compareKind;
  if (node.branches.size() < 2 || (op != kb::kCompareEqual && op != kb::kCompareNotEqual))
    return true;
  const kb::TItemId otherId = first.conditionItem;
  const ItemInfo other = LookUp(kq_, otherId);
  if (!other.found) return true;
  kb::ScopedObjectData a(kq_, tested.ref);
  kb::ScopedObjectData b(kq_, other.ref);
  if (!a || !b) return true;

  std::unique_ptr<kb::TTreeNode> c1 = TakeFirstContinuation(node);
  std::unique_ptr<kb::TTreeNode> c2 = TakeFirstContinuation(node);
  if (op != kb::kCompareEqual) std::swap(c1, c2);
  const size_t size1 = kb::CountTreeNodes(*c1);
  const size_t size2 = kb::CountTreeNodes(*c2);
  nodes_ -= size1 + size2;

  std::vector<std::string> otherNames;
  for (int32_t n = 1; n <= b->valueCount; ++n)
    otherNames.push_back(NormaliseBooleanText(kb::GetUSCValueName(*b.get(), n)));
  bool unmatched = false;
  for (int32_t n = 1; n <= a->valueCount; ++n) {
    const std::string name = NormaliseBooleanText(kb::GetUSCValueName(*a.get(), n));
    size_t m = 0;
    while (m < otherNames.size() && otherNames[m] != name) ++m;
    if (m == otherNames.size()) {
      unmatched = true;
      continue;
    }
    if (!Charge(1 + size1 + size2)) return false;
    kb::TTreeBranch& branch = kb::AddTreeBranch(node, kConditionValues);
    kb::AddBranchValue(branch, kb::GetUSCValueId(*a.get(), n));
    kb::TTreeNode& test = MakeDecisionChild(branch, otherId);
    kb::TTreeBranch& same = kb::AddTreeBranch(test, kConditionValues);
    kb::AddBranchValue(same, kb::GetUSCValueId(*b.get(), static_cast<int32_t>(m) + 1));
    kb::CopyTreeNode(*c1, *same.child);
    kb::CopyTreeNode(*c2, *kb::AddTreeBranch(test, kConditionAny).child);
  }
  if (unmatched) {
    if (!Charge(size2)) return false;
    kb::CopyTreeNode(*c2, *kb::AddTreeBranch(node, kConditionAny).child);
  }
  return true;
}

// A numeric value-level property compared with another item, per distinct
// number x of the property: "x" leads to a test of the other item against x.
bool Preparer::ExpandPropertyComparison(kb::TTreeNode& node, const kb::TItemId& compared,
                                        uint8_t op1, std::unique_ptr<kb::TTreeNode> c1,
                                        std::unique_ptr<kb::TTreeNode> c2,
                                        const std::vector<double>& numbers) {
  const uint8_t op2 = NegateOperator(op1, true);
  const size_t size1 = kb::CountTreeNodes(*c1);
  const size_t size2 = kb::CountTreeNodes(*c2);
  std::vector<kb::TTreeBranch> rest;
  for (auto& b : node.branches) rest.push_back(std::move(b));
  node.branches.clear();
  for (double x : numbers) {
    if (!Charge(1 + size1 + size2)) return false;
    kb::TTreeBranch& branch = kb::AddTreeBranch(node, kConditionNumbers);
    kb::AppendBranchNumber(branch, x);
    branch.low = x;
    kb::TTreeNode& test = MakeDecisionChild(branch, compared);
    kb::TTreeBranch& holds = kb::AddTreeBranch(test, kConditionNumber);
    holds.compareKind = op1;
    holds.low = x;
    kb::CopyTreeNode(*c1, *holds.child);
    kb::TTreeBranch& fails = kb::AddTreeBranch(test, kConditionNumber);
    fails.compareKind = op2;
    fails.low = x;
    kb::CopyTreeNode(*c2, *fails.child);
  }
  node.nodeWord1 = kExpandedComparisonMark;
  node.nodeWord2 = static_cast<int32_t>(numbers.size());
  for (auto& b : rest) node.branches.push_back(std::move(b));
  return true;
}

bool Preparer::ExpandPropertyTest(kb::TTreeNode& node, const ItemInfo& tested) {
  kb::TItemId ownerId;
  kb::GetRefBaseItemId(kq_, tested.ref, ownerId);
  const int32_t propertyId = kb::GetRefPropertyId(kq_, tested.ref);
  kb::TItemRef ownerRef;
  if (!kb::FindItemById(kq_, ownerId, ownerRef)) return true;
  kb::ScopedObjectData owner(kq_, ownerRef);
  kb::TNumberList list;
  if (!owner || !kb::CollectPropertyNumbers(*owner.get(), propertyId, list)) return true;

  // Preparing again: rebuild an expanded comparison from its first copy.
  if (node.nodeWord1 == kExpandedComparisonMark) {
    const size_t made = static_cast<size_t>(node.nodeWord2);
    if (made == 0 || made > node.branches.size()) return true;
    kb::TTreeNode& test = *node.branches.front().child;
    if (test.outcomeKind != kNodeDecision || test.branches.size() < 2) return true;
    const kb::TItemId compared = test.nodeItem;
    const uint8_t op1 = test.branches[0].compareKind;
    std::unique_ptr<kb::TTreeNode> c1 = std::move(test.branches[0].child);
    std::unique_ptr<kb::TTreeNode> c2 = std::move(test.branches[1].child);
    nodes_ -= kb::CountTreeNodes(*c1) + kb::CountTreeNodes(*c2);
    for (size_t i = 0; i < made; ++i) {
      nodes_ -= kb::CountTreeNodes(*node.branches.front().child);
      kb::DeleteTreeBranch(node, 1);
    }
    return ExpandPropertyComparison(node, compared, op1, std::move(c1), std::move(c2),
                                    list.numbers);
  }

  kb::TTreeBranch& first = node.branches.front();
  const uint8_t op = first.compareKind;
  switch (first.conditionKind) {
    case kConditionItem: {
      if (node.branches.size() < 2) return true;
      const kb::TItemId compared = first.conditionItem;
      std::unique_ptr<kb::TTreeNode> c1 = TakeFirstContinuation(node);
      std::unique_ptr<kb::TTreeNode> c2 = TakeFirstContinuation(node);
      nodes_ -= kb::CountTreeNodes(*c1) + kb::CountTreeNodes(*c2);
      // "property op item" is "item mirror(op) property".
      return ExpandPropertyComparison(node, compared, MirrorOperator(op, false), std::move(c1),
                                      std::move(c2), list.numbers);
    }
    case kConditionNumber:
    case kConditionNumbers: {
      const double n = first.low;
      for (auto& b : node.branches) {
        b.conditionKind = kConditionNumbers;
        b.conditionValues.clear();
        if (first.conditionKind == kConditionNumber) b.low = n;
      }
      for (double x : list.numbers) {
        const size_t target = kb::CompareTreeNumbers(x, op, n) ? 0 : 1;
        if (target < node.branches.size()) kb::AppendBranchNumber(node.branches[target], x);
      }
      return true;
    }
    default:
      return true;
  }
}

// Whether a value-list branch names the value in its list (id 0 names every
// value), whatever its comparison.
bool ListNames(const kb::TTreeBranch& b, int32_t valueId) {
  if (b.conditionKind != kConditionValues) return false;
  for (int32_t id : b.conditionValues)
    if (id == valueId || id == 0) return true;
  return false;
}

// The first otherwise-branch of a list test (the one a walk reaches) becomes
// a value list of every value no branch before it takes, so that the walk
// answers as before; a node prepared before keeps the branch it made so and
// adds to it only values it lacks. A node without one gets a branch with an
// empty outcome for the values that no value-list branch names: a value that
// only a "<>" list names matches no branch, and the walk reports the tree
// incomplete for it.
bool Preparer::ClaimRemainingValues(kb::TTreeNode& node, const ItemInfo& tested) {
  kb::ScopedObjectData list(kq_, tested.ref);
  if (!list) return true;
  size_t otherwise = node.branches.size();
  const bool claimedBefore =
      node.nodeWord1 == kClaimedOtherwiseMark && node.nodeWord2 >= 0 &&
      static_cast<size_t>(node.nodeWord2) < node.branches.size() &&
      node.branches[static_cast<size_t>(node.nodeWord2)].conditionKind == kConditionValues;
  if (claimedBefore) {
    otherwise = static_cast<size_t>(node.nodeWord2);
  } else {
    for (size_t i = 0; i < node.branches.size() && otherwise == node.branches.size(); ++i)
      if (IsAnyBranch(node.branches[i])) otherwise = i;
  }
  const bool hasOtherwise = otherwise < node.branches.size();
  std::vector<int32_t> claimed;
  for (int32_t n = 1; n <= list->valueCount; ++n) {
    const int32_t id = kb::GetUSCValueId(*list.get(), n);
    bool covered = false;
    if (hasOtherwise) {
      covered = ListNames(node.branches[otherwise], id);
      for (size_t i = 0; i < otherwise && !covered; ++i)
        covered = kb::ValueListTakes(node.branches[i], id);
    } else {
      for (size_t i = 0; i < node.branches.size() && !covered; ++i)
        covered = ListNames(node.branches[i], id);
    }
    if (!covered) claimed.push_back(id);
  }
  if (claimed.empty()) return true;
  kb::TTreeBranch* target = nullptr;
  if (!hasOtherwise) {
    if (!Charge(1)) return false;
    target = &kb::AddTreeBranch(node, kConditionValues);
  } else {
    if (!claimedBefore) {
      for (auto& b : node.branches) {
        if (!IsAnyBranch(b)) continue;
        b.conditionKind = kConditionValues;
        b.compareKind = kb::kCompareEqual;
        b.conditionValues.clear();
      }
      node.nodeWord1 = kClaimedOtherwiseMark;
      node.nodeWord2 = static_cast<int32_t>(otherwise);
    }
    target = &node.branches[otherwise];
  }
  for (int32_t id : claimed) kb::AddBranchValue(*target, id);
  return true;
}

bool Preparer::Prepare(kb::TTreeNode& node) {
  if (node.outcomeKind == kNodeOutcome) {
    MarkInvalidOutcomes(node);
    return true;
  }
  if (node.branches.empty()) return true;
  if (node.outcomeKind == kNodeQuestion || node.outcomeKind == kNodeLabel)
    return Prepare(*node.branches.front().child);
  if (node.outcomeKind == kNodeDecision) {
    ItemInfo tested = LookUp(kq_, node.nodeItem);
    if (tested.found) {
      const uint8_t firstKind = node.branches.front().conditionKind;
      const bool singleList =
          (tested.flags & kb::kTypeObjectWithValues) && !(tested.flags & kb::kTypeMultiSelect);
      if (singleList && firstKind == kConditionItem) {
        if (!ExpandListComparison(node, tested)) return false;
      } else if ((tested.flags & kb::kTypeNumericObject) &&
                 !(tested.flags & kb::kTypeValueProperty) && firstKind == kConditionItem) {
        const kb::TItemId otherId = node.branches.front().conditionItem;
        const ItemInfo other = LookUp(kq_, otherId);
        if (other.found && (other.flags & kb::kTypeValueProperty)) {
          // Test the property against this item instead.
          node.branches.front().conditionItem = node.nodeItem;
          node.nodeItem = otherId;
          for (auto& b : node.branches)
            if (b.conditionKind == kConditionItem)
              b.compareKind = MirrorOperator(b.compareKind, false);
          tested = other;
        }
      }
      if ((tested.flags & kb::kTypeNumericObject) && (tested.flags & kb::kTypeValueProperty) &&
          !node.branches.empty())
        if (!ExpandPropertyTest(node, tested)) return false;
      if (tested.flags & kb::kTypeObjectWithValues)
        if (!ClaimRemainingValues(node, tested)) return false;
    }
  }
  for (auto& b : node.branches)
    if (!Prepare(*b.child)) return false;
  return true;
}

}  // namespace

uint8_t MirrorOperator(uint8_t op, bool alsoEquality) {
  switch (op) {
    case kb::kCompareLess:
      return kb::kCompareGreater;
    case kb::kCompareGreater:
      return kb::kCompareLess;
    case kb::kCompareGreaterEqual:
      return kb::kCompareLessEqual;
    case kb::kCompareLessEqual:
      return kb::kCompareGreaterEqual;
    case kb::kCompareEqual:
      return alsoEquality ? uint8_t{kb::kCompareNotEqual} : op;
    case kb::kCompareNotEqual:
      return alsoEquality ? uint8_t{kb::kCompareEqual} : op;
    default:
      return op;
  }
}

uint8_t NegateOperator(uint8_t op, bool alsoEquality) {
  switch (op) {
    case kb::kCompareLess:
      return kb::kCompareGreaterEqual;
    case kb::kCompareGreaterEqual:
      return kb::kCompareLess;
    case kb::kCompareLessEqual:
      return kb::kCompareGreater;
    case kb::kCompareGreater:
      return kb::kCompareLessEqual;
    case kb::kCompareEqual:
      return alsoEquality ? uint8_t{kb::kCompareNotEqual} : op;
    case kb::kCompareNotEqual:
      return alsoEquality ? uint8_t{kb::kCompareEqual} : op;
    default:
      return op;
  }
}

std::string NormaliseBooleanText(std::string_view text) {
  std::string upper = platform::UpperCase(text);
  if (upper == "YES" || upper == "1" || upper == "TRUE") return "TRUE";
  if (upper == "NO" || upper == "0" || upper == "FALSE") return "FALSE";
  return upper;
}

bool PrepareDecisionTree(tKqinstance& kq, kb::TUSCObject& obj, std::string& reason) {
  // Work on a copy, so that a tree beyond the budget stays as it was.
  kb::TTreeNode work;
  kb::CopyTreeNode(obj.tree, work);
  Preparer preparer(kq, obj, kb::CountTreeNodes(work));
  if (!preparer.Prepare(work)) {
    reason = "Decision tree of " + obj.name + " grows beyond " +
             std::to_string(kMaxPreparedTreeNodes) + " nodes when prepared";
    return false;
  }
  obj.tree = std::move(work);
  return true;
}

bool PrepareDecisionTreeLogged(tKqinstance& kq, kb::TUSCObject& obj) {
  std::string reason;
  if (PrepareDecisionTree(kq, obj, reason)) return true;
  try {
    kb::AppendErrorLog(reason);
  } catch (const std::exception&) {
    // The preparation failed whether or not the log can be written.
  }
  return false;
}

namespace {

// Preparing a tree reads the objects it tests, whose data are read then and
// whose own trees would be prepared inside it, and so on along a chain of
// trees. They are prepared after it instead, one at a time, so that a long
// chain never nests deeper than one preparation. Per thread: each engine
// record is run by one thread at a time.
struct PendingPreparation {
  tKqinstance* kq;
  kb::TItemId id;
};
thread_local bool t_preparing = false;
thread_local std::vector<PendingPreparation> t_pending;

void PreparePending() {
  while (!t_pending.empty()) {
    const PendingPreparation p = t_pending.back();
    t_pending.pop_back();
    kb::TItemRef ref;
    if (!kb::FindItemById(*p.kq, p.id, ref)) continue;
    kb::TItemEntry* entry = kb::GetItemEntry(*p.kq, ref.item);
    if (!entry || !entry->data.loaded || !entry->data.object) continue;
    // Nothing holds this object now: the one that read it is done with it.
    if (!PrepareDecisionTreeLogged(*p.kq, *entry->data.object))
      kb::DiscardInstanceSlot(*entry, entry->data);
  }
}

}  // namespace

bool ObjectDataLoaded(tKqinstance& kq, const kb::TItemId& id, kb::TUSCObject& obj) {
  ReapplyConstraintSettings(kq, id, obj);
  if (!kb::HasTree(obj)) return true;
  if (t_preparing) {
    t_pending.push_back({&kq, id});
    return true;
  }
  struct Preparing {
    Preparing() { t_preparing = true; }
    ~Preparing() {
      t_preparing = false;
      t_pending.clear();  // only when an exception ends the preparation early
    }
  } preparing;
  const bool prepared = PrepareDecisionTreeLogged(kq, obj);
  PreparePending();
  return prepared;
}

}  // namespace kq::inference
