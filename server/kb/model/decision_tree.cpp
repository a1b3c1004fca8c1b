/*
 * Builds, loads, copies and queries decision trees. A node owns its branches and a branch owns its
 * child through a unique_ptr, so clearing a node's branches frees all that hangs below.
 * InitTreeNode is the common start: it makes a node an empty leaf, and both new branches and the
 * reader go through it. ReadDecisionTree takes the version and lets ReadNode recurse; Collect
 * walks the same way to list the items. outcomeKind and conditionKind decide which fields of a
 * node or branch carry data.
 */
#include "server/kb/model/decision_tree.h"

#include <algorithm>
#include <atomic>

namespace kq::kb {
namespace {

// Shared by every engine instance of the process; numbers are never reused.
std::atomic<int32_t> g_nextSerial{1};

void ClearOutcome(TTreeNode& node) {
  node.outcomes.clear();
  node.outcomeNumber = 0;
  node.nodeItem = TItemId();
  node.outcomeWord = 0;
  node.outcomeText.clear();
}

void NewBranch(TTreeBranch& branch, uint8_t conditionKind) {
  branch.serial = NextTreeSerial();
  branch.conditionKind = conditionKind;
  branch.compareKind = kCompareEqual;
  branch.branchFlag = 0;
  // A new branch gets its child at once, an empty leaf, so that callers can fill it in without
  // creating one.
  branch.child = std::make_unique<TTreeNode>();
  InitTreeNode(*branch.child);
}

bool ReadNode(TRecordSource& src, TTreeNode& node, uint32_t treeVersion, int depth, int maxDepth) {
  // Bounds the recursion. The root has depth 0, so a maxDepth of 3 lets four levels be read.
  if (depth > maxDepth) return false;
  InitTreeNode(node);
  node.serial = NextTreeSerial();
  uint32_t branchCount;
  if (!ReadU32(src, branchCount) || !ReadU8(src, node.outcomeKind)) return false;
  // A branch with its child node takes at least 8 bytes.
  if (branchCount > src.Remaining() / 8) return false;
  switch (node.outcomeKind) {
    case 0:
    case 2:
      if (!ReadItemId(src, node.nodeItem)) return false;
      break;
    case 1: {
      uint32_t count;
      // From version 257 on an outcome carries a second 32-bit value; in older trees outcomeExtra
      // keeps its default.
      const uint64_t each = treeVersion >= 257 ? 8 : 4;
      if (!ReadU8(src, node.outcomeFlag) || !ReadU32(src, count) || count > src.Remaining() / each)
        return false;
      node.outcomes.resize(count);
      for (auto& o : node.outcomes) {
        if (!ReadI32(src, o.valueId)) return false;
        if (treeVersion >= 257 && !ReadI32(src, o.outcomeExtra)) return false;
      }
      if (!ReadU64(src, node.outcomeNumber)) return false;
      break;
    }
    case 3:
      if (!ReadI32(src, node.outcomeWord) || !ReadLongText(src, node.outcomeText)) return false;
      break;
    case 4:
      if (!ReadI32(src, node.outcomeWord)) return false;
      break;
    default:
      break;
  }
  for (uint32_t i = 0; i < branchCount; ++i) {
    TTreeBranch branch;
    branch.serial = NextTreeSerial();
    if (!ReadU8(src, branch.branchFlag) || !ReadU8(src, branch.compareKind) ||
        !ReadU8(src, branch.conditionKind))
      return false;
    switch (branch.conditionKind) {
      case 3:
      case 6: {
        uint32_t count;
        // Kind 6 stores two 32-bit words per entry: a count of 3 gives 6 slots and needs 24 bytes.
        const uint64_t each = branch.conditionKind == 3 ? 1 : 2;
        if (!ReadU32(src, count) || count > src.Remaining() / (4 * each)) return false;
        branch.conditionValues.resize(count * each);
        for (auto& v : branch.conditionValues)
          if (!ReadI32(src, v)) return false;
        break;
      }
      case 4:
        if (!ReadF64(src, branch.low) || !ReadF64(src, branch.high)) return false;
        break;
      case 5:
        if (!ReadItemId(src, branch.conditionItem)) return false;
        break;
      default:
        break;
    }
    branch.child = std::make_unique<TTreeNode>();
    // Keep the branch before reading its child, so that a failed read still
    // leaves everything it allocated owned by the tree.
    node.branches.push_back(std::move(branch));
    if (!ReadNode(src, *node.branches.back().child, treeVersion, depth + 1, maxDepth)) return false;
  }
  return true;
}

// Lists a node's own item, then per branch the item it compares with and the child's items, so the
// order is that of first meeting. Two ids count as one when b and c agree.
void Collect(const TTreeNode& node, std::vector<TItemId>& list) {
  auto add = [&](const TItemId& id) {
    bool seen = std::any_of(list.begin(), list.end(),
                            [&](const TItemId& x) { return x.b == id.b && x.c == id.c; });
    if (!seen) list.push_back(id);
  };
  if (node.outcomeKind == 0 || node.outcomeKind == 2) add(node.nodeItem);
  for (const auto& branch : node.branches) {
    if (branch.conditionKind == 5) add(branch.conditionItem);
    if (branch.child) Collect(*branch.child, list);
  }
}

}  // namespace

int32_t NextTreeSerial() {
  return g_nextSerial.fetch_add(1);
}

// Also frees the subtree below. nodeWord1, nodeWord2 and layout are not reset.
void InitTreeNode(TTreeNode& node) {
  node.branches.clear();
  node.outcomeKind = 1;
  node.outcomeFlag = 0;
  ClearOutcome(node);
  node.serial = NextTreeSerial();
}

// The returned reference holds until node.branches changes again.
TTreeBranch& AddTreeBranch(TTreeNode& node, uint8_t conditionKind) {
  TTreeBranch branch;
  NewBranch(branch, conditionKind);
  node.branches.push_back(std::move(branch));
  return node.branches.back();
}

// For kind 6 an entry of two zero slots is added and id is not used; kinds other than 3 and 6 are
// left unchanged.
void AddBranchValue(TTreeBranch& branch, int32_t id) {
  if (branch.conditionKind == 3) {
    branch.conditionValues.push_back(id);
  } else if (branch.conditionKind == 6) {
    branch.conditionValues.push_back(0);
    branch.conditionValues.push_back(0);
  }
}

// n is 1-based, and a number out of range changes nothing. The branch's whole subtree goes with
// it.
void DeleteTreeBranch(TTreeNode& node, int32_t n) {
  if (n < 1 || n > static_cast<int32_t>(node.branches.size())) return;
  node.branches.erase(node.branches.begin() + (n - 1));
}

void FreeTreeNode(TTreeNode& node) {
  InitTreeNode(node);
}

// Serials are copied, not drawn anew, so source and copy share them. The result is built aside and
// moved in at the end, so destination may be a node that contains source.
void CopyTreeNode(const TTreeNode& source, TTreeNode& destination) {
  TTreeNode copy;
  copy.serial = source.serial;
  copy.nodeWord1 = source.nodeWord1;
  copy.nodeWord2 = source.nodeWord2;
  std::copy(std::begin(source.layout), std::end(source.layout), copy.layout);
  copy.outcomeKind = source.outcomeKind;
  copy.outcomeFlag = source.outcomeFlag;
  copy.outcomes = source.outcomes;
  copy.outcomeNumber = source.outcomeNumber;
  copy.nodeItem = source.nodeItem;
  copy.outcomeWord = source.outcomeWord;
  copy.outcomeText = source.outcomeText;
  for (const auto& b : source.branches) {
    TTreeBranch branch;
    branch.serial = b.serial;
    branch.branchWord1 = b.branchWord1;
    branch.branchWord2 = b.branchWord2;
    std::copy(std::begin(b.layout), std::end(b.layout), branch.layout);
    branch.branchFlag = b.branchFlag;
    branch.compareKind = b.compareKind;
    branch.conditionKind = b.conditionKind;
    branch.conditionValues = b.conditionValues;
    branch.low = b.low;
    branch.high = b.high;
    branch.conditionItem = b.conditionItem;
    branch.child = std::make_unique<TTreeNode>();
    // A missing child becomes a default node, so branches in the copy do have a child.
    if (b.child) CopyTreeNode(*b.child, *branch.child);
    copy.branches.push_back(std::move(branch));
  }
  destination = std::move(copy);
}

int32_t GetTreeOutcome(const TTreeNode& node) {
  return node.outcomes.empty() ? 0 : node.outcomes.front().valueId;
}

// The reserved id counts at any position, while GetTreeOutcome looks at the first outcome alone.
bool TreeHasSpecialOutcome(const TTreeNode& node) {
  return std::any_of(node.outcomes.begin(), node.outcomes.end(),
                     [](const TOutcome& o) { return o.valueId == kReservedOutcomeId; });
}

bool CollectTreeItems(const TTreeNode& root, std::vector<TItemId>& list) {
  list.clear();
  Collect(root, list);
  return true;
}

// If the version cannot be read, root is left as it was; a later failure leaves in it the part
// read so far.
bool ReadDecisionTree(TRecordSource& src, TTreeNode& root, int maxDepth) {
  uint32_t treeVersion;
  if (!ReadU32(src, treeVersion)) return false;
  return ReadNode(src, root, treeVersion, 0, maxDepth);
}

}  // namespace kq::kb
