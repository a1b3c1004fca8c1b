#include "platform/whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace kq::platform {
namespace {

// Says why and leaves the error number in errno for callers that tell a
// full disk apart from a file that could not be created.
bool Fail(std::string* why, int error, std::string text = {}) {
  if (why) *why = text.empty() ? ErrnoText(error) : std::move(text);
  errno = error;
  return false;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

bool UniqueFd::Close() {
  const int fd = fd_;
  fd_ = -1;
  return fd < 0 || ::close(fd) == 0;
}

bool WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int OpenRegularFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return -1;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return -1;
  if (!S_ISREG(info.st_mode)) {
    errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  if (::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) != 0) return -1;
  return fd.Release();
}

std::string ErrnoText(int error) {
  std::string text = std::error_code(error, std::system_category()).message();
  if (!text.empty() && std::isupper(static_cast<unsigned char>(text[0])) &&
      !(text.size() > 1 && std::isupper(static_cast<unsigned char>(text[1]))))
    text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

bool ReadWholeFile(const std::string& path, std::string& text, size_t maxBytes, std::string* why) {
  text.clear();
  // O_NONBLOCK: opening a FIFO returns at once instead of waiting for a writer.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return Fail(why, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Fail(why, errno);
  if (S_ISDIR(info.st_mode)) return Fail(why, EISDIR, "is a folder");
  if (!S_ISREG(info.st_mode)) return Fail(why, EINVAL, "not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > maxBytes)
    return Fail(why, EFBIG, "larger than " + std::to_string(maxBytes) + " bytes");
  // Files of /proc say size 0, and a file may grow meanwhile: the bound holds
  // for what is read, not only for what fstat said.
  text.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(why, errno);
    }
    if (n == 0) break;
    if (text.size() + static_cast<size_t>(n) > maxBytes) {
      text.clear();
      return Fail(why, EFBIG, "larger than " + std::to_string(maxBytes) + " bytes");
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view text, std::string* why) {
  std::string target = path;
  struct stat old {};
  bool replacing = ::lstat(path.c_str(), &old) == 0;
  if (replacing && S_ISLNK(old.st_mode)) {
    // The link stays a link: the file it names is replaced.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved) {
      target = resolved;
      std::free(resolved);
    }
    replacing = ::stat(target.c_str(), &old) == 0;
  }
  if (replacing && S_ISDIR(old.st_mode)) return Fail(why, EISDIR, "is a folder");
  if (replacing && !S_ISREG(old.st_mode)) {
    // A device or a FIFO is written into, not replaced (the trace to
    // /dev/stdout); O_NONBLOCK so that a FIFO nobody reads refuses at once.
    UniqueFd fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return Fail(why, errno);
    if (!WriteAll(fd.get(), text)) return Fail(why, errno);
    if (!fd.Close()) return Fail(why, errno);
    return true;
  }

  static std::atomic<unsigned> serial{0};
  std::string tmp;
  int created = -1;
  for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
    tmp = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    created = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (created < 0 && errno != EEXIST) break;
  }
  if (created < 0) return Fail(why, errno);
  UniqueFd fd(created);
  const auto failAndRemove = [&](int error) {
    ::unlink(tmp.c_str());
    return Fail(why, error);
  };
  if (replacing) (void)::fchmod(fd.get(), old.st_mode & 07777);
  if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) return failAndRemove(errno);
  if (!fd.Close()) return failAndRemove(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return failAndRemove(errno);
  // The rename itself survives a power cut once the folder is synced.
  UniqueFd folder(::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() >= 0) (void)::fsync(folder.get());
  return true;
}

bool StampOf(int fd, FileStamp& stamp) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  stamp.device = info.st_dev;
  stamp.inode = info.st_ino;
  stamp.size = info.st_size;
  stamp.modifiedNs =
      static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return true;
}

bool StampOf(const std::string& path, FileStamp& stamp) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return fd.get() >= 0 && StampOf(fd.get(), stamp);
}

}  // namespace kq::platform
