// The command library back ends' slice of the engine record: resources that
// procedures open during a run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "server/commands/dll_functions.h"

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
  uint32_t ddeTimeout = 0;                     // 5000 after init
  std::unique_ptr<tDllFunction> dllFunctions;  // declared external functions, newest first
};

void InitBackendState(tKqinstance& kq);
void ResetBackendState(tKqinstance& kq);
void FreeBackendState(tKqinstance& kq);

}  // namespace kq::commands
