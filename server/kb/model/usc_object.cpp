/*
 * Loads an object from its stored record, resets it, and brings the system properties of older
 * records up to date. ReadUSCObject clears the target, reads the fields in stored order with the
 * record's version deciding which are present, and upgrades the result when the version is below
 * kObjectVersionNoUpgrade. Property lists are read before the value bytes they describe, because
 * they give the size of each block. A failed read returns false and can leave the object partly
 * filled. The upgrade and the mode accessors find properties by id and work on the object-level
 * block.
 */
#include "server/kb/model/usc_object.h"

#include <algorithm>
#include <cstring>

#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"

namespace kq::kb {

// Resets the common fields and those of the given kind; fields that belong to other kinds keep
// their old content.
void InitRuntimeValue(tRuntimeValue& rv, uint8_t kind) {
  rv.known = 0;
  rv.promptFor = 1;
  rv.kind = kind;
  switch (kind) {
    case kValueList:
      rv.selectedValue = -1;
      rv.selection.clear();
      rv.invalid.clear();
      break;
    case kValueNumeric:
    case kValueDate:
      rv.number = 0;
      rv.numberInvalid = 0;
      break;
    case kValueBoolean:
      rv.boolValue = rv.trueInvalid = rv.falseInvalid = 0;
      break;
    default:
      break;
  }
}

void FreeRuntimeValue(tRuntimeValue& rv) {
  if (rv.kind != kValueList) return;
  rv.selection.clear();
  rv.invalid.clear();
}

// The runtime value follows the default kind here; ReadObjectBody initialises it again once the
// stored kind is known.
void ClearUSCObject(TUSCObject& obj) {
  obj = TUSCObject();
  InitRuntimeValue(obj.runtime, obj.valueKind);
  InitTreeNode(obj.tree);
}

void FreeUSCObject(TUSCObject& obj) {
  ClearUSCObject(obj);
}

bool ReadStoredItemId(TRecordSource& src, TItemId& id) {
  // The stored order is b, a, c, so these reads must not be sorted by name.
  return ReadI32(src, id.b) && ReadI32(src, id.a) && ReadI32(src, id.c);
}

namespace {

constexpr size_t kNameMax = 40;

bool ReadSelectionSets(TRecordSource& src, TUSCObject& obj) {
  uint32_t count;
  // A set needs at least 8 bytes, its id and its member count. With 80 bytes left, a count above
  // 10 is refused before the loop starts; the member count is checked the same way before resize
  // allocates.
  if (!ReadU32(src, count) || count > src.Remaining() / 8) return false;
  for (uint32_t i = 0; i < count; ++i) {
    TEnumSelection set;
    uint32_t members;
    if (!ReadI32(src, set.id) || !ReadU32(src, members) || members > src.Remaining() / 4)
      return false;
    set.ids.resize(members);
    for (auto& id : set.ids)
      if (!ReadI32(src, id)) return false;
    obj.selectionSets.push_back(std::move(set));
  }
  return true;
}

bool ReadGroups(TRecordSource& src, int32_t v, TUSCObject& obj) {
  uint32_t count;
  if (!ReadU32(src, count) || count > src.Remaining() / 14) return false;
  for (uint32_t i = 0; i < count; ++i) {
    TPropertyGroup g;
    if (!ReadI32(src, g.number) || !ReadU8(src, g.groupOption1) || !ReadU8(src, g.groupOption2) ||
        !ReadShortText(src, g.shortName, 40) || !ReadShortText(src, g.longName, 100))
      return false;
    if (v >= 261) {
      uint32_t word;
      if (!ReadU32(src, word)) return false;
      // Only the two lowest bits of the stored word are kept, so 7 becomes 3.
      g.groupOption3 = static_cast<uint8_t>(word & 3);
    }
    // Version 263 alone has 264 more bytes per group; without the skip the next group would be
    // read from the wrong position.
    if (v == 263 && !src.Skip(264)) return false;
    obj.groups.push_back(std::move(g));
  }
  return true;
}

// Every property's slot must lie inside the block it indexes, so that typed
// access never leaves the block, and no two slots may overlap: deleting a
// property cuts its slot out and moves the later ones down, which would push
// an overlapping neighbour past the end of the block.
bool SlotsFit(const std::vector<TUSCProperty>& list, int64_t blockSize) {
  std::vector<std::pair<int64_t, int64_t>> slots;
  slots.reserve(list.size());
  for (const auto& p : list) {
    int64_t size = PropertyValueSize(p);
    if (p.valueOffset < 0 || p.valueOffset + size > blockSize) return false;
    // Empty slots still need a valid offset but cannot overlap anything, so they stay out of the
    // sort.
    if (size > 0) slots.emplace_back(p.valueOffset, size);
  }
  std::sort(slots.begin(), slots.end());
  // Once sorted by offset, comparing neighbours is enough. Slots (0, size 4) and (4, size 8) pass
  // because 0 + 4 is not above 4; (0, size 4) and (2, size 4) fail.
  for (size_t i = 1; i < slots.size(); ++i)
    if (slots[i - 1].first + slots[i - 1].second > slots[i].first) return false;
  return true;
}

bool ReadBlock(TRecordSource& src, std::vector<uint8_t>& block, uint64_t size) {
  // Tested before the resize, so a size larger than the remaining data fails without allocating.
  if (size > src.Remaining()) return false;
  block.resize(static_cast<size_t>(size));
  return ReadRaw(src, block.data(), block.size());
}

bool ReadEvents(TRecordSource& src, int32_t v, TUSCObject& obj) {
  uint32_t count;
  if (!ReadU32(src, count) || count > src.Remaining() / 13) return false;
  for (uint32_t i = 0; i < count; ++i) {
    TEventEntry e;
    if (!ReadShortText(src, e.name, kNameMax) || !ReadU8(src, e.eventNumber)) return false;
    if (v >= 280 && !ReadU8(src, e.language)) return false;
    if (!ReadLongText(src, e.eventText) || !ReadLongText(src, e.code)) return false;
    obj.events.push_back(std::move(e));
  }
  return true;
}

bool ReadMethods(TRecordSource& src, TUSCObject& obj) {
  uint32_t count;
  if (!ReadU32(src, count) || count > src.Remaining() / 45) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[41];
    TMethodEntry m;
    if (!ReadRaw(src, raw, sizeof raw)) return false;
    // The name is a fixed field of one length byte and 40 characters. A length byte of 200 is cut
    // to 40, which keeps the copy inside raw.
    m.name.assign(reinterpret_cast<const char*>(raw + 1), std::min<size_t>(raw[0], kNameMax));
    if (!ReadLongText(src, m.text)) return false;
    obj.methods.push_back(std::move(m));
  }
  return true;
}

bool ReadChildren(TRecordSource& src, TUSCObject& obj) {
  uint32_t count;
  if (!ReadU32(src, count) || count > src.Remaining() / 12) return false;
  obj.children.resize(count);
  for (auto& id : obj.children)
    if (!ReadStoredItemId(src, id)) return false;
  return true;
}

// The reads must keep this exact order, since each one starts where the last one ended and a wrong
// version test would shift all that follow. The version goes back through v for the upgrade
// decision.
bool ReadObjectBody(TRecordSource& src, TUSCObject& obj, int32_t& v) {
  if (!ReadI32(src, v) || !ReadShortText(src, obj.name, kNameMax)) return false;
  if (v >= 260 && !ReadI32(src, obj.valuesAdded)) return false;
  if (!ReadStoredItemId(src, obj.baseClass) || !ReadU8(src, obj.valueKind)) return false;
  InitRuntimeValue(obj.runtime, obj.valueKind);
  if (v < 262 && !src.Skip(4)) return false;
  // Selection sets stand here from version 258 on and after the values in older records, so
  // exactly one of the two calls applies to a record.
  if (v >= 258 && !ReadSelectionSets(src, obj)) return false;

  if (!ReadPropertyList(src, v, obj.objectProps) || !ReadGroups(src, v, obj)) return false;
  int64_t objectSize = PropertyListValueSize(obj.objectProps);
  if (objectSize < 0 || !SlotsFit(obj.objectProps, objectSize)) return false;
  if (!ReadBlock(src, obj.objectValues, static_cast<uint64_t>(objectSize))) return false;

  if (!ReadPropertyList(src, v, obj.valueProps) || !ReadI32(src, obj.valueCount)) return false;
  int64_t recordSize = PropertyListValueSize(obj.valueProps);
  if (obj.valueCount < 0 || recordSize < 0 || !SlotsFit(obj.valueProps, recordSize)) return false;
  obj.recordSize = static_cast<int32_t>(recordSize);
  LocateValueKeyProperties(obj);
  // Dividing avoids forming a product from an unchecked count, and the test for recordSize above 0
  // protects the division. With 100 bytes left and records of 12, at most 8 values are accepted.
  if (recordSize > 0 && static_cast<uint64_t>(obj.valueCount) > src.Remaining() / recordSize)
    return false;
  if (!ReadBlock(src, obj.values, static_cast<uint64_t>(obj.valueCount) * recordSize)) return false;

  if (v >= 267 && !ReadStoredItemId(src, obj.instanceTable)) return false;
  if (v >= 270 && (!ReadU8(src, obj.extraFlag1) || !ReadU8(src, obj.extraFlag2))) return false;
  if (v < 258 && !ReadSelectionSets(src, obj)) return false;
  if (!ReadCaseTable(src, v, obj)) return false;
  if (!ReadEvents(src, v, obj) || !ReadMethods(src, obj)) return false;
  if (!ReadDecisionTree(src, obj.tree, kMaxTreeDepth)) return false;
  if (v >= 259 && !ReadI32(src, obj.extraNumber)) return false;
  if (v >= 268 && !ReadChildren(src, obj)) return false;
  return true;
}

}  // namespace

