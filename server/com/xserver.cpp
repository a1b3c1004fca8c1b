#include "server/com/xserver.h"

#include "server/com/run_driver.h"
#include "server/com/server_state.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/runtime/trace_log.h"

namespace kq::com {

XServer::XServer() : kq_(ConstructEngineRecord(this)) {
  kb::Thread(*kq_).enginePass = RunApplication;
  kb::BindOdbc(*kq_);
  kb::BindOdbcExtensions(*kq_);
}

XServer::~XServer() {
  if (kb::TraceWanted()) kb::CloseTraceLog();
  UnloadApplication();
  kb::UnbindOdbc(*kq_);
}

int16_t XServer::UnloadApplication() {
  Server(*kq_).loaded = false;
  kb::StopEngineThread(*kq_);
  kb::EmptyCallbackStack(*kq_);
  kb::ResetThreadBlockAtUnload(*kq_);
  return 0;
}

}  // namespace kq::com
