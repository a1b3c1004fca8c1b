// The server object: owns its engine record from construction to
// destruction. A typed C++ class: the dispatch adapter (dispatch_adapter.h)
// converts the automation arguments at the boundary and calls these members.
// Statuses follow one rule: -2 while no application is loaded, -1 once one is
// and the work fails, 0 at success.
#pragma once

#include <memory>
#include <string>

#include "server/engine/instance.h"

namespace kq::com {

class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  tKqinstance& engine() { return *kq_; }

  // --- Loading, unloading and configuration ---

  // Stops the engine thread and releases what the run held.
  int16_t UnloadApplication();

  // --- Run hand-off and procedure calls ---

  // The client's reply in, the next stop out.
  void Run(const std::string& parameters, std::string& returnParams);

  // --- Embedded entry points ---

  // --- Dialog and report queries ---

  // --- Properties ---
  // None of them needs a loaded application.

  // The folder of applications started from this one and of HTML reports,
  // and the folder application-relative files are found against. A
  // non-empty text gets a final separator; an empty one changes nothing.
  std::string KQApath() const;
  void SetKQApath(const std::string& path);
  std::string MapPath() const;
  void SetMapPath(const std::string& path);
  // Kept for the host only.
  std::string WebSessionID() const;
  void SetWebSessionID(const std::string& id);
  std::string GetCurrentKQA() const;
  int32_t InterfaceVersion() const;
  // The full path of the library that holds the engine.
  std::string ModuleFileName() const;
  // The client's protocol version: the stop and description writers and the
  // reply parser read it. Any value is stored.
  int32_t ClientVersion() const;
  void SetClientVersion(int32_t version);

 private:
  std::unique_ptr<tKqinstance> kq_;
};

}  // namespace kq::com
