// Cutting a command's argument text into arguments, and resolving an argument
// to an item. Command handlers receive their argument text as a view into the
// procedure text (pointer and count) and never change it.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/kb/items/item_ref.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/proc_context.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

inline constexpr size_t kSeparatorMax = 40;

// Cuts the argument before `separator` off the view. A separator inside
// parentheses, square brackets or single quotes never counts. A word
// separator ("TO", "STEP") must stand after ")" or a space (unless it starts
// the view) and before a space, "(" or the end of the text; letters compare
// without regard to case. On success the argument (not trimmed) is the text
// before the separator and the view moves past the separator. Otherwise the
// argument is nullptr and 0 and the view is unchanged.
bool NextArgument(const char*& text, uint16_t& length, std::string_view separator,
                  const char*& argument, uint16_t& argumentLength);
bool NextArgument32(const char*& text, uint32_t& length, std::string_view separator,
                    const char*& argument, uint32_t& argumentLength);

// "," or " ", whichever of the two comes first outside brackets and quotes;
// a space when neither does.
char FirstArgumentSeparator(const char* text, uint16_t length);

// True for "KQ_WINDOW" (exactly, blanks around it allowed); `value` is then 0.
bool IsEngineWindowName(const char* text, uint16_t length, uint64_t& value);

// Resolves the name to an item (ResolveItemName) and gives its type flags.
// An unresolved name is error 199 "Unknown variable" placed on the name.
bool ResolveVariable(tKqinstance& kq, const char* name, uint16_t length, tProcContext& context,
                     kb::TItemRef& ref, uint32_t& typeFlags, kb::tError& error,
                     bool* indexGiven = nullptr);

}  // namespace kq::proclang
