// Windows that the engine itself opens (the pre-compile question, the file
// choice, the progress caption, the runtime checking report and the step
// debugger). The engine
// thread never shows them: it hands each as an internal request to the
// caller's thread, which asks the host's service installed here. A host
// without windows installs none, and the requests are refused honestly.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq::platform {

// What the step debugger's window shows while it waits: the engine keeps the
// window's state and describes it whole at each wait.
struct DebugWindowView {
  std::string caption;                 // "Debug Window", or the host's "-KM" argument
  std::vector<std::string> pageNames;  // one page per procedure and module, oldest first
  std::string pageName;                // the page shown
  std::string pageCaption;             // its procedure's name
  std::vector<std::string> lines;      // its source lines
  int32_t currentLine = 0;             // the selected line, from 0
  std::vector<std::string> watches;    // watch lines: the text, "  : ", the value
  std::string status;                  // "Knowledge Module : " and the module name
};

enum class DebugCommand : uint8_t {
  StepInto,     // F7
  StepOver,     // F8
  Run,          // F9: no further stops in this procedure
  Stop,         // the Stop button; the engine asks for confirmation
  Close,        // the window's close box: stops without asking
  AddWatch,     // with the text the user typed
  DeleteWatch,  // with the index of the selected watch line
};

struct DebugAnswer {
  DebugCommand command = DebugCommand::Run;
  std::string watch;        // AddWatch
  int32_t watchIndex = -1;  // DeleteWatch
};

inline constexpr char kDebugWindowCaption[] = "Debug Window";
inline constexpr char kAddWatchCaption[] = "Add Watch Variable";
inline constexpr char kAddWatchPrompt[] = "Enter Watch Variable Name :";

class HostWindows {
 public:
  virtual ~HostWindows() = default;
  // A question with the buttons Yes, No and Cancel; the answer is IDYES, IDNO
  // or IDCANCEL (platform/notifier.h). Texts are Windows-1252.
  virtual int Question(std::string_view text, std::string_view caption) = 0;
  // A file to open, offered through a filter of "description|patterns" pairs
  // joined by "|". False when the user chose none.
  virtual bool ChooseFile(std::string_view filter, std::string& chosen) = 0;
  // Shows the progress window with this caption, or updates it; an empty
  // caption closes it.
  virtual void Progress(std::string_view caption) = 0;
  // A report text (lines joined by CR LF) under its caption; returns when the
  // user has closed it.
  virtual void ShowReport(std::string_view caption, std::string_view text) = 0;
  // The step debugger's window, modal until the user gives a command. A host
  // without it lets the run go on (Run).
  virtual DebugAnswer WaitForDebugCommand(const DebugWindowView& view) {
    (void)view;
    return DebugAnswer{};
  }
};

// The process-wide service; nullptr (the default) when the host has none.
HostWindows* CurrentHostWindows();
void SetHostWindows(HostWindows* windows);

// Installs a service for its lifetime and restores the one before it, so that
// scopes nest. The caller keeps the service alive meanwhile.
class ScopedHostWindows {
 public:
  explicit ScopedHostWindows(HostWindows* windows);
  ~ScopedHostWindows();
  ScopedHostWindows(const ScopedHostWindows&) = delete;
  ScopedHostWindows& operator=(const ScopedHostWindows&) = delete;

 private:
  HostWindows* previous_;
};

}  // namespace kq::platform
