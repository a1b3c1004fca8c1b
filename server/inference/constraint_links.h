// The engine's side of the constraint network that the value writers reach:
// the one-way flag of an object's node. The network itself is built by
// inference; until an object has a node these calls change nothing.
#pragma once

#include "server/kb/items/item_id.h"
#include "server/kb/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// SetConstraintOneWay is called by the value writers and declared with kb's
// calls upward (server/kb/upcalls.h).

}  // namespace kq::inference
