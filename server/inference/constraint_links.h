// The engine's side of the constraint network that the value writers reach:
// the one-way flag of an object's node. The network itself is built by
// inference; until an object has a node these calls change nothing.
#pragma once

#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::inference {

// Copies an object's new oneWayConstraint value into its network node;
// nothing when the object has no node.
void SetConstraintOneWay(tKqinstance& kq, const kb::TItemId& object, bool oneWay);

}  // namespace kq::inference
