// The doors through which the engine runs a procedure item or the code of an
// object event, in either procedure language: Basic-like code (kind or
// language 1) compiles on first use and runs in the procedure language;
// everything else runs through the command runner. `RunProcedureByNode`,
// which the procedure language calls, is declared in
// server/proclang/upcalls.h.
#pragma once

#include <cstdint>

#include "server/dialogs/upcalls.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/item_id.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct tCommands;
struct TEventEntry;
}  // namespace kq::kb
namespace kq::proclang {
struct tProcContext;
struct tArgumentList;
}  // namespace kq::proclang

namespace kq::commands {

// Status of a call that found no procedure.
inline constexpr int16_t kNoProcedure = 2;
// Status of a call that could not run the procedure (a compile failure, an
// argument that does not suit its parameter).
inline constexpr int16_t kProcedureNotRun = 1;

// InvokeProcedure runs one procedure record; it is declared with the calls of
// inference (server/inference/upcalls.h). `lenient` is set by valid-value
// computation: a command procedure that meets an unset value then stops
// quietly with the result 1.0 (see RunCommandProcedure). With the session
// trace on, "Procedure" lines frame the call; in the checking report's mode
// the call is listed as "a:b" of the procedure's identity.

// RunEventCode is declared with the calls of dialogs (server/dialogs/upcalls.h).

}  // namespace kq::commands
