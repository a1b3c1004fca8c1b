// The family of objects and their parts (kinds 1, 12, 14, 15 and 16): an
// object's value, its object-level and value-level properties, the
// properties of each of its values, and the members of its properties.
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/locale_settings.h"
#include "platform/notifier.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/upcalls.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_common.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/value_families.h"

namespace kq::kb {

using namespace detail;

namespace {

// The number an integer, float or date property holds in a value block.
bool ReadNumberProperty(TValueBlock block, const TUSCProperty& p, double& number) {
  // The block has to match the level of the property: callers pass the object's own block for an
  // object-level property and a value's record for a value-level one.
  switch (p.propType) {
    case kPropInteger:
      number = GetUSCInt(block, p);
      return true;
    case kPropFloat:
      number = GetUSCFloat(block, p);
      return true;
    case kPropDate:
      number = GetUSCDate(block, p);
      return true;
    default:
      return false;
  }
}

// Default-value properties by value kind.
enum : int32_t {
  kPropDefaultList = -801,
  kPropDefaultNumber = -802,
  kPropDefaultDate = -803,
  kPropDefaultBoolean = -804,
  // Not a default: ReadObjectDynamic looks up the object's dynamic flag under this id.
  kPropIsDynamic = -100,
};

// Raised by the readers of selected values for stored properties, which have no selection to
// report.
const char* const kNotImplemented = "Not yet implemented";

// The run time's general float-to-text conversion: 15 significant digits.
std::string GeneralFloatText(double x) {
  char buffer[64];
  // With 15 digits 0.1 prints as 0.1, without binary noise, and 1234567890123456 as
  // 1.23456789012346E+15. The number is printed with a dot first, which the loop below then
  // replaces by the separator of the current locale.
  kq::platform::SnprintfC(buffer, sizeof buffer, "%.15G", x);
  std::string s = buffer;
  const char sep = platform::CurrentLocale().decimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

// Null when `ref.member` names no value-level property; callers test for that before they touch
// the runtime value.
tRuntimeValue* ValuePropRuntime(TUSCObject& obj, const TItemRef& ref) {
  TUSCProperty* p = ValuePropAt(obj, ref.member);
  return p ? &p->runtime : nullptr;
}

// Adds the entries of a selection of value numbers of an object.
void AddObjectValue(TUSCObject& obj, TValueList& list, int32_t n) {
  AddToValueList(list, ValueIdOf(obj, n), ValueNameOf(obj, n), n);
}

// Positions count from 1 and 0 stands for no entry, so position 3 is entries[2]. Null for 0 or a
// position past the end lets readers pass an unset selection straight in.
const TEnumEntry* EnumAt(const TUSCProperty& p, int32_t position) {
  if (position < 1 || position > static_cast<int32_t>(p.enumeration.entries.size())) return nullptr;
  return &p.enumeration.entries[position - 1];
}

// The order of the names is the numbering of the property types, so a new type needs its name at
// the matching index. From 7 on the result is null, and ReadObjectText then leaves its text as it
// is.
const char* PropTypeName(uint8_t type) {
  static const char* const kNames[] = {"Integer", "Float", "Boolean", "Date",
                                       "String",  "List",  "Linked"};
  return type < 7 ? kNames[type] : nullptr;
}

// Returns the position counted from 1, so that 0 can mean not found; the first entry with the id
// wins.
int32_t FindEnumPositionById(const TUSCProperty& p, int32_t id) {
  for (size_t i = 0; i < p.enumeration.entries.size(); ++i)
    if (p.enumeration.entries[i].id == id) return static_cast<int32_t>(i + 1);
  return 0;
}

// The wanted name is cut to the item name length before an exact comparison in which letter case
// counts. As with ids, the result counts from 1 and 0 means not found.
int32_t FindEnumPositionByName(const TUSCProperty& p, std::string_view name) {
  name = name.substr(0, kItemNameMax);
  for (size_t i = 0; i < p.enumeration.entries.size(); ++i)
    if (p.enumeration.entries[i].name == name) return static_cast<int32_t>(i + 1);
  return 0;
}

std::string UnknownIdText(int32_t id) {
  return "Unknown logical ID (" + std::to_string(id) + ")";
}

std::string UnknownNameText(std::string_view name) {
  return "Unknown logical value \"" + std::string(name) + "\"";
}

std::string NameOf(tKqinstance& kq, const TItemRef& ref) {
  std::string name;
  GetItemName(kq, ref, name);
  return name;
}

// Keeps the order of first mention: adding 3, 1 and 3 again gives 3, 1. The selection lists rely
// on this, since their size is reported as the number of selected values.
void AppendOnce(std::vector<int32_t>& list, int32_t v) {
  if (!Contains(list, v)) list.push_back(v);
}

// The value number (or enumeration position) an entry names, 0 when none.
int32_t EntryNumber(const TValueList& list, const TValueListEntry& e, TUSCObject& obj,
                    const TUSCProperty* p) {
  // Numbers outrank ids and ids outrank names, so a list whose mode carries several of them goes
  // by number. A number out of range gives 0, as an unknown id or name does.
  if (list.mode & kValueListNumbers) {
    // With a property the number is a position in its enumeration, without one a value number of
    // the object.
    const int32_t limit = p ? static_cast<int32_t>(p->enumeration.entries.size()) : obj.valueCount;
    // A Boolean property has no enumeration to measure against, so the limit above does not apply:
    // 1 is true, 2 is false and anything else names nothing.
    if (p && p->propType == kPropBoolean) return e.number == 1 || e.number == 2 ? e.number : 0;
    return e.number >= 1 && e.number <= limit ? e.number : 0;
  }
  if (p && p->propType == kPropBoolean) {
    if (list.mode & kValueListIds) return e.id == 1 || e.id == 2 ? e.id : 0;
    return e.name == ValueNameOf(obj, 1) ? 1 : e.name == ValueNameOf(obj, 2) ? 2 : 0;
  }
  if (list.mode & kValueListIds)
    return p ? FindEnumPositionById(*p, e.id) : FindUSCValueById(obj, e.id);
  return p ? FindEnumPositionByName(*p, e.name) : FindUSCValueByName(obj, e.name);
}

[[noreturn]] void RaiseUnknownEntry(const TValueList& list, const TValueListEntry& e,
                                    bool collecting) {
  // The id is quoted only when EntryNumber went by ids; a list that goes by numbers or names is
  // reported with the entry's name.
  if (!(list.mode & kValueListNumbers) && (list.mode & kValueListIds))
    throw std::runtime_error(UnknownIdText(e.id));
  throw std::runtime_error(
      std::string(collecting ? "Unknown logical value (" : "Unknown logical Value (") + e.name +
      ")");
}

// Stores a number into a typed property slot; false for other types.
bool StoreNumber(TValueBlock block, const TUSCProperty& p, double value) {
  switch (p.propType) {
    case kPropInteger: {
      int32_t i = 0;
      // Halves go to the even neighbour: 2.5 is stored as 2 and 3.5 as 4. A number that does not
      // fit stores nothing, and the false result keeps the caller from marking the item as
      // changed.
      if (!NearestInt32(value, i)) return false;
      SetUSCInt(block, p, i);
      return true;
    }
    case kPropFloat:
      SetUSCFloat(block, p, value);
      return true;
    case kPropDate:
      SetUSCDate(block, p, value);
      return true;
    default:
      return false;
  }
}

// The types whose runtime value lives in the `number` field. They are the same three that
// StoreNumber and ReadNumberProperty handle, so a new numeric type has to be added in all of these
// places.
bool IsNumberProp(const TUSCProperty& p) {
  return p.propType == kPropInteger || p.propType == kPropFloat || p.propType == kPropDate;
}

uint32_t TiedKindFlag(uint8_t tiedKind) {
  switch (tiedKind) {
    case 0:
      return kTypeDialog;
    case 1:
      return kTypeProcedure;
    case 2:
      return kTypeReport;
    case 3:
      return kTypeObject;
    // With 0 the flag test in StoreObjectPropertyText fails for any item, so a tied kind that is
    // not listed accepts none.
    default:
      return 0;
  }
}

// Stores a text into an object-level property; true when something was stored.
bool StoreObjectPropertyText(tKqinstance& kq, TUSCObject& obj, TUSCProperty& p,
                             std::string_view text) {
  TValueBlock block = ObjectBlock(obj);
  switch (p.propType) {
    case kPropEnum: {
      // The text has to match an entry's name exactly; what is stored is the entry's id, not its
      // position.
      for (const TEnumEntry& e : p.enumeration.entries)
        if (e.name == text) {
          SetUSCEnum(obj, block, p, e.id);
          return true;
        }
      // A blank text stores id 0, meaning no entry, where the enumeration's flags permit it. The
      // test comes after the search so that an entry whose name really matches the text wins.
      if (TrimBlanks(text).empty() && (p.enumeration.flags & 2)) {
        SetUSCEnum(obj, block, p, 0);
        return true;
      }
      return false;
    }
    case kPropPropRef: {
      // The reference may point to properties of one level only: level 0 looks among the
      // object-level ones, any other level among the value-level ones.
      const std::vector<TUSCProperty>& list = p.refLevel == 0 ? obj.objectProps : obj.valueProps;
      for (const TUSCProperty& target : list)
        if (target.name == text) {
          // The first property of that name decides. If its type is not the one the reference asks
          // for, the text is refused and the search does not go on.
          if (target.propType != p.refType) return false;
          SetUSCPropRef(block, p, target.id);
          return true;
        }
      return false;
    }
    case kPropTiedItem: {
      TItemRef found;
      if (!FindItemByName(kq, nullptr, text.substr(0, kItemNameMax), found)) return false;
      // The name may belong to an item of another kind. Only one whose type flags include the tied
      // kind is accepted; otherwise the property keeps what it had.
      if (!(GetItemTypeFlags(kq, found) & TiedKindFlag(p.tiedKind))) return false;
      TItemId id;
      // The property holds the item's id, so the reference found by name is turned into one before
      // it is stored.
      GetRefItemId(kq, found, id);
      SetUSCTiedItem(block, p, id);
      return true;
    }
    case kPropString:
      SetUSCString(block, p, text);
      return true;
    default:
      return false;
  }
}

}  // namespace

// ---- defaults and value properties ---------------------------------------------

bool ApplyDefaultValue(tKqinstance& kq, TUSCObject& obj, const TItemRef& ref) {
  // The result tells that a default mode was in force, not that a value was stored: true comes
  // back even when the default proved unusable. ReadObjectKnown therefore looks at `known` once
  // more. An object that already has a value is left alone and gives false.
  if (obj.runtime.known) return false;
  bool found = false;
  const int32_t mode = EnumPropOf(obj, kPropDefaultMode, found);
  // Without the mode property, or with mode 0, the object has no default and stays as it is.
  if (!found || mode == 0) return false;
  const bool clear = mode == 2;  // "SetDefault" answers the question for good
  try {
    switch (obj.valueKind) {
      case kValueList: {
        TUSCProperty* p = FindUSCProperty(obj, kPropDefaultList);
        if (!p || p->propType != kPropString) break;
        // A copy of the stored text, because the names cut out of it below are views that have to
        // stay valid until the list is built.
        std::string text(TrimBlanks(GetUSCString(ObjectBlock(obj), *p)));
        // Only a multi-select object reads brackets as a list: "[Red, Blue]" selects Red and Blue.
        // For a single-selection object the same text is looked up as one name, brackets included.
        if (IsMultiSelect(kq, ref) && text.size() >= 2 && text.front() == '[' &&
            text.back() == ']') {
          std::string_view inner = TrimBlanks(std::string_view(text).substr(1, text.size() - 2));
          TValueList list;
          InitValueList(list);
          list.mode = kValueListNames;
          // Traced with "Red, Blue": the first round adds "Red" and keeps " Blue", the second
          // finds no comma, adds the trimmed "Blue" and stops. The piece is added before the stop
          // is tested, or the last name would be lost. "[]" gives one entry with an empty name.
          while (true) {
            size_t comma = inner.find(',');
            std::string_view piece = TrimBlanks(inner.substr(0, comma));
            AddToValueList(list, 0, piece, 0);
            if (comma == std::string_view::npos) break;
            inner = inner.substr(comma + 1);
          }
          AssignUSCValues(kq, ref, list, clear);
          FreeValueList(list);
        } else {
          // An empty default text arrives as an empty name with id 0, which SetUSCValue takes as a
          // request to clear, so the object stays without a value.
          SetUSCValue(kq, ref, std::string_view(text).substr(0, 255), 0, clear, nullptr);
        }
        break;
      }
      case kValueNumeric:
      case kValueDate: {
        const int32_t id = obj.valueKind == kValueNumeric ? kPropDefaultNumber : kPropDefaultDate;
        TUSCProperty* p = FindUSCProperty(obj, id);
        if (!p) break;
        // The 0 for other types is a filler that is never stored: the type test that follows
        // leaves the switch first.
        double v = p->propType == kPropFloat  ? GetUSCFloat(ObjectBlock(obj), *p)
                   : p->propType == kPropDate ? GetUSCDate(ObjectBlock(obj), *p)
                                              : 0;
        if (p->propType != kPropFloat && p->propType != kPropDate) break;
        SetNumericValue(kq, ref, clear, false, v);
        break;
      }
      case kValueBoolean: {
        bool has = false;
        bool v = BoolPropOf(obj, kPropDefaultBoolean, has);
        // `has` tells a default of false from a missing property; without it an object with no
        // default would be answered with false.
        if (has) SetBooleanValue(kq, ref, v, clear);
        break;
      }
      default:
        break;
    }
  } catch (const std::exception&) {
    // A default naming a value the object lacks is no value, not a failure.
  }
  return true;
}

void ApplyValueProperties(tKqinstance& kq, const TItemRef& ref, TUSCObject& obj, int32_t n) {
  // A number that names no value carries nothing, and the properties keep their runtime values.
  if (!HasValue(obj, n)) return;
  for (size_t i = 0; i < obj.valueProps.size(); ++i) {
    if (obj.valueProps[i].flags & kPropFlagSystem) continue;
    // Copied: a store below may reach the object again.
    const TUSCProperty p = obj.valueProps[i];
    // The object's reference is turned into one to the property. Members count from 1, hence i +
    // 1; the two remaining parts are reset so that nothing from the incoming reference is carried
    // along.
    TItemRef r = ref;
    r.kind = kRefValueProperty;
    r.member = static_cast<int32_t>(i + 1);
    r.subMember = 0;
    r.extra = 0;
    // Fetched anew in each round, since the writer called in the round before may have reached the
    // object's data.
    TValueBlock record = GetUSCValueRecord(obj, n);
    switch (p.propType) {
      case kPropInteger:
        // Going through SetNumericValue rather than writing the runtime field brings the rounding
        // and the journal report along. The first flag clears the prompt-for mark: a property that
        // follows from the selected value is no longer an open question.
        SetNumericValue(kq, r, true, false, GetUSCInt(record, p));
        break;
      case kPropFloat:
        SetNumericValue(kq, r, true, false, GetUSCFloat(record, p));
        break;
      case kPropDate:
        SetNumericValue(kq, r, true, false, GetUSCDate(record, p));
        break;
      case kPropBoolean:
        SetBooleanValue(kq, r, GetUSCBool(record, p), true);
        break;
      case kPropString:
        // A string property has no runtime text of its own. WriteObjectText passes the text on to
        // the record of the selected value, so callers have to put `n` into the object's selection
        // before they come here.
        SetValueFromText(kq, r, GetUSCString(record, p), true);
        break;
      case kPropEnum: {
        TValueList list;
        InitValueList(list);
        // Set even though the list may stay empty: AssignObjectValues raises for mode 0, whereas
        // an empty list with a mode makes the property unknown. That is the wanted result when
        // value `n` has no selection for this property.
        list.mode = kValueListAll;
        if (auto set = GetUSCEnumSelection(obj, record, p))
          for (int32_t id : set->ids) {
            const int32_t position = FindEnumPositionById(p, id);
            // An id that the enumeration does not contain is left out here; passed on, it would
            // raise.
            if (position != 0)
              AddToValueList(list, id, p.enumeration.entries[position - 1].name, position);
          }
        AssignUSCValues(kq, r, list, true);
        FreeValueList(list);
        break;
      }
      default:
        break;
    }
  }
}

namespace detail {

// ---- known and prompt-for -----------------------------------------------------

bool ReadObjectKnown(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return false;
      if (obj->runtime.known) return true;
      // Known only when the default really gave a value: a default mode
      // without a usable default leaves the object without one.
      return ApplyDefaultValue(kq, *obj, ref) && obj->runtime.known;
    }
    case kRefObjectProperty:
    case kRefPropertyOfValue:
      // Stored properties always hold something, so they count as known without a look at the
      // object.
      return true;
    case kRefValueProperty: {
      TUSCObject* obj = OwnerOf(kq, ref);
      tRuntimeValue* rv = obj ? ValuePropRuntime(*obj, ref) : nullptr;
      return rv && rv->known;
    }
    default:
      return false;
  }
}

bool ReadObjectPromptFor(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject:
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue:
      break;
    default:
      return false;
  }
  // An object whose data is not loaded answers yes at once, before any of its runtime marks are
  // looked at.
  if (!ObjectLoaded(kq, ref)) return true;
  if (ref.kind == kRefObjectProperty || ref.kind == kRefPropertyOfValue) return true;
  TUSCObject* obj = OwnerOf(kq, ref);
  if (!obj) return true;
  if (ref.kind == kRefObject) {
    // The default goes first because mode 2 clears the prompt-for mark; read the other way round,
    // the mark would still ask a question that the default has just answered.
    ApplyDefaultValue(kq, *obj, ref);
    return obj->runtime.promptFor != 0;
  }
  tRuntimeValue* rv = ValuePropRuntime(*obj, ref);
  return rv ? rv->promptFor != 0 : true;
}

