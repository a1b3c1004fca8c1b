/*
 * Carries out the statements that act on the client or on the machine around the engine. A handler
 * cuts its raw argument text into views, evaluates or resolves them through the expression code,
 * and only then acts: it sends a stop to the client, hands text to the partner thread, changes an
 * item, or starts a program. Helpers that fail fill the error record and return false, so a
 * handler can pass that false straight on. Programs started here end up either waited for or given
 * to the reaper, and the two paths share the same wait routine.
 */
#include "server/commands/system_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clipboard.h"
#include "platform/config_folder.h"
#include "platform/ini_file.h"
#include "platform/mail.h"
#include "platform/paths.h"
#include "platform/processes.h"
#include "platform/text_case.h"
#include "server/commands/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"

namespace kq::commands {

using proclang::FailWith;
using proclang::tProcContext;

namespace {

constexpr int32_t kDebugModeNone = 3;
// Clipboard text longer than this is cut before it is offered to a list object as a value.
constexpr size_t kListValueMax = 255;
constexpr size_t kNoErrorWordMax = 9;  // "NOERROR" and blanks: fewer than 10 characters

// A stretch of statement text that is not owned: it points into the caller's buffer and is not
// NUL-terminated, so it must not outlive that buffer. A null text with length 0 marks an argument
// that was not written at all.
struct View {
  const char* text = nullptr;
  uint16_t length = 0;
  std::string_view str() const { return {text, length}; }
  bool blank() const { return proclang::IsBlankText(text, length); }
};

// Works on its own copy, so the caller's view keeps its blanks and its place in the statement.
View Trimmed(View v) {
  proclang::TrimBlanks(v.text, v.length);
  return v;
}

// Moves `rest` past the separator and gives what stood before it. When it returns false there was
// no separator, and the callers take `rest` as the last argument.
bool TakeArgument(View& rest, std::string_view separator, View& argument) {
  return proclang::NextArgument(rest.text, rest.length, separator, argument.text, argument.length);
}

// The argument before the next "," and the rest, or the whole text and
// nothing when there is no ",".
void SplitOptional(View whole, View& first, View& rest) {
  // Working on a copy leaves `whole` intact for the case without a comma. There `rest` is reset to
  // a null text, which lets a caller tell "no second argument" from one that is present but empty.
  rest = whole;
  if (!TakeArgument(rest, ",", first)) {
    first = whole;
    rest = {};
  }
}

bool EvaluateText(tKqinstance& kq, View v, tProcContext& context, std::string& out,
                  kb::tError& error) {
  return proclang::EvaluateStringExpression(kq, v.text, v.length, context, out, 65530, error);
}

bool EvaluateNumber(tKqinstance& kq, View v, tProcContext& context, double& out,
                    kb::tError& error) {
  return proclang::EvaluateNumericExpression(kq, v.text, v.length, context, out, false, error);
}

// A number that becomes a 32-bit integer (truncated towards zero) must be
// finite and in range; NaN or infinity would make the conversion undefined.
bool ToInt32(double value, int32_t& out) {
  // The bounds are exclusive and one beyond the integer range because the fraction is dropped
  // afterwards: 2147483647.9 passes and becomes 2147483647, and -2147483648.5 becomes -2147483648,
  // while 2147483648.0 is refused.
  if (!std::isfinite(value) || value <= -2147483649.0 || value >= 2147483648.0) return false;
  out = static_cast<int32_t>(std::trunc(value));
  return true;
}

// Returns false like the other failure helpers, so it can stand directly in a return. `place` is
// the piece of the statement the error points at.
bool FailOutOfRange(kb::tError& error, View place) {
  return FailWith(error, place.text, place.length, proclang::kMsgOutOfRange,
                  proclang::kErrOutOfRange);
}

bool FailSyntax(kb::tError& error) {
  return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
}

// A failure the runner reports with an empty message.
bool FailSilently(kb::tError& error) {
  proclang::SetError(error, nullptr, 0, std::string(), 0);
  return false;
}

// The flag is optional: a context without one counts as not replaying.
bool Replaying(const tProcContext& context) {
  return context.replayFlag && *context.replayFlag;
}

bool ResolveWithFlags(tKqinstance& kq, View name, tProcContext& context, kb::TItemRef& ref,
                      uint32_t& flags, kb::tError& error) {
  return proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, error);
}

// Resolves first and checks the kind second, so an unknown name keeps the resolver's own error and
// only a known name of the wrong kind gets the "not a string variable" one.
bool ResolveTextVariable(tKqinstance& kq, View name, tProcContext& context, kb::TItemRef& ref,
                         kb::tError& error) {
  uint32_t flags = 0;
  if (!ResolveWithFlags(kq, name, context, ref, flags, error)) return false;
  if (!(flags & kb::kTypeTextKind))
    return FailWith(error, name.text, name.length, kMsgNotStringVariable, kErrNotStringVariable);
  return true;
}

bool ResolveNumericVariable(tKqinstance& kq, View name, tProcContext& context, kb::TItemRef& ref,
                            kb::tError& error) {
  uint32_t flags = 0;
  if (!ResolveWithFlags(kq, name, context, ref, flags, error)) return false;
  if (!(flags & kb::kTypeNumericKind))
    return FailWith(error, name.text, name.length, kMsgNotNumericType, kErrNotNumericType);
  return true;
}

// Waits for a started program; the run's stop request ends the wait (the
// program goes on, and the reaper collects it) and the run itself.
bool WaitForProgram(tKqinstance& kq, pid_t pid, kb::tError& error) {
  int exitCode = 0;
  // The callback is how the run's stop request reaches the wait. The exit code has to be received
  // but is not used: a program that ends with a failure code still counts as a completed wait.
  const platform::WaitResult result = platform::WaitForProcess(
      pid, [&kq] { return static_cast<bool>(kb::Thread(kq).stopRequested); }, exitCode);
  if (result != platform::WaitResult::Stopped) return true;
  // Must come before the throw below; otherwise the exception would leave the program with nobody
  // to collect it.
  platform::ReapWhenDone(pid);
  kb::ThrowIfStopRequested(kq);
  // Reached only when the call above returns without throwing; the statement then still fails, but
  // with an empty message.
  return FailSilently(error);
}

// SHELL and PROG: command line [, show mode]. The show mode has no meaning
// here but must still be a usable number.
bool StartProgram(tKqinstance& kq, View whole, tProcContext& context, kb::tError& error,
                  bool wait) {
  // Everything that can be wrong with the arguments is checked before the start, so a bad show
  // mode means no program runs. The caller's `wait` then decides between handing the process to
  // the reaper and waiting here.
  View lineArg, modeArg;
  SplitOptional(whole, lineArg, modeArg);
  std::string line;
  if (!EvaluateText(kq, lineArg, context, line, error)) return false;
  if (!modeArg.blank()) {
    double mode = 0;
    int32_t showMode = 0;
    if (!EvaluateNumber(kq, modeArg, context, mode, error)) return false;
    // The converted value goes nowhere; the call is made for its range check alone.
    if (!ToInt32(mode, showMode)) return FailOutOfRange(error, Trimmed(modeArg));
  }
  std::vector<std::string> argv = platform::SplitCommandLine(line);
  std::string program;
  // An empty command line has no argv[0], so that test has to come first. Both cases give the same
  // error as a failed start.
  if (argv.empty() || !platform::ProgramPath(argv[0], program))
    return FailWith(error, nullptr, 0, kMsgWinExec, kErrWinExec);
  argv = platform::NativeArguments(std::move(argv));
  // Put in after the conversion, so that the resolved program path is what gets started, and not
  // the converted form of what the user typed.
  argv[0] = program;
  pid_t pid = -1;
  if (platform::StartProcess(argv, pid) != 0)
    return FailWith(error, nullptr, 0, kMsgWinExec, kErrWinExec);
  if (!wait) {
    platform::ReapWhenDone(pid);
    return true;
  }
  return WaitForProgram(kq, pid, error);
}

// Removes one file named literally; a folder, a name holding NUL and a name
// that names nothing are failures.
bool DeleteOneFile(const std::string& name) {
  std::string native;
  if (!platform::ApplicationFilePath(name, native)) return false;
  struct stat st {};
  // lstat looks at the name itself and does not follow a symbolic link. A link to a folder is
  // therefore not taken for a folder, and the unlink below removes the link, leaving its target
  // alone.
  if (::lstat(native.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return ::unlink(native.c_str()) == 0;
}

// Strips spaces and tabs only; line breaks and other control characters stay in the text.
std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- DEBUG, PAUSE, DOEVENTS, HELP ---------------------------------------------

bool DebugCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  View textArg, captionArg;
  SplitOptional({text, length}, textArg, captionArg);
  std::string message, caption;
  // Both arguments are evaluated before the replay and DebugMode tests, so an error in them is
  // reported even when no stop would be shown.
  if (!EvaluateText(kq, textArg, context, message, error)) return false;
  // The test is on the pointer, not the length: only a caption without its comma is skipped, and
  // then stays empty.
  if (captionArg.text && !EvaluateText(kq, captionArg, context, caption, error)) return false;
  if (Replaying(context)) return true;
  // The stop is suppressed only by an option that is present, is an enumeration and holds the None
  // value. A missing option, or one of another type, lets the stop go out.
  const kb::tAppOption* mode = kb::FindAppOption(kb::AppFile(kq).header.options, kb::kOptDebugMode);
  if (mode && mode->type == kb::kOptionEnum && kb::GetOptionEnum(*mode) == kDebugModeNone)
    return true;
  dialogs::SendDebugStop(kq, message, caption);
  return true;
}

bool PauseCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  const View arg = Trimmed({text, length});
  // A blank argument is refused here as a syntax error, before the evaluator sees it.
  if (arg.length == 0) return FailSyntax(error);
  std::string message;
  if (!EvaluateText(kq, arg, context, message, error)) return false;
  if (!dialogs::SendPauseStop(kq, message))
    return FailWith(error, nullptr, 0, kMsgUserBreak, kErrUserBreak);
  return true;
}

// Accepted so that procedures using the statement keep running; it does nothing, and arguments are
// not even looked at.
bool DoEventsCommand(tKqinstance&, const char*, uint16_t, tProcContext&, kb::tError&) {
  return true;
}

bool HelpCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                 kb::tError& error) {
  const View arg = Trimmed({text, length});
  double number = 0;
  // The number attempt gets an error record of its own. When the argument is a file name that
  // attempt fails as expected, and its error must not end up in the caller's record.
  kb::tError numericError;
  if (EvaluateNumber(kq, arg, context, number, numericError)) {
    int32_t helpContext = 0;
    // An argument that did evaluate as a number is not tried again as a file name, so a number
    // outside the 32-bit range ends the statement here.
    if (!ToInt32(number, helpContext)) return FailOutOfRange(error, arg);
    if (!dialogs::SendHelpStop(kq, helpContext))
      return FailWith(error, nullptr, 0, kMsgCantCallHelp, kErrCantCallHelp);
    return true;
  }
  std::string file;
  if (!EvaluateText(kq, arg, context, file, error)) return false;
  // Only stores the name; no help stop is sent for this form.
  dialogs::SetHelpFileName(kq, std::move(file));
  return true;
}

