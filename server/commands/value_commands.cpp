/*
 * Carries out the procedure statements that convert, cut, join and search texts, read the clock,
 * fill arrays, set the random seed, and change or clear the values and selections of knowledge
 * base items. Each handler gets the statement's argument text, takes leading arguments off it
 * where it has several, and treats what remains as the last one. It evaluates expressions and
 * resolves target names before it stores through the kb functions, so a bad argument leaves the
 * targets as they were. A handler returns false with `error` filled. POS, CONCAT and a text
 * INITARRAY also overwrite the engine's shared working text.
 */
#include "server/commands/value_commands.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "server/commands/handler_arguments.h"
#include "server/commands/upcalls.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/language_state.h"
#include "server/proclang/random_source.h"

namespace kq::commands {

using proclang::FailWith;
using proclang::tProcContext;

namespace {

// STR only searches this far for the decimal separator and keeps the rest of the text. VAL cuts
// its trimmed text to this length before it converts, so later characters count for nothing.
constexpr size_t kNumberTextMax = 40;  // VAL and STR look at this much
// A longer search text is cut to this length and the search goes on.
constexpr size_t kSubstringMax = 255;  // POS
// A longer name is refused rather than cut, since a cut name could be that of another value.
constexpr size_t kValueNameMax = 40;   // LISTOP
// CLEAR does not compare a name of this length or more with HIERARCHY; it goes straight to item
// resolution.
constexpr size_t kHierarchyWordMax = 255;
// The longest text a variable without a fixed length takes from PAD.
constexpr int32_t kVariableTextMax = 65530;

// For a missing argument: there is no piece of text to point at, so the error carries none.
bool Syntax(kb::tError& error) {
  return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
}

// `where` is the argument the message points at; callers trim it first so that the marked text has
// no blanks around it.
bool OutOfRange(kb::tError& error, ArgView where) {
  return FailWith(error, where.text, where.length, proclang::kMsgOutOfRange,
                  proclang::kErrOutOfRange);
}

bool ResolveText(tKqinstance& kq, ArgView name, tProcContext& context, kb::TItemRef& ref,
                 kb::tError& error, uint32_t* flags = nullptr) {
  return ResolveTyped(kq, name, context, kb::kTypeTextKind, kMsgNotStringVariable,
                      kErrNotStringVariable, ref, error, flags);
}

bool ResolveNumber(tKqinstance& kq, ArgView name, tProcContext& context, kb::TItemRef& ref,
                   kb::tError& error) {
  return ResolveTyped(kq, name, context, kb::kTypeNumericKind, kMsgNotNumericType,
                      kErrNotNumericType, ref, error);
}

std::string TextOf(tKqinstance& kq, const kb::TItemRef& ref) {
  std::string text;
  kb::GetValueText(kq, ref, text);
  return text;
}

// The evaluated text goes through the engine's working text, as the
// procedure text's expressions expect.
bool EvaluateIntoWorkingText(tKqinstance& kq, ArgView view, tProcContext& context,
                             kb::tError& error) {
  // Evaluated into a local first: this function replaces the working text only once the evaluation
  // has succeeded.
  std::string value;
  if (!EvaluateText(kq, view, context, value, error)) return false;
  proclang::Language(kq).commandText = std::move(value);
  return true;
}

// A number made an integer: NaN, infinities and numbers beyond 32 bits are
// refused before rounding (halves to even).
bool WholeNumber(double value, int32_t& out) {
  // The finite test comes first, so NearestInt32 is not called with NaN or an infinity. 2.5 gives
  // 2 and 3.5 gives 4.
  return std::isfinite(value) && kb::NearestInt32(value, out);
}

// Replaces the first `from` within the first `limit` characters.
void ReplaceFirst(std::string& text, char from, char to, size_t limit) {
  // With a comma as `from` and a point as `to`, "3,14" becomes "3.14". Where the locale already
  // uses the point there is nothing to do.
  if (from == to) return;
  const size_t end = std::min(limit, text.size());
  for (size_t i = 0; i < end; ++i)
    if (text[i] == from) {
      text[i] = to;
      return;
    }
}

// For "HH:mm:ss" this gives ':', for "HH.mm.ss" it gives '.'.
char TimeSeparator() {
  // The separator of the long time format is the first character in it that
  // is not a letter of its pattern.
  for (char c : platform::CurrentLocale().longTimeFormat)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return c;
  // Reached when the format is empty or consists of letters only.
  return ':';
}

// A plain range test: std::isdigit is undefined for negative values, which bytes above 127 have
// where char is signed.
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Reads an optional sign, digits with at most one point, and an optional exponent. Returns 0 when
// the whole text is a number, else the 1-based position where it stops being one, with `value` set
// from the part before it. "12x" gives 12 and 3; "abc" gives 0 and 1. Blanks are not skipped, so
// the caller trims first, and the decimal separator must already be a point.
int32_t ConvertDecimal(std::string_view text, double& value) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // `digits` counts both sides of the point, so "5." and ".5" are numbers while "." and "+" are
  // not.
  size_t good = digits > 0 ? i : 0;  // end of the part that makes a number
  int32_t errorAt = 0;
  if (digits == 0) {
    // Points just past the sign and point already read: 1 for an empty text, 2 for "-", 3 for
    // "-.".
    errorAt = static_cast<int32_t>(std::min(i, text.size()) + 1);
  } else if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    // `good` still ends before the E here and moves on only if exponent digits follow. "12.5E"
    // therefore yields 12.5 with error position 6, and "1E5x" yields 100000 with position 4.
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    const size_t start = j;
    while (j < text.size() && IsDigit(text[j])) ++j;
    if (j == start)
      errorAt = static_cast<int32_t>(j + 1);
    else
      good = j;
    // Something follows a complete exponent. An error already found for missing exponent digits
    // comes earlier in the text and is kept.
    if (errorAt == 0 && j < text.size()) errorAt = static_cast<int32_t>(j + 1);
  } else if (i < text.size()) {
    errorAt = static_cast<int32_t>(i + 1);
  }
  value = 0;
  if (good > 0) {
    // The copy ends the text at `good` and adds the terminating null that a string_view lacks.
    // Without the cut the conversion could read on by its own rules, as strtod does with "0x10",
    // where only the "0" counts here.
    const std::string part(text.substr(0, good));
    value = kq::platform::StrToDoubleC(part.c_str(), nullptr);
    // The form is right but the number is too large for a double, as in "1E999": the position is
    // that of the last character used, here 5.
    if (!std::isfinite(value) && errorAt == 0) errorAt = static_cast<int32_t>(good);
  }
  return errorAt;
}

