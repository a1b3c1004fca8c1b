/*
 * Forks a child, gives it a small filled file system or a file size limit of 0, runs the caller's
 * functions there and turns the outcome into text. OnFullDisk gets its child's text through a
 * pipe, while KilledAtFirstWrite goes by the wait status alone. MakeStrangeSources needs no child
 * and makes its files directly in the caller's folder.
 */
#include "tests/support/full_disk.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace kq::testing {
namespace {

// Uses a single write call, because a namespace's uid_map and gid_map take their whole text in one
// write, and only once.
bool WriteText(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A private tmpfs over the folder, as root of a user namespace of our own.
bool MountSmallTmpfs(const std::string& folder) {
  // Read before unshare: inside the new namespace both ids read as the overflow id until the maps
  // are written.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
  // An unprivileged process may write gid_map only once setgroups is denied.
  WriteText("/proc/self/setgroups", "deny");
  if (!WriteText("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteText("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
    return false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0777") == 0;
}

// Fills the folder's file system until a write fails for want of space.
void Fill(const std::string& folder) {
  const std::string path = folder + "/filler";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  static const char block[4096] = {};
  while (::write(fd, block, sizeof block) > 0) {
  }
  // A whole block can fail while a few bytes still fit, so single bytes take up the rest.
  while (::write(fd, block, 1) > 0) {
  }
  ::close(fd);
}

// The system's text as the engine words it, starting lower case.
std::string ErrorText(int error) {
  std::string text = ::strerror(error);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

void SendAndExit(int fd, const std::string& text) {
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
  ::_exit(0);  // no exit handlers: the test program's own belong to the parent
}

std::string HowItEnded(int status) {
  if (WIFEXITED(status)) return "exited with " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
  return "ended";
}

}  // namespace

std::string OnFullDisk(const std::string& folder, const std::function<void()>& prepare,
                       const std::function<std::string(const std::string& reason)>& check) {
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child < 0) return "no child";
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string reason;
    if (MountSmallTmpfs(folder)) {
      prepare();
      Fill(folder);
      reason = ErrorText(ENOSPC);
    } else {
      // The old files come first, since a limit of 0 lets no regular file grow. The pipe is not
      // bound by it, so the result still gets through.
      prepare();
      ::signal(SIGXFSZ, SIG_IGN);
      const struct rlimit none { 0, 0 };
      ::setrlimit(RLIMIT_FSIZE, &none);
      reason = ErrorText(EFBIG);
    }
    SendAndExit(pipeFds[1], check(reason));
  }
  ::close(pipeFds[1]);
  std::string said;
  char buffer[4096];
  ssize_t n;
  // Reads to the end of the pipe before waiting for the child: one with more text than the pipe
  // holds would block in write while the parent sat in waitpid.
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) said.append(buffer, static_cast<size_t>(n));
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child that crashed sends no text, and "" would pass for a check that held, so its end is
  // reported instead.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child " + HowItEnded(status);
  return said;
}

bool KilledAtFirstWrite(const std::function<void()>& write, std::string& how) {
  const pid_t child = ::fork();
  if (child < 0) {
    how = "no child";
    return false;
  }
  if (child == 0) {
    const struct rlimit none { 0, 0 };
    ::setrlimit(RLIMIT_CORE, &none);
    ::signal(SIGXFSZ, SIG_DFL);
    ::setrlimit(RLIMIT_FSIZE, &none);
    // If this returns, the child exits with 0: `how` becomes "exited with 0" and the result is
    // false.
    write();
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  how = HowItEnded(status);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

std::vector<StrangeSource> MakeStrangeSources(const std::string& folder, long long hugeBytes) {
  const std::string fifo = folder + "/fifo", subfolder = folder + "/folder",
                    huge = folder + "/huge";
  std::vector<StrangeSource> sources;
  // Both calls fail on a name that exists, so a folder serves for one call. A failure here or
  // below gives an empty list.
  if (::mkfifo(fifo.c_str(), 0600) != 0 || ::mkdir(subfolder.c_str(), 0700) != 0) return sources;
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return sources;
  const bool sized = ::ftruncate(fd, static_cast<off_t>(hugeBytes)) == 0;
  ::close(fd);
  if (!sized) return sources;
  return {{"/dev/zero", "not a regular file"},
          {fifo, "not a regular file"},
          {subfolder, "is a folder"},
          {huge, "larger than"}};
}

}  // namespace kq::testing
