// The dialog request: the "DIALOG," stop and the requests the client sends
// while the dialog is open (macros, control events, the exit and can-exit
// procedures, re-validation), each answered by sending the stop again with a
// suffix, until the client closes the dialog. SendDialogStop is declared in
// server/inference/upcalls.h.
#pragma once

#include <cstdint>

#include "server/inference/upcalls.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Requests nested inside one another (a macro that opens a dialog whose macro
// opens a dialog ...) stop at this depth with EXIT and an error stop.
inline constexpr int kMaxDialogNesting = 64;

// Runs the procedure the dialog property `key` is tied to; true when it ran
// and returned 0, false when the property is not tied or the call failed.
bool RunDialogProcedure(tKqinstance& kq, TDialogDef& def, uint8_t key);
// The same with a result: `number` is 2 unless the procedure returned 0 and
// a number, which it then holds rounded (halves to even).
bool RunCanExitProcedure(tKqinstance& kq, TDialogDef& def, uint8_t key, int32_t& number);
// Runs the update event of every tied object and the first event of every
// tied array, in order; their results are not used.
void RunInitialUpdates(tKqinstance& kq, const kb::TItemIdList& tied);

}  // namespace kq::dialogs
