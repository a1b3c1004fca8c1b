// Display values: one term of a string expression or of an embedded "{...}"
// part turned into the text a user reads: a quoted literal, a character code,
// a number as written, a text-valued built-in function, a function procedure,
// or an item's value (selected values, TRUE/FALSE, dates, numbers with a
// width and decimals); failing all that, a numeric expression.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/store/error_record.h"
#include "server/proclang/proc_context.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

// With `possibleValues`, a list item without a value shows the names of its
// values that are not invalid, joined by " or ".
bool EvaluateDisplayTerm(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         std::string& result, kb::tError& error, bool possibleValues);

}  // namespace kq::proclang
