// Configuration data applied to the loaded items: after a CUD text or XML is
// read, when a load takes over the server object's list for the new
// application's exposed items, and when a configuration crosses to a chained
// application. Properties (sub-entries) are never applied here; they reach
// the items as entries of their own.
#pragma once

#include <string>
#include <string_view>

#include "server/dialogs/cud_list.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Replaces each dialog in `ids` by the items tied to its controls, appended
// at the end unless already listed; dialogs reached through dialogs are
// expanded too, and a dialog without tied items simply goes.
void ExpandDialogItemIds(tKqinstance& kq, kb::TItemIdList& ids);

// With `restrict`, sets each item of `ids` that has an entry of its name, in
// the order of `ids`; without, sets the item each entry names, in list
// order. A value the item refuses is passed over, and so is a value the
// reader could not read (kept as text): the item keeps what it had.
void ApplyCudList(tKqinstance& kq, const TCudList& list, const kb::TItemIdList& ids, bool restrict);

// The same, collecting what could not be set (unknown value names, and
// "name TAB text" for a value that could not be read) as lines joined by
// CR LF; without `restrict` the collected text is stored in the target item
// at the end.
void ApplyCudListToItem(tKqinstance& kq, const TCudList& list, const kb::TItemIdList& ids,
                        std::string_view targetName, const kb::TItemRef& targetRef, bool restrict);

}  // namespace kq::dialogs