void WriteObjectPromptFor(tKqinstance& kq, const TItemRef& ref, bool value) {
  // Stored properties and the members of properties keep no prompt-for mark, so a write to them is
  // ignored.
  if (ref.kind != kRefObject && ref.kind != kRefValueProperty) return;
  TUSCObject* obj = OwnerOf(kq, ref);
  if (!obj) return;
  if (ref.kind == kRefObject) {
    obj->runtime.promptFor = value;
  } else if (tRuntimeValue* rv = ValuePropRuntime(*obj, ref)) {
    rv->promptFor = value;
  }
}

bool ReadObjectDynamic(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind != kRefObject) return false;
  TUSCObject* obj = OwnerOf(kq, ref);
  bool found = false;
  return obj && BoolPropOf(*obj, kPropIsDynamic, found);
}

// ---- numbers -------------------------------------------------------------------

bool ReadObjectNumber(tKqinstance& kq, const TItemRef& ref, double& number) {
  switch (ref.kind) {
    case kRefObject: {
      // IsItemKnown has to come before the runtime value is read, since asking may store the
      // default that is then returned. The flag test keeps the number of a list or Boolean object,
      // which means nothing, from being handed out.
      if (!IsItemKnown(kq, ref) || !(ObjectFlags(kq, ref) & kTypeNumericObject)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj || !obj->runtime.known) return false;
      number = obj->runtime.number;
      return true;
    }
    case kRefValueProperty: {
      if (!IsItemKnown(kq, ref) || !(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || !p->runtime.known) return false;
      if (p->propType != kPropInteger && p->propType != kPropFloat && p->propType != kPropDate)
        return false;
      number = p->runtime.number;
      return true;
    }
    case kRefObjectProperty: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return false;
      const tRuntimeValue& rv = obj->runtime;
      const bool isBool = obj->valueKind == kValueBoolean;
      const bool isList = obj->valueKind == kValueList;
      // `ref.member` holds either one of the special member codes or the number of an object-level
      // property. The codes are tried first and what is left is taken as a property number.
      switch (ref.member) {
        case kMemberNValues:
          // A Boolean always has its two values, true and false; an object that is neither Boolean
          // nor a list has none.
          number = isBool ? 2 : isList ? obj->valueCount : 0;
          return true;
        case kMemberNProps: {
          int32_t n = 0;
          for (const TUSCProperty& p : obj->valueProps)
            if (IsVisibleValueProp(p)) ++n;
          number = n;
          return true;
        }
        case kMemberSelectedIndex:
          // One index can describe only one value, so a multi-select object with several selected
          // gives 0, just as with none: selection {5} gives 5, {2, 5} gives 0. For a Boolean, true
          // is 1 and false is 2.
          if (!rv.known)
            number = 0;
          else if (isBool)
            number = rv.boolValue ? 1 : 2;
          else if (isList && IsMultiSelect(kq, ref))
            number = rv.selection.size() == 1 ? rv.selection[0] : 0;
          else if (isList)
            number = rv.selectedValue;
          else
            number = 0;
          return true;
        case kMemberNSelected:
          // Unlike the selected index, this question fails for an object without values instead of
          // giving 0. A known single-selection list counts as 1 whatever value it holds.
          if (isBool) {
            number = rv.known ? 1 : 0;
          } else if (isList) {
            number = !rv.known                ? 0
                     : IsMultiSelect(kq, ref) ? static_cast<double>(rv.selection.size())
                                              : 1;
          } else {
            return false;
          }
          return true;
        case kMemberNValid:
          // A Boolean keeps one mark for each of its two values, so with only true ruled out the
          // result is 1. A list subtracts the length of its list of invalid values: 6 values with
          // 2 invalid give 4.
          if (isBool)
            number = 2 - (rv.trueInvalid ? 1 : 0) - (rv.falseInvalid ? 1 : 0);
          else if (isList)
            number = obj->valueCount - static_cast<double>(rv.invalid.size());
          else
            return false;
          return true;
        default: {
          TUSCProperty* p = ObjectPropAt(*obj, ref.member);
          return p && ReadNumberProperty(ObjectBlock(*obj), *p, number);
        }
      }
    }
    case kRefPropertyMember: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p) return false;
      if (ref.subMember == kMemberDisplayOrder) {
        number = p->displayOrder;
        return true;
      }
      if (ref.subMember == kMemberPatMatchSortOrder) {
        number = p->patternSortOrder;
        return true;
      }
      return false;
    }
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      // HasValue has to pass before the record is fetched, since `subMember` comes from the
      // reference and may name no value.
      if (!p || !HasValue(*obj, ref.subMember)) return false;
      return ReadNumberProperty(GetUSCValueRecord(*obj, ref.subMember), *p, number);
    }
    default:
      return false;
  }
}

