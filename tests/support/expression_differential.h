// Runs an expression through the evaluators twice, from its parsed form and
// by walking its text, and tells the first difference: the result, the error
// record (number, code, message, and the place as offsets into the text), the
// last string term and any exception. Used by the differential test and its
// fuzz target.
#pragma once

#include <string>
#include <string_view>

#include "server/proclang/proc_context.h"

namespace kq {
struct tKqinstance;
}

namespace kq::testing {

// Empty when every evaluator (numeric with and without text operands,
// Boolean, string and list) agrees both ways, also when the same text is
// evaluated a second time from another address.
std::string CompareExpressionEvaluators(tKqinstance& kq, proclang::tProcContext& context,
                                        std::string_view text);

}  // namespace kq::testing
