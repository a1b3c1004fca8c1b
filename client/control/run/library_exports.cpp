// The entry points of libbremox.so for automation hosts: the platform's
// in-process server protocol for the control's class.
#include <new>
#include <string>

#include "client/control/run/active_kq_client.h"
#include "client/control/run/control_dispatch.h"
#include "platform/class_registry.h"
#include "platform/text_case.h"

#define BREMOX_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace kq::platform;
using bremox::control::kClientClassId;
using bremox::control::kClientProgId;

constexpr char kThreadingModel[] = "Apartment";  // the GUI thread only

// The control's factory is known in process while the library is loaded.
struct InProcessRegistration {
  InProcessRegistration() {
    RegisterClassObject(kClientClassId, kClientProgId, new bremox::control::ControlFactory,
                        kThreadingModel);
  }
  ~InProcessRegistration() { RevokeClassObject(kClientClassId); }
};

InProcessRegistration g_registration;

// Names this library in the registry (an address of its own, not an export
// that another library could interpose).
void Anchor() {}

}  // namespace

BREMOX_EXPORT HRESULT DllGetClassObject(const char* clsid, IClassFactory** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  if (!clsid || !EqualsNoCase(clsid, kClientClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  *factory = new (std::nothrow) bremox::control::ControlFactory;
  if (!*factory) return E_OUTOFMEMORY;
  (*factory)->AddRef();
  return S_OK;
}

// A Qt library is never unloaded under live widgets.
BREMOX_EXPORT HRESULT DllCanUnloadNow() {
  return S_FALSE;
}

BREMOX_EXPORT HRESULT DllRegisterServer() {
  std::string self = ModulePathOf(reinterpret_cast<const void*>(&Anchor));
  if (self.empty()) return E_UNEXPECTED;
  return WriteServerRegistration(kClientClassId, kClientProgId, self, kThreadingModel);
}

BREMOX_EXPORT HRESULT DllUnregisterServer() {
  return RemoveServerRegistration(kClientClassId, kClientProgId);
}