// ---- EVALUATE and CLEAR -------------------------------------------------------

bool EvaluateCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::tError& error) {
  const ArgView name = TrimmedView({text, length});
  if (name.length == 0) {
    // Without a name the statement applies to all objects at once.
    kb::SetAllPromptForFlags(kq, true);
    return true;
  }
  kb::TItemRef ref;
  if (!ResolveTyped(kq, name, context, kb::kTypeObject, kMsgNotKnowledgeObject,
                    kErrNotKnowledgeObject, ref, error))
    return false;
  kb::SetPromptForFlag(kq, ref, true);
  return true;
}

bool ClearCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  const ArgView name = TrimmedView({text, length});
  if (name.length == 0) {
    // No name clears everything; this is tested before the HIERARCHY word and before any
    // resolution.
    kb::ClearAllValues(kq, true);
    return true;
  }
  // The word comes before any item of that name.
  if (name.length < kHierarchyWordMax && platform::UpperCase(name.str()) == "HIERARCHY") {
    inference::FreeHierarchyLogEntries(kq);
    return true;
  }
  kb::TItemRef ref;
  if (!ResolveTyped(kq, name, context, kb::kTypeObject | kb::kTypeHierarchy, kMsgNotKnowledgeObject,
                    kErrNotKnowledgeObject, ref, error))
    return false;
  kb::ClearItemValue(kq, ref);
  return true;
}

