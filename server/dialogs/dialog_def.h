// Reading dialog definitions and finding controls and properties in them.
// Until the dialog block reader exists no definition is read, unless a test
// installed a reader through server/dialogs/testing.h.
#pragma once

#include <cstdint>

#include "server/dialogs/dialog_definition_model.h"
#include "server/kb/upcalls.h"

namespace kq::dialogs {

// LoadDialogDefinition, FreeDialogDefinition, GetControlProps,
// FindControlIdByName and FindProperty are declared with the calls from
// below (server/kb/upcalls.h).

// The control with that id (controls on tab pages included), or nullptr.
TDialogControl* FindControl(TDialogDef& def, int32_t controlId);
void MarkControlChanged(TDialogDef& def, int32_t controlId);

}  // namespace kq::dialogs
