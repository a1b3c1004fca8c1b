/*
 * Keeps the state of a stepping session in the engine record and turns the user's answers into
 * results for the command runner. Showing a procedure's source creates or selects its page;
 * showing a line then moves the marker, remembers the procedure's context and refreshes the
 * watches. Waiting for a command sends a snapshot of that state to the host and repeats until an
 * answer resumes or ends the run. The context is only borrowed, so a line must be shown before
 * each wait, and the wait drops the pointer on its way out.
 */
#include "server/com/step_debugger.h"

#include <algorithm>
#include <utility>

#include "platform/host_info.h"
#include "platform/host_windows.h"
#include "platform/notifier.h"
#include "platform/text_case.h"
#include "server/com/host_requests.h"
#include "server/com/server_state.h"
#include "server/commands/upcalls.h"
#include "server/inference/upcalls.h"
#include "server/kb/items/module_index.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/proc_context.h"

namespace kq::com {
namespace {

// Limits both the watch text passed to the evaluator and the result kept from it. It also keeps
// the text's size within the uint16_t the evaluator takes.
constexpr size_t kWatchValueMax = 512;
constexpr uint16_t kWatchMode = 65530;

StepDebuggerState& Debugger(tKqinstance& kq) {
  return Server(kq).debugger;
}

// The pointer leads into the pages vector and is valid only until a page is added.
DebugPage* FindPage(StepDebuggerState& state, const std::string& name) {
  for (DebugPage& page : state.pages)
    if (page.name == name) return &page;
  return nullptr;
}

// The page name with the module looked up afresh, as each page is shown.
std::string PageNameFor(tKqinstance& kq, std::string_view procedureName) {
  StepDebuggerState& state = Debugger(kq);
  // Writes into the shared state on purpose: ViewOf shows the same module name in its status line.
  kb::GetModuleName(kq, state.moduleName);
  return DebugPageName(procedureName, state.moduleName);
}

// Status 0 with the quoted value (empty when there is nothing to evaluate
// it in), -1 when the evaluator rejects the name.
int EvaluateWatch(tKqinstance& kq, std::string_view name, std::string& value) {
  value.clear();
  const std::string_view trimmed = kb::TrimBlanks(name);
  StepDebuggerState& state = Debugger(kq);
  // Without a context, as between two waits, a watch is not an error; the empty value makes
  // RefreshWatches show "N/A".
  if (trimmed.empty() || !IsApplicationLoaded(kq) || !state.context) return 0;
  const std::string text(trimmed.substr(0, kWatchValueMax));
  std::string result;
  kb::tError error;
  bool ok = false;
  // A standard exception from the evaluator counts as a rejected name, so a mistyped watch does
  // not end the run being debugged.
  try {
    ok = proclang::EvaluateStringExpression(kq, text.data(), static_cast<uint16_t>(text.size()),
                                            *state.context, result, kWatchMode, error);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) {
    value = dialogs::QuoteString(kq, "");
    return -1;
  }
  if (result.size() > kWatchValueMax) result.resize(kWatchValueMax);
  value = dialogs::QuoteString(kq, result);
  return 0;
}

// Each line is both the input and the output: the name before the first colon is evaluated again
// and the text after it replaced.
void RefreshWatches(tKqinstance& kq) {
  for (std::string& line : Debugger(kq).watches) {
    const size_t colon = line.find(':');
    const std::string_view name =
        std::string_view(line).substr(0, colon == std::string::npos ? line.size() : colon);
    std::string value;
    if (EvaluateWatch(kq, name, value) != 0) continue;  // keeps its old value
    // Keeps the name, the colon and the blank after it. For "x  : 5" the colon is at 3, so the
    // first 5 characters stay and the new value follows. The minimum covers a line that ends at
    // its colon.
    const size_t keep = colon == std::string::npos ? line.size() : std::min(line.size(), colon + 2);
    line = line.substr(0, keep) + (value.empty() ? "N/A" : value);
  }
}

// The first argument starting with "-KM" in either case gives the caption, so "-kmStock" yields
// "Stock". The search starts at 1 to pass over the program's own name.
std::string WindowCaption() {
  const std::vector<std::string> args = platform::CurrentHost().CommandLine();
  for (size_t i = 1; i < args.size(); ++i)
    if (platform::UpperCase(args[i].substr(0, 3)) == "-KM") return args[i].substr(3);
  return platform::kDebugWindowCaption;
}

// Copies everything the window needs, so the host works on a snapshot and not on the engine's
// state. When the current page is not found, the page fields keep their defaults.
platform::DebugWindowView ViewOf(tKqinstance& kq) {
  StepDebuggerState& state = Debugger(kq);
  platform::DebugWindowView view;
  view.caption = WindowCaption();
  for (const DebugPage& page : state.pages) view.pageNames.push_back(page.name);
  if (const DebugPage* page = FindPage(state, state.currentPage)) {
    view.pageName = page->name;
    view.pageCaption = page->caption;
    view.lines = page->lines;
  }
  view.currentLine = state.currentLine;
  view.watches = state.watches;
  view.status = "Knowledge Module : " + state.moduleName;
  return view;
}

}  // namespace

void InitStepDebugger(tKqinstance& kq) {
  // Drops pages, watches, flags and the context pointer together, so nothing refers to a previous
  // application.
  Debugger(kq) = StepDebuggerState();
}

std::string WatchLine(std::string_view watch) {
  return std::string(watch) + "  : ";
}

// For example, "Stock.Check" in module "main" gives "StockCheck_main".
std::string DebugPageName(std::string_view procedureName, std::string_view moduleName) {
  std::string name;
  for (char c : procedureName)
    if (c != '.') name += c;
  return name + "_" + std::string(moduleName);
}

// The text `a, "b,c",` gives three entries: "a", "b,c" and an empty one. A quoted entry without
// its closing quote runs to the end of the text.
std::vector<std::string> SplitCommaText(std::string_view text) {
  std::vector<std::string> entries;
  size_t i = 0;
  // The cast keeps bytes above 127 from comparing as negative, which would make them blanks where
  // char is signed.
  auto blank = [&](size_t k) { return static_cast<unsigned char>(text[k]) <= ' '; };
  while (i < text.size() && blank(i)) ++i;
  while (i < text.size()) {
    std::string entry;
    if (text[i] == '"') {
      ++i;
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            entry += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        entry += text[i++];
      }
    } else {
      while (i < text.size() && text[i] != ',' && !blank(i)) entry += text[i++];
    }
    entries.push_back(std::move(entry));
    while (i < text.size() && blank(i)) ++i;
    if (i < text.size() && text[i] == ',') {
      ++i;
      while (i < text.size() && blank(i)) ++i;
      if (i == text.size()) entries.emplace_back();  // a closing comma: one empty entry
    }
  }
  return entries;
}

