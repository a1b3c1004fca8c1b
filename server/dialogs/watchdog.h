// The watchdog: during long runs the client is asked at most every 5000 ms
// whether the run goes on. Every stop the client answers restarts the timer.
#pragma once

#include <cstdint>

#include "server/inference/upcalls.h"
#include "server/kb/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

inline constexpr uint32_t kWatchdogIntervalMs = 5000;

// Stores the current tick count as the last watchdog tick. HandOffAnswered
// (server/kb/upcalls.h) calls it after every answered hand-off.
void ResetWatchdogTimer(tKqinstance& kq);

// "WATCHDOG" (no comma); true when the client's answer is OK.
bool SendWatchdogStop(tKqinstance& kq);

// SendWatchdog is declared in server/inference/upcalls.h.

}  // namespace kq::dialogs
