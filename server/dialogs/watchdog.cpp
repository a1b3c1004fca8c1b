#include "server/dialogs/watchdog.h"

#include "platform/clock.h"
#include "server/dialogs/dialog_state.h"
#include "server/dialogs/stops.h"

namespace kq::dialogs {

void ResetWatchdogTimer(tKqinstance& kq) {
  Dialogs(kq).watchdogTick = platform::TickCount();
}

void HandOffAnswered(tKqinstance& kq) {
  ResetWatchdogTimer(kq);
}

bool SendWatchdogStop(tKqinstance& kq) {
  return ParseClientAction(kq, HandStop(kq, "WATCHDOG")) == kActionOk;
}

bool SendWatchdog(tKqinstance& kq) {
  // Unsigned arithmetic: the tick count wraps at 2^32 and the difference
  // stays right across the wrap.
  const uint32_t elapsed = platform::TickCount() - Dialogs(kq).watchdogTick;
  if (elapsed < kWatchdogIntervalMs || com::IsStateLogOn(kq)) return true;
  const bool goOn = SendWatchdogStop(kq);
  ResetWatchdogTimer(kq);
  return goOn;
}

}  // namespace kq::dialogs
