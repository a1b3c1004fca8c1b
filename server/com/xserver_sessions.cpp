// The server object's session members over the session store.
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
  if (!LoadSessionSettings(SessionSettingsPath(ModuleFileName()), session_, "StartSession"))
    throw SessionError("StartSession: the session settings are missing or incomplete");
  SetStateLogging(true);
  const int32_t id = InsertSession(*kq_, session_);
  Complete(poolable_);
  aData_ = id;
}

void XServer::EndSession(int32_t sessionID) {
  Abort(poolable_);
  if (!LoadSessionSettings(SessionSettingsPath(ModuleFileName()), session_, "EndSession"))
    throw SessionError("EndSession: the session settings are missing or incomplete");
  SetStateLogging(true);
  DeleteSession(*kq_, session_, sessionID);
  Complete(poolable_);
}

void XServer::StartTransaction(int32_t sessionID) {
  if (!LoadSessionSettings(SessionSettingsPath(ModuleFileName()), session_, "StartTransaction"))
    throw SessionError("StartTransaction: the session settings are missing or incomplete");
  SetStateLogging(true);
  RestoreStateLog(ReadSessionLog(*kq_, session_, sessionID));
}

void XServer::EndTransaction(int32_t sessionID) {
  Abort(poolable_);
  SetStateLogging(true);
  std::string log;
  if (GetStateLog(log) != 0) return;
  if (session_.connection.empty())
    throw SessionError("EndTransaction: no session method has read the session settings");
  StoreSessionLog(*kq_, session_, sessionID, log);
  Complete(poolable_);
}

void XServer::DoSetComplete() {
  Complete(poolable_);
}

}  // namespace kq::com
