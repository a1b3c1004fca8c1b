// A disk that fills up, for tests of what a save leaves behind. Root could
// mount a small tmpfs; any user can lower the largest file size the process
// may write, which fails writes past it with EFBIG just as a full disk fails
// them with ENOSPC (SIGXFSZ, which would end the process, is ignored
// meanwhile). The limit holds for the whole process until the guard goes.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <string>

namespace bremox::testing {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, &oldAction_);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    struct rlimit low = old_;
    low.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &low);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    ::sigaction(SIGXFSZ, &oldAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  // What the system says of a write the limit stops.
  static std::string Reason() { return std::strerror(EFBIG); }

 private:
  struct rlimit old_ {};
  struct sigaction oldAction_ {};
};

}  // namespace bremox::testing
