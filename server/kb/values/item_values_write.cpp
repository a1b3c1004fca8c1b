#include "server/kb/values/item_values_write.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/text_case.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/inference/change_journal.h"
#include "server/inference/constraint_links.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/db_table.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_common.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/local_variables.h"

namespace kq::kb {

using namespace detail;

namespace {

enum class Raise { kAlways, kNever, kCollect };

int32_t FindEnumPositionById(const TUSCProperty& p, int32_t id) {
  for (size_t i = 0; i < p.enumeration.entries.size(); ++i)
    if (p.enumeration.entries[i].id == id) return static_cast<int32_t>(i + 1);
  return 0;
}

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

bool DisplayOnlyPrecision(tKqinstance& kq) {
  return GetPrecisionOption(AppFile(kq).header.options) == "Display Only";
}

// An integer from a double, halves to even; false when it does not fit.
bool ToInt32(double value, int32_t& out) {
  const double r = std::nearbyint(value);
  if (!std::isfinite(r) || r < INT32_MIN || r > INT32_MAX) return false;
  out = static_cast<int32_t>(r);
  return true;
}

void AppendOnce(std::vector<int32_t>& list, int32_t v) {
  if (!Contains(list, v)) list.push_back(v);
}

// The control property of a kind-7 reference with its list and dialog; all
// three found or nullptr.
// The control property a dialog reference selects, for writing: when there is
// one, the dialog, the control and the item are marked changed first.
dialogs::TDialogProp* DialogWriteTarget(tKqinstance& kq, const TItemRef& ref,
                                        dialogs::TDialogPropList*& list) {
  if (ref.kind != kRefDialog || ref.node == -1 || ref.member == -1) return nullptr;
  TItemEntry* e = GetItemEntry(kq, ref.item);
  if (!e) return nullptr;
  dialogs::TDialogDef* def = GetDialogById(kq, e->id);
  if (!def) return nullptr;
  list = dialogs::GetControlProps(*def, ref.node);
  if (!list) return nullptr;
  dialogs::TDialogProp* p = dialogs::FindProperty(*list, static_cast<uint8_t>(ref.member));
  if (!p) return nullptr;
  def->changed = true;
  dialogs::MarkControlChanged(*def, ref.node);
  MarkItemChanged(kq, ref);
  return p;
}

dialogs::TDialogTabPage* TabPage(dialogs::TDialogProp& p, int32_t row) {
  if (p.type != dialogs::kDlgPropTabPages || row < 1 || row > static_cast<int32_t>(p.pages.size()))
    return nullptr;
  return &p.pages[row - 1];
}

bool SelectValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                 bool clearPromptFor, bool* notFound, Raise raise, std::string* errorText) {
  if (notFound) *notFound = false;
  name = name.substr(0, kItemNameMax);
  if (ref.kind == kRefObject) {
    if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return false;
    TUSCObject* obj = OwnerOf(kq, ref);
    if (!obj) return false;
    if (name.empty() && id == 0) {
      ClearItemValue(kq, ref);
      return true;
    }
    const int32_t n = id != 0 ? FindUSCValueById(*obj, id) : FindUSCValueByName(*obj, name);
    const bool multi = IsMultiSelect(kq, ref);
    bool select = true;
    if (n == 0) {
      if (raise == Raise::kNever) {
        if (notFound && id == 0) *notFound = true;
        return false;
      }
      if (id != 0) throw std::runtime_error(UnknownIdText(id));
      if (notFound) {
        *notFound = true;
        return false;
      }
      if (raise == Raise::kCollect && !multi && obj->valueKind == kValueList) {
        *errorText = obj->name + "\t" + std::string(name);
        select = false;
      } else {
        throw std::runtime_error(UnknownNameText(name));
      }
    }
    if (select) {
      if (multi) {
        obj->runtime.selection.assign(1, n);
      } else if (obj->valueKind == kValueList) {
        obj->runtime.selectedValue = n;
        ApplyValueProperties(kq, ref, *obj, n);
      } else if (obj->valueKind == kValueBoolean) {
        obj->runtime.boolValue = n == 1;
        ApplyValueProperties(kq, ref, *obj, n);
      }
    }
    obj->runtime.known = raise == Raise::kCollect ? errorText->empty() : true;
    if (clearPromptFor) obj->runtime.promptFor = false;
    return true;
  }
  if (ref.kind == kRefValueProperty) {
    if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return false;
    TUSCObject* obj = OwnerOf(kq, ref);
    if (!obj) return false;
    if (name.empty() && id == 0) {
      if (raise == Raise::kNever) return false;
      throw std::runtime_error("Cannot set USC value as name and ID are blank");
    }
    TUSCProperty* p = ValuePropAt(*obj, ref.member);
    if (!p || (p->propType != kPropBoolean && p->propType != kPropEnum)) return false;
    tRuntimeValue& rv = p->runtime;
    if (p->propType == kPropEnum) {
      const int32_t position =
          id != 0 ? FindEnumPositionById(*p, id) : FindEnumPositionByName(*p, name);
      if (position == 0) {
        if (raise == Raise::kNever) {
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
      if (AllowsSeveral(*p))
        rv.selection.assign(1, position);
      else
        rv.selectedValue = position;
    } else {
      const bool isTrue = id == 1 || (id == 0 && name == ValueNameOf(*obj, 1));
      rv.boolValue = isTrue;
      if (raise != Raise::kCollect) rv.selectedValue = isTrue ? 1 : 2;
    }
    rv.known = true;
    if (clearPromptFor) rv.promptFor = false;
    return true;
  }
  if (ref.kind == kRefObjectProperty || ref.kind == kRefPropertyOfValue) return false;
  return true;
}

// The value number (or enumeration position) an entry names, 0 when none.
int32_t EntryNumber(const TValueList& list, const TValueListEntry& e, TUSCObject& obj,
                    const TUSCProperty* p) {
  if (list.mode & kValueListNumbers) {
    const int32_t limit = p ? static_cast<int32_t>(p->enumeration.entries.size()) : obj.valueCount;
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
  if (!(list.mode & kValueListNumbers) && (list.mode & kValueListIds))
    throw std::runtime_error(UnknownIdText(e.id));
  throw std::runtime_error(
      std::string(collecting ? "Unknown logical value (" : "Unknown logical Value (") + e.name +
      ")");
}

void AssignValues(tKqinstance& kq, const TItemRef& ref, const TValueList& list, bool clearPromptFor,
                  std::string* errorText) {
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
    if (list.count() >= 2 && !multi) throw std::runtime_error(multiText + NameOf(kq, ref));
    if (list.mode == 0) throw std::runtime_error(noDataText + NameOf(kq, ref));
    tRuntimeValue& rv = obj->runtime;
    if (multi) {
      rv.selection.clear();
      rv.known = true;
      std::string missing;
      for (const TValueListEntry& e : list.entries) {
        const int32_t n = EntryNumber(list, e, *obj, nullptr);
        if (n == 0) {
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
        if (!TrimBlanks(missing).empty()) {
          *errorText = obj->name + "\t" + missing;
          rv.known = false;
        } else {
          rv.known = true;
        }
      }
    } else if (list.count() == 1) {
      const int32_t n = EntryNumber(list, list.entries[0], *obj, nullptr);
      if (n == 0) RaiseUnknownEntry(list, list.entries[0], collecting);
      if (obj->valueKind == kValueList)
        rv.selectedValue = n;
      else if (obj->valueKind == kValueBoolean)
        rv.boolValue = n == 1;
      ApplyValueProperties(kq, ref, *obj, n);
      rv.known = true;
      rv.selection.assign(1, n);
    } else {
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

// Stores a number into a typed property slot; false for other types.
bool StoreNumber(TValueBlock block, const TUSCProperty& p, double value) {
  switch (p.propType) {
    case kPropInteger: {
      int32_t i = 0;
      if (!ToInt32(value, i)) return false;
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

bool IsNumberProp(const TUSCProperty& p) {
  return p.propType == kPropInteger || p.propType == kPropFloat || p.propType == kPropDate;
}

}  // namespace

// ---- selecting -----------------------------------------------------------------

bool SetUSCValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                 bool clearPromptFor, bool* notFound) {
  inference::JournalSelectValue(kq, ref, name, clearPromptFor, id);
  return SelectValue(kq, ref, name, id, clearPromptFor, notFound, Raise::kAlways, nullptr);
}

bool TrySetUSCValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                    bool clearPromptFor, bool* notFound) {
  inference::JournalSelectValue(kq, ref, name, clearPromptFor, id);
  return SelectValue(kq, ref, name, id, clearPromptFor, notFound, Raise::kNever, nullptr);
}

void SetUSCValueWithErrors(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                           bool clearPromptFor, bool* notFound, std::string& errorText) {
  inference::JournalSelectValue(kq, ref, name, clearPromptFor, id);
  errorText.clear();
  SelectValue(kq, ref, name, id, clearPromptFor, notFound, Raise::kCollect, &errorText);
}

void AssignUSCValues(tKqinstance& kq, const TItemRef& ref, const TValueList& list,
                     bool clearPromptFor) {
  inference::JournalAssignValues(kq, ref, list, clearPromptFor);
  AssignValues(kq, ref, list, clearPromptFor, nullptr);
}

void AssignUSCValuesWithErrors(tKqinstance& kq, const TItemRef& ref, const TValueList& list,
                               bool clearPromptFor, std::string& errorText) {
  AssignValues(kq, ref, list, clearPromptFor, &errorText);
}

void ApplyValueProperties(tKqinstance& kq, const TItemRef& ref, TUSCObject& obj, int32_t n) {
  if (!HasValue(obj, n)) return;
  for (size_t i = 0; i < obj.valueProps.size(); ++i) {
    // Copied: a store below may reach the object again.
    const TUSCProperty p = obj.valueProps[i];
    if (p.flags & kPropFlagSystem) continue;
    TItemRef r = ref;
    r.kind = kRefValueProperty;
    r.member = static_cast<int32_t>(i + 1);
    r.subMember = 0;
    r.extra = 0;
    TValueBlock record = GetUSCValueRecord(obj, n);
    switch (p.propType) {
      case kPropInteger:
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
        SetValueFromText(kq, r, GetUSCString(record, p), true);
        break;
      case kPropEnum: {
        TValueList list;
        InitValueList(list);
        list.mode = kValueListAll;
        if (auto set = GetUSCEnumSelection(obj, record, p))
          for (int32_t id : set->ids) {
            const int32_t position = FindEnumPositionById(p, id);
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

// ---- numbers -----------------------------------------------------------------------

double RoundToDecimals(int32_t d, double x) {
  if (d < 0 || d > 12 || !std::isfinite(x)) return x;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.15G", x);
  const char* dot = std::strchr(buffer, '.');
  const size_t count = dot ? std::strlen(dot + 1) : std::strlen(buffer);
  if (count == static_cast<size_t>(d)) return x;
  static const double kPowers[13] = {1e0, 1e1, 1e2, 1e3,  1e4,  1e5, 1e6,
                                     1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  const double y = x * kPowers[d];
  // Beyond 2^53 a double holds no fraction: there is nothing to round, and
  // the scaled value may not even be finite.
  if (!std::isfinite(y) || std::fabs(y) >= 9007199254740992.0) return x;
  return std::round(y) / kPowers[d];
}

void SetNumericValue(tKqinstance& kq, const TItemRef& ref, bool clearPromptFor, bool leaveUnknown,
                     double value) {
  inference::JournalSetNumeric(kq, ref, clearPromptFor, value);
  switch (ref.kind) {
    case kRefObject: {
      if (!(ObjectFlags(kq, ref) & kTypeNumericObject)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return;
      obj->runtime.number =
          DisplayOnlyPrecision(kq) ? value : RoundToDecimals(GetDecimalPlaces(kq, ref), value);
      obj->runtime.known = !leaveUnknown;
      if (clearPromptFor) obj->runtime.promptFor = false;
      return;
    }
    case kRefValueProperty: {
      if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || !IsNumberProp(*p)) return;
      p->runtime.number = RoundToDecimals(GetDecimalPlaces(kq, ref), value);
      p->runtime.known = true;
      if (clearPromptFor) p->runtime.promptFor = false;
      return;
    }
    case kRefObjectProperty: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ObjectPropAt(*obj, ref.member) : nullptr;
      if (p && StoreNumber(ObjectBlock(*obj), *p, value)) MarkItemChanged(kq, ref);
      return;
    }
    case kRefPropertyOfValue: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (p && HasValue(*obj, ref.subMember) &&
          StoreNumber(GetUSCValueRecord(*obj, ref.subMember), *p, value))
        MarkItemChanged(kq, ref);
      return;
    }
    case kRefPropertyMember: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      int32_t order = 0;
      if (!p || !ToInt32(value, order)) return;
      if (ref.subMember == kMemberDisplayOrder)
        p->displayOrder = order;
      else if (ref.subMember == kMemberPatMatchSortOrder)
        p->patternSortOrder = order;
      else
        return;
      RenumberValuePropertyOrders(*obj, p->id);
      return;
    }
    case kRefArrayCell: {
      TItemEntry* e = GetItemEntry(kq, ref.item);
      if (!e || !(e->typeFlags & kTypeNumericArray) || !IsArrayRefInRange(kq, ref)) return;
      TInstanceSlot& slot = GetInstanceSlot(*e, ref);
      const size_t i = static_cast<size_t>(ref.column - 1) * e->rows + (ref.row - 1);
      if (i >= slot.numbers.size()) return;
      slot.numbers[i] = DisplayOnlyPrecision(kq) ? value : RoundToDecimals(e->decimals, value);
      return;
    }
    case kRefVariable:
      if (ref.variable) proclang::SetNumberVariable(*ref.variable, value);
      return;
    case kRefDialog: {
      dialogs::TDialogPropList* list = nullptr;
      dialogs::TDialogProp* p = DialogWriteTarget(kq, ref, list);
      if (!p) return;
      int32_t i = 0;
      if (p->type == dialogs::kDlgPropInteger && ToInt32(value, i))
        dialogs::SetIntegerProp(*list, p->key, i);
      else if (p->type == dialogs::kDlgPropReal)
        dialogs::SetRealProp(*list, p->key, value);
      else if (p->type == dialogs::kDlgPropColour && ToInt32(value, i))
        dialogs::SetColourProp(*list, p->key, i);
      return;
    }
    default:
      return;
  }
}

// ---- booleans ----------------------------------------------------------------------

void SetBooleanValue(tKqinstance& kq, const TItemRef& ref, bool value, bool clearPromptFor) {
  inference::JournalSetLogical(kq, ref, value, clearPromptFor);
  switch (ref.kind) {
    case kRefObject: {
      if (!(ObjectFlags(kq, ref) & kTypeBoolean)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      if (!obj) return;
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
        if (obj->valueKind != kValueList || !IsMultiSelect(kq, ref) || !HasValue(*obj, v)) return;
        if (value)
          AppendOnce(rv.selection, v);
        else
          std::erase(rv.selection, v);
        rv.known = true;
        return;
      }
      if (ref.member == kMemberValid) {
        if (obj->valueKind == kValueList && HasValue(*obj, v)) {
          if (value)
            std::erase(rv.invalid, v);
          else
            AppendOnce(rv.invalid, v);
        } else if (obj->valueKind == kValueBoolean) {
          if (v == 1) rv.trueInvalid = !value;
          if (v == 2) rv.falseInvalid = !value;
        }
        return;
      }
      TUSCProperty* p = ValuePropAt(*obj, ref.member);
      if (!p || p->propType != kPropBoolean || !HasValue(*obj, v)) return;
      SetUSCBool(GetUSCValueRecord(*obj, v), *p, value);
      MarkItemChanged(kq, ref);
      return;
    }
    case kRefVariable:
      if (ref.variable) proclang::SetBooleanVariable(*ref.variable, value);
      return;
    case kRefDialog: {
      dialogs::TDialogPropList* list = nullptr;
      dialogs::TDialogProp* p = DialogWriteTarget(kq, ref, list);
      if (!p) return;
      if (p->type == dialogs::kDlgPropBoolean) {
        dialogs::SetBooleanProp(*list, p->key, value);
      } else if (dialogs::TDialogTabPage* page = TabPage(*p, ref.row)) {
        if (ref.subMember == kControlVisible) page->visible = value;
        if (ref.subMember == kControlAllowBlank) page->allowBlank = value;
        if (ref.subMember == kControlAllowInvalid) page->allowInvalid = value;
      }
      return;
    }
    default:
      return;
  }
}

// ---- texts -------------------------------------------------------------------------

namespace {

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
      for (const TEnumEntry& e : p.enumeration.entries)
        if (e.name == text) {
          SetUSCEnum(obj, block, p, e.id);
          return true;
        }
      if (TrimBlanks(text).empty() && (p.enumeration.flags & 2)) {
        SetUSCEnum(obj, block, p, 0);
        return true;
      }
      return false;
    }
    case kPropPropRef: {
      const std::vector<TUSCProperty>& list = p.refLevel == 0 ? obj.objectProps : obj.valueProps;
      for (const TUSCProperty& target : list)
        if (target.name == text) {
          if (target.propType != p.refType) return false;
          SetUSCPropRef(block, p, target.id);
          return true;
        }
      return false;
    }
    case kPropTiedItem: {
      TItemRef found;
      if (!FindItemByName(kq, nullptr, text.substr(0, kItemNameMax), found)) return false;
      if (!(GetItemTypeFlags(kq, found) & TiedKindFlag(p.tiedKind))) return false;
      TItemId id;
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

void SetValueFromText(tKqinstance& kq, const TItemRef& ref, std::string_view text,
                      bool clearPromptFor) {
  inference::JournalSetText(kq, ref, text, clearPromptFor);
  switch (ref.kind) {
    case kRefArrayCell: {
      TItemEntry* e = GetItemEntry(kq, ref.item);
      if (!e || !(e->typeFlags & kTypeTextArray) || !IsArrayRefInRange(kq, ref)) return;
      TInstanceSlot& slot = GetInstanceSlot(*e, ref);
      if (e->arrayShape == kArraySingleText && e->textLength == 0) {
        slot.singleText = std::string(text);
        return;
      }
      const size_t width = static_cast<size_t>(e->textLength) + 1;
      const size_t start = (static_cast<size_t>(ref.column - 1) * e->rows + (ref.row - 1)) * width;
      if (start + width > slot.texts.size()) return;
      const size_t n = std::min(text.size(), width - 1);
      std::memcpy(slot.texts.data() + start, text.data(), n);
      std::memset(slot.texts.data() + start + n, 0, width - n);
      return;
    }
    case kRefObjectProperty: {
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ObjectPropAt(*obj, ref.member) : nullptr;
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
      if (p && ref.subMember == kMemberDescription)
        p->description = std::string(text.substr(0, 100));
      return;
    }
    case kRefValueProperty: {
      if (!(ObjectFlags(kq, ref) & kTypeObjectWithValues)) return;
      TUSCObject* obj = OwnerOf(kq, ref);
      TUSCProperty* p = obj ? ValuePropAt(*obj, ref.member) : nullptr;
      if (!p || p->propType != kPropString || !obj->runtime.known) return;
      TItemRef objectRef = ref;
      objectRef.kind = kRefObject;
      objectRef.member = 0;
      TValueList selected;
      GetSelectedValues(kq, objectRef, selected);
      if (selected.count() != 1) return;
      TItemRef valueRef = ref;
      valueRef.kind = kRefPropertyOfValue;
      valueRef.subMember = selected.entries[0].number;
      SetValueFromText(kq, valueRef, text, clearPromptFor);
      return;
    }
    case kRefVariable:
      if (ref.variable) proclang::SetStringVariable(*ref.variable, text);
      return;
    case kRefDialog: {
      dialogs::TDialogPropList* list = nullptr;
      dialogs::TDialogProp* p = DialogWriteTarget(kq, ref, list);
      if (!p) return;
      switch (p->type) {
        case dialogs::kDlgPropString:
          dialogs::SetStringProp(*list, p->key, text);
          break;
        case dialogs::kDlgPropChoice: {
          const std::string wanted = platform::UpperCase(text);
          for (size_t i = 0; i < p->choices.size(); ++i)
            if (platform::UpperCase(p->choices[i]) == wanted) {
              dialogs::SetChoiceIndex(*list, p->key, static_cast<int32_t>(i + 1));
              break;
            }
          break;
        }
        case dialogs::kDlgPropTiedItem: {
          TItemRef found;
          if (FindItemByName(kq, nullptr, text, found)) {
            TItemId id;
            GetRefItemId(kq, found, id);
            dialogs::SetTiedItemProp(*list, p->key, id);
          }
          break;
        }
        case dialogs::kDlgPropValue:
          dialogs::SetValueProp(*list, p->key, text, 0);
          break;
        case dialogs::kDlgPropTabPages:
          if (dialogs::TDialogTabPage* page = TabPage(*p, ref.row))
            if (ref.subMember == kControlCaption) page->caption = std::string(text.substr(0, 255));
          break;
        default:
          break;
      }
      return;
    }
    case kRefDBTable: {
      TItemEntry* e = GetItemEntry(kq, ref.item);
      TDBTable* table = e ? GetDBTableById(kq, e->id) : nullptr;
      if (!table) return;
      if (ref.member == kTableMemberDsn)
        SetDBTableDSN(*table, std::string(text));
      else if (ref.member == kTableMemberSql)
        SetDBTableSQL(*table, std::string(text));
      return;
    }
    default:
      return;
  }
}

// ---- Variants ----------------------------------------------------------------------

void SetVariantValue(tKqinstance& kq, const TItemRef& ref, const platform::Variant& value) {
  if (ref.kind == kRefVariable && ref.variable)
    proclang::SetVariantVariable(kq, *ref.variable, value);
}

void ReleaseVariantValue(tKqinstance& kq, const TItemRef& ref) {
  if (ref.kind == kRefVariable && ref.variable) proclang::ReleaseOleVariable(kq, *ref.variable);
}

}  // namespace kq::kb
