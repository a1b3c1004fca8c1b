// Typed access to property values in a value block (the object-level block or
// one value record), the enumeration value as single value or selection set,
// and the text form of a value. Accessors raise std::runtime_error
// "Property \"<name>\" is not ..." on a property of another type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/kb/model/usc_types.h"

namespace kq::kb {

using TValueBlock = std::span<uint8_t>;

int32_t GetUSCInt(TValueBlock block, const TUSCProperty& p);
void SetUSCInt(TValueBlock block, const TUSCProperty& p, int32_t value);
double GetUSCFloat(TValueBlock block, const TUSCProperty& p);
void SetUSCFloat(TValueBlock block, const TUSCProperty& p, double value);
bool GetUSCBool(TValueBlock block, const TUSCProperty& p);
void SetUSCBool(TValueBlock block, const TUSCProperty& p, bool value);
// The nearest whole day (halves to even); the setter keeps the time of day.
double GetUSCDate(TValueBlock block, const TUSCProperty& p);
void SetUSCDate(TValueBlock block, const TUSCProperty& p, double value);
std::string GetUSCString(TValueBlock block, const TUSCProperty& p);
// Stores at most maxLength characters.
void SetUSCString(TValueBlock block, const TUSCProperty& p, std::string_view value);
char* GetUSCStringAddress(TValueBlock block, const TUSCProperty& p);
TItemId GetUSCTiedItem(TValueBlock block, const TUSCProperty& p);
void SetUSCTiedItem(TValueBlock block, const TUSCProperty& p, const TItemId& value);
int32_t GetUSCPropRef(TValueBlock block, const TUSCProperty& p);
void SetUSCPropRef(TValueBlock block, const TUSCProperty& p, int32_t value);
// The stored 4-byte enumeration value; `single` tells a single value id from a
// selection-set id.
int32_t GetUSCEnumRaw(TValueBlock block, const TUSCProperty& p, bool& single);
void SetUSCEnumRaw(TValueBlock block, const TUSCProperty& p, int32_t value, bool single);

// The enumeration value as a set of ids: nothing when no value is stored or
// the stored set is missing. Returned by value, so callers never share it.
std::optional<TEnumSelection> GetUSCEnumSelection(TUSCObject& obj, TValueBlock block,
                                                  const TUSCProperty& p);
// Stores ids as nothing, a single value or a selection set of the object.
void SetUSCEnumSelection(TUSCObject& obj, TValueBlock block, const TUSCProperty& p,
                         const std::vector<int32_t>& ids);
// The single value id; 0 for none, several, or a property of another type.
int32_t GetUSCEnum(TUSCObject& obj, TValueBlock block, const TUSCProperty& p);
// Stores one value id; 0 clears the value.
void SetUSCEnum(TUSCObject& obj, TValueBlock block, const TUSCProperty& p, int32_t id);

std::string FormatUSCProperty(TUSCObject& obj, TValueBlock block, const TUSCProperty& p);
// Never raises; false when the text cannot be stored.
// An enumeration text may add entries to the property.
bool SetUSCPropertyFromText(TUSCObject& obj, TValueBlock block, std::string_view text,
                            TUSCProperty& p);
// Splits the next field off a TAB-separated text.
bool TakeTabField(std::string& text, std::string& field);

// The object-level value block of an object.
inline TValueBlock ObjectBlock(TUSCObject& obj) {
  return TValueBlock(obj.objectValues);
}

// Fixed notation with `decimals` places and the locale's decimal separator
// (18 significant digits); from 1e18 on, scientific notation.
std::string FormatFixedNumber(double value, int decimals);

// Dates as day numbers (days since 30 December 1899, time as fraction) in the
// short date format of the current locale settings.
std::string FormatShortDate(double dayNumber);
bool ParseShortDate(std::string_view text, double& dayNumber);
// The current local date and time as a day number (the platform clock).
double CurrentDateTime();

}  // namespace kq::kb
