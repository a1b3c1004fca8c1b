// The COM object of the class Server2k: an XServer behind the dispatch
// interface, and the class factory that makes one per creation request.
#pragma once

#include <mutex>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "server/com/xserver.h"

namespace kq::com {

class ServerObject : public platform::RefCounted<platform::IDispatch> {
 public:
  ServerObject();
  ~ServerObject() override;

  XServer& server() { return server_; }

  platform::HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t lcid,
                                  platform::DISPID* ids) override;
  // One call at a time per object: a second client thread waits until the
  // first call (a whole Run included) returns. The same thread may call again
  // from inside a call (a client callback, emb_Go's Run).
  platform::HRESULT Invoke(platform::DISPID id, uint32_t lcid, uint16_t flags,
                           platform::DispParams& params, platform::Variant* result,
                           platform::ExcepInfo* excep, uint32_t* argErr) override;

 private:
  std::recursive_mutex calls_;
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
