// The command library back ends' slice of the engine record: resources that
// procedures open during a run.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <memory>

#include "server/commands/dll_functions.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

inline constexpr int kShareLockSlots = 20;
inline constexpr uint32_t kDefaultDdeTimeoutMs = 5000;

// One open DDE conversation (dde_conversations.h).
struct tDdeConversation {
  uint32_t handle = 0;
};

struct BackendState {
  std::array<int32_t, kShareLockSlots> shareLocks{};  // slots 1..20
  std::array<uint32_t, 3> sessionHandles{};           // ODBC environment, connection, statement
  uint32_t ddeInstance = 0;
  uint32_t ddeTimeout = 0;  // 5000 after init
  // Open DDE conversations, newest first.
  std::forward_list<tDdeConversation> ddeConversations;
  // ODBC driver completion for ODBCCONNECT: 0 no prompting, 3 prompt for
  // missing required fields (ODBCCONNECTMODE).
  uint16_t odbcDriverCompletion = 0;
  std::unique_ptr<tDllFunction> dllFunctions;  // declared external functions, newest first
};

// The record's back-end slice; defined beside the record.
BackendState& Backends(tKqinstance& kq);
const BackendState& Backends(const tKqinstance& kq);

// Lifecycle rows of the slice (the DLL function list has its own in
// dll_functions.h, the DDE conversations theirs in dde_conversations.h).
// Share locks taken by a run are released at init, reset and free alike.
void ReleaseShareLocks(tKqinstance& kq);

}  // namespace kq::commands
