// Finding the controls of a dialog by name, and the state of a control named
// by a path such as "Order.Memo".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "server/dialogs/dialog_definition_model.h"
#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// The id of the control of that name (letter case ignored), also on the pages
// of tab controls; 0 when none.
int32_t FindControlInList(const std::vector<TDialogControl>& controls, std::string_view name);
// The same over the control list of the dialog that the reference names.
int32_t FindDialogControlByName(tKqinstance& kq, const kb::TItemRef& dialogRef,
                                std::string_view name);

// Whether the dialog control named by the path is visible; `multiLine` is -1
// when it is multi-line, else 0. False without a loaded application or when
// the path names no control.
bool GetDialogControlState(tKqinstance& kq, std::string_view path, int16_t& multiLine);

}  // namespace kq::dialogs
