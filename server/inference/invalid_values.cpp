#include "server/inference/invalid_values.h"

#include <algorithm>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/inference/runtime_values.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"

namespace kq::inference {

namespace {

// Node kinds.
constexpr uint8_t kNodeDecision = 0;
constexpr uint8_t kNodeOutcome = 1;
constexpr uint8_t kNodeLabel = 3;

constexpr uint8_t kConditionValues = 3;
constexpr uint8_t kConditionItem = 5;

// Case cell kinds.
constexpr uint8_t kCellValues = 0;
constexpr uint8_t kCellFlag = 3;

// Boolean objects: value id 1 is true, 2 false.
constexpr int32_t kTrueId = 1;
constexpr int32_t kFalseId = 2;

// A tested item's (or compared item's) known state, with the storage its
// operand's spans point into.
struct Operand {
  kb::TBranchOperand op;
  int32_t id = 0;
  std::string name;
};

// The operand of a known item: false when it has no value of its kind (no
// selected value, no number).
bool ReadOperand(tKqinstance& kq, const kb::TItemRef& ref, Operand& out) {
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (flags & kb::kTypeObjectWithValues) {
    if (!kb::GetSelectedValue(kq, ref, out.name, out.id)) return false;
    out.op.known = true;
    out.op.ids = std::span<const int32_t>(&out.id, 1);
    out.op.name = out.name;
    return true;
  }
  if (!kb::GetNumericValue(kq, ref, out.op.number)) return false;
  out.op.known = true;
  out.op.numeric = true;
  return true;
}

// One ComputeInvalidValues call from the outside and every computation it
// starts for tested items. An item is computed at most once in it: one in
// progress counts as an item without knowledge, so knowledge that tests
// itself through others ends.
class Propagation {
 public:
  explicit Propagation(tKqinstance& kq) : kq_(kq) {}

  void Compute(const kb::TItemId& item);

 private:
  enum class State : uint8_t { kInProgress, kFinished };

  // The walks over one object's knowledge.
  struct Walk {
    kb::TItemId item;
    kb::TUSCObject* obj;
  };

  bool InProgress(const kb::TItemId& id) const {
    auto it = states_.find(kb::ItemIdKey(id));
    return it != states_.end() && it->second == State::kInProgress;
  }

  // Computes a tested item without a value first when it has knowledge of
  // its own; true when its marks may then narrow the paths (it is not in
  // progress).
  bool Narrow(const kb::TItemId& id, kb::TUSCObject& tested);

  void Reach(const Walk& w, int32_t valueId) { RuntimeValue_RemoveInvalid(kq_, w.item, valueId); }
  void ReachTreeOutcomes(const Walk& w, const kb::TTreeNode& root);
  void ReachCaseOutcomes(const Walk& w);
  // The decision node's branches to walk, in order.
  void TakeBranches(const kb::TTreeNode& node, const kb::TItemRef& tested,
                    std::vector<const kb::TTreeNode*>& next);