// ---- booleans ----------------------------------------------------------------

bool ReadObjectBoolean(tKqinstance& kq, const TItemRef& ref, bool& value) {
  switch (ref.kind) {
    case kRefObject: {
      if (!IsItemKnown(kq, ref) || !(ObjectFlags(kq, ref) & kTypeBoolean)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj || !obj->runtime.known) return false;
      value = obj->runtime.boolValue != 0;
      return true;
    }
    case kRefValueProperty: {
      if (!IsItemKnown(kq, ref) || !(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || p->propType != kPropBoolean || !p->runtime.known) return false;
      value = p->runtime.boolValue != 0;
      return true;
    }
    case kRefObjectProperty: {
      // The emptiness and prompt-for members describe the whole object, so the question is put to
      // a reference made from this one with the property taken out.
      TItemRef objectRef = ref;
      objectRef.kind = kRefObject;
      objectRef.member = 0;
      if (ref.member == kMemberIsEmpty) {
        // Asking whether the object is known may apply its default, so an object with a usable
        // default reads as not empty.
        value = !IsItemKnown(kq, objectRef);
        return true;
      }
      if (ref.member == kMemberPromptFor) {
        value = GetPromptForFlag(kq, objectRef);
        return true;
      }
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ObjectPropAt(*obj, ref.member) : nullptr;
      if (!p || p->propType != kPropBoolean) return false;
      value = GetUSCBool(ObjectBlock(*obj), *p);
      return true;
    }
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return false;
      const int32_t v = ref.subMember;
      const tRuntimeValue& rv = obj->runtime;
      if (ref.member == kMemberSelected) {
        // An object without a value answers false for each of its values, and the call still
        // succeeds: nothing being selected is a proper answer, not a failure.
        value = false;
        if (!rv.known) return true;
        if (obj->valueKind == kValueBoolean)
          value = (rv.boolValue && v == 1) || (!rv.boolValue && v == 2);
        else if (obj->valueKind == kValueList && IsMultiSelect(kq, ref))
          value = Contains(rv.selection, v);
        else if (obj->valueKind == kValueList)
          value = rv.selectedValue == v;
        return true;
      }
      // Validity does not depend on the object having a value. A value is valid unless it carries
      // an invalid mark; for a Boolean, a number other than 1 or 2 makes the call fail.
      if (ref.member == kMemberValid) {
        if (obj->valueKind == kValueBoolean) {
          if (v == 1)
            value = !rv.trueInvalid;
          else if (v == 2)
            value = !rv.falseInvalid;
          else
            return false;
          return true;
        }
        if (obj->valueKind == kValueList) {
          value = !Contains(rv.invalid, v);
          return true;
        }
        return false;
      }
      TUSCProperty* p = ValuePropAt(*obj, ref.member);
      if (!p || p->propType != kPropBoolean || !HasValue(*obj, v)) return false;
      value = GetUSCBool(GetUSCValueRecord(*obj, v), *p);
      return true;
    }
    default:
      return false;
  }
}

