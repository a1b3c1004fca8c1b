// The server object: owns its engine record from construction to
// destruction. A typed C++ class: the dispatch adapter (dispatch_adapter.h)
// converts the automation arguments at the boundary and calls these members.
// Statuses follow one rule: -2 while no application is loaded, -1 once one is
// and the work fails, 0 at success.
#pragma once

#include <memory>
#include <string>

#include "platform/variant.h"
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

  // The client's reply in, the next stop out (or the run's END form). 0 once
  // the engine was reached; -1 with "ERROR,Application not loaded" before a
  // load.
  int16_t Run(const std::string& parameters, std::string& returnParams);
  // Runs a procedure item, or an event of an object item (event 2 for run
  // mode 3, else 3), outside a run; a numeric result goes to returnVal
  // (0, or 1.0 for run mode 999, otherwise). -20 for an unknown name.
  int16_t DoProcedure(const std::string& itemName, int32_t runMode, double& returnVal);
  // One command line as the DO statement runs it (at most 1,024 characters);
  // -1 when it fails or is longer.
  int16_t DoProcedure2(const std::string& command);
  // DoProcedure and CallProcedure with `callBack` as the current client
  // callback object: dialog, debug and error stops become its RunCallBack.
  // Refused (an exception) while state logging is on.
  int16_t DoProcedure3(const std::string& itemName, int32_t runMode, double& returnVal,
                       const platform::Variant& callBack);
  int16_t CallProcedure2(const std::string& command, const platform::Variant& callBack);
  // (System items and server properties' family, built here for
  // CallProcedure2.) Runs a procedure item, or the OnUpdate event of an
  // object item; -17 for another kind of item, -20 for an unknown name.
  int16_t CallProcedure(const std::string& command);
  // Runs the text as the command procedure "AutomationProc"; 0 when it ends
  // normally or with a rerun code.
  int16_t Execute(const std::string& aStr);

  // --- Embedded entry points ---

  // --- Dialog and report queries ---

  // --- Properties ---

 private:
  std::unique_ptr<tKqinstance> kq_;
};

}  // namespace kq::com