// ---- SETMOUSEPOINTER, SETFOCUS --------------------------------------------------

bool SetMousePointerCommand(tKqinstance& kq, const char* text, uint16_t length,
                            tProcContext& context, kb::tError& error) {
  std::string pointer;
  if (!EvaluateText(kq, {text, length}, context, pointer, error)) return false;
  std::string reply;
  // The reply has to be received but is not examined, so the client cannot make this statement
  // fail.
  kb::HandOffToPartnerThread(kq, "SETMOUSEPOINTER," + pointer, reply);
  return true;
}

bool SetFocusCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::tError& error) {
  const View arg = Trimmed({text, length});
  // Splits "item.control" at the first dot that FindOutside reports; a negative result means there
  // is no control part. With "Dlg.OK" the dot is at 3, the item is "Dlg" and the control is the 2
  // characters after it (6 - 3 - 1).
  const int32_t dot = proclang::FindOutside(arg.text, arg.length, ".");
  const View itemName = Trimmed({arg.text, dot < 0 ? arg.length : static_cast<uint16_t>(dot)});
  kb::TItemRef ref;
  // The empty name is tested first so that the resolver is not asked about it. For an argument
  // such as ".OK" there is no item name to point at, so the error shows the whole argument.
  if (itemName.length == 0 ||
      !proclang::ResolveItemName(kq, itemName.text, itemName.length, context, ref))
    return FailWith(error, itemName.length ? itemName.text : arg.text,
                    itemName.length ? itemName.length : arg.length, kMsgUnknownObject,
                    kErrUnknownObject);
  // Carries the argument as written, control part included. For a dialog the control's id is added
  // behind it: "Dlg.OK" with id 7 sends "SETFOCUS,Dlg.OK,7". For other items the part after the
  // dot goes out unchecked.
  std::string stop = "SETFOCUS," + std::string(arg.str());
  if (kb::GetItemTypeFlags(kq, ref) & kb::kTypeDialog) {
    View control;
    if (dot >= 0)
      control = Trimmed({arg.text + dot + 1, static_cast<uint16_t>(arg.length - dot - 1)});
    // Done even without a dot, with an empty control name; a negative id then fails the statement
    // like an unknown control.
    const int32_t id = dialogs::FindDialogControlByName(kq, ref, control.str());
    if (id < 0) return FailWith(error, arg.text, arg.length, kMsgUnknownObject, kErrUnknownObject);
    stop += "," + std::to_string(id);
  }
  std::string reply;
  kb::HandOffToPartnerThread(kq, stop, reply);
  return true;
}

