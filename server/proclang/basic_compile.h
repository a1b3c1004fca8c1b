// Compiling Basic-like code once into its tTokenisation and running it from
// there, handing the result to the caller and routing compile and run errors:
// into the runtime checking report while it is built, else to the
// application's error handler when one is set, else to the client as a stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/proclang/basic_types.h"

namespace kq::kb {
struct tCommands;
struct TEventEntry;
}

namespace kq::proclang {

struct tProcResult;
struct tProcContext;
struct tArgumentList;

// Run modes.
enum : uint8_t { kRunNormal = 0, kRunInference = 1 };

void InitTokenisation(tTokenisation& rec);
// True when the record became compiled by this call. A failed compile outside
// the checking report leaves the record uncompiled and empty, so the next
// call compiles again and reports the same error again.
bool CompileProcedure(tKqinstance& kq, uint8_t basicFlag, tTokenisation& rec,
                      std::string_view source, const std::string& name);
bool CompileProcedureRecord(tKqinstance& kq, kb::tCommands& procedure);
// Status 0 success, 1 error. Only an error of the reload of bound variables
// before a normal run passes to the caller.
int16_t ExecuteCompiledProcedure(tKqinstance& kq, tTokenisation& rec, const std::string& name,
                                 tProcResult* result, uint8_t mode);
int16_t ExecuteProcedureRecord(tKqinstance& kq, kb::tCommands& procedure, uint8_t mode,
                               tProcResult* result);
void FreeTokenisation(tTokenisation& rec);

// Binds the call's arguments to the parameter tokens in token-table order;
// false, with the list's mismatch position set, when an argument's type does
// not suit its parameter.
bool BindBasicArguments(tTokenisation& rec, tArgumentList* arguments);

// Compiles on first use and binds the arguments; false when either fails.
bool PrepareBasicProcedure(tKqinstance& kq, kb::tCommands& procedure, tArgumentList* arguments);

// The kind-1 share of the procedure invocation: compiles on first use, binds
// the arguments and runs in the given mode with the context's result record.
// Status 1 when compiling fails or an argument does not fit.
int16_t InvokeBasicProcedure(tKqinstance& kq, kb::tCommands& procedure, tProcContext& context,
                             tArgumentList* arguments, uint8_t mode);

// The Basic-like share of running an object event's code: compiles into the
// event's own compiled form on first use and runs it under `name` with the
// result record. Status 1 when compiling fails. No arguments are bound.
int16_t InvokeBasicEventCode(tKqinstance& kq, kb::TEventEntry& event, const std::string& name,
                             tProcResult* result);

}  // namespace kq::proclang
