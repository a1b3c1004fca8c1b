/*
 * Adds, finds, deletes and reads the typed properties of an object, with their groups,
 * enumerations and selection sets. A property's value lies outside its record, at valueOffset in a
 * byte block, so a change to the object-level list has to change obj.objectValues as well. A new
 * slot starts at the sum of the existing sizes, which is right as long as the slots are packed
 * without gaps. Lookups return pointers into vectors, which do not outlast additions or removals
 * there. ReadPropertyList brings in stored lists and gives defaults to fields that older versions
 * lack.
 */
#include "server/kb/model/usc_property.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "platform/text_case.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"

namespace kq::kb {
namespace {

constexpr size_t kNameMax = 40;
constexpr size_t kDescriptionMax = 100;
constexpr int32_t kMaxInlineText = 1 << 20;

std::string Cut(std::string_view s, size_t n) {
  return std::string(s.substr(0, n));
}

bool IdUsed(const std::vector<TUSCProperty>& list, int32_t id) {
  return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.id == id; });
}

bool NameUsed(const std::vector<TUSCProperty>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.name == name; });
}

// A new property takes part in pattern matching unless it is the value name,
// has a type that cannot be matched or keeps out of instance data.
uint8_t DefaultPatternFlag(int32_t id, uint8_t type, uint8_t flags) {
  // Types 0 to 3 are integer, float, boolean and date, so this test relies on the numbering of the
  // property types; string, tied item and property reference get 0.
  if (id == -2 || (flags & kPropFlagNoInstance)) return 0;
  return (type <= kPropDate || type == kPropEnum) ? 1 : 0;
}

}  // namespace

// Offsets and record sizes are built from these widths, so a changed width would misplace values
// already stored. A string is held inline with one byte more than its limit: maxLength 40 gives
// 41. An enumeration takes 4 bytes however many entries it has.
int32_t PropertyValueSize(const TUSCProperty& p) {
  switch (p.propType) {
    case kPropInteger:
      return 4;
    case kPropFloat:
      return 8;
    case kPropBoolean:
      return 1;
    case kPropDate:
      return 8;
    case kPropString:
      return p.maxLength + 1;
    case kPropEnum:
      return 4;
    case kPropTiedItem:
      return 12;
    case kPropPropRef:
      return 4;
    default:
      return 0;
  }
}

uint8_t PropertyRuntimeKind(uint8_t propType) {
  switch (propType) {
    case kPropInteger:
    case kPropFloat:
      return kValueNumeric;
    case kPropDate:
      return kValueDate;
    case kPropEnum:
      return kValueList;
    default:
      return kValueBoolean;
  }
}

// Summed in 64 bits so that several long strings cannot overflow before the limit test. An
// integer, a string of maxLength 40 and a date give 4 + 41 + 8 = 53.
int64_t PropertyListValueSize(const std::vector<TUSCProperty>& list) {
  int64_t sum = 0;
  for (const auto& p : list) sum += PropertyValueSize(p);
  return sum > INT32_MAX ? -1 : sum;
}

