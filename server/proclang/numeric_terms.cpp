/*
 * Turns one operand of a numeric expression into a double, trying literals first and then a name.
 * A term that is no number, hexadecimal number or quoted date is cut at its argument list and
 * resolved to an item, whose type flags pick the way to its value: run a function, read a stored
 * number, call an automation member or, if the caller allows it, read a text. A function's header
 * line must declare a numeric result before the function is run, in a changed copy of the context.
 * Failures go into the error record with the stretch of text they concern.
 */
#include "server/proclang/numeric_terms.h"

#include <string>
#include <string_view>

#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "platform/variant.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/messages.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/language_state.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/upcalls.h"

namespace kq::proclang {

namespace {

// The status of a called run that ended the consultation's pass: its error
// was reported (or a person chose EXIT in a dialog it showed).
constexpr int16_t kCallEndedRun = 11;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Digits build up from the left: "1F" gives 1, then 1 * 16 + 15 = 31. The limit of eight digits
// keeps the sum within 32 bits. On no digits or a wrong character `value` stays as it was.
bool ParseHex(std::string_view digits, double& value) {
  digits = kb::TrimBlanks(digits);
  if (digits.empty() || digits.size() > 8) return false;
  uint32_t n = 0;
  for (char c : digits) {
    int d;
    if (IsDigit(c))
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    n = n * 16 + static_cast<uint32_t>(d);
  }
  // Eight digits wrap into the 32-bit signed range as the integer reader does.
  value = static_cast<int32_t>(n);
  return true;
}

// A value text read as a number (with the system decimal separator) or as a
// date in the short date format.
bool TextToNumber(std::string_view text, double& value) {
  std::string copy(kb::TrimBlanks(text));
  const char separator = platform::CurrentLocale().decimalSeparator;
  if (separator != '.') {
    // With "," as separator "3,5" becomes "3.5", while a text that already has a point is emptied
    // so that the number reader does not take it. The date reader below still gets the text as
    // given, points included.
    if (copy.find('.') != std::string::npos) copy.clear();
    for (char& c : copy)
      if (c == separator) c = '.';
  }
  if (ParseStandardNumber(copy, value)) return true;
  return kb::ParseShortDate(text, value);
}

}  // namespace

// The callee's result goes straight into the caller's `result`; the variables stay shared with the
// calling run. `callError` starts as a copy of `error`, so the range set there survives a call
// that fails without saying why.
int16_t CallFunctionProcedure(tKqinstance& kq, const char* term, uint16_t length,
                              tProcContext& context, tProcResult& result, kb::tError& error) {
  tProcContext call;
  CopyProcContext(call, context);
  call.replayFlag = nullptr;
  call.topLevel = false;
  call.result = &result;
  kb::tError callError = error;
  const int16_t status = commands::DoItem(kq, term, length, call, callError);
  if (status == kCallEndedRun) {
    // This status means the run has already been ended and reported, so the mark replaces whatever
    // the call left, to keep callers from showing a second error.
    SetError(error, nullptr, 0, std::string(), kErrAlreadyReported);
  } else if (status != 0 && (callError.errorNumber != 0 || !callError.message.empty())) {
    error = std::move(callError);
  }
  return status;
}

// An item without a procedure record succeeds with type 0, so a caller that needs a certain type
// must compare it and not rely on the return value. Header errors are described against the
// header's own text, not the calling term.
bool ProcedureResultType(tKqinstance& kq, const kb::TItemRef& ref, kb::tError& error,
                         int16_t& resultType) {
  resultType = 0;
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  kb::tCommands* procedure = kb::GetProcedureById(kq, id);
  if (!procedure) return true;
  std::string_view line = ProcedureHeaderLine(*procedure);
  return ReadFunctionHeaderType(kq, line.data(), ViewLength(line.size()), error, resultType);
}

// "FUNCTION Area(w, h) : N" is split at the first blank into the word and the rest; what follows
// the last ")" is ": N", and the letter after the colon gives 100. An empty line or a header
// without a type succeeds without touching `resultType`, so the caller must set it beforehand.
bool ReadFunctionHeaderType(tKqinstance&, const char* text, uint16_t length, kb::tError& error,
                            int16_t& resultType) {
  TrimLeadingBlanks(text, length);
  TrimTrailingBlanks(text, length);
  if (length == 0) return true;
  std::string_view line(text, length);
  // The first word ends at a blank outside brackets and quotes, else at "(".
  int32_t end = FindOutside(text, length, " ");
  if (end < 0) {
    end = FindOutside(text, length, "(");
    if (end < 0) return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
  }
  const size_t wordEnd = static_cast<size_t>(end);
  std::string_view word = line.substr(0, wordEnd);
  if (word.size() > 40 || platform::UpperCase(word) != "FUNCTION")
    return FailWith(error, text, ViewLength(word.size()), kMsgSyntax, kErrSyntax);
  std::string_view rest = line.substr(wordEnd);
  const size_t open = rest.find('(');
  if (open == std::string_view::npos) return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
  rest = rest.substr(open + 1);
  // Searching from the end passes over any ")" inside the parameter list.
  size_t close = rest.rfind(')');
  std::string_view typePart =
      close == std::string_view::npos ? rest.substr(rest.empty() ? 0 : 1) : rest.substr(close + 1);
  typePart = kb::TrimBlanks(typePart);
  if (typePart.empty()) return true;
  const char* typeStart = typePart.data();
  const uint16_t typeLength = ViewLength(typePart.size());
  if (typePart.front() != ':')
    return FailWith(error, typeStart, typeLength, kMsgSyntax, kErrSyntax);
  std::string_view type = kb::TrimLeftBlanks(typePart.substr(1));
  if (type.size() > 40) return FailWith(error, typeStart, typeLength, kMsgSyntax, kErrSyntax);
  // Either letter case is accepted. A colon with nothing after it matches none of the letters and
  // is a syntax error.
  const std::string upper = platform::UpperCase(type);
  if (upper == "S")
    resultType = kResultText;
  else if (upper == "N")
    resultType = kResultNumber;
  else if (upper == "B")
    resultType = kResultBoolean;
  else
    return FailWith(error, typeStart, typeLength, kMsgSyntax, kErrSyntax);
  return true;
}

bool EvaluateNumericTerm(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         double& value, bool allowText, kb::tError& error) {
  TrimLeadingBlanks(text, length);
  TrimTrailingBlanks(text, length);
  const std::string_view term(text, length);
  // A term that starts like a number but does not read as one is no error yet: it falls through to
  // the later forms and at last to name resolution.
  if (!term.empty() && (IsDigit(term.front()) || term.front() == '.') &&
      ParseStandardNumber(term, value))
    return true;
  if (term.size() <= 9 && term.starts_with("0x") && ParseHex(term.substr(2), value)) return true;
  if (term.size() > 2 && term.front() == '\'' && term.back() == '\'' &&
      kb::ParseShortDate(term.substr(1, term.size() - 2), value))
    return true;

  // Only the name may go to resolution: "Area(2, 3)" is cut to 4 characters. A term starting with
  // "!" goes whole, since its parenthesis can belong to the computed name, as in "!(expression)".
  uint16_t nameLength = length;
  if (term.empty() || term.front() != '!') {
    const int32_t open = FindOutside(text, length, "(");
    if (open >= 0) nameLength = static_cast<uint16_t>(open);
  }
  kb::TItemRef ref;
  if (!ResolveItemName(kq, text, nameLength, context, ref)) {
    // The message quotes at most 40 characters of the name, while the error range covers all of
    // it.
    const std::string name(text, nameLength > 40 ? 40 : nameLength);
    SetError(error, text, nameLength, kb::FormatMessage(kMsgInvalidNumeric, name),
             kErrInvalidNumeric);
    return false;
  }
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  const bool raise = Language(kq).raiseUnassigned;

  // The declared type is checked before the call, so a procedure that declares no number is
  // refused without being run. A malformed header ends in the same error over the whole term, and
  // the details in `headerError` are dropped.
  if (flags & kb::kTypeProcedure) {
    int16_t type = 0;
    kb::tError headerError;
    if (!ProcedureResultType(kq, ref, headerError, type) || type != kResultNumber)
      return FailWith(error, text, length, kMsgInvalidReturn, kErrInvalidReturn);
    if (kb::TrimBlanks(std::string_view(text, nameLength)).size() > 40)
      return FailWith(error, text, length, kMsgUnknownVariable, kErrUnknownVariable);
    tProcResult result;
    result.type = kResultNumber;
    const int16_t status = CallFunctionProcedure(kq, text, length, context, result, error);
    bool ok = status == 0;
    // The declaration alone is not enough: the call can leave another type in the record, so it is
    // checked again before the number is taken.
    if (ok && result.type == kResultNumber)
      value = result.number;
    else if (ok)
      ok = FailWith(error, text, length, kMsgInvalidReturn, kErrInvalidReturn);
    // Needed on success and failure alike, as the record may hold a text whatever the outcome.
    FreeProcResultText(result);
    return ok;
  }

  if (flags & kb::kTypeNumericKind) {
    double number = 0;
    // An unassigned item is an error or counts as 0, depending on the language state's
    // `raiseUnassigned`.
    if (!kb::GetNumericValue(kq, ref, number)) {
      if (raise) return FailWith(error, text, length, kMsgUninitialised, kErrUninitialised);
      number = 0;
    }
    value = number;
    return true;
  }

  if (flags & kb::kTypeVariant) {
    // The path starts after the first point of the whole term, arguments included:
    // "Book.Cells(2).Value" gives "Cells(2).Value". A Variant without a member is not accepted as
    // a number.
    const size_t dot = term.find('.');
    if (dot == std::string_view::npos)
      return FailWith(error, text, length, kMsgDotExpected, kErrDotExpected);
    platform::Variant object;
    if (!kb::GetVariantValue(kq, ref, object))
      return FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);
    if (object.vt() == platform::VT_EMPTY || object.vt() == platform::VT_NULL)
      return FailWith(error, text, static_cast<uint16_t>(dot), kMsgNoInterface, kErrNoInterface);
    platform::Variant member;
    if (!commands::CallOleVariantMember(kq, context, object, kb::TrimBlanks(term.substr(dot + 1)),
                                        commands::kOleModeRead, member, error))
      return false;
    // An object is not read through its default member here: that would call
    // it on this thread.
    bool converted = !member.HoldsObject() && !member.IsByRef();
    // The conversion throws on a value that is no number. Catching that here lets the release
    // below run in either case, and `value` is set only once the conversion has worked.
    if (converted) try {
        const double number = platform::VariantToDouble(member);
        value = number;
      } catch (const std::exception&) {
        converted = false;
      }
    // An object the member gave back is released on the caller's thread.
    kb::ReleaseOnCallersThread(kq, member);
    return converted || FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);
  }

  // From here on the value is a text, which counts as a number only for callers that ask for it.
  if (!allowText) return FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);

  std::string valueText;
  bool known = false;
  // A multi-select item does not enter this branch; without the text flag it ends as an invalid
  // type.
  if ((flags & kb::kTypeSelectionKind) && !(flags & kb::kTypeMultiSelect)) {
    int32_t id = 0;
    known = kb::GetSelectedValue(kq, ref, valueText, id);
  } else if (flags & kb::kTypeTextKind) {
    known = kb::GetValueText(kq, ref, valueText);
    // A longer text is judged by its first 40 characters alone.
    if (valueText.size() > 40) valueText.resize(40);
  } else {
    return FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);
  }
  // Unlike an unassigned number, which becomes 0 at once, an unassigned text goes on as an empty
  // text through the conversion below.
  if (!known) {
    if (raise) return FailWith(error, text, length, kMsgUninitialised, kErrUninitialised);
    valueText.clear();
  }
  double number = 0;
  if (!TextToNumber(valueText, number))
    return FailWith(error, text, length, kMsgNotNumeric, kErrNotNumeric);
  value = number;
  return true;
}

}  // namespace kq::proclang
