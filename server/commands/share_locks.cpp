#include "server/commands/share_locks.h"

#include <string>

#include "platform/config_folder.h"
#include "platform/lock_file.h"
#include "platform/paths.h"
#include "server/commands/backend_state.h"
#include "server/kb/store/messages.h"
#include "server/proclang/error_numbers.h"

namespace kq::commands {

void ShareLockFileName(uint16_t slot, std::string& name) {
  name = kb::FormatMessage(kMsgShareFileName, std::to_string(slot));
}

namespace {

// False when the settings cannot be read: the folder the other instances
// lock in is unknown then, and a lock taken elsewhere would exclude no one.
bool ReadShareLockFolder(std::string& folder) {
  const std::optional<platform::IniFile> ini = platform::ReadEngineIni();
  const std::string setting = ini ? ini->ReadString("ShareLocks", "Folder", "") : "";
  folder = setting.empty() ? std::string() : platform::ToNativePath(setting);
  return ini.has_value();
}

}  // namespace

std::string ShareLockFolder() {
  std::string folder;
  ReadShareLockFolder(folder);
  return folder;
}

uint8_t AcquireShareLock(tKqinstance& kq, uint16_t slot) {
  if (slot < 1 || slot > kShareLockSlots) return kShareLockFailed;
  tShareLockSlot& held = Backends(kq).shareLocks[slot - 1];
  // The file is already locked through this slot's own descriptor.
  if (held.fd >= 0) return kShareLockBusy;
  std::string name;
  ShareLockFileName(slot, name);
  std::string folder;
  if (!ReadShareLockFolder(folder)) return kShareLockFailed;
  // The folder is native already; the catalogue's name is engine text.
  const std::string file = platform::ToNativePath(name);
  const std::string path = folder.empty() ? file : platform::JoinPath(folder, file);
  int fd = -1;
  switch (platform::AcquireLockFile(path, fd)) {
    case platform::LockFileResult::kHeld:
      held.fd = fd;
      held.path = path;  // release deletes this file even if the setting changes
      return kShareLockHeld;
    case platform::LockFileResult::kBusy:
      return kShareLockBusy;
    case platform::LockFileResult::kFailed:
      break;
  }
  return kShareLockFailed;
}

bool ReleaseShareLock(tKqinstance& kq, uint16_t slot) {
  if (slot < 1 || slot > kShareLockSlots) return false;
  tShareLockSlot& held = Backends(kq).shareLocks[slot - 1];
  if (held.fd < 0) return false;
  const int fd = held.fd;
  const std::string path = std::move(held.path);
  held = tShareLockSlot{};
  // The descriptor is gone even when close reports an error, so the slot is
  // free either way; the error still fails the release.
  return platform::ReleaseLockFile(path, fd);
}

void InitShareLocks(tKqinstance& kq) {
  ReleaseAllShareLocks(kq);
}

void ReleaseAllShareLocks(tKqinstance& kq) {
  for (uint16_t slot = 1; slot <= kShareLockSlots; ++slot) ReleaseShareLock(kq, slot);
}

}  // namespace kq::commands
