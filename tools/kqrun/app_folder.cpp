#include "tools/kqrun/app_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/text_encoding.h"

namespace kq::kqrun {

bool NameThroughFolder(const std::string& given, std::string& name, std::string& error) {
  std::string engineText;
  name = given;
  if (platform::Utf8ToCp1252Exact(given, engineText)) return true;
  const std::filesystem::path path(given);
  const std::string own = path.filename().string();
  if (own.empty() || !platform::Utf8ToCp1252Exact(own, engineText)) return true;
  const std::string folder = path.parent_path().string();
  if (::chdir(folder.empty() ? "/" : folder.c_str()) != 0) {
    error = "cannot enter the application's folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  name = own;
  return true;
}

bool ExistsAsGiven(const std::string& given) {
  struct stat info {};
  return !given.empty() && ::stat(given.c_str(), &info) == 0;
}

}  // namespace kq::kqrun
