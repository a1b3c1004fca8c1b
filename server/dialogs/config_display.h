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

// The display of the hierarchy log: with a hierarchy, each entry logged under
// it with the deeper entries that follow it (its subtree); with the empty
// identity, the whole log. Per entry "index TAB children TAB instances TAB
// type TAB FALSE TAB FALSE TAB NA", then per instance TAB, the object's name,
// "=value" of each unnamed record and TAB "name=value" of each named one that
// belongs to the instance (value number 0 or the instance), ended by CR LF. A
// TAB, CR or LF inside a name or value becomes a blank.
std::string HierarchyDisplayText(tKqinstance& kq, const kb::TItemId& hierarchy);
// One log entry's lines (1-based entry), appended to `out`.
void WriteHierarchyDisplayLine(tKqinstance& kq, int32_t entry, std::string& out);
// The entries directly below a log entry: the deeper entries after it by one
// level, up to the first that is not deeper.
int32_t CountDirectChildren(tKqinstance& kq, int32_t entry);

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
