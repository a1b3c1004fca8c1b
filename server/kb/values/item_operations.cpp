/*
 * Clears, resets and flags whole sets of items, and answers questions about one object's
 * properties and values. The sweeps walk the positions from the last down to 1. Their clears end
 * in ClearItemValue, which tests for a held object, journals, and passes the reference to the
 * family of its kind. The questions either take an object record that the caller has at hand or
 * take a reference and get the data themselves.
 */
#include "server/kb/values/item_operations.h"

#include <cstring>

#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/upcalls.h"
#include "server/kb/values/item_values_common.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/value_families.h"

namespace kq::kb {

using namespace detail;

namespace {

enum : int32_t {
  kPropIsPause = -102,
  kPropTiedDialog = -200,
};

// Selection, knowledge and constraint modes.
enum : int32_t {
  kSelectionDecision = 1,
  kSelectionPatternMatch = 2,
  kKnowledgeTree = 1,
  kKnowledgeCases = 2,
  kConstraintKnowledgeAndInstance = 1,
  kConstraintKnowledge = 2,
  kConstraintInstance = 3,
};

// In the answer bit 1 stands for cases, 2 for a tree and 4 for events, as the three Has functions
// below test them; the second result, multi, is dropped.
int32_t KnowledgeFlags(TUSCObject& obj) {
  int32_t knowledge = 0;
  bool multi = false;
  GetUSCKnowledgeFlags(obj, knowledge, multi);
  return knowledge;
}

// Calls `fn` with a reference to every instance of the item at `position`.
template <typename Fn>
void ForEachInstance(tKqinstance& kq, int32_t position, Fn fn) {
  TItemRef ref;
  // This test must come first, because the loop uses the item's entry without checking it for
  // null.
  if (!MakeItemRef(kq, position, ref)) return;
  TItemEntry* e = GetItemEntry(kq, position);
  for (int32_t i = 1; i <= e->instanceCount; ++i) {
    ref.instance = i;
    fn(ref);
  }
}

}  // namespace

// ---- clearing ----------------------------------------------------------------------

void ClearItemValue(tKqinstance& kq, const TItemRef& ref) {
  // The hold is tested before the journal call, so a held object leaves no record of a clear that
  // did not happen.
  if (IsItemValueHeld(kq, ref)) return;
  inference::JournalClearValue(kq, ref);
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return ClearObjectValue(kq, ref);
    case TValueFamily::kHierarchy:
      return ClearHierarchyValue(kq, ref);
    case TValueFamily::kArray:
      return ClearArrayValue(kq, ref);
    default:
      return;
  }
}

void ClearAllValues(tKqinstance& kq, bool objectsOnly) {
  for (int32_t p = GetItemCount(kq); p >= 1; --p)
    ForEachInstance(kq, p, [&](const TItemRef& ref) {
      if (!objectsOnly || ref.kind == kRefObject) ClearItemValue(kq, ref);
    });
}

void ClearAllArrays(tKqinstance& kq) {
  for (int32_t p = GetItemCount(kq); p >= 1; --p) {
    TItemRef ref;
    if (MakeItemRef(kq, p, ref) && ref.kind == kRefArrayCell) ClearItemValue(kq, ref);
  }
}

void ResetAllItems(tKqinstance& kq) {
  for (int32_t p = GetItemCount(kq); p >= 1; --p) {
    TItemEntry* e = GetItemEntry(kq, p);
    // A changed item loses its data altogether, and values added during the run go with it. The
    // discard does not pass through ClearItemValue, so the test for held objects there does not
    // apply to it.
    if (e->changed)
      DiscardInstanceSlot(*e, e->data);
    else
      ForEachInstance(kq, p, [&](const TItemRef& ref) { ClearItemValue(kq, ref); });
    e->changed = false;
  }
}

void ClearTreeDerivedValues(tKqinstance& kq) {
  for (int32_t p = GetItemCount(kq); p >= 1; --p) {
    TItemEntry* e = GetItemEntry(kq, p);
    if (!(e->typeFlags & kTypeObject)) continue;
    ForEachInstance(kq, p, [&](const TItemRef& ref) {
      // ObjectLoaded keeps the sweep from reading objects into memory just to clear them, and it
      // guarantees that data.object is set before it is dereferenced.
      if (ObjectLoaded(kq, ref) && HasTree(*e->data.object)) ClearItemValue(kq, ref);
    });
  }
}

void SetAllPromptForFlags(tKqinstance& kq, bool value) {
  for (int32_t p = GetItemCount(kq); p >= 1; --p) {
    TItemRef ref;
    if (MakeItemRef(kq, p, ref)) SetPromptForFlag(kq, ref, value);
  }
}

// ---- questions about an object ----------------------------------------------------------

bool HasCases(TUSCObject& obj) {
  return (KnowledgeFlags(obj) & 1) != 0;
}
bool HasTree(TUSCObject& obj) {
  return (KnowledgeFlags(obj) & 2) != 0;
}
bool HasEvents(TUSCObject& obj) {
  return (KnowledgeFlags(obj) & 4) != 0;
}

// A missing mode reads as 0, which matches no mode, so `found` needs no test. The stored mode
// alone is not enough: selection 1 with knowledge 1 gives kInferTree only if the object has a
// tree, and otherwise kInferNone.
int32_t GetInferenceMethod(TUSCObject& obj) {
  bool found = false;
  const int32_t selection = EnumPropOf(obj, kPropSelectionMode, found);
  if (selection == kSelectionPatternMatch) return kInferPatternMatch;
  if (selection != kSelectionDecision) return kInferNone;
  const int32_t knowledge = EnumPropOf(obj, kPropKnowledgeMode, found);
  if (knowledge == kKnowledgeTree && HasTree(obj)) return kInferTree;
  if (knowledge == kKnowledgeCases && HasCases(obj)) return kInferCases;
  return kInferNone;
}

