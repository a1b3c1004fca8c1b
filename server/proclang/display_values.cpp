/*
 * Turns one term of a display expression into text. EvaluateDisplayTerm settles literals by their
 * first character, then tries text functions, procedures and items, and last a numeric expression.
 * ItemDisplay chooses a reader by the item's type flags, and each kind has its own rule for a
 * missing value, which often depends on the raiseUnassigned setting of the language state. The
 * helpers return false on failure, mostly after FailWith has recorded the place and the message.
 */
#include "server/proclang/display_values.h"

#include <cmath>
#include <string_view>
#include <vector>

#include "platform/variant.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/arguments.h"
#include "server/proclang/builtin_functions.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/language_state.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/numeric_terms.h"
#include "server/proclang/upcalls.h"

namespace kq::proclang {

namespace {

// Limits "#" codes and plain numbers; quoted literals are not held to it.
constexpr uint16_t kLiteralTermMax = 255;

std::string CatalogueWord(int number) {
  return std::string(kb::Message(number));
}

// Reads the literal with two flags: inside tells whether the scan is between quotes, wasInside
// whether a quote has been seen at all. 'it''s' closes after "it", re-enters at the next quote,
// which adds one quote character, and gives it's. The text is built in a local string, so result
// is unchanged on failure.
bool QuotedLiteral(const char* text, uint16_t length, std::string& result, kb::tError& error) {
  std::string out;
  bool inside = false;
  bool wasInside = false;  // a quote that re-enters the literal stands for one quote
  for (uint16_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '\'') {
      if (!inside && wasInside) out += '\'';
      inside = !inside;
      wasInside = true;
      continue;
    }
    // Text between or after the quoted parts is an error, as is a control character within them.
    // The cast keeps bytes above 127 from counting as negative, and so as control characters,
    // where char is signed. The error place runs from the start of the term through the offending
    // character.
    if (!inside || static_cast<unsigned char>(c) < 32)
      return FailWith(error, text, static_cast<uint16_t>(i + 1), kMsgSyntax, kErrSyntax);
    out += c;
  }
  result = std::move(out);
  return true;
}

// The selected values joined as "A, B And C".
std::string JoinSelection(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // The separator goes before a name, so a single name gets none, and two names are joined by
    // the "And" word without a comma.
    if (i > 0) out += i + 1 == names.size() ? " " + CatalogueWord(kMsgAnd) + " " : ", ";
    out += names[i];
  }
  return out;
}

// Whether value n of the object is invalid in the reference's runtime value
// (that of a value-level property is not the temporary object's own).
bool IsValueNumberInvalid(kb::TUSCObject& obj, const kb::tRuntimeValue* runtime, int32_t n) {
  return inference::IsValueInvalid(obj, runtime, kb::GetUSCValueId(obj, n));
}

// The names of the object's values that are not invalid, joined by " or ".
bool PossibleValues(tKqinstance& kq, const kb::TItemRef& ref, std::string& result) {
  // Without object data the result stays untouched and the caller goes on to its normal display.
  // If the object has values but they are invalid throughout, the call still succeeds, with empty
  // text.
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return false;
  const kb::tRuntimeValue* runtime = kb::GetRuntimeValue(kq, ref);
  std::string out;
  // A flag and not a test for empty text, so that the "or" is still written after a value whose
  // name is empty.
  bool first = true;
  for (int32_t n = 1; n <= obj->valueCount; ++n) {
    if (IsValueNumberInvalid(*obj.get(), runtime, n)) continue;
    if (!first) out += " " + CatalogueWord(kMsgOr) + " ";
    out += kb::GetUSCValueName(*obj.get(), n);
    first = false;
  }
  result = out;
  return true;
}

// Lists the selected values and leaves out invalid ones, provided the object has at least one
// valid value. If none is valid, the selection is listed unfiltered. An empty list, from the start
// or after filtering, is shown as the catalogue's "none" word.
bool MultipleSelection(tKqinstance& kq, const kb::TItemRef& ref, const char* name,
                       uint16_t nameLength, std::string& result, kb::tError& error) {
  kb::TValueList selected;
  if (!kb::GetSelectedValues(kq, ref, selected)) {
    if (Language(kq).raiseUnassigned)
      return FailWith(error, name, nameLength, kMsgUninitialised, kErrUninitialised);
    selected.entries.clear();
  }
  if (selected.entries.empty()) {
    result = CatalogueWord(kMsgNone);
    return true;
  }
  std::vector<std::string> names;
  kb::ScopedObjectData obj(kq, ref);
  const kb::tRuntimeValue* runtime = obj ? kb::GetRuntimeValue(kq, ref) : nullptr;
  // Finds out whether filtering applies; the loop stops at the first valid value. Without object
  // data validity cannot be tested, and the selected names are listed as they are.
  bool anyValid = !obj;
  if (obj)
    for (int32_t n = 1; n <= obj->valueCount && !anyValid; ++n)
      anyValid = !IsValueNumberInvalid(*obj.get(), runtime, n);
  for (const kb::TValueListEntry& e : selected.entries) {
    if (obj && anyValid && inference::IsValueInvalid(*obj.get(), runtime, e.id)) continue;
    names.push_back(e.name);
  }
  result = names.empty() ? CatalogueWord(kMsgNone) : JoinSelection(names);
  return true;
}

