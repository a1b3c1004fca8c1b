// tKqinstance: the engine record of one server object. Every engine routine
// receives it first. It is a struct of per-module slices; a module reaches its
// own slice through the accessor its slice header declares (instance.cpp) and
// another module's only through that module's functions, so only the load
// code, the server object, hosts and tests include this header. The slices'
// init, reset, free and chaining copy are the rows of lifecycle.h.
#pragma once

#include <cstdint>

#include "server/com/server_state.h"
#include "server/commands/backend_state.h"
#include "server/dialogs/dialog_state.h"
#include "server/inference/inference_state.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/app_file_state.h"
#include "server/proclang/language_state.h"

namespace kq {

struct tKqinstance {
  com::ServerObjectState server;
  kb::AppFileState app;
  kb::ItemTableState items;  // the knowledge-item table
  kb::DatabaseState database;
  kb::tThreadParams thread;  // the engine-thread block
  // A chained record runs on its caller's engine thread: it uses the block of
  // the record it was chained from (resolved to the root's), never a copy.
  kb::tThreadParams* sharedThread = nullptr;
  kb::CallbackStack callbackStack;  // client callback objects
  kb::OdbcBinding odbc;             // the ODBC driver manager's entry points
  proclang::LanguageState language;
  inference::InferenceState inference;
  commands::BackendState backends;
  dialogs::DialogState dialogs;
};

}  // namespace kq
