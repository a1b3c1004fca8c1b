// Member paths of automation objects held as values (in Variant variables):
// read a member, put a value into one, call a method. The path is evaluated
// on the caller's thread; from the engine thread it is handed over (request
// kind 3). CallOleVariantMember itself is declared in proclang/upcalls.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/variant.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/upcalls.h"

namespace kq::commands {

inline constexpr char kMsgNotAnInterface[] = "property is not an interface";

// Evaluates the path on the calling thread (the caller's).
bool InvokeOlePath(tKqinstance& kq, proclang::tProcContext& context,
                   const platform::Variant& object, std::string_view memberPath, uint8_t mode,
                   platform::Variant& value, kb::tError& error);
// Hands the evaluation to the caller's thread. 335 "Error suspending
// secondary thread" when the hand-off fails.
bool HandOffOleVariantMember(tKqinstance& kq, proclang::tProcContext& context,
                             const platform::Variant& object, std::string_view memberPath,
                             uint8_t mode, platform::Variant& value, kb::tError& error);

// Takes the text before the first "," or ";" outside brackets and single
// quotes; the separator is dropped, element and rest are trimmed. Without a
// separator the whole text is the element and the rest is empty.
void TakeQuotedListElement(std::string& rest, std::string& element);

}  // namespace kq::commands
