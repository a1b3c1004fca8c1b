/*
 * Turns a decision tree into key=value text lines, gathered in one output string. TreeText writes
 * the list of tested items and then hands the root to DumpTreeNode, which walks the tree with its
 * own stack of Work entries. An entry stands either for a node or for the condition of one branch:
 * nodes of kind 1 go to LeafLines, conditions to ConditionLines, and the other nodes push entries
 * for what lies below them. Lines come out in the order entries are popped, so the push order
 * decides the layout of the text.
 */
#include "server/kb/items/tree_text.h"

#include <vector>

#include "server/kb/items/item_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"

namespace kq::kb {
namespace {

// Stored node kinds as the text names them; any other kind is a test node.
enum : uint8_t { kLeaf = 1, kPassThrough = 2, kLabel = 3 };
// Branch condition kinds.
enum : uint8_t { kValueIds = 3, kThreshold = 4, kCompareItem = 5, kNumberList = 6 };

const char* TrueFalse(bool b) {
  return b ? "TRUE" : "FALSE";
}

void Line(std::string& out, const std::string& path, const char* key, const std::string& value) {
  out += path;
  out += key;
  out += value;
  out += "\r\n";
}

std::string Quoted(const std::string& text) {
  return '"' + text + '"';
}

std::string NameOf(tKqinstance& kq, const TItemId& id) {
  std::string name;
  GetItemNameById(kq, id, name);
  return name;
}

// What the branch lines of a test node read of the tested item.
struct TestedItem {
  TItemRef ref;
  bool found = false;
  bool numeric = false;
  uint8_t decimals = 0;
};

// An item that is not found stays non-numeric with 0 decimals, so ConditionLines writes a
// threshold on it as DateThreshold.
TestedItem Tested(tKqinstance& kq, const TItemId& id) {
  TestedItem t;
  t.found = FindItemById(kq, id, t.ref);
  if (!t.found) return t;
  t.decimals = GetDecimalPlaces(kq, t.ref);
  ScopedObjectData obj(kq, t.ref);
  t.numeric = obj && obj->valueKind == kValueNumeric;
  return t;
}

// The value ids of a condition belong to the tested item, not to the object that owns the tree, so
// the name is looked up there. An unknown id gives an empty name, and its line is still written
// with a pair of quotes.
std::string TestedValueName(tKqinstance& kq, const TestedItem& t, int32_t valueId) {
  if (!t.found) return {};
  ScopedObjectData obj(kq, t.ref);
  if (!obj) return {};
  const int32_t n = FindUSCValueById(*obj.get(), valueId);
  return n > 0 ? GetUSCValueName(*obj.get(), n) : std::string();
}

// Checks the special outcome first, so it wins over outcomeFlag and shortens the output:
// frequency, probability and IsLabel are left out.
void LeafLines(tKqinstance& kq, TUSCObject& owner, const std::string& path, const TTreeNode& node,
               std::string& out) {
  const bool invalid = TreeHasSpecialOutcome(node);
  std::string outcome;
  if (invalid) {
    outcome = "Invalid";
  } else if (node.outcomeFlag) {
    // A labelled leaf jumps to the label node its outcome names.
    const TTreeNode* label =
        node.outcomes.empty() ? nullptr : FindTreeLabel(owner.tree, node.outcomes.front().valueId);
    if (label) outcome = label->outcomeText;
  } else {
    // Names are joined without a separator: outcomes Red and Blue give RedBlue. An id the owner
    // does not know adds nothing.
    for (const TOutcome& o : node.outcomes)
      if (const int32_t n = FindUSCValueById(owner, o.valueId); n > 0)
        outcome += GetUSCValueName(owner, n);
  }
  Line(out, path, ".IsLeaf=", "TRUE");
  Line(out, path, ".Outcome=", Quoted(outcome));
  if (!invalid) {
    // Both figures are constants, not read from the node.
    Line(out, path, ".LeafFrequency=", FormatFixedNumber(0, 1));
    Line(out, path, ".LeafProbability=", FormatFixedNumber(1, 2));
  }
  Line(out, path, ".IsInvalid=", TrueFalse(invalid));
  if (!invalid) Line(out, path, ".IsLabel=", TrueFalse(node.outcomeFlag != 0));
}

void ConditionLines(tKqinstance& kq, const TestedItem& tested, const std::string& s,
                    const TTreeBranch& branch, std::string& out) {
  switch (branch.conditionKind) {
    case 0:
    case 1:
    case 2:
      // 0xFF lies past the name table and so gives COMPARITOR_NONE.
      Line(out, s, ".Comparitor=", ComparatorName(0xFF));
      break;
    case kValueIds:
      Line(out, s, ".Comparitor=", ComparatorName(branch.compareKind));
      Line(out, s, ".nLogValues=", std::to_string(branch.conditionValues.size()));
      for (size_t j = 0; j < branch.conditionValues.size(); ++j)
        Line(out, s, (".LogValues[" + std::to_string(j + 1) + "]=").c_str(),
             Quoted(TestedValueName(kq, tested, branch.conditionValues[j])));
      break;
    case kThreshold:
      Line(out, s, ".Comparitor=", ComparatorName(branch.compareKind));
      if (tested.numeric)
        Line(out, s, ".NumThreshold=", FormatFixedNumber(branch.low, tested.decimals));
      else
        Line(out, s, ".DateThreshold=", FormatShortDate(branch.low));
      break;
    case kCompareItem:
      Line(out, s, ".Comparitor=", ComparatorName(branch.compareKind));
      Line(out, s, ".CompAttribute=", NameOf(kq, branch.conditionItem));
      break;
    case kNumberList: {
      // The list always means equality, whatever the comparison byte holds.
      Line(out, s, ".Comparitor=", ComparatorName(kCompareEqual));
      // A number fills two slots of conditionValues, so size() would give twice the count: 6 slots
      // are 3 numbers.
      const size_t n = BranchNumberCount(branch);
      Line(out, s, ".nNumValues=", std::to_string(n));
      for (size_t j = 0; j < n; ++j)
        Line(out, s, (".NumValues[" + std::to_string(j + 1) + "]=").c_str(),
             FormatFixedNumber(BranchNumberAt(branch, j), tested.decimals));
      break;
    }
    default:
      break;
  }
}

// One step of the walk: a node to dump, or the condition lines of a branch.
struct Work {
  // Owned by the entry, because the strings it is built from are gone when the entry is popped.
  std::string path;
  const TTreeNode* node = nullptr;
  const TTreeBranch* branch = nullptr;  // condition lines of this branch
  const TTreeNode* parent = nullptr;    // the test node of `branch`
};

}  // namespace

std::string ComparatorName(uint8_t code) {
  static const char* const kNames[] = {"LT", "GE",   "LE",  "GT",  "EQ",
                                       "NE", "NONE", "SUB", "SUP", "OVER"};
  return std::string("COMPARITOR_") + (code < std::size(kNames) ? kNames[code] : "NONE");
}

void DumpTreeNode(tKqinstance& kq, TUSCObject& owner, const std::string& path,
                  const TTreeNode& root, std::string& out) {
  std::vector<Work> stack;
  stack.push_back({path, &root});
  while (!stack.empty()) {
    // Moved out before the pop, since pop_back destroys the entry and later pushes may move the
    // stack's storage.
    Work w = std::move(stack.back());
    stack.pop_back();
    if (w.branch) {
      ConditionLines(kq, Tested(kq, w.parent->nodeItem), w.path, *w.branch, out);
      continue;
    }
    const TTreeNode& node = *w.node;
    if (node.outcomeKind == kLeaf) {
      LeafLines(kq, owner, w.path, node, out);
      continue;
    }
    const size_t count = node.branches.size();
    Line(out, w.path, ".IsLeaf=", "FALSE");
    Line(out, w.path, ".IsLabel=", TrueFalse(node.outcomeKind == kLabel));
    Line(out, w.path, ".ItemName=",
         Quoted(node.outcomeKind == kLabel ? node.outcomeText : NameOf(kq, node.nodeItem)));
    // Written before the check below, so a label or pass-through node reports its full count even
    // when no way on follows.
    Line(out, w.path, ".nSubNodes=", std::to_string(count));
    const std::string sub = w.path + ".SubNode[";
    if (node.outcomeKind == kLabel || node.outcomeKind == kPassThrough) {
      // Only a single way on is written.
      if (count != 1 || !node.branches[0].child) continue;
      const std::string s = sub + "1]";
      if (node.outcomeKind == kLabel) {
        // The node after a label sits directly at SubNode[1], with neither the Comparitor line nor
        // the .Node part that a pass-through writes.
        stack.push_back({s, node.branches[0].child.get()});
      } else {
        Line(out, s, ".Comparitor=", ComparatorName(0xFF));
        stack.push_back({s + ".Node", node.branches[0].child.get()});
      }
      continue;
    }
    // Pushed last branch first, so the first one is written first.
    for (size_t i = count; i-- > 0;) {
      const TTreeBranch& b = node.branches[i];
      const std::string s = sub + std::to_string(i + 1) + "]";
      if (b.child) stack.push_back({s + ".Node", b.child.get()});
      // Pushed after the child, so the condition is popped first. With two branches the output
      // runs condition 1, all of child 1, condition 2, all of child 2.
      stack.push_back({s, nullptr, &b, &node});
    }
  }
}

std::string TreeText(tKqinstance& kq, TUSCObject& obj, bool withTree) {
  std::string out;
  std::vector<TItemId> items;
  if (CollectTreeItems(obj.tree, items) && !items.empty()) {
    out += "nAttributes=" + std::to_string(items.size()) + "\r\n";
    for (size_t i = 0; i < items.size(); ++i)
      out += "Attributes[" + std::to_string(i + 1) + "]=" + Quoted(NameOf(kq, items[i])) + "\r\n";
  }
  // The prefix grows on the way down: the child of the root's first branch writes
  // Tree.SubNode[1].Node.IsLeaf= and so on.
  if (withTree) DumpTreeNode(kq, obj, "Tree", obj.tree, out);
  return out;
}

}  // namespace kq::kb