// ---- HIERARCHYSHOW, EXPOSEDSHOW, SERVERPAUSE ----------------------------------

bool HierarchyShowCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                          kb::tError& error) {
  const View name = Trimmed({text, length});
  // Stays as constructed when no name is given, and the display call receives it in that state. A
  // name given must resolve to a hierarchy.
  kb::TItemId hierarchy;
  if (name.length > 0) {
    kb::TItemRef ref;
    uint32_t flags = 0;
    if (!ResolveWithFlags(kq, name, context, ref, flags, error)) return false;
    if (!(flags & kb::kTypeHierarchy))
      return FailWith(error, name.text, name.length, kMsgCannotRunObject, kErrCannotRunObject);
    kb::GetRefItemId(kq, ref, hierarchy);
  }
  inference::ShowHierarchyDisplay(kq, hierarchy, context.replayFlag);
  return true;
}

bool ExposedShowCommand(tKqinstance& kq, const char*, uint16_t, tProcContext& context,
                        kb::tError&) {
  inference::ShowExposedDisplay(kq, context.replayFlag);
  return true;
}

bool ServerPauseCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                        kb::tError& error) {
  View rest = Trimmed({text, length});
  if (rest.length == 0) {
    kb::TItemRef ref;
    // Without arguments the statement needs an item to stand for: a procedure that runs for no
    // item, or for one that can no longer be found, gets "not allowed here".
    if (kb::IsEmptyItemId(context.itemId) || !kb::FindItemById(kq, context.itemId, ref))
      return FailWith(error, nullptr, 0, kMsgNotAllowedHere, kErrNotAllowedHere);
    kb::SetPauseItem(kq, ref, true);
    return true;
  }
  // Items are marked one by one as they are resolved. If the third name is wrong, the first two
  // stay marked. The last name has no comma behind it, so it is taken from `rest`.
  bool more = true;
  while (more) {
    View item;
    more = TakeArgument(rest, ",", item);
    if (!more) item = rest;
    const View name = Trimmed(item);
    kb::TItemRef ref;
    uint32_t flags = 0;
    if (!ResolveWithFlags(kq, name, context, ref, flags, error)) return false;
    if (!(flags & kb::kTypeObject))
      return FailWith(error, name.text, name.length, proclang::kMsgInvalidType,
                      proclang::kErrInvalidType);
    kb::SetPauseItem(kq, ref, true);
  }
  return true;
}

