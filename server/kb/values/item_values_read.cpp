// The readers hand each reference to the family of its kind
// (value_families.h); dialog controls go to dialogs (server/kb/upcalls.h).
#include "server/kb/values/item_values_read.h"

#include "server/kb/items/item_table.h"
#include "server/kb/upcalls.h"
#include "server/kb/values/item_values_common.h"
#include "server/kb/values/value_families.h"

namespace kq::kb {

using namespace detail;

// Every reader and writer that depends on the family goes through this mapping. The object kinds
// listed here are the same five as in IsObjectPartKind, and the two lists must stay in step:
// OwnerOf gives nullptr for a kind that only this one knows. Procedures and reports fall to kNone,
// so they have a name but no value.
TValueFamily detail::FamilyOf(uint8_t kind) {
  switch (kind) {
    case kRefObject:
    case kRefPropertyMember:
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue:
      return TValueFamily::kObject;
    case kRefArrayCell:
      return TValueFamily::kArray;
    case kRefVariable:
      return TValueFamily::kVariable;
    case kRefDialog:
      return TValueFamily::kDialogControl;
    case kRefHierarchy:
      return TValueFamily::kHierarchy;
    case kRefDBTable:
      return TValueFamily::kTable;
    default:
      return TValueFamily::kNone;
  }
}

// Array cells and variables always count as known. Dialog controls and tables answer false here
// even though GetValueText may have a text for them.
bool IsItemKnown(tKqinstance& kq, const TItemRef& ref) {
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return ReadObjectKnown(kq, ref);
    case TValueFamily::kArray:
    case TValueFamily::kVariable:
      return true;
    default:
      return false;
  }
}

bool GetPromptForFlag(tKqinstance& kq, const TItemRef& ref) {
  return FamilyOf(ref.kind) == TValueFamily::kObject && ReadObjectPromptFor(kq, ref);
}

void SetPromptForFlag(tKqinstance& kq, const TItemRef& ref, bool value) {
  // The journal call is made for any kind, while only object parts have a flag to set. Held
  // objects are not exempt: the hold covers values, not this flag.
  inference::JournalSetPromptFor(kq, ref, value);
  if (FamilyOf(ref.kind) == TValueFamily::kObject) WriteObjectPromptFor(kq, ref, value);
}

bool IsItemDynamic(tKqinstance& kq, const TItemRef& ref) {
  return FamilyOf(ref.kind) == TValueFamily::kObject && ReadObjectDynamic(kq, ref);
}

bool GetNumericValue(tKqinstance& kq, const TItemRef& ref, double& number) {
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return ReadObjectNumber(kq, ref, number);
    case TValueFamily::kArray:
      return ReadArrayNumber(kq, ref, number);
    case TValueFamily::kVariable:
      return ReadVariableNumber(ref, number);
    case TValueFamily::kDialogControl:
      return dialogs::GetControlNumericValue(kq, ref, number);
    default:
      return false;
  }
}

// Array cells have no boolean reading, so they answer false and leave `value` as it was, although
// GetNumericValue and GetValueText do serve them.
bool GetBooleanValue(tKqinstance& kq, const TItemRef& ref, bool& value) {
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return ReadObjectBoolean(kq, ref, value);
    case TValueFamily::kVariable:
      return ReadVariableBoolean(ref, value);
    case TValueFamily::kDialogControl:
      return dialogs::GetControlBooleanValue(kq, ref, value);
    default:
      return false;
  }
}

bool GetValueText(tKqinstance& kq, const TItemRef& ref, std::string& text) {
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return ReadObjectText(kq, ref, text);
    case TValueFamily::kArray:
      return ReadArrayText(kq, ref, text);
    case TValueFamily::kVariable:
      return ReadVariableText(ref, text);
    case TValueFamily::kDialogControl:
      return dialogs::GetControlValueText(kq, ref, text);
    case TValueFamily::kTable:
      return ReadTableText(kq, ref, text);
    default:
      return false;
  }
}

bool GetSelectedValue(tKqinstance& kq, const TItemRef& ref, std::string& name, int32_t& id) {
  return FamilyOf(ref.kind) == TValueFamily::kObject && ReadObjectSelectedValue(kq, ref, name, id);
}

bool GetSelectedValues(tKqinstance& kq, const TItemRef& ref, TValueList& list) {
  // Emptied before the family is tested, so a caller who ignores a false answer does not see
  // selections left from an earlier call.
  InitValueList(list);
  return FamilyOf(ref.kind) == TValueFamily::kObject && ReadObjectSelectedValues(kq, ref, list);
}

bool GetVariantValue(tKqinstance&, const TItemRef& ref, platform::Variant& value) {
  return FamilyOf(ref.kind) == TValueFamily::kVariable && ReadVariableVariant(ref, value);
}

// The pointer leads to the variable's own field, so a write through it bypasses SetValueFromText
// and the journal call made there.
bool GetVariableStringPtr(tKqinstance&, const TItemRef& ref, std::optional<std::string>*& field) {
  return FamilyOf(ref.kind) == TValueFamily::kVariable && ReadVariableTextField(ref, field);
}

void GetItemName(tKqinstance& kq, const TItemRef& ref, std::string& name) {
  name.clear();
  // The choice is made by kind and not by family, because procedures and reports have names
  // although they belong to no value family. Kinds that are not listed leave the name empty.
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
      ReadVariableName(ref, name);
      break;
    case kRefObjectProperty:
    case kRefValueProperty:
    case kRefPropertyOfValue:
      ReadObjectPartName(kq, ref, name);
      break;
    default:
      break;
  }
  // One cut for all the cases above, counted in bytes of the string.
  if (name.size() > kItemNameMax) name.erase(kItemNameMax);
}

void GetItemNameById(tKqinstance& kq, const TItemId& id, std::string& name) {
  name.clear();
  TItemRef ref;
  if (FindItemById(kq, id, ref)) GetItemName(kq, ref, name);
}

int32_t GetItemMaxLength(tKqinstance& kq, const TItemRef& ref) {
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return ReadObjectMaxLength(kq, ref);
    case TValueFamily::kArray:
      return ReadArrayMaxLength(kq, ref);
    default:
      return 0;
  }
}

// The answer 0 also covers kinds without decimal places, so it cannot tell such a kind from an
// item that holds whole numbers. NumberAsStored rounds by this answer, which makes a wrong 0 cost
// the fraction.
uint8_t GetDecimalPlaces(tKqinstance& kq, const TItemRef& ref) {
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return ReadObjectDecimalPlaces(kq, ref);
    case TValueFamily::kArray:
      return ReadArrayDecimalPlaces(kq, ref);
    default:
      return 0;
  }
}

}  // namespace kq::kb
