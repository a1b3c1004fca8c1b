#include "server/dialogs/watchdog.h"

#include "platform/clock.h"
#include "server/dialogs/dialog_state.h"

namespace kq::dialogs {

void ResetWatchdogTimer(tKqinstance& kq) {
  Dialogs(kq).watchdogTick = platform::TickCount();
}

void HandOffAnswered(tKqinstance& kq) {
  ResetWatchdogTimer(kq);
}

}  // namespace kq::dialogs
