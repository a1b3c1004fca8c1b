// The block and loop commands: IF/ELSEIF/ELSE/ENDIF, WHILE/WEND, FOR/NEXT,
// REPEAT/UNTIL, SELECTCASE/CASE/ENDSELECT, WITH/ENDWITH, EXIT, RETURN and
// ASSERT. A jump forward goes to the matching command, found in the run's
// parsed form or by scanning the text; a jump back returns to a position
// saved on one of the run's stacks.
#pragma once

#include <cstdint>

#include "server/commands/command_router.h"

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
bool StepInnermostNumberLoop(tKqinstance& kq, tCommandRun& run, const char*& pc);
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
