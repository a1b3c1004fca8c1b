// Configuration data applied to the loaded items: the server object carries
// its list from one load to the next, and a load applies it to the
// application's exposed items. Least form: entries of single values and of
// value lists; property sub-entries are not applied yet.
#pragma once

#include "server/dialogs/cud_list.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Replaces each dialog in `ids` by the items tied to its controls (in the
// order of first appearance); other items stay. Each item appears once.
void ExpandDialogItemIds(tKqinstance& kq, kb::TItemIdList& ids);

// Sets each listed item that has an entry of its name in `list` to the
// entry's value. A value the item refuses is passed over: applying a
// configuration never stops on a bad value.
void ApplyCudList(tKqinstance& kq, const TCudList& list, const kb::TItemIdList& ids,
                  bool clearPromptFor);

}  // namespace kq::dialogs
