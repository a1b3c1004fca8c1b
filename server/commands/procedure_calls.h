// Calling a procedure item by its identity. Basic-like procedures (kind 1)
// compile on first use and run here; command procedures go to the command
// runner. `RunProcedureByNode`, which the procedure language calls, is
// declared in server/proclang/upcalls.h.
#pragma once

#include <cstdint>

#include "server/kb/items/item_id.h"
#include "server/proclang/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct tCommands;
}  // namespace kq::kb
namespace kq::proclang {
struct tProcContext;
struct tArgumentList;
}  // namespace kq::proclang

namespace kq::commands {

// Status of a call that found no procedure.
inline constexpr int16_t kNoProcedure = 2;
// Status of a call that could not run the procedure.
inline constexpr int16_t kProcedureNotRun = 1;

// Calls one procedure record in the given mode: kind 1 as a Basic-like
// procedure, other kinds through the command runner. With the session trace
// on, "Procedure" lines frame the call.
int16_t InvokeProcedure(tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
                        proclang::tProcContext& context, proclang::tArgumentList* arguments,
                        uint8_t mode);

}  // namespace kq::commands
