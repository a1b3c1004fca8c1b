// The server object: owns its engine record from construction to
// destruction. A typed C++ class: the dispatch adapter (dispatch_adapter.h)
// converts the automation arguments at the boundary and calls these members.
// Statuses follow one rule: -2 while no application is loaded, -1 once one is
// and the work fails, 0 at success.
#pragma once

#include <cstdint>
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
  // Dialog names are item references as procedures write them; report names
  // plain item names. Outputs are emptied before the name is looked at.

  // GetDialogInfo2 with onlyDirty false.
  int16_t GetDialogInfo(const std::string& dialogName, bool returnHandles, std::string& design);
  // The description of a dialog item, or of the dialog built for an object
  // item. Describing a dialog item clears its change marks, so a later call
  // with onlyDirty describes only the controls changed since.
  int16_t GetDialogInfo2(const std::string& dialogName, bool returnHandles, bool onlyDirty,
                         std::string& design);
  // The older line description; change marks stay.
  int16_t GetOldDialogInfo(const std::string& dialogName, std::string& design);
  // The page the client shows in the dialog's tab controls, kept in the
  // loaded definition. Unknown names are ignored.
  void SetTabInfo(const std::string& dialogName, int32_t value);
  // The web page of a dialog, or of an object (up its base classes); -26 for
  // every failure once an application is loaded.
  int16_t GetDialogPage(const std::string& aDlg, std::string& aPage);
  // The dialog's pictures as JPEG files directly in basePath.
  int16_t MaterializeDialogImages(const std::string& dialogName, const std::string& basePath);
  // Text, title and buttons of a report item or of an object's outcome; -20
  // for an unknown name.
  int16_t GetReportInfo(const std::string& reportName, std::string& reportText, std::string& title,
                        std::string& params);

  // --- Properties ---

 private:
  std::unique_ptr<tKqinstance> kq_;
};

}  // namespace kq::com