bool ReadUSCObject(TRecordSource& src, TUSCObject& obj) {
  ClearUSCObject(obj);
  int32_t v = 0;
  if (!ReadObjectBody(src, obj, v)) return false;
  obj.hierarchyState = 2;
  // Runs only after the whole body is read, because the upgrade reads and rewrites stored values
  // and also looks at the value records and children.
  if (v < kObjectVersionNoUpgrade) {
    UpgradeSystemProperties(obj);
    RenumberValuePropertyOrders(obj, 0);
  }
  return true;
}

bool ReadUSCObjectRecord(TAppStore& store, int32_t recordId, TUSCObject& obj) {
  // When the seek fails, obj is left untouched, unlike a failure further on.
  if (!SeekRecord(store, recordId)) return false;
  auto src = TRecordSource::FromStore(store);
  return ReadUSCObject(src, obj);
}

namespace {

bool Has(TUSCObject& obj, int32_t id) {
  return FindUSCProperty(obj, id) != nullptr;
}

// A boolean system property's value; false when missing or of another type.
bool BoolProp(TUSCObject& obj, int32_t id) {
  TUSCProperty* p = FindUSCProperty(obj, id);
  return p && p->propType == kPropBoolean && GetUSCBool(ObjectBlock(obj), *p);
}

// Gives 0 for a missing property as well as for no single value, so callers treat 0 as nothing
// chosen.
int32_t EnumProp(TUSCObject& obj, int32_t id) {
  TUSCProperty* p = FindUSCProperty(obj, id);
  return p ? GetUSCEnum(obj, ObjectBlock(obj), *p) : 0;
}

void SetEnumProp(TUSCObject& obj, int32_t id, int32_t value) {
  if (TUSCProperty* p = FindUSCProperty(obj, id)) SetUSCEnum(obj, ObjectBlock(obj), *p, value);
}

void AddBoolProp(TUSCObject& obj, int32_t id, std::string_view name, int32_t group, bool value) {
  AddSystemProperty(obj, id, name, group, kPropBoolean, TPropertyTypeInfo());
  // The block is taken after the add, so that it includes the new property's slot.
  SetUSCBool(ObjectBlock(obj), *FindUSCProperty(obj, id), value);
}

// Swaps the entry list only; the stored value keeps its old number, so the caller must map it to
// the new entries.
void ReplaceEntries(TUSCProperty& p, const TPropertyTypeInfo& type) {
  p.enumeration.entries = type.enumeration.entries;
}

}  // namespace

