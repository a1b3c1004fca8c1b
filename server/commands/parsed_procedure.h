// A command procedure split into its commands once: each command's keyword
// code, where its keyword ends, where the next command begins and the line it
// stands on, plus where each block scan that starts at a command ends. The
// runner walks this form instead of finding every command again in the text,
// and a skipped block costs one look-up instead of a scan over its body.
//
// Everything is held as offsets, never as pointers: a form serves any text of
// the same content, and the engine record keeps the forms by content, so a
// text that the application replaces, or a buffer freed and reused, gets the
// form of what it holds now.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "server/commands/value_statements.h"
#include "server/proclang/expression_evaluators.h"

namespace kq {
struct tKqinstance;
}

namespace kq::commands {

struct tCommandCall;
struct tRouteRow;

// What the runner does itself for a command when it can, without its
// handler's call (and, where nothing can fail, without an error record).
enum class InlineStep : uint8_t {
  kNone,
  kAssign,     // a number into a number variable of the run (AssignNumberVariableInline)
  kIf,         // a condition the flat code answers
  kWhile,      // the same, the loop entered
  kEndIf,      // of an open block
  kWend,       // of an open loop
  kPlainNext,  // NEXT without a name over a number variable (StepInnermostNumberLoop)
};

struct tParsedCommand {
  uint32_t start = 0;       // its "@"
  uint32_t keywordEnd = 0;  // the first blank, "@", CR, LF or NUL after the keyword
  uint32_t next = 0;        // the next command's "@", or the terminating NUL
  uint32_t line = 0;        // line breaks ("\n") before its "@"
  // Keyword code; 0 also for a word that names a declared external function,
  // which the runner looks up when the command runs (DLLOPEN may declare it
  // during the run). The block scans pass over both alike.
  uint16_t code = 0;
  // Set only where `route` is.
  InlineStep step = InlineStep::kNone;
  // ASSIGN: its form among the procedure's assignment forms; -1 otherwise.
  int32_t assign = -1;
  // The router's row when the command goes straight to a handler (a short
  // enough command with a handler of its own); null for the runner's general
  // way (DO, REM, unknown and unhandled words, too long a command).
  const tRouteRow* route = nullptr;
  // The argument the handler gets: after the keyword up to the next command,
  // blanks in front passed over (but a remark's).
  uint32_t argument = 0;
  uint16_t argumentLength = 0;
};

// The block scans of the flow commands (block_scanning.h), as the runner asks
// for them.
enum class BlockScan : uint8_t {
  kEndIfOrElse,      // FindEndIf with stop-at-else
  kEndIf,            // FindEndIf without
  kWend,             // FindWend
  kNext,             // FindMatchingNext
  kCaseOrEndSelect,  // FindEndSelect, skip-cases clear
  kEndSelect,        // FindEndSelect, skip-cases set
};
inline constexpr int kBlockScanKinds = 6;

// The command a block scan ends on when the text ends first.
inline constexpr int32_t kNoPartner = -1;

class ParsedProcedure {
 public:
  // Splits `text` (no NUL inside) as the runner and the block scanners do.
  ParsedProcedure(tKqinstance& kq, std::string_view text);

  uint32_t headerEnd() const { return headerEnd_; }
  uint32_t textLength() const { return textLength_; }
  uint32_t size() const { return static_cast<uint32_t>(commands_.size()); }
  const tParsedCommand& operator[](uint32_t index) const { return commands_[index]; }

  // The command whose "@" is at `offset`: size() at the end of the text, -1
  // where no command of this form begins. `hint` is tried first.
  int32_t IndexAt(uint32_t offset, uint32_t hint) const;

  // The command on which `scan`, started at command `from` (size(): at the
  // end of the text), stops; kNoPartner when the text ends first. Found on
  // first use and kept.
  int32_t Partner(BlockScan scan, uint32_t from) const;

  // The assignment form of an ASSIGN command, taken apart on its first run
  // and kept with what it remembers.
  tAssignForm& AssignForm(const tParsedCommand& command) const {
    return assigns_[static_cast<size_t>(command.assign)];
  }

  // The parsed expression a command's argument evaluated to last time.
  proclang::tExpressionMemo& ArgumentMemo(uint32_t index) const { return memos_[index]; }

 private:
  uint32_t headerEnd_ = 0;
  uint32_t textLength_ = 0;
  std::vector<tParsedCommand> commands_;
  mutable std::vector<int32_t> partners_[kBlockScanKinds];
  mutable std::vector<tAssignForm> assigns_;
  mutable std::vector<proclang::tExpressionMemo> memos_;
};

// The forms of one engine record, by text content. Emptied when the
// application is loaded and unloaded; a run holds its form, so emptying never
// pulls one from under a run.
class ParsedProcedureCache {
 public:
  // The form of `text`, parsed now when it has none; nullptr for a text too
  // long for the form's offsets.
  std::shared_ptr<const ParsedProcedure> Find(tKqinstance& kq, std::string_view text);
  void Clear();
  size_t size() const { return forms_.size(); }

  // Set while runs walk the text itself (the reference runner).
  bool byText = false;

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::shared_ptr<const ParsedProcedure>, Hash, std::equal_to<>>
      forms_;
  size_t bytes_ = 0;
};

// Lifecycle rows: an application's forms go with it.
void ClearParsedProcedures(tKqinstance& kq);

// Runs of this record walk the text, not the parsed form, while it lives
// (nested runs too): the reference that the parsed runner is checked against.
class ScopedTextRunner {
 public:
  explicit ScopedTextRunner(tKqinstance& kq);
  ~ScopedTextRunner();
  ScopedTextRunner(const ScopedTextRunner&) = delete;
  ScopedTextRunner& operator=(const ScopedTextRunner&) = delete;

 private:
  tKqinstance& kq_;
  bool saved_;
};

// The block scans for the flow commands: through the run's parsed form when
// it has one, else by scanning the text (block_scanning.h); same results,
// same errors, the program counter moved the same way.
bool SkipToEndIf(tCommandCall& call, bool stopAtElse);
bool SkipToWend(tCommandCall& call);
bool SkipToNext(tCommandCall& call);
bool SkipToCase(tCommandCall& call, const char*& caseText, uint16_t& caseLength, bool skipCases,
                bool& atEnd);

}  // namespace kq::commands
