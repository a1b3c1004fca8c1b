/*
 * Decides whether an object's selected values meet the set condition of a tree node's first
 * branch, and can record the result for explanations. EvaluateCondition reads the selected values,
 * builds the wanted set from another item or from the branch's own ids, and passes both to
 * Compare. Its return value says only whether the test could be made; the answer itself is in
 * outcome. Values that cannot be read on either side are reported as a runtime error, and nothing
 * is recorded.
 */
#include "server/commands/condition_test.h"

#include <string>

#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_values_read.h"

namespace kq::commands {

namespace {

constexpr uint16_t kNoValueForObject = 5;  // runtime error "No value for object"

// Condition sources of the first branch.
constexpr uint8_t kSourceNone = 2;  // below it: no condition
constexpr uint8_t kSourceItem = 5;

bool Contains(const kb::TValueList& list, int32_t id) {
  return kb::ValueListHasId(list, id);
}

bool EveryIn(const kb::TValueList& a, const kb::TValueList& b) {
  for (const kb::TValueListEntry& e : a.entries)
    if (!Contains(b, e.id)) return false;
  return true;
}

bool Compare(uint8_t comparison, const kb::TValueList& a, const kb::TValueList& b) {
  switch (comparison) {
    case kSetEqual:
      // With equal counts, one-way inclusion is enough as long as a repeats no id: {1,2} equals
      // {2,1}.
      return a.count() == b.count() && EveryIn(a, b);
    case kSetSubset:
      // EveryIn is true for an empty list, so without the first test an empty selection would pass
      // as a subset.
      return !a.entries.empty() && EveryIn(a, b);
    case kSetSuperset:
      // The arguments are swapped: {1,2,3} holds against {1,3}, and any selection holds against an
      // empty wanted set.
      return EveryIn(b, a);
    case kSetOverlaps:
      for (const kb::TValueListEntry& e : a.entries)
        if (Contains(b, e.id)) return true;
      return false;
    default:
      return false;
  }
}

// The identity the HOW record names: the object, or its value-level property.
kb::TItemId ItemIdOf(tKqinstance& kq, const kb::TItemRef& ref) {
  // Member numbers start at 1, so member 1 reads valueProps[0]; one out of range leaves the
  // entry's own id unchanged.
  kb::TItemEntry* e = kb::GetItemEntry(kq, ref.item);
  if (!e) return {};
  kb::TItemId id = e->id;
  if (ref.kind == kb::kRefValueProperty) {
    kb::ScopedObjectData obj(kq, ref);
    if (obj && ref.member >= 1 && static_cast<size_t>(ref.member) <= obj->valueProps.size())
      id.c = obj->valueProps[ref.member - 1].id;
  }
  return id;
}

void ReportNoValue(tKqinstance& kq, const std::string& name) {
  inference::ReportRuntimeError(kq, kNoValueForObject, name, "");
}

}  // namespace

bool EvaluateCondition(tKqinstance& kq, const kb::TItemRef& tested, const kb::TTreeNode& node,
                       int16_t level, bool recordHow, bool& outcome) {
  outcome = false;
  kb::TValueList have;
  if (!kb::GetSelectedValues(kq, tested, have)) {
    std::string name;
    kb::GetItemName(kq, tested, name);
    ReportNoValue(kq, name);
    return false;
  }
  kb::TValueList wanted;
  kb::InitValueList(wanted);
  wanted.mode = kb::kValueListIds;
  // A node without branches names no condition: it holds, like an
  // otherwise-branch, rather than reading past the node.
  bool always = true;
  uint8_t comparison = 0;
  if (!node.branches.empty()) {
    const kb::TTreeBranch& first = node.branches.front();
    comparison = first.compareKind;
    if (first.conditionKind == kSourceItem) {
      kb::TItemRef other;
      if (!kb::FindItemById(kq, first.conditionItem, other) ||
          !kb::GetSelectedValues(kq, other, wanted)) {
        std::string name;
        kb::GetItemNameById(kq, first.conditionItem, name);
        ReportNoValue(kq, name);
        return false;
      }
      always = false;
    } else if (first.conditionKind >= kSourceNone) {
      always = false;
      for (int32_t id : first.conditionValues) {
        // An id of 0 makes the branch unconditional. Ids before it stay in wanted and reach the
        // record: 4, 0, 7 leaves only 4.
        if (id == 0) {
          always = true;
          break;
        }
        kb::AddToValueList(wanted, id, "", 0);
      }
    }
  }
  if (always) {
    outcome = true;
    // Recorded as not met, as explanations have always shown it.
    if (recordHow)
      inference::RecordHowCondition(kq, ItemIdOf(kq, tested), wanted, level, true, comparison);
    return true;
  }
  outcome = Compare(comparison, have, wanted);
  // The record takes the negated result, so a met condition passes false.
  if (recordHow)
    inference::RecordHowCondition(kq, ItemIdOf(kq, tested), wanted, level, !outcome, comparison);
  return true;
}

}  // namespace kq::commands
