// The readers of item values: given a reference they say whether the item has
// a value and give it as a number, a boolean, a text or selected values, with
// the item's name, longest text and decimal places. One entry point per result
// type serves every reference kind. Readers answer false for an absent value
// and never raise for one; "Invalid instance number" passes through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/variant.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/model/value_list.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct TUSCObject;

// Kind 1 may give an unknown object its default value first.
bool IsItemKnown(tKqinstance& kq, const TItemRef& ref);
bool GetPromptForFlag(tKqinstance& kq, const TItemRef& ref);
// Journals first, then sets the flag of an object or value-level property.
void SetPromptForFlag(tKqinstance& kq, const TItemRef& ref, bool value);
bool IsItemDynamic(tKqinstance& kq, const TItemRef& ref);

bool GetNumericValue(tKqinstance& kq, const TItemRef& ref, double& number);
bool GetBooleanValue(tKqinstance& kq, const TItemRef& ref, bool& value);
// `text` is left as it was when there is no answer.
bool GetValueText(tKqinstance& kq, const TItemRef& ref, std::string& text);
// The single selected value; the name is cut to 40. Raises "Not yet
// implemented" for kinds 14 and 16.
bool GetSelectedValue(tKqinstance& kq, const TItemRef& ref, std::string& name, int32_t& id);
// Empties the list, then adds every selected value (mode 7). Raises "Not yet
// implemented" for kinds 14 (after an error message box) and 16.
bool GetSelectedValues(tKqinstance& kq, const TItemRef& ref, TValueList& list);
bool GetVariantValue(tKqinstance& kq, const TItemRef& ref, platform::Variant& value);
// The text field of a string variable, for replacing it in place.
bool GetVariableStringPtr(tKqinstance& kq, const TItemRef& ref, std::optional<std::string>*& field);

// The name of what the reference names ("Car.Colour[3]"), cut to 40.
void GetItemName(tKqinstance& kq, const TItemRef& ref, std::string& name);
void GetItemNameById(tKqinstance& kq, const TItemId& id, std::string& name);
int32_t GetItemMaxLength(tKqinstance& kq, const TItemRef& ref);
uint8_t GetDecimalPlaces(tKqinstance& kq, const TItemRef& ref);

// Gives an unknown object (reference of kind 1) its default value as its
// defaultMode asks; true when a default mode is set. Never raises.
bool ApplyDefaultValue(tKqinstance& kq, TUSCObject& obj, const TItemRef& ref);

}  // namespace kq::kb
