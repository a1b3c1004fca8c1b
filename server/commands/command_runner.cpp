#include "server/commands/command_runner.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_case.h"
#include "server/commands/application_commands.h"
#include "server/commands/backend_state.h"
#include "server/commands/command_router.h"
#include "server/commands/declarations.h"
#include "server/commands/flow_control.h"
#include "server/commands/parsed_procedure.h"
#include "server/commands/procedure_calls.h"
#include "server/commands/upcalls.h"
#include "server/commands/value_statements.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/call_depth.h"
#include "server/proclang/command_keywords.h"
#include "server/proclang/error_handler.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"

namespace kq::commands {

namespace {

using namespace kq::proclang;

enum : int16_t { kStatusDone = 0, kStatusFailed = 1, kStatusEmptyNode = 19, kStatusEndRun = 11 };

// The run's own state; whatever way the run ends, the caller gets its
// variables back and the instances WITH replaced are restored.
class RunScope {
 public:
  RunScope(tKqinstance& kq, tProcContext& context)
      : kq_(kq), context_(context), saved_(context.variables) {
    InitIfStack(run_.ifStack);
    context_.variables = kb::NewVariableList();
  }
  ~RunScope() {
    if (const auto& probe = Backends(kq_).runnerProbe.atRunEnd) probe(context_.variables);
    FreeIfStack(run_.ifStack);
    kb::FreeVariableList(kq_, context_.variables);
    context_.variables = saved_;
    kb::RestoreItemContexts(kq_, run_.contexts);
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;
  tCommandRun& run() { return run_; }

 private:
  tKqinstance& kq_;
  tProcContext& context_;
  kb::tVariableList saved_;
  tCommandRun run_;
};

uint16_t ViewLength(const char* from, const char* to) {
  const size_t n = static_cast<size_t>(to - from);
  return static_cast<uint16_t>(n > kMaxCommandLength ? kMaxCommandLength : n);
}

// A command starts with an error record that is set, empty and placed on the
// whole command (what a handler that fails without a place of its own shows).
void StartCommandError(kb::tError& error, const char* at, uint16_t length) {
  error.isSet = true;
  error.errorStart = length >= 1 ? at : nullptr;
  error.errorEnd = length >= 1 ? at + length - 1 : nullptr;
  error.errorNumber = 0;
  error.errorCode = 0;
  error.message.clear();
}

std::string ErrorRange(const kb::tError& error) {
  if (!error.errorStart || !error.errorEnd || error.errorEnd < error.errorStart) return {};
  return std::string(error.errorStart, error.errorEnd + 1);
}

enum class Outcome { kContinue, kStop, kStopEndRun };

// What a failed command leads to: a line of the checking report, a quiet
// stop of a lenient run, or the error report and its answer.
Outcome OnFailure(tKqinstance& kq, tProcContext& context, std::string_view name, bool lenient,
                  const kb::tError& error) {
  if (com::IsCheckingReportActive(kq)) {
    com::AddCheckingReportLine(
        kq, std::string(name) + " : " + error.message + " Line : " + ErrorRange(error));
    return Outcome::kContinue;
  }
  if (error.errorNumber == kErrUninitialised && lenient) {
    if (context.result && context.result->type == kResultNumber) {
      context.result->number = 1.0;
      context.result->hasValue = true;
    }
    return Outcome::kStop;
  }
  if (error.errorNumber == kErrAlreadyReported) return Outcome::kStopEndRun;
  switch (ReportCommandError(kq, name, error)) {
    case kReportNextLine:
      return Outcome::kContinue;
    case kReportEndProcedure:
      return Outcome::kStop;
    default:
      return Outcome::kStopEndRun;
  }
}

// Whether the run stops after a failed command's outcome; a stop that ends
// the run sets its status.
bool StopsRun(Outcome outcome, int16_t& result) {
  if (outcome == Outcome::kStopEndRun) result = kStatusEndRun;
  return outcome != Outcome::kContinue;
}

// The step debugger's side of a run: whether this procedure is stepped, and
// the line each command starts on.
class DebugStepper {
 public:
  // With a debug header, a procedure the header names, or any while the
  // step-into flag is set, is shown and stepped.
  DebugStepper(tKqinstance& kq, std::string_view name, const char* text) : kq_(kq), name_(name) {
    const kb::TAppStore* store = kb::AppFile(kq).store.get();
    if (!store || !store->hasDebugHeader) return;
    if (!com::IsDebugTargetModule(kq, store->debugText, name) && !com::DebugStepIntoSet(kq)) return;
    const std::string_view source(text);
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
      const size_t end = source.find('\n', start);
      std::string_view line =
          source.substr(start, end == std::string_view::npos ? end : end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines.emplace_back(line);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    total_ = static_cast<int32_t>(lines.size());
    com::ShowProcedureSource(kq, name, lines);
    com::ClearDebugStepFlags(kq);
    text_ = text;
    scanned_ = text;
    active_ = true;
  }

  bool active() const { return active_; }

  // Before the command at `at`: a stop at every command, loop passes
  // included, unless the user chose to run on. The line is counted here.
  void BeforeCommand(const char* at, tProcContext& context) {
    if (!active_ || com::DebugRunSet(kq_)) return;
    if (at < scanned_) {  // a loop went back
      scanned_ = text_;
      line_ = 0;
    }
    for (; scanned_ < at; ++scanned_)
      if (*scanned_ == '\n') ++line_;
    Stop(line_, at, context);
  }

  // The same with the command's line known, counted from 0.
  void BeforeCommandOnLine(int32_t line, const char* at, tProcContext& context) {
    if (!active_ || com::DebugRunSet(kq_)) return;
    Stop(line, at, context);
  }

 private:
  // The text from the command to the end of its line decides: empty or a
  // comment is passed over.
  void Stop(int32_t line, const char* at, tProcContext& context) {
    const char* end = at;
    while (*end != '\0' && *end != '\n') ++end;
    const std::string upper =
        platform::UpperCase(kb::TrimBlanks(std::string_view(at, static_cast<size_t>(end - at))));
    if (upper.empty() || upper.starts_with("@REM ") || upper == "@REM") return;
    com::ShowDebugLine(kq_, name_, total_, context, total_ - line);
    com::WaitForDebugCommand(kq_);
  }

  tKqinstance& kq_;
  std::string_view name_;
  bool active_ = false;
  const char* text_ = nullptr;
  const char* scanned_ = nullptr;
  int32_t total_ = 0;
  int32_t line_ = 0;
};

// What a run's handler calls need that its command loop does not.
struct RunFacts {
  std::string_view name;
  bool lenient;
  const ParsedProcedure& form;
  const char* text;
};

struct Handled {
  const char* pc;  // the counter after the command
  bool stop;       // the run stops (a stop that ends the run has set `result`)
};

// A command of the run's form whose handler answers (the loop did not do it
// itself): its error record started, the handler called with the counter
// `pc` already past it, a failure's outcome taken. Apart from the loop, so
// that the loop's own steps keep their values in registers.
[[gnu::noinline]] Handled CallHandler(tCommandCall& routed, const RunFacts& facts,
                                      const tParsedCommand& command, uint32_t index, const char* pc,
                                      bool falseIf, int16_t& result) {
  tKqinstance& kq = routed.kq;
  tProcContext& context = routed.context;
  kb::tError& error = routed.error;
  const char* at = facts.text + command.start;
  const char* argument = facts.text + command.argument;
  StartCommandError(error, at, static_cast<uint16_t>(command.next - command.start));
  bool failed;
  if (command.assign >= 0) {
    failed = !AssignValueWithForm(kq, argument, command.argumentLength, context, error,
                                  facts.form.AssignForm(command));
  } else if (command.route->kind == RouteKind::kExtended) {
    routed.text = argument;
    routed.length = command.argumentLength;
    routed.commandStart = at;
    routed.function = nullptr;
    routed.memo = &facts.form.ArgumentMemo(index);
    routed.pc = pc;
    failed = falseIf ? !SkipFalseIf(routed) : !command.route->extended(routed);
    pc = routed.pc;
  } else {
    failed = !command.route->handler(kq, argument, command.argumentLength, context, error);
  }
  return {pc, failed && StopsRun(OnFailure(kq, context, facts.name, facts.lenient, error), result)};
}

// Default event code (empty, or its event's standard comment) runs the
// base class's code of the same event instead.
bool IsDefaultEventRun(const tProcContext& context, const char* text) {
  return context.eventNumber != kPlainCallEvent && !kb::IsEmptyItemId(context.classId) &&
         kb::IsDefaultEventCode(context.eventNumber, kb::TrimBlanks(text));
}

int16_t Run(tKqinstance& kq, tProcContext& context, std::string_view name, const char* text,
            tArgumentList* arguments, bool lenient) {
  kb::tError error;
  ScopedCallDepth depth;
  if (!depth.entered()) {
    SetError(error, nullptr, 0, kCallsTooDeepMessage, 0);
    ReportCommandError(kq, name, error);
    return kStatusEndRun;
  }
  if (IsDefaultEventRun(context, text)) {
    if (InheritedCommand(kq, "", 0, context, error)) return kStatusDone;
    return error.errorNumber == kErrAlreadyReported ? kStatusEndRun : kStatusFailed;
  }

  RunScope scope(kq, context);
  int16_t result = kStatusDone;
  // The run holds its form: a nested run that empties the cache leaves it.
  std::shared_ptr<const ParsedProcedure> held;
  // The reference walks the text, its expressions included.
  std::optional<ReferenceEvaluatorScope> reference;
  if (Backends(kq).parsedProcedures.byText)
    reference.emplace();
  else
    held = Backends(kq).parsedProcedures.Find(kq, text);
  const ParsedProcedure* form = held.get();
  const char* pc =
      form ? text + form->headerEnd() : kb::ScanToDelimiter(text, kb::kScanMatchEqual, "@");

  const size_t headerLength = static_cast<size_t>(pc - text);
  bool headerOk;
  if (headerLength > kMaxCommandLength) {
    headerOk = FailWith(error, text, 1, kMsgSyntax, kErrSyntax);
  } else {
    headerOk = ParseProcedureHeader(kq, text, static_cast<uint16_t>(headerLength), context,
                                    arguments, error);
  }
  if (!headerOk) {
    if (arguments && arguments->mismatch) return result;
    const Outcome outcome = OnFailure(kq, context, name, lenient, error);
    if (outcome == Outcome::kStopEndRun) return kStatusEndRun;
    if (outcome == Outcome::kStop) return result;
  }

  tCommandRun& run = scope.run();
  DebugStepper stepper(kq, name, text);
  // Whether this run is stepped is settled when it starts.
  const bool stepping = stepper.active();
  if (form) {
    run.parsed = form;
    run.procedureText = text;
  }
  int64_t& budget = Backends(kq).runnerProbe.commandBudget;
  // Read before every command, so that a stop asked from another thread, or
  // debugging switched on, takes effect at the next command; each costs a
  // load while it is not set. A record's thread block stays the same while
  // it runs (chaining shares or unshares blocks of records that run nothing).
  const kb::StopFlag& stopRequested = kb::Thread(kq).stopRequested;
  const bool& debugging = inference::DebuggingFlag(kq);
  // Number writes into the run's variables, journalled as SetNumericValue does.
  const kb::tNumberVariableWriter numbers(kq);
  int32_t jumpedTo = -1;
  // The form's commands, looked at before every command.
  const tParsedCommand* commands = form && form->size() > 0 ? &(*form)[0] : nullptr;
  const uint32_t commandCount = form ? form->size() : 0;
  // The counter the handlers move: `pc` is copied in before a handler runs
  // and back after, so that no handler holds the loop's own counter and the
  // loop need not read it back from memory after every call.
  const char* moved = pc;
  // The call record of the form's commands with handlers of their own, made
  // once: only the command's own fields change from one to the next.
  tCommandCall routed{kq, text, 0, context, text, moved, run, nullptr, error, nullptr};
  while (*pc != '\0') {
    if (budget >= 0 && budget-- == 0) kb::Thread(kq).stopRequested = true;
    if (stopRequested) kb::ThrowIfStopRequested(kq);
    const char* at = pc;
    // The command at the counter: from the parsed form, or read from the text
    // when the run has no form or the counter stands where none of its
    // commands begins.
    // The found command, or none; `index` is its place in the form.
    const tParsedCommand* found = nullptr;
    uint32_t index = 0;
    // Mostly the command after the last one (no form has no commands, so
    // the first test settles a run without one); after a loop's jump back,
    // the command jumped to last time.
    const uint32_t offset = static_cast<uint32_t>(at - text);
    const uint32_t hint = run.hint;
    if (hint < commandCount && commands[hint].start == offset) {
      index = hint;
      found = &commands[hint];
    } else if (form) {
      if (jumpedTo >= 0 && static_cast<uint32_t>(jumpedTo) < commandCount &&
          commands[jumpedTo].start == offset) {
        index = static_cast<uint32_t>(jumpedTo);
      } else {
        jumpedTo = form->IndexAt(offset, run.hint);
        index = static_cast<uint32_t>(jumpedTo);
      }
      if (jumpedTo >= 0) found = &commands[index];
    }
    if (found && found->route) {
      // A command with a handler of its own: the steps below for such a
      // command, without finding again what the form holds.
      const tParsedCommand& command = *found;
      run.hint = index + 1;
      const char* next = text + command.next;
      if (debugging)
        inference::NotifyBreakpoint(kq, std::string_view(at, static_cast<size_t>(next - at)), {});
      if (stepping) stepper.BeforeCommandOnLine(static_cast<int32_t>(command.line), at, context);
      pc = next;
      const char* argument = text + command.argument;
      // The commands of a loop's every pass, done here where they cannot
      // fail: their handlers' work without the call, and without the error
      // record, which nothing reads before the next command starts its own.
      // Where one could fail, or needs more than this, its handler answers.
      bool falseIf = false;
      switch (command.step) {
        case InlineStep::kAssign:
          if (AssignNumberVariableInline(argument, command.argumentLength, context,
                                         form->AssignForm(command), numbers))
            continue;
          break;
        case InlineStep::kIf: {
          bool value = false;
          if (run.ifStack.count >= kMaxOpenBlocks ||
              !FlatConditionValue(command.argumentLength, context, &form->ArgumentMemo(index),
                                  value))
            break;
          if (!value) {
            falseIf = true;  // the skip to ELSE or ENDIF can fail
            break;
          }
          PushIfState(run.ifStack, 1);
          continue;
        }
        case InlineStep::kWhile: {
          bool value = false;
          if (run.whileStack.count >= kLoopStackMax ||
              !FlatConditionValue(command.argumentLength, context, &form->ArgumentMemo(index),
                                  value) ||
              !value)
            break;
          run.whileStack.positions[run.whileStack.count++] = at;
          continue;
        }
        case InlineStep::kEndIf:
          if (run.ifStack.count == 0) break;
          PopIfState(run.ifStack);
          continue;
        case InlineStep::kWend:
          if (run.whileStack.count == 0) break;
          pc = run.whileStack.positions[--run.whileStack.count];
          continue;
        case InlineStep::kPlainNext:
          if (StepInnermostNumberLoop(run, pc, numbers)) continue;
          break;
        case InlineStep::kNone:
          break;
      }
      const Handled handled =
          CallHandler(routed, {name, lenient, *form, text}, command, index, pc, falseIf, result);
      pc = handled.pc;
      if (handled.stop) break;
      continue;
    }
    tCommandWord word;
    const char* next;
    const tParsedCommand* parsedCommand = nullptr;
    if (found) {
      const tParsedCommand& command = *found;
      word.code = command.code;
      word.keywordEnd = text + command.keywordEnd;
      // A word that is no keyword may name a function DLLOPEN declared.
      if (word.code == kCmdNone)
        word = ReadCommandWord(kq, at);
      else
        parsedCommand = &command;
      next = text + command.next;
      run.hint = index + 1;
    } else {
      word = ReadCommandWord(kq, at);
      next = NextCommandStart(at, word.code);
    }
    uint16_t code = word.code;
    const char* keywordEnd = word.keywordEnd ? word.keywordEnd : at + 1;
    const uint16_t keywordLength = ViewLength(at, keywordEnd);
    if (debugging)
      inference::NotifyBreakpoint(kq, std::string_view(at, static_cast<size_t>(next - at)), {});
    if (code != kCmdNone && code != kCmdRem && stepping) {
      if (found) {
        stepper.BeforeCommandOnLine(static_cast<int32_t>(found->line), at, context);
      } else {
        stepper.BeforeCommand(at, context);
      }
    }

    bool failed = false;
    if (static_cast<size_t>(next - at) > kMaxCommandLength) {
      // Its view would not fit the handlers' 16-bit lengths.
      error = kb::tError();
      FailWith(error, at, keywordLength, kMsgSyntax, kErrSyntax);
      pc = next;
      failed = true;
    } else if (code != kCmdNone) {
      const char* argument;
      uint16_t argumentLength;
      if (parsedCommand) {
        argument = text + parsedCommand->argument;
        argumentLength = parsedCommand->argumentLength;
      } else {
        argument = keywordEnd;
        argumentLength = ViewLength(keywordEnd, next);
        if (code != kCmdRem) TrimLeadingBlanks(argument, argumentLength);
      }
      StartCommandError(error, at, ViewLength(at, next));
      pc = next;
      if (code == kCmdDo) {
        const int16_t status = commands::DoItem(kq, argument, argumentLength, context, error);
        if (status == kStatusEmptyNode) error.message = "Empty node on hierarchy";
        if (status == kStatusFailed || status == kStatusEmptyNode) {
          failed = true;
        } else if (status != kStatusDone) {
          result = status;
          break;
        }
      } else if (parsedCommand && parsedCommand->assign >= 0) {
        // The form keeps the assignment taken apart and its target variable.
        failed = !AssignValueWithForm(kq, argument, argumentLength, context, error,
                                      form->AssignForm(*parsedCommand));
      } else {
        proclang::tExpressionMemo* memo = parsedCommand ? &form->ArgumentMemo(index) : nullptr;
        moved = pc;
        tCommandCall call{kq,    argument, argumentLength, context, at,
                          moved, run,      word.function,  error,   memo};
        failed = !RouteCommand(kq, code, call);
        pc = moved;
      }
    }
    if (code == kCmdNone) {
      // No keyword matched, or the router does not handle it (and put the
      // counter back): the run goes on after the keyword.
      error = kb::tError();
      FailWith(error, at, keywordLength, kMsgUnknownCommand, kErrUnknownCommand);
      pc = kb::ScanToDelimiter(keywordEnd, kb::kScanMatchEqual, "@");
      failed = true;
    }
    if (failed && StopsRun(OnFailure(kq, context, name, lenient, error), result)) break;
  }
  return result;
}

}  // namespace

int16_t RunCommandProcedure(tKqinstance& kq, proclang::tProcContext& context, std::string_view name,
                            const char* text, proclang::tArgumentList* arguments, bool lenient) {
  if (!text) return kStatusDone;
  return Run(kq, context, name, text, arguments, lenient);
}

int16_t RunCommandProcedureByText(tKqinstance& kq, proclang::tProcContext& context,
                                  std::string_view name, const char* text,
                                  proclang::tArgumentList* arguments, bool lenient) {
  ScopedTextRunner byText(kq);
  return RunCommandProcedure(kq, context, name, text, arguments, lenient);
}

}  // namespace kq::commands
