// The dialogs' and client protocol's slice of the engine record.
#pragma once

#include <cstdint>
#include <string>

#include "server/commands/upcalls.h"
#include "server/dialogs/cud_list.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

inline constexpr size_t kDialogExitProcMax = 40;

struct DialogState {
  std::string helpFile;        // returned as system item "HELP", sent with the help stop
  uint32_t watchdogTick = 0;   // tick count of the last exchange with the client
  bool dialogWaiting = false;  // a dialog request waits for its final action
  int32_t dialogDepth = 0;     // dialog requests under way, nested in one another
  std::string dialogExitProc;  // at most 40 characters; "DLGEXITPROC"
  // Configuration data of the exposed items. Kept for the record's life: no
  // init, reset or free empties it, only a refresh rebuilds it.
  TCudList cudList;
  // The list holds what a rebuild now would give while nothing changed it
  // and the count of value changes is still the one it was built at.
  bool cudListCurrent = false;
  uint64_t cudListBuiltAt = 0;
};

// The record's dialog slice; defined beside the record.
DialogState& Dialogs(tKqinstance& kq);
const DialogState& Dialogs(const tKqinstance& kq);

// Lifecycle rows of the slice. The help-file name is cleared at init, reset
// and free alike.
void ClearHelpFile(tKqinstance& kq);
// Dialog stops: the dialog-waiting flag is cleared at init, reset and free;
// the watchdog tick at init and free; the exit procedure only at free (and by
// a new load, through ClearDialogExitProc).
void InitDialogStops(tKqinstance& kq);
void ResetDialogStops(tKqinstance& kq);
void FreeDialogStops(tKqinstance& kq);

// Load: no exit procedure until the application names one.
void ClearDialogExitProc(tKqinstance& kq);
// SetDialogExitProc is declared with the command library's calls
// (server/commands/upcalls.h).

}  // namespace kq::dialogs
