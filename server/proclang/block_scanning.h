// Block scanning and loop stacks of command procedures. Structured commands
// are not compiled into jumps: IF, WHILE, FOR and SELECTCASE find the end of
// their block by scanning the text forward for the matching keyword,
// counting nested blocks of their own kind, and loops remember where they
// began on small stacks that live as long as one run of a procedure.
//
// A text position points at the "@" that begins a command or at the NUL that
// ends the procedure text, which must stay in place for the whole run.
#pragma once

#include <cstdint>
#include <vector>

#include "server/kb/items/item_ref.h"
#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {
struct tDllFunction;
}

namespace kq::proclang {

inline constexpr uint16_t kLoopStackMax = 10;

// ---- command boundaries, shared by the runner and the scanners -----------

struct tCommandWord {
  uint16_t code = 0;                           // 0: no keyword matched
  const char* keywordEnd = nullptr;            // the first blank, "@", CR, LF or NUL after it
  commands::tDllFunction* function = nullptr;  // code 999: the declaration
};

// The keyword of the command whose "@" is at `at`.
tCommandWord ReadCommandWord(tKqinstance& kq, const char* at);
// The next "@" that begins a command, or the terminating NUL. A remark's own
// line is passed over whole, whatever its brackets and quotes hold.
const char* NextCommandStart(const char* at, uint16_t code);

// ---- scanners: on failure the position is left where it started ----------

// Stops at the matching ENDIF, or with `stopAtElse` also at an ELSE or ELSEIF
// of the same block; the position is at that line.
bool FindEndIf(tKqinstance& kq, const char*& position, kb::tError& error, bool stopAtElse);
// The position moves past the matching WEND line.
bool FindWend(tKqinstance& kq, const char*& position, kb::tError& error);
// The position moves past the matching NEXT line.
bool FindMatchingNext(tKqinstance& kq, const char*& position, kb::tError& error);
// Either stops past a CASE line of this block (unless `skipCases`), with the
// case text holding what follows its keyword, or at the block's ENDSELECT
// with `atEnd` set.
bool FindEndSelect(tKqinstance& kq, const char*& position, kb::tError& error, const char*& caseText,
                   uint16_t& caseLength, bool skipCases, bool& atEnd);

// ---- while and repeat stacks ---------------------------------------------

struct tWhileStack {
  uint16_t count = 0;
  const char* positions[kLoopStackMax] = {};
};

struct tRepeatStack {
  uint16_t count = 0;
  const char* positions[kLoopStackMax] = {};
};

tWhileStack* NewWhileStack();
void FreeWhileStack(tWhileStack* stack);
bool PushWhile(tWhileStack& stack, const char* position, kb::tError& error);
bool PopWhile(tWhileStack& stack, const char*& position, kb::tError& error);

tRepeatStack* NewRepeatStack();
void FreeRepeatStack(tRepeatStack* stack);
bool PushRepeat(tRepeatStack& stack, const char* position, kb::tError& error);
bool PeekRepeat(const tRepeatStack& stack, const char*& position, kb::tError& error);
bool PopRepeat(tRepeatStack& stack, kb::tError& error);

// ---- for stack -----------------------------------------------------------

struct tForEntry {
  const char* position = nullptr;  // where the loop body begins
  kb::TItemRef variable;
  double limit = 0;
  double step = 0;
};

struct tForStack {
  uint16_t count = 0;
  tForEntry entries[kLoopStackMax];
};

tForStack* NewForStack();
void FreeForStack(tForStack* stack);
bool PushFor(tKqinstance& kq, tForStack& stack, const char* position, const kb::TItemRef& variable,
             double limit, double step, kb::tError& error);
// With a set `named` reference, the innermost loop of that variable is taken
// and the loops nested inside it are dropped; otherwise the innermost loop.
bool PopFor(tKqinstance& kq, tForStack& stack, const kb::TItemRef& named, const char*& position,
            kb::TItemRef& variable, double& limit, double& step, kb::tError& error);
// The loop PopFor would take, left on top of the stack (the loops nested
// inside it dropped all the same): a loop that goes round again stays as it
// is instead of being taken off and put back.
bool TopForNamed(tKqinstance& kq, tForStack& stack, const kb::TItemRef& named, tForEntry*& loop,
                 kb::tError& error);
inline bool TopFor(tKqinstance& kq, tForStack& stack, const kb::TItemRef& named, tForEntry*& loop,
                   kb::tError& error) {
  // Without a name (the common NEXT, every pass of a loop): the innermost loop.
  if (!kb::IsItemRefSet(named) && stack.count > 0) {
    loop = &stack.entries[stack.count - 1];
    return true;
  }
  return TopForNamed(kq, stack, named, loop, error);
}

// ---- IF stack: no limit, never reports an error --------------------------

struct tIfStack {
  uint32_t count = 0;
  std::vector<uint8_t> states;  // 1 once a branch of the block has been taken
};

void InitIfStack(tIfStack& stack);
// Inline: every IF and ENDIF of a loop goes through them.
inline void PushIfState(tIfStack& stack, uint8_t state) {
  ++stack.count;
  stack.states.push_back(state);
}
inline void SetIfState(tIfStack& stack, uint8_t state) {
  if (stack.count > 0) stack.states.back() = state;
}
inline bool PeekIfState(const tIfStack& stack, uint8_t& state) {
  state = 0;
  if (stack.count == 0) return false;
  state = stack.states.back();
  return true;
}
inline void PopIfState(tIfStack& stack) {
  if (stack.count == 0) return;
  --stack.count;
  stack.states.pop_back();
}
void FreeIfStack(tIfStack& stack);

}  // namespace kq::proclang
