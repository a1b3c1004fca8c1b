/*
 * Runs the block, loop and result commands of a procedure by moving the run's program counter,
 * `call.pc`, and keeping open blocks on the stacks in `call.run`. A forward jump leaves the
 * counter at a matching command found by the SkipTo functions, while a backward jump restores a
 * position that the loop's opening command saved. IF, loop and WITH state lives on separate
 * stacks, so an opening command must run before its middle or closing one. A handler returns false
 * once `call.error` describes the failure; a skipped block is still a success.
 */
#include "server/commands/flow_control.h"

#include <cstring>
#include <string>

#include "platform/text_case.h"
#include "server/commands/parsed_procedure.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/proc_context.h"

namespace kq::commands {

namespace {

using proclang::FailWith;

// Longest text a string expression may give here, just under the 65535 that a uint16_t length can
// hold.
constexpr uint16_t kTextMax = 65530;

// Inline, in each of its few callers too: a parsed command's memo may answer
// without entering the evaluator, or a call of its own.
[[gnu::always_inline]] inline bool Condition(tCommandCall& call, bool& value) {
  return proclang::EvaluateBooleanExpressionInline(call.kq, call.text, call.length, call.context,
                                                   value, call.error, call.memo);
}

// Takes its own text range instead of the whole argument, because FOR and SELECTCASE evaluate
// pieces of theirs.
bool Number(tCommandCall& call, const char* text, uint16_t length, double& value) {
  return proclang::EvaluateNumericExpression(call.kq, text, length, call.context, value, false,
                                             call.error);
}

bool NotInIf(tCommandCall& call) {
  return FailWith(call.error, nullptr, 0, kMsgNotInIf, kErrNotInIf);
}

// The error range runs from the start of the command to its argument, so it marks the command word
// and not the condition or name after it.
bool TooManyBlocks(tCommandCall& call) {
  return FailWith(call.error, call.commandStart,
                  static_cast<uint16_t>(call.text - call.commandStart), proclang::kMsgSyntax,
                  proclang::kErrSyntax);
}

}  // namespace

// The state pushed is 1 once a branch of the block has run and 0 while none has. With a false IF,
// a true ELSEIF and an ELSE, it goes from 0 to 1 at the ELSEIF, and the ELSE then reads 1 and
// skips to ENDIF. The condition is evaluated before the push, so a failing one leaves the stack as
// it was.
bool IfCommand(tCommandCall& call) {
  if (call.run.ifStack.count >= kMaxOpenBlocks) return TooManyBlocks(call);
  bool value = false;
  if (!Condition(call, value)) return false;
  proclang::PushIfState(call.run.ifStack, value ? 1 : 0);
  return value || SkipToEndIf(call, true);
}

bool SkipFalseIf(tCommandCall& call) {
  proclang::PushIfState(call.run.ifStack, 0);
  return SkipToEndIf(call, true);
}

bool ElseIfCommand(tCommandCall& call) {
  uint8_t taken = 0;
  if (!proclang::PeekIfState(call.run.ifStack, taken)) return NotInIf(call);
  // An earlier branch has run, so this one jumps to ENDIF without evaluating its condition; a
  // condition that would fail does no harm here.
  if (taken) return SkipToEndIf(call, false);
  bool value = false;
  if (!Condition(call, value)) return false;
  // The state stays 0, which lets a later ELSEIF or ELSE of the same block still run.
  if (!value) return SkipToEndIf(call, true);
  proclang::SetIfState(call.run.ifStack, 1);
  return true;
}

bool ElseCommand(tCommandCall& call) {
  uint8_t taken = 0;
  if (!proclang::PeekIfState(call.run.ifStack, taken)) return NotInIf(call);
  if (taken) return SkipToEndIf(call, false);
  proclang::SetIfState(call.run.ifStack, 1);
  return true;
}

bool EndIfCommand(tCommandCall& call) {
  uint8_t taken = 0;
  // The peek serves only to detect an ENDIF without an open IF before the pop; the state itself no
  // longer matters.
  if (!proclang::PeekIfState(call.run.ifStack, taken)) return NotInIf(call);
  proclang::PopIfState(call.run.ifStack);
  return true;
}

bool WhileCommand(tCommandCall& call) {
  bool value = false;
  if (!Condition(call, value)) return false;
  if (!value) return SkipToWend(call);
  // Saves the start of the WHILE command itself, not of the body, so that WEND's jump back
  // evaluates the condition again. WEND takes the entry off, and a true condition pushes a new
  // one; a false one skips past the loop with nothing left to remove.
  return proclang::PushWhile(call.run.whileStack, call.commandStart, call.error);
}

bool WendCommand(tCommandCall& call) {
  return proclang::PopWhile(call.run.whileStack, call.pc, call.error);
}

// Cuts the argument at "=", "TO" and "STEP" in turn, with `rest` holding what is still unread. For
// `i = 1 TO 10 STEP 4` the pieces are i, 1, 10 and 4. Start, limit and step are evaluated once,
// before the variable is written, so with i at 5, `i = i TO i + 3` runs from 5 to 8.
bool ForCommand(tCommandCall& call) {
  const char* rest = call.text;
  uint16_t restLength = call.length;
  const char* name = nullptr;
  uint16_t nameLength = 0;
  if (!proclang::NextArgument(rest, restLength, "=", name, nameLength))
    return FailWith(call.error, call.text, call.length, proclang::kMsgSyntax, proclang::kErrSyntax);
  proclang::TrimBlanks(name, nameLength);
  kb::TItemRef variable;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(call.kq, name, nameLength, call.context, variable, flags,
                                 call.error))
    return false;
  if (!(flags & kb::kTypeNumericKind))
    return FailWith(call.error, name, nameLength, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType);

