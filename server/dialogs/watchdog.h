// The watchdog's clock: the tick of the last stop the client answered.
#pragma once

#include "server/kb/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Stores the current tick count as the last watchdog tick.
void ResetWatchdogTimer(tKqinstance& kq);

// HandOffAnswered (server/kb/upcalls.h) resets the timer: it is called after
// every hand-off to the caller's thread.

}  // namespace kq::dialogs
