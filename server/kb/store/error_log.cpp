#include "server/kb/store/error_log.h"

#include <cstdio>
#include <ios>

#include "platform/paths.h"

namespace kq::kb {

std::string ErrorLogPath() {
  return platform::ToNativePath(std::string("c:\\") + "KqKB.log");
}

void AppendErrorLog(std::string_view line) {
  std::string path = ErrorLogPath();
  std::FILE* f = std::fopen(path.c_str(), "abe");  // "e": close-on-exec
  if (!f) return;
  bool ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
  ok = std::fwrite("\r\n", 1, 2, f) == 2 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok)
    throw std::ios_base::failure("I/O error writing " + platform::NativePathForMessage(path));
}

}  // namespace kq::kb
