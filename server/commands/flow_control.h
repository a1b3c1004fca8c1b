// The block and loop commands: IF/ELSEIF/ELSE/ENDIF, WHILE/WEND, FOR/NEXT,
// REPEAT/UNTIL, SELECTCASE/CASE/ENDSELECT, WITH/ENDWITH, EXIT, RETURN and
// ASSERT. A jump forward goes to the matching command, found in the run's
// parsed form or by scanning the text; a jump back returns to a position
// saved on one of the run's stacks.
#pragma once

#include <cstdint>

#include "server/commands/command_router.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/block_scanning.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/proc_context.h"

namespace kq::commands {

// Open IF and WITH blocks of one run. A block left open inside a loop opens
// again on every pass; the limit turns that into an error instead of endless
// growth.
inline constexpr uint32_t kMaxOpenBlocks = 1000;

bool IfCommand(tCommandCall& call);
bool ElseIfCommand(tCommandCall& call);
bool ElseCommand(tCommandCall& call);
bool EndIfCommand(tCommandCall& call);
bool WhileCommand(tCommandCall& call);
bool WendCommand(tCommandCall& call);
bool ForCommand(tCommandCall& call);
bool NextCommand(tCommandCall& call);
// NEXT's pass without a name over a number variable of the run (the common
// loop): steps the innermost loop and sets `pc` back to its body, or ends it.
// False, having changed nothing, where NextCommand's general path answers.
// Inline: the runner does such a NEXT itself.
[[gnu::always_inline]] inline bool StepInnermostNumberLoop(
    tCommandRun& run, const char*& pc, const kb::tNumberVariableWriter& writer) {
  if (run.forStack.count == 0) return false;
  proclang::tForEntry& loop = run.forStack.entries[run.forStack.count - 1];
  kb::tLocalVariable* variable = loop.variable.variable;
  if (loop.variable.kind != kb::kRefVariable || !variable || variable->varType != kb::kVarNumber)
    return false;
  // The same read, step, journalled write and test as NextCommand's general
  // path, without the generic value paths.
  const double value = variable->number + loop.step;
  writer.Write(*variable, value, &loop.variable);
  if ((loop.step > 0 && value <= loop.limit) || (loop.step <= 0 && value >= loop.limit))
    pc = loop.position;
  else
    --run.forStack.count;
  return true;
}

// A condition's value from its command's flat code, as the condition
// evaluator finds it first (EvaluateBooleanExpressionInline): true with
// `value` where the code answers, reading variables only; false, with
// nothing read or changed that matters, where the evaluator has to answer.
[[gnu::always_inline]] inline bool FlatConditionValue(uint16_t length,
                                                      const proclang::tProcContext& context,
                                                      proclang::tExpressionMemo* memo,
                                                      bool& value) {
  namespace detail = proclang::detail;
  proclang::tFlatCode* code = detail::FlatCodeFor(memo, length, true);
  if (!code || detail::tExpressionNesting >= detail::kExpressionNestingMax ||
      !detail::FlatCodeMayRun(*code, context, detail::tExpressionNesting + 1))
    return false;
  double a, b;
  if (!detail::RunFlatCode(*code, context, 0, code->right, a) ||
      !detail::RunFlatCode(*code, context, code->right, static_cast<uint32_t>(code->steps.size()),
                           b))
    return false;
  value = detail::CompareNumbers(code->op, a, b);
  return true;
}

// IF whose condition the runner found false: the block's state goes on the
// IF stack and the counter to its ELSE, ELSEIF or ENDIF, as IfCommand does.
bool SkipFalseIf(tCommandCall& call);
bool RepeatCommand(tCommandCall& call);
bool UntilCommand(tCommandCall& call);
bool SelectCaseCommand(tCommandCall& call);
bool CaseCommand(tCommandCall& call);
bool EndSelectCommand(tCommandCall& call);
bool WithCommand(tCommandCall& call);
bool EndWithCommand(tCommandCall& call);
bool ExitCommand(tCommandCall& call);
bool AssertCommand(tCommandCall& call);

// RETURN, of the standard form: stores the value in the call's result record
// by the record's type; the run goes on.
bool ReturnCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