// ---- texts ---------------------------------------------------------------------

bool ReadObjectText(tKqinstance& kq, const TItemRef& ref, std::string& text) {
  switch (ref.kind) {
    case kRefObjectProperty: {
      // The name is fetched by id through the item functions, so this case does not need the
      // object's data.
      if (ref.member == kMemberName) {
        TItemId id;
        GetRefItemId(kq, ref, id);
        GetItemNameById(kq, id, text);
        return true;
      }
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ObjectPropAt(*obj, ref.member) : nullptr;
      if (!p) return false;
      // When this property holds 3 and the hierarchy state is not 2, the text shown follows the
      // state instead of the stored entry: state 0 shows entry 1, any other state entry 2. "<err>"
      // stands in when the enumeration lacks that entry.
      if (p->id == kPropIsSelected && p->propType == kPropEnum &&
          GetUSCEnum(*obj, ObjectBlock(*obj), *p) == 3 && obj->hierarchyState != 2) {
        const TEnumEntry* entry = FindEnumEntry(p->enumeration, obj->hierarchyState != 0 ? 2 : 1);
        text = entry ? entry->name : "<err>";
        return true;
      }
      switch (p->propType) {
        case kPropEnum:
        case kPropTiedItem:
        case kPropPropRef:
          text = FormatUSCProperty(*obj, ObjectBlock(*obj), *p);
          return true;
        case kPropString:
          text = GetUSCString(ObjectBlock(*obj), *p);
          return true;
        default:
          return false;
      }
    }
    case kRefValueProperty: {
      // A string property's text lives in the values, not in its runtime
      // value: what counts is whether the object has a value.
      TItemRef objectRef = ref;
      objectRef.kind = kRefObject;
      objectRef.member = 0;
      if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues) || !IsItemKnown(kq, objectRef))
        return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || p->propType != kPropString) return false;
      TValueList selected;
      GetSelectedValues(kq, objectRef, selected);
      // A property has one text while several values may be selected, so the selected value with
      // the highest number supplies it: with 2, 7 and 4 selected the text comes from value 7.
      // Entries whose number the object does not have are passed over, and 0 left at the end means
      // none was usable.
      int32_t last = 0;
      for (const TValueListEntry& e : selected.entries)
        if (HasValue(*obj, e.number) && e.number > last) last = e.number;
      if (last == 0) return false;
      text = GetUSCString(GetUSCValueRecord(*obj, last), *p);
      return true;
    }
    case kRefPropertyMember: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || ref.subMember != kMemberDescription) return false;
      text = p->description;
      return true;
    }
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return false;
      // For these three members the reference is laid out differently: `member` is the code,
      // `subMember` the number of a visible property and `extra` the value number. In the plain
      // case further down `member` is the property and `subMember` the value.
      if (ref.member == kMemberPropName || ref.member == kMemberPropType ||
          ref.member == kMemberGetPropValue) {
        TUSCProperty* p = VisibleValueProp(*obj, ref.subMember);
        if (!p) return false;
        if (ref.member == kMemberPropName) {
          text = p->name;
          return true;
        }
        if (ref.member == kMemberPropType) {
          if (const char* name = PropTypeName(p->propType)) text = name;
          return true;
        }
        const int32_t v = ref.extra;
        // A value number the object lacks still counts as read; the text stays as the caller
        // passed it in.
        if (!HasValue(*obj, v)) return true;
        TValueBlock record = GetUSCValueRecord(*obj, v);
        switch (p->propType) {
          case kPropString:
            text = GetUSCString(record, *p);
            break;
          case kPropEnum:
            text = GetUSCValueText(*obj, p->id, v);
            break;
          case kPropInteger:
            // Integers take the same path as floats. They have at most 10 digits, fewer than the
            // 15 printed, so no digit is lost and no exponent appears.
            text = GeneralFloatText(GetUSCInt(record, *p));
            break;
          case kPropFloat:
            text = GeneralFloatText(GetUSCFloat(record, *p));
            break;
          case kPropBoolean:
            text = GetUSCBool(record, *p) ? "TRUE" : "FALSE";
            break;
          case kPropDate:
            text = FormatShortDate(GetUSCDate(record, *p));
            break;
          default:
            break;
        }
        return true;
      }
      // From here on `member` is a property number again and `subMember` a value number. Types
      // other than string and enumeration give false, so the caller can read them as a number or a
      // Boolean.
      TUSCProperty* p = ValuePropAt(*obj, ref.member);
      if (!p || !HasValue(*obj, ref.subMember)) return false;
      if (p->propType == kPropString) {
        text = GetUSCString(GetUSCValueRecord(*obj, ref.subMember), *p);
        return true;
      }
      if (p->propType == kPropEnum) {
        text = GetUSCValueText(*obj, p->id, ref.subMember);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// ---- selected values ----------------------------------------------------------------

bool ReadObjectSelectedValue(tKqinstance& kq, const TItemRef& ref, std::string& name, int32_t& id) {
  switch (ref.kind) {
    case kRefObject: {
      if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return false;
      const tRuntimeValue& rv = obj->runtime;
      const bool isBool = obj->valueKind == kValueBoolean;
      if (!rv.known && !isBool) return false;
      int32_t n = 0;
      if (isBool) {
        if (!rv.known) return false;
        n = rv.boolValue ? 1 : 2;
      } else if (IsMultiSelect(kq, ref)) {
        // A single name can stand only for a single value, so no selection and a selection of
        // several both fail. Callers that need them all use ReadObjectSelectedValues.
        if (rv.selection.size() != 1) return false;
        n = rv.selection[0];
      } else {
        n = rv.selectedValue;
      }
      // Value numbers start at 1; 0 means that nothing is selected.
      if (n == 0) return false;
      name = ValueNameOf(*obj, n);
      id = ValueIdOf(*obj, n);
      return true;
    }
    case kRefValueProperty: {
      if (!IsItemKnown(kq, ref)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || !p->runtime.known) return false;
      const tRuntimeValue& rv = p->runtime;
      if (p->propType == kPropBoolean) {
        // A Boolean property has no enumeration entry to take a name from: the id is 1 for true
        // and 2 for false, and the name is the general word for the value, cut to the item name
        // length.
        id = rv.boolValue ? 1 : 2;
        name = CutToItemName(GetBooleanWord(rv.boolValue != 0));
        return true;
      }
      if (p->propType != kPropEnum) return false;
      int32_t position = 0;
      if (AllowsSeveral(*p)) {
        if (rv.selection.size() != 1) return false;
        position = rv.selection[0];
      } else {
        position = rv.selectedValue;
      }
      const TEnumEntry* entry = EnumAt(*p, position);
      // Also covers position 0, an unset selection, for which EnumAt gives null.
      if (!entry) return false;
      name = CutToItemName(entry->name);
      id = entry->id;
      return true;
    }
    case kRefObjectProperty:
    case kRefPropertyOfValue:
      // These kinds raise instead of returning false, so a caller that may meet them has to be
      // ready for an exception.
      throw std::runtime_error(kNotImplemented);
    default:
      return false;
  }
}

bool ReadObjectSelectedValues(tKqinstance& kq, const TItemRef& ref, TValueList& list) {
  switch (ref.kind) {
    case kRefObject: {
      // The known test comes before the runtime value is read, because it may first store the
      // object's default.
      if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues) || !IsItemKnown(kq, ref)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return false;
      const tRuntimeValue& rv = obj->runtime;
      if (obj->valueKind == kValueBoolean)
        AddObjectValue(*obj, list, rv.boolValue ? 1 : 2);
      else if (IsMultiSelect(kq, ref))
        for (int32_t n : rv.selection) AddObjectValue(*obj, list, n);
      else if (rv.selectedValue != 0)
        AddObjectValue(*obj, list, rv.selectedValue);
      // The entries added carry id, name and number, and the mode says so. It is set even when
      // nothing was added, so the list can be handed to AssignObjectValues, which refuses mode 0.
      list.mode = kValueListAll;
      return true;
    }
    case kRefValueProperty: {
      if (!IsItemKnown(kq, ref)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || (p->propType != kPropBoolean && p->propType != kPropEnum)) return false;
      const tRuntimeValue& rv = p->runtime;
      // An unknown property gives an empty list, since its runtime fields may still hold an
      // earlier selection.
      if (rv.known) {
        if (p->propType == kPropBoolean) {
          // A reader changes nothing: an unset boolean selection reads as false.
          const int32_t n = rv.selectedValue == 0 ? 2 : rv.selectedValue;
          AddObjectValue(*obj, list, n);
        } else if (AllowsSeveral(*p)) {
          for (int32_t position : rv.selection)
            if (const TEnumEntry* e = EnumAt(*p, position))
              AddToValueList(list, e->id, e->name, position);
        } else if (const TEnumEntry* e = EnumAt(*p, rv.selectedValue)) {
          AddToValueList(list, e->id, e->name, rv.selectedValue);
        }
      }
      list.mode = kValueListAll;
      return true;
    }
    case kRefObjectProperty:
      // The user sees the message before the exception is raised, so this call can wait for an
      // answer on the screen.
      platform::CurrentNotifier().MessageBox(
          " Output in hierarchy is not supported for a user defined object within a list "
          "property ",
          "", platform::MB_OK);
      throw std::runtime_error(kNotImplemented);
    case kRefPropertyOfValue:
      throw std::runtime_error(kNotImplemented);
    default:
      return false;
  }
}

