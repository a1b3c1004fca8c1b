#include "platform/class_registry.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/config_folder.h"
#include "platform/ini_file.h"
#include "platform/native_calls.h"
#include "platform/paths.h"
#include "platform/report_once.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "platform/user_folder.h"

namespace kq::platform {
namespace {

struct InProcClass {
  std::string clsid;
  std::string progId;
  Ref<IClassFactory> factory;
  std::string threadingModel;
};

std::mutex g_mutex;  // guards the tables below and the registry file's writes
std::vector<InProcClass> g_classes;
std::map<std::string, void*> g_libraries;  // by path; never closed while objects may live

std::string ProgIdSection(std::string_view progId) {
  return "ProgID\\" + std::string(progId);
}
std::string ClassSection(std::string_view clsid) {
  return "CLSID\\" + std::string(clsid);
}

// dlopen runs outside the lock: a server library's start-up registers its
// class in process, which takes the lock itself.
void* LoadLibraryOnce(const std::string& path) {
  {
    std::lock_guard lock(g_mutex);
    auto it = g_libraries.find(path);
    if (it != g_libraries.end()) return it->second;
  }
  void* h = OpenSharedLibrary(path);
  if (!h) return nullptr;
  std::lock_guard lock(g_mutex);
  auto [it, fresh] = g_libraries.try_emplace(path, h);
  if (!fresh) dlclose(h);  // another thread loaded it meanwhile; one handle is kept
  return it->second;
}

// A value of the user's registry file, else of the one the install wrote:
// what a user registers overrides the install's registration key by key.
std::string ReadRegistryValue(std::string_view section, std::string_view key) {
  for (const std::string& path : {RegistryFilePath(), SystemRegistryFilePath()}) {
    if (path.empty()) continue;
    const IniFile registry(path);
    if (!registry.readError().empty())
      ReportOnce("the registry file " + path + " cannot be read: " + registry.readError());
    std::string value = registry.ReadString(section, key, "");
    if (!value.empty()) return value;
  }
  return {};
}

// The registration's failure, with the reason as error information, which
// the host that registers shows ("no space left on device").
HRESULT RegistryWriteFailed(const IniFile& registry) {
  SetErrorInfo(
      {u"kqplatform", StringToWide("the registry file " + NativePathForMessage(registry.path()) +
                                   " cannot be written: " + registry.writeError())});
  return E_FAIL;
}

}  // namespace

HRESULT RegisterClassObject(std::string_view clsid, std::string_view progId, IClassFactory* factory,
                            std::string_view threadingModel) {
  if (!factory || clsid.empty()) return E_INVALIDARG;
  std::lock_guard lock(g_mutex);
  std::erase_if(g_classes, [&](const InProcClass& c) { return EqualsNoCase(c.clsid, clsid); });
  g_classes.push_back({std::string(clsid), std::string(progId), Ref<IClassFactory>(factory),
                       std::string(threadingModel)});
  return S_OK;
}

void RevokeClassObject(std::string_view clsid) {
  std::vector<InProcClass> gone;  // released outside the lock
  std::lock_guard lock(g_mutex);
  for (auto it = g_classes.begin(); it != g_classes.end();) {
    if (EqualsNoCase(it->clsid, clsid)) {
      gone.push_back(std::move(*it));
      it = g_classes.erase(it);
    } else {
      ++it;
    }
  }
}

std::string RegistryFilePath() {
  if (const char* env = std::getenv("KQ_REGISTRY"); env && *env) return env;
  std::string folder, error;
  if (!UserDataFolder(folder, error)) return {};
  return JoinPath(folder, "registry.ini");
}

std::string SystemRegistryFilePath() {
  // A configuration folder of the user's choice may hold settings alone: the
  // install's registration stays in force until it holds a registry file.
  // One that is there but cannot be looked at still counts, and reading it
  // says why it fails.
  const std::string folder = ConfigFolder();
  const std::string installed = InstalledConfigFolder();
  if (!folder.empty() && folder != installed) {
    const std::string path = JoinPath(folder, "registry.ini");
    struct stat st {};
    if (installed.empty() || ::stat(path.c_str(), &st) == 0 || errno != ENOENT) return path;
  }
  return installed.empty() ? std::string() : JoinPath(installed, "registry.ini");
}

HRESULT WriteServerRegistration(std::string_view clsid, std::string_view progId,
                                std::string_view libraryPath, std::string_view threadingModel) {
  if (clsid.empty() || progId.empty() || libraryPath.empty()) return E_INVALIDARG;
  std::lock_guard lock(g_mutex);
  std::string path = RegistryFilePath();
  if (path.empty()) return E_FAIL;  // no folder of this user can be trusted
  std::error_code ec;
  std::string error;
  if (const char* env = std::getenv("KQ_REGISTRY"); env && *env)
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  else if (std::string folder; UserDataFolder(folder, error))
    MakePrivateFolder(folder, error);
  // One write under a lock that other processes registering meanwhile respect:
  // two registrations at once both end in the file.
  IniFile reg(path);
  const bool ok = reg.Update([&](IniFile& now) {
    now.SetString(ProgIdSection(progId), "CLSID", clsid);
    now.SetString(ClassSection(clsid), "InprocServer32", libraryPath);
    now.SetString(ClassSection(clsid), "ThreadingModel", threadingModel);
    now.SetString(ClassSection(clsid), "ProgID", progId);
  });
  return ok ? S_OK : RegistryWriteFailed(reg);
}

HRESULT RemoveServerRegistration(std::string_view clsid, std::string_view progId) {
  std::lock_guard lock(g_mutex);
  const std::string path = RegistryFilePath();
  if (path.empty()) return E_FAIL;
  IniFile reg(path);
  bool registered = false;
  const bool ok = reg.Update([&](IniFile& now) {
    registered = now.SectionExists(ProgIdSection(progId)) || now.SectionExists(ClassSection(clsid));
    now.SetSectionErased(ProgIdSection(progId));
    now.SetSectionErased(ClassSection(clsid));
  });
  if (!ok) return RegistryWriteFailed(reg);
  return registered ? S_OK : S_FALSE;
}

std::string ModulePathOf(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  std::error_code ec;
  auto abs = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::string(info.dli_fname) : abs.lexically_normal().string();
}

HRESULT RegisterServerLibrary(std::string_view libraryPath, bool unregister) {
  void* h = LoadLibraryOnce(std::string(libraryPath));
  if (!h) return CO_E_DLLNOTFOUND;
  auto fn = reinterpret_cast<DllRegisterServerFn>(
      dlsym(h, unregister ? "DllUnregisterServer" : "DllRegisterServer"));
  if (!fn) return CO_E_ERRORINDLL;
  return fn();
}

HRESULT CLSIDFromProgID(std::string_view progId, std::string& clsid) {
  {
    std::lock_guard lock(g_mutex);
    for (const InProcClass& c : g_classes)
      if (!c.progId.empty() && EqualsNoCase(c.progId, progId)) {
        clsid = c.clsid;
        return S_OK;
      }
  }
  std::string id = ReadRegistryValue(ProgIdSection(progId), "CLSID");
  if (id.empty()) return CO_E_CLASSSTRING;
  clsid = id;
  return S_OK;
}

HRESULT CreateInstanceOfClass(std::string_view clsid, Ref<IDispatch>& object) {
  Ref<IClassFactory> factory;
  {
    std::lock_guard lock(g_mutex);
    for (const InProcClass& c : g_classes)
      if (EqualsNoCase(c.clsid, clsid)) factory = c.factory;
  }
  if (!factory) {
    std::string library = ReadRegistryValue(ClassSection(clsid), "InprocServer32");
    if (library.empty()) return REGDB_E_CLASSNOTREG;
    void* h = LoadLibraryOnce(library);
    if (!h) return CO_E_DLLNOTFOUND;
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(h, "DllGetClassObject"));
    if (!getClassObject) return CO_E_ERRORINDLL;
    IClassFactory* raw = nullptr;
    std::string id(clsid);
    HRESULT hr = getClassObject(id.c_str(), &raw);
    if (Failed(hr)) return hr;
    if (!raw) return CLASS_E_CLASSNOTAVAILABLE;
    factory = Ref<IClassFactory>(raw);
    raw->Release();  // the Ref holds the caller's reference now
  }
  HRESULT hr = factory->CreateInstance(nullptr, object);
  if (Succeeded(hr) && !object) return E_UNEXPECTED;
  return hr;
}

HRESULT CreateObjectByProgID(std::string_view progId, Ref<IDispatch>& object) {
  std::string clsid;
  HRESULT hr = CLSIDFromProgID(progId, clsid);
  if (Failed(hr)) return hr;
  return CreateInstanceOfClass(clsid, object);
}

}  // namespace kq::platform
