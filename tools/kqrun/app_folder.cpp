/*
 * Turns a path as given into a name the engine can open, and tests existence on the path's raw
 * bytes.
 */
#include "tools/kqrun/app_folder.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/text_encoding.h"
#include "platform/whole_files.h"

namespace kq::kqrun {

bool EngineNameOf(const std::string& given, platform::HeldFolder& folder, std::string& name,
                  std::string& error) {
  std::string text, native;
  switch (platform::ReachFromEngine(given, text, native)) {
    case platform::EngineReach::kWhole:
      name = given;
      return true;
    case platform::EngineReach::kUnfit:
      error = "the file name holds characters the engine cannot take: " + given;
      return false;
    case platform::EngineReach::kThroughFolder:
      break;
  }
  if (!folder.Open(native)) {
    error = "cannot open the application's folder " + native + ": " + platform::ErrnoText(errno);
    return false;
  }
  // The folder's name ends in a slash, as "/proc/<pid>/fd/<n>/", and works only while `folder`
  // stays open, so the caller must keep it until the engine is done.
  name = folder.name() + platform::Cp1252ToUtf8(text);
  return true;
}

bool ExistsAsGiven(const std::string& given) {
  struct stat info {};
  // stat follows links: a dangling link counts as missing, a folder as existing.
  return !given.empty() && ::stat(given.c_str(), &info) == 0;
}

}  // namespace kq::kqrun
