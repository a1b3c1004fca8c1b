// Calling a procedure item by its identity. The procedure runner itself (the
// command runner and the Basic-like compiler) is not part of the engine yet:
// the call goes to an invoker that the runner installs, and tests install
// fakes. Without an invoker nothing runs.
#pragma once

#include <cstdint>
#include <functional>

#include "server/kb/item_id.h"

namespace kq::kb {
struct tKqinstance;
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
    kb::tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
    proclang::tProcContext& context, proclang::tArgumentList* arguments, uint8_t mode)>;

// Installs the invoker for every engine record; an empty one runs nothing.
void SetProcedureInvoker(ProcedureInvoker invoker);

// Calls one procedure record in the given mode; 1 without an invoker.
int16_t InvokeProcedure(kb::tKqinstance& kq, const kb::TItemId& caller, kb::tCommands& procedure,
                        proclang::tProcContext& context, proclang::tArgumentList* arguments,
                        uint8_t mode);

// Finds the procedure record of the item and invokes it in mode 0; 2 when the
// item has no procedure. The procedure's result is left in the record that
// the context's `result` designates.
int16_t RunProcedureByNode(kb::tKqinstance& kq, const kb::TItemId& procedureId,
                           proclang::tArgumentList* arguments, proclang::tProcContext& context);

}  // namespace kq::commands
