// The command router: one row per command code says what a recognised "@"
// command does. Most codes go to a handler of the standard form; the block
// and loop commands get the runner's state as well; REM moves the program
// counter over its line; a few keywords are accepted and ignored. A code
// whose handler is not part of the engine takes the unknown-command path, so
// the runner reports "Unknown command" instead of pretending it ran.
#pragma once

#include <cstdint>

#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/block_scanning.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
struct tExpressionMemo;
}  // namespace kq::proclang

namespace kq::commands {

struct tDllFunction;
class ParsedProcedure;

// The standard handler form: the argument text points into the procedure text
// (not terminated at the argument's end; the length bounds it) and is only
// read. False after filling the error record.
using TCommandHandler = bool (*)(tKqinstance& kq, const char* text, uint16_t length,
                                 proclang::tProcContext& context, kb::tError& error);

// The per-run state of the runner that block and loop commands work on.
struct tCommandRun {
  proclang::tIfStack ifStack;
  proclang::tWhileStack whileStack;
  proclang::tForStack forStack;
  proclang::tRepeatStack repeatStack;
  kb::TContextList contexts;  // item instances that WITH replaced
  // While the run walks a parsed form: the block commands skip by it, and
  // `hint` is the command the program counter most likely stands at.
  const ParsedProcedure* parsed = nullptr;
  const char* procedureText = nullptr;  // the text the form's offsets count in
  uint32_t hint = 0;
};

// One command as the router hands it to a handler of the extended form.
struct tCommandCall {
  tKqinstance& kq;
  const char* text;  // the argument
  uint16_t length;
  proclang::tProcContext& context;
  const char* commandStart;  // its "@"
  const char*& pc;           // already at the next command
  tCommandRun& run;
  tDllFunction* function;  // code 999: the declaration the recogniser found
  kb::tError& error;
  // The parsed form's memory of the argument as an expression; null when the
  // run walks the text.
  proclang::tExpressionMemo* memo = nullptr;
};

using TExtendedHandler = bool (*)(tCommandCall& call);

enum class RouteKind : uint8_t {
  kHandler,     // a standard handler
  kExtended,    // a handler that works on the runner's state
  kRemark,      // REM: the program counter passes the remark's line
  kNothing,     // INLINE, DIALOGREFRESH: succeed doing nothing
  kIgnored,     // accepted and ignored
  kUnknown,     // recognised, but reported as an unknown command
  kNotInEngine  // its handler is not part of the engine: reported as unknown
};

struct tRouteRow {
  uint16_t code;
  RouteKind kind;
  TCommandHandler handler = nullptr;
  TExtendedHandler extended = nullptr;
};

// The row of a code; nullptr for a code no keyword has (0 among them).
const tRouteRow* FindRoute(uint16_t code);

// Calls the handler that serves `code`. For a code it does not handle it sets
// `code` to 0, puts the program counter back to the command's start and
// returns false; the runner then reports "Unknown command".
bool RouteCommand(tKqinstance& kq, uint16_t& code, tCommandCall& call);

// Succeeds doing nothing: the keywords the engine accepts and ignores.
bool HandleUnsupportedCommand(tKqinstance& kq, const char* text, uint16_t length,
                              proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
