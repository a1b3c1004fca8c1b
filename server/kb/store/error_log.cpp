#include "server/kb/store/error_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"
#include "platform/report_once.h"
#include "platform/user_folder.h"
#include "platform/whole_files.h"

namespace kq::kb {
namespace {

// A lost log is said once: a host that cannot write it would otherwise say
// so for every line.
void ReportLost(const std::string& why) {
  platform::ReportOnce("the error log cannot be written: " + why + "; its lines are lost");
}

// Opens the log to append, creating it; -1 with `why` when it cannot be
// opened or is not a regular file. O_NOFOLLOW: a link planted in place of the
// log would have the engine append to whatever it names; O_NONBLOCK: a FIFO
// there would hold the call.
int OpenLog(const std::string& path, std::string& why) {
  platform::UniqueFd fd(
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0666));
  struct stat info {};
  if (fd.get() >= 0 && ::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) return fd.Release();
  // The system's words for what O_NOFOLLOW and O_NONBLOCK refuse ("too many
  // levels of symbolic links", "no such device or address") tell nobody
  // what is in the way; what stands in the log's place does.
  const int error = errno;
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || S_ISREG(named.st_mode))
    why = platform::ErrnoText(error);
  else if (S_ISLNK(named.st_mode))
    why =
        "a symbolic link stands in its place, and the log is never written through one: "
        "remove the link";
  else if (S_ISDIR(named.st_mode))
    why = "a folder stands in its place: remove or rename the folder";
  else
    why = std::string(S_ISFIFO(named.st_mode) ? "a FIFO" : "a device") +
          " stands in its place, and the log is written only as a regular file: remove it";
  return -1;
}

off_t LogSize(int fd) {
  struct stat info {};
  return ::fstat(fd, &info) == 0 ? info.st_size : 0;
}

// One write with O_APPEND, so that the lines of several processes never
// interleave. A full disk under the log costs the line, never the call.
void AppendTo(const std::string& path, platform::UniqueFd&& log, const std::string& text,
              std::string& why) {
  if (log.get() >= 0 && platform::WriteAll(log.get(), text) && log.Close()) return;
  if (log.get() >= 0 || why.empty()) why = platform::ErrnoText(errno);
  ReportLost(platform::NativePathForMessage(path) + ": " + why);
}

}  // namespace

std::string ErrorLogPath() {
  return platform::ToNativePath(std::string("c:\\") + "KqKB.log");
}

void AppendErrorLog(std::string_view line) {
  std::string folderError;
  if (!platform::MakeDriveRoot(folderError)) return ReportLost(folderError);
  const std::string path = ErrorLogPath();
  std::string text(line);
  text += "\r\n";
  std::string why;
  platform::UniqueFd log(OpenLog(path, why));
  if (log.get() >= 0 && LogSize(log.get()) + static_cast<off_t>(text.size()) > kErrorLogMax) {
    // The full log becomes the old one, which it replaces; the lock makes one
    // process of several that find it full do so, and only while the name
    // still is the full file.
    (void)::flock(log.get(), LOCK_EX);
    struct stat held {
    }, named{};
    if (::fstat(log.get(), &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_ino == held.st_ino && named.st_dev == held.st_dev &&
        named.st_size + static_cast<off_t>(text.size()) > kErrorLogMax)
      (void)::rename(path.c_str(), (path + ".old").c_str());
    log.Close();
    return AppendTo(path, platform::UniqueFd(OpenLog(path, why)), text, why);
  }
  AppendTo(path, std::move(log), text, why);
}

}  // namespace kq::kb
