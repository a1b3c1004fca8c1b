// Finding the controls of a dialog by name, and the state of a control named
// by a path such as "Order.Memo".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "server/commands/upcalls.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// FindDialogControlByName (FindControlIdByName) is declared with the command
// library's calls (server/commands/upcalls.h).

// Whether the dialog control named by the path is visible; `multiLine` is -1
// when it is multi-line, else 0. False without a loaded application or when
// the path names no control.
bool GetDialogControlState(tKqinstance& kq, std::string_view path, int16_t& multiLine);

}  // namespace kq::dialogs
