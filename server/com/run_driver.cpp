#include "server/com/run_driver.h"

#include <exception>

#include "platform/host_info.h"
#include "platform/notifier.h"
#include "platform/text_case.h"
#include "server/com/checking_report.h"
#include "server/com/host_requests.h"
#include "server/commands/procedure_calls.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/cud_list.h"
#include "server/dialogs/stops.h"
#include "server/dialogs/upcalls.h"
#include "server/dialogs/watchdog.h"
#include "server/engine/instance.h"
#include "server/engine/lifecycle.h"
#include "server/inference/back_stack.h"
#include "server/inference/hierarchy_log.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_operations.h"
#include "server/proclang/proc_context.h"

namespace kq::com {
namespace {

constexpr size_t kHostCompileArgument = 5;  // the fifth argument after the program
constexpr char kCompileSwitch[] = "-COMPILE";
constexpr char kSlowSuffix[] = " [This can take some time]";

bool IsPreCompileRun() {
  const std::vector<std::string> args = platform::CurrentHost().CommandLine();
  return args.size() > kHostCompileArgument && args[kHostCompileArgument] == kCompileSwitch;
}

// Letters, digits and the underscore make up a name.
bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// `upperName` occurs in `upperText` as a whole word at least once.
bool UsedAsWord(std::string_view upperText, std::string_view upperName) {
  for (size_t at = upperText.find(upperName); at != std::string_view::npos;
       at = upperText.find(upperName, at + 1)) {
    const size_t end = at + upperName.size();
    const bool before = at > 0 && IsNameChar(upperText[at - 1]);
    const bool after = end < upperText.size() && IsNameChar(upperText[end]);
    if (!before && !after) return true;
  }
  return false;
}

// Where the line after the one starting at `from` starts; the text's size
// at the last line. Line breaks are CR LF, LF or CR.
size_t NextLineStart(std::string_view text, size_t from, size_t& lineEnd) {
  size_t at = text.find_first_of("\r\n", from);
  if (at == std::string_view::npos) {
    lineEnd = text.size();
    return text.size();
  }
  lineEnd = at;
  if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') return at + 2;
  return at + 1;
}

std::string JoinCommas(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& n : names) {
    if (!joined.empty()) joined += ',';
    joined += n;
  }
  return joined;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string joined;
  for (const std::string& l : lines) {
    if (!joined.empty()) joined += "\r\n";
    joined += l;
  }
  return joined;
}

std::string Caption(const std::string& what) {
  return "Runtime Checking : " + what + kSlowSuffix;
}

// One runnable item of the report; an error that escapes it becomes a line
// of the report and the check goes on. A stop of the engine thread passes.
template <typename Fn>
void CheckItem(tKqinstance& kq, const std::string& name, Fn&& run) {
  try {
    run();
  } catch (const std::exception& e) {
    AddCheckingReportLine(kq, name + " : " + e.what());
  }
}

void CheckObjectEvents(tKqinstance& kq, int32_t position, bool* replay) {
  kb::TItemRef ref;
  if (!kb::MakeItemRef(kq, position, ref)) return;
  const kb::TItemId id = kb::GetItemEntry(kq, position)->id;
  const std::string itemName = kb::GetItemEntry(kq, position)->name;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj || !kb::HasEvents(*obj.get())) return;
  for (kb::TEventEntry& event : obj->events) {
    const std::string whole = (itemName + ".").substr(0, 41) + event.name;
    FindUnusedVariables(kq, event.code, event.language, whole.substr(0, 81));
    ShowHostProgress(kq, Caption(itemName + "." + event.name));
    CheckItem(kq, whole, [&] {
      proclang::tProcContext context;
      proclang::InitProcContext(context, id, event.eventNumber, replay);
      commands::RunEventCode(kq, id, event, nullptr, context);
    });
  }
}

}  // namespace

std::string DecodeDataLine(const std::string& fileName) {
  std::string quoted;
  for (char c : fileName) {
    if (c == '\'') quoted += '\'';
    quoted += c;
  }
  std::string extension;
  const size_t dot = fileName.find_last_of('.');
  const size_t slash = fileName.find_last_of("/\\");
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    extension = fileName.substr(dot + 1);
  return "@DecodeData '" + quoted + "', FILE, " + extension;
}

std::vector<std::string> UnusedVariableNames(std::string_view text, uint8_t language) {
  const bool basic = language == kb::kProcedureBasic;
  const std::string_view comment = basic ? "'" : "@REM ";
  const std::string_view declaration = basic ? "DIM " : "@DIM ";
  const std::string upperText = platform::UpperCase(text);
  std::vector<std::string> unused;
  size_t lineEnd = 0;
  for (size_t start = 0; start < text.size();) {
    const size_t next = NextLineStart(text, start, lineEnd);
    // Every search sees only the lines after the declaring one.
    const std::string_view later = std::string_view(upperText).substr(next);
    const std::string_view upperLine =
        Trim(std::string_view(upperText).substr(start, lineEnd - start));
    const std::string_view line = Trim(text.substr(start, lineEnd - start));
    start = next;
    if (upperLine.starts_with(comment)) continue;
    const size_t word = upperLine.find(declaration);
    if (word == std::string_view::npos) continue;
    // `line` and `upperLine` have the same length and trimming.
    std::string_view rest = Trim(line.substr(word + declaration.size()));
    for (size_t sep = rest.find_first_of(",:"); sep != std::string_view::npos;
         sep = rest.find_first_of(",:")) {
      std::string_view name = Trim(rest.substr(0, sep));
      size_t length = 0;
      while (length < name.size() && IsNameChar(name[length])) ++length;
      name = name.substr(0, length);
      if (!name.empty() && !UsedAsWord(later, platform::UpperCase(name))) unused.emplace_back(name);
      if (rest[sep] == ',') {
        rest.remove_prefix(sep + 1);
      } else {
        // A type part runs to the next ",".
        const size_t comma = rest.find(',', sep + 1);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      }
    }
  }
  return unused;
}

