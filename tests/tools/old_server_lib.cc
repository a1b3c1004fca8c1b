// A server library of an older interface version under the engine's ProgID,
// for kqrun's version check: its object publishes InterfaceVersion 9.
#include "platform/class_registry.h"
#include "platform/dispatch.h"

namespace {

using namespace kq::platform;

constexpr const char* kClassId = "{0B7C51E2-3A94-4F0D-8E61-5C2D9A7B4E30}";

class OldServer : public DispatchObject {
 public:
  OldServer() {
    AddProperty("InterfaceVersion", [](std::vector<Variant>&) { return Variant::FromInt32(9); });
  }
};

class OldServerFactory : public RefCounted<IClassFactory> {
 public:
  HRESULT CreateInstance(IUnknown* outer, Ref<IDispatch>& object) override {
    // An outer object would mean aggregation, which this factory refuses before it creates
    // anything.
    if (outer) return CLASS_E_NOAGGREGATION;
    object = Ref<IDispatch>(new OldServer);
    return S_OK;
  }
  HRESULT LockServer(bool) override { return S_OK; }
};

}  // namespace

// The class id is ignored: a request for any class gets this factory. The reference added here
// belongs to the caller, who must release it.
extern "C" HRESULT DllGetClassObject(const char*, IClassFactory** factory) {
  if (!factory) return E_POINTER;
  *factory = new OldServerFactory;
  (*factory)->AddRef();
  return S_OK;
}

// Registers this library under the ProgID korvane.server2k, so a lookup by that name leads here.
// The function's own address serves to find the path of the module that holds it.
extern "C" HRESULT DllRegisterServer() {
  return WriteServerRegistration(kClassId, "korvane.server2k",
                                 ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)),
                                 "Free");
}
