#include "server/kb/values/item_values_read.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/locale_settings.h"
#include "platform/notifier.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/inference/change_journal.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/store/db_table.h"
#include "server/kb/values/item_values_common.h"
#include "server/kb/values/item_values_write.h"

namespace kq::kb {

using namespace detail;

namespace {

// The number an integer, float or date property holds in a value block.
bool ReadNumberProperty(TValueBlock block, const TUSCProperty& p, double& number) {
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
  kPropIsDynamic = -100,
};

const char* const kNotImplemented = "Not yet implemented";

std::string Cut40(std::string s) {
  if (s.size() > kItemNameMax) s.resize(kItemNameMax);
  return s;
}

// The run time's general float-to-text conversion: 15 significant digits.
std::string GeneralFloatText(double x) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", x);
  std::string s = buffer;
  const char sep = platform::CurrentLocale().decimalSeparator;
  for (char& c : s)
    if (c == '.') c = sep;
  return s;
}

tRuntimeValue* ValuePropRuntime(TUSCObject& obj, const TItemRef& ref) {
  TUSCProperty* p = ValuePropAt(obj, ref.member);
  return p ? &p->runtime : nullptr;
}

// The control property a kind-7 reference selects, or nullptr.
dialogs::TDialogProp* DialogProperty(tKqinstance& kq, const TItemRef& ref,
                                     dialogs::TDialogPropList** list = nullptr,
                                     dialogs::TDialogDef** dialog = nullptr) {
  if (ref.kind != kRefDialog || ref.node == -1 || ref.member == -1) return nullptr;
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e) return nullptr;
  dialogs::TDialogDef* def = GetDialogById(kq, e->id);
  if (!def) return nullptr;
  dialogs::TDialogPropList* props = dialogs::GetControlProps(*def, ref.node);
  if (!props) return nullptr;
  dialogs::TDialogProp* p = dialogs::FindProperty(*props, static_cast<uint8_t>(ref.member));
  if (list) *list = props;
  if (dialog) *dialog = def;
  return p;
}

dialogs::TDialogTabPage* TabPage(dialogs::TDialogProp& p, int32_t row) {
  if (p.type != dialogs::kDlgPropTabPages || row < 1 || row > static_cast<int32_t>(p.pages.size()))
    return nullptr;
  return &p.pages[row - 1];
}

// Cell index of an array reference already checked to be in range.
size_t CellIndex(const TItemEntry& e, const TItemRef& ref) {
  return static_cast<size_t>(ref.column - 1) * static_cast<size_t>(e.rows) +
         static_cast<size_t>(ref.row - 1);
}

bool IsSingleTextCell(const TItemEntry& e) {
  return e.arrayShape == kArraySingleText && e.textLength == 0;
}

TDBTable* TableOf(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind != kRefDBTable) return nullptr;
  TItemEntry* e = GetItemEntry(kq, ref.item);
  return e ? GetDBTableById(kq, e->id) : nullptr;
}

// Adds the entries of a selection of value numbers of an object.
void AddObjectValue(TUSCObject& obj, TValueList& list, int32_t n) {
  AddToValueList(list, ValueIdOf(obj, n), ValueNameOf(obj, n), n);
}

const TEnumEntry* EnumAt(const TUSCProperty& p, int32_t position) {
  if (position < 1 || position > static_cast<int32_t>(p.enumeration.entries.size())) return nullptr;
  return &p.enumeration.entries[position - 1];
}

}  // namespace

// ---- defaults ---------------------------------------------------------------

