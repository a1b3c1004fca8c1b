/*
 * Splits a command procedure's text into an array of offset-based commands and answers from that
 * array where a block ends. The constructor walks the text once. Block ends are worked out only
 * when first asked for and then remembered inside the form. Finished forms are shared through a
 * cache keyed by text content. The skip functions turn the run's program counter into a command
 * index, ask the form for the partner command, then move the counter and the index hint together.
 * Without a form or a partner they fall back to scanning the text.
 */
#include "server/commands/parsed_procedure.h"

#include <algorithm>
#include <limits>

#include "server/commands/backend_state.h"
#include "server/commands/command_router.h"
#include "server/commands/command_runner.h"
#include "server/commands/flow_control.h"
#include "server/kb/items/text_scan.h"
#include "server/proclang/block_scanning.h"
#include "server/proclang/command_keywords.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"

namespace kq::commands {

namespace {

using namespace kq::proclang;

// Differs from kNoPartner (-1), so a scan that ran off the end of the text is remembered too and
// not repeated.
constexpr int32_t kNotFoundYet = -2;

// The cache keeps at most this much text; past it, it starts again empty.
constexpr size_t kCacheBytesMax = size_t{8} << 20;
// Limits the count as well, because bytes_ adds up text lengths only and many tiny procedures
// would hardly move it.
constexpr size_t kCacheFormsMax = 4096;

// The depth rules of the block scanners (block_scanning.cpp), by scan.
int DepthChange(BlockScan scan, uint16_t code, int depth) {
  switch (scan) {
    case BlockScan::kEndIfOrElse:
      // At depth 1 an ELSE belongs to the block being skipped and closes the scan; at depth 2 it
      // belongs to a nested IF and falls through to count 0.
      if (depth == 1 && (code == kCmdElse || code == kCmdElseif)) return -1;
      [[fallthrough]];
    case BlockScan::kEndIf:
      return code == kCmdIf ? 1 : code == kCmdEndif ? -1 : 0;
    case BlockScan::kWend:
      return code == kCmdWhile ? 1 : code == kCmdWend ? -1 : 0;
    case BlockScan::kNext:
      return code == kCmdFor ? 1 : code == kCmdNext ? -1 : 0;
    case BlockScan::kCaseOrEndSelect:
    // CASE is absent here because Partner tests for it before asking for the depth change.
    case BlockScan::kEndSelect:
      return code == kCmdSelectcase ? 1 : code == kCmdEndselect ? -1 : 0;
  }
  return 0;
}

// Reads command.route unchecked once assign is negative, so the caller must have set assign, route
// and argumentLength first.
InlineStep InlineStepOf(const tParsedCommand& command) {
  if (command.assign >= 0) return InlineStep::kAssign;
  if (command.route->kind != RouteKind::kExtended) return InlineStep::kNone;
  const TExtendedHandler handler = command.route->extended;
  if (handler == &IfCommand) return InlineStep::kIf;
  if (handler == &WhileCommand) return InlineStep::kWhile;
  if (handler == &EndIfCommand) return InlineStep::kEndIf;
  if (handler == &WendCommand) return InlineStep::kWend;
  // A NEXT that carries a name keeps kNone and goes through its handler.
  if (handler == &NextCommand && command.argumentLength == 0) return InlineStep::kPlainNext;
  return InlineStep::kNone;
}

}  // namespace

ParsedProcedure::ParsedProcedure(tKqinstance& kq, std::string_view text)
    : textLength_(static_cast<uint32_t>(text.size())) {
  // The text's own terminating NUL bounds every scan below.
  const char* base = text.data();
  const char* pc = kb::ScanToDelimiter(base, kb::kScanMatchEqual, "@");
  headerEnd_ = static_cast<uint32_t>(pc - base);
  uint32_t line = 0;
  const char* counted = base;
  while (*pc != '\0') {
    // `counted` carries on from the previous command, so each line break is looked at once over
    // the whole text.
    for (; counted < pc; ++counted)
      if (*counted == '\n') ++line;
    const tCommandWord word = ReadCommandWord(kq, pc);
    const char* next = NextCommandStart(pc, word.code);
    tParsedCommand command;
    command.start = static_cast<uint32_t>(pc - base);
    // Without a keyword end the keyword is taken to stop just past the "@".
    command.keywordEnd = static_cast<uint32_t>((word.keywordEnd ? word.keywordEnd : pc + 1) - base);
    command.next = static_cast<uint32_t>(next - base);
    command.line = line;
    command.code = word.code == kCmdDllFunction ? uint16_t{kCmdNone} : word.code;
    const char* argument = base + command.keywordEnd;
    uint16_t argumentLength = ViewLength(command.next - command.keywordEnd);
    if (command.code != kCmdRem) TrimLeadingBlanks(argument, argumentLength);
    command.argument = static_cast<uint32_t>(argument - base);
    command.argumentLength = argumentLength;
    if (command.code == kCmdAssign) {
      // An index is stored rather than a pointer, since assigns_ may move its elements as it
      // grows.
      command.assign = static_cast<int32_t>(assigns_.size());
      assigns_.emplace_back();
    }
    // The length test uses the full 32-bit span, because argumentLength has already been narrowed
    // to 16 bits.
    if (const tRouteRow* row = FindRoute(command.code);
        row && command.next - command.start <= kMaxCommandLength &&
        (row->kind == RouteKind::kHandler || row->kind == RouteKind::kExtended ||
         row->kind == RouteKind::kIgnored))
      command.route = row;
    if (command.route) command.step = InlineStepOf(command);
    commands_.push_back(command);
    pc = next;
  }
  // The extra entry is for a scan that starts at the end of the text, where `from` equals size().
  for (auto& partners : partners_) partners.assign(commands_.size() + 1, kNotFoundYet);
  memos_.resize(commands_.size());
}

int32_t ParsedProcedure::IndexAt(uint32_t offset, uint32_t hint) const {
  if (hint < commands_.size() && commands_[hint].start == offset) return static_cast<int32_t>(hint);
  if (offset >= textLength_) return offset == textLength_ ? static_cast<int32_t>(size()) : -1;
  // commands_ is in text order, so a binary search works. With commands at 10, 25 and 40, offset
  // 25 gives 1, while 30 lands on 40 and gives -1.
  auto it = std::lower_bound(
      commands_.begin(), commands_.end(), offset,
      [](const tParsedCommand& command, uint32_t at) { return command.start < at; });
  if (it == commands_.end() || it->start != offset) return -1;
  return static_cast<int32_t>(it - commands_.begin());
}

// Depth starts at 1, as if the block were already open, so `from` must lie behind the opening
// command. For IF, IF, ENDIF, ELSE, ENDIF (0 to 4) started at 1, the depth goes 2, 1, and then
// kEndIfOrElse stops at 3 and kEndIf at 4.
int32_t ParsedProcedure::Partner(BlockScan scan, uint32_t from) const {
  int32_t& memo = partners_[static_cast<int>(scan)][from];
  if (memo != kNotFoundYet) return memo;
  // Stored before the loop, so running out of commands leaves this answer in place.
  memo = kNoPartner;
  int depth = 1;
  for (uint32_t i = from; i < commands_.size(); ++i) {
    const uint16_t code = commands_[i].code;
    if (code == kCmdNone) continue;
    if (scan == BlockScan::kCaseOrEndSelect && depth == 1 && code == kCmdCase) {
      memo = static_cast<int32_t>(i);
      break;
    }
    depth += DepthChange(scan, code, depth);
    if (depth == 0) {
      memo = static_cast<int32_t>(i);
      break;
    }
  }
  return memo;
}

std::shared_ptr<const ParsedProcedure> ParsedProcedureCache::Find(tKqinstance& kq,
                                                                  std::string_view text) {
  if (text.size() >= std::numeric_limits<uint32_t>::max()) return nullptr;
  if (auto it = forms_.find(text); it != forms_.end()) return it->second;
  // Emptying comes before the insert, so the new form is kept even if its text alone exceeds the
  // limit. With 8,000,000 bytes held, a text of 500,000 passes 8,388,608 and leaves only itself.
  if (bytes_ + text.size() > kCacheBytesMax || forms_.size() >= kCacheFormsMax) Clear();
  auto form = std::make_shared<const ParsedProcedure>(kq, text);
  forms_.emplace(std::string(text), form);
  bytes_ += text.size();
  return form;
}

void ParsedProcedureCache::Clear() {
  forms_.clear();
  bytes_ = 0;
}

void ClearParsedProcedures(tKqinstance& kq) {
  Backends(kq).parsedProcedures.Clear();
}

// Saves the earlier flag instead of assuming false, so an inner scope ending does not switch an
// outer one off.
ScopedTextRunner::ScopedTextRunner(tKqinstance& kq)
    : kq_(kq), saved_(Backends(kq).parsedProcedures.byText) {
  Backends(kq).parsedProcedures.byText = true;
}

ScopedTextRunner::~ScopedTextRunner() {
  Backends(kq_).parsedProcedures.byText = saved_;
}

namespace {

// The command at the program counter in the run's form; -1 when the run has
// no form or the counter stands where no command of it begins.
int32_t CurrentIndex(const tCommandCall& call) {
  const ParsedProcedure* form = call.run.parsed;
  if (!form) return -1;
  const char* text = call.run.procedureText;
  // Checked before the subtraction is narrowed to 32 bits; a counter exactly at the end of the
  // text is accepted.
  if (call.pc < text || call.pc > text + form->textLength()) return -1;
  return form->IndexAt(static_cast<uint32_t>(call.pc - text), call.run.hint);
}

// The command the scan ends on; -1 when the text scan has to answer (no form,
// or no partner: the text scan then fails with the scanner's own error).
int32_t PartnerOf(const tCommandCall& call, BlockScan scan) {
  const int32_t from = CurrentIndex(call);
  if (from < 0) return -1;
  return call.run.parsed->Partner(scan, static_cast<uint32_t>(from));
}

const char* At(const tCommandCall& call, uint32_t offset) {
  return call.run.procedureText + offset;
}

// Puts the counter on the partner command `k`, or just past it.
void MoveTo(tCommandCall& call, int32_t k, bool past) {
  const tParsedCommand& command = (*call.run.parsed)[static_cast<uint32_t>(k)];
  call.pc = At(call, past ? command.next : command.start);
  // Commands adjoin, so past command k the counter is at the start of k + 1 and the next IndexAt
  // succeeds on the hint. After the last command the hint is size(), which IndexAt settles by text
  // length.
  call.run.hint = static_cast<uint32_t>(k) + (past ? 1 : 0);
}

}  // namespace

bool SkipToEndIf(tCommandCall& call, bool stopAtElse) {
  const int32_t k = PartnerOf(call, stopAtElse ? BlockScan::kEndIfOrElse : BlockScan::kEndIf);
  if (k < 0) return FindEndIf(call.kq, call.pc, call.error, stopAtElse);
  // The counter stays on the ENDIF, ELSE or ELSEIF itself, unlike the loop skips, which go past
  // their partner.
  MoveTo(call, k, false);
  return true;
}

bool SkipToWend(tCommandCall& call) {
  const int32_t k = PartnerOf(call, BlockScan::kWend);
  if (k < 0) return FindWend(call.kq, call.pc, call.error);
  MoveTo(call, k, true);
  return true;
}

bool SkipToNext(tCommandCall& call) {
  const int32_t k = PartnerOf(call, BlockScan::kNext);
  if (k < 0) return FindMatchingNext(call.kq, call.pc, call.error);
  MoveTo(call, k, true);
  return true;
}

// On a CASE the counter moves past it and caseText points into the run's text right after the
// keyword, blanks included. On the closing ENDSELECT the counter stays on it, and caseText and
// caseLength are left unchanged.
bool SkipToCase(tCommandCall& call, const char*& caseText, uint16_t& caseLength, bool skipCases,
                bool& atEnd) {
  const int32_t k =
      PartnerOf(call, skipCases ? BlockScan::kEndSelect : BlockScan::kCaseOrEndSelect);
  if (k < 0)
    return FindEndSelect(call.kq, call.pc, call.error, caseText, caseLength, skipCases, atEnd);
  const tParsedCommand& found = (*call.run.parsed)[static_cast<uint32_t>(k)];
  atEnd = found.code != kCmdCase;
  if (!atEnd) {
    caseText = At(call, found.keywordEnd);
    caseLength = ViewLength(found.next - found.keywordEnd);
  }
  MoveTo(call, k, !atEnd);
  return true;
}

}  // namespace kq::commands
