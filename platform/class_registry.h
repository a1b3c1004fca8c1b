// Class factories and the ProgID registry. A class is known either by
// in-process registration (a library that lives in this program registers its
// factory) or through the registry file, which a library's DllRegisterServer
// writes and CreateObjectByProgID reads to load that library and ask its
// DllGetClassObject. ProgIDs and class ids compare without regard to case.
#pragma once

#include <string>
#include <string_view>

#include "platform/dispatch.h"
#include "platform/hresult.h"
#include "platform/unknown.h"

namespace kq::platform {

class IClassFactory : public IUnknown {
 public:
  // One new object per call; `outer` (aggregation) is refused with
  // CLASS_E_NOAGGREGATION.
  virtual HRESULT CreateInstance(IUnknown* outer, Ref<IDispatch>& object) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

// The exports a server library provides, by these names:
//   HRESULT DllGetClassObject(const char* clsid, IClassFactory** factory)
//     gives the class's factory with one reference taken for the caller;
//   HRESULT DllRegisterServer() / HRESULT DllUnregisterServer()
//     write and remove the library's entries in the registry file;
//   HRESULT DllCanUnloadNow()
//     S_OK when no object of the library lives and no lock is held, else S_FALSE.
using DllGetClassObjectFn = HRESULT (*)(const char* clsid, IClassFactory** factory);
using DllRegisterServerFn = HRESULT (*)();
using DllCanUnloadNowFn = HRESULT (*)();

// In-process registration; a second registration of the class replaces the first.
HRESULT RegisterClassObject(std::string_view clsid, std::string_view progId, IClassFactory* factory,
                            std::string_view threadingModel);
void RevokeClassObject(std::string_view clsid);

// The user's registry file: $KQ_REGISTRY when set, else registry.ini in the
// user's folder of the system (~/.kqserver; without a home folder, a private
// folder of the user's; empty when no folder of the user's can be trusted). A
// library that registers itself and the program that loads it agree on it
// through the environment.
std::string RegistryFilePath();

// The registry file the install wrote, registering its engine for every
// user: registry.ini in the install's configuration folder (/etc/kqserver
// under /usr, PREFIX/etc/kqserver elsewhere), or in $KQ_CONFIG_DIR when that
// folder holds one (a folder of settings alone leaves the install's
// registration in force); empty outside an install without $KQ_CONFIG_DIR.
// Read after the user's, which overrides it.
std::string SystemRegistryFilePath();

// What DllRegisterServer writes: the ProgID's class id, and for the class id
// the library, the threading model and the ProgID. One write of the registry
// file under a lock that registrations in other processes respect, so that
// none of several at once is lost.
HRESULT WriteServerRegistration(std::string_view clsid, std::string_view progId,
                                std::string_view libraryPath, std::string_view threadingModel);
// Removes them again; S_FALSE, writing nothing, when neither was there.
HRESULT RemoveServerRegistration(std::string_view clsid, std::string_view progId);

// The path of the shared library (or program) that holds `address`; a library
// names itself with the address of one of its own functions.
std::string ModulePathOf(const void* address);

// What the registration tool does: loads the library and calls its
// DllRegisterServer (or DllUnregisterServer).
HRESULT RegisterServerLibrary(std::string_view libraryPath, bool unregister = false);

// The class id of a ProgID: in-process registrations first, then the user's
// registry file, then the install's. CO_E_CLASSSTRING when none knows it.
HRESULT CLSIDFromProgID(std::string_view progId, std::string& clsid);

// Creates an object of the class: its in-process factory, else its registered
// library, by the user's registry file, else by the install's (loaded once
// and kept for the life of the process).
HRESULT CreateInstanceOfClass(std::string_view clsid, Ref<IDispatch>& object);
HRESULT CreateObjectByProgID(std::string_view progId, Ref<IDispatch>& object);

}  // namespace kq::platform
