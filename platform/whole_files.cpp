#include "platform/whole_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>
#include <vector>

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

namespace {

// A chain of links longer than the system's own limit is a loop.
constexpr int kMaxLinks = 40;

// The kernel's protected_symlinks rule, which a writer that resolves links
// itself would bypass: in a sticky folder that everybody may write (/tmp), a
// link is followed only when its owner is the folder's owner or the one
// following it; anybody could have planted it to point at the writer's files.
bool MayFollowLink(const std::string& link, const struct stat& linkInfo) {
  struct stat folder {};
  if (::stat(FolderOf(link).c_str(), &folder) != 0) return true;  // nothing to protect
  if (!(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH)) return true;
  return linkInfo.st_uid == ::geteuid() || linkInfo.st_uid == folder.st_uid;
}

}  // namespace

bool FollowLinksForWriting(const std::string& path, std::string& target, int& error,
                           std::string* why) {
  target = path;
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    if (!MayFollowLink(target, info)) {
      error = EACCES;
      if (why)
        *why = target + " is a link that another user made in the shared folder " +
               FolderOf(target) + ", and is not followed";
      return false;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) {
      error = errno;
      return false;
    }
    link.resize(static_cast<size_t>(n));
    if (link.empty()) {
      error = ENOENT;
      return false;
    }
    // A relative link is read from the folder that holds it.
    target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
  }
  error = ELOOP;
  return false;
}

namespace {

std::string BaseNameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Temporary files are named by a hash of the target's name, so that the name
// fits the system's 255 bytes whatever the target's length, and the writer's
// process id, so that what a killed writer left is known as such:
// ".kqtmp-HASH-PID-N".
std::string TemporaryPrefix(const std::string& target) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const unsigned char c : BaseNameOf(target)) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(".kqtmp-") + hex + "-";
}

