#include "server/kb/store/database_lookup.h"

namespace kq::kb {

bool LookupObjectsInDatabase(tKqinstance& /*kq*/, TUSCObject& /*obj*/, bool instances, bool cases,
                             bool /*atLoad*/) {
  // Once this reads object data, an object whose tree it changes must be
  // prepared again (inference::PruneDecisionTree, as the DO statement does
  // after its read) by every caller that reads a database here, LOAD included.
  return !instances && !cases;
}

}  // namespace kq::kb
