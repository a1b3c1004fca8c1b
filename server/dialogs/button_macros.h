// Which procedures a dialog offers as button macros: a client that names the
// procedure to run (a web form's field) may run only these.
#pragma once

#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/item_id.h"

namespace kq::dialogs {

// True when a button of the dialog (on a tab page too, down to
// kMaxControlNesting) runs `procedure` as its macro: a macro button, or a
// button of no type with a macro tied to it, as the description shows them.
bool IsButtonMacroOf(TDialogDef& def, const kb::TItemId& procedure);

}  // namespace kq::dialogs
