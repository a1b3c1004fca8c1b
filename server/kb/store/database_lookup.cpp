#include "server/kb/store/database_lookup.h"

namespace kq::kb {

bool LookupObjectsInDatabase(tKqinstance& /*kq*/, TUSCObject& /*obj*/, bool instances, bool cases,
                             bool /*atLoad*/) {
  return !instances && !cases;
}

}  // namespace kq::kb
