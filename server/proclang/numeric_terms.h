// Numeric terms: the single operands of numeric expressions (numbers,
// hexadecimal numbers, quoted dates, calls of numeric function procedures and
// item values), and the declared result type in a procedure's first line.
#pragma once

#include <cstdint>

#include "server/kb/items/item_ref.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

// With `allowText`, a list or text item whose value reads as a number or a
// date in the short date format is accepted too.
bool EvaluateNumericTerm(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         double& value, bool allowText, kb::tError& error);

// True when the line is empty or a well-formed "FUNCTION name(...)" header;
// `resultType` is set (101 text, 100 number, 4 logical) only when the header
// names a type.
bool ReadFunctionHeaderType(tKqinstance& kq, const char* text, uint16_t length, kb::tError& error,
                            int16_t& resultType);

// Runs the term ("Name(arguments)") as a DO call of a function procedure
// in a copy of the context whose replay flag and top-level flag are cleared
// and whose result record is `result`. Returns the call's status. On a
// failure the error record says what failed; where the call says nothing it
// keeps the range it had (the whole command), and a called run that ended
// (its error reported, or EXIT) marks it as already reported, as DO ends the
// run without a second report.
int16_t CallFunctionProcedure(tKqinstance& kq, const char* term, uint16_t length,
                              tProcContext& context, tProcResult& result, kb::tError& error);

// The declared result type of a procedure item (0 when it declares none);
// false with the error record filled when its header is malformed.
bool ProcedureResultType(tKqinstance& kq, const kb::TItemRef& ref, kb::tError& error,
                         int16_t& resultType);

}  // namespace kq::proclang
