#include "server/inference/constraint_links.h"

namespace kq::inference {

void SetConstraintOneWay(tKqinstance&, const kb::TItemId&, bool) {
  // No object has a node before inference builds the constraint network.
}

}  // namespace kq::inference