  tKqinstance& kq_;
  std::unordered_map<uint64_t, State> states_;
};

void Propagation::Compute(const kb::TItemId& item) {
  if (states_.count(kb::ItemIdKey(item))) return;
  kb::TItemRef ref;
  if (!kb::FindItemById(kq_, item, ref)) return;
  kb::ScopedObjectData obj(kq_, ref);
  if (!obj) return;
  states_[kb::ItemIdKey(item)] = State::kInProgress;
  ResetRuntimeValue(kq_, item);
  const bool tree = kb::HasTree(*obj.get());
  const bool cases = kb::HasCases(*obj.get());
  if (tree || cases) {
    for (int32_t j = 1; j <= obj->valueCount; ++j)
      RuntimeValue_AddLogicalInvalid(kq_, item, kb::GetUSCValueId(*obj.get(), j), false);
    const Walk w{item, obj.get()};
    if (tree)
      ReachTreeOutcomes(w, obj->tree);
    else
      ReachCaseOutcomes(w);
  }
  states_[kb::ItemIdKey(item)] = State::kFinished;
}

bool Propagation::Narrow(const kb::TItemId& id, kb::TUSCObject& tested) {
  if (InProgress(id)) return false;
  if (kb::HasTree(tested) || kb::HasCases(tested)) Compute(id);
  return true;
}

void Propagation::TakeBranches(const kb::TTreeNode& node, const kb::TItemRef& tested,
                               std::vector<const kb::TTreeNode*>& next) {
  const kb::TItemId& testedId = node.nodeItem;
  if (kb::IsItemKnown(kq_, tested)) {
    const uint32_t flags = kb::GetItemTypeFlags(kq_, tested);
    if (flags & kb::kTypeMultiSelect) {
      if (node.branches.size() < 2) return;
      // A condition on another item's values that has none ends the path
      // here: propagation reports nothing.
      const kb::TTreeBranch& first = node.branches.front();
      if (first.conditionKind == kConditionItem) {
        kb::TItemRef other;
        if (!kb::FindItemById(kq_, first.conditionItem, other) || !kb::IsItemKnown(kq_, other))
          return;
      }
      bool met = false;
      if (!commands::EvaluateCondition(kq_, tested, node, 0, false, met)) return;
      next.push_back(node.branches[met ? 0 : 1].child.get());
      return;
    }
    Operand t;
    if (!ReadOperand(kq_, tested, t)) return;
    for (const kb::TTreeBranch& b : node.branches) {
      Operand c;
      const kb::TBranchOperand* compared = nullptr;
      if (b.conditionKind == kConditionItem) {
        kb::TItemRef other;
        if (kb::FindItemById(kq_, b.conditionItem, other) && kb::IsItemKnown(kq_, other) &&
            ReadOperand(kq_, other, c))
          compared = &c.op;
      }
      const kb::TBranchMatch m = kb::MatchTreeBranch(b, t.op, compared);
      if (m == kb::TBranchMatch::kYes) {
        next.push_back(b.child.get());
        return;
      }
      // The other item has no value: the path ends.
      if (m != kb::TBranchMatch::kNo) return;
    }
    return;
  }
  kb::ScopedObjectData obj(kq_, tested);
  const bool narrowed = obj && Narrow(testedId, *obj.get());
  const kb::tRuntimeValue* runtime = narrowed ? kb::GetRuntimeValue(kq_, tested) : nullptr;
  for (const kb::TTreeBranch& b : node.branches) {
    if (narrowed && b.conditionKind == kConditionValues) {
      // Skipped when every value the branch takes is invalid, read the way
      // every tree walk reads a value list.
      bool open = false;
      for (int32_t j = 1; j <= obj->valueCount && !open; ++j) {
        const int32_t id = kb::GetUSCValueId(*obj.get(), j);
        open = kb::ValueListTakes(b, id) && !IsValueInvalid(*obj.get(), runtime, id);
      }
      if (!open) continue;
    }
    next.push_back(b.child.get());
  }
}

void Propagation::ReachTreeOutcomes(const Walk& w, const kb::TTreeNode& root) {
  // An explicit stack in walking order: prepared trees may be deep. A label
  // is entered by a jump at most once, so jumps that lead back end.
  std::vector<const kb::TTreeNode*> stack{&root};
  std::unordered_set<const kb::TTreeNode*> jumpedTo;
  std::vector<const kb::TTreeNode*> next;
  while (!stack.empty()) {
    const kb::TTreeNode& node = *stack.back();
    stack.pop_back();
    next.clear();
    if (node.outcomeKind == kNodeOutcome) {
      if (node.outcomeFlag) {
        if (node.outcomes.empty()) continue;
        const kb::TTreeNode* label = kb::FindTreeLabel(w.obj->tree, node.outcomes.front().valueId);
        if (label && jumpedTo.insert(label).second) stack.push_back(label);
      } else {
        for (const kb::TOutcome& o : node.outcomes) Reach(w, o.valueId);
      }
      continue;
    }
    if (node.branches.empty()) continue;
    if (node.outcomeKind == kNodeLabel) {
      stack.push_back(node.branches.front().child.get());
      continue;
    }
    kb::TItemRef tested;
    if (!kb::FindItemById(kq_, node.nodeItem, tested)) continue;
    const uint32_t flags = kb::GetItemTypeFlags(kq_, tested);
    if (flags & (kb::kTypeProcedure | kb::kTypeDialog | kb::kTypeReport)) {
      // Nothing is run: the walk passes on.
      stack.push_back(node.branches.front().child.get());
      continue;
    }
    if (!(flags & kb::kTypeObject)) continue;
    if (node.outcomeKind != kNodeDecision) {
      stack.push_back(node.branches.front().child.get());
      continue;
    }
    TakeBranches(node, tested, next);
    for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(*it);
  }
}

void Propagation::ReachCaseOutcomes(const Walk& w) {
  kb::TUSCObject& obj = *w.obj;
  const int32_t columnCount = static_cast<int32_t>(obj.columns.size());
  // Each condition column's item, found once.
  struct Column {
    bool found = false;
    kb::TItemRef ref;
  };
  std::vector<Column> columns(columnCount);
  for (int32_t c = 0; c < columnCount; ++c) {
    const kb::TCaseColumn& col = obj.columns[c];
    if (kb::IsPropertyColumn(col)) continue;
    Column& item = columns[c];
    item.found = kb::FindItemById(kq_, col.item, item.ref);
    if (!item.found || kb::IsItemKnown(kq_, item.ref)) continue;
    kb::ScopedObjectData data(kq_, item.ref);
    if (data && !InProgress(col.item)) Narrow(col.item, *data.get());
  }

  kb::TCaseValueCell values;
  kb::TCaseNumberCell number;
  kb::TCaseFlagCell flag;
  for (int32_t r = 1; r <= obj.rowCount; ++r) {
    bool possible = true;
    for (int32_t c = 0; c < columnCount && possible; ++c) {
      const kb::TCaseColumn& col = obj.columns[c];
      if (kb::IsPropertyColumn(col) || !columns[c].found) continue;
      const kb::TItemRef& ref = columns[c].ref;
      if (kb::IsItemKnown(kq_, ref)) {
        if (col.cellKind == kCellValues) {
          kb::ReadCaseCellValues(obj, c + 1, r, values);
          if (values.isNull || (kb::GetItemTypeFlags(kq_, ref) & kb::kTypeMultiSelect)) continue;
          std::string name;
          int32_t id = 0;
          // A known item without a selected value ends the whole walk.
          if (!kb::GetSelectedValue(kq_, ref, name, id)) return;
          possible = std::find(values.ids.begin(), values.ids.end(), id) != values.ids.end();
        } else if (col.cellKind == kCellFlag) {
          bool b = false;
          if (!kb::GetBooleanValue(kq_, ref, b)) return;
          kb::ReadCaseCellFlag(obj, c + 1, r, flag);
          possible = flag.isNull || (flag.value != 0) == b;
        } else {
          double x = 0;
          if (!kb::GetNumericValue(kq_, ref, x)) return;
          kb::ReadCaseCellNumber(obj, c + 1, r, number);
          possible = number.isNull || kb::MatchNumericCell(number, x);
        }
        continue;
      }
      // Without a value: its marks narrow the row, unless it has no object
      // data or is being computed itself.
      if (InProgress(col.item)) continue;
      kb::ScopedObjectData data(kq_, ref);
      if (!data) continue;
      const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq_, ref);
      if (col.cellKind == kCellValues) {
        kb::ReadCaseCellValues(obj, c + 1, r, values);
        if (values.isNull) continue;
        possible = false;
        for (int32_t id : values.ids)
          if (!IsValueInvalid(*data.get(), runtime, id)) possible = true;
      } else if (col.cellKind == kCellFlag) {
        kb::ReadCaseCellFlag(obj, c + 1, r, flag);
        if (flag.isNull) continue;
        possible = !IsValueInvalid(*data.get(), runtime, flag.value ? kTrueId : kFalseId);
      }
    }
    if (!possible) continue;
    for (int32_t c = 0; c < columnCount; ++c) {
      const kb::TCaseColumn& col = obj.columns[c];
      if (!kb::IsPropertyColumn(col)) continue;
      if (col.cellKind == kCellValues) {
        kb::ReadCaseCellValues(obj, c + 1, r, values);
        if (!values.isNull)
          for (int32_t id : values.ids) Reach(w, id);
      } else if (col.cellKind == kCellFlag) {
        kb::ReadCaseCellFlag(obj, c + 1, r, flag);
        if (!flag.isNull) Reach(w, flag.value ? kTrueId : kFalseId);
      }
    }
  }
}

}  // namespace

void ComputeInvalidValues(tKqinstance& kq, const kb::TItemId& item) {
  Propagation(kq).Compute(item);
}

void InitReasonBuffer(tReasonBuffer& reasons) {
  reasons.count = 0;
  reasons.text.clear();
}

void FreeReasonBuffer(tReasonBuffer& reasons) {
  std::string().swap(reasons.text);
  reasons.count = 0;
}

}  // namespace kq::inference