// ---- names, lengths, decimals ------------------------------------------------------

void ReadObjectPartName(tKqinstance& kq, const TItemRef& ref, std::string& name) {
  switch (ref.kind) {
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue: {
      TItemId base;
      GetRefBaseItemId(kq, ref, base);
      TItemRef objectRef;
      if (!FindItemById(kq, base, objectRef)) return;
      // `obj` has to outlive the use of `p`, which points into the object's data.
      ScopedObjectData obj(kq, objectRef);
      if (!obj) return;
      TUSCProperty* p = RefPropertyAt(*obj.get(), ref);
      if (!p) return;  // a member code names no property
      // The result reads "Object.Property", and for a property of value 3 "Object.Property[3]". On
      // each of the early returns above `name` stays as it was.
      name = obj->name + "." + p->name;
      if (ref.kind == kRefPropertyOfValue) {
        name += '[';
        name += std::to_string(ref.subMember);
        name += ']';
      }
      return;
    }
    default:
      return;
  }
}

int32_t ReadObjectMaxLength(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject:
      // An object is written by the name of one of its values, and the selecting writers cut such
      // names to 40 characters.
      return 40;
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return 0;
      TUSCProperty* p = RefPropertyAt(*obj, ref);
      return p && p->propType == kPropString ? p->maxLength : 0;
    }
    default:
      return 0;
  }
}