// ---- Numbers and texts --------------------------------------------------------

bool StrCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                kb::tError& error) {
  // `rest` shrinks with every argument taken. After the expression is cut off, it holds the name
  // of the text variable.
  ArgView rest{text, length}, expression;
  if (!TakeNextArgument(rest, expression)) return Syntax(error);
  std::string value;
  if (!EvaluateText(kq, expression, context, value, error)) return false;
  kb::TItemRef ref;
  if (!ResolveText(kq, rest, context, ref, error)) return false;
  // Stored texts use a point whatever the locale. Only the first separator within the limit
  // changes; a text without one is stored as evaluated.
  ReplaceFirst(value, platform::CurrentLocale().decimalSeparator, '.', kNumberTextMax);
  kb::SetValueFromText(kq, ref, value, true);
  return true;
}

bool ValCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                kb::tError& error) {
  ArgView rest{text, length}, source, target;
  if (!TakeNextArgument(rest, source)) return Syntax(error);
  std::string value;
  if (!EvaluateText(kq, source, context, value, error)) return false;
  // The third argument is optional. When no separator follows, `rest` is still the whole remainder
  // and is itself the target; otherwise `target` was cut off and `rest` names the position
  // variable.
  const bool withPosition = TakeNextArgument(rest, target, false);
  if (!withPosition) target = rest;
  kb::TItemRef ref, positionRef;
  if (!ResolveNumber(kq, target, context, ref, error)) return false;
  // Both variables are resolved before either is stored, so a wrong position variable does not
  // leave the target changed.
  if (withPosition && !ResolveNumber(kq, rest, context, positionRef, error)) return false;

  // Trimming comes before the cut and the conversion, so positions count from the first character
  // that is not blank, not from the start of the evaluated text.
  value = std::string(kb::TrimBlanks(value));
  if (value.size() > kNumberTextMax) value.resize(kNumberTextMax);
  ReplaceFirst(value, platform::CurrentLocale().decimalSeparator, '.', value.size());
  double number = 0;
  const int32_t errorAt = ConvertDecimal(value, number);
  // The target is set even when the text is not fully numeric: "12x" stores 12, and a text with no
  // number at all stores 0.
  kb::SetNumericValue(kq, ref, true, false, number);
  // With a position variable a bad text is no error: the procedure gets the position, 0 for a good
  // number, and goes on. Without one the statement fails below, after the target was stored.
  if (withPosition) {
    kb::SetNumericValue(kq, positionRef, true, false, errorAt);
    return true;
  }
  if (errorAt == 0) return true;
  const ArgView where = TrimmedView(source);
  return FailWith(error, where.text, where.length, proclang::kMsgNotNumeric,
                  proclang::kErrNotNumeric);
}

bool UpcaseCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  kb::TItemRef ref;
  if (!ResolveText(kq, {text, length}, context, ref, error)) return false;
  std::string value = TextOf(kq, ref);
  // Only the letters a to z change; accented letters keep their case.
  for (char& c : value)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  kb::SetValueFromText(kq, ref, value, true);
  return true;
}

bool UnpadCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  kb::tError& error) {
  kb::TItemRef ref;
  if (!ResolveText(kq, {text, length}, context, ref, error)) return false;
  kb::SetValueFromText(kq, ref, kb::TrimBlanks(TextOf(kq, ref)), true);
  return true;
}