// Builds the property, appends it and, when `sorted` is set, moves it to its place by group and
// name. The value block is not touched here: AddObjectProperty and AddUSCValueProperty enlarge
// theirs afterwards. A given id is taken as it is; only id 0 asks for a free one.
TUSCProperty& AddUSCProperty(std::vector<TUSCProperty>& list, std::string_view name,
                             std::string_view description, int32_t id, int32_t group, uint8_t type,
                             const TPropertyTypeInfo& detail, uint8_t flags, uint8_t mark,
                             uint32_t extraWord, bool sorted, bool baseRange, uint8_t instanceFlag,
                             bool hidden, uint8_t logFlag, uint8_t extraFlag) {
  if (id == 0) {
    id = baseRange ? kBaseClassFirstId : 1;
    while (IdUsed(list, id)) ++id;
  }
  std::string trimmed(TrimBlanks(name));
  if (trimmed.empty()) {
    for (int n = 1;; ++n) {
      trimmed = "Prop_" + std::to_string(n);
      if (!NameUsed(list, trimmed)) break;
    }
  }

  TUSCProperty p;
  p.name = Cut(trimmed, kNameMax);
  p.description = Cut(description, kDescriptionMax);
  p.id = id;
  p.extraWord = extraWord;
  p.flags = flags;
  p.mark = mark;
  p.group = group;
  // Worked out before the property joins the list, so its slot starts right behind the existing
  // ones: sizes 4, 41 and 8 put it at 53.
  p.valueOffset = static_cast<int32_t>(PropertyListValueSize(list));
  p.displayOrder = hidden ? -1 : 0;
  p.extraPropFlag = extraFlag;
  p.logFlag = logFlag;
  p.patternFlag = DefaultPatternFlag(id, type, flags);
  p.patternOption = 0;
  // In a value-level list this places the property behind smaller numbers until
  // RenumberValuePropertyOrders compacts them, or sets 0 where patternFlag is 0.
  p.patternSortOrder = 1000;
  p.patternCompare = kCompareEqual;
  p.instanceFlag =
      (type == kPropString || type == kPropTiedItem || type == kPropPropRef) ? 0 : instanceFlag;
  p.propType = type;
  p.decimals = detail.decimals;
  p.maxLength = detail.maxLength;
  p.tiedKind = detail.tiedKind;
  p.refLevel = detail.refLevel;
  p.refType = detail.refType;
  if (type == kPropEnum) CopyEnumList(detail.enumeration, p.enumeration);
  InitRuntimeValue(p.runtime, PropertyRuntimeKind(type));
  list.push_back(std::move(p));

  if (!sorted) return list.back();
  auto before = [](const TUSCProperty& x, const TUSCProperty& y) {
    if (x.group != y.group) return x.group < y.group;
    return platform::UpperCase(x.name) < platform::UpperCase(y.name);
  };
  // Neighbours are swapped until a pass changes nothing. The strict comparison keeps equal
  // properties in their order and lets the loop end. valueOffset moves with its property, so
  // stored values stay where they are and list order may differ from slot order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (size_t i = 1; i < list.size(); ++i) {
      if (before(list[i], list[i - 1])) {
        std::swap(list[i], list[i - 1]);
        swapped = true;
      }
    }
  }
  // The swaps may have moved the new property away from the end, so it is looked up again by its
  // id.
  return *std::find_if(list.begin(), list.end(), [&](const auto& q) { return q.id == id; });
}

TPropertyGroup* FindPropertyGroup(TUSCObject& obj, int32_t number) {
  for (auto& g : obj.groups)
    if (g.number == number) return &g;
  return nullptr;
}

TUSCProperty& AddObjectProperty(TUSCObject& obj, std::string_view name,
                                std::string_view description, int32_t id, uint32_t extraWord,
                                uint8_t flags, uint8_t mark, uint8_t type,
                                const TPropertyTypeInfo& detail, int32_t group, uint8_t extraFlag,
                                uint8_t logFlag) {
  // Checked before anything changes, so a missing group leaves the object as it was. Group 0 needs
  // no entry in obj.groups.
  if (group != 0 && !FindPropertyGroup(obj, group))
    throw std::runtime_error("Unknown sub-group ID (" + std::to_string(group) + ")");
  TUSCProperty& p =
      AddUSCProperty(obj.objectProps, name, description, id, group, type, detail, flags, mark,
                     extraWord, true, !IsEmptyItemId(obj.baseClass), 0, false, logFlag, extraFlag);
  // The new slot starts where the existing values end, so the block grows to
  // the list's new total (never shrinks: that would cut other slots).
  const int64_t total = PropertyListValueSize(obj.objectProps);
  if (total > static_cast<int64_t>(obj.objectValues.size()))
    obj.objectValues.resize(static_cast<size_t>(total), 0);
  return p;
}