uint8_t ReadObjectDecimalPlaces(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? FindUSCProperty(*obj, kPropDecPlaces) : nullptr;
      if (!p || p->propType != kPropInteger) return 0;
      // Only the low byte of the stored integer counts, since the result is a uint8_t: 2 gives 2
      // and 258 gives 2 as well.
      return static_cast<uint8_t>(GetUSCInt(ObjectBlock(*obj), *p) & 0xFF);
    }
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return 0;
      TUSCProperty* p = RefPropertyAt(*obj, ref);
      // Only float properties carry decimal places; for integer, date and all other types the
      // answer is 0.
      return p && p->propType == kPropFloat ? p->decimals : 0;
    }
    default:
      return 0;
  }
}

// ---- clearing ------------------------------------------------------------------------

void ClearObjectValue(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject: {
      // Raised before the loaded test, so that clearing also reopens the question for an object
      // whose data is not loaded; the rest has nothing to work on in that case.
      SetPromptForFlag(kq, ref, true);
      if (!ObjectLoaded(kq, ref)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return;
      // Only `known` is taken back; the number, the Boolean and the selected value stay in their
      // fields. Readers therefore have to test `known` before they use any of them. A multi-select
      // object has its selection emptied as well.
      obj->runtime.known = false;
      if (IsMultiSelect(kq, ref)) obj->runtime.selection.clear();
      for (size_t i = 0; i < obj->valueProps.size(); ++i) {
        TItemRef propertyRef = ref;
        propertyRef.kind = kRefObject;
        // Clearing an object clears its value-level properties too, as they follow from its value.
        // SetRefValueProperty turns the object's reference into one to the property; the kind test
        // after it skips a property for which that did not work. ClearItemValue then comes back to
        // the second case of this switch.
        SetRefValueProperty(kq, propertyRef, obj->valueProps[i].id);
        if (propertyRef.kind == kRefValueProperty) ClearItemValue(kq, propertyRef);
      }
      return;
    }
    case kRefValueProperty: {
      SetPromptForFlag(kq, ref, true);
      if (!ObjectLoaded(kq, ref)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr) p->runtime.known = false;
      return;
    }
    default:
      return;
  }
}

// ---- selecting -----------------------------------------------------------------

bool SelectObjectValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                       bool clearPromptFor, bool* notFound, TRaise raise, std::string* errorText) {
  // `raise` decides what an unknown name does: kNever answers false, kCollect writes to
  // `errorText` for a single-selection list, and otherwise it raises. With kCollect `errorText`
  // must not be null, since it is read again before the object is marked as known.
  name = name.substr(0, kItemNameMax);
  if (ref.kind == kRefObject) {
    if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return false;
    TUSCObject* obj = OwnerOf(kq, ref);
    if (!obj) return false;
    if (name.empty() && id == 0) {
      // Clearing counts as a successful selection. A value-level property further down treats the
      // same input as an error.
      ClearItemValue(kq, ref);
      return true;
    }
    // A given id wins and the name is then ignored, even if the two name different values.
    const int32_t n = id != 0 ? FindUSCValueById(*obj, id) : FindUSCValueByName(*obj, name);
    const bool multi = IsMultiSelect(kq, ref);
    bool select = true;
    if (n == 0) {
      if (raise == TRaise::kNever) {
        // The flag speaks of names only; an unknown id just gives false.
        if (notFound && id == 0) *notFound = true;
        return false;
      }
      // Tested before `notFound`, so an unknown id raises even when the caller passed the flag.
      // Only an unknown name can be reported through it.
      if (id != 0) throw std::runtime_error(UnknownIdText(id));
      if (notFound) {
        *notFound = true;
        return false;
      }
      if (raise == TRaise::kCollect && !multi && obj->valueKind == kValueList) {
        *errorText = obj->name + "\t" + std::string(name);
        // The object "Colour" and the name "Red" give "Colour", a tab and "Red". The previous
        // value stays in its field, but the object ends up unknown because the error text is no
        // longer empty.
        select = false;
      } else {
        throw std::runtime_error(UnknownNameText(name));
      }
    }
    if (select) {
      if (multi) {
        // Selecting replaces the whole selection with this one value; it does not add to it. Value
        // properties are carried only for the single-valued kinds below.
        obj->runtime.selection.assign(1, n);
      } else if (obj->valueKind == kValueList) {
        // Set before the properties are carried: the text of a string property is written to the
        // record of the value selected at that moment. In the other order, the text of the new
        // value would overwrite that of the old one.
        obj->runtime.selectedValue = n;
        ApplyValueProperties(kq, ref, *obj, n);
      } else if (obj->valueKind == kValueBoolean) {
        obj->runtime.boolValue = n == 1;
        ApplyValueProperties(kq, ref, *obj, n);
      }
    }
    // `errorText` is not emptied here, so when collecting it has to come in empty, or a successful
    // selection would leave the object unknown. The prompt-for mark is cleared on request in
    // either case.
    obj->runtime.known = raise == TRaise::kCollect ? errorText->empty() : true;
    if (clearPromptFor) obj->runtime.promptFor = false;
    return true;
  }
  if (ref.kind == kRefValueProperty) {
    if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return false;
    TUSCObject* obj = OwnerOf(kq, ref);
    if (!obj) return false;
    if (name.empty() && id == 0) {
      if (raise == TRaise::kNever) return false;
      // An empty name does not clear a property as it clears an object; ClearItemValue does that.
      throw std::runtime_error("Cannot set USC value as name and ID are blank");
    }
    TUSCProperty* p = ValuePropAt(*obj, ref.member);
    if (!p || (p->propType != kPropBoolean && p->propType != kPropEnum)) return false;
    tRuntimeValue& rv = p->runtime;
    if (p->propType == kPropEnum) {
      // As for objects, the id goes before the name. The result is a position in the enumeration,
      // and that is what the runtime value keeps, not the entry's id.
      const int32_t position =
          id != 0 ? FindEnumPositionById(*p, id) : FindEnumPositionByName(*p, name);
      if (position == 0) {
        if (raise == TRaise::kNever) {
          if (notFound && id == 0) *notFound = true;
          return false;
        }
        if (id != 0) throw std::runtime_error(UnknownIdText(id));
        if (notFound) {
          *notFound = true;
          return false;
        }
        throw std::runtime_error(UnknownNameText(name));
      }
      // A property that allows several entries keeps them in `selection`, any other a single
      // position in `selectedValue`. Readers make the same distinction, so the value has to go
      // into the matching field.
      if (AllowsSeveral(*p))
        rv.selection.assign(1, position);
      else
        rv.selectedValue = position;
    } else {
      const bool isTrue = id == 1 || (id == 0 && name == ValueNameOf(*obj, 1));
      rv.boolValue = isTrue;
      if (raise != TRaise::kCollect) rv.selectedValue = isTrue ? 1 : 2;
    }
    rv.known = true;
    if (clearPromptFor) rv.promptFor = false;
    return true;
  }
  if (ref.kind == kRefObjectProperty || ref.kind == kRefPropertyOfValue) return false;
  return true;
}

