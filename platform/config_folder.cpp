#include "platform/config_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/class_registry.h"
#include "platform/host_info.h"
#include "platform/paths.h"
#include "platform/report_once.h"

// The install's folders relative to its prefix, as the build configured them.
#ifndef KQ_INSTALL_LIBDIR
#define KQ_INSTALL_LIBDIR "lib"
#endif
#ifndef KQ_INSTALL_SYSCONFDIR
#define KQ_INSTALL_SYSCONFDIR "etc"
#endif

namespace kq::platform {
namespace {

void Anchor() {}

std::string_view WithoutTrailingSlashes(std::string_view s) {
  while (s.size() > 1 && s.back() == '/') s.remove_suffix(1);
  return s;
}

// The configuration folder of the install this library was loaded from; the
// library moves with its prefix, so this follows wherever it was installed.
std::string OwnInstallConfigFolder() {
  const std::string self = ModulePathOf(reinterpret_cast<const void*>(&Anchor));
  if (self.empty()) return {};
  std::error_code ec;
  // Through links: /lib is often a link to /usr/lib.
  const std::filesystem::path real = std::filesystem::canonical(self, ec);
  if (ec) return {};
  return InstallConfigFolder(real.parent_path().string(), KQ_INSTALL_LIBDIR, KQ_INSTALL_SYSCONFDIR);
}

}  // namespace

std::string InstallConfigFolder(std::string_view libraryFolder, std::string_view libDir,
                                std::string_view sysconfDir) {
  libraryFolder = WithoutTrailingSlashes(libraryFolder);
  libDir = WithoutTrailingSlashes(libDir);
  while (!libDir.empty() && libDir.front() == '/') libDir.remove_prefix(1);
  if (libDir.empty() || libraryFolder.size() <= libDir.size() ||
      libraryFolder.substr(libraryFolder.size() - libDir.size()) != libDir ||
      libraryFolder[libraryFolder.size() - libDir.size() - 1] != '/')
    return {};
  // Without its closing "/": "" for the prefix "/".
  const std::string prefix(libraryFolder.substr(0, libraryFolder.size() - libDir.size() - 1));
  std::string folder;
  if (!sysconfDir.empty() && sysconfDir.front() == '/')
    folder = std::string(sysconfDir);
  else if (sysconfDir == "etc" && (prefix.empty() || prefix == "/usr"))
    folder = "/etc";
  else if (sysconfDir == "etc" && prefix.starts_with("/opt/"))
    folder = "/etc" + prefix;
  else
    folder = prefix + "/" + std::string(sysconfDir);
  return JoinPath(WithoutTrailingSlashes(folder), "kqserver");
}

std::string InstalledConfigFolder() {
  static const std::string installed = OwnInstallConfigFolder();
  return installed;
}

std::string ConfigFolder() {
  if (const char* env = std::getenv("KQ_CONFIG_DIR"); env && *env) return env;
  return InstalledConfigFolder();
}

std::string SettingsFilePath(std::string_view name, std::string_view fallbackFolder) {
  if (const std::string config = ConfigFolder(); !config.empty()) {
    const std::string path = FindExistingNativeFile(JoinPath(config, name));
    struct stat st {};
    // A file there that cannot even be looked at still counts: it is where
    // the administrator put the settings, and reading it says why it fails.
    if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return path;
  }
  return FindExistingNativeFile(JoinPath(fallbackFolder, name));
}

std::string UnreadableFileProblem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    return {};
  }
  if (errno == ENOENT) return {};
  return path + " cannot be read (" + std::error_code(errno, std::system_category()).message() +
         ")";
}

std::string EngineIniPath() {
  return SettingsFilePath("KqKB.INI", CurrentHost().ProgramFolder());
}

std::optional<IniFile> ReadEngineIni() {
  const std::string path = EngineIniPath();
  if (const std::string problem = UnreadableFileProblem(path); !problem.empty()) {
    ReportOnce("the engine's settings file " + problem);
    return std::nullopt;
  }
  // A file that opens may still not be read whole (a folder, a FIFO, a
  // device, one over the size bound): the reader holds it as empty, which
  // would let through what it forbids.
  IniFile ini(path);
  if (!ini.readError().empty()) {
    ReportOnce("the engine's settings file " + ini.path() + " cannot be read (" + ini.readError() +
               ")");
    return std::nullopt;
  }
  return ini;
}

}  // namespace kq::platform
