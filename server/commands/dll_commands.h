// The commands that declare, call and drop functions of other libraries:
// DLLOPEN, DLLCALL, DLLCLOSE, and a command line whose word names a declared
// function (code 999). Each returns false after filling the error record; a
// failed DLLOPEN leaves no declaration, a failed call no argument buffer.
//
// A host forbids DLLOPEN with "AllowDllOpen=0" in the section "Security" of
// the engine's INI file (KqKB.INI, platform/config_folder.h); a forbidden
// declaration, or one while that file cannot be read, fails as a library
// that does not load (226).
#pragma once

#include <cstdint>

#include "server/commands/command_router.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/error_numbers.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

struct tDllFunction;

// library sep function [sep] [types] [":" result type] [";" convention]
bool DllOpenCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error);
// function [sep arguments]
bool DllCallCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error);
// function
bool DllCloseCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);

// Calls the declaration with the comma-separated arguments of `text`: one per
// parameter, then the result item when the function has a result.
bool CallDeclaredFunction(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, tDllFunction& function,
                          kb::tError& error);
// The router's code 999: CallDeclaredFunction with the recogniser's
// declaration.
bool DeclaredFunctionCommand(tCommandCall& call);

}  // namespace kq::commands
