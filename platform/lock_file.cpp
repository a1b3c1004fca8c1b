#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kq::platform {

namespace {
// Each retry means a holder released between our open and our lock; more than
// a few in a row would be a livelock worth reporting as a failure.
constexpr int kAttempts = 8;
}  // namespace

LockFileResult AcquireLockFile(const std::string& path, int& fd) {
  fd = -1;
  if (path.empty() || path.find('\0') != std::string::npos) return LockFileResult::kFailed;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const int candidate = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (candidate < 0) return LockFileResult::kFailed;
    int rc;
    do rc = ::flock(candidate, LOCK_EX | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const bool busy = errno == EWOULDBLOCK;
      ::close(candidate);
      return busy ? LockFileResult::kBusy : LockFileResult::kFailed;
    }
    struct stat held {
    }, named{};
    if (::fstat(candidate, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd = candidate;
      return LockFileResult::kHeld;
    }
    ::close(candidate);  // the file we locked was unlinked meanwhile
  }
  return LockFileResult::kFailed;
}

bool ReleaseLockFile(const std::string& path, int fd) {
  if (fd < 0) return false;
  ::unlink(path.c_str());  // its outcome does not matter: the lock goes with the close
  return ::close(fd) == 0;
}

}  // namespace kq::platform