void FindUnusedVariables(tKqinstance& kq, std::string_view text, uint8_t language,
                         const std::string& name) {
  ShowHostProgress(kq, "Searching for Unused Variables : " + name + kSlowSuffix);
  const std::vector<std::string> unused = UnusedVariableNames(text, language);
  if (!unused.empty())
    AddCheckingReportLine(kq, "Warning: Unused Variables in " + name + ": " + JoinCommas(unused));
}

bool MainAgendaLoop(tKqinstance& kq, const std::string& agenda, uint8_t language) {
  // The answers BACK returns to and the hierarchy walk belong to one pass.
  // What an ended pass left stays readable until this one starts (answers a
  // host gave since are this pass's), and this pass's stay after its end,
  // however it ends.
  inference::BeginBackStackPass(kq);
  inference::BeginHierarchyLogPass(kq);
  struct PassEnd {
    tKqinstance& kq;
    ~PassEnd() {
      inference::EndBackStackPass(kq);
      inference::EndHierarchyLogPass(kq);
    }
  } passEnd{kq};
  bool replay = false;
  for (;;) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, &replay);
    context.topLevel = true;
    kb::tCommands record;
    record.name = "MainAgenda";
    record.kind = language;
    record.source = agenda;
    const int16_t code = commands::InvokeProcedure(kq, {}, record, false, nullptr, context);
    switch (code) {
      case dialogs::kActionOk:
        break;
      case dialogs::kActionAgainDefs:
        kb::SetAllPromptForFlags(kq, true);
        kb::ClearTreeDerivedValues(kq);
        break;
      case dialogs::kActionAgainNoDefs:
      case dialogs::kActionBack:
        kb::ClearAllValues(kq, false);
        break;
      default:
        return false;  // failed, or the client chose EXIT
    }
    ResetEngineModules(kq);
    if (code == dialogs::kActionOk) return true;
    // The agenda runs again from the start and walks its hierarchies anew;
    // BACK's replay logs the walk again.
    inference::FreeHierarchyLogEntries(kq);
    if (code == dialogs::kActionBack) {
      inference::BackStackBack(kq);
      inference::RewindBackStack(kq);
      replay = true;
    } else {
      // AGAIN starts a new pass: nothing to go back to.
      inference::FreeBackStack(kq);
      replay = false;
    }
  }
}

void RuntimeCheckReport(tKqinstance& kq) {
  bool replay = false;
  for (int32_t position = 1; position <= kb::GetItemCount(kq); ++position) {
    // A copy: running the item may reload the table's entries.
    const kb::TItemId id = kb::GetItemEntry(kq, position)->id;
    const std::string name = kb::GetItemEntry(kq, position)->name;
    const uint32_t flags = kb::GetItemEntry(kq, position)->typeFlags;
    if (flags & kb::kTypeProcedure) {
      kb::tCommands* procedure = kb::GetProcedureById(kq, id);
      if (!procedure) continue;
      FindUnusedVariables(kq, procedure->source, procedure->kind, procedure->name);
      ShowHostProgress(kq, Caption(procedure->name));
      CheckItem(kq, name, [&] {
        proclang::tProcContext context;
        proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, &replay);
        commands::InvokeProcedure(kq, id, *procedure, false, nullptr, context);
      });
    } else if (flags & kb::kTypeHierarchy) {
      ShowHostProgress(kq, Caption(name));
      CheckItem(kq, name, [&] { inference::RunHierarchy(kq, id, &replay); });
    } else if (flags & kb::kTypeDialog) {
      ShowHostProgress(kq, Caption(name));
      CheckItem(kq, name, [&] { inference::AskByDialog(kq, id, {}, &replay); });
    } else if (flags & kb::kTypeObject) {
      CheckObjectEvents(kq, position, &replay);
    }
  }
  ShowHostProgress(kq, "");
  std::vector<std::string> lines = CheckingReportLines(kq);
  if (lines.empty()) lines.emplace_back("No error found.");
  ShowHostReport(kq, kCheckingReportCaption, JoinLines(lines));
}

bool RunApplication(tKqinstance& kq) {
  dialogs::ResetWatchdogTimer(kq);
  FreeCheckingReport(kq);
  // The report's state lives only for this run, however it ends.
  struct EndOfRun {
    tKqinstance& kq;
    ~EndOfRun() { FreeCheckingReport(kq); }
  } endOfRun{kq};

  const kb::tAppHeader& header = kb::AppFile(kq).header;
  std::string agenda = header.mainAgendaText;
  const uint8_t language = header.mainAgendaKind;
  const bool preCompile = IsPreCompileRun();
  if (preCompile) {
    SetCheckingReportActive(kq, true);
    switch (AskHostQuestion(kq, kPreCompileQuestion, "Confirm")) {
      case platform::IDYES: {
        std::string file;
        if (!AskHostFile(kq, kCudFileFilter, file)) return false;
        // A line of its own: the agenda's first line stays intact.
        agenda = DecodeDataLine(file) + "\r\n" + agenda;
        break;
      }
      case platform::IDNO:
        break;
      default:
        return false;
    }
    FindUnusedVariables(kq, agenda, language, "MainAgenda");
  }

  bool result = false;
  if (MainAgendaLoop(kq, agenda, language)) {
    dialogs::RefreshServerCudList(kq);
    result = true;
  }
  if (preCompile) RuntimeCheckReport(kq);
  // The engine thread disconnects the procedures' ODBC connections after
  // every pass, this one included.
  return result;
}

}  // namespace kq::com
