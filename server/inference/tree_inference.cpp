// Decision-tree inference: the walk from the root of an attribute's tree to an
// outcome, evaluating each item it tests on the way and keeping every step as
// a HOW record, then the outcome's assignment.
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/locale_settings.h"
#include "server/inference/goal_evaluation.h"
#include "server/inference/how_records.h"
#include "server/inference/inference_state.h"
#include "server/inference/runtime_errors.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/module_index.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"

namespace kq::inference {

namespace {

// Two sets of codes share this enum and overlap: 3 is a label when compared with a node's
// outcomeKind and a list of values when compared with a branch's conditionKind. A condition kind
// below kConditionValues is recorded as the "otherwise" branch.
enum : uint8_t {
  kNodeDecision = 0,
  kNodeOutcome = 1,
  kNodeLabel = 3,
  kConditionValues = 3,
  kConditionNumber = 4,
  kConditionItem = 5,
};

// Stands in an outcome where a value id would be and names no value: a multi-select assignment
// leaves it out, and a single-valued one assigns an empty list instead.
constexpr int32_t kInvalidOutcome = 0x7FFFFFFD;
// Caches of lookups are dropped when they hold this many objects or trees:
// addresses of freed records must not pile up.
constexpr size_t kIndexCacheMax = 4096;

void Trace(tKqinstance& kq, std::string_view item, std::string_view kind, std::string_view phase,
           std::string_view detail = {}) {
  if (!kb::TraceOn()) return;
  kb::WriteTraceLine(platform::TickCount(), kb::AppFile(kq).appFileName, item, kind, phase, detail);
}

std::string ItemName(tKqinstance& kq, const kb::TItemId& id) {
  std::string name;
  kb::GetItemNameById(kq, id, name);
  return name;
}

// The walk's state that ends a pass: the status and whether it ends.
struct Stop {
  bool stop = false;
  // Read only when stop is true; it then becomes the result of the walk.
  int16_t result = 0;
};

// An item the walk needs the value of: made dynamic items are asked again,
// 7 clears it and ends the pass with 0.
Stop Evaluate(tKqinstance& kq, kb::TItemRef& ref, const kb::TTreeNode* node, uint16_t depth,
              bool* replayFlag, bool noAsk, bool followTied) {
  // The prompt flag is raised before the evaluation, so a value a dynamic item still holds from
  // earlier does not count as its answer.
  if (kb::IsItemDynamic(kq, ref)) kb::SetPromptForFlag(kq, ref, true);
  int16_t status = 0;
  // The item is evaluated one level below the attribute that tests it. When the evaluation returns
  // false, its status ends the walk unchanged.
  if (!EvaluateItem(kq, ref, node, static_cast<uint16_t>(depth + 1), replayFlag, followTied, noAsk,
                    status))
    return {true, status};
  if (status == kStatusMustAsk) {
    kb::ClearItemValue(kq, ref);
    return {true, 0};
  }
  return {};
}

// The state of a tested or compared item as the branch matcher reads it.
struct Operand {
  // operand.ids points at the id member of this same object, so an Operand must stay where it is,
  // neither copied nor moved, while the matcher reads it.
  kb::TBranchOperand operand;
  int32_t id = 0;
  std::string name;
  bool Read(tKqinstance& kq, const kb::TItemRef& ref, bool list) {
    operand = {};
    // The caller's choice decides how the item is read, not the item's own type, so both sides of
    // a comparison are read in the same form.
    operand.numeric = !list;
    if (list) {
      operand.known = kb::GetSelectedValue(kq, ref, name, id);
      operand.ids = std::span<const int32_t>(&id, 1);
      operand.name = name;
    } else {
      operand.known = kb::GetNumericValue(kq, ref, operand.number);
    }
    return operand.known;
  }
};

// Gives the number two decimals for the error detail: 12.5 becomes "12.50".
std::string FixedTwo(double x) {
  char buffer[64];
  kq::platform::SnprintfC(buffer, sizeof buffer, "%.2f", x);
  return buffer;
}

// Returns false in every case, so the walk can report, set its result and leave in a single return
// statement.
bool Fail(tKqinstance& kq, uint16_t code, std::string_view object, std::string_view detail,
          int16_t& result) {
  ReportRuntimeError(kq, code, object, detail);
  result = kStatusFailed;
  return false;
}

// The attribute's own selected value as a position among its values.
int32_t OwnSelectedIndex(tKqinstance& kq, const kb::TItemRef& ref, kb::TUSCObject& obj) {
  // 0 means no position: the item is not of a kind with values, nothing is selected, or the
  // selected id is not among the object's values.
  if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeObjectWithValues)) return 0;
  std::string name;
  int32_t id = 0;
  if (!kb::GetSelectedValue(kq, ref, name, id)) return 0;
  return IndexedValuePosition(kq, obj, id);
}

}  // namespace

