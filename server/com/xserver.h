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

 private:
  std::unique_ptr<tKqinstance> kq_;
};

}  // namespace kq::com
