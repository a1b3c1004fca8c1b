// Item-name resolution: turns a name written in a procedure or sent by a
// client into an item reference. A name is a path: a first name, members
// after ".", one index in square brackets after any of them, and "!" for a
// name computed at run time ("!Var" or "!(expression)"). SELF and names
// written without an owner refer to the item the procedure runs for.
#pragma once

#include <cstdint>

#include "server/kb/items/item_ref.h"
#include "server/proclang/proc_context.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

// True when the whole text resolved. Reports no error; on failure `ref` may
// hold what was found before the failing step. `indexGiven`, when given, is
// set when an array index was read. The text is only read.
bool ResolveItemName(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::TItemRef& ref, bool* indexGiven = nullptr);

namespace detail {
// Resolutions under way on this thread, one within another; at the limit
// every name fails at once.
inline constexpr int kNameNestingMax = 32;
extern thread_local constinit int tNameNesting;
}  // namespace detail

// True while resolution is nested as deep as it may go: every name then fails
// at once. Lets a caller that looks a plain name up itself fail alike; inline,
// as such callers ask it for every number they read.
inline bool NameResolutionAtLimit() {
  return detail::tNameNesting >= detail::kNameNestingMax;
}

}  // namespace kq::proclang
