// The command library back ends' slice of the engine record: resources that
// procedures open during a run.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <memory>
#include <string>

#include "server/commands/command_runner.h"
#include "server/commands/dll_functions.h"
#include "server/commands/odbc_connections.h"
#include "server/commands/ole_objects.h"
#include "server/commands/parsed_procedure.h"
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

// One open DDE conversation (dde_conversations.h).
struct tDdeConversation {
  uint32_t handle = 0;
};

struct BackendState {
  std::array<tShareLockSlot, kShareLockSlots> shareLocks{};  // slots 1..20
  std::unique_ptr<tOdbcConnection> odbcConnections;          // newest first
  tOdbcSessionHandles sessionHandles;
  uint32_t ddeInstance = 0;
  uint32_t ddeTimeout = 0;  // 5000 after init
  // Open DDE conversations, newest first.
  std::forward_list<tDdeConversation> ddeConversations;
  std::unique_ptr<tDllFunction> dllFunctions;  // declared external functions, newest first
  TextFileTable textFiles;                     // FOPEN's numbered files
  std::unique_ptr<tOLE2conv> oleObjects;       // numbered automation objects, newest first
  ParsedProcedureCache parsedProcedures;       // command procedures split into commands
  tRunnerProbe runnerProbe;                    // tests only
};

// The record's back-end slice; defined beside the record.
BackendState& Backends(tKqinstance& kq);
const BackendState& Backends(const tKqinstance& kq);

// Each part of the slice has its lifecycle rows in its own header
// (dll_functions.h, text_files.h, share_locks.h, odbc_connections.h,
// dde_conversations.h, parsed_procedure.h).

}  // namespace kq::commands
