// A server library for holding the client's grids by hand: registered under
// the engine's ProgID (kqrun register, after the engine's own registration in
// the same registry file), it makes each engine object behind a
// DescriptionForwarder. KQ_FORWARD_DIALOG names the dialog and
// KQ_FORWARD_RECORD holds the control record its description gains.
#include <cstdlib>
#include <new>
#include <string>

#include "platform/class_registry.h"
#include "platform/text_case.h"
#include "server/com/server_class.h"
#include "tests/support/description_forwarder.h"

#define KQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace kp = kq::platform;

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void LibraryAnchor() {}

}  // namespace

KQ_EXPORT kp::HRESULT DllGetClassObject(const char* clsid, kp::IClassFactory** factory) {
  if (!factory) return kp::E_POINTER;
  *factory = nullptr;
  if (!clsid || !kp::EqualsNoCase(clsid, kq::testing::kForwarderClsid))
    return kp::CLASS_E_CLASSNOTAVAILABLE;
  *factory = new (std::nothrow) kq::testing::ForwarderFactory(
      kq::com::kServerClassId, Environment("KQ_FORWARD_DIALOG"), Environment("KQ_FORWARD_RECORD"));
  if (!*factory) return kp::E_OUTOFMEMORY;
  (*factory)->AddRef();
  return kp::S_OK;
}

// The engine's objects live in the engine's library, which stays loaded.
KQ_EXPORT kp::HRESULT DllCanUnloadNow() {
  return kp::S_FALSE;
}

KQ_EXPORT kp::HRESULT DllRegisterServer() {
  const std::string self = kp::ModulePathOf(reinterpret_cast<const void*>(&LibraryAnchor));
  if (self.empty()) return kp::E_UNEXPECTED;
  return kp::WriteServerRegistration(kq::testing::kForwarderClsid, kq::com::kServerProgId, self,
                                     kq::com::kServerThreadingModel);
}

KQ_EXPORT kp::HRESULT DllUnregisterServer() {
  return kp::RemoveServerRegistration(kq::testing::kForwarderClsid, kq::com::kServerProgId);
}
