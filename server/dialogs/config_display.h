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

// The display of the exposed items' configuration data. Not built yet: an
// empty display, as above.
std::string ExposedDisplayText(tKqinstance& kq, const TCudList& list);

}  // namespace kq::dialogs