// Both lookups are keyed by the addresses of objects and tree roots. Dropping them costs only
// time, as the next search for an object or tree builds its entry again.
void ClearEvaluationLookups(tKqinstance& kq) {
  InferenceState& inference = Inference(kq);
  // Swapped with empty ones: clear() would keep the bucket arrays.
  std::unordered_map<const void*, std::unordered_map<int32_t, int32_t>>().swap(
      inference.valuePositions);
  std::unordered_map<const void*, std::unordered_map<int32_t, std::vector<uint32_t>>>().swap(
      inference.labelPaths);
}

// Gives the 1-based position of a value id, or 0 when the object has no such value, from a map
// built once for each object address.
int32_t IndexedValuePosition(tKqinstance& kq, kb::TUSCObject& obj, int32_t valueId) {
  auto& cache = Inference(kq).valuePositions;
  auto it = cache.find(&obj);
  if (it != cache.end()) {
    // A remembered position is believed only if it still lies within the object and the value
    // there still has this id. The values may have changed, or another object may now live at the
    // same address.
    const auto hit = it->second.find(valueId);
    if (hit != it->second.end() && hit->second <= obj.valueCount &&
        kb::GetUSCValueId(obj, hit->second) == valueId)
      return hit->second;
  }
  // Absent or stale: the object's values are read once more. An id the object
  // does not have is looked for again next time, which only errors do.
  if (cache.size() >= kIndexCacheMax) cache.clear();
  auto& index = cache[&obj];
  index.clear();
  if (obj.valueIdIndex <= 0) return 0;
  // Runs from the last value to the first so that the lowest position wins for a repeated id: with
  // ids 7, 9, 7 the entry for 7 is first 3 and then overwritten with 1.
  for (int32_t n = obj.valueCount; n >= 1; --n) index[kb::GetUSCValueId(obj, n)] = n;
  const auto hit = index.find(valueId);
  return hit == index.end() ? 0 : hit->second;
}

// The cache keeps the way to a label as branch numbers and not as a node pointer, so a changed
// tree leads to a failed check and not to a dangling address. Null means the tree has no label
// with this id.
const kb::TTreeNode* IndexedTreeLabel(tKqinstance& kq, const kb::TTreeNode& root, int32_t labelId) {
  // Walks a path from the root and checks each step: {1, 0} goes to the child of the second
  // branch, then to the child of its first. The node reached must still be the label asked for,
  // else the path counts as stale.
  auto follow = [&](const std::vector<uint32_t>& path) -> const kb::TTreeNode* {
    const kb::TTreeNode* node = &root;
    for (uint32_t b : path) {
      if (b >= node->branches.size() || !node->branches[b].child) return nullptr;
      node = node->branches[b].child.get();
    }
    return node->outcomeKind == kNodeLabel && node->outcomeWord == labelId ? node : nullptr;
  };
  auto& cache = Inference(kq).labelPaths;
  auto it = cache.find(&root);
  if (it != cache.end()) {
    const auto hit = it->second.find(labelId);
    // A stale path falls through to the rebuild below.
    if (hit != it->second.end())
      if (const kb::TTreeNode* node = follow(hit->second)) return node;
  }
  if (cache.size() >= kIndexCacheMax) cache.clear();
  // Every label's path, depth first with branches in order, the first of an
  // id kept: the label FindTreeLabel would give.
  auto& index = cache[&root];
  index.clear();
  struct Frame {
    const kb::TTreeNode* node;
    std::vector<uint32_t> path;
  };
  // The walk keeps its own stack in place of recursion, so a deep tree does not use up the call
  // stack. The root starts with an empty path and may itself be a label.
  std::vector<Frame> stack{{&root, {}}};
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    if (frame.node->outcomeKind == kNodeLabel)
      index.try_emplace(frame.node->outcomeWord, frame.path);
    // Branches are pushed last to first, so the first is popped first. Together with try_emplace,
    // which leaves an existing entry alone, this keeps the first label of a repeated id.
    for (size_t b = frame.node->branches.size(); b-- > 0;) {
      if (!frame.node->branches[b].child) continue;
      std::vector<uint32_t> path = frame.path;
      path.push_back(static_cast<uint32_t>(b));
      stack.push_back({frame.node->branches[b].child.get(), std::move(path)});
    }
  }
  const auto hit = index.find(labelId);
  return hit == index.end() ? nullptr : follow(hit->second);
}

