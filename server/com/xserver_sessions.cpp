// The server object's session members over the session store.
#include <optional>
#include <string>

#include "platform/object_context.h"
#include "server/com/session_store.h"
#include "server/com/xserver.h"

namespace kq::com {
namespace {

// The object context hears SetAbort before the work and SetComplete only
// after it succeeded.
void Abort(bool& poolable) {
  poolable = false;
  platform::SetAbort();
}

void Complete(bool& poolable) {
  poolable = true;
  platform::SetComplete();
}

}  // namespace

void XServer::StartSession(int32_t& aData_) {
  Abort(poolable_);
  LoadSessionSettings(SessionSettingsPath(ModuleFilePath()), session_, "StartSession");
  SetStateLogging(true);
  const int32_t id = InsertSession(*kq_, session_);
  // The new row holds the empty log: what this object did before is no part
  // of the session.
  StartAfresh(false);
  transaction_ = {id, StoredSessionLog{}};
  Complete(poolable_);
  aData_ = id;
}

void XServer::EndSession(int32_t sessionID) {
  Abort(poolable_);
  LoadSessionSettings(SessionSettingsPath(ModuleFilePath()), session_, "EndSession");
  SetStateLogging(true);
  DeleteSession(*kq_, session_, sessionID);
  if (transaction_.id == sessionID) transaction_ = {};
  Complete(poolable_);
}

void XServer::StartTransaction(int32_t sessionID) {
  transaction_ = {};
  // On any failure whatever this object served before is not handed to this
  // request either: it holds what a fresh object does.
  std::optional<StoredSessionLog> stored;
  try {
    LoadSessionSettings(SessionSettingsPath(ModuleFilePath()), session_, "StartTransaction");
    SetStateLogging(true);
    stored = ReadSessionRow(*kq_, session_, sessionID);
    const std::string session = "StartTransaction: session " + std::to_string(sessionID);
    if (!stored) throw SessionError(session + " has no row: it was never started or has ended");
    if (RestoreStateLog(SessionLogText(*stored)) != 0)
      throw SessionError(session + ": its stored state log does not restore");
  } catch (...) {
    StartAfresh(false);
    throw;
  }
  transaction_ = {sessionID, stored};
}

void XServer::EndTransaction(int32_t sessionID) {
  Abort(poolable_);
  SetStateLogging(true);
  std::string log;
  if (GetStateLog(log) != 0) return;
  if (session_.connection.empty())
    throw SessionError("EndTransaction: no session method has read the session settings");
  if (!transaction_.base || transaction_.id != sessionID)
    throw SessionError("EndTransaction: no transaction of session " + std::to_string(sessionID) +
                       " was started on this object");
  StoreSessionLog(*kq_, session_, sessionID, log, *transaction_.base);
  transaction_.base = StoredSessionLog{false, log};
  Complete(poolable_);
}

void XServer::DoSetComplete() {
  Complete(poolable_);
}

}  // namespace kq::com
