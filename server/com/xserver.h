// The server object: owns its engine record from construction to
// destruction. What is here is the part the engine's lower layers rely on:
// the ODBC binding made at construction, the run's hand-off to the engine
// thread, and the clean-up at unload and destruction.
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

  // The client's reply in, the next stop out.
  void Run(const std::string& parameters, std::string& returnParams);
  // Stops the engine thread and releases what the run held.
  int16_t UnloadApplication();

 private:
  std::unique_ptr<tKqinstance> kq_;
};

}  // namespace kq::com
