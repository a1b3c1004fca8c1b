#include "server/kb/store/error_log.h"

#include <cerrno>
#include <cstdio>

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

}  // namespace

std::string ErrorLogPath() {
  return platform::ToNativePath(std::string("c:\\") + "KqKB.log");
}

void AppendErrorLog(std::string_view line) {
  std::string folderError;
  if (!platform::MakeDriveRoot(folderError)) return ReportLost(folderError);
  std::string path = ErrorLogPath();
  std::FILE* f = std::fopen(path.c_str(), "abe");  // "e": close-on-exec
  if (!f)
    return ReportLost(platform::NativePathForMessage(path) + ": " + platform::ErrnoText(errno));
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  ok = std::fwrite("\r\n", 1, 2, f) == 2 && ok;
  ok = std::fclose(f) == 0 && ok;
  // A full disk under the log costs the line, never the call that logs it.
  if (!ok) ReportLost(platform::NativePathForMessage(path) + ": " + platform::ErrnoText(errno));
}

}  // namespace kq::kb
