// Object expressions of the command language: CREATEOLEOBJECT, a Variant
// variable, or a Variant variable with a member path whose value is again an
// object; and the assignment of a value to a member of an object.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/variant.h"
#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

struct tProcContext;

inline constexpr char kMsgNoInterfaceResult[] = "Method does not return an interface";

// The value of the object expression. On failure `result` is unchanged and
// the error record says why.
bool CallOleMember(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   platform::Variant& result, kb::tError& error);

// Types the value text (a Boolean, a number, a text or an object expression,
// the first that evaluates) and puts it into the member path of the object.
// Error 0 "Unknown value" when the text is none of them.
bool EvaluateOleAssignment(tKqinstance& kq, const platform::Variant& object,
                           std::string_view memberPath, tProcContext& context,
                           const char* valueText, uint16_t valueLength, kb::tError& error);

}  // namespace kq::proclang
