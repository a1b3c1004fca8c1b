// The texts of the configuration views that the DISPCONFIG and DISPEXPOSED
// stops carry: the walked hierarchy and the exposed items.
#pragma once

#include <string>

#include "server/dialogs/cud_list.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// The display of a hierarchy's log (an empty hierarchy: the whole log). Not
// built yet: an empty display, which a client shows as a view with nothing in
// it rather than as something made up.
std::string HierarchyDisplayText(tKqinstance& kq, const kb::TItemId& hierarchy);

// The display of the exposed items' configuration data: one line per entry,
// "index TAB 0 TAB 1 TAB type TAB FALSE TAB FALSE TAB NA TAB name=value",
// then TAB "property=value" per property, ended by CR LF. A TAB, CR or LF
// inside a name or value becomes a blank, so a line stays one line.
std::string BuildExposedDisplayText(tKqinstance& kq, const TCudList& list);
// An entry's value as the display shows it: empty without a value; numbers
// fixed-point with the entry's decimal places and dates in the short date
// format of the locale settings; lists and arrays as in CUD text, unquoted.
std::string FormatCudEntryValue(const TCudEntry& entry);

}  // namespace kq::dialogs
