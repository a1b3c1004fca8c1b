// tKqinstance: the engine record of one server object. Every engine routine
// receives it first. It is a struct of per-module slices; each module empties,
// resets and frees its own slice through its init, reset and free routines.
#pragma once

#include <cstdint>

#include "server/com/server_state.h"
#include "server/commands/backend_state.h"
#include "server/dialogs/dialog_state.h"
#include "server/inference/inference_state.h"
#include "server/kb/app_file_state.h"
#include "server/kb/callback_stack.h"
#include "server/kb/item_table.h"
#include "server/kb/odbc_binding.h"
#include "server/kb/thread_handoff.h"
#include "server/proclang/language_state.h"

namespace kq::kb {

// Driver-completion modes passed to SQLDriverConnect.
inline constexpr int32_t kOdbcCompleteRequired = 3;
inline constexpr int32_t kOdbcNoPrompt = 0;

struct DatabaseState {
  // 3 (complete required) by default; 0 when option "SilentODBCconnections" is true.
  int32_t odbcCompletion = kOdbcCompleteRequired;
};

struct tKqinstance {
  com::ServerObjectState server;
  AppFileState app;
  ItemTableState items;  // the knowledge-item table
  DatabaseState database;
  tThreadParams thread;         // the engine-thread block
  CallbackStack callbackStack;  // client callback objects
  OdbcBinding odbc;             // the ODBC driver manager's entry points
  proclang::LanguageState language;
  inference::InferenceState inference;
  commands::BackendState backends;
  dialogs::DialogState dialogs;
};

}  // namespace kq::kb