// One format number after the name: a numeric term from 0 to 80.
bool FormatNumber(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                  int32_t& number, kb::tError& error) {
  double value = 0;
  if (!EvaluateNumericTerm(kq, text, length, context, value, false, error)) return false;
  // Written as a negated range so that a NaN fails too. The range is tested before the fraction is
  // dropped: 2.7 becomes 2, but 80.5 is refused.
  if (!(value >= 0 && value <= 80))
    return FailWith(error, text, length, kMsgOutOfRange, kErrOutOfRange);
  number = static_cast<int32_t>(value);
  return true;
}

// Starts from the item's own decimal places and no minimum width; a format may replace these. A
// missing value counts as 0 unless unassigned values are to raise an error.
bool NumberDisplay(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags, const char* name,
                   uint16_t nameLength, const char* format, uint16_t formatLength,
                   tProcContext& context, std::string& result, kb::tError& error) {
  double value = 0;
  if (!kb::GetNumericValue(kq, ref, value)) {
    if (Language(kq).raiseUnassigned)
      return FailWith(error, name, nameLength, kMsgUninitialised, kErrUninitialised);
    value = 0;
  }
  // Dates return before the format is looked at, so a format after a date item is neither
  // evaluated nor checked.
  if (flags & kb::kTypeDate) {
    result = kb::FormatShortDate(value);
    return true;
  }
  int32_t decimals = kb::GetDecimalPlaces(kq, ref);
  int32_t width = 0;
  if (format) {
    // One number sets the decimals, two set width and decimals: "2" gives two decimals, "8:2"
    // gives width 8 and two decimals.
    const int32_t colon = FindOutside(format, formatLength, ":");
    if (colon < 0) {
      if (!FormatNumber(kq, format, formatLength, context, decimals, error)) return false;
    } else {
      if (!FormatNumber(kq, format, static_cast<uint16_t>(colon), context, width, error) ||
          !FormatNumber(kq, format + colon + 1, static_cast<uint16_t>(formatLength - colon - 1),
                        context, decimals, error))
        return false;
    }
  }
  // This comes after the format, so it overrides decimals written there: "8:2" yields 9 decimals
  // at width 8. Zero decimals and counts above 9 are left alone.
  if (kb::IsDisplayOnlyPrecision(kb::AppFile(kq).header.options) && decimals >= 1 && decimals <= 9)
    decimals = 9;
  result = FormatFixed(value, width, decimals);
  return true;
}

// Splits the name at its first dot: the part before it belongs to the object held by ref, and the
// rest, trimmed, is the member to read. A name without a dot fails before the object is fetched.
bool VariantDisplay(tKqinstance& kq, const kb::TItemRef& ref, const char* name, uint16_t nameLength,
                    tProcContext& context, std::string& result, kb::tError& error) {
  const std::string_view path(name, nameLength);
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos)
    return FailWith(error, name, nameLength, kMsgDotExpected, kErrDotExpected);
  platform::Variant object;
  if (!kb::GetVariantValue(kq, ref, object))
    return FailWith(error, name, nameLength, kMsgInvalidType, kErrInvalidType);
  // An empty or null variant has no object to call, so the error marks just the part before the
  // dot.
  if (object.vt() == platform::VT_EMPTY || object.vt() == platform::VT_NULL)
    return FailWith(error, name, static_cast<uint16_t>(dot), kMsgNoInterface, kErrNoInterface);
  platform::Variant member;
  if (!commands::CallOleVariantMember(kq, context, object, kb::TrimBlanks(path.substr(dot + 1)),
                                      commands::kOleModeRead, member, error))
    return false;
  // An object is not read through its default member here: that would call
  // it on this thread.
  bool converted = !member.HoldsObject() && !member.IsByRef();
  // A failed conversion is noted in converted instead of returning at once, so that the member is
  // released on both outcomes.
  if (converted) try {
      result = platform::VariantToString(member);
    } catch (const std::exception&) {
      converted = false;
    }
  // An object the member gave back is released on the caller's thread.
  kb::ReleaseOnCallersThread(kq, member);
  return converted || FailWith(error, name, nameLength, kMsgInvalidType, kErrInvalidType);
}