bool PadCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                kb::tError& error) {
  ArgView rest{text, length}, name;
  if (!TakeNextArgument(rest, name)) return Syntax(error);
  kb::TItemRef ref;
  if (!ResolveText(kq, name, context, ref, error)) return false;
  double wanted = 0;
  if (!EvaluateNumber(kq, rest, context, wanted, error)) return false;
  // A length beyond what the target can hold is refused rather than grown
  // without bound.
  int32_t max = kb::GetItemMaxLength(kq, ref);
  // A target without a fixed length, or with a larger one, gets the general limit. This bounds the
  // memory that one statement can ask for.
  if (max <= 0 || max > kVariableTextMax) max = kVariableTextMax;
  // The fraction is dropped before the comparison, so 10.9 is accepted for a target of 10. A
  // negative number passes too and adds no blanks.
  if (!std::isfinite(wanted) || std::trunc(wanted) > max)
    return OutOfRange(error, TrimmedView(rest));
  std::string value = TextOf(kq, ref);
  const double target = std::trunc(wanted);
  // PAD only lengthens: "AB" padded to 5 gets three blanks, and a text already longer is not cut.
  // Comparing as doubles keeps a negative length from being cast to size_t, where it would be out
  // of range.
  if (target > static_cast<double>(value.size())) value.resize(static_cast<size_t>(target), ' ');
  kb::SetValueFromText(kq, ref, value, true);
  return true;
}

bool LengthCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  ArgView rest{text, length}, source;
  if (!TakeNextArgument(rest, source)) return Syntax(error);
  std::string value;
  if (!EvaluateText(kq, source, context, value, error)) return false;
  kb::TItemRef ref;
  if (!ResolveNumber(kq, rest, context, ref, error)) return false;
  kb::SetNumericValue(kq, ref, true, false, static_cast<double>(value.size()));
  return true;
}

bool CopyCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                 kb::tError& error) {
  ArgView rest{text, length}, source, startText, countText;
  // Source, start and count must each be followed by a separator; what is left names the target.
  if (!TakeNextArgument(rest, source) || !TakeNextArgument(rest, startText) ||
      !TakeNextArgument(rest, countText))
    return Syntax(error);
  std::string value;
  if (!EvaluateText(kq, source, context, value, error)) return false;
  double startValue = 0, countValue = 0;
  if (!EvaluateNumber(kq, startText, context, startValue, error)) return false;
  if (!EvaluateNumber(kq, countText, context, countValue, error)) return false;
  int32_t start = 0, count = 0;
  if (!WholeNumber(startValue, start)) return OutOfRange(error, TrimmedView(startText));
  if (!WholeNumber(countValue, count)) return OutOfRange(error, TrimmedView(countText));
  kb::TItemRef ref;
  if (!ResolveText(kq, rest, context, ref, error)) return false;
  // A start before the text moves to its first character and the count is not reduced: start -2
  // with count 3 gives the first three characters.
  if (start < 1) start = 1;
  std::string part;
  const size_t from = static_cast<size_t>(start) - 1;
  // For "ABCDEF", start 3 and count 2 give "CD"; start 5 and count 10 give "EF". Both tests are
  // needed: substr throws when `from` lies beyond the end, and a negative count would become a
  // huge size. When either fails, the target becomes empty.
  if (count > 0 && from < value.size()) part = value.substr(from, static_cast<size_t>(count));
  kb::SetValueFromText(kq, ref, part, true);
  return true;
}

bool ConcatCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  ArgView rest{text, length}, name;
  proclang::TrimLeadingBlanks(rest.text, rest.length);
  // The target's name ends at the separator that FirstArgumentSeparator picks for this text,
  // handed on as a one-character string.
  const char separator[2] = {proclang::FirstArgumentSeparator(rest.text, rest.length), 0};
  if (!proclang::NextArgument(rest.text, rest.length, separator, name.text, name.length))
    return Syntax(error);
  kb::TItemRef ref;
  if (!ResolveText(kq, name, context, ref, error)) return false;
  std::string joined;
  // The last piece is the one with no separator after it. The target is written only after the
  // loop, so a failing piece leaves it unchanged and the target may itself be one of the pieces.
  for (;;) {
    ArgView piece;
    const bool more = TakeNextArgument(rest, piece, false);
    if (!more) piece = rest;
    std::string value;
    if (!EvaluateText(kq, piece, context, value, error)) return false;
    joined += value;
    if (!more) break;
  }
  proclang::Language(kq).commandText = joined;
  kb::SetValueFromText(kq, ref, joined, true);
  return true;
}

