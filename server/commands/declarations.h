// DIM and the procedure header: a command procedure declares its variables
// with "name : type" pairs, and a called procedure's header
// "FUNCTION (declarations) : type" binds the caller's arguments to them in
// order and sets the type of the call's result.
#pragma once

#include <cstdint>

#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
struct tArgumentList;
}  // namespace kq::proclang

namespace kq::commands {

// Declares the variables in the context's list. With an argument list, each
// declaration takes the next argument: its value, or for a "*" type a link
// to the argument's storage, so that writes to the variable reach the
// argument. A type mismatch is error 201 on the name, with the list's
// mismatch flag and 1-based position set.
bool DeclareVariables(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, proclang::tArgumentList* arguments,
                      kb::tError& error);

// The DIM command: DeclareVariables without arguments.
bool DeclareVariablesCommand(tKqinstance& kq, const char* text, uint16_t length,
                             proclang::tProcContext& context, kb::tError& error);

// The text before a procedure's first command: empty, or
// "FUNCTION" [name] "(" declarations ")" [":" "S" | "N" | "B"]. The call's
// result record, when there is one, is reset to an unset number first.
bool ParseProcedureHeader(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, proclang::tArgumentList* arguments,
                          kb::tError& error);

}  // namespace kq::commands
