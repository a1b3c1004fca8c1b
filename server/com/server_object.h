// The COM object of the class Server2k: an XServer behind the dispatch
// interface, and the class factory that makes one per creation request. The
// members arrive as they are built; until then a name is simply unknown.
#pragma once

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "server/com/xserver.h"

namespace kq::com {

class ServerObject : public platform::DispatchObject {
 public:
  ServerObject();
  ~ServerObject() override;

  XServer& server() { return server_; }

 private:
  XServer server_;
};

// Creates a new ServerObject for every CreateInstance; LockServer keeps the
// library loaded without an object.
class ServerClassFactory : public platform::RefCounted<platform::IClassFactory> {
 public:
  platform::HRESULT CreateInstance(platform::IUnknown* outer,
                                   platform::Ref<platform::IDispatch>& object) override;
  platform::HRESULT LockServer(bool lock) override;
};

// What DllCanUnloadNow answers from: no object alive and no lock held.
bool ServerCanUnloadNow();

}  // namespace kq::com
