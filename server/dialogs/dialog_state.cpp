#include "server/dialogs/dialog_state.h"

#include "server/kb/instance.h"

namespace kq::dialogs {

void InitDialogState(kb::tKqinstance& kq) {
  kq.dialogs.helpFile.clear();
  kq.dialogs.inDialogStop = false;
  kq.dialogs.watchdogTick = 0;
}

void ResetDialogState(kb::tKqinstance& kq) {
  kq.dialogs.helpFile.clear();
  kq.dialogs.inDialogStop = false;
}

void FreeDialogState(kb::tKqinstance& kq) { kq.dialogs = DialogState{}; }

}  // namespace kq::dialogs
