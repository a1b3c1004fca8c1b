#include <dlfcn.h>

#include <filesystem>

#include "platform/paths.h"
#include "server/com/server_class.h"
#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/xserver.h"
#include "server/kb/store/app_file_state.h"

namespace kq::com {
namespace {

// A folder as the engine keeps it: with a final separator. A Windows-style
// folder keeps its own separator, so what a client stores reads back as it
// wrote it.
std::string WithFinalSeparator(const std::string& path) {
  if (path.ends_with('/') || path.ends_with('\\')) return path;
  const bool windows = path.find('\\') != std::string::npos && path.find('/') == std::string::npos;
  return path + (windows ? '\\' : '/');
}

}  // namespace

std::string XServer::KQApath() const {
  return Server(*kq_).kqaPath;
}

void XServer::SetKQApath(const std::string& path) {
  RecordStateLogCall(*kq_, kLogKQApath, {path});
  if (!path.empty()) Server(*kq_).kqaPath = WithFinalSeparator(path);
}

std::string XServer::MapPath() const {
  return kb::AppFile(*kq_).mapPath;
}

void XServer::SetMapPath(const std::string& path) {
  RecordStateLogCall(*kq_, kLogMapPath, {path});
  if (!path.empty()) kb::AppFile(*kq_).mapPath = WithFinalSeparator(path);
}

std::string XServer::WebSessionID() const {
  return Server(*kq_).webSessionId;
}

void XServer::SetWebSessionID(const std::string& id) {
  Server(*kq_).webSessionId = id;
}

std::string XServer::GetCurrentKQA() const {
  return kb::AppFile(*kq_).appFileName;
}

int32_t XServer::InterfaceVersion() const {
  return kInterfaceVersion;
}

std::string XServer::ModuleFileName() const {
  return platform::NativePathForMessage(ModuleFilePath());
}

std::string XServer::ModuleFilePath() {
  Dl_info info{};
  // Any function of this library names the file it was loaded from.
  if (!dladdr(reinterpret_cast<void*>(&WithFinalSeparator), &info) || !info.dli_fname) return {};
  // The loader keeps the name it was given, which may be relative.
  std::error_code ec;
  std::filesystem::path full = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? info.dli_fname : full.string();
}

int32_t XServer::ClientVersion() const {
  return Server(*kq_).clientVersion;
}

void XServer::SetClientVersion(int32_t version) {
  RecordStateLogCall(*kq_, kLogClientVersion, {version});
  Server(*kq_).clientVersion = version;
}

}  // namespace kq::com