// Cuts the property's bytes out of the value block, closes the gap in the later offsets and erases
// the list entry last, because p points into that list until then. With slots at 0, 4 and 45,
// deleting the 41-byte one at 4 moves the one at 45 to 4.
void DeleteUSCProperty(TUSCObject& obj, int32_t id) {
  int32_t index = 0;
  TUSCProperty* p = FindUSCProperty(obj, id, &index);
  if (!p) throw std::runtime_error("Unknown flat property ID (" + std::to_string(id) + ")");
  size_t offset = static_cast<size_t>(p->valueOffset);
  size_t size = static_cast<size_t>(PropertyValueSize(*p));
  size_t end = std::min(offset + size, obj.objectValues.size());
  if (offset < end)
    obj.objectValues.erase(obj.objectValues.begin() + static_cast<ptrdiff_t>(offset),
                           obj.objectValues.begin() + static_cast<ptrdiff_t>(end));
  for (auto& q : obj.objectProps)
    if (&q != p && q.valueOffset > p->valueOffset) q.valueOffset -= static_cast<int32_t>(size);
  // The index is 1-based; for the alias -1000 it is the position of the property the alias leads
  // to, as is p.
  obj.objectProps.erase(obj.objectProps.begin() + (index - 1));
}

TUSCProperty* FindUSCProperty(TUSCObject& obj, int32_t id, int32_t* index) {
  if (index) *index = 0;
  if (id == kQuestionTextPropertyAlias) {
    TUSCProperty* ref = FindUSCProperty(obj, -202);
    if (!ref || ref->propType != kPropPropRef) return nullptr;
    int32_t target = GetUSCPropRef(ObjectBlock(obj), *ref);
    // A reference that names the alias itself would make the lookup call itself without end, so it
    // counts as not found, like a reference holding 0.
    if (target == 0 || target == kQuestionTextPropertyAlias) return nullptr;
    return FindUSCProperty(obj, target, index);
  }
  for (size_t i = 0; i < obj.objectProps.size(); ++i) {
    if (obj.objectProps[i].id == id) {
      if (index) *index = static_cast<int32_t>(i + 1);
      return &obj.objectProps[i];
    }
  }
  return nullptr;
}

TUSCProperty* FindUSCPropertyByName(TUSCObject& obj, std::string_view name) {
  std::string wanted = platform::UpperCase(TrimBlanks(name));
  for (auto& p : obj.objectProps)
    if (platform::UpperCase(p.name) == wanted) return &p;
  return nullptr;
}

void FreePropertyList(std::vector<TUSCProperty>& list) {
  list.clear();
}

TPropertyGroup& AddPropertyGroup(TUSCObject& obj, std::string_view shortName,
                                 std::string_view longName, uint8_t groupOption1,
                                 uint8_t groupOption2, uint8_t groupOption3, int32_t number) {
  // An object with a base class starts its search at 5001, so with 5001 and 5002 taken the next
  // group gets 5003.
  if (number == 0) {
    number = IsEmptyItemId(obj.baseClass) ? 1 : kBaseClassFirstId;
    while (FindPropertyGroup(obj, number)) ++number;
  }
  TPropertyGroup g;
  g.number = number;
  g.groupOption1 = groupOption1;
  g.groupOption2 = groupOption2;
  g.groupOption3 = groupOption3;
  g.shortName = Cut(shortName, kNameMax);
  g.longName = Cut(longName, kDescriptionMax);
  obj.groups.push_back(std::move(g));
  return obj.groups.back();
}

const TEnumEntry* FindEnumEntry(const TEnumeration& enumeration, int32_t id) {
  for (const auto& e : enumeration.entries)
    if (e.id == id) return &e;
  return nullptr;
}

int32_t AddEnumEntry(TEnumeration& enumeration, std::string_view name, int32_t id, int32_t value) {
  // Id 0 is a request and not an id: with 1 and 3 present the new entry gets 2. Another id is kept
  // as given, so its uniqueness is up to the caller.
  if (id == 0) {
    id = 1;
    while (FindEnumEntry(enumeration, id)) ++id;
  }
  TEnumEntry e;
  e.id = id;
  e.name = Cut(name, kNameMax);
  e.value = value;
  enumeration.entries.push_back(std::move(e));
  return id;
}

void DeleteEnumEntry(TEnumeration& enumeration, int32_t id) {
  auto& v = enumeration.entries;
  auto it = std::find_if(v.begin(), v.end(), [&](const auto& e) { return e.id == id; });
  if (it != v.end()) v.erase(it);
}

void FreeEnumList(TEnumeration& enumeration) {
  enumeration.entries.clear();
  enumeration.flags = 0;
}

void CopyEnumList(const TEnumeration& source, TEnumeration& destination) {
  destination = source;
}

