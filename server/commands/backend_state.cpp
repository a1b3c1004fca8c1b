#include "server/commands/backend_state.h"

namespace kq::commands {

void InitDdeConversations(tKqinstance& kq) {
  BackendState& backends = Backends(kq);
  backends.ddeInstance = 0;
  backends.ddeTimeout = kDefaultDdeTimeoutMs;
}

void FreeDdeConversations(tKqinstance& kq) {
  Backends(kq).ddeInstance = 0;
}

}  // namespace kq::commands
