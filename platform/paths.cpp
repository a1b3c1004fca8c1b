/*
 * Maps file names in engine text to native UTF-8 paths and back, and finds the file they mean on
 * disk. A name passes the NUL check, then the conversion of encoding, slashes and drive, then a
 * lookup that falls back to scanning the folder without regard to letter case. The drive root is
 * the only shared state; it is set or chosen on first use under one mutex. A lookup that finds
 * nothing returns the mapped path, so the caller learns of a missing file when it opens it.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/report_once.h"
#include "platform/text_case.h"
#include "platform/text_encoding.h"
#include "platform/user_folder.h"

namespace kq::platform {
namespace {

std::mutex g_mutex;
std::string g_driveRoot;  // empty: not yet chosen

std::string DefaultDriveRoot() {
  if (const char* env = std::getenv("KQ_DRIVE_ROOT"); env && *env) return env;
  std::string folder, error;
  if (UserDataFolder(folder, error)) return JoinPath(folder, "drive");
  ReportOnce("no folder for the drive root (c:\\) can be trusted: " + error +
             "; set HOME or KQ_DRIVE_ROOT");
  return JoinPath(kUnusableFolder, "drive");
}

// A letter and a colon are enough: "c:a.txt" counts too and maps to the same file as "c:\a.txt".
bool IsDriveRooted(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' &&
         ((p[0] >= 'a' && p[0] <= 'z') || (p[0] >= 'A' && p[0] <= 'Z'));
}

}  // namespace

// An empty folder brings the default back: the next DriveRoot call takes it as not yet chosen.
void SetDriveRoot(std::string folder) {
  std::lock_guard lock(g_mutex);
  g_driveRoot = std::move(folder);
}

std::string DriveRoot() {
  std::lock_guard lock(g_mutex);
  if (g_driveRoot.empty()) g_driveRoot = DefaultDriveRoot();
  return g_driveRoot;
}

// "/srv/" and "/a" give "/srv/a". An empty folder gives the name without its leading slashes, so
// "/a" becomes the relative "a".
std::string JoinPath(std::string_view folder, std::string_view name) {
  std::string out(folder);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.empty()) return std::string(name);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string ToNativePath(std::string_view path) {
  // Both encodings keep ASCII as it is, so the drive and the separators are
  // found the same before and after the conversion.
  std::string p = Cp1252ToUtf8(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  // The drive root is native already: it is joined after the conversion.
  if (IsDriveRooted(p)) return JoinPath(DriveRoot(), std::string_view(p).substr(2));
  return p;
}

bool FromNativePath(std::string_view native, std::string& path) {
  return Utf8ToCp1252Exact(native, path);
}

std::string NativePathForMessage(std::string_view native) {
  return Utf8ToCp1252(native);
}

std::string FindExistingFile(std::string_view path) {
  return FindExistingNativeFile(ToNativePath(path));
}

std::string FindExistingNativeFile(std::string_view nativePath) {
  namespace fs = std::filesystem;
  std::string native(nativePath);
  std::error_code ec;
  if (fs::exists(native, ec)) return native;
  fs::path p(native);
  fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
  std::string wanted;
  // Letter case is the engine's: a name it cannot hold is only ever found exactly.
  if (!FromNativePath(p.filename().string(), wanted) || wanted.empty()) return native;
  // Only the last part of the path is matched this way; the folder must exist as spelled. With
  // several matches the first in directory order wins, and a folder that cannot be read ends the
  // scan through ec.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    std::string text;
    if (FromNativePath(name, text) && EqualsNoCase(text, wanted)) {
      // A bare name stays bare instead of gaining the "./" that was only needed for the scan.
      return p.has_parent_path() ? (p.parent_path() / name).string() : name;
    }
  }
  return native;
}

bool ApplicationFilePath(std::string_view name, std::string& native) {
  native.clear();
  // The system's file calls stop at a NUL, so "a.txt\0.bmp" would pass as one name and open
  // another.
  if (name.find('\0') != std::string_view::npos) return false;
  native = FindExistingFile(name);
  return true;
}

bool GivenFilePath(std::string_view name, std::string& native) {
  native.clear();
  if (name.find('\0') != std::string_view::npos) return false;
  std::string exact = Cp1252ToUtf8(name);
  std::error_code ec;
  if (!exact.empty() && std::filesystem::exists(exact, ec)) {
    native = std::move(exact);
    return true;
  }
  return ApplicationFilePath(name, native);
}

namespace {
// For "c:\dir\a.txt" this is 7, the index of "a". Without a separator it is 0, so the whole text
// is the file name and the folder part is empty.
size_t AfterLastSeparator(std::string_view path) {
  size_t pos = path.find_last_of("\\/:");
  return pos == std::string_view::npos ? 0 : pos + 1;
}
}  // namespace

std::string ExtractFileName(std::string_view path) {
  return std::string(path.substr(AfterLastSeparator(path)));
}

std::string ExtractFilePath(std::string_view path) {
  return std::string(path.substr(0, AfterLastSeparator(path)));
}

bool IsPlainFileName(std::string_view name) {
  // The explicit length 4 keeps the NUL in the searched set; a plain literal would end before it.
  return !name.empty() && name.find_first_of(std::string_view("/\\:\0", 4)) == name.npos &&
         name.find("..") == name.npos;
}

}  // namespace kq::platform