bool PosCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                kb::tError& error) {
  ArgView rest{text, length}, needleText, haystackText;
  if (!TakeNextArgument(rest, needleText) || !TakeNextArgument(rest, haystackText))
    return Syntax(error);
  std::string needle, haystack;
  if (!EvaluateText(kq, needleText, context, needle, error)) return false;
  if (needle.size() > kSubstringMax) needle.resize(kSubstringMax);
  if (!EvaluateIntoWorkingText(kq, haystackText, context, error)) return false;
  haystack = proclang::Language(kq).commandText;
  kb::TItemRef ref;
  if (!ResolveNumber(kq, rest, context, ref, error)) return false;
  // std::string::find reports an empty text at offset 0, which would read as a match at position
  // 1; here it counts as not found.
  const size_t at = needle.empty() ? std::string::npos : haystack.find(needle);
  // Positions start at 1, so that 0 can mean not found: "lo" in "hello" is at offset 3 and gives
  // 4.
  kb::SetNumericValue(kq, ref, true, false, at == std::string::npos ? 0 : double(at + 1));
  return true;
}

// ---- Clock --------------------------------------------------------------------

bool TimeCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                 kb::tError& error) {
  kb::TItemRef ref;
  if (!ResolveText(kq, {text, length}, context, ref, error)) return false;
  const double now = platform::Now();
  // The part after the point is the time of day; fabs keeps it positive should the day number be
  // negative.
  const double fraction = std::fabs(now - std::trunc(now));
  // Whole milliseconds first, so that 09:05:03 stored as a fraction a hair
  // below three seconds still reads 03.
  int64_t seconds = std::llround(fraction * 86400000.0) / 1000;
  // Rounding the last half millisecond of a day gives 86400 seconds, which would print as
  // 24:00:00; it is held at 23:59:59.
  if (seconds >= 86400) seconds = 86399;
  const char sep = TimeSeparator();
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d%c%02d%c%02d", static_cast<int>(seconds / 3600), sep,
                static_cast<int>(seconds / 60 % 60), sep, static_cast<int>(seconds % 60));
  kb::SetValueFromText(kq, ref, buffer, true);
  return true;
}

bool DateCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                 kb::tError& error) {
  kb::TItemRef ref;
  uint32_t flags = 0;
  // Either kind of variable will do, and `flags` tells which it was: a numeric one takes the day
  // number itself, a text one the short date format.
  if (!ResolveTyped(kq, {text, length}, context, kb::kTypeNumericKind | kb::kTypeTextKind,
                    proclang::kMsgInvalidType, proclang::kErrInvalidType, ref, error, &flags))
    return false;
  const double today = platform::Today();
  if (flags & kb::kTypeNumericKind)
    kb::SetNumericValue(kq, ref, true, false, today);
  else
    kb::SetValueFromText(kq, ref, kb::FormatShortDate(today), true);
  return true;
}

// ---- Arrays -------------------------------------------------------------------