// Each turn of the loop handles one node and moves on to a child or to a label. A false return
// ends the pass with the status in result. On a true return result still holds kStatusFailed, so
// success is told by the return value alone.
bool InferFromTree(tKqinstance& kq, kb::TItemRef& ref, kb::TUSCObject& obj, bool* replayFlag,
                   uint16_t depth, bool noAsk, bool followTied, int32_t& selectedIndex,
                   int16_t& result) {
  selectedIndex = 0;
  result = kStatusFailed;
  kb::TItemId attribute;
  kb::GetRefItemId(kq, ref, attribute);
  const kb::TTreeNode* node = &obj.tree;
  Trace(kq, obj.name, "Attribute", "Entered", "Tree");

  bool done = false;
  // The attribute's prompt flag is tested before every node, because a step on the way may already
  // have given the attribute its value; the rest of the tree is then left unvisited.
  while (!done && kb::GetPromptForFlag(kq, ref)) {
    if (node->outcomeKind == kNodeOutcome) {
      // Without the flag this is a real outcome: node stays on it and supplies the value assigned
      // after the loop. With the flag it is a jump, and its first outcome holds the id of a label.
      if (!node->outcomeFlag) {
        done = true;
        continue;
      }
      const kb::TTreeNode* label =
          node->outcomes.empty() ? nullptr
                                 : IndexedTreeLabel(kq, obj.tree, node->outcomes.front().valueId);
      if (!label) return Fail(kq, kRtInvalidTreeLabel, obj.name, {}, result);
      // A jump may lead back up the tree and so repeat without end. The watchdog call on every
      // jump is the point where such a loop can be left, reported as a user escape.
      if (!dialogs::SendWatchdog(kq)) return Fail(kq, kRtUserEscape, obj.name, {}, result);
      node = label;
      continue;
    }
    // From here on the node needs a way down. Kinds that do not choose among branches all continue
    // with the first child.
    if (node->branches.empty() || !node->branches.front().child)
      return Fail(kq, kRtNoLogicalBranch, obj.name, {}, result);
    const kb::TTreeNode* first = node->branches.front().child.get();
    if (node->outcomeKind == kNodeLabel) {
      node = first;
      continue;
    }

    const kb::TItemId tested = node->nodeItem;
    // Such an id leads to another application: its file is looked up and chained to, and anything
    // but 0 from the chaining ends the walk.
    if (kb::IsFullItemId(tested)) {
      std::string file;
      if (!kb::FindModuleFile(kq, tested, file)) return Fail(kq, kRtChainError, {}, {}, result);
      if (com::ChainToApplication(kq, file, {}) != 0)
        return Fail(kq, kRtChainError, file, {}, result);
      node = first;
      continue;
    }
    kb::TItemRef testedRef;
    if (!kb::FindItemById(kq, tested, testedRef))
      return Fail(kq, kRtNoLogicalBranch, obj.name, {}, result);
    const uint32_t flags = kb::GetItemTypeFlags(kq, testedRef);

    if (flags & kb::kTypeProcedure) {
      proclang::tProcContext context;
      proclang::InitProcContext(context, attribute, proclang::kPlainCallEvent, replayFlag);
      // The procedure runs with the attribute in its context. Status 2 is reported as a loading
      // error, any other nonzero status ends the walk unreported here, and only a run that gave 0
      // is recorded.
      const int16_t st = commands::RunProcedureByNode(kq, tested, nullptr, context);
      if (st == 2) return Fail(kq, kRtLoadingProcedure, ItemName(kq, tested), {}, result);
      if (st != 0) {
        result = st;
        return false;
      }
      RecordHowExecuted(kq, tested, static_cast<int16_t>(depth));
      node = first;
      continue;
    }
    if (flags & (kb::kTypeDialog | kb::kTypeReport)) {
      const std::string name = ItemName(kq, tested);
      int16_t st = 0;
      if (flags & kb::kTypeDialog) {
        Trace(kq, name, "Dialog", "Entered");
        st = AskByDialog(kq, tested, {}, replayFlag, {});
        Trace(kq, name, "Dialog", "Left");
      } else {
        st = RunReport(kq, tested, replayFlag);
      }
      if (st == 2 || st == 6)
        return Fail(kq, st == 2 ? kRtDialog : kRtParseError, name, {}, result);
      if (st != 0) {
        result = st;
        return false;
      }
      RecordHowDisplayed(kq, tested, static_cast<int16_t>(depth));
      node = first;
      continue;
    }
    if (!(flags & kb::kTypeObject)) return Fail(kq, kRtInvalidObjectInTree, obj.name, {}, result);

    Stop stop = Evaluate(kq, testedRef, node, depth, replayFlag, noAsk, followTied);
    if (stop.stop) {
      result = stop.result;
      return false;
    }
    // A node that is no decision only has its item evaluated; the value does not affect the way
    // down.
    if (node->outcomeKind != kNodeDecision) {
      node = first;
      RecordHowProcessed(kq, tested, static_cast<int16_t>(depth));
      continue;
    }
    const kb::TTreeBranch& firstBranch = node->branches.front();
    // The comparison item of the first branch is evaluated before any branch is matched. For a
    // single-valued test, an item that cannot be found is passed over here and ends the walk in
    // the branch loop with kRtComparisonWithoutValue.
    if (firstBranch.conditionKind == kConditionItem) {
      kb::TItemRef otherRef;
      if (kb::FindItemById(kq, firstBranch.conditionItem, otherRef)) {
        stop = Evaluate(kq, otherRef, node, depth, replayFlag, noAsk, followTied);
        if (stop.stop) {
          result = stop.result;
          return false;
        }
      }
    }

    if (flags & kb::kTypeMultiSelect) {
      bool met = false;
      if (!commands::EvaluateCondition(kq, testedRef, *node, static_cast<int16_t>(depth), true,
                                       met)) {
        result = kStatusFailed;
        return false;
      }
      // A multi-select test has just two ways on: branch 0 when the condition is met, branch 1
      // when it is not.
      const size_t taken = met ? 0 : 1;
      if (taken >= node->branches.size() || !node->branches[taken].child)
        return Fail(kq, kRtNoLogicalBranch, obj.name, {}, result);
      node = node->branches[taken].child.get();
      continue;
    }

    const bool list = flags & kb::kTypeObjectWithValues;
    Operand value;
    if (!value.Read(kq, testedRef, list)) {
      // When nothing may be asked, a missing value is no error: the walk ends quietly with 0. The
      // same holds below when no branch fits.
      if (noAsk) {
        result = 0;
        return false;
      }
      return Fail(kq, kRtNoValueForObject, obj.name, ItemName(kq, tested), result);
    }
    const kb::TTreeBranch* taken = nullptr;
    // Branches are tried in their stored order and the first kYes wins, so when two would match,
    // the earlier one decides. Any other answer from the matcher moves on to the next branch.
    for (const kb::TTreeBranch& branch : node->branches) {
      Operand other;
      if (branch.conditionKind == kConditionItem) {
        kb::TItemRef otherRef;
        if (!kb::FindItemById(kq, branch.conditionItem, otherRef) ||
            !other.Read(kq, otherRef, list))
          return Fail(kq, kRtComparisonWithoutValue, obj.name, ItemName(kq, branch.conditionItem),
                      result);
      }
      if (kb::MatchTreeBranch(branch, value.operand, &other.operand) == kb::TBranchMatch::kYes) {
        taken = &branch;
        break;
      }
    }
    if (!taken || !taken->child) {
      if (noAsk) {
        result = 0;
        return false;
      }
      const std::string shown = list ? value.name : FixedTwo(value.operand.number);
      // The detail joins the item's name and the value that found no branch, such as "Age:12.50".
      return Fail(kq, kRtNoLogicalBranch, obj.name, ItemName(kq, tested) + ":" + shown, result);
    }
    const int16_t level = static_cast<int16_t>(depth);
    // The step is recorded before node moves on, because the "otherwise" record takes the whole
    // decision node and not just the branch taken.
    if (taken->conditionKind < kConditionValues) {
      RecordHowOtherwise(kq, tested, level, *node, taken->compareKind);
    } else if (list) {
      if (taken->conditionKind == kConditionValues)
        RecordHowBranchValues(kq, tested, level, *taken, taken->compareKind);
      else if (taken->conditionKind == kConditionItem)
        RecordHowItemEqual(kq, tested, level, taken->conditionItem, taken->compareKind);
    } else if (taken->conditionKind == kConditionNumber) {
      if (flags & kb::kTypeNumeric)
        RecordHowNumberTest(kq, tested, level, taken->compareKind, taken->low);
      else
        RecordHowDateTest(kq, tested, level, taken->compareKind, taken->low);
    } else if (taken->conditionKind == kConditionItem) {
      RecordHowItemCompare(kq, tested, level, taken->conditionItem, taken->compareKind);
    }
    node = taken->child.get();
  }

  if (kb::GetPromptForFlag(kq, ref)) {
    const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
    const bool multi = flags & kb::kTypeMultiSelect;
    bool assign = true;
    // Numeric and date attributes skip these checks, which concern value ids only.
    if (flags & kb::kTypeObjectWithValues) {
      const auto& outcomes = node->outcomes;
      bool invalid = false;
      for (const kb::TOutcome& o : outcomes) invalid = invalid || o.valueId == kInvalidOutcome;
      // An outcome without values hands the question to the dialog tied to the attribute, if there
      // is one. Without a dialog the empty outcome itself is assigned.
      if (outcomes.empty()) {
        kb::TItemId dialog;
        kb::GetUSCTiedDialog(obj, dialog);
        if (!kb::IsEmptyItemId(dialog)) {
          const int16_t st = AskByDialog(kq, dialog, attribute, replayFlag, attribute);
          if (st == 2 || st == 6)
            return Fail(kq, st == 2 ? kRtDialog : kRtParseError, ItemName(kq, dialog), {}, result);
          if (st != 0) {
            result = st;
            return false;
          }
          // The answer stands: the empty outcome is assigned only when the
          // dialog left the attribute without a value.
          assign = kb::GetPromptForFlag(kq, ref);
        }
      } else if (outcomes.size() > 1 && (!multi || invalid)) {
        return Fail(kq, kRtTreeClashOutcome, obj.name, {}, result);
      } else if (invalid) {
        result = kStatusFailed;
        return false;
      }
    }
    if (assign)
      SetValueFromOutcome(kq, ref, *node, selectedIndex, depth, true);
    else
      selectedIndex = OwnSelectedIndex(kq, ref, obj);
  } else {
    // The attribute got its value on the way (a dialog, a procedure or a
    // nested goal set it): the value actions follow its own selected value.
    selectedIndex = OwnSelectedIndex(kq, ref, obj);
  }
  Trace(kq, obj.name, "Attribute", "Left", "Tree");
  return true;
}

