/*
 * Compiles Basic-like source into a tTokenisation and runs it from there. Invoking a procedure
 * compiles it if needed, binds the call's arguments to the parameter tokens and then executes;
 * event code goes the same way without the binding. The `compiled` flag links the steps: compiling
 * refuses a record that has it, and execution runs nothing without it. Bound values live in the
 * program's tokens, so binding has to come before the run that uses them. Exceptions from
 * compiling and from running the statements are caught here and become a report line, a handler
 * call or a stop message.
 */
#include "server/proclang/basic_compile.h"

#include "server/kb/model/usc_types.h"
#include "server/kb/store/messages.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/upcalls.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/basic_evaluator.h"
#include "server/proclang/basic_parser.h"
#include "server/proclang/basic_tokeniser.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/basic_variables.h"
#include "server/proclang/error_handler.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/language_state.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "server/proclang/upcalls.h"

namespace kq::proclang {
namespace {

constexpr const char* kCrLf = "\r\n";

// The record's program, made on its first compile.
tTokenisation& ProgramOf(kb::tCommands& procedure) {
  if (!procedure.tokenisation) procedure.tokenisation.reset(new tTokenisation());
  return *procedure.tokenisation;
}

bool IsCompiled(const kb::tCommands& procedure) {
  return procedure.tokenisation && procedure.tokenisation->compiled;
}

}  // namespace

// Assigning from another record copies nothing: it resets this one to a fresh state, so the target
// has to be compiled for itself. Self-assignment leaves the program as it is.
tTokenisation& tTokenisation::operator=(const tTokenisation& o) {
  if (this != &o) *this = tTokenisation();
  return *this;
}

tTokenisation::~tTokenisation() = default;

void DeleteTokenisation(tTokenisation* program) {
  delete program;
}

void InitTokenisation(tTokenisation& rec) {
  rec = tTokenisation();
}

bool CompileProcedure(tKqinstance& kq, uint8_t basicFlag, tTokenisation& rec,
                      std::string_view source, const std::string& name) {
  // False here means there was nothing to do, and no error is reported. Callers that take false
  // for a failure test `compiled` beforehand.
  if (basicFlag == 0 || rec.compiled) return false;
  rec.owner = &kq;
  rec.runMemo.reset();  // outcomes of an earlier form say nothing of this one
  try {
    TokeniseProcedure(rec, source);
    ParseProcedure(rec);
    rec.compiled = true;
    return true;
  } catch (const std::exception& e) {
    std::string message = e.what();
    if (com::IsCheckingReportActive(kq)) {
      // The record keeps what was built before the error and counts as compiled.
      com::AddCheckingReportLine(kq, name + " : " + message);
      // Set even after the error, so later calls do not compile the same source again and add the
      // same line to the report.
      rec.compiled = true;
      return true;
    }
    // Drops the tokens and statements built before the error, so the next attempt starts from an
    // empty record.
    InitTokenisation(rec);
    if (HasErrorHandler(kq)) {
      CallErrorHandler(kq, name, message, "");
    } else {
      dialogs::SendErrorStop(kq, "Error in procedure : " + name + kCrLf + message);
    }
    return false;
  }
}

bool CompileProcedureRecord(tKqinstance& kq, kb::tCommands& procedure) {
  // A command procedure never compiles: it gets no program.
  if (procedure.kind == kb::kProcedureCommands) return false;
  return CompileProcedure(kq, procedure.kind, ProgramOf(procedure), procedure.source,
                          procedure.name);
}

int16_t ExecuteCompiledProcedure(tKqinstance& kq, tTokenisation& rec, const std::string& name,
                                 tProcResult* result, uint8_t mode) {
  if (!rec.compiled) return 0;
  rec.owner = &kq;
  // Stands outside the try block, so an exception from the reload reaches the caller instead of
  // becoming status 1. An inference run skips the reload.
  if (mode != kRunInference) RefreshBoundVariables(rec, kb::TItemId{});
  int16_t status = 0;
  try {
    ExecuteStatements(kq, rec, mode != kRunNormal);
  } catch (const std::exception& e) {
    status = 1;
    std::string message = e.what();
    if (com::IsCheckingReportActive(kq)) {
      com::AddCheckingReportLine(kq, name + " : " + message);
    } else {
      if (HasErrorHandler(kq)) {
        CallErrorHandler(kq, name, message, "");
      } else {
        dialogs::SendRuntimeErrorStop(kq, "Command error in procedure : " + name + kCrLf + message);
      }
      // Returns with `result` untouched. Under the checking report, control goes on instead and
      // still hands over the value the record holds, with status 1.
      return status;
    }
  }
  if (!result) return status;
  // Without a value only this flag is written; the type, number and text of the caller's record
  // stay as they were.
  result->hasValue = !rec.result.IsEmpty();
  if (!result->hasValue) return status;
  if (rec.resultType == kBasicResultText) {
    FreeProcResultText(*result);
    try {
      result->text = ToText(rec.result);
    } catch (const std::exception&) {
      result->text = std::string();  // an array has no text
    }
    result->type = kResultText;
  } else if (rec.resultType == kBasicResultNumber) {
    // A result declared as a number may hold something that does not convert. The text "abc" then
    // gives a message quoting "abc", `hasValue` is withdrawn and the status is 1. A value that has
    // no text either, such as an array, is quoted as an empty text.
    try {
      result->number = ToNumber(rec.result);
      result->type = kResultNumber;
    } catch (const std::exception&) {
      std::string text;
      try {
        text = ToText(rec.result);
      } catch (const std::exception&) {
      }
      std::string message =
          kb::FillMessageParams(kb::Message(kMsgInvalidNumeric), "\"" + text + "\"");
      dialogs::SendRuntimeErrorStop(kq, "Command error in procedure : " + name + kCrLf + message);
      result->hasValue = false;
      status = 1;
    }
  }
  return status;
}

int16_t ExecuteProcedureRecord(tKqinstance& kq, kb::tCommands& procedure, uint8_t mode,
                               tProcResult* result) {
  // No program: never compiled, which runs nothing, as an uncompiled one does.
  if (!procedure.tokenisation) return 0;
  return ExecuteCompiledProcedure(kq, *procedure.tokenisation, procedure.name, result, mode);
}

void FreeTokenisation(tTokenisation& rec) {
  // Dropped before the test below, so a memo goes even when the record is not compiled.
  rec.runMemo.reset();
  if (!rec.compiled) return;  // an uncompiled record owns nothing
  ClearTokens(rec);
  rec.lines.clear();
  FreeVariableStack(rec);
  rec.statements.clear();
}

// Pairs parameter tokens with arguments by position and stops at the first type that differs. For
// a text and a number parameter called with "a" and "b", the first token takes "a", then the
// second argument sets `mismatchPosition` to 2 and the call fails. Arguments beyond the last
// parameter are ignored.
bool BindBasicArguments(tTokenisation& rec, tArgumentList* arguments) {
  const tArgument* arg = arguments ? arguments->first : nullptr;
  uint16_t position = 0;
  for (tToken& token : rec.tokens) {
    if (token.kind != kTokTextParam && token.kind != kTokNumberParam) continue;
    ++position;
    if (!arg) {
      // The tokens outlive the run, so a parameter without an argument is reset to 0 and empty
      // text; otherwise it would keep the value of an earlier call.
      token.number = 0;
      token.boundText.clear();
      continue;
    }
    bool wantsText = token.kind == kTokTextParam;
    if (arg->argType != (wantsText ? kArgText : kArgNumber)) {
      arguments->mismatch = true;
      arguments->mismatchPosition = position;
      return false;
    }
    if (wantsText)
      token.boundText = arg->text.value_or(std::string());
    else
      token.number = arg->number;
    arg = arg->next;
  }
  return true;
}

bool PrepareBasicProcedure(tKqinstance& kq, kb::tCommands& procedure, tArgumentList* arguments) {
  // Past this line the program pointer is not null: either the record was already compiled, or the
  // compile has just created its program.
  if (!IsCompiled(procedure) && !CompileProcedureRecord(kq, procedure)) return false;
  return BindBasicArguments(*procedure.tokenisation, arguments);
}

int16_t InvokeBasicProcedure(tKqinstance& kq, kb::tCommands& procedure, tProcContext& context,
                             tArgumentList* arguments, uint8_t mode) {
  // A failed compile or binding returns before anything runs, so the context's result record is
  // not written.
  if (!PrepareBasicProcedure(kq, procedure, arguments)) return 1;
  return ExecuteProcedureRecord(kq, procedure, mode, context.result);
}

int16_t InvokeBasicEventCode(tKqinstance& kq, kb::TEventEntry& event, const std::string& name,
                             tProcResult* result) {
  if (!event.tokenisation) event.tokenisation.reset(new tTokenisation());
  tTokenisation& program = *event.tokenisation;
  // An event has no procedure kind to pass on, so the flag is a fixed 1, which gets past the zero
  // test in CompileProcedure. The program stays with the event, and later runs go straight to
  // execution.
  if (!program.compiled && !CompileProcedure(kq, 1, program, event.code, name)) return 1;
  return ExecuteCompiledProcedure(kq, program, name, result, kRunNormal);
}

}  // namespace kq::proclang
