// The JSON that `kqrun call` reads and writes: one scalar value per script
// argument in, and call results out. Only what an automation argument can
// hold is read (texts, numbers, true/false, null); arrays and objects have no
// argument form and are refused.
#pragma once

#include <string>
#include <string_view>

#include "platform/variant.h"

namespace kq::kqrun {

// Reads `text` as exactly one JSON value (surrounding white space allowed):
// a string becomes VT_BSTR, an integer that fits 32 bits VT_I4, any other
// number (fraction, exponent, or a wider integer) VT_R8, true/false VT_BOOL,
// null VT_EMPTY. On failure returns false with the reason in `error`.
bool ParseJsonArgument(std::string_view text, platform::Variant& value, std::string& error);

// A text as a JSON string in UTF-8, quotes included. A lone surrogate is kept
// as its \u escape so that nothing the object returned is lost.
std::string JsonString(std::u16string_view text);

// A value as JSON: empty and null give null, numbers and Booleans their JSON
// forms, texts strings, objects the string "<object>"; a by-reference value
// gives what it designates. Other types are written as their text.
std::string VariantToJson(const platform::Variant& value);

}  // namespace kq::kqrun
