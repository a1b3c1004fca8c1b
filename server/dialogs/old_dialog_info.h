// The old line description of dialogs, for older clients: one name=value line
// per field, each ended by CR LF, the dialog's own fields first, then the
// controls in the order of the flattened node list. Built from the runtime
// records in tabbed mode, so controls on tab pages carry the position of their
// page in the header's tab list and stand at absolute coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/dialogs/dialog_info.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// The whole description of `def` in `out` (replaced). False, with `out`
// untouched, when there is no definition.
bool BuildOldDialogInfo(tKqinstance& kq, TDialogDef* def, std::string& out);

// Appends the header lines (Left to OldConstraints). With `tabbed` the tab
// list is written and the back colour is the system's button face.
void WriteDialogHeaderOldInfo(tKqinstance& kq, const TDialogInfoHeader& header, bool tabbed,
                              std::string& out);

// Appends the lines of the control at 1-based `position`. False when the
// record is missing or is not of `type`; types that have no lines (grids, tab
// controls) append nothing.
bool WriteControlOldInfo(tKqinstance& kq, const TDialogInfoHeader& header, uint16_t type,
                         int position, std::string& out, bool tabbed, const TDialogRecord* record);

// The procedure-text escape of a text field is kb::EscapeProcedureText
// (server/kb/items/procedure_text.h).

}  // namespace kq::dialogs
