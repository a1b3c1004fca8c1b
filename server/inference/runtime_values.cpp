/*
 * Sets, clears and reads the marks that rule out values of an object. A routine that changes marks
 * writes its journal line first and only then touches the runtime value, so the line is there even
 * when nothing is found to change. List marks are stored as value numbers, so a value id is first
 * turned into its number through the object's own values. The query routines write no journal
 * line; they join the marks with the InvalidOutcome property of the value itself.
 */
#include "server/inference/runtime_values.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "server/inference/change_journal.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"

namespace kq::inference {
namespace {

// Value numbers run from 1 to valueCount. The 0 that stands for an id the object does not have
// fails here, so the routines below can pass a lookup's answer on unchecked.
bool HasValueNumber(const kb::TUSCObject& obj, int32_t index) {
  return index >= 1 && index <= obj.valueCount;
}

// The flag is read from the value's own record, so the number is checked before the record is
// fetched. An object that lacks the property, or has it with a type other than boolean, rules
// nothing out this way.
bool InvalidOutcome(kb::TUSCObject& obj, int32_t index) {
  if (!HasValueNumber(obj, index)) return false;
  const kb::TUSCProperty* p = kb::FindUSCValueProperty(obj, kb::kPropInvalidOutcome);
  return p && p->propType == kb::kPropBoolean &&
         kb::GetUSCBool(kb::GetUSCValueRecord(obj, index), *p);
}

// Whether the object that holds the item's runtime value is in memory. An
// object read afresh starts without marks, so there is nothing to clear in
// one that is not, and loading it (perhaps from a database) only to clear it
// would be waste.
bool IsObjectLoaded(tKqinstance& kq, const kb::TItemId& id) {
  kb::TItemRef objectRef;
  // The third part of the id is set to 0 to reach the object itself when the id names one of its
  // value-level properties: {5, 2, 7} is looked up as {5, 2, 0}.
  if (!kb::FindItemById(kq, {id.a, id.b, 0}, objectRef)) return false;
  const kb::TItemEntry* e = kb::GetItemEntry(kq, objectRef.item);
  return e && (e->typeFlags & kb::kTypeObject) && e->data.loaded;
}

// The item's reference and runtime value; false when it has none.
bool FindRuntimeValue(tKqinstance& kq, const kb::TItemId& id, kb::TItemRef& ref,
                      kb::tRuntimeValue*& runtime) {
  runtime = nullptr;
  if (!kb::FindItemById(kq, id, ref)) return false;
  runtime = kb::GetRuntimeValue(kq, ref);
  return runtime != nullptr;
}

void ClearMarks(kb::tRuntimeValue& rv) {
  switch (rv.kind) {
    case kb::kValueList:
      rv.invalid.clear();
      // clear() alone keeps the array's capacity; this asks for the memory back as well.
      rv.invalid.shrink_to_fit();
      break;
    case kb::kValueNumeric:
    case kb::kValueDate:
      rv.numberInvalid = 0;
      break;
    case kb::kValueBoolean:
      rv.trueInvalid = rv.falseInvalid = 0;
      break;
    default:
      break;
  }
}

// Marks value number `index` of a list invalid, once. A number the object
// does not have names no value: nothing to mark (a stray number would later
// read as some other value).
void MarkIndexInvalid(const kb::TUSCObject& obj, kb::tRuntimeValue& rv, int32_t index) {
  if (!HasValueNumber(obj, index)) return;
  if (std::find(rv.invalid.begin(), rv.invalid.end(), index) == rv.invalid.end())
    rv.invalid.push_back(index);
}

}  // namespace

void ResetRuntimeValue(tKqinstance& kq, const kb::TItemId& id) {
  JournalResetInvalids(kq, id);
  if (!IsObjectLoaded(kq, id)) return;
  kb::TItemRef ref;
  kb::tRuntimeValue* rv = nullptr;
  if (FindRuntimeValue(kq, id, ref, rv)) ClearMarks(*rv);
}

void ResetRuntimeValueById(tKqinstance& kq, const kb::TItemId& id) {
  ResetRuntimeValue(kq, id);
}

void ClearAllRuntimeInvalids(tKqinstance& kq) {
  for (int32_t position = kb::GetItemCount(kq); position >= 1; --position) {
    kb::TItemRef ref;
    if (!kb::MakeItemRef(kq, position, ref)) continue;
    const kb::TItemEntry* e = kb::GetItemEntry(kq, position);
    const kb::TItemId id = e->id;
    ResetRuntimeValue(kq, id);
    // The value-level properties carry marks of their own; they go with the
    // object's.
    if (!(e->typeFlags & kb::kTypeObject) || !e->data.loaded || !e->data.object) continue;
    // The ids are copied before the first reset, so the loop does not walk the object's own
    // property array while other routines work on that object.
    std::vector<int32_t> propertyIds;
    for (const kb::TUSCProperty& p : e->data.object->valueProps)
      if (p.id != 0) propertyIds.push_back(p.id);
    for (int32_t propertyId : propertyIds) ResetRuntimeValue(kq, {id.a, id.b, propertyId});
  }
}

void AddInvalidIndex(tKqinstance& kq, const kb::TItemId& id, const kb::TUSCObject& obj,
                     kb::tRuntimeValue& rv, int32_t index) {
  JournalAddInvalid(kq, id, index, true);
  if (rv.kind == kb::kValueList) MarkIndexInvalid(obj, rv, index);
}

// With byIndex the value is a value number, otherwise a value id. In a list whose ids are 40, 12
// and 33, id 12 and number 2 both end as the mark 2.
void RuntimeValue_AddLogicalInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t value,
                                    bool byIndex) {
  JournalAddInvalid(kq, id, value, byIndex);
  kb::TItemRef ref;
  kb::tRuntimeValue* rv = nullptr;
  if (!FindRuntimeValue(kq, id, ref, rv)) return;
  switch (rv->kind) {
    case kb::kValueList: {
      kb::ScopedObjectData obj(kq, ref);
      if (!obj) return;
      MarkIndexInvalid(*obj.get(), *rv,
                       byIndex ? value : kb::FindUSCValueById(*obj.get(), value));
      return;
    }
    case kb::kValueBoolean:
      // A boolean is marked by value id only. A number is a caller's error, raised after the
      // journal line has been written; an id other than 1 or 2 changes no flag.
      if (byIndex)
        throw std::runtime_error(
            "RuntimeValue_AddLogicalInvalid : Index invalids not allowed on booleans");
      if (value == 1) rv->trueInvalid = 1;
      if (value == 2) rv->falseInvalid = 1;
      return;
    default:
      return;
  }
}