// Removes the temporary files of this target that a writer left when it was
// killed: its process is gone and nobody holds the file's lock (a writer locks
// its temporary file as long as it exists).
void SweepTemporaries(const std::string& folder, const std::string& prefix) {
  UniqueFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() < 0) return;
  DIR* dir = ::fdopendir(dirFd.get());
  if (!dir) return;
  dirFd.Release();
  const std::string own = std::to_string(::getpid()) + "-";
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!name.starts_with(prefix)) continue;
    const std::string_view rest = name.substr(prefix.size());
    if (rest.starts_with(own)) continue;
    char* end = nullptr;
    const std::string digits(rest.substr(0, rest.find('-')));
    const long pid = std::strtol(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    UniqueFd held(::openat(::dirfd(dir), entry->d_name,
                           O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (held.get() < 0 || ::fstat(held.get(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::flock(held.get(), LOCK_EX | LOCK_NB) != 0) continue;
    (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

bool WriteWholeFile(const std::string& path, std::string_view text, std::string* why) {
  std::string target;
  int linkError = 0;
  if (std::string refused; !FollowLinksForWriting(path, target, linkError, &refused))
    return Fail(why, linkError, refused);
  struct stat old {};
  const bool replacing = ::stat(target.c_str(), &old) == 0;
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
  // A file its owner made read-only is refused as opening it for writing
  // would be; renaming over it would not ask.
  if (replacing && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
    return Fail(why, errno);

  const std::string folder = FolderOf(target);
  const std::string prefix = TemporaryPrefix(target);
  SweepTemporaries(folder, prefix);
  static std::atomic<unsigned> serial{0};
  std::string tmp;
  int created = -1;
  for (int attempt = 0; attempt < 100 && created < 0; ++attempt) {
    tmp = folder + "/" + prefix + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    // Private from the start when it replaces a file: permissions are checked
    // when a file is opened, so one opened before the mode was narrowed could
    // read the new text of a private file. A new file may be read by whom
    // the umask allows anyway.
    created = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                     replacing ? 0600 : 0666);
    if (created < 0 && errno != EEXIST) break;
  }
  if (created < 0) {
    // Replacing needs a new file in the folder: a writable file in a folder
    // this user may not add to cannot be written this way, and it is the
    // folder that has to change.
    const int error = errno;
    if (error != EACCES && error != EPERM && error != EROFS) return Fail(why, error);
    const std::string cause = " in its folder " + folder + " (" + ErrnoText(error) + ")";
    return Fail(why, error,
                replacing ? "a new file cannot be created" + cause + ", which replacing it needs"
                          : "it cannot be created" + cause);
  }
  UniqueFd fd(created);
  // Held while it is written: a sweep from another process namespace, to
  // which this process id means nothing, leaves it alone.
  (void)::flock(fd.get(), LOCK_EX | LOCK_NB);
  const auto failAndRemove = [&](int error) {
    ::unlink(tmp.c_str());
    return Fail(why, error);
  };
  if (replacing) {
    // The owner where the system lets us (an administrator writing a user's
    // file), then the mode, which a change of owner may have cleared.
    // An ordinary user may not give a file away (EPERM): the group at least
    // is kept where the user belongs to it, so that it keeps its readers.
    // Any other failure (an id the file system cannot hold) refuses the write.
    if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd.get(), old.st_uid, old.st_gid) != 0 &&
        (errno != EPERM ||
         (::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) != 0 && errno != EPERM)))
      return failAndRemove(errno);
    (void)::fchmod(fd.get(), old.st_mode & 07777);
  }
  if (!WriteAll(fd.get(), text) || ::fsync(fd.get()) != 0) return failAndRemove(errno);
  // Closed before the rename, so that an error the close reports (NFS) keeps
  // the old file; a sweep leaves the file alone while this process lives.
  if (!fd.Close()) return failAndRemove(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return failAndRemove(errno);
  // The rename itself survives a power cut once the folder is synced.
  UniqueFd folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd.get() >= 0) (void)::fsync(folderFd.get());
  return true;
}

void RemoveTreeAt(int dirFd, const char* name) {
  if (::unlinkat(dirFd, name, 0) == 0 || (errno != EISDIR && errno != EPERM)) return;
  const int sub = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub >= 0) {
    if (DIR* d = ::fdopendir(sub)) {
      while (const dirent* e = ::readdir(d)) {
        const std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        RemoveTreeAt(::dirfd(d), e->d_name);
      }
      ::closedir(d);
    } else {
      ::close(sub);
    }
  }
  ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

namespace {

// The latest change of the folder `dirFd` or of anything below it.
time_t NewestChange(int dirFd, time_t newest, int depth) {
  DIR* d = ::fdopendir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
  if (!d) return newest;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    newest = std::max(newest, st.st_mtime);
    if (S_ISDIR(st.st_mode) && depth > 0) {
      UniqueFd sub(
          ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.get() >= 0) newest = NewestChange(sub.get(), newest, depth - 1);
    }
  }
  ::closedir(d);
  return newest;
}

}  // namespace

void RemoveAbandonedFolders(int parentFd, const std::function<bool(std::string_view)>& isOurs,
                            long long staleSeconds, int depth) {
  std::vector<std::string> abandoned;
  DIR* d = ::fdopendir(::fcntl(parentFd, F_DUPFD_CLOEXEC, 0));
  if (!d) return;
  const time_t now = ::time(nullptr);
  while (const dirent* e = ::readdir(d)) {
    if (!isOurs(e->d_name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid())
      continue;
    UniqueFd folder(
        ::openat(::dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;  // held
    if (now - NewestChange(folder.get(), st.st_mtime, depth) > staleSeconds)
      abandoned.push_back(e->d_name);
  }
  ::closedir(d);
  for (const std::string& name : abandoned) RemoveTreeAt(parentFd, name.c_str());
}

int HoldFolder(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || ::flock(fd.get(), LOCK_SH | LOCK_NB) != 0) return -1;
  return fd.Release();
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