// The order of the steps matters. The steps for -103 and -400 write to mode properties that
// earlier steps make sure exist, and the one for -400 reads the knowledge mode that the one for
// -103 may just have set.
void UpgradeSystemProperties(TUSCObject& obj) {
  const bool listLike = obj.valueKind == kValueList || obj.valueKind == kValueBoolean;
  if (Has(obj, -301)) DeleteUSCProperty(obj, -301);

  if (obj.valueKind == kValueBoolean && obj.valueIdIndex > 0) {
    // valueIdIndex counts from 1, with 0 for no id property. The first two values get ids 1 and 2,
    // and further ones get 0.
    const TUSCProperty& idProp = obj.valueProps[obj.valueIdIndex - 1];
    for (int32_t n = 1; n <= obj.valueCount; ++n)
      SetUSCInt(GetUSCValueRecord(obj, n), idProp, n <= 2 ? n : 0);
  }

  if (!Has(obj, -303)) AddBoolProp(obj, -303, "setChildContexts", 6, false);
  // Taken from the children already read; records before version 268 store none, so they get
  // false.
  if (!Has(obj, -304)) AddBoolProp(obj, -304, "hasChildren", 6, !obj.children.empty());

  const TPropertyTypeInfo selectionType = EnumType({{1, "Decision"}, {2, "Pattern Match"}});
  if (TUSCProperty* p = FindUSCProperty(obj, kPropSelectionMode)) {
    const auto& e = p->enumeration.entries;
    if (!(e.size() == 2 && e[0].name == "Decision")) {
      p->name = "selectionMode";
      ReplaceEntries(*p, selectionType);
      // Old values 1 and 2 both become 1 (Decision), and 3 becomes 2 (Pattern Match). The value is
      // read once, so a 3 that has become 2 is not mapped a second time.
      int32_t value = EnumProp(obj, kPropSelectionMode);
      if (value == 1 || value == 2) SetEnumProp(obj, kPropSelectionMode, 1);
      if (value == 3) SetEnumProp(obj, kPropSelectionMode, 2);
    }
  } else {
    AddSystemProperty(obj, kPropSelectionMode, "selectionMode", 4, kPropEnum, selectionType);
  }

  const TPropertyTypeInfo constraintType = EnumType(
      {{3, "Instance Properties"}, {2, "Knowledge"}, {1, "Knowledge & Instance Properties"}});
  if (TUSCProperty* p = FindUSCProperty(obj, kPropConstraintMode)) {
    if (p->enumeration.entries.size() != 3) {
      ReplaceEntries(*p, constraintType);
      int32_t value = EnumProp(obj, kPropConstraintMode);
      // Five old choices shrink to three: 1 and 2 give 1, 3 and 4 give 2, 5 gives 3. An unset 0
      // maps to itself and is not written.
      int32_t mapped = (value == 1 || value == 2)   ? 1
                       : (value == 3 || value == 4) ? 2
                       : value == 5                 ? 3
                                                    : value;
      if (mapped != value) SetEnumProp(obj, kPropConstraintMode, mapped);
    }
  } else {
    AddSystemProperty(obj, kPropConstraintMode, "constraintMode", 4, kPropEnum, constraintType);
  }

  if (!Has(obj, kPropOneWayConstraint))
    AddBoolProp(obj, kPropOneWayConstraint, "oneWayConstraint", 4, false);

  if (!Has(obj, kPropKnowledgeMode)) {
    AddSystemProperty(obj, kPropKnowledgeMode, "knowledgeMode", 3, kPropEnum,
                      EnumType({{1, "Tree"}, {2, "Cases"}}));
    // A tree wins over cases when both flags are set; with neither, the mode stays as it was
    // added.
    int32_t mode = BoolProp(obj, kPropHasTree) ? 1 : BoolProp(obj, kPropHasCases) ? 2 : 0;
    if (mode) SetEnumProp(obj, kPropKnowledgeMode, mode);
  }

  if (!Has(obj, kPropSortDirection)) {
    AddSystemProperty(obj, kPropSortDirection, "sortDirection", 5, kPropEnum,
                      EnumType({{1, "Ascending"}, {2, "Descending"}}, 2));
    SetEnumProp(obj, kPropSortDirection, 2);
  }

  if (TUSCProperty* p = FindUSCProperty(obj, -211)) {
    if (p->name == "defaultWebPage") p->name = "tiedWebPage";
  } else {
    AddSystemProperty(obj, -211, "tiedWebPage", 5, kPropString, StringType(255));
  }

  if (Has(obj, -103)) {
    // Read before the delete, which removes the stored value. If the flag was on, cases win even
    // over a tree, unlike in the step that added knowledgeMode; if mode ends as 0, both modes keep
    // their values.
    bool wasCases = BoolProp(obj, -103);
    DeleteUSCProperty(obj, -103);
    int32_t mode = wasCases ? 2 : BoolProp(obj, kPropHasTree) ? 1 : 0;
    if (mode) {
      SetEnumProp(obj, kPropKnowledgeMode, mode);
      SetEnumProp(obj, kPropSelectionMode, 1);
    }
  }

  if (Has(obj, -400)) {
    bool wasOn = BoolProp(obj, -400);
    DeleteUSCProperty(obj, -400);
    int32_t mode = 0;
    // A flag that was on becomes 1 (Knowledge & Instance Properties) for a list or boolean object
    // with a knowledge mode, otherwise 3 (Instance Properties). One that was off leaves
    // constraintMode alone.
    if (wasOn) mode = (listLike && EnumProp(obj, kPropKnowledgeMode) != 0) ? 1 : 3;
    if (mode) SetEnumProp(obj, kPropConstraintMode, mode);
  }

  TUSCProperty* oldSelected = FindUSCProperty(obj, kPropIsSelected);
  if (oldSelected && oldSelected->propType == kPropBoolean && Has(obj, -302)) {
    // Both old flags are read before either is deleted, since the new value combines them.
    // Knowledge takes precedence: with both on the result is 3, with only the first on 1, with
    // neither 2.
    bool selected = BoolProp(obj, kPropIsSelected);
    bool byKnowledge = BoolProp(obj, -302);
    DeleteUSCProperty(obj, kPropIsSelected);
    DeleteUSCProperty(obj, -302);
    AddSystemProperty(obj, kPropIsSelected, "isSelected", 6, kPropEnum,
                      EnumType({{1, "Yes"}, {2, "No"}, {3, "Knowledge"}}, 2));
    SetEnumProp(obj, kPropIsSelected, byKnowledge ? 3 : selected ? 1 : 2);
  }

  TUSCProperty* defaultMode = FindUSCProperty(obj, kPropDefaultMode);
  // Any type other than enumeration marks the old form; its value survives only if it was a
  // boolean set to true, as BoolProp gives false otherwise.
  if (defaultMode && defaultMode->propType != kPropEnum) {
    bool useDefault = BoolProp(obj, kPropDefaultMode);
    DeleteUSCProperty(obj, kPropDefaultMode);
    AddSystemProperty(obj, kPropDefaultMode, "defaultMode", 2, kPropEnum,
                      EnumType({{1, "UseDefault"}, {2, "SetDefault"}}));
    if (useDefault) SetEnumProp(obj, kPropDefaultMode, 1);
  }

  for (auto [id, name] : {std::pair<int32_t, const char*>{kPropCaseDBMode, "caseDBMode"},
                          {kPropInstanceDBMode, "instanceDBMode"}}) {
    if (TUSCProperty* p = FindUSCProperty(obj, id)) {
      // The check for id 3 keeps "Cut" from being added twice.
      if (!FindEnumEntry(p->enumeration, 3)) AddEnumEntry(p->enumeration, "Cut", 3, 0);
      p->name = name;
    }
  }
  if (TUSCProperty* p = FindUSCProperty(obj, kPropExtendInstances)) p->name = "extendInstances";

  // Comes last, so a property with one of these ids is gone at the end even if a step above
  // touched it.
  if (obj.valueKind == kValueNumeric || obj.valueKind == kValueDate) {
    for (int32_t id : {-207, -209, -208, -203, -210})
      if (Has(obj, id)) DeleteUSCProperty(obj, id);
  }
}