// The first entry carries the file after its colon, and the name up to the first dot must equal
// the current module. With "x:stock.kb,Check" loaded as module "STOCK", procedure "check" is a
// target. Without a colon the file is empty and matches only a blank module name.
bool IsDebugTargetModule(tKqinstance& kq, std::string_view debugList,
                         std::string_view procedureName) {
  const std::vector<std::string> entries = SplitCommaText(debugList);
  if (entries.empty()) return false;
  const std::string& first = entries.front();
  const size_t colon = first.find(':');
  std::string_view file =
      colon == std::string::npos ? std::string_view() : std::string_view(first).substr(colon + 1);
  file = file.substr(0, file.find('.'));
  std::string module;
  kb::GetModuleName(kq, module);
  if (platform::UpperCase(kb::TrimBlanks(file)) != platform::UpperCase(kb::TrimBlanks(module)))
    return false;
  return std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return platform::EqualsNoCase(entry, procedureName);
  });
}

void ShowProcedureSource(tKqinstance& kq, std::string_view procedureName,
                         const std::vector<std::string>& lines) {
  StepDebuggerState& state = Debugger(kq);
  const std::string name = PageNameFor(kq, procedureName);
  // A page that already exists keeps its first lines and caption; the new `lines` are then
  // ignored.
  if (!FindPage(state, name)) state.pages.push_back({name, std::string(procedureName), lines});
  state.currentPage = name;
  state.currentLine = 0;
}