bool InitArrayCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                      kb::tError& error) {
  ArgView rest = TrimmedView({text, length}), name;
  if (rest.length == 0) {
    kb::ClearAllArrays(kq);
    return true;
  }
  // The value is optional. Without it each cell of a text array is set to an empty text and each
  // cell of a numeric array to 0.
  const bool withValue = TakeNextArgument(rest, name, false);
  if (!withValue) name = rest;
  name = TrimmedView(name);
  kb::TItemRef ref;
  uint32_t flags = 0;
  bool indexed = false;
  if (!proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, error, &indexed))
    return false;
  // The bare name of an array resolves to a cell reference, which the loop below moves from cell
  // to cell; any other kind of reference has no cells to fill.
  if (!(flags & kb::kTypeArray) || ref.kind != kb::kRefArrayCell)
    return FailWith(error, name.text, name.length, kMsgNotAnArray, kErrNotAnArray);
  // The statement fills whole arrays, so a name with an index is a syntax error, not a request for
  // one cell.
  if (indexed)
    return FailWith(error, name.text, name.length, proclang::kMsgSyntax, proclang::kErrSyntax);
  const bool textArray = (flags & kb::kTypeTextArray) != 0;
  std::string textValue;
  double number = 0;
  if (withValue) {
    if (textArray) {
      // The value is evaluated once, before the first cell is written. An array that appears in
      // its own value is therefore read with its old contents.
      if (!EvaluateIntoWorkingText(kq, rest, context, error)) return false;
      textValue = proclang::Language(kq).commandText;
      const int32_t max = kb::GetItemMaxLength(kq, ref);
      // A text too long for a cell is shortened here, unlike in PAD, which refuses a length that
      // is too large.
      if (max > 0 && textValue.size() > static_cast<size_t>(max)) textValue.resize(max);
    } else if (!EvaluateNumber(kq, rest, context, number, error)) {
      return false;
    }
  }
  int32_t rows = 0, columns = 0;
  kb::GetRefArrayDims(kq, ref, rows, columns);
  for (int32_t column = 1; column <= columns; ++column)
    for (int32_t row = 1; row <= rows; ++row) {
      // Rows and columns count from 1. Only the cell in `ref` changes, so the name is resolved
      // just once.
      kb::SetRefArrayCell(ref, row, column);
      if (textArray)
        kb::SetValueFromText(kq, ref, textValue, true);
      else
        kb::SetNumericValue(kq, ref, true, false, number);
    }
  return true;
}

// ---- List objects -------------------------------------------------------------

namespace {

bool ResolveListObject(tKqinstance& kq, ArgView name, tProcContext& context, kb::TItemRef& ref,
                       kb::tError& error) {
  return ResolveTyped(kq, name, context, kb::kTypeObjectWithValues, kMsgNotListObject,
                      kErrNotListObject, ref, error);
}

}  // namespace

bool NumToLogCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::tError& error) {
  ArgView rest{text, length}, numberText, textName;
  if (!TakeNextArgument(rest, numberText)) return Syntax(error);
  double number = 0;
  if (!EvaluateNumber(kq, numberText, context, number, error)) return false;
  // With three arguments the middle one is a text variable to receive the value's name; with two,
  // the value is selected in the object. In both forms `rest` ends up as the object.
  const bool withText = TakeNextArgument(rest, textName, false);
  kb::TItemRef textRef, object;
  if (withText && !ResolveText(kq, textName, context, textRef, error)) return false;
  if (!ResolveListObject(kq, rest, context, object, error)) return false;

  kb::ScopedObjectData obj(kq, object);
  if (!obj) return FailWith(error, nullptr, 0, kMsgLoadingObject, kErrLoadingObject);
  int32_t n = 0;
  // Value numbers run from 1 to valueCount after rounding. The form with a text variable fails on
  // any other number; the form without one carries on with 0.
  if (!WholeNumber(number, n) || n < 1 || n > obj->valueCount) {
    if (withText) {
      const ArgView where = TrimmedView(numberText);
      return FailWith(error, where.text, where.length, kMsgInvalidValueNumber,
                      kErrInvalidValueNumber);
    }
    n = 0;
  }
  if (withText) {
    kb::SetValueFromText(kq, textRef, kb::GetUSCValueName(*obj.get(), n), true);
    return true;
  }
  // 0 stands for no value and is not looked up, since value numbers start at 1.
  const int32_t id = n == 0 ? 0 : kb::GetUSCValueId(*obj.get(), n);
  kb::TrySetUSCValue(kq, object, "", id, true, nullptr);
  return true;
}

bool LogToNumCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::tError& error) {
  ArgView rest{text, length}, objectName;
  if (!TakeNextArgument(rest, objectName)) return Syntax(error);
  kb::TItemRef object, ref;
  if (!ResolveListObject(kq, objectName, context, object, error)) return false;
  if (!ResolveNumber(kq, rest, context, ref, error)) return false;
  std::string name;
  int32_t id = 0;
  const bool selected = kb::GetSelectedValue(kq, object, name, id);
  kb::ScopedObjectData obj(kq, object);
  if (!obj) return FailWith(error, nullptr, 0, kMsgLoadingObject, kErrLoadingObject);
  int32_t position = 0;
  // Matches the selected value by name and stores its 1-based place among the object's values.
  // With nothing selected, or no equal name, the result stays 0.
  if (selected)
    for (int32_t n = 1; n <= obj->valueCount; ++n)
      if (kb::GetUSCValueName(*obj.get(), n) == name) position = n;  // the last of equal names
  kb::SetNumericValue(kq, ref, true, false, position);
  return true;
}

