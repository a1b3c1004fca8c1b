// The dialogs' and client protocol's slice of the engine record.
#pragma once

#include <cstdint>
#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

inline constexpr size_t kDialogExitProcMax = 40;

struct DialogState {
  std::string helpFile;        // returned as system item "HELP", sent with the help stop
  uint32_t watchdogTick = 0;   // tick count of the last watchdog stop
  bool inDialogStop = false;   // a dialog stop is being prepared
  std::string dialogExitProc;  // at most 40 characters; "DLGEXITPROC"
};

void InitDialogState(tKqinstance& kq);
void ResetDialogState(tKqinstance& kq);
void FreeDialogState(tKqinstance& kq);

}  // namespace kq::dialogs
