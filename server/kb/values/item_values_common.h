// Helpers shared by the value readers, writers and item-wide operations:
// the owning object of a reference, properties by position, typed reads of
// object-level system properties, and value names and ids that answer
// nothing outside the object's values instead of raising.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"

namespace kq::kb::detail {

inline bool IsObjectPartKind(uint8_t kind) {
  return kind == kRefObject || kind == kRefPropertyMember || kind == kRefObjectProperty ||
         kind == kRefValueProperty || kind == kRefPropertyOfValue;
}

// The entry's flags for an object item; 0 for anything else.
inline uint32_t ObjectFlags(tKqinstance& kq, const TItemRef& ref) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  return e && (e->typeFlags & kTypeObject) ? e->typeFlags : 0;
}

// Whether the object's data are in memory, without reading them.
inline bool ObjectLoaded(tKqinstance& kq, const TItemRef& ref) {
  TItemEntry* e = GetItemEntry(kq, ref.item);
  return e && (e->typeFlags & kTypeObject) && e->data.loaded && e->data.object;
}

// The object that a reference of kinds 1, 12, 14, 15 or 16 belongs to, its
// data loaded on demand; nullptr when they cannot be read. Objects keep one
// data slot for all instances, so nothing needs releasing.
inline TUSCObject* OwnerOf(tKqinstance& kq, const TItemRef& ref) {
  if (!IsObjectPartKind(ref.kind)) return nullptr;
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e || !(e->typeFlags & kTypeObject)) return nullptr;
  TInstanceSlot& slot = GetInstanceSlot(*e, ref);
  return LoadInstanceData(kq, *e, slot) ? slot.object.get() : nullptr;
}

inline TUSCProperty* ObjectPropAt(TUSCObject& obj, int32_t member) {
  if (member < 1 || member > static_cast<int32_t>(obj.objectProps.size())) return nullptr;
  return &obj.objectProps[member - 1];
}

inline TUSCProperty* ValuePropAt(TUSCObject& obj, int32_t member) {
  if (member < 1 || member > static_cast<int32_t>(obj.valueProps.size())) return nullptr;
  return &obj.valueProps[member - 1];
}

// The property a property reference names: object-level for kind 14,
// value-level otherwise; nullptr for a member code.
inline TUSCProperty* RefPropertyAt(TUSCObject& obj, const TItemRef& ref) {
  return ref.kind == kRefObjectProperty ? ObjectPropAt(obj, ref.member)
                                        : ValuePropAt(obj, ref.member);
}

inline bool IsVisibleValueProp(const TUSCProperty& p) {
  return (p.flags & (kPropFlagNoInstance | kPropFlagStored2 | kPropFlagStored8)) == 0;
}

// The n-th visible value-level property (1-based), or nullptr.
inline TUSCProperty* VisibleValueProp(TUSCObject& obj, int32_t n) {
  int32_t seen = 0;
  for (TUSCProperty& p : obj.valueProps)
    if (IsVisibleValueProp(p) && ++seen == n) return &p;
  return nullptr;
}

inline bool HasValue(const TUSCObject& obj, int32_t n) {
  return n >= 1 && n <= obj.valueCount;
}

inline int32_t ValueIdOf(TUSCObject& obj, int32_t n) {
  return HasValue(obj, n) ? GetUSCValueId(obj, n) : 0;
}

inline std::string ValueNameOf(TUSCObject& obj, int32_t n) {
  return HasValue(obj, n) ? GetUSCValueName(obj, n).substr(0, kItemNameMax) : std::string();
}

// Object-level system properties by id; `found` says whether the property
// exists with the expected type.
inline bool BoolPropOf(TUSCObject& obj, int32_t id, bool& found) {
  TUSCProperty* p = FindUSCProperty(obj, id);
  found = p && p->propType == kPropBoolean;
  return found && GetUSCBool(ObjectBlock(obj), *p);
}

inline int32_t EnumPropOf(TUSCObject& obj, int32_t id, bool& found) {
  TUSCProperty* p = FindUSCProperty(obj, id);
  found = p && p->propType == kPropEnum;
  return found ? GetUSCEnum(obj, ObjectBlock(obj), *p) : 0;
}

inline bool IsMultiSelect(tKqinstance& kq, const TItemRef& ref) {
  return (ObjectFlags(kq, ref) & kTypeMultiSelect) != 0;
}

inline bool AllowsSeveral(const TUSCProperty& p) {
  return p.propType == kPropEnum && (p.enumeration.flags & 1) != 0;
}

inline std::string CutToItemName(std::string s) {
  if (s.size() > kItemNameMax) s.resize(kItemNameMax);
  return s;
}

inline bool Contains(const std::vector<int32_t>& list, int32_t v) {
  for (int32_t x : list)
    if (x == v) return true;
  return false;
}

}  // namespace kq::kb::detail