// Builds a bit set: 1 cases, 2 tree, 4 events, 8 children, so cases with a tree give 3. A missing
// flag counts as off, and multi can be true only for list objects.
void GetUSCKnowledgeFlags(TUSCObject& obj, int32_t& knowledge, bool& multi) {
  knowledge = 0;
  if (BoolProp(obj, kPropHasCases)) knowledge |= 1;
  if (BoolProp(obj, kPropHasTree)) knowledge |= 2;
  if (BoolProp(obj, kPropHasEvents)) knowledge |= 4;
  if (BoolProp(obj, kPropHasChildren)) knowledge |= 8;
  multi = obj.valueKind == kValueList && BoolProp(obj, kPropMultiSelect);
}

int32_t GetInstanceDBMode(TUSCObject& obj) {
  return EnumProp(obj, kPropInstanceDBMode);
}
int32_t GetCaseDBMode(TUSCObject& obj) {
  return EnumProp(obj, kPropCaseDBMode);
}
// Without the property nothing is stored, and the matching getter goes on returning 0.
void SetInstanceDBMode(TUSCObject& obj, int32_t mode) {
  SetEnumProp(obj, kPropInstanceDBMode, mode);
}
void SetCaseDBMode(TUSCObject& obj, int32_t mode) {
  SetEnumProp(obj, kPropCaseDBMode, mode);
}

}  // namespace kq::kb
