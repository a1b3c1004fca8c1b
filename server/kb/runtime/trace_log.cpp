#include "server/kb/runtime/trace_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/paths.h"
#include "platform/report_once.h"
#include "platform/text_case.h"
#include "platform/whole_files.h"

namespace kq::kb {
namespace {

struct TraceState {
  // Unbuffered: each line goes out whole in one write, so a full disk loses
  // whole lines and never leaves half of one waiting for the next.
  int fd = -1;
  std::string path;  // for messages
  bool wanted = false;
  std::string fixedModule;
  std::string mainFile;
  std::vector<std::pair<std::string, std::string>> modules;  // file name, module name
};

std::mutex g_mutex;
TraceState g_trace;

// A trace that cannot be written costs its lines, never the traced call; it
// is said once, or a busy host would say it for every line.
void ReportLost(std::string_view path, int error) {
  platform::ReportOnce("the trace cannot be written: " + std::string(path) + ": " +
                       platform::ErrnoText(error) + "; its lines are lost");
}

void CloseLocked() {
  if (g_trace.fd >= 0) ::close(g_trace.fd);
  g_trace.fd = -1;
}

void OpenLocked(std::string_view fileName) {
  CloseLocked();
  std::string native;
  // The name comes from application text: one path helper for every such name.
  if (!platform::ApplicationFilePath(fileName, native))
    return platform::ReportOnce("the trace cannot be written: its file name holds a NUL");
  g_trace.path = platform::NativePathForMessage(native);
  g_trace.fd = ::open(native.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (g_trace.fd < 0) ReportLost(g_trace.path, errno);
}

std::string ModuleNameLocked(std::string_view fileName) {
  if (!g_trace.fixedModule.empty()) {
    if (platform::EqualsNoCase(fileName, g_trace.mainFile)) return g_trace.fixedModule;
    for (const auto& [file, module] : g_trace.modules)
      if (platform::EqualsNoCase(file, fileName)) return module;
    // A file neither main nor chained to: named as without a fixed name.
  }
  std::string name = platform::ExtractFileName(fileName);
  // The extension goes with its dot whatever its length (".KQA" and ".KQAM").
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return name;
}

}  // namespace

void OpenTraceLog(std::string_view fileName) {
  std::lock_guard lock(g_mutex);
  OpenLocked(fileName);
}

void CloseTraceLog() {
  std::lock_guard lock(g_mutex);
  CloseLocked();
}

bool TraceOn() {
  std::lock_guard lock(g_mutex);
  return g_trace.fd >= 0;
}

bool TraceWanted() {
  std::lock_guard lock(g_mutex);
  return g_trace.wanted;
}

void WriteTraceLine(uint32_t tick, std::string_view fileName, std::string_view item,
                    std::string_view kind, std::string_view phase, std::string_view detail) {
  std::lock_guard lock(g_mutex);
  if (g_trace.fd < 0) return;
  std::string line = std::to_string(tick);
  line += '\t';
  line += ModuleNameLocked(fileName);
  line += '.';
  line += item;
  line += '\t';
  line += kind;
  line += '\t';
  if (!detail.empty()) {
    line += detail;
    line += '\t';
  }
  line += phase;
  line += "\r\n";
  if (!platform::WriteAll(g_trace.fd, line)) ReportLost(g_trace.path, errno);
}

void SetUpTraceFromCommandLine(const std::vector<std::string>& args, std::string_view appFileName,
                               uint32_t tick) {
  std::lock_guard lock(g_mutex);
  std::string fileName;
  bool wanted = false;
  if (args.size() > 2 && platform::UpperCase(args[2]) == "/TRACE") {
    wanted = true;
    fileName = platform::ExtractFilePath(appFileName) + "Trace_" + std::to_string(tick) + ".log";
  } else {
    for (size_t i = 1; i < args.size(); ++i) {
      std::string_view a = args[i];
      if (a.starts_with("-TRACEDIR")) {
        wanted = true;
        fileName = std::string(a.substr(9)) + "\\Trace_" + std::to_string(tick) + ".log";
      } else if (a.starts_with("-KM")) {
        g_trace.fixedModule = std::string(a.substr(3));
      }
    }
  }
  if (!wanted) return;
  // Once switched on, the trace stays on for the process.
  g_trace.wanted = true;
  if (g_trace.fd < 0) OpenLocked(fileName);
}

void NoteTraceMainFile(std::string_view appFileName) {
  std::lock_guard lock(g_mutex);
  if (g_trace.mainFile.empty()) g_trace.mainFile = std::string(appFileName);
}

void AddTraceModule(std::string_view fileName, std::string_view moduleName) {
  std::lock_guard lock(g_mutex);
  g_trace.modules.emplace_back(std::string(fileName), std::string(moduleName));
}

std::string TraceModuleName(std::string_view fileName) {
  std::lock_guard lock(g_mutex);
  return ModuleNameLocked(fileName);
}

void ClearTraceSettings() {
  std::lock_guard lock(g_mutex);
  CloseLocked();
  g_trace = TraceState{};
}

}  // namespace kq::kb
