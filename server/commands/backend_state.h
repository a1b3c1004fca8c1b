// The command library back ends' slice of the engine record: resources that
// procedures open during a run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "server/commands/dll_functions.h"
#include "server/commands/ole_objects.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

inline constexpr int kShareLockSlots = 20;
inline constexpr uint32_t kDefaultDdeTimeoutMs = 5000;

struct BackendState {
  std::array<int32_t, kShareLockSlots> shareLocks{};  // slots 1..20
  std::array<uint32_t, 3> sessionHandles{};           // ODBC environment, connection, statement
  uint32_t ddeInstance = 0;
  uint32_t ddeTimeout = 0;  // 5000 after init
  // ODBC driver completion for ODBCCONNECT: 0 no prompting, 3 prompt for
  // missing required fields (ODBCCONNECTMODE).
  uint16_t odbcDriverCompletion = 0;
  std::unique_ptr<tDllFunction> dllFunctions;  // declared external functions, newest first
  std::unique_ptr<tOLE2conv> oleObjects;       // numbered automation objects, newest first
};

// The record's back-end slice; defined beside the record.
BackendState& Backends(tKqinstance& kq);
const BackendState& Backends(const tKqinstance& kq);

// Lifecycle rows of the slice (the DLL function list has its own in
// dll_functions.h). Share locks taken by a run are released at init, reset and
// free alike.
void ReleaseShareLocks(tKqinstance& kq);
// DDE: no conversation, the default timeout. A reset keeps the timeout as the
// application set it; free ends the conversation instance only.
void InitDdeConversations(tKqinstance& kq);
void FreeDdeConversations(tKqinstance& kq);

}  // namespace kq::commands