uint8_t GetUSCConstraintSources(TUSCObject& obj) {
  bool hasKnowledge = false, hasConstraint = false;
  const int32_t knowledge = EnumPropOf(obj, kPropKnowledgeMode, hasKnowledge);
  const int32_t constraint = EnumPropOf(obj, kPropConstraintMode, hasConstraint);
  if (!hasKnowledge || !hasConstraint) return 0;
  uint8_t sources = 0;
  const bool tree = knowledge == kKnowledgeTree;
  const bool cases = knowledge == kKnowledgeCases;
  if (constraint == kConstraintKnowledgeAndInstance && tree)
    sources = 3;
  else if (constraint == kConstraintKnowledgeAndInstance && cases)
    sources = 5;
  else if (constraint == kConstraintKnowledge && tree)
    sources = 2;
  else if (constraint == kConstraintKnowledge && cases)
    sources = 4;
  else if (constraint == kConstraintInstance)
    sources = 1;
  // The modes say what is wanted; these steps take away what the object cannot supply. Constraint
  // mode 1 with a tree starts as 3 (instance and tree). Without an actual tree it drops to 1, and
  // to 0 if the object is neither a list nor a boolean.
  if (!HasTree(obj)) sources &= ~kConstraintTree;
  if (!HasCases(obj)) sources &= ~kConstraintCases;
  if (obj.valueKind != kValueList && obj.valueKind != kValueBoolean)
    sources &= ~kConstraintInstanceProps;
  return sources;
}

bool IsOneWayConstraint(TUSCObject& obj) {
  bool found = false;
  return BoolPropOf(obj, kPropOneWayConstraint, found);
}

void GetUSCTiedDialog(TUSCObject& obj, TItemId& id) {
  // Cleared first, so the caller gets an empty id when the property is missing or has another
  // type.
  ClearItemId(id);
  TUSCProperty* p = FindUSCProperty(obj, kPropTiedDialog);
  if (p && p->propType == kPropTiedItem) id = GetUSCTiedItem(ObjectBlock(obj), *p);
}

int32_t FindUSCValueByName(TUSCObject& obj, std::string_view name) {
  if (obj.valueNameIndex <= 0) return 0;
  // Only the name searched for is cut, so a search with 45 characters compares its first 40 with
  // each stored name.
  name = name.substr(0, kItemNameMax);
  for (int32_t n = 1; n <= obj.valueCount; ++n)
    if (GetUSCValueName(obj, n) == name) return n;
  return 0;
}

int32_t FindUSCValueById(TUSCObject& obj, int32_t id) {
  if (obj.valueIdIndex <= 0) return 0;
  for (int32_t n = 1; n <= obj.valueCount; ++n)
    if (GetUSCValueId(obj, n) == id) return n;
  return 0;
}

bool CollectPropertyNumbers(TUSCObject& obj, int32_t propertyId, TNumberList& list) {
  list.numbers.clear();
  TUSCProperty* p = FindUSCValueProperty(obj, propertyId);
  if (!p) return false;
  if (p->propType != kPropInteger && p->propType != kPropFloat && p->propType != kPropDate)
    return false;
  for (int32_t n = 1; n <= obj.valueCount; ++n) {
    TValueBlock record = GetUSCValueRecord(obj, n);
    const double x = p->propType == kPropInteger ? GetUSCInt(record, *p)
                     : p->propType == kPropFloat ? GetUSCFloat(record, *p)
                                                 : GetUSCDate(record, *p);
    bool seen = false;
    // Numbers must be exactly equal to count as the same: 3, 5, 3 gives 3, 5. An object without
    // values gives an empty list and still answers true.
    for (double y : list.numbers) seen = seen || y == x;
    if (!seen) list.numbers.push_back(x);
  }
  return true;
}

void FreeNumberList(TNumberList& list) {
  list.numbers.clear();
  list.numbers.shrink_to_fit();
}

// ---- questions about a reference ------------------------------------------------------------

tRuntimeValue* GetRuntimeValue(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind == kRefObject) {
    TUSCObject* obj = OwnerOf(kq, ref);
    return obj ? &obj->runtime : nullptr;
  }
  if (ref.kind == kRefValueProperty) {
    // A value-level property keeps its runtime value in the property itself, so the owning object
    // is looked up first and the property is then found in it by id.
    TItemId base;
    GetRefBaseItemId(kq, ref, base);
    TItemRef objectRef;
    if (!FindItemById(kq, base, objectRef)) return nullptr;
    TUSCObject* obj = OwnerOf(kq, objectRef);
    TUSCProperty* p = obj ? FindUSCValueProperty(*obj, GetRefPropertyId(kq, ref)) : nullptr;
    return p ? &p->runtime : nullptr;
  }
  return nullptr;
}

bool IsPauseItem(tKqinstance& kq, const TItemRef& ref) {
  ScopedObjectData obj(kq, ref);
  bool found = false;
  return obj && BoolPropOf(*obj.get(), kPropIsPause, found);
}

void SetPauseItem(tKqinstance& kq, const TItemRef& ref, bool value) {
  {
    ScopedObjectData obj(kq, ref);
    TUSCProperty* p = obj ? FindUSCProperty(*obj.get(), kPropIsPause) : nullptr;
    if (!p || p->propType != kPropBoolean) return;
    SetUSCBool(ObjectBlock(*obj.get()), *p, value);
  }
  // Reached only after the property was written; an object without a boolean property of this id
  // returns above and stays unmarked.
  MarkItemChanged(kq, ref);
}

}  // namespace kq::kb