void AssignObjectValues(tKqinstance& kq, const TItemRef& ref, const TValueList& list,
                        bool clearPromptFor, std::string* errorText) {
  // The pointer doubles as the switch: with it, unknown names of a multi-select object are
  // gathered, without it they raise. The remaining errors raise either way, with slightly
  // different wording.
  const bool collecting = errorText != nullptr;
  const char* multiText = collecting ? "Cannot assign multiple values to this object : "
                                     : "Cannot assign multiple Values to this object : ";
  const char* noDataText = collecting ? "Cannot assign value to this object, no data : "
                                      : "Cannot assign Value to this object, no data : ";
  if (ref.kind == kRefObject) {
    if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return;
    TUSCObject* obj = OwnerOf(kq, ref);
    if (!obj) return;
    const bool multi = IsMultiSelect(kq, ref);
    // Both tests come before the first change, so a refused list leaves the object with the value
    // it had.
    if (list.count() >= 2 && !multi) throw std::runtime_error(multiText + NameOf(kq, ref));
    if (list.mode == 0) throw std::runtime_error(noDataText + NameOf(kq, ref));
    tRuntimeValue& rv = obj->runtime;
    if (multi) {
      rv.selection.clear();
      // A multi-select object is known even after an empty list: choosing nothing is an answer. A
      // single-valued object becomes unknown in that case.
      rv.known = true;
      std::string missing;
      for (const TValueListEntry& e : list.entries) {
        const int32_t n = EntryNumber(list, e, *obj, nullptr);
        if (n == 0) {
          // Only names can be gathered; an unknown number or id raises even when the caller
          // collects errors.
          const bool byName = !(list.mode & (kValueListNumbers | kValueListIds));
          if (collecting && byName) {
            if (!missing.empty()) missing += '\t';
            missing += e.name;
            continue;
          }
          RaiseUnknownEntry(list, e, collecting);
        }
        // A value is selected once, however often the list names it.
        AppendOnce(rv.selection, n);
      }
      if (collecting) {
        // Names "Red" and "Blue" missing in "Colour" give "Colour", "Red" and "Blue" joined by
        // tabs. The names that were found stay in the selection, but the object counts as unknown.
        // Missing names that leave nothing after trimming are not an error.
        if (!TrimBlanks(missing).empty()) {
          *errorText = obj->name + "\t" + missing;
          rv.known = false;
        } else {
          rv.known = true;
        }
      }
    } else if (list.count() == 1) {
      const int32_t n = EntryNumber(list, list.entries[0], *obj, nullptr);
      // The entry is looked up before anything is written, so an unknown one leaves the old value
      // in place.
      if (n == 0) RaiseUnknownEntry(list, list.entries[0], collecting);
      // The value goes in before ApplyValueProperties, for the same reason as in
      // SelectObjectValue: a string property's text has to meet the new value's record.
      if (obj->valueKind == kValueList)
        rv.selectedValue = n;
      else if (obj->valueKind == kValueBoolean)
        rv.boolValue = n == 1;
      ApplyValueProperties(kq, ref, *obj, n);
      rv.known = true;
      rv.selection.assign(1, n);
    } else {
      // An empty list takes the value away but leaves the prompt-for mark alone, since the line
      // below clears it only for a known value.
      rv.known = false;
    }
    if (rv.known && clearPromptFor) rv.promptFor = false;
    return;
  }
  if (ref.kind == kRefValueProperty) {
    if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return;
    TUSCObject* obj = OwnerOf(kq, ref);
    if (!obj) return;
    TUSCProperty* p = ValuePropAt(*obj, ref.member);
    if (!p || (p->propType != kPropBoolean && p->propType != kPropEnum)) return;
    const bool several = AllowsSeveral(*p);
    if (list.count() >= 2 && !several) throw std::runtime_error(multiText + NameOf(kq, ref));
    if (list.mode == 0) throw std::runtime_error(noDataText + NameOf(kq, ref));
    tRuntimeValue& rv = p->runtime;
    if (several) {
      rv.selection.clear();
      // The property starts as unknown and becomes known with the first entry, so an empty list
      // leaves it unknown. This differs from a multi-select object, which an empty list makes
      // known.
      rv.known = false;
      for (const TValueListEntry& e : list.entries) {
        const int32_t n = EntryNumber(list, e, *obj, p);
        if (n == 0) RaiseUnknownEntry(list, e, collecting);
        AppendOnce(rv.selection, n);
        rv.known = true;
      }
    } else if (list.count() == 1) {
      const int32_t n = EntryNumber(list, list.entries[0], *obj, p);
      if (n == 0) RaiseUnknownEntry(list, list.entries[0], collecting);
      // For a Boolean property the number is 1 or 2, and `boolValue` is set to match because the
      // readers of booleans use that field and the list reader uses this one.
      rv.selectedValue = n;
      if (p->propType == kPropBoolean) rv.boolValue = n == 1;
      rv.known = true;
    } else {
      rv.known = false;
    }
    if (rv.known && clearPromptFor) rv.promptFor = false;
    return;
  }
  if (ref.kind == kRefObjectProperty || ref.kind == kRefPropertyOfValue)
    throw std::runtime_error("Not yet implemented");
}

// ---- numbers -----------------------------------------------------------------------

void WriteObjectNumber(tKqinstance& kq, const TItemRef& ref, bool clearPromptFor, bool leaveUnknown,
                       double value) {
  switch (ref.kind) {
    case kRefObject: {
      if (!(ObjectFlags(kq, ref) & kTypeNumericObject)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return;
      // With two decimal places 3.14159 is kept as 3.14. When the application uses precision for
      // display only, the full number is kept and rounding is left to the output.
      obj->runtime.number = IsDisplayOnlyPrecision(AppFile(kq).header.options)
                                ? value
                                : RoundToDecimals(GetDecimalPlaces(kq, ref), value);
      // With `leaveUnknown` the number is in place, but readers refuse it until `known` is set.
      obj->runtime.known = !leaveUnknown;
      if (clearPromptFor) obj->runtime.promptFor = false;
      return;
    }
    case kRefValueProperty: {
      if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || !IsNumberProp(*p)) return;
      // Property values are rounded without a look at the display-only option, and they become
      // known whatever `leaveUnknown` says.
      p->runtime.number = RoundToDecimals(GetDecimalPlaces(kq, ref), value);
      p->runtime.known = true;
      if (clearPromptFor) p->runtime.promptFor = false;
      return;
    }
    case kRefObjectProperty: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ObjectPropAt(*obj, ref.member) : nullptr;
      // Stored properties belong to the object's data, so a successful store marks the item as
      // changed. The runtime values in the cases above are not marked. A number the property
      // cannot take changes nothing and marks nothing.
      if (p && StoreNumber(ObjectBlock(*obj), *p, value)) MarkItemChanged(kq, ref);
      return;
    }
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      // The order of the tests matters: the record may be fetched only once the value is known to
      // exist.
      if (p && HasValue(*obj, ref.subMember) &&
          StoreNumber(GetUSCValueRecord(*obj, ref.subMember), *p, value))
        MarkItemChanged(kq, ref);
      return;
    }
    case kRefPropertyMember: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      int32_t order = 0;
      // Orders are whole numbers; one that does not fit an int32_t is ignored and the old order
      // stays.
      if (!p || !NearestInt32(value, order)) return;
      if (ref.subMember == kMemberDisplayOrder)
        p->displayOrder = order;
      else if (ref.subMember == kMemberPatMatchSortOrder)
        p->patternSortOrder = order;
      else
        return;
      // Both orders are renumbered after either has changed, with the id of the property that was
      // just placed. Any other member has returned before this point, so nothing is renumbered
      // without a change.
      RenumberValuePropertyOrders(*obj, p->id);
      return;
    }
    default:
      return;
  }
}