// ---- PARSE ----------------------------------------------------------------------

bool ParseCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  View rest{text, length};
  View textArg, separatorArg, firstArg;
  // Only the first three arguments are cut at commas; whatever is left is the second variable.
  if (!TakeArgument(rest, ",", textArg) || !TakeArgument(rest, ",", separatorArg) ||
      !TakeArgument(rest, ",", firstArg))
    return FailSyntax(error);
  std::string value, separator;
  if (!EvaluateText(kq, textArg, context, value, error) ||
      !EvaluateText(kq, separatorArg, context, separator, error))
    return false;
  kb::TItemRef first, second;
  // Both variables are resolved before either is written, so a wrong second name leaves the first
  // variable unchanged.
  if (!ResolveTextVariable(kq, Trimmed(firstArg), context, first, error) ||
      !ResolveTextVariable(kq, Trimmed(rest), context, second, error))
    return false;
  // An empty separator occurs nowhere: it would split before the first
  // character otherwise.
  const size_t at = separator.empty() ? std::string::npos : value.find(separator);
  if (at == std::string::npos) {
    const char* start = value.data();
    // Clamped because the trim works on a 16-bit length: a size of 65536 would otherwise wrap to 0
    // and lose the text.
    uint16_t n = static_cast<uint16_t>(std::min<size_t>(value.size(), 65535));
    proclang::TrimBlanks(start, n);
    kb::SetValueFromText(kq, first, std::string_view(start, n), true);
    kb::SetValueFromText(kq, second, "", true);
  } else {
    // Splits at the first occurrence only, and drops the separator: "a=b=c" with "=" gives "a" and
    // "b=c". Unlike the case without a separator, blanks around the parts are kept.
    kb::SetValueFromText(kq, first, std::string_view(value).substr(0, at), true);
    kb::SetValueFromText(kq, second, std::string_view(value).substr(at + separator.size()), true);
  }
  return true;
}

