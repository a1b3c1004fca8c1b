#include "server/dialogs/watchdog.h"

#include "platform/clock.h"
#include "server/kb/instance.h"

namespace kq::dialogs {

void ResetWatchdogTimer(kb::tKqinstance& kq) {
  kq.dialogs.watchdogTick = platform::TickCount();
}

}  // namespace kq::dialogs