void ShowDebugLine(tKqinstance& kq, std::string_view procedureName, int32_t totalLines,
                   proclang::tProcContext& context, int32_t remainingLines) {
  StepDebuggerState& state = Debugger(kq);
  const std::string name = PageNameFor(kq, procedureName);
  // Set before the page lookup and held as a bare pointer, so the context must stay alive until
  // WaitForDebugCommand ends.
  state.context = &context;
  const DebugPage* page = FindPage(state, name);
  if (!page) return;  // never shown: nothing to select
  state.currentPage = name;
  // The runner counts down the lines left: 10 in total with 7 remaining gives index 3, counted
  // from 0. The 64-bit subtraction cannot overflow, and an index outside the page leaves the
  // marker where it was.
  const int64_t index = int64_t{totalLines} - remainingLines;
  if (index >= 0 && index < static_cast<int64_t>(page->lines.size()))
    state.currentLine = static_cast<int32_t>(index);
  RefreshWatches(kq);
}

// Returns only for a step or run answer and leaves by exception when the session ends. Watch
// changes and a declined stop ask again, each time with a newly built view.
int32_t WaitForDebugCommand(tKqinstance& kq) {
  StepDebuggerState& state = Debugger(kq);
  // The destructor clears the context on every way out, including the throw below and errors from
  // the host calls, so no later watch evaluation uses a procedure that has ended.
  struct ForgetContext {
    StepDebuggerState& state;
    ~ForgetContext() { state.context = nullptr; }
  } forget{state};
  for (;;) {
    const platform::DebugAnswer answer = AskHostDebugCommand(kq, ViewOf(kq));
    switch (answer.command) {
      case platform::DebugCommand::StepInto:
        state.stepInto = true;
        return kDebugStepResult;
      case platform::DebugCommand::StepOver:
        return kDebugStepResult;
      case platform::DebugCommand::Run:
        state.runOn = true;
        return kDebugStepResult;
      case platform::DebugCommand::Stop:
        // This break leaves the switch, not the loop: any answer but yes shows the window again. A
        // yes falls through to the same ending as closing the window, which asks nothing.
        if (AskHostQuestion(kq, kDebugStopQuestion, "Confirm") != platform::IDYES) break;
        [[fallthrough]];
      case platform::DebugCommand::Close:
        // The debugged run ends; the host and its other server objects go on.
        throw kb::EngineRunEnd{kDebugStoppedText};
      case platform::DebugCommand::AddWatch:
        if (!kb::TrimBlanks(answer.watch).empty()) {
          // Only a blank watch is refused; the text is stored as typed, since EvaluateWatch trims
          // it at each evaluation.
          state.watches.push_back(WatchLine(answer.watch));
          RefreshWatches(kq);
        }
        break;
      case platform::DebugCommand::DeleteWatch:
        // The index comes from the host's window, so it is checked against the present list before
        // the erase; one out of range changes nothing.
        if (answer.watchIndex >= 0 &&
            answer.watchIndex < static_cast<int32_t>(state.watches.size()))
          state.watches.erase(state.watches.begin() + answer.watchIndex);
        break;
    }
  }
}

bool DebugStepIntoSet(const tKqinstance& kq) {
  return Server(kq).debugger.stepInto;
}

bool DebugRunSet(const tKqinstance& kq) {
  return Server(kq).debugger.runOn;
}

// WaitForDebugCommand only ever raises these flags, so an earlier step-into or run answer stays in
// force until this is called.
void ClearDebugStepFlags(tKqinstance& kq) {
  Server(kq).debugger.stepInto = false;
  Server(kq).debugger.runOn = false;
}

}  // namespace kq::com
