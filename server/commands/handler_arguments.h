// What the value and application-level command handlers share to take their
// arguments apart: a view of the procedure text, the split of an argument at
// "," (or, where a command allows it, at a blank) and the resolution of a
// variable whose type flags must carry a given bit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/items/item_ref.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/error_numbers.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

// A view of the procedure text; trimming moves its ends, never the text.
struct ArgView {
  const char* text = nullptr;
  uint16_t length = 0;
  std::string_view str() const { return {text, length}; }
};

ArgView TrimmedView(ArgView view);

// Cuts the next argument off at the first "," outside quotes and brackets or,
// when there is none and `blankToo` is set, at the first blank after leading
// blanks. False when neither is found; the views are then unchanged.
bool TakeNextArgument(ArgView& rest, ArgView& argument, bool blankToo = true);

// The same, failing with 198 "Syntax error" (no text range).
bool TakeRequiredArgument(ArgView& rest, ArgView& argument, kb::tError& error);

// Resolves the trimmed name; its type flags must include one bit of `mask`,
// else the error (`message`, `number`) over the name.
bool ResolveTyped(tKqinstance& kq, ArgView name, proclang::tProcContext& context, uint32_t mask,
                  int message, int32_t number, kb::TItemRef& ref, kb::tError& error,
                  uint32_t* flags = nullptr);

bool EvaluateText(tKqinstance& kq, ArgView view, proclang::tProcContext& context, std::string& text,
                  kb::tError& error);
bool EvaluateNumber(tKqinstance& kq, ArgView view, proclang::tProcContext& context, double& value,
                    kb::tError& error);

}  // namespace kq::commands
