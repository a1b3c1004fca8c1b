// The entry points of libkqserver.so, the only symbols it exports: the
// platform's in-process server protocol. Compiled into the shared library
// only; the static core has no exports.
#include <new>
#include <string>

#include "platform/class_registry.h"
#include "platform/text_case.h"
#include "server/com/server_class.h"
#include "server/com/server_object.h"
#include "server/com/wrapped_file.h"

#define KQ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace kq::platform;
using kq::com::kServerClassId;
using kq::com::kServerProgId;
using kq::com::kServerThreadingModel;

// Registers the class in process while the library is loaded, so an object
// the engine creates by ProgID inside this process needs no registry file.
// The library's unload also removes the unwrapped copies of application
// files that objects still alive (or leaked) hold.
struct InProcessRegistration {
  InProcessRegistration() {
    // Creates the set of live copies now, so that it is destroyed after us.
    kq::com::LiveUnwrappedCopyCount();
    RegisterClassObject(kServerClassId, kServerProgId, new kq::com::ServerClassFactory,
                        kServerThreadingModel);
  }
  ~InProcessRegistration() {
    RevokeClassObject(kServerClassId);
    kq::com::RemoveLeftoverUnwrappedCopies();
  }
};

InProcessRegistration g_registration;

void LibraryAnchor() {}

}  // namespace

KQ_EXPORT HRESULT DllGetClassObject(const char* clsid, IClassFactory** factory) {
  if (!factory) return E_POINTER;
  *factory = nullptr;
  if (!clsid || !EqualsNoCase(clsid, kServerClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  *factory = new (std::nothrow) kq::com::ServerClassFactory;
  if (!*factory) return E_OUTOFMEMORY;
  (*factory)->AddRef();
  return S_OK;
}

KQ_EXPORT HRESULT DllCanUnloadNow() {
  return kq::com::ServerCanUnloadNow() ? S_OK : S_FALSE;
}

KQ_EXPORT HRESULT DllRegisterServer() {
  // A local function names this library: the address of an export could be
  // another library's of the same name (the client's, in a process that links it).
  std::string self = ModulePathOf(reinterpret_cast<const void*>(&LibraryAnchor));
  if (self.empty()) return E_UNEXPECTED;
  return WriteServerRegistration(kServerClassId, kServerProgId, self, kServerThreadingModel);
}

KQ_EXPORT HRESULT DllUnregisterServer() {
  return RemoveServerRegistration(kServerClassId, kServerProgId);
}