TEnumSelection* FindEnumSelection(TUSCObject& obj, int32_t id, int32_t* index) {
  if (index) *index = 0;
  for (size_t i = 0; i < obj.selectionSets.size(); ++i) {
    if (obj.selectionSets[i].id == id) {
      if (index) *index = static_cast<int32_t>(i + 1);
      return &obj.selectionSets[i];
    }
  }
  return nullptr;
}

int32_t AddEnumSelection(TUSCObject& obj, TEnumSelection** set) {
  int32_t id = 0;
  // Starting from 0 makes the first set 1. Gaps are not refilled: sets 1 and 4 lead to 5.
  for (const auto& s : obj.selectionSets) id = std::max(id, s.id);
  TEnumSelection fresh;
  fresh.id = id + 1;
  obj.selectionSets.push_back(std::move(fresh));
  if (set) *set = &obj.selectionSets.back();
  return id + 1;
}

void CopyEnumSelection(const TEnumSelection& source, TEnumSelection& destination) {
  destination = source;
}

void FreeEnumSelection(TEnumSelection& set) {
  set.ids.clear();
  set.id = 0;
}

void RemoveEnumSelection(TUSCObject& obj, int32_t id) {
  int32_t index = 0;
  if (FindEnumSelection(obj, id, &index))
    obj.selectionSets.erase(obj.selectionSets.begin() + (index - 1));
}

void FreeEnumSelections(TUSCObject& obj) {
  obj.selectionSets.clear();
}

