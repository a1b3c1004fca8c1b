// The watchdog's clock: the tick of the last stop the client answered.
#pragma once

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Stores the current tick count as the last watchdog tick; called after every
// hand-off to the caller's thread.
void ResetWatchdogTimer(tKqinstance& kq);

}  // namespace kq::dialogs
