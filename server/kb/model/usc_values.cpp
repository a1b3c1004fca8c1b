/*
 * Keeps an object's values as fixed-size records in one byte block and adds, deletes, reads and
 * sets them. A value number is a 1-based position in that block, so a deletion renumbers the
 * values behind it, while ids are stored in the records and stay. GetUSCValueRecord leads from a
 * number to its bytes and relies on valueCount, recordSize and values agreeing, so a new value
 * property rebuilds the block before anything is written to it. BuildPropertyObject turns one
 * value property into an object of its own.
 */
#include "server/kb/model/usc_values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "server/kb/items/text_scan.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"

namespace kq::kb {
namespace {

// As a limit in RenumberValuePropertyOrders it leaves smaller orders unshifted, and Compact
// ignores numbers from here up.
constexpr int32_t kNoOrder = 10000;

void CheckValueIndex(const TUSCObject& obj, int32_t n) {
  if (n < 1 || n > obj.valueCount)
    throw std::runtime_error("Invalid value index (" + std::to_string(n) + ")");
}

TUSCProperty* FindValuePropertyById(TUSCObject& obj, int32_t id) {
  for (auto& p : obj.valueProps)
    if (p.id == id) return &p;
  return nullptr;
}

// Renumbers one ordering field: makes room at P's number, then compacts all
// numbers of 1 and more (below kNoOrder) to 1, 2, 3 ...
template <typename Field>
void Compact(std::vector<TUSCProperty>& list, Field field) {
  // Each round gives n to the lowest number that is not below it, so 1, 4 and 7 become 1, 2 and 3.
  // Starting at 1 leaves 0 and -1 untouched.
  for (int32_t n = 1;; ++n) {
    TUSCProperty* best = nullptr;
    for (auto& p : list) {
      int32_t v = field(p);
      if (v >= n && v < kNoOrder && (!best || v < field(*best))) best = &p;
    }
    if (!best) return;
    field(*best) = n;
  }
}

// Removes value number n from a list of value numbers; later numbers move
// down with their values.
void DropValueNumber(std::vector<int32_t>& numbers, int32_t n) {
  // Dropping value 4 from {2, 4, 5} gives {2, 4}: the old 5 has moved into the place of 4.
  numbers.erase(std::remove(numbers.begin(), numbers.end(), n), numbers.end());
  for (auto& k : numbers)
    if (k > n) --k;
}

}  // namespace

TValueBlock GetUSCValueRecord(TUSCObject& obj, int32_t n) {
  // With a recordSize of 45, value 3 starts at 90 and needs 135 bytes in the block. For n below 1
  // the start is meaningless, but the test on n comes first and rejects it.
  size_t start = static_cast<size_t>(n - 1) * static_cast<size_t>(obj.recordSize);
  if (n < 1 || start + static_cast<size_t>(obj.recordSize) > obj.values.size())
    throw std::out_of_range("Invalid value index (" + std::to_string(n) + ")");
  return TValueBlock(obj.values.data() + start, static_cast<size_t>(obj.recordSize));
}

int32_t GetUSCValueId(TUSCObject& obj, int32_t n) {
  if (obj.valueIdIndex <= 0) return 0;
  return GetUSCInt(GetUSCValueRecord(obj, n), obj.valueProps[obj.valueIdIndex - 1]);
}

// Gives the ids that GetUSCValueId would give for each number, but checks type, offset and block
// size once and then copies straight from the records. Without an id property the result is
// valueCount zeros.
void GetUSCValueIds(TUSCObject& obj, std::vector<int32_t>& ids) {
  const size_t count = static_cast<size_t>(std::max(obj.valueCount, 0));
  ids.assign(count, 0);
  if (obj.valueIdIndex <= 0 || count == 0) return;
  const TUSCProperty& p = obj.valueProps[static_cast<size_t>(obj.valueIdIndex - 1)];
  const size_t size = static_cast<size_t>(std::max(obj.recordSize, 0));
  // Whatever the block does not hold is asked value by value, which says why.
  if (p.propType != kPropInteger || p.valueOffset < 0 ||
      static_cast<size_t>(p.valueOffset) + sizeof(int32_t) > size ||
      count * size > obj.values.size()) {
    for (size_t n = 0; n < count; ++n) ids[n] = GetUSCValueId(obj, static_cast<int32_t>(n + 1));
    return;
  }
  const uint8_t* at = obj.values.data() + p.valueOffset;
  for (size_t n = 0; n < count; ++n, at += size) std::memcpy(&ids[n], at, sizeof(int32_t));
}

std::string GetUSCValueName(TUSCObject& obj, int32_t n) {
  if (obj.valueNameIndex <= 0) return "";
  return GetUSCString(GetUSCValueRecord(obj, n), obj.valueProps[obj.valueNameIndex - 1]);
}

// Enlarges the block by one zeroed record and then fills in id, name and dates; properties of
// other kinds stay zero. Returns the new value's number, which is the last one. Record views taken
// before the call may dangle, because the resize can move the block.
int32_t AddUSCValue(TUSCObject& obj, std::string_view name, int32_t id) {
  // A count of values ever added, read from the file: it stops at its
  // largest value instead of overflowing.
  if (obj.valuesAdded < INT32_MAX) ++obj.valuesAdded;
  ++obj.valueCount;
  obj.values.resize(static_cast<size_t>(obj.valueCount) * obj.recordSize, 0);
  const int32_t n = obj.valueCount;
  TValueBlock record = GetUSCValueRecord(obj, n);
  for (const auto& p : obj.valueProps) {
    if (p.id == kPropValueId) {
      int32_t value = id;
      if (id == -1) {
        // The smallest positive id no other value has: with n - 1 others it
        // is at most n, so one pass over them marks every candidate.
        std::vector<bool> used(static_cast<size_t>(n) + 1, false);
        // With other ids 1, 2 and 4, n is 4 and the search below stops at 3; with 1, 2 and 3 it
        // stops at 4, still inside the array.
        for (int32_t k = 1; k < n; ++k) {
          const int32_t other = GetUSCInt(GetUSCValueRecord(obj, k), p);
          if (other >= 1 && other <= n) used[static_cast<size_t>(other)] = true;
        }
        for (value = 1; used[static_cast<size_t>(value)]; ++value) {
        }
      }
      SetUSCInt(record, p, value);
    } else if (p.id == kPropValueName) {
      std::string text(TrimBlanks(name));
      if (text.empty()) {
        std::unordered_set<std::string> names;
        for (int32_t k = 1; k < n; ++k) names.insert(GetUSCString(GetUSCValueRecord(obj, k), p));
        for (int i = 1;; ++i) {
          text = "Value_" + std::to_string(i);
          if (!names.contains(text)) break;
        }
      }
      SetUSCString(record, p, text);
    } else if (p.propType == kPropDate) {
      SetUSCDate(record, p, CurrentDateTime());
    }
  }
  return n;
}

void DeleteUSCValue(TUSCObject& obj, int32_t n) {
  CheckValueIndex(obj, n);
  // Done while the record still exists: an enumeration with several values keeps its ids in
  // obj.selectionSets, so erasing the record's bytes alone would leave that set behind.
  for (const auto& p : obj.valueProps)
    if (p.propType == kPropEnum) SetUSCEnumSelection(obj, GetUSCValueRecord(obj, n), p, {});
  size_t start = static_cast<size_t>(n - 1) * obj.recordSize;
  obj.values.erase(obj.values.begin() + static_cast<ptrdiff_t>(start),
                   obj.values.begin() + static_cast<ptrdiff_t>(start + obj.recordSize));
  --obj.valueCount;

  tRuntimeValue& rv = obj.runtime;
  // Noted before the number is dropped, so that `known` is cleared only when this deletion empties
  // the selection, not when it was empty already.
  bool wasSelected = std::find(rv.selection.begin(), rv.selection.end(), n) != rv.selection.end();
  DropValueNumber(rv.selection, n);
  DropValueNumber(rv.invalid, n);
  if (rv.selectedValue == n)
    rv.selectedValue = -1;
  else if (rv.selectedValue > n)
    --rv.selectedValue;
  if (wasSelected && rv.selection.empty()) rv.known = 0;
  obj.values.resize(static_cast<size_t>(obj.valueCount) * obj.recordSize);
}

// Widening the records moves all but the first, so a new block is built and each old record is
// copied to its new start. With 10 values of 45 bytes, adding a date makes the records 53 bytes
// and the block 530. The new field is zero, except that dates get the current time.
TUSCProperty& AddUSCValueProperty(TUSCObject& obj, std::string_view name,
                                  std::string_view description, int32_t id, uint32_t extraWord,
                                  uint8_t flags, uint8_t mark, uint8_t type,
                                  const TPropertyTypeInfo& detail, uint8_t extraFlag,
                                  uint8_t logFlag, bool hidden, uint8_t instanceFlag) {
  TUSCProperty& added = AddUSCProperty(obj.valueProps, name, description, id, 0, type, detail,
                                       flags, mark, extraWord, false, !IsEmptyItemId(obj.baseClass),
                                       instanceFlag, hidden, logFlag, extraFlag);
  const int32_t newId = added.id;
  const size_t oldSize = static_cast<size_t>(obj.recordSize);
  const size_t newSize = oldSize + static_cast<size_t>(PropertyValueSize(added));
  std::vector<uint8_t> grown(static_cast<size_t>(obj.valueCount) * newSize, 0);
  for (int32_t k = 0; k < obj.valueCount; ++k)
    std::memcpy(grown.data() + k * newSize, obj.values.data() + k * oldSize, oldSize);
  obj.values = std::move(grown);
  obj.recordSize = static_cast<int32_t>(newSize);
  LocateValueKeyProperties(obj);
  RenumberValuePropertyOrders(obj, 0);
  TUSCProperty& p = *FindValuePropertyById(obj, newId);
  // Must follow the replacement of values and recordSize, since GetUSCValueRecord works from both.
  if (p.propType == kPropDate)
    for (int32_t n = 1; n <= obj.valueCount; ++n)
      SetUSCDate(GetUSCValueRecord(obj, n), p, CurrentDateTime());
  return p;
}

TUSCProperty* FindUSCValueProperty(TUSCObject& obj, int32_t id) {
  if (id == kHowTextPropertyAlias) {
    TUSCProperty* ref = FindUSCProperty(obj, kPropHowTextProp);
    if (!ref || ref->propType != kPropPropRef) return nullptr;
    int32_t target = GetUSCPropRef(ObjectBlock(obj), *ref);
    // The target is looked up by plain id, so a reference cannot lead on into another alias.
    return target == 0 ? nullptr : FindValuePropertyById(obj, target);
  }
  if (id == kFirstDisplayedStringAlias) {
    for (auto& p : obj.valueProps)
      if (p.propType == kPropString && p.displayOrder != 0) return &p;
    return nullptr;
  }
  return FindValuePropertyById(obj, id);
}

std::string GetUSCValueText(TUSCObject& obj, int32_t propertyId, int32_t n) {
  CheckValueIndex(obj, n);
  TUSCProperty* p = FindUSCValueProperty(obj, propertyId);
  if (!p)
    throw std::runtime_error("Invalid value property ID (" + std::to_string(propertyId) + ")");
  return FormatUSCProperty(obj, GetUSCValueRecord(obj, n), *p);
}

bool SetUSCValueFromText(TUSCObject& obj, std::string_view text, int32_t n, int32_t propertyId) {
  CheckValueIndex(obj, n);
  TUSCProperty* p = FindUSCValueProperty(obj, propertyId);
  if (!p)
    throw std::runtime_error("Invalid value property ID (" + std::to_string(propertyId) + ")");
  return SetUSCPropertyFromText(obj, GetUSCValueRecord(obj, n), text, *p);
}

// Has to run again whenever properties in valueProps are added or moved, because both indexes are
// positions in that list.
void LocateValueKeyProperties(TUSCObject& obj) {
  obj.valueIdIndex = obj.valueNameIndex = 0;
  for (size_t i = 0; i < obj.valueProps.size(); ++i) {
    if (obj.valueProps[i].id == kPropValueId) obj.valueIdIndex = static_cast<int32_t>(i + 1);
    if (obj.valueProps[i].id == kPropValueName) obj.valueNameIndex = static_cast<int32_t>(i + 1);
  }
}

// The given property keeps its number while others at or above it move up by one; compacting then
// closes the gaps. With X at 1, Y at 2 and the given property set to 2, Y goes to 3. With
// propertyId 0 or an unknown id nothing below kNoOrder shifts, and only the compacting remains.
void RenumberValuePropertyOrders(TUSCObject& obj, int32_t propertyId) {
  TUSCProperty* given = propertyId ? FindValuePropertyById(obj, propertyId) : nullptr;
  const int32_t a = given ? given->displayOrder : kNoOrder;
  for (auto& p : obj.valueProps)
    if (&p != given && p.displayOrder != 0 && p.displayOrder != -1 && p.displayOrder >= a)
      ++p.displayOrder;
  Compact(obj.valueProps, [](TUSCProperty& p) -> int32_t& { return p.displayOrder; });

  const int32_t b = given ? given->patternSortOrder : kNoOrder;
  for (auto& p : obj.valueProps) {
    if (&p == given) continue;
    // Resetting the order to 0 keeps Compact from numbering properties that take no part in
    // pattern matching.
    if (!p.patternFlag)
      p.patternSortOrder = 0;
    else if (p.patternSortOrder != 0 && p.patternSortOrder >= b)
      ++p.patternSortOrder;
  }
  Compact(obj.valueProps, [](TUSCProperty& p) -> int32_t& { return p.patternSortOrder; });
}

bool IsInstanceProperty(const TUSCObject& obj, const TUSCProperty& p) {
  if (p.flags & (kPropFlagNoInstance | kPropFlagSystem)) return false;
  if (p.propType == kPropString || p.propType == kPropTiedItem || p.propType == kPropPropRef)
    return false;
  return !IsEmptyItemId(obj.baseClass);
}

// `out` is cleared first, so it ends up empty also when false is returned, which happens for an
// unknown property and for types without a value kind of their own: string, tied item and property
// reference.
bool BuildPropertyObject(TUSCObject& obj, int32_t propertyId, TUSCObject& out) {
  ClearUSCObject(out);
  TUSCProperty* found = FindUSCValueProperty(obj, propertyId);
  if (!found) return false;
  const TUSCProperty p = *found;
  uint8_t kind;
  switch (p.propType) {
    case kPropInteger:
    case kPropFloat:
      kind = kValueNumeric;
      break;
    case kPropBoolean:
      kind = kValueBoolean;
      break;
    case kPropDate:
      kind = kValueDate;
      break;
    case kPropEnum:
      kind = kValueList;
      break;
    default:
      return false;
  }
  out.name = (obj.name + "." + p.name).substr(0, 40);
  CreateSystemProperties(out, kind, 0, false);
  TValueBlock block = ObjectBlock(out);
  if (TUSCProperty* own = FindUSCProperty(obj, kPropOneWayConstraint)) {
    if (own->propType == kPropBoolean)
      SetUSCBool(block, *FindUSCProperty(out, kPropOneWayConstraint),
                 GetUSCBool(ObjectBlock(obj), *own));
  }
  if (p.propType == kPropFloat) SetUSCInt(block, *FindUSCProperty(out, kPropDecPlaces), p.decimals);
  if (p.propType == kPropEnum) {
    SetUSCBool(block, *FindUSCProperty(out, kPropMultiSelect), (p.enumeration.flags & 1) != 0);
    // Entry ids are passed on as value ids, while value numbers follow the order of the entries.
    // AddUSCValue replaces a blank entry name with the first free Value_ name.
    for (const auto& e : p.enumeration.entries) AddUSCValue(out, e.name, e.id);
  }
  SetUSCBool(ObjectBlock(out), *FindUSCProperty(out, kPropHasEvents), false);
  return true;
}

}  // namespace kq::kb