namespace {

// Stored flag bits 0..3 become flags bits 0, 2, 3, 1; bit 4 is "hidden".
uint8_t MapStoredFlags(uint32_t word) {
  // The word 19 (bits 0, 1 and 4) gives 1 | 4 = 5; bit 4 has no place in the result and is tested
  // separately by ReadProperty.
  uint8_t f = 0;
  if (word & 1) f |= 1;
  if (word & 2) f |= 4;
  if (word & 4) f |= 8;
  if (word & 8) f |= 2;
  return f;
}

bool MapStoredCompare(uint32_t code, uint8_t& compare) {
  // The position in this table is the stored code, which does not follow the numbering of the
  // kCompare constants, so the entries must keep their places: code 2 gives kCompareLess, whose
  // value is 0.
  static const uint8_t kMap[] = {kCompareEqual,     kCompareNotEqual, kCompareLess,
                                 kCompareLessEqual, kCompareGreater,  kCompareGreaterEqual};
  if (code > 5) return false;
  compare = kMap[code];
  return true;
}

bool ReadEnumeration(TRecordSource& src, TEnumeration& e) {
  uint32_t word, count;
  if (!ReadU32(src, word) || !ReadU32(src, count)) return false;
  e.flags = static_cast<uint8_t>(word & 3);
  // Each entry takes at least 12 bytes.
  if (count > src.Remaining() / 12) return false;
  for (uint32_t i = 0; i < count; ++i) {
    TEnumEntry entry;
    if (!ReadI32(src, entry.id) || !ReadShortText(src, entry.name, kNameMax) ||
        !ReadI32(src, entry.value))
      return false;
    e.entries.push_back(std::move(entry));
  }
  return true;
}

// Reads the fields in their stored order, so each version test must stay where it is: one field
// skipped or read wrongly shifts those after it. Where a version lacks a field, its default is
// fixed or worked out from fields already read. Expects a fresh `p`, since some fields may keep
// their initial values.
bool ReadProperty(TRecordSource& src, int32_t v, TUSCProperty& p, int32_t& patternCounter) {
  if (!ReadShortText(src, p.name, kNameMax)) return false;
  if (v >= 257 && !ReadShortText(src, p.description, kDescriptionMax)) return false;
  if (v >= 266 && !ReadShortText(src, p.altName, kNameMax)) return false;
  uint32_t flagWord;
  if (!ReadI32(src, p.id) || !ReadU32(src, p.extraWord) || !ReadU8(src, p.mark) ||
      !ReadU32(src, flagWord))
    return false;
  p.flags = MapStoredFlags(flagWord);
  bool hidden = (flagWord & 16) != 0;
  // Before version 272 the hidden bit alone decides, with the same -1 or 0 that AddUSCProperty
  // gives.
  if (v >= 272) {
    if (!ReadI32(src, p.displayOrder)) return false;
  } else {
    p.displayOrder = hidden ? -1 : 0;
  }
  if (!ReadI32(src, p.valueOffset) || !ReadI32(src, p.group) || !ReadU8(src, p.propType))
    return false;
  switch (p.propType) {
    case kPropFloat:
      if (!ReadU8(src, p.decimals)) return false;
      break;
    case kPropTiedItem:
      if (!ReadU8(src, p.tiedKind)) return false;
      break;
    case kPropString:
      // The text is held inline in every value record; bound it so that a
      // damaged length cannot make each new value a huge allocation.
      if (!ReadI32(src, p.maxLength) || p.maxLength < 0 || p.maxLength > kMaxInlineText)
        return false;
      break;
    case kPropEnum:
      if (!ReadEnumeration(src, p.enumeration)) return false;
      break;
    case kPropPropRef:
      if (!ReadU8(src, p.refLevel) || !ReadU8(src, p.refType)) return false;
      break;
    default:
      break;
  }
  // Version 263 alone has 264 more bytes here, which are passed over so that the next field is
  // read from its proper place.
  if (v == 263 && !src.Skip(264)) return false;
  if (v >= 265) {
    uint32_t count;
    // The count is held against the remaining bytes before the resize, so a damaged one cannot
    // cause a huge allocation; 400 bytes left allow at most 100 ids.
    if (!ReadU32(src, count) || count > src.Remaining() / 4) return false;
    p.idList.resize(count);
    for (auto& id : p.idList)
      if (!ReadI32(src, id)) return false;
  }
  // There are two bytes from version 278, one byte serving both flags from 269 to 277, and a fixed
  // 1 for both before that.
  if (v >= 278) {
    if (!ReadU8(src, p.extraPropFlag) || !ReadU8(src, p.logFlag)) return false;
  } else if (v >= 269) {
    if (!ReadU8(src, p.extraPropFlag)) return false;
    p.logFlag = p.extraPropFlag;
  } else {
    p.extraPropFlag = p.logFlag = 1;
  }
  if (v >= 271) {
    uint32_t option;
    if (!ReadU8(src, p.patternFlag) || !ReadU32(src, option)) return false;
    p.patternOption = option != 0 ? 1 : 0;
  } else {
    p.patternFlag = DefaultPatternFlag(p.id, p.propType, p.flags);
    p.patternOption = 0;
  }
  if (v >= 275) {
    uint32_t code;
    if (!ReadI32(src, p.patternSortOrder) || !ReadU32(src, code)) return false;
    MapStoredCompare(code, p.patternCompare);
  } else {
    // The counter runs on through the whole list, so pattern flags 1, 0, 1 give the sort orders 1,
    // 0, 2.
    p.patternSortOrder = p.patternFlag ? ++patternCounter : 0;
    p.patternCompare = kCompareEqual;
  }
  if (v >= 279) {
    if (!ReadU8(src, p.instanceFlag)) return false;
  } else {
    bool valueType = p.propType <= kPropDate || p.propType == kPropEnum;
    p.instanceFlag = valueType ? 1 : 0;
  }
  InitRuntimeValue(p.runtime, PropertyRuntimeKind(p.propType));
  return true;
}

}  // namespace

// Appends while it reads, so after a failure the properties before the damaged one remain in the
// list.
bool ReadPropertyList(TRecordSource& src, int32_t version, std::vector<TUSCProperty>& list) {
  uint32_t count;
  if (!ReadU32(src, count)) return false;
  // A property record takes well over 16 bytes; refuse counts the data cannot hold.
  if (count > src.Remaining() / 16) return false;
  int32_t patternCounter = 0;
  // A property is known by its id; a list naming one id twice is damaged (a
  // lookup would find one and a deletion or upgrade change the other).
  std::unordered_set<int32_t> ids;
  for (uint32_t i = 0; i < count; ++i) {
    TUSCProperty p;
    if (!ReadProperty(src, version, p, patternCounter) || !ids.insert(p.id).second) return false;
    list.push_back(std::move(p));
  }
  return true;
}

}  // namespace kq::kb
