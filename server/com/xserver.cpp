/*
 * Sets up the server object's engine record, swaps records as applications chain, and tears
 * everything down. The current record owns the one before it through `previous`, so the chain is a
 * stack held from its top. The destructor unloads the application, then stops the engine thread,
 * and only then deletes the file copy and unbinds ODBC.
 */
#include "server/com/xserver.h"

#include <exception>
#include <string>

#include "platform/notifier.h"
#include "server/com/run_driver.h"
#include "server/com/server_state.h"
#include "server/com/wrapped_file.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/runtime/trace_log.h"

namespace kq::com {
namespace {

// A destructor never throws: a failed unload is told to the notifier.
void ReportFailedUnload(const std::string& reason) noexcept {
  try {
    platform::CurrentNotifier().MessageBox("Unloading the application failed: " + reason,
                                           "KqServer", platform::MB_OK | platform::MB_ICONERROR);
  } catch (...) {
    // Nothing is left to tell it to.
  }
}

}  // namespace

XServer::XServer() : kq_(ConstructEngineRecord(this)) {
  Server(*kq_).stateLog = &stateLog_;
  kb::Thread(*kq_).enginePass = RunApplication;
  kb::BindOdbc(*kq_);
  kb::BindOdbcExtensions(*kq_);
}

void XServer::PushChainedRecord(std::unique_ptr<tKqinstance> record) {
  // The current record moves into the new one before `kq_` is overwritten; the other order would
  // destroy it.
  Server(*record).previous = std::move(kq_);
  kq_ = std::move(record);
}

void XServer::PopChainedRecord() {
  // Needs a previous record, or `kq_` ends up null. `popped` keeps the record alive while its
  // `previous` is moved out.
  std::unique_ptr<tKqinstance> popped = std::move(kq_);
  kq_ = std::move(Server(*popped).previous);
  retired_.push_back(std::move(popped));
}

void XServer::EndChainedRuns() {
  if (Server(*kq_).previous && !kb::IsEngineThread(*kq_)) kb::StopEngineThread(*kq_);
}

XServer::~XServer() {
  if (kb::TraceWanted()) kb::CloseTraceLog();
  try {
    UnloadApplication();
  } catch (const std::exception& e) {
    ReportFailedUnload(e.what());
  } catch (...) {
    ReportFailedUnload("unknown error");
  }
  // Whatever failed, no engine thread may outlive the record it runs on.
  try {
    EndChainedRuns();
    kb::StopEngineThread(*kq_);
  } catch (...) {
    ReportFailedUnload("the engine thread did not end");
  }
  // Reached after a failed unload too, since the handlers above let no exception through.
  DeleteUnwrappedCopy(unwrappedCopy_);
  kb::UnbindOdbc(*kq_);
}

}  // namespace kq::com