// Returns false only for a single-valued attribute whose node has several outcomes or the invalid
// one. index is set only when one valid value is assigned; numeric, multi-select and empty
// outcomes leave it 0.
bool SetValueFromOutcome(tKqinstance& kq, const kb::TItemRef& ref, const kb::TTreeNode& node,
                         int32_t& index, uint16_t depth, bool recordHow) {
  index = 0;
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  const int16_t level = static_cast<int16_t>(depth);
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (flags & kb::kTypeNumericObject) {
    // The node stores the bits of the double, so they are reinterpreted and not converted:
    // 0x3FF0000000000000 is 1.0.
    const double number = std::bit_cast<double>(node.outcomeNumber);
    kb::SetNumericValue(kq, ref, true, false, number);
    if (recordHow) {
      if (flags & kb::kTypeNumeric)
        RecordHowOutcomeNumber(kq, id, level, number);
      else
        RecordHowOutcomeDate(kq, id, level, number);
    }
    return true;
  }
  kb::TValueList list;
  list.mode = kb::kValueListIds;
  if (flags & kb::kTypeMultiSelect) {
    // The invalid outcome is skipped, which may leave the list empty; the list is assigned all the
    // same, and the HOW record gets the node's outcomes unfiltered.
    for (const kb::TOutcome& o : node.outcomes)
      if (o.valueId != kInvalidOutcome) kb::AddToValueList(list, o.valueId, {}, 0);
    kb::AssignUSCValues(kq, ref, list, true);
    if (recordHow) RecordHowOutcomeValues(kq, id, level, node.outcomes);
    return true;
  }
  if (node.outcomes.empty()) {
    kb::ClearItemValue(kq, ref);
    kb::AssignUSCValues(kq, ref, list, true);
    return true;
  }
  const int32_t valueId = node.outcomes.front().valueId;
  // A single value cannot be chosen here, so the attribute gets an empty list and the caller is
  // told by false.
  if (node.outcomes.size() > 1 || valueId == kInvalidOutcome) {
    kb::AssignUSCValues(kq, ref, list, true);
    return false;
  }
  {
    // The braces end the hold on the object's data before AssignUSCValues works on the same item.
    kb::ScopedObjectData data(kq, ref);
    if (data) index = IndexedValuePosition(kq, *data.get(), valueId);
  }
  if (recordHow) RecordHowOutcomeValue(kq, id, level, valueId);
  kb::AddToValueList(list, valueId, {}, 0);
  kb::AssignUSCValues(kq, ref, list, true);
  return true;
}

}  // namespace kq::inference
