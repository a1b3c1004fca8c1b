/*
 * Finds where blocks end by reading one keyword after another and tracking a nesting depth, and
 * manages the WHILE, REPEAT, FOR and IF stacks of a run. The block finders share one walk and
 * differ in the rule that says how a keyword changes the depth. A finder must start past the
 * command that opens the block, because the depth begins at 1 for that block. The loop stacks keep
 * bare pointers into the procedure text. A failing call fills the error record and leaves the
 * position and the stack as they were.
 */
#include "server/proclang/block_scanning.h"

#include <string>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/messages.h"
#include "server/proclang/command_keywords.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"

namespace kq::proclang {

namespace {

bool Fail(kb::tError& error, int message, int32_t number) {
  return FailWith(error, nullptr, 0, message, number);
}

// The depth change of a command for one scanner; 0 for any other command.
using DepthRule = int (*)(uint16_t code, int depth, bool stopAtElse);

// Walks the commands from `position`; stops at the command that brings the
// depth to 0 (returned), or returns nullptr at the end of the text.
const char* Walk(tKqinstance& kq, const char* position, DepthRule rule, bool flag,
                 tCommandWord& found, bool (*stopEarly)(uint16_t, int, bool) = nullptr) {
  // Depth 1 stands for the block already entered. Starting on the opening IF itself would raise it
  // to 2, and that block's own ENDIF would only bring it back to 1.
  int depth = 1;
  const char* p = position;
  while (p && *p != '\0') {
    tCommandWord command = ReadCommandWord(kq, p);
    // Unrecognised words and DLL functions cannot open or close a block, so they skip the rules
    // but are still stepped over.
    if (command.code != kCmdNone && command.code != kCmdDllFunction) {
      // Asked before the rule is applied, so it sees the depth at which the command stands. A CASE
      // changes no depth and could not end the walk otherwise.
      if (stopEarly && stopEarly(command.code, depth, flag)) {
        found = command;
        return p;
      }
      depth += rule(command.code, depth, flag);
      if (depth == 0) {
        found = command;
        return p;
      }
    }
    p = NextCommandStart(p, command.code);
  }
  return nullptr;
}

// With `stopAtElse`, a walk over IF, ELSE, ENDIF, ELSE takes the depth from 1 to 2, 2, 1 and 0.
// The first ELSE stands at depth 2, belongs to the nested block and is passed by.
int IfRule(uint16_t code, int depth, bool stopAtElse) {
  if (code == kCmdIf) return 1;
  if (code == kCmdEndif) return -1;
  if (stopAtElse && depth == 1 && (code == kCmdElse || code == kCmdElseif)) return -1;
  return 0;
}

// Other kinds of block are invisible to this rule: an IF left open inside the loop does not change
// which WEND is found.
int WhileRule(uint16_t code, int, bool) {
  return code == kCmdWhile ? 1 : code == kCmdWend ? -1 : 0;
}

int ForRule(uint16_t code, int, bool) {
  return code == kCmdFor ? 1 : code == kCmdNext ? -1 : 0;
}

int SelectRule(uint16_t code, int, bool) {
  return code == kCmdSelectcase ? 1 : code == kCmdEndselect ? -1 : 0;
}

// At depth 2 or more a CASE belongs to a nested SELECTCASE and is ignored.
bool CaseAtDepthOne(uint16_t code, int depth, bool skipCases) {
  return !skipCases && depth == 1 && code == kCmdCase;
}

}  // namespace

tCommandWord ReadCommandWord(tKqinstance& kq, const char* at) {
  tCommandWord command;
  // Scanning starts one character on, since the "@" at `at` is itself a delimiter.
  const char* end = kb::ScanToDelimiter(at + 1, kb::kScanMatchEqual, " @\r\n");
  if (!end) return command;
  command.keywordEnd = end;
  const size_t length = static_cast<size_t>(end - at);
  // The cap applies to the view handed to RecogniseCommand; `keywordEnd` stays at the real end of
  // the word.
  command.code = RecogniseCommand(
      kq, at, static_cast<uint16_t>(length > kCommandViewMax ? kCommandViewMax : length),
      command.function);
  return command;
}

const char* NextCommandStart(const char* at, uint16_t code) {
  const int flags =
      code == kCmdRem ? (kb::kScanMatchEqual | kb::kScanSkipByAtCount) : kb::kScanMatchEqual;
  return kb::ScanToDelimiter(at + 1, flags, "@");
}

bool FindEndIf(tKqinstance& kq, const char*& position, kb::tError& error, bool stopAtElse) {
  tCommandWord found;
  const char* at = position ? Walk(kq, position, IfRule, stopAtElse, found) : nullptr;
  if (!at) return Fail(error, kMsgNoEndIf, kErrNoEndIf);
  // The position stays on the command. With `stopAtElse` that may be ELSE, ELSEIF or ENDIF, and
  // reading it there is how the caller learns which.
  position = at;
  return true;
}

bool FindWend(tKqinstance& kq, const char*& position, kb::tError& error) {
  tCommandWord found;
  const char* at = position ? Walk(kq, position, WhileRule, false, found) : nullptr;
  if (!at) return Fail(error, kMsgNoWend, kErrNoWend);
  position = NextCommandStart(at, found.code);
  return true;
}

bool FindMatchingNext(tKqinstance& kq, const char*& position, kb::tError& error) {
  tCommandWord found;
  const char* at = position ? Walk(kq, position, ForRule, false, found) : nullptr;
  if (!at) return Fail(error, kMsgNoNext, kErrNoNext);
  position = NextCommandStart(at, found.code);
  return true;
}

bool FindEndSelect(tKqinstance& kq, const char*& position, kb::tError& error, const char*& caseText,
                   uint16_t& caseLength, bool skipCases, bool& atEnd) {
  atEnd = false;
  tCommandWord found;
  const char* at =
      position ? Walk(kq, position, SelectRule, skipCases, found, CaseAtDepthOne) : nullptr;
  if (!at) return Fail(error, kMsgNoEndSelect, kErrNoEndSelect);
  if (found.code == kCmdCase) {
    const char* next = NextCommandStart(at, found.code);
    // The case text keeps the blank after the keyword and any line break before the next command.
    caseText = found.keywordEnd;
    caseLength = ViewLength(static_cast<size_t>(next - found.keywordEnd));
    position = next;
    return true;
  }
  position = at;
  atEnd = true;
  return true;
}

// ---- while and repeat -----------------------------------------------------

tWhileStack* NewWhileStack() {
  return new tWhileStack();
}
void FreeWhileStack(tWhileStack* stack) {
  delete stack;
}

bool PushWhile(tWhileStack& stack, const char* position, kb::tError& error) {
  // Tested before the write: ten entries fill the array, and an eleventh nested loop is refused.
  if (stack.count >= kLoopStackMax) return Fail(error, kMsgWhileFull, kErrWhileFull);
  stack.positions[stack.count++] = position;
  return true;
}

bool PopWhile(tWhileStack& stack, const char*& position, kb::tError& error) {
  if (stack.count == 0) return Fail(error, kMsgNotInWhile, kErrNotInWhile);
  // The lowered count is the index of the entry taken: with three loops open, entry 2 is returned.
  position = stack.positions[--stack.count];
  return true;
}

tRepeatStack* NewRepeatStack() {
  return new tRepeatStack();
}
void FreeRepeatStack(tRepeatStack* stack) {
  delete stack;
}

bool PushRepeat(tRepeatStack& stack, const char* position, kb::tError& error) {
  if (stack.count >= kLoopStackMax) return Fail(error, kMsgRepeatFull, kErrRepeatFull);
  stack.positions[stack.count++] = position;
  return true;
}

bool PeekRepeat(const tRepeatStack& stack, const char*& position, kb::tError& error) {
  if (stack.count == 0) return Fail(error, kMsgNotInRepeat, kErrNotInRepeat);
  // The entry stays in place for another pass; PopRepeat drops it.
  position = stack.positions[stack.count - 1];
  return true;
}

bool PopRepeat(tRepeatStack& stack, kb::tError& error) {
  if (stack.count == 0) return Fail(error, kMsgNotInRepeat, kErrNotInRepeat);
  --stack.count;
  return true;
}

// ---- for ------------------------------------------------------------------

tForStack* NewForStack() {
  return new tForStack();
}
void FreeForStack(tForStack* stack) {
  delete stack;
}

bool PushFor(tKqinstance&, tForStack& stack, const char* position, const kb::TItemRef& variable,
             double limit, double step, kb::tError& error) {
  if (stack.count >= kLoopStackMax) return Fail(error, kMsgForFull, kErrForFull);
  tForEntry& entry = stack.entries[stack.count++];
  entry.position = position;
  entry.variable = variable;
  entry.limit = limit;
  entry.step = step;
  return true;
}

namespace {

// Command-language variables have no item identity: they are the same loop
// variable only when they are the same variable.
bool SameLoopVariable(tKqinstance& kq, const kb::TItemRef& a, const kb::TItemRef& b) {
  if (a.kind == kb::kRefVariable || b.kind == kb::kRefVariable)
    return a.kind == b.kind && a.variable == b.variable;
  // Comparing item ids lets two separately built references to one item match.
  kb::TItemId x, y;
  kb::GetRefItemId(kq, a, x);
  kb::GetRefItemId(kq, b, y);
  return kb::SameItemId(x, y);
}

}  // namespace

bool TopForNamed(tKqinstance& kq, tForStack& stack, const kb::TItemRef& named, tForEntry*& loop,
                 kb::tError& error) {
  if (stack.count == 0) return Fail(error, kMsgNotInFor, kErrNotInFor);
  if (kb::IsItemRefSet(named)) {
    uint16_t match = 0;
    for (uint16_t i = 1; i <= stack.count; ++i)
      if (SameLoopVariable(kq, named, stack.entries[i - 1].variable)) match = i;
    // Tested before the count changes, so an unknown name drops no loops.
    if (match == 0) return Fail(error, kMsgUnknownControl, kErrUnknownControl);
    stack.count = match;
  }
  loop = &stack.entries[stack.count - 1];
  return true;
}

bool PopFor(tKqinstance& kq, tForStack& stack, const kb::TItemRef& named, const char*& position,
            kb::TItemRef& variable, double& limit, double& step, kb::tError& error) {
  tForEntry* loop = nullptr;
  if (!TopFor(kq, stack, named, loop, error)) return false;
  // The reference outlives the lowered count because the entries lie in a fixed array; a later
  // PushFor reuses the slot.
  const tForEntry& top = stack.entries[--stack.count];
  position = top.position;
  variable = top.variable;
  limit = top.limit;
  step = top.step;
  return true;
}

// ---- IF ---------------------------------------------------------------------

void InitIfStack(tIfStack& stack) {
  stack.count = 0;
  stack.states.clear();
}

void FreeIfStack(tIfStack& stack) {
  stack.states.clear();
  // Asks the vector to give its memory back, which InitIfStack does not do.
  stack.states.shrink_to_fit();
  stack.count = 0;
}

}  // namespace kq::proclang