// ---- booleans ----------------------------------------------------------------------

void WriteObjectBoolean(tKqinstance& kq, const TItemRef& ref, bool value, bool clearPromptFor) {
  switch (ref.kind) {
    case kRefObject: {
      if (!(ObjectFlags(kq, ref) & kTypeBoolean)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return;
      // The value and `known` are both set before the properties are carried: WriteObjectText
      // refuses an unknown object and finds the record to write through the current value. True is
      // value 1 and false value 2.
      obj->runtime.boolValue = value;
      obj->runtime.known = true;
      ApplyValueProperties(kq, ref, *obj, value ? 1 : 2);
      if (clearPromptFor) obj->runtime.promptFor = false;
      return;
    }
    case kRefValueProperty: {
      if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || p->propType != kPropBoolean) return;
      p->runtime.boolValue = value;
      // The selected-value readers read the value number; keep it in step.
      p->runtime.selectedValue = value ? 1 : 2;
      p->runtime.known = true;
      if (clearPromptFor) p->runtime.promptFor = false;
      return;
    }
    case kRefObjectProperty: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ObjectPropAt(*obj, ref.member) : nullptr;
      if (!p || p->propType != kPropBoolean) return;
      SetUSCBool(ObjectBlock(*obj), *p, value);
      MarkItemChanged(kq, ref);
      // The inference side is told of this property as well, so that its constraint follows the
      // stored flag. It takes the id of the object, not of the property, hence the base id.
      if (p->id == kPropOneWayConstraint) {
        TItemId id;
        GetRefBaseItemId(kq, ref, id);
        inference::SetConstraintOneWay(kq, id, value);
      }
      return;
    }
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return;
      const int32_t v = ref.subMember;
      tRuntimeValue& rv = obj->runtime;
      if (ref.member == kMemberSelected) {
        // Single values can be switched on and off only in a multi-select list; for the other
        // kinds the write is ignored and the value has to be selected as a whole.
        if (obj->valueKind != kValueList || !IsMultiSelect(kq, ref) || !HasValue(*obj, v)) return;
        if (value)
          AppendOnce(rv.selection, v);
        else
          std::erase(rv.selection, v);
        // Known even when the last value was just switched off: selection {3} without 3 is empty,
        // yet it remains an answer, as after an empty list in AssignObjectValues.
        rv.known = true;
        return;
      }
      if (ref.member == kMemberValid) {
        // Through the runtime-value routines, as every other writer of
        // invalid marks, so that the change reaches the journal.
        TItemId id;
        GetRefItemId(kq, ref, id);
        if (obj->valueKind == kValueList && HasValue(*obj, v)) {
          // Removing a mark takes the value's id, adding one its number: for value 2 with id 17
          // the calls get 17 and 2. The last argument differs between lists, where the number is
          // passed, and booleans, where number and id are the same.
          if (value)
            inference::RuntimeValue_RemoveInvalid(kq, id, GetUSCValueId(*obj, v));
          else
            inference::RuntimeValue_AddLogicalInvalid(kq, id, v, true);
        } else if (obj->valueKind == kValueBoolean && (v == 1 || v == 2)) {
          // A boolean's value numbers are its value ids.
          if (value)
            inference::RuntimeValue_RemoveInvalid(kq, id, v);
          else
            inference::RuntimeValue_AddLogicalInvalid(kq, id, v, false);
        }
        return;
      }
      TUSCProperty* p = ValuePropAt(*obj, ref.member);
      if (!p || p->propType != kPropBoolean || !HasValue(*obj, v)) return;
      SetUSCBool(GetUSCValueRecord(*obj, v), *p, value);
      MarkItemChanged(kq, ref);
      return;
    }
    default:
      return;
  }
}

// ---- texts -------------------------------------------------------------------------

void WriteObjectText(tKqinstance& kq, const TItemRef& ref, std::string_view text,
                     bool clearPromptFor) {
  switch (ref.kind) {
    case kRefObjectProperty: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ObjectPropAt(*obj, ref.member) : nullptr;
      // Marked as changed only when the text could be stored; a name that matches no entry,
      // property or fitting item leaves both the value and the mark alone.
      if (p && StoreObjectPropertyText(kq, *obj, *p, text)) MarkItemChanged(kq, ref);
      return;
    }
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || !HasValue(*obj, ref.subMember)) return;
      TValueBlock record = GetUSCValueRecord(*obj, ref.subMember);
      if (p->propType == kPropEnum) {
        const int32_t position = FindEnumPositionByName(*p, text);
        if (position != 0) SetUSCEnum(*obj, record, *p, p->enumeration.entries[position - 1].id);
      } else if (p->propType == kPropString) {
        SetUSCString(record, *p, text);
      } else {
        return;
      }
      MarkItemChanged(kq, ref);
      return;
    }
    case kRefPropertyMember: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      // The description is cut to 100 characters. The other members of a property are numbers and
      // are written by WriteObjectNumber.
      if (p && ref.subMember == kMemberDescription)
        p->description = std::string(text.substr(0, 100));
      return;
    }
    case kRefValueProperty: {
      if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      // Without a value there is no record that could take the text, so the write is dropped.
      if (!p || p->propType != kPropString || !obj->runtime.known) return;
      TItemRef objectRef = ref;
      objectRef.kind = kRefObject;
      objectRef.member = 0;
      TValueList selected;
      GetSelectedValues(kq, objectRef, selected);
      // The text needs exactly one target. With several values selected none is preferred,
      // although ReadObjectText then reads from the one with the highest number.
      if (selected.count() != 1) return;
      TItemRef valueRef = ref;
      valueRef.kind = kRefPropertyOfValue;
      // The write is sent on as one to a property of the selected value and returns to this
      // function in the kRefPropertyOfValue case. The text thus lands in that value's own record,
      // where it is still found when the value is selected again later.
      valueRef.subMember = selected.entries[0].number;
      SetValueFromText(kq, valueRef, text, clearPromptFor);
      return;
    }
    default:
      return;
  }
}

}  // namespace detail
}  // namespace kq::kb
