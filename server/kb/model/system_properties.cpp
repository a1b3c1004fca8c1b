/*
 * Gives a cleared object its standard vocabulary: property groups, object-level properties with
 * their first values, value-level properties for list and boolean kinds, an optional case column,
 * and the events. Small helpers build type details, which Builder hands to AddSystemProperty
 * before it writes defaults through the typed setters into the object block. The order of calls
 * matters: a group comes before the properties that name its number, and a property comes before
 * its default. The object's kind and the option bits decide which parts are added.
 */
#include "server/kb/model/system_properties.h"

#include <cmath>

#include "server/kb/model/case_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"

namespace kq::kb {

// The length leaves out the closing NUL: the string accessors take maxLength + 1 bytes of the
// block, so 100 needs 101.
TPropertyTypeInfo StringType(int32_t maxLength) {
  TPropertyTypeInfo t;
  t.maxLength = maxLength;
  return t;
}

// The decimals only shape the text form and the rounding of typed input; the block holds a full
// double whatever their number.
TPropertyTypeInfo FloatType(uint8_t decimals) {
  TPropertyTypeInfo t;
  t.decimals = decimals;
  return t;
}

TPropertyTypeInfo TiedType(uint8_t tiedKind) {
  TPropertyTypeInfo t;
  t.tiedKind = tiedKind;
  return t;
}

// Level 1 makes the reference resolve among the object's value-level properties, any other level
// among its object-level ones (see RefList in usc_access.cpp).
TPropertyTypeInfo RefType(uint8_t level, uint8_t type) {
  TPropertyTypeInfo t;
  t.refLevel = level;
  t.refType = type;
  return t;
}

// Each entry brings its own id, and that id is what gets stored, not the position. An order such
// as 3, 2, 1 in constraintMode therefore changes no stored meaning.
TPropertyTypeInfo EnumType(std::initializer_list<std::pair<int32_t, std::string_view>> entries,
                           uint8_t flags) {
  TPropertyTypeInfo t;
  t.enumeration.flags = flags;
  for (const auto& [id, name] : entries) AddEnumEntry(t.enumeration, name, id, 0);
  return t;
}

TUSCProperty& AddSystemProperty(TUSCObject& obj, int32_t id, std::string_view name, int32_t group,
                                uint8_t type, const TPropertyTypeInfo& detail, uint8_t flags,
                                uint32_t extraWord) {
  // AddObjectProperty takes the extra word before the flags, the reverse of this function's own
  // order. Both are integers, so swapping them would still compile.
  return AddObjectProperty(obj, name, "", id, extraWord, flags, 1, type, detail, group, 0, 0);
}

namespace {

enum : uint8_t { kTiedDialog = 0, kTiedProcedure = 1, kTiedReport = 2, kTiedTask = 3 };

// Adds an object-level property and hands back its id for setting a default;
// the list is re-sorted on every add, so references do not survive.
struct Builder {
  TUSCObject& obj;

