/*
 * Copies a text from left to right into a result and replaces its brace parts on the way. One
 * Expansion carries the loop stack and the repeat allowance through the pass. A FOR part stores a
 * pointer to the text behind it on that stack, and the matching NEXT part hands the pointer back
 * as the new reading position, so a repeated body is read again from the source. The source must
 * therefore stay unchanged and in place until the pass ends. The public functions differ in
 * whether values are escaped for HTML and in how long the text may be.
 */
#include "server/proclang/embedded_text.h"

#include <cstring>
#include <memory>

#include "platform/text_case.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/block_scanning.h"
#include "server/proclang/command_keywords.h"
#include "server/proclang/display_values.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"

namespace kq::proclang {

namespace {

// State of a single pass, created by Expand and passed by reference to the helpers.
struct Expansion {
  tKqinstance& kq;
  // Values go into HTML: their markup characters are escaped.
  bool htmlValues = false;
  // Owned here: an impossible date in an embedded expression raises, and the
  // loop stack must not leak on the way out.
  std::unique_ptr<tForStack, void (*)(tForStack*)> loops{NewForStack(), FreeForStack};
  // Shared by all loops of the expansion, nested ones included; it counts jumps back, not first
  // passes.
  int repeatsLeft = kEmbeddedLoopRepeatMax;
};

// Escapes a value, not the report's own markup. "a<b" becomes "a&lt;b", and "a\r\nb" becomes
// "a<br>\r\nb".
void AppendHtmlEscaped(std::string_view text, std::string& result) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // A value's line break (a memo's lines) shows as one; the text keeps
      // the break itself as well.
      result += "<br>";
      result += c;
      // Takes the second half of a CR LF pair along, so that the pair gives one "<br>" and not
      // two.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') result += text[++i];
      continue;
    }
    switch (c) {
      case '&':
        result += "&amp;";
        break;
      case '<':
        result += "&lt;";
        break;
      case '>':
        result += "&gt;";
        break;
      case '"':
        result += "&quot;";
        break;
      case '\'':
        result += "&#39;";
        break;
      default:
        result += c;
    }
  }
}

// Every part starts from a context of its own with an empty item id, so nothing carries over from
// one part to the next through the context.
void FreshContext(tProcContext& context) {
  InitProcContext(context, kb::TItemId{});
}

// The value is built in a local string and appended only on success, so a part that fails halfway
// leaves no fragment in the result.
void ExpandEmbeddedExpression(Expansion& x, const char* inner, uint16_t length,
                              std::string& result) {
  tProcContext context;
  FreshContext(context);
  kb::tError error;
  std::string text;
  if (!EvaluateDisplayTerm(x.kq, inner, length, context, text, error, true)) return;
  if (x.htmlValues)
    AppendHtmlEscaped(text, result);
  else
    result += text;
}

// Takes the arguments apart from left to right: "I=1 TO 10 STEP 2" gives the variable I, the start
// 1, the limit 10 and the step 2. The start is not compared with the limit here, so the body is
// expanded at least once.
bool EmbeddedFor(Expansion& x, const char* args, uint16_t length, const char* bodyStart) {
  tProcContext context;
  FreshContext(context);
  kb::tError error;
  TrimLeadingBlanks(args, length);
  const char* name = nullptr;
  uint16_t nameLength = 0;
  if (!NextArgument(args, length, "=", name, nameLength)) return false;
  kb::TItemRef variable;
  uint32_t flags = 0;
  TrimLeadingBlanks(name, nameLength);
  TrimTrailingBlanks(name, nameLength);
  if (!ResolveVariable(x.kq, name, nameLength, context, variable, flags, error) ||
      !(flags & kb::kTypeNumericKind))
    return false;
  const char* start = nullptr;
  uint16_t startLength = 0;
  if (!NextArgument(args, length, "TO", start, startLength)) return false;
  double first = 0, limit = 0, step = 1;
  if (!EvaluateNumericExpression(x.kq, start, startLength, context, first, false, error))
    return false;
  const char* limitText = nullptr;
  uint16_t limitLength = 0;
  // With STEP present, `args` holds the step afterwards. Without it the other branch reads the
  // limit from `args`, which relies on a failed NextArgument leaving the rest untouched.
  if (NextArgument(args, length, "STEP", limitText, limitLength)) {
    if (!EvaluateNumericExpression(x.kq, limitText, limitLength, context, limit, false, error) ||
        !EvaluateNumericExpression(x.kq, args, length, context, step, false, error))
      return false;
  } else if (!EvaluateNumericExpression(x.kq, args, length, context, limit, false, error)) {
    return false;
  }
  // The variable is set only after the push has succeeded, so a FOR part that fails keeps the
  // variable's old value.
  if (!PushFor(x.kq, *x.loops, bodyStart, variable, limit, step, error)) return false;
  kb::SetNumericValue(x.kq, variable, true, false, first);
  return true;
}

