// The evaluators of command-language expressions. Until the full evaluators
// with operators, functions and item values arrive, these take the simplest
// expressions only: a number literal, a quoted text, or the name of a
// command-language variable of the context. Name resolution uses them for
// computed names and indices.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/error_record.h"
#include "server/proclang/proc_context.h"

namespace kq::kb {
struct tKqinstance;
}

namespace kq::proclang {

// `maxLength` is not used; callers pass 65530 or 3.
bool EvaluateStringExpression(kb::tKqinstance& kq, const char* text, uint16_t length,
                              tProcContext& context, std::string& result, uint16_t maxLength,
                              kb::tError& error);
bool EvaluateNumericExpression(kb::tKqinstance& kq, const char* text, uint16_t length,
                               tProcContext& context, double& result, bool allowText,
                               kb::tError& error);

}  // namespace kq::proclang
