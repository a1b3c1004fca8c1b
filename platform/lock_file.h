// Advisory lock files: a lock is held by keeping its file open with an
// exclusive flock(2). Other processes and other descriptors of this process
// are refused while it is held, and the kernel drops it when the holder ends,
// so a file left by a dead holder is simply taken over.
#pragma once

#include <string>

namespace kq::platform {

enum class LockFileResult {
  kFailed,  // the file could not be created, opened or locked
  kBusy,    // another descriptor holds the lock
  kHeld,    // the lock is held through the returned descriptor
};

// Opens (creating it when missing) the file and locks it without waiting.
// The descriptor is close-on-exec. A holder that released meanwhile may have
// unlinked the file we opened: the lock then guards nothing, so the path's
// inode is compared with the locked one and the open retried a few times.
LockFileResult AcquireLockFile(const std::string& path, int& fd);

// Unlinks the file while still holding it (so nobody can lock a file that is
// about to go), then closes the descriptor, which drops the lock. False when
// the close reports an error; the descriptor is gone either way.
bool ReleaseLockFile(const std::string& path, int fd);

}  // namespace kq::platform