  int32_t Add(int32_t id, std::string_view name, int32_t group, uint8_t type,
              const TPropertyTypeInfo& detail, uint8_t flags = kPropFlagSystem,
              uint32_t extraWord = 0) {
    AddSystemProperty(obj, id, name, group, type, detail, flags, extraWord);
    return id;
  }
  // The id must have been added already, as the lookup result is dereferenced directly. Use the
  // reference before the next Add.
  TUSCProperty& P(int32_t id) { return *FindUSCProperty(obj, id); }
  void Bool(int32_t id, std::string_view name, int32_t group, bool value,
            uint8_t flags = kPropFlagSystem) {
    Add(id, name, group, kPropBoolean, TPropertyTypeInfo(), flags);
    // Block and property are fetched after Add has finished, because adding changes the property
    // list.
    SetUSCBool(ObjectBlock(obj), P(id), value);
  }
  // Writes a single choice: id 2 goes into the block as -2, the form that needs no selection set
  // in the object.
  void Enum(int32_t id, int32_t value) { SetUSCEnum(obj, ObjectBlock(obj), P(id), value); }
  void Group(int32_t number, std::string_view shortName, std::string_view longName,
             uint8_t option3 = 0) {
    AddPropertyGroup(obj, shortName, longName, 0, 1, option3, number);
  }
};

}  // namespace

void CreateSystemProperties(TUSCObject& obj, uint8_t kind, uint32_t options, bool addOwnColumn) {
  obj.valueKind = kind;
  // A boolean object is treated as a list with two fixed values, which are added near the end.
  const bool listLike = kind == kValueList || kind == kValueBoolean;
  Builder b{obj};
  const uint8_t sys12 = kPropFlagSystem | kPropFlagStored8;
  const uint8_t sys5 = kPropFlagSystem | kPropFlagNoInstance;

  b.Add(kPropDescription, "description", 0, kPropString, StringType(100));
  // Object-level and value-level ids are separate number ranges: -2 is howText here and the value
  // name below, and -5 is description here and TiedProc below. An id means nothing without its
  // level.
  b.Add(-2, "howText", 0, kPropString, StringType(100), sys12);
  b.Add(kPropHowTextProp, "howTextProp", 0, kPropPropRef, RefType(1, 4), sys12);

  if (kind == kValueList || kind == kValueNumeric) {
    b.Group(1, "Format", "Format information");
    if (kind == kValueNumeric) {
      b.Add(kPropDecPlaces, "decPlaces", 1, kPropInteger, TPropertyTypeInfo());
      // This must be set before the numeric default is created further down, which copies its
      // decimals from here.
      SetUSCInt(ObjectBlock(obj), b.P(kPropDecPlaces), 0);
    } else {
      b.Bool(kPropMultiSelect, "multiSelect", 1, false);
    }
  }

  b.Group(2, "Default", "Default value");
  b.Add(kPropDefaultMode, "defaultMode", 2, kPropEnum,
        EnumType({{1, "UseDefault"}, {2, "SetDefault"}}));
  // Each kind gets a "default" of its own type under its own id, -801 to -804. Another kind gets
  // none, though defaultMode is still there.
  switch (kind) {
    case kValueList:
      b.Add(-801, "default", 2, kPropString, StringType(100), kPropFlagSystem, 0x80000007u);
      break;
    case kValueNumeric: {
      // The pointer is read before the next Add. With decPlaces just set to 0, the default shows
      // no decimals: 2.7 reads as "3".
      TUSCProperty* places = FindUSCProperty(obj, kPropDecPlaces);
      int32_t decimals = places ? GetUSCInt(ObjectBlock(obj), *places) : 0;
      b.Add(-802, "default", 2, kPropFloat, FloatType(static_cast<uint8_t>(decimals)));
      SetUSCFloat(ObjectBlock(obj), b.P(-802), 0);
      break;
    }
    case kValueDate:
      b.Add(-803, "default", 2, kPropDate, TPropertyTypeInfo());
      // Cuts the time of day, so the default is the whole day number on which the object is
      // created: 45000.75 becomes 45000.
      SetUSCDate(ObjectBlock(obj), b.P(-803), std::trunc(CurrentDateTime()));
      break;
    case kValueBoolean:
      b.Bool(-804, "default", 2, true);
      break;
    default:
      break;
  }

  b.Group(3, "Knowledge", "Knowledge representation");
  // Kinds other than list and boolean also get the no-instance flag on hasCases.
  b.Bool(kPropHasCases, "hasCases", 3, false, listLike ? uint8_t{kPropFlagSystem} : sys5);
  b.Bool(kPropHasTree, "hasTree", 3, false);
  b.Bool(kPropHasEvents, "hasEvents", 3, true);
  b.Add(kPropKnowledgeMode, "knowledgeMode", 3, kPropEnum, EnumType({{1, "Tree"}, {2, "Cases"}}));

  b.Group(4, "Inference", "Inference properties");
  b.Bool(-100, "isDynamic", 4, false);
  b.Bool(-102, "isPause", 4, false);
  b.Add(-101, "tiedFwdTask", 4, kPropTiedItem, TiedType(kTiedTask), sys12);
  b.Add(
      kPropConstraintMode, "constraintMode", 4, kPropEnum,
      EnumType(
          {{3, "Instance Properties"}, {2, "Knowledge"}, {1, "Knowledge & Instance Properties"}}));
  b.Bool(kPropOneWayConstraint, "oneWayConstraint", 4, false);
  b.Add(kPropSelectionMode, "selectionMode", 4, kPropEnum,
        EnumType({{1, "Decision"}, {2, "Pattern Match"}}));
  b.Enum(kPropSelectionMode, 1);

  b.Group(5, "Display", "Display properties");
  b.Add(-200, "tiedDialog", 5, kPropTiedItem, TiedType(kTiedDialog));
  b.Bool(-204, "isEnabled", 5, true);
  b.Bool(-205, "isVisible", 5, true);
  b.Bool(-206, "allowBlank", 5, false);
  if (listLike) {
    b.Bool(-207, "allowInvalid", 5, false);
    b.Bool(-209, "showInvalid", 5, true);
    b.Bool(-208, "sortInvalid", 5, true);
    b.Add(-203, "sortProperty", 5, kPropPropRef, RefType(1, 8));
    b.Add(kPropSortDirection, "sortDirection", 5, kPropEnum,
          EnumType({{1, "Ascending"}, {2, "Descending"}}, 2));
    b.Enum(kPropSortDirection, 2);
    b.Add(-211, "tiedWebPage", 5, kPropString, StringType(255));
  }
  b.Add(-201, "tiedReport", 5, kPropTiedItem, TiedType(kTiedReport));
  b.Add(kPropQuestionTextProp, "questionTextProp", 5, kPropPropRef, RefType(0, 4));
  // The reference has level 0, so id -5 finds the object-level description and not the value-level
  // TiedProc with the same number.
  SetUSCPropRef(ObjectBlock(obj), b.P(kPropQuestionTextProp), kPropDescription);

  b.Group(6, "Hierarchy", "Hierarchy properties");
  if (listLike)
    b.Add(kPropIsSelected, "isSelected", 6, kPropEnum,
          EnumType({{1, "Yes"}, {2, "No"}, {3, "Knowledge"}}, 2));
  else
    b.Add(kPropIsSelected, "isSelected", 6, kPropEnum, EnumType({{1, "Yes"}, {2, "No"}}, 2));
  // Entry 3, "Knowledge", exists only in the list variant above, so other kinds must start with 1,
  // "Yes".
  b.Enum(kPropIsSelected, listLike ? 3 : 1);
  if (listLike) {
    b.Bool(-303, "setChildContexts", 6, false);
    b.Bool(kPropHasChildren, "hasChildren", 6, false);
  }

  b.Group(7, "Database", "Database Lookup");
  b.Bool(kPropExtendInstances, "extendInstances", 7, false);
  const TPropertyTypeInfo dbMode = EnumType({{1, "Manual"}, {2, "Live"}, {3, "Cut"}});
  b.Add(kPropInstanceDBMode, "instanceDBMode", 7, kPropEnum, dbMode);
  b.Add(kPropCaseDBMode, "caseDBMode", 7, kPropEnum, dbMode);

  b.Group(8, "Help", "Help Jump", 1);
  b.Add(-900, "HelpJump", 8, kPropString, StringType(255));

  if (listLike) {
    TPropertyTypeInfo none;
    AddUSCValueProperty(obj, "ValueID", "", kPropValueId, 0, sys5, 0, kPropInteger, none, 0, 0,
                        false, 1);
    // With the runtime text option the log flag moves from the value's name to the RuntimeText
    // property, which passes 1 in the same place.
    uint8_t nameLog = (options & kSysOptionRuntimeText) ? 0 : 1;
    AddUSCValueProperty(obj, kind == kValueBoolean ? "Value" : "ItemName", "", kPropValueName, 0,
                        kPropFlagSystem, 0, kPropString, StringType(40), 0, nameLog, false, 1);
    AddUSCValueProperty(obj, "InvalidOutcome", "", kPropInvalidOutcome, 0, sys5, 0, kPropBoolean,
                        none, 0, 0, false, 1);
    if (options & kSysOptionRuntimeText)
      AddUSCValueProperty(obj, "RuntimeText", "", 0, 0, 0, 0, kPropString, StringType(100), 0, 1,
                          false, 1);
    AddUSCValueProperty(obj, "TiedProc", "", -5, 0, sys12, 0, kPropTiedItem,
                        TiedType(kTiedProcedure), 0, 0, false, 1);
    if (options & kSysOptionHowText) {
      // Id 0 is passed here, so the id in use is taken from the returned property. It is copied to
      // a plain number at once and stored in howTextProp, which links the object to this text.
      int32_t id = AddUSCValueProperty(obj, "HowText", "", 0, 0, sys12, 0, kPropString,
                                       StringType(100), 0, 0, false, 1)
                       .id;
      SetUSCPropRef(ObjectBlock(obj), b.P(kPropHowTextProp), id);
    }
    AddUSCValueProperty(obj, "TiedReport", "", -6, 0, sys12, 0, kPropTiedItem,
                        TiedType(kTiedReport), 0, 0, false, 1);
    AddUSCValueProperty(obj, "TiedTask", "", -7, 0, sys12, 0, kPropTiedItem, TiedType(kTiedTask), 0,
                        0, false, 1);
    if (kind == kValueBoolean) {
      // The two values come after the value-level properties are in place: the true word with 1,
      // the false word with 2.
      AddUSCValue(obj, GetBooleanWord(true), 1);
      AddUSCValue(obj, GetBooleanWord(false), 2);
    }
  }

  if (addOwnColumn) AddCaseColumn(obj, MakePropertyColumnId(), kind, 0);

  static const std::pair<uint8_t, const char*> kEvents[] = {
      {kEventOnCapture, "OnCapture"},
      {kEventOnLeave, "OnLeave"},
      {kEventOnUpdate, "OnUpdate"},
      {kEventOnHierarchyEnter, "OnHierarchyEnter"},
      {kEventOnHierarchyExit, "OnHierarchyExit"}};
  for (const auto& [number, name] : kEvents) {
    // The event is added first, since the default code is then attached by event number.
    AddUSCEvent(obj, name, number, "");
    SetUSCEventCode(obj, number, DefaultEventCode(number));
  }
}

}  // namespace kq::kb