// On a repeat, `position` moves to the loop's body.
bool EmbeddedNext(Expansion& x, const char* args, uint16_t length, const char*& position) {
  tProcContext context;
  FreshContext(context);
  kb::tError error;
  TrimLeadingBlanks(args, length);
  TrimTrailingBlanks(args, length);
  // Stays empty for a plain "{@NEXT}"; a name that is given must resolve, or the part fails before
  // the stack is touched.
  kb::TItemRef named;
  if (length > 0) {
    uint32_t flags = 0;
    if (!ResolveVariable(x.kq, args, length, context, named, flags, error)) return false;
  }
  const char* body = nullptr;
  kb::TItemRef variable;
  double limit = 0, step = 0;
  // Takes the loop off the stack. It is pushed again below only for a repeat, so a finished loop
  // needs no further clearing up.
  if (!PopFor(x.kq, *x.loops, named, body, variable, limit, step, error)) return false;
  double value = 0;
  if (!kb::GetNumericValue(x.kq, variable, value)) return false;
  value += step;
  kb::SetNumericValue(x.kq, variable, true, false, value);
  // The sign of the step picks the test: 10 TO 1 STEP -4 runs with 10, 6 and 2 and ends at -2. The
  // stepped value is stored before the test, so the variable holds -2 afterwards.
  const bool again = step > 0 ? value <= limit : value >= limit;
  // A step that never reaches the limit (a step of 0) must not repeat the
  // text forever: the repeats of one expansion are bounded.
  if (again && x.repeatsLeft > 0 && PushFor(x.kq, *x.loops, body, variable, limit, step, error)) {
    --x.repeatsLeft;
    position = body;
  }
  // True also when the loop has ended: the command was carried out, and `position` still points
  // behind the NEXT part.
  return true;
}

std::string Expand(tKqinstance& kq, const char* source, bool htmlValues) {
  std::string result;
  if (!source) return result;
  Expansion x{kq, htmlValues};
  const char* p = source;
  while (*p != '\0') {
    // Tested before the single brace, or the pair would be taken for the start of a part. "{{x}"
    // comes out as "{x}".
    if (p[0] == '{' && p[1] == '{') {
      result += '{';
      p += 2;
      continue;
    }
    if (*p != '{') {
      result += *p++;
      continue;
    }
    // Without a closing brace in the rest of the text, the opening one is an ordinary character.
    const char* close = std::strchr(p + 1, '}');
    if (!close) {
      result += *p++;
      continue;
    }
    const char* inner = p + 1;
    const uint16_t innerLength = ViewLength(static_cast<size_t>(close - inner));
    const char* after = close + 1;
    if (*inner != '@') {
      ExpandEmbeddedExpression(x, inner, innerLength, result);
      p = after;
      continue;
    }
    // A command part: the keyword, then its arguments up to the next "}"
    // outside brackets and quotes.
    const char* keywordEnd = kb::ScanToDelimiter(inner + 1, kb::kScanMatchEqual, " }\r\n");
    const char* argsEnd =
        keywordEnd ? kb::ScanToDelimiter(keywordEnd, kb::kScanMatchEqual, "}") : nullptr;
    bool handled = false;
    if (keywordEnd && argsEnd) {
      // The length includes the "@", since `inner` points at it. It is cut to kCommandViewMax
      // before it becomes a 16-bit length.
      const size_t keywordLength = static_cast<size_t>(keywordEnd - inner);
      commands::tDllFunction* function = nullptr;
      const uint16_t code = RecogniseCommand(
          kq, inner, ViewLength(keywordLength > kCommandViewMax ? kCommandViewMax : keywordLength),
          function);
      const uint16_t argsLength = ViewLength(static_cast<size_t>(argsEnd - keywordEnd));
      // The scan can also stop at the end of the text; stepping over a character there would pass
      // the terminator.
      const char* next = *argsEnd == '}' ? argsEnd + 1 : argsEnd;
      if (code == kCmdFor) {
        // The loop body begins at `next`, behind the FOR part, so a repeat does not evaluate the
        // start value again.
        handled = EmbeddedFor(x, keywordEnd, argsLength, next);
        if (handled) p = next;
      } else if (code == kCmdNext) {
        const char* position = next;
        handled = EmbeddedNext(x, keywordEnd, argsLength, position);
        if (handled) p = position;
      }
    }
    // Copies just the opening brace. The rest of the part then passes through the loop as ordinary
    // text, and moving on by one character guarantees progress.
    if (!handled) result += *p++;
  }
  return result;
}

}  // namespace

std::string ExpandEmbeddedText(tKqinstance& kq, const char* source) {
  return Expand(kq, source, false);
}

// Only line breaks are skipped, so a blank before the tag makes the text plain. A text shorter
// than the tag simply compares unequal.
bool IsHtmlReportText(std::string_view text) {
  // As the client decides which report window to open.
  const size_t start = text.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return false;
  constexpr std::string_view kHtml = "<HTML>";
  return platform::UpperCase(text.substr(start, kHtml.size())) == kHtml;
}

// The kind is decided on the source before expansion, so a value that happens to begin with the
// tag cannot switch escaping on.
std::string ExpandReportText(tKqinstance& kq, const std::string& source) {
  return Expand(kq, source.c_str(), IsHtmlReportText(source));
}

// The source is cut before it is expanded. A part that loses its closing brace in the cut stays as
// written, unless expanding an earlier part changes nothing about that brace. `result` is assigned
// last, so it may be the same string as `source`.
void ExpandEmbeddedShortString(tKqinstance& kq, const std::string& source, std::string& result) {
  const std::string copy = source.substr(0, kShortStringMax);
  std::string expanded = ExpandEmbeddedText(kq, copy.c_str());
  if (expanded.size() > kShortStringMax) expanded.resize(kShortStringMax);
  result = std::move(expanded);
}

}  // namespace kq::proclang
