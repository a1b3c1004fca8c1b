// The command runner: runs the text of a command procedure ("@" commands),
// command by command, with a program counter into the text. The text is split
// into its commands once (parsed_procedure.h) and the runner walks that form;
// walking the text itself is kept as the reference it is checked against.
// Each command goes to the router, DO to DoItem; every failure is
// reported (to the application's error handler or the client), listed (while
// the runtime checking report is built) or, in a lenient run, ends the run
// quietly.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct tLocalVariable;
}

namespace kq::proclang {
struct tProcContext;
struct tArgumentList;
}  // namespace kq::proclang

namespace kq::commands {

// The longest command (from its "@" to the next): the handlers' 16-bit views.
inline constexpr size_t kMaxCommandLength = 65535;

// A test seam of one engine record, for tests that compare two runs:
// `atRunEnd` sees each run's own variables just before they are released;
// with `commandBudget` at 0 or above, that many more commands start before
// the record is asked to stop (as a stop request of the server object does),
// so that an endless loop ends at the same command in every run.
struct tRunnerProbe {
  std::function<void(const kb::tLocalVariable* variables)> atRunEnd;
  int64_t commandBudget = -1;
};

// Runs `text` (NUL-terminated; it must not change while it runs) as the
// procedure `name`. The context's mode, object, variable slot and result
// record are used; the run has variables of its own and gives the caller's
// back at the end. Result: 0 when the text ran to its end or stopped quietly;
// 1 when default event code found no inherited code to run; 11 when an error
// report ended the run; otherwise the action a DO brought back (BACK 5, EXIT
// 11, ...), which ends the run at once. On the engine thread a stop request
// of the server object ends the run at the next command (EngineStopRequest).
int16_t RunCommandProcedure(tKqinstance& kq, proclang::tProcContext& context, std::string_view name,
                            const char* text, proclang::tArgumentList* arguments, bool lenient);

// The same run walking the text itself, without the parsed form, and so do
// the runs it calls (ScopedTextRunner): the reference for the parsed runner.
int16_t RunCommandProcedureByText(tKqinstance& kq, proclang::tProcContext& context,
                                  std::string_view name, const char* text,
                                  proclang::tArgumentList* arguments, bool lenient);

}  // namespace kq::commands