// Calls the procedure with the whole term, arguments included, and shows its result. The declared
// result type must be text or number; it is checked before the call, so a procedure of another
// type is not run.
bool ProcedureDisplay(tKqinstance& kq, const kb::TItemRef& ref, const char* text, uint16_t length,
                      tProcContext& context, std::string& result, kb::tError& error) {
  int16_t type = 0;
  kb::tError headerError;
  if (!ProcedureResultType(kq, ref, headerError, type) ||
      (type != kResultText && type != kResultNumber))
    return FailWith(error, text, length, kMsgInvalidReturn, kErrInvalidReturn);
  const int32_t open = FindOutside(text, length, "(");
  // The name is cut out only to check its length, without the arguments and surrounding blanks;
  // the call below gets the full text.
  const std::string_view name =
      kb::TrimBlanks(std::string_view(text, open < 0 ? length : static_cast<size_t>(open)));
  if (name.size() > 40)
    return FailWith(error, text, length, kMsgUnknownVariable, kErrUnknownVariable);
  tProcResult procResult;
  procResult.type = type;
  const int16_t status = CallFunctionProcedure(kq, text, length, context, procResult, error);
  bool ok = true;
  // An error that was already reported is passed on as it stands; other failures are answered with
  // the unknown-variable error for the whole term.
  if (status != 0) {
    ok = error.errorNumber == kErrAlreadyReported
             ? false
             : FailWith(error, text, length, kMsgUnknownVariable, kErrUnknownVariable);
  } else if (procResult.type == kResultText) {
    result = procResult.text.value_or(std::string());
  } else if (procResult.type == kResultNumber) {
    // No text is defined for a numeric result; the general number format
    // serves, as for a numeric expression.
    result = FormatGeneral(procResult.number);
  } else {
    ok = FailWith(error, text, length, kMsgInvalidReturn, kErrInvalidReturn);
  }
  // The branches above set ok and do not return, so that the result text is freed on success and
  // failure alike.
  FreeProcResultText(procResult);
  return ok;
}

// The order of the tests decides how an item with several flags is shown: an item flagged both as
// multi-select and as a selection gets the list display. With raiseUnassigned off, a missing
// single selection or text gives empty text, and a missing boolean the text for false. The format
// reaches numeric items only.
bool ItemDisplay(tKqinstance& kq, const kb::TItemRef& ref, const char* text, uint16_t length,
                 const char* name, uint16_t nameLength, const char* format, uint16_t formatLength,
                 tProcContext& context, std::string& result, kb::tError& error,
                 bool possibleValues) {
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  const bool raise = Language(kq).raiseUnassigned;
  if (flags & kb::kTypeProcedure)
    return ProcedureDisplay(kq, ref, text, length, context, result, error);
  // Applies only while the item has no known value. If the object data cannot be had, control
  // falls through to the normal display of a missing value.
  if (possibleValues && (flags & (kb::kTypeSelectionKind | kb::kTypeMultiSelect)) &&
      !kb::IsItemKnown(kq, ref) && PossibleValues(kq, ref, result))
    return true;
  if (flags & kb::kTypeMultiSelect)
    return MultipleSelection(kq, ref, name, nameLength, result, error);
  if (flags & kb::kTypeSelectionKind) {
    std::string selected;
    int32_t id = 0;
    if (!kb::GetSelectedValue(kq, ref, selected, id)) {
      if (raise) return FailWith(error, name, nameLength, kMsgUninitialised, kErrUninitialised);
      selected.clear();
    }
    result = selected;
    return true;
  }
  if (flags & kb::kTypeBoolean) {
    bool value = false;
    if (!kb::GetBooleanValue(kq, ref, value)) {
      if (raise) return FailWith(error, name, nameLength, kMsgUninitialised, kErrUninitialised);
      value = false;
    }
    result = kb::BoolToText(value);
    return true;
  }
  if (flags & kb::kTypeTextKind) {
    std::string value;
    if (!kb::GetValueText(kq, ref, value)) {
      if (raise) return FailWith(error, name, nameLength, kMsgUninitialised, kErrUninitialised);
      value.clear();
    }
    result = value;
    return true;
  }
  if (flags & kb::kTypeVariant)
    return VariantDisplay(kq, ref, name, nameLength, context, result, error);
  if (flags & kb::kTypeNumericKind)
    return NumberDisplay(kq, ref, flags, name, nameLength, format, formatLength, context, result,
                         error);
  if ((flags & kb::kTypeDialog) && (flags & kb::kTypePropertySelected)) {
    result = "dialog_prop";
    return true;
  }
  return FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);
}

}  // namespace

