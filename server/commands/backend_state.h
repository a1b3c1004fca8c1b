// The command library back ends' slice of the engine record: resources that
// procedures open during a run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "server/commands/dll_functions.h"
#include "server/commands/odbc_connections.h"
#include "server/commands/text_files.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

inline constexpr int kShareLockSlots = 20;
inline constexpr uint32_t kDefaultDdeTimeoutMs = 5000;

// A share-lock slot: -1 when this instance does not hold it (0 is a valid
// descriptor), else the locked file's descriptor and the path it was taken at.
struct tShareLockSlot {
  int fd = -1;
  std::string path;
};

struct BackendState {
  std::array<tShareLockSlot, kShareLockSlots> shareLocks{};  // slots 1..20
  std::unique_ptr<tOdbcConnection> odbcConnections;          // newest first
  tOdbcSessionHandles sessionHandles;
  uint32_t ddeInstance = 0;
  uint32_t ddeTimeout = 0;                     // 5000 after init
  std::unique_ptr<tDllFunction> dllFunctions;  // declared external functions, newest first
  TextFileTable textFiles;                     // FOPEN's numbered files
};

// The record's back-end slice; defined beside the record.
BackendState& Backends(tKqinstance& kq);
const BackendState& Backends(const tKqinstance& kq);

// Lifecycle rows of the slice (the DLL function list, share locks and ODBC
// connections have theirs in dll_functions.h, share_locks.h and
// odbc_connections.h).
// DDE: no conversation, the default timeout. A reset keeps the timeout as the
// application set it; free ends the conversation instance only.
void InitDdeConversations(tKqinstance& kq);
void FreeDdeConversations(tKqinstance& kq);

}  // namespace kq::commands
