/*
 * Sets the dialog fields of the engine record at init, reset and free, and stores the help-file
 * and exit-procedure names. The functions touch only the fields they name and leave dialogDepth
 * and the contents of cudList alone.
 */
#include "server/dialogs/dialog_state.h"

namespace kq::dialogs {

void ClearHelpFile(tKqinstance& kq) {
  Dialogs(kq).helpFile.clear();
}

void SetHelpFileName(tKqinstance& kq, std::string name) {
  Dialogs(kq).helpFile = std::move(name);
}

void InitDialogStops(tKqinstance& kq) {
  DialogState& dialogs = Dialogs(kq);
  dialogs.dialogWaiting = false;
  dialogs.watchdogTick = 0;
  // A load or a new record: the list is rebuilt before it is read.
  dialogs.cudListCurrent = false;
}

void ResetDialogStops(tKqinstance& kq) {
  Dialogs(kq).dialogWaiting = false;
  Dialogs(kq).cudListCurrent = false;
}

void FreeDialogStops(tKqinstance& kq) {
  DialogState& dialogs = Dialogs(kq);
  dialogs.dialogWaiting = false;
  dialogs.watchdogTick = 0;
  dialogs.dialogExitProc.clear();
}

void ClearDialogExitProc(tKqinstance& kq) {
  Dialogs(kq).dialogExitProc.clear();
}

void SetDialogExitProc(tKqinstance& kq, std::string_view name) {
  // A longer name is cut to its first 40 characters, without notice to the caller.
  Dialogs(kq).dialogExitProc = std::string(name.substr(0, kDialogExitProcMax));
}

}  // namespace kq::dialogs