// The order of the steps matters: literals are settled first, names come next, and the numeric
// evaluator gets only what is left. possibleValues is used just for a plain item name, not for
// literals, calls or expressions.
bool EvaluateDisplayTerm(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         std::string& result, kb::tError& error, bool possibleValues) {
  TrimLeadingBlanks(text, length);
  TrimTrailingBlanks(text, length);
  // An empty term has no first character to read; the zero stands in and matches none of the
  // literal cases.
  const char first = length ? text[0] : '\0';
  if (first == '\'') return QuotedLiteral(text, length, result, error);
  if (first == '#') {
    if (length > kLiteralTermMax) return false;
    double code = 0;
    // A fraction is dropped, but only from a number within 0 to 255.
    if (!ParseStandardNumber(std::string_view(text + 1, length - 1u), code) || code < 0 ||
        code > 255)
      return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
    // "#65" gives "A", and so does "#65.9". "#0" gives a string of one zero byte, not an empty
    // one.
    result.assign(1, static_cast<char>(static_cast<unsigned char>(code)));
    return true;
  }
  // A term that begins with a digit or a sign must parse as a number; otherwise it is a syntax
  // error and is not tried as an expression.
  if ((first >= '0' && first <= '9') || first == '-' || first == '+') {
    if (length > kLiteralTermMax) return false;
    double number = 0;
    if (!ParseStandardNumber(std::string_view(text, length), number))
      return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
    // The parsed number serves only as a check; the text is shown as written, so "1.50" keeps its
    // last zero.
    result.assign(text, length);
    return true;
  }

  const int32_t colon = FindOutside(text, length, ":");
  const uint16_t nameLength = colon < 0 ? length : static_cast<uint16_t>(colon);
  const char* format = colon < 0 ? nullptr : text + colon + 1;
  const uint16_t formatLength = colon < 0 ? 0 : static_cast<uint16_t>(length - colon - 1);
  kb::TItemRef ref;

  const int32_t open = FindOutside(text, length, "(");
  if (open >= 0) {
    TFunctionCall call;
    // Functions with a numeric, date or integer result are not evaluated here; they go on to the
    // numeric expression below.
    if (RecogniseBuiltinFunction(text, nameLength, call) != kFnNone &&
        call.resultType == kFnTypeText) {
      TFunctionArgs args;
      if (!ParseFunctionArguments(kq, context, text, length, call, args, error)) return false;
      std::string value;
      if (!EvaluateTextFunction(kq, call, args, value, error)) return false;
      result = std::move(value);
      return true;
    }
    if (ResolveItemName(kq, text, static_cast<uint16_t>(open), context, ref) &&
        (kb::GetItemTypeFlags(kq, ref) & kb::kTypeProcedure))
      return ProcedureDisplay(kq, ref, text, length, context, result, error);
    // The name before the parenthesis was no procedure. Its reference must not remain set, or the
    // test after the evaluation would take the decimals from that item.
    kb::ClearItemRef(ref);
  } else if (ResolveItemName(kq, text, nameLength, context, ref)) {
    return ItemDisplay(kq, ref, text, length, text, nameLength, format, formatLength, context,
                       result, error, possibleValues);
  }

  double number = 0;
  if (!EvaluateNumericExpression(kq, text, length, context, number, false, error))
    return FailWith(error, text, length, kMsgUnknownVariable, kErrUnknownVariable);
  // Without an item there are no decimal places to follow, so the general number format is used.
  if (!kb::IsItemRefSet(ref)) {
    result = FormatGeneral(number);
    return true;
  }
  int32_t decimals = kb::GetDecimalPlaces(kq, ref);
  // Zero stays zero, so whole-number items show no fraction; other counts become 9.
  if (kb::IsDisplayOnlyPrecision(kb::AppFile(kq).header.options)) decimals = decimals == 0 ? 0 : 9;
  result = FormatFixed(number, 0, decimals);
  return true;
}

}  // namespace kq::proclang
