#include "server/dialogs/dialog_state.h"

#include "server/engine/instance.h"

namespace kq::dialogs {

void InitDialogState(tKqinstance& kq) {
  kq.dialogs.helpFile.clear();
  kq.dialogs.inDialogStop = false;
  kq.dialogs.watchdogTick = 0;
}

void ResetDialogState(tKqinstance& kq) {
  kq.dialogs.helpFile.clear();
  kq.dialogs.inDialogStop = false;
}

void FreeDialogState(tKqinstance& kq) {
  kq.dialogs = DialogState{};
}

}  // namespace kq::dialogs