// ---- CLIPBOARDSETTEXT, CLIPBOARDGETTEXT ---------------------------------------

bool ClipboardSetTextCommand(tKqinstance& kq, const char* text, uint16_t length,
                             tProcContext& context, kb::tError& error) {
  std::string value;
  if (!EvaluateText(kq, {text, length}, context, value, error)) return false;
  platform::CurrentClipboard().SetText(value);
  return true;
}

bool ClipboardGetTextCommand(tKqinstance& kq, const char* text, uint16_t length,
                             tProcContext& context, kb::tError& error) {
  std::string clip;
  // The clipboard is read before the name is resolved, so when it yields no text the statement
  // fails with an empty message even if the name is wrong too.
  if (!platform::CurrentClipboard().GetText(clip)) return FailSilently(error);
  const View name = Trimmed({text, length});
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!ResolveWithFlags(kq, name, context, ref, flags, error)) return false;
  // Items whose value is text-like take the text itself; here they carry the
  // text flag (or are list objects) rather than a flag of their own.
  const bool textLike =
      flags & (kb::kTypeSelectionKind | kb::kTypeTextKind | kb::kTypeObjectWithValues);
  if (textLike) {
    if (flags & kb::kTypeNumericKind) {
      kb::SetNumericValue(kq, ref, true, false, 0);
    } else if (flags & kb::kTypeObjectWithValues) {
      if (clip.size() > kListValueMax) clip.resize(kListValueMax);
      bool notFound = false;
      // Neither the result nor notFound is looked at, so the statement succeeds whether or not the
      // list takes the text.
      kb::TrySetUSCValue(kq, ref, clip, 0, true, &notFound);
    } else {
      kb::SetValueFromText(kq, ref, clip, true);
    }
    return true;
  }
  if (!(flags & kb::kTypeNumericKind))
    return FailWith(error, name.text, name.length, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType);
  double number = 0;
  // Surrounding blanks are removed first, so a copied " 12 " can still be read as 12. Text that
  // converts to an infinity or NaN is refused like text that is no number.
  if (!proclang::TryTextToNumber(std::string(TrimSpaces(clip)), number) || !std::isfinite(number))
    return FailWith(error, name.text, name.length, kMsgNotNumeric, proclang::kErrNotNumeric);
  kb::SetNumericValue(kq, ref, true, false, number);
  return true;
}

// ---- SHELL, PROG, SHELLEXEC -----------------------------------------------------

bool ShellCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  return StartProgram(kq, {text, length}, context, error, false);
}

bool ProgCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                 kb::tError& error) {
  return StartProgram(kq, {text, length}, context, error, true);
}