void RuntimeValue_RemoveInvalid(tKqinstance& kq, const kb::TItemId& id, int32_t valueId) {
  JournalRemoveInvalid(kq, id, valueId);
  kb::TItemRef ref;
  kb::tRuntimeValue* rv = nullptr;
  if (!FindRuntimeValue(kq, id, ref, rv)) return;
  switch (rv->kind) {
    case kb::kValueList: {
      kb::ScopedObjectData obj(kq, ref);
      if (!obj) return;
      const int32_t index = kb::FindUSCValueById(*obj.get(), valueId);
      // Removes the elements equal to the number, not the element at that position: marks {2, 5}
      // with number 5 become {2}.
      if (index != 0) std::erase(rv->invalid, index);
      return;
    }
    case kb::kValueBoolean:
      if (valueId == 1) rv->trueInvalid = 0;
      if (valueId == 2) rv->falseInvalid = 0;
      return;
    default:
      return;
  }
}

bool IsIndexInvalid(kb::TUSCObject& obj, const kb::tRuntimeValue* runtime, int32_t index) {
  // Without a runtime value the answer is false before the InvalidOutcome property is looked at.
  if (!runtime || obj.valueKind != kb::kValueList) return false;
  if (std::find(runtime->invalid.begin(), runtime->invalid.end(), index) != runtime->invalid.end())
    return true;
  return InvalidOutcome(obj, index);
}

bool IsValueInvalid(kb::TUSCObject& obj, const kb::tRuntimeValue* runtime, int32_t valueId) {
  if (!runtime) return false;
  const int32_t index = kb::FindUSCValueById(obj, valueId);
  switch (obj.valueKind) {
    case kb::kValueBoolean:
      if ((valueId == 1 && runtime->trueInvalid) || (valueId == 2 && runtime->falseInvalid))
        return true;
      return InvalidOutcome(obj, index);
    case kb::kValueList:
      return index != 0 && IsIndexInvalid(obj, runtime, index);
    default:
      return false;
  }
}

}  // namespace kq::inference
