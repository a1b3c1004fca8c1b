/*
 * Overwrites the share-lock slots held in the instance's back-end record.
 */
#include "server/commands/backend_state.h"

namespace kq::commands {

void ReleaseShareLocks(tKqinstance& kq) {
  Backends(kq).shareLocks.fill(0);
}

}  // namespace kq::commands