bool ListOpCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  ArgView rest{text, length}, objectName, operation;
  if (!TakeNextArgument(rest, objectName) || !TakeNextArgument(rest, operation))
    return Syntax(error);
  kb::TItemRef object;
  if (!ResolveTyped(kq, objectName, context, kb::kTypeMultiSelect, proclang::kMsgNotMultiSelect,
                    proclang::kErrNotMultiSelect, object, error))
    return false;
  const ArgView op = TrimmedView(operation);
  const std::string word = platform::UpperCase(op.str());
  // The operation is checked before the value is evaluated, so a wrong word is reported first,
  // whatever the expression holds.
  if (word != "ADD" && word != "DEL" && word != "SET")
    return FailWith(error, op.text, op.length, proclang::kMsgSyntax, proclang::kErrSyntax);
  std::string value;
  if (!EvaluateText(kq, rest, context, value, error)) return false;
  const ArgView where = TrimmedView(rest);
  // The length is tested before trimming, so blanks around the name count towards the limit.
  if (value.size() > kValueNameMax)
    return FailWith(error, where.text, where.length, kMsgUnknownValue, kErrUnknownValue);
  value = std::string(kb::TrimBlanks(value));

  // The selection goes back by names alone, so that an added name needs no
  // id or number.
  kb::TValueList list;
  // ADD and DEL start from the names now selected, SET from an empty list. With A and B selected,
  // ADD C gives A, B, C; DEL A gives B; SET C gives C alone. An empty value adds nothing, so SET
  // with one leaves no selection.
  if (word != "SET") {
    kb::TValueList current;
    kb::GetSelectedValues(kq, object, current);
    for (const kb::TValueListEntry& e : current.entries) kb::AddToValueList(list, 0, e.name, 0);
    kb::FreeValueList(current);
  }
  list.mode = kb::kValueListNames;
  if (word == "DEL")
    kb::RemoveFromValueListByName(list, value);
  else if (!value.empty())
    kb::AddToValueList(list, 0, value, 0);
  bool ok = true;
  // The exception is turned into a statement error here so that the list is still freed below and
  // the procedure's own error handling sees it.
  try {
    kb::AssignUSCValues(kq, object, list, true);
  } catch (const std::exception&) {
    // A name the object does not have.
    ok = FailWith(error, where.text, where.length, kMsgUnknownValue, kErrUnknownValue);
  }
  kb::FreeValueList(list);
  return ok;
}

// ---- The rest -----------------------------------------------------------------

bool GetDistOptModeCommand(tKqinstance& kq, const char* text, uint16_t length,
                           tProcContext& context, kb::tError& error) {
  kb::TItemRef ref;
  if (!ResolveNumber(kq, {text, length}, context, ref, error)) return false;
  // The answer is the same for every application: the variable just has to be numeric.
  kb::SetNumericValue(kq, ref, true, false, 1);
  return true;
}

bool RandSeedCommand(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                     kb::tError& error) {
  double seed = 0;
  if (!EvaluateNumber(kq, {text, length}, context, seed, error)) return false;
  // Any negative number, even -0.1, asks for a seed from the clock. NaN is not below 0 and falls
  // through to WholeNumber, which refuses it.
  if (seed < 0) {
    proclang::SeedRandomFromClock(kq);
    return true;
  }
  int32_t whole = 0;
  if (!WholeNumber(seed, whole)) return OutOfRange(error, TrimmedView({text, length}));
  proclang::SeedRandom(kq, whole);
  return true;
}

}  // namespace kq::commands
