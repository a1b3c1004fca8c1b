/*
 * Wraps POSIX calls on folders and files for unpacking and installing. TUniqueFd closes its
 * descriptor on every return path, and ReadSmallFile and OpenParentFolder rely on that.
 * ReadSmallFile reports failure as text, while WriteAll and OpenParentFolder leave errno for the
 * caller to turn into words with ErrnoText.
 */
#include "client/control/deploy/deploy_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/whole_files.h"

namespace bremox::control {

TUniqueFd& TUniqueFd::operator=(TUniqueFd&& o) noexcept {
  if (this != &o) Reset(o.Release());
  return *this;
}

int TUniqueFd::Release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

// Closes the old descriptor before taking `fd`, so `fd` must not be the one already held. Without
// an argument it only closes, as the destructor does.
void TUniqueFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

std::string ErrnoText(int err) {
  return std::strerror(err);
}

// A quarter of the limit goes to the end and three characters to the dots: at 120, the first 87
// and the last 30 are kept.
std::string ShortenForMessage(std::string_view text, size_t maxLength) {
  if (text.size() <= maxLength) return std::string(text);
  size_t tail = maxLength / 4;
  size_t head = maxLength - tail - 3;
  return std::string(text.substr(0, head)) + "..." + std::string(text.substr(text.size() - tail));
}

bool ReadSmallFile(const std::string& path, size_t maxBytes, std::string& out, std::string& error) {
  // O_NONBLOCK keeps the open from hanging on a FIFO, which the S_ISREG test then refuses.
  TUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.Valid()) {
    error = ErrnoText(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return false;
  }
  if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
    error = "larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.Get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ErrnoText(errno);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
    // Checked again while reading, because a file can grow after fstat and files under /proc
    // report size 0.
    if (out.size() > maxBytes) {
      error = "larger than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void RemoveTreeAt(int dirFd, const char* name) {
  kq::platform::RemoveTreeAt(dirFd, name);
}

TUniqueFd OpenParentFolder(int dirFd, const std::vector<std::string>& parts, bool create,
                           unsigned createMode) {
  // Works on a duplicate, so the caller's `dirFd` stays open. For {"a", "b", "c.txt"} the result
  // is "b"; a single part gives the duplicate itself.
  TUniqueFd current(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  for (size_t i = 0; i + 1 < parts.size() && current.Valid(); ++i) {
    if (create && ::mkdirat(current.Get(), parts[i].c_str(), createMode) != 0 && errno != EEXIST)
      return TUniqueFd();
    // An entry that mkdirat found existing may be a link or a file; these flags refuse both.
    // openat runs before Reset closes the folder it starts from.
    current.Reset(
        ::openat(current.Get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return current;
}

unsigned CurrentUmask() {
  // Linux shows it in the process status; setting and restoring it instead
  // would race with other threads that create files.
  std::string status, error;
  if (ReadSmallFile("/proc/self/status", 64 * 1024, status, error)) {
    size_t at = status.find("\nUmask:");
    if (at != std::string::npos)
      return static_cast<unsigned>(std::strtoul(status.c_str() + at + 8, nullptr, 8)) & 0777;
  }
  // While swapped, the mask is the strict 077, so a file another thread creates then gets fewer
  // rights, not more.
  mode_t old = ::umask(077);
  ::umask(old);
  return old & 0777;
}

}  // namespace bremox::control
