#include "server/commands/backend_state.h"

#include "server/engine/instance.h"

namespace kq::commands {

void InitBackendState(tKqinstance& kq) {
  InitDllFunctions(kq);
  kq.backends.shareLocks.fill(0);
  kq.backends.ddeInstance = 0;
  kq.backends.ddeTimeout = kDefaultDdeTimeoutMs;
}

void ResetBackendState(tKqinstance& kq) {
  // Share locks taken by the run are released; the DDE timeout stays as set.
  FreeDllFunctions(kq);
  kq.backends.shareLocks.fill(0);
}

void FreeBackendState(tKqinstance& kq) {
  FreeDllFunctions(kq);
  kq.backends.shareLocks.fill(0);
  kq.backends.ddeInstance = 0;
}

}  // namespace kq::commands
