// The step debugger: when the application file carries a debug header, the
// command runner stops before each line of the procedures it names and the
// user steps through them in the debugger's window. The engine keeps the
// window's state in each engine record (pages, current line, watches, the
// step-into and run flags) and hands the window itself to the caller's
// thread as an internal request (host_requests.h), like its other windows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::com {

struct DebugPage {
  std::string name;     // procedure name without dots, "_", module name
  std::string caption;  // the procedure's name
  std::vector<std::string> lines;
};

struct StepDebuggerState {
  bool stepInto = false;  // F7: the next procedure entered is stepped too
  bool runOn = false;     // F9: no more stops in the procedure being stepped
  std::vector<DebugPage> pages;
  std::string currentPage;
  int32_t currentLine = 0;
  std::string moduleName;            // looked up by the last page shown
  std::vector<std::string> watches;  // watch lines
  // The stepped procedure's context, for watches; only while a line is shown.
  proclang::tProcContext* context = nullptr;
};

// The run ends with this text when the user stops the debug session.
inline constexpr char kDebugStoppedText[] = "Debug session stopped";
inline constexpr char kDebugStopQuestion[] =
    "Debug Session in progress. Do you want to terminate ?";
// WaitForDebugCommand's result for a step or run command.
inline constexpr int32_t kDebugStepResult = 100;

// Lifecycle row: a loaded application starts with a fresh debugger.
void InitStepDebugger(tKqinstance& kq);

// The watch line of a newly added watch: the text, two blanks, ":", a blank.
std::string WatchLine(std::string_view watch);
// The page name of a procedure: its name with every "." removed, "_", the
// module name.
std::string DebugPageName(std::string_view procedureName, std::string_view moduleName);
// Splits the debug header's text by the string-list comma-text rules:
// entries end at a comma or a blank unless double-quoted ("" is a quote).
std::vector<std::string> SplitCommaText(std::string_view text);

// IsDebugTargetModule, ShowProcedureSource, ShowDebugLine and
// WaitForDebugCommand, which the command runner calls, are declared in
// server/commands/upcalls.h.

}  // namespace kq::com
