#include "server/dialogs/watchdog.h"

#include "platform/clock.h"
#include "server/engine/instance.h"

namespace kq::dialogs {

void ResetWatchdogTimer(tKqinstance& kq) {
  kq.dialogs.watchdogTick = platform::TickCount();
}

void HandOffAnswered(tKqinstance& kq) {
  ResetWatchdogTimer(kq);
}

}  // namespace kq::dialogs
