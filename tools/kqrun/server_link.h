// How kqrun reaches the engine as every client does: the server object is
// created by its ProgID through the registry. kqrun never registers the
// library on its own; an unknown ProgID is reported with the command that
// fixes it.
#pragma once

#include <string>

#include "platform/class_registry.h"
#include "platform/config_folder.h"
#include "platform/hresult.h"
#include "platform/paths.h"
#include "server/com/server_class.h"

namespace kq::kqrun {

// Creates the server object; on failure `message` says why in one line.
inline platform::HRESULT CreateServerObject(platform::Ref<platform::IDispatch>& object,
                                            std::string& message) {
  using namespace platform;
  HRESULT hr = CreateObjectByProgID(com::kServerProgId, object);
  if (Succeeded(hr)) return hr;
  if (hr == CO_E_CLASSSTRING || hr == REGDB_E_CLASSNOTREG) {
    // Every registry file that was searched: the user's, the configuration
    // folder's, and the install's, which stands in for a configuration
    // folder without one.
    std::string where;
    std::string configured = ConfigFolder();
    if (!configured.empty()) configured = JoinPath(configured, "registry.ini");
    for (const std::string& path : {RegistryFilePath(), configured, SystemRegistryFilePath()}) {
      if (path.empty() || where == path || where.ends_with(" nor in " + path)) continue;
      where += (where.empty() ? "" : " nor in ") + path;
    }
    if (where.empty()) where = "any registry file";
    message = std::string("the ProgID ") + com::kServerProgId + " is not registered in " + where +
              "; register the engine library first: kqrun register " + "path/to/libkqserver.so";
  } else if (hr == CO_E_DLLNOTFOUND)
    message = std::string("the library registered for ") + com::kServerProgId +
              " cannot be loaded; register the engine library again: kqrun register " +
              "path/to/libkqserver.so";
  else
    message = std::string("cannot create ") + com::kServerProgId + ": " + HResultText(hr);
  return hr;
}

}  // namespace kq::kqrun