  const char* startText = nullptr;
  uint16_t startLength = 0;
  if (!proclang::NextArgument(rest, restLength, "TO", startText, startLength))
    return FailWith(call.error, call.text, call.length, proclang::kMsgSyntax, proclang::kErrSyntax);
  double start = 0, limit = 0, step = 1.0;
  if (!Number(call, startText, startLength, start)) return false;
  const char* limitText = nullptr;
  uint16_t limitLength = 0;
  if (proclang::NextArgument(rest, restLength, "STEP", limitText, limitLength)) {
    if (!Number(call, limitText, limitLength, limit) || !Number(call, rest, restLength, step))
      return false;
  } else if (!Number(call, rest, restLength, limit)) {
    // Without STEP the whole remainder is the limit, and the step keeps its default of 1.
    return false;
  }

  // The limit is tested before the first pass, in the direction of the step: 10 TO 1 without a
  // STEP skips the body. A step of 0 meets neither test, so it skips the body too.
  const bool entered = (step > 0 && start <= limit) || (step < 0 && start >= limit);
  const bool ok = entered ? proclang::PushFor(call.kq, call.run.forStack, call.pc, variable, limit,
                                              step, call.error)
                          : SkipToNext(call);
  if (!ok) return false;
  // The variable takes the start value even when the body is skipped, but not when the push or the
  // skip failed.
  kb::SetNumericValue(call.kq, variable, true, false, start);
  return true;
}

bool NextCommand(tCommandCall& call) {
  // The quick path changes nothing when it declines, so the general path below can start afresh. A
  // name made only of blanks also comes here, is trimmed to nothing, and leaves `named` empty for
  // TopFor.
  if (call.length == 0 &&
      StepInnermostNumberLoop(call.run, call.pc, kb::tNumberVariableWriter(call.kq)))
    return true;
  kb::TItemRef named;
  const char* name = call.text;
  uint16_t nameLength = call.length;
  proclang::TrimBlanks(name, nameLength);
  if (nameLength > 0) {
    uint32_t flags = 0;
    if (!proclang::ResolveVariable(call.kq, name, nameLength, call.context, named, flags,
                                   call.error))
      return false;
  }
  // The loop stays on the stack while it goes round; only this run's
  // commands touch its stack.
  proclang::tForEntry* loop = nullptr;
  if (!proclang::TopFor(call.kq, call.run.forStack, named, loop, call.error)) return false;
  const double limit = loop->limit, step = loop->step;
  double value = 0;
  kb::GetNumericValue(call.kq, loop->variable, value);
  value += step;
  // The stepped value is stored before the test, so the variable ends beyond the limit: 1 TO 10
  // STEP 4 runs with 1, 5 and 9 and leaves 13.
  kb::SetNumericValue(call.kq, loop->variable, true, false, value);
  if ((step > 0 && value <= limit) || (step <= 0 && value >= limit))
    call.pc = loop->position;
  else
    --call.run.forStack.count;
  return true;
}

// Saves the position after REPEAT, since there is no condition at the top to run again. UNTIL only
// peeks at this entry while its condition is false, and pops it when the condition turns true.
bool RepeatCommand(tCommandCall& call) {
  return proclang::PushRepeat(call.run.repeatStack, call.pc, call.error);
}

bool UntilCommand(tCommandCall& call) {
  bool value = false;
  if (!Condition(call, value)) return false;
  if (value) return proclang::PopRepeat(call.run.repeatStack, call.error);
  return proclang::PeekRepeat(call.run.repeatStack, call.pc, call.error);
}