bool ApplyDefaultValue(tKqinstance& kq, TUSCObject& obj, const TItemRef& ref) {
  if (obj.runtime.known) return false;
  bool found = false;
  const int32_t mode = EnumPropOf(obj, kPropDefaultMode, found);
  if (!found || mode == 0) return false;
  const bool clear = mode == 2;  // "SetDefault" answers the question for good
  try {
    switch (obj.valueKind) {
      case kValueList: {
        TUSCProperty* p = FindUSCProperty(obj, kPropDefaultList);
        if (!p || p->propType != kPropString) break;
        std::string text(TrimBlanks(GetUSCString(ObjectBlock(obj), *p)));
        if (IsMultiSelect(kq, ref) && text.size() >= 2 && text.front() == '[' &&
            text.back() == ']') {
          std::string_view inner = TrimBlanks(std::string_view(text).substr(1, text.size() - 2));
          TValueList list;
          InitValueList(list);
          list.mode = kValueListNames;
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
          SetUSCValue(kq, ref, std::string_view(text).substr(0, 255), 0, clear, nullptr);
        }
        break;
      }
      case kValueNumeric:
      case kValueDate: {
        const int32_t id = obj.valueKind == kValueNumeric ? kPropDefaultNumber : kPropDefaultDate;
        TUSCProperty* p = FindUSCProperty(obj, id);
        if (!p) break;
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

// ---- known and prompt-for -----------------------------------------------------

bool IsItemKnown(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return false;
      if (obj->runtime.known) return true;
      // Known only when the default really gave a value: a default mode
      // without a usable default leaves the object without one.
      return ApplyDefaultValue(kq, *obj, ref) && obj->runtime.known;
    }
    case kRefArrayCell:
    case kRefVariable:
    case kRefObjectProperty:
    case kRefPropertyOfValue:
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

bool GetPromptForFlag(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject:
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue:
      break;
    default:
      return false;
  }
  if (!ObjectLoaded(kq, ref)) return true;
  if (ref.kind == kRefObjectProperty || ref.kind == kRefPropertyOfValue) return true;
  TUSCObject* obj = OwnerOf(kq, ref);
  if (!obj) return true;
  if (ref.kind == kRefObject) {
    ApplyDefaultValue(kq, *obj, ref);
    return obj->runtime.promptFor != 0;
  }
  tRuntimeValue* rv = ValuePropRuntime(*obj, ref);
  return rv ? rv->promptFor != 0 : true;
}

void SetPromptForFlag(tKqinstance& kq, const TItemRef& ref, bool value) {
  inference::JournalSetPromptFor(kq, ref, value);
  if (ref.kind != kRefObject && ref.kind != kRefValueProperty) return;
  TUSCObject* obj = OwnerOf(kq, ref);
  if (!obj) return;
  if (ref.kind == kRefObject) {
    obj->runtime.promptFor = value;
  } else if (tRuntimeValue* rv = ValuePropRuntime(*obj, ref)) {
    rv->promptFor = value;
  }
}

bool IsItemDynamic(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind != kRefObject) return false;
  TUSCObject* obj = OwnerOf(kq, ref);
  bool found = false;
  return obj && BoolPropOf(*obj, kPropIsDynamic, found);
}

// ---- numbers -------------------------------------------------------------------

bool GetNumericValue(tKqinstance& kq, const TItemRef& ref, double& number) {
  switch (ref.kind) {
    case kRefObject: {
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
      switch (ref.member) {
        case kMemberNValues:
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
      if (!p || !HasValue(*obj, ref.subMember)) return false;
      return ReadNumberProperty(GetUSCValueRecord(*obj, ref.subMember), *p, number);
    }
    case kRefArrayCell: {
      TItemEntry* e = GetItemEntry(kq, ref.item);
      if (!e || !(e->typeFlags & kTypeNumericArray) || !IsArrayRefInRange(kq, ref)) return false;
      TInstanceSlot& slot = GetInstanceSlot(*e, ref);
      const size_t i = CellIndex(*e, ref);
      if (i >= slot.numbers.size()) return false;
      number = slot.numbers[i];
      return true;
    }
    case kRefVariable:
      return ref.variable && proclang::GetNumberVariable(*ref.variable, number);
    case kRefDialog: {
      dialogs::TDialogPropList* list = nullptr;
      dialogs::TDialogProp* p = DialogProperty(kq, ref, &list);
      if (!p) return false;
      switch (p->type) {
        case dialogs::kDlgPropInteger:
          number = dialogs::GetIntegerProp(*list, p->key);
          return true;
        case dialogs::kDlgPropReal:
          number = dialogs::GetRealProp(*list, p->key);
          return true;
        case dialogs::kDlgPropColour:
          number = dialogs::GetColourProp(*list, p->key);
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

// ---- booleans ----------------------------------------------------------------

bool GetBooleanValue(tKqinstance& kq, const TItemRef& ref, bool& value) {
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
      TItemRef objectRef = ref;
      objectRef.kind = kRefObject;
      objectRef.member = 0;
      if (ref.member == kMemberIsEmpty) {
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
    case kRefVariable:
      return ref.variable && proclang::GetBooleanVariable(*ref.variable, value);
    case kRefDialog: {
      dialogs::TDialogPropList* list = nullptr;
      dialogs::TDialogProp* p = DialogProperty(kq, ref, &list);
      if (!p) return false;
      if (p->type == dialogs::kDlgPropBoolean) {
        value = dialogs::GetBooleanProp(*list, p->key, false);
        return true;
      }
      dialogs::TDialogTabPage* page = TabPage(*p, ref.row);
      if (!page) return false;
      switch (ref.subMember) {
        case kControlVisible:
          value = page->visible;
          return true;
        case kControlAllowBlank:
          value = page->allowBlank;
          return true;
        case kControlAllowInvalid:
          value = page->allowInvalid;
          return true;
        default:
          return false;
      }
    }
    default:
      return false;
  }
}

// ---- texts ---------------------------------------------------------------------

namespace {

const char* PropTypeName(uint8_t type) {
  static const char* const kNames[] = {"Integer", "Float", "Boolean", "Date",
                                       "String",  "List",  "Linked"};
  return type < 7 ? kNames[type] : nullptr;
}

}  // namespace

bool GetValueText(tKqinstance& kq, const TItemRef& ref, std::string& text) {
  switch (ref.kind) {
    case kRefArrayCell: {
      TItemEntry* e = GetItemEntry(kq, ref.item);
      if (!e || !(e->typeFlags & kTypeTextArray) || !IsArrayRefInRange(kq, ref)) return false;
      TInstanceSlot& slot = GetInstanceSlot(*e, ref);
      if (IsSingleTextCell(*e)) {
        text = slot.singleText.value_or("");
        return true;
      }
      const size_t width = static_cast<size_t>(e->textLength) + 1;
      const size_t start = CellIndex(*e, ref) * width;
      if (start + width > slot.texts.size()) return false;
      const char* cell = slot.texts.data() + start;
      text.assign(cell, strnlen(cell, width - 1));
      return true;
    }
    case kRefObjectProperty: {
      if (ref.member == kMemberName) {
        TItemId id;
        GetRefItemId(kq, ref, id);
        GetItemNameById(kq, id, text);
        return true;
      }
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ObjectPropAt(*obj, ref.member) : nullptr;
      if (!p) return false;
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
    case kRefVariable:
      if (!ref.variable) return false;
      text.clear();
      return proclang::GetStringVariable(*ref.variable, text);
    case kRefDialog: {
      dialogs::TDialogPropList* list = nullptr;
      dialogs::TDialogProp* p = DialogProperty(kq, ref, &list);
      if (!p) return false;
      switch (p->type) {
        case dialogs::kDlgPropString:
          dialogs::GetStringProp(*list, p->key, text);
          return true;
        case dialogs::kDlgPropChoice:
          text =
              p->selectedChoice >= 1 && p->selectedChoice <= static_cast<int32_t>(p->choices.size())
                  ? p->choices[p->selectedChoice - 1]
                  : std::string();
          return true;
        case dialogs::kDlgPropTiedItem: {
          TItemId id;
          dialogs::GetTiedItemProp(*list, p->key, id);
          GetItemNameById(kq, id, text);
          return true;
        }
        case dialogs::kDlgPropValue:
          dialogs::GetValueTextProp(*list, p->key, text);
          return true;
        case dialogs::kDlgPropTabPages: {
          dialogs::TDialogTabPage* page = TabPage(*p, ref.row);
          if (!page || ref.subMember != kControlCaption) return false;
          text = page->caption;
          return true;
        }
        default:
          return false;
      }
    }
    case kRefDBTable: {
      TDBTable* table = TableOf(kq, ref);
      if (!table) return false;
      if (ref.member == kTableMemberDsn) {
        const std::string& c = GetDBTableDSN(*table);
        text = c.substr(0, c.find('\0'));
        return true;
      }
      if (ref.member == kTableMemberSql) {
        text = GetDBTableSQL(*table);
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// ---- selected values ----------------------------------------------------------------

bool GetSelectedValue(tKqinstance& kq, const TItemRef& ref, std::string& name, int32_t& id) {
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
        if (rv.selection.size() != 1) return false;
        n = rv.selection[0];
      } else {
        n = rv.selectedValue;
      }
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
        id = rv.boolValue ? 1 : 2;
        name = Cut40(GetBooleanWord(rv.boolValue != 0));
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
      if (!entry) return false;
      name = Cut40(entry->name);
      id = entry->id;
      return true;
    }
    case kRefObjectProperty:
    case kRefPropertyOfValue:
      throw std::runtime_error(kNotImplemented);
    default:
      return false;
  }
}

bool GetSelectedValues(tKqinstance& kq, const TItemRef& ref, TValueList& list) {
  InitValueList(list);
  switch (ref.kind) {
    case kRefObject: {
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
      list.mode = kValueListAll;
      return true;
    }
    case kRefValueProperty: {
      if (!IsItemKnown(kq, ref)) return false;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || (p->propType != kPropBoolean && p->propType != kPropEnum)) return false;
      const tRuntimeValue& rv = p->runtime;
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

bool GetVariantValue(tKqinstance&, const TItemRef& ref, platform::Variant& value) {
  return ref.kind == kRefVariable && ref.variable &&
         proclang::GetVariantVariable(*ref.variable, value);
}

bool GetVariableStringPtr(tKqinstance&, const TItemRef& ref, proclang::OptionalText*& field) {
  return ref.kind == kRefVariable && ref.variable &&
         proclang::GetStringVariableField(*ref.variable, field);
}

// ---- names, lengths, decimals ------------------------------------------------------

void GetItemName(tKqinstance& kq, const TItemRef& ref, std::string& name) {
  name.clear();
  switch (ref.kind) {
    case kRefObject:
    case kRefArrayCell:
    case kRefProcedure:
    case kRefReport:
    case kRefDialog:
    case kRefHierarchy:
    case kRefDBTable:
      if (TItemEntry* e = GetItemEntry(kq, ref.item)) name = e->name;
      break;
    case kRefVariable:
      if (ref.variable) name = ref.variable->name;
      break;
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue: {
      TItemId base;
      GetRefBaseItemId(kq, ref, base);
      TItemRef objectRef;
      if (!FindItemById(kq, base, objectRef)) break;
      ScopedObjectData obj(kq, objectRef);
      if (!obj) break;
      TUSCProperty* p = RefPropertyAt(*obj.get(), ref);
      if (!p) break;  // a member code names no property
      name = obj->name + "." + p->name;
      if (ref.kind == kRefPropertyOfValue) name += "[" + std::to_string(ref.subMember) + "]";
      break;
    }
    default:
      break;
  }
  name = Cut40(std::move(name));
}

void GetItemNameById(tKqinstance& kq, const TItemId& id, std::string& name) {
  name.clear();
  TItemRef ref;
  if (FindItemById(kq, id, ref)) GetItemName(kq, ref, name);
}

int32_t GetItemMaxLength(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject:
      return 40;
    case kRefArrayCell: {
      TItemEntry* e = GetItemEntry(kq, ref.item);
      if (!e) return 0;
      return IsSingleTextCell(*e) ? 1000000 : e->textLength;
    }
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

uint8_t GetDecimalPlaces(tKqinstance& kq, const TItemRef& ref) {
  switch (ref.kind) {
    case kRefObject: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? FindUSCProperty(*obj, kPropDecPlaces) : nullptr;
      if (!p || p->propType != kPropInteger) return 0;
      return static_cast<uint8_t>(GetUSCInt(ObjectBlock(*obj), *p) & 0xFF);
    }
    case kRefArrayCell: {
      TItemEntry* e = GetItemEntry(kq, ref.item);
      return e ? e->decimals : 0;
    }
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return 0;
      TUSCProperty* p = RefPropertyAt(*obj, ref);
      return p && p->propType == kPropFloat ? p->decimals : 0;
    }
    default:
      return 0;
  }
}

}  // namespace kq::kb
