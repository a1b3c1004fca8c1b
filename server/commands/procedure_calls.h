// Calling a procedure item by its identity. Basic-like procedures (kind 1)
// compile on first use and run here; command procedures go to the runner that
// the command library installs (tests install fakes). Without a runner a
// command procedure does not run.
#pragma once

#include <cstdint>
#include <functional>

#include "server/kb/items/item_id.h"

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

using ProcedureInvoker = std::function<int16_t(
    tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
    proclang::tProcContext& context, proclang::tArgumentList* arguments, uint8_t mode)>;

// Installs the runner of command procedures for every engine record; an
// empty one runs none.
void SetProcedureInvoker(ProcedureInvoker invoker);

// Calls one procedure record in the given mode: kind 1 as a Basic-like
// procedure, other kinds through the installed runner (1 without one). With
// the session trace on, "Procedure" lines frame the call.
int16_t InvokeProcedure(tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
                        proclang::tProcContext& context, proclang::tArgumentList* arguments,
                        uint8_t mode);

// Finds the procedure record of the item and invokes it in mode 0; 2 when the
// item has no procedure. The procedure's result is left in the record that
// the context's `result` designates.
int16_t RunProcedureByNode(tKqinstance& kq, const kb::TItemId& procedureId,
                           proclang::tArgumentList* arguments, proclang::tProcContext& context);

}  // namespace kq::commands
