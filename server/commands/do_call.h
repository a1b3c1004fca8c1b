// The DO call as the expression layer uses it: a procedure written with its
// arguments ("Name(1, 'a')") is called through the procedure invoker, and
// what it returns is left in the result record of the call context.
#pragma once

#include <cstdint>

#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

// Status 0 when the procedure ran; 1 with the error record filled when the
// name is not a procedure or an argument does not evaluate; otherwise the
// status of the call. Each argument is passed as a number when it evaluates
// as a numeric expression, else as the text of a string expression.
int16_t DoItem(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
               kb::tError& error);

}  // namespace kq::commands
