// Loads the deployment module on first use (see deploy/deploy_module.h).
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "client/control/deploy/deploy_module.h"

namespace bremox::control {

namespace {
constexpr char kModuleFile[] = "libbremox-deploy.so";
}  // namespace

TDeployModule* LoadDeployModule(std::string& error) {
  static std::once_flag once;
  static TDeployModule* module = nullptr;
  static std::string failure;
  std::call_once(once, [] {
    // Beside this library in a build, in its private "kqserver" folder once
    // installed; else wherever the loader looks.
    void* handle = nullptr;
    Dl_info self{};
    if (::dladdr(reinterpret_cast<void*>(&LoadDeployModule), &self) && self.dli_fname) {
      std::string path = self.dli_fname;
      size_t slash = path.rfind('/');
      if (slash != std::string::npos) {
        const std::string folder = path.substr(0, slash + 1);
        for (const char* sub : {"", "kqserver/"}) {
          handle = ::dlopen((folder + sub + kModuleFile).c_str(), RTLD_NOW | RTLD_LOCAL);
          if (handle) break;
        }
      }
    }
    if (!handle) handle = ::dlopen(kModuleFile, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      failure = std::string("the deployment module cannot be loaded: ") + (why ? why : kModuleFile);
      return;
    }
    // The module stays loaded: its threads and objects may live to the end.
    auto entry = reinterpret_cast<TDeployModule* (*)()>(::dlsym(handle, "BremoxDeployModule"));
    if (!entry) {
      failure = std::string(kModuleFile) + " is not the deployment module";
      return;
    }
    module = entry();
  });
  if (!module) error = failure;
  return module;
}

}  // namespace bremox::control
