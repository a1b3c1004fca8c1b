// Share locks: 20 numbered lock slots per engine instance. Slot N is held by
// keeping the lock file of N locked (platform/lock_file.h), so that other
// engine instances, in this process or another, that use the same lock folder
// take turns. GETSHARE and RELEASESHARE are the statements over this.
#pragma once

#include <cstdint>
#include <string>

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

// Results of AcquireShareLock.
enum : uint8_t {
  kShareLockFailed = 1,  // bad slot number, or the file could not be made or locked
  kShareLockBusy = 2,    // another holder (possibly this instance) has it
  kShareLockHeld = 3,    // the slot now holds the lock
};

// The bare lock file name of a slot: catalogue message "SHARE$1.~~~" with the
// slot number.
void ShareLockFileName(uint16_t slot, std::string& name);

// The folder lock files live in: "Folder" of section "ShareLocks" in the
// engine's KqKB.INI (platform/config_folder.h), a Windows path allowed;
// empty (the process's current folder) when it is not set. Read at each
// acquire, so that every cooperating instance sees the same setting.
std::string ShareLockFolder();

uint8_t AcquireShareLock(tKqinstance& kq, uint16_t slot);
// False when the slot is not 1..20 or this instance does not hold it.
bool ReleaseShareLock(tKqinstance& kq, uint16_t slot);
// Lifecycle rows: load (nothing held yet, but a slot never keeps a descriptor
// across loads), reset and unload all release every held slot, deleting the
// lock files.
void InitShareLocks(tKqinstance& kq);
void ReleaseAllShareLocks(tKqinstance& kq);

}  // namespace kq::commands