bool SelectCaseCommand(tCommandCall& call) {
  double number = 0;
  std::string text;
  // The selector is tried as a number first. A text selector makes that attempt fail, so the
  // earlier error record is put back before the text evaluation.
  const kb::tError before = call.error;
  const bool numeric = Number(call, call.text, call.length, number);
  if (!numeric) {
    call.error = before;
    if (!proclang::EvaluateStringExpression(call.kq, call.text, call.length, call.context, text,
                                            kTextMax, call.error))
      return false;
  }
  // Each round moves to the next CASE of this block and tries its values from left to right. The
  // first match returns with the counter where SkipToCase left it; reaching the end without a
  // match is a success as well.
  for (;;) {
    const char* values = nullptr;
    uint16_t valuesLength = 0;
    bool atEnd = false;
    if (!SkipToCase(call, values, valuesLength, false, atEnd)) return false;
    if (atEnd) return true;
    while (true) {
      const char* value = nullptr;
      uint16_t valueLength = 0;
      const bool more = proclang::NextArgument(values, valuesLength, ",", value, valueLength);
      // No comma is left, so the remainder is the last value: "1, 2, 3" gives two cut pieces and
      // then 3.
      if (!more) {
        value = values;
        valueLength = valuesLength;
      }
      proclang::TrimBlanks(value, valueLength);
      if (valueLength == 4 && platform::UpperCase(std::string(value, 4)) == "ELSE") return true;
      // The selector's kind decides how each value is read, so a value that can't be evaluated as
      // that kind stops the command with an error. Both comparisons are exact, and for text that
      // includes upper and lower case.
      if (numeric) {
        double candidate = 0;
        if (!Number(call, value, valueLength, candidate)) return false;
        if (candidate == number) return true;
      } else {
        std::string candidate;
        if (!proclang::EvaluateStringExpression(call.kq, value, valueLength, call.context,
                                                candidate, kTextMax, call.error))
          return false;
        if (candidate == text) return true;
      }
      if (!more) break;
    }
  }
}

// SELECTCASE jumps to a matching branch itself, so a CASE is run when the branch before it has
// finished; the rest of the block is then skipped.
bool CaseCommand(tCommandCall& call) {
  const char* values = nullptr;
  uint16_t valuesLength = 0;
  bool atEnd = false;
  return SkipToCase(call, values, valuesLength, true, atEnd);
}

// SELECTCASE puts nothing on the run's stacks, so there is nothing to close.
bool EndSelectCommand(tCommandCall&) {
  return true;
}

bool WithCommand(tCommandCall& call) {
  if (call.run.contexts.size() >= kMaxOpenBlocks) return TooManyBlocks(call);
  const char* name = call.text;
  uint16_t nameLength = call.length;
  proclang::TrimBlanks(name, nameLength);
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(call.kq, name, nameLength, call.context, ref, flags, call.error))
    return false;
  if (!(flags & kb::kTypeObject))
    return FailWith(call.error, name, nameLength, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType);
  kb::TItemId id;
  kb::GetRefItemId(call.kq, ref, id);
  // The item's context must be saved before the next call changes its current instance, or there
  // would be no earlier one to restore at ENDWITH.
  kb::SaveItemContext(call.kq, call.run.contexts, id);
  kb::SetCurrentInstance(call.kq, id, ref.instance);
  if (ref.node != 0 && kb::SetsChildContexts(call.kq, ref)) {
    kb::SetChildContexts(call.kq, ref.hierarchy, kb::GetHierarchyById(call.kq, ref.hierarchy),
                         call.run.contexts, ref.node);
  }
  return true;
}

bool EndWithCommand(tCommandCall& call) {
  kb::RestoreItemContexts(call.kq, call.run.contexts);
  return true;
}

bool ExitCommand(tCommandCall& call) {
  // Moves the counter to the terminating null of the procedure text, which leaves no further
  // command to run.
  call.pc += std::strlen(call.pc);
  return true;
}

bool AssertCommand(tCommandCall& call) {
  bool value = false;
  if (!Condition(call, value)) return false;
  if (value) return true;
  proclang::SetError(call.error, call.text, call.length, "Assert Error ", 0);
  return false;
}

// Without a result record, or with a type not listed here, the expression isn't evaluated at all.
// A failed evaluation leaves the stored result and `hasValue` untouched, because each case assigns
// only after success.
bool ReturnCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error) {
  proclang::tProcResult* result = context.result;
  if (!result) return true;
  switch (result->type) {
    case proclang::kResultBoolean: {
      bool value = false;
      if (!proclang::EvaluateBooleanExpression(kq, text, length, context, value, error))
        return false;
      result->boolean = value;
      break;
    }
    case proclang::kResultNumber: {
      double value = 0;
      if (!proclang::EvaluateNumericExpression(kq, text, length, context, value, false, error))
        return false;
      result->number = value;
      break;
    }
    case proclang::kResultText: {
      std::string value;
      if (!proclang::EvaluateStringExpression(kq, text, length, context, value, kTextMax, error))
        return false;
      proclang::FreeProcResultText(*result);
      result->text = std::move(value);
      break;
    }
    default:
      return true;
  }
  result->hasValue = true;
  return true;
}

}  // namespace kq::commands