bool ShellExecCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                      kb::tError& error) {
  View rest{text, length};
  View fileArg, parametersArg, verbArg;
  // File, parameters and verb must each be followed by a comma, so the wait argument is compulsory
  // in position; only the variable after it may be left out.
  if (!TakeArgument(rest, ",", fileArg) || !TakeArgument(rest, ",", parametersArg) ||
      !TakeArgument(rest, ",", verbArg))
    return FailSyntax(error);
  View waitArg, variableArg;
  SplitOptional(rest, waitArg, variableArg);

  std::string file, parameters, verb;
  double wait = 0;
  if (!EvaluateText(kq, fileArg, context, file, error) ||
      !EvaluateText(kq, parametersArg, context, parameters, error) ||
      !EvaluateText(kq, verbArg, context, verb, error) ||
      !EvaluateNumber(kq, waitArg, context, wait, error))
    return false;
  // Infinity and NaN both differ from 0 and would otherwise pass as "do not wait".
  if (!std::isfinite(wait)) return FailOutOfRange(error, Trimmed(waitArg));
  kb::TItemRef variable;
  const bool hasVariable = !variableArg.blank();
  // Resolved before the start, so a wrong variable name means nothing is launched.
  if (hasVariable && !ResolveNumericVariable(kq, Trimmed(variableArg), context, variable, error))
    return false;

  pid_t pid = -1;
  const int32_t code = platform::ShellExecute(file, parameters, verb, pid);
  if (code != 0) {
    // The variable decides how a failed start is reported: without one the statement fails, with
    // one the code is stored there and the procedure goes on.
    if (!hasVariable) return FailWith(error, nullptr, 0, kMsgShellExec, kErrShellExec);
    kb::SetNumericValue(kq, variable, true, false, code);
    return true;
  }
  // Zero means wait for the program; any other number lets it run on and leaves it to the reaper.
  if (wait == 0) {
    if (!WaitForProgram(kq, pid, error)) return false;
  } else {
    platform::ReapWhenDone(pid);
  }
  // Written after the wait, so a wait ended by a stop request leaves the variable as it was. 0
  // stands for a successful start, not for the program's exit code.
  if (hasVariable) kb::SetNumericValue(kq, variable, true, false, 0);
  return true;
}

// ---- DELFILE --------------------------------------------------------------------

bool DeleteFileCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                       kb::tError& error) {
  View fileArg, optionArg;
  SplitOptional({text, length}, fileArg, optionArg);
  std::string name;
  if (!EvaluateText(kq, fileArg, context, name, error)) return false;
  bool quiet = false;
  const View option = Trimmed(optionArg);
  if (option.length > 0) {
    // The bare word is recognised before the option is tried as an expression. Otherwise the
    // option is a number: 1 hides a failure, 0 reports it. An option that cannot be evaluated ends
    // the statement before the file is touched.
    if (option.length <= kNoErrorWordMax && platform::EqualsNoCase(option.str(), "NOERROR")) {
      quiet = true;
    } else {
      double number = 0;
      if (!EvaluateNumber(kq, option, context, number, error)) return false;
      // NaN compares unequal to 0 and would silently switch errors off.
      if (std::isnan(number)) return FailOutOfRange(error, option);
      quiet = number != 0;
    }
  }
  // The delete has to stand on the left: with `quiet` first, the short circuit would skip the
  // removal altogether.
  if (DeleteOneFile(name) || quiet) return true;
  return FailWith(error, nullptr, 0, kMsgDeletingFile, kErrDeletingFile);
}

// ---- SENDMAIL -------------------------------------------------------------------

bool SendMailCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::tError& error) {
  View rest{text, length};
  View addressArg, subjectArg;
  // Only address and subject are cut at commas; the remainder is evaluated as the message text.
  if (!TakeArgument(rest, ",", addressArg) || !TakeArgument(rest, ",", subjectArg))
    return FailSyntax(error);
  platform::MailMessage message;
  if (!EvaluateText(kq, addressArg, context, message.to, error) ||
      !EvaluateText(kq, subjectArg, context, message.subject, error) ||
      !EvaluateText(kq, rest, context, message.text, error))
    return false;
  // Done before the address check below, so blanks around an address do not decide whether it is
  // accepted.
  message.to = std::string(TrimSpaces(message.to));

  // The first step that fails sets the result: address, then subject, then the INI settings, then
  // the sending itself. A bad address is thus reported even when no mail settings exist, and
  // nothing is sent unless the three checks before it pass.
  uint32_t result = platform::MAPI_SUCCESS;
  platform::MailSettings settings;
  if (!platform::IsSafeMailAddress(message.to))
    result = platform::MAPI_E_INVALID_RECIPS;
  else if (!platform::IsSafeMailSubject(message.subject))
    result = platform::MAPI_E_INVALID_MESSAGE;
  else if (const std::optional<platform::IniFile> ini = platform::ReadEngineIni();
           !ini || !platform::ReadMailSettings(*ini, settings))
    result = platform::MAPI_E_LOGIN_FAILURE;
  else
    result = platform::SendMailMessage(settings, message);
  if (result == platform::MAPI_SUCCESS) return true;
  // Shares its error number with syntax errors, so the message, which carries the result number,
  // is what tells a mail failure apart.
  proclang::SetError(error, nullptr, 0, kb::FormatMessage(kMsgSendMail, std::to_string(result)),
                     proclang::kErrSyntax);
  return false;
}

}  // namespace kq::commands
