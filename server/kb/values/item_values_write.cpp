// The writers journal the change, then hand the reference to the family of
// its kind (value_families.h); dialog controls go to dialogs
// (server/kb/upcalls.h).
#include "server/kb/values/item_values_write.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_options.h"
#include "server/kb/store/db_table.h"
#include "server/kb/upcalls.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_common.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/value_families.h"

namespace kq::kb {

using namespace detail;

namespace {

bool SelectValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                 bool clearPromptFor, bool* notFound, TRaise raise, std::string* errorText) {
  // Set before the kind is tested, so the caller has a definite answer even when nothing is
  // selected. Kinds other than object parts count as done and return true.
  if (notFound) *notFound = false;
  if (FamilyOf(ref.kind) != TValueFamily::kObject) return true;
  return SelectObjectValue(kq, ref, name, id, clearPromptFor, notFound, raise, errorText);
}

// The answer for a held object: the write is skipped but reported as a success, so callers carry
// on as if the value had been taken.
bool NotFoundClear(bool* notFound) {
  if (notFound) *notFound = false;
  return true;
}

void AssignValues(tKqinstance& kq, const TItemRef& ref, const TValueList& list, bool clearPromptFor,
                  std::string* errorText) {
  if (FamilyOf(ref.kind) == TValueFamily::kObject)
    AssignObjectValues(kq, ref, list, clearPromptFor, errorText);
}

}  // namespace

// ---- holding -----------------------------------------------------------------------

void HoldItemValues(tKqinstance& kq, std::vector<int32_t> positions) {
  // The new list replaces the old one and does not add to it; an empty list ends all holds.
  Items(kq).heldPositions = std::move(positions);
}

bool IsItemValueHeld(tKqinstance& kq, const TItemRef& ref) {
  const std::vector<int32_t>& held = Items(kq).heldPositions;
  // Only references to the object as a whole are held, so writes to its properties still go
  // through. The instance is not compared, so a held position covers every instance of the item.
  return !held.empty() && ref.kind == kRefObject &&
         std::find(held.begin(), held.end(), ref.item) != held.end();
}

// ---- selecting -----------------------------------------------------------------

bool SetUSCValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                 bool clearPromptFor, bool* notFound) {
  if (IsItemValueHeld(kq, ref)) return NotFoundClear(notFound);
  // Journalled after the test for a hold and before the selection, so the journal sees only
  // attempts that are really made.
  inference::JournalSelectValue(kq, ref, name, clearPromptFor, id);
  return SelectValue(kq, ref, name, id, clearPromptFor, notFound, TRaise::kAlways, nullptr);
}

bool TrySetUSCValue(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                    bool clearPromptFor, bool* notFound) {
  if (IsItemValueHeld(kq, ref)) return NotFoundClear(notFound);
  inference::JournalSelectValue(kq, ref, name, clearPromptFor, id);
  return SelectValue(kq, ref, name, id, clearPromptFor, notFound, TRaise::kNever, nullptr);
}

void SetUSCValueWithErrors(tKqinstance& kq, const TItemRef& ref, std::string_view name, int32_t id,
                           bool clearPromptFor, bool* notFound, std::string& errorText) {
  if (IsItemValueHeld(kq, ref)) {
    // Emptied here too, so that a held object does not leave the caller with the message of an
    // earlier call.
    errorText.clear();
    NotFoundClear(notFound);
    return;
  }
  inference::JournalSelectValue(kq, ref, name, clearPromptFor, id);
  errorText.clear();
  SelectValue(kq, ref, name, id, clearPromptFor, notFound, TRaise::kCollect, &errorText);
}

void AssignUSCValues(tKqinstance& kq, const TItemRef& ref, const TValueList& list,
                     bool clearPromptFor) {
  if (IsItemValueHeld(kq, ref)) return;
  inference::JournalAssignValues(kq, ref, list, clearPromptFor);
  AssignValues(kq, ref, list, clearPromptFor, nullptr);
}

void AssignUSCValuesWithErrors(tKqinstance& kq, const TItemRef& ref, const TValueList& list,
                               bool clearPromptFor, std::string& errorText) {
  if (IsItemValueHeld(kq, ref)) return;
  AssignValues(kq, ref, list, clearPromptFor, &errorText);
}

// ---- numbers -----------------------------------------------------------------------

namespace {

// Digits (no sign) with at most one "." rounded to `d` places, halves away
// from zero, decided on these digits alone; false when there is nothing to
// round (no more than `d` places).
bool RoundDigits(int32_t d, std::string_view digits, std::string& rounded) {
  const size_t point = digits.find('.');
  // Past this test there are more than `d` digits after the point, so the deciding digit read
  // below exists.
  if (point == std::string_view::npos || digits.size() - point - 1 <= static_cast<size_t>(d))
    return false;
  rounded.assign(digits.substr(0, point));
  rounded.append(digits.substr(point + 1, static_cast<size_t>(d)));
  // The digits are kept without the point. For 1.005 and two places they are 100, the next digit
  // is 5, and the result is 101. For 9.996 they are 999; the nines turn to 000 and a leading 1
  // makes 1000, which is 10.00.
  if (digits[point + 1 + static_cast<size_t>(d)] >= '5') {
    size_t i = rounded.size();
    while (i > 0 && rounded[i - 1] == '9') rounded[--i] = '0';
    if (i == 0)
      rounded.insert(rounded.begin(), '1');
    else
      ++rounded[i - 1];
  }
  // Happens for a text such as ".4" with no places: there is no digit before the point and none is
  // kept after it.
  if (rounded.empty()) rounded = '0';
  // The exponent puts the point back, so 101 becomes 101e-2. It is written even for no places,
  // because SignedNumber parses in scientific format, which requires an exponent.
  rounded.append("e-").append(std::to_string(d));
  return true;
}

// The number of the rounded digits with the sign; zero has none.
double SignedNumber(bool negative, const std::string& rounded) {
  double x = 0;
  std::from_chars(rounded.data(), rounded.data() + rounded.size(), x,
                  std::chars_format::scientific);
  // Keeps a negative zero out: -0.004 rounded to two places gives plain 0.
  return x == 0 ? 0.0 : negative ? -x : x;
}

}  // namespace

double RoundToDecimals(int32_t d, double x) {
  if (d < 0 || d > 12 || !std::isfinite(x)) return x;
  // The decision is taken on the number's decimal text (15 significant
  // digits, as it is written and typed), not on its binary neighbour: 1.005
  // is stored as 1.00499999999999989..., and must still give 1.01.
  char buffer[64];
  // The text is one digit, the point, fourteen digits and the exponent. The sign is taken off
  // first so that buffer[0] is a digit and the rest of the mantissa starts at buffer + 2.
  kq::platform::SnprintfC(buffer, sizeof buffer, "%.14e", std::fabs(x));
  const char* e = std::strchr(buffer, 'e');
  if (!e) return x;
  const int exponent = std::atoi(e + 1);
  std::string mantissa(buffer, 1);
  mantissa.append(buffer + 2, static_cast<size_t>(e - buffer - 2));  // 15 digits in all
  std::string digits;
  if (exponent >= 0) {
    // From exponent 14 on, all 15 digits stand before the point. Below that the point is moved:
    // 123.456 has exponent 2, so the mantissa is split after its third digit.
    if (static_cast<size_t>(exponent) + 1 >= mantissa.size()) return x;  // no fraction
    digits = mantissa.substr(0, static_cast<size_t>(exponent) + 1) + "." +
             mantissa.substr(static_cast<size_t>(exponent) + 1);
  } else {
    // For 0.00456 the exponent is -3, which puts two zeros between the point and the mantissa.
    digits = "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + mantissa;
  }
  std::string rounded;
  // With too few places to round, x itself is returned, not a number rebuilt from 15 digits.
  if (!RoundDigits(d, digits, rounded)) return x;
  return SignedNumber(std::signbit(x), rounded);
}

bool RoundDecimalText(int32_t d, std::string_view text, double& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::string_view digits = text.substr(i);
  // Refuses exponents, trailing blanks, a second point and texts without a digit, leaving `value`
  // untouched. Only blanks and tabs in front, and one sign, are skipped above.
  if (d < 0 || d > 12 || digits.find_first_not_of("0123456789.") != std::string_view::npos ||
      digits.find_first_of("0123456789") == std::string_view::npos ||
      digits.find('.') != digits.rfind('.'))
    return false;
  std::string rounded;
  // Nothing to round, so the typed digits are used as they are: ".5" with two places becomes
  // ".5e0" and then "0.5e0".
  if (!RoundDigits(d, digits, rounded)) rounded.assign(digits).append("e0");
  if (rounded.front() == '.') rounded.insert(rounded.begin(), '0');
  value = SignedNumber(negative, rounded);
  return std::isfinite(value);
}

bool IsDayInCalendar(double day) {
  // Day numbers count from 30 December 1899.
  constexpr double kFirstDay = -693593;     // 1 January 1
  constexpr double kPastLastDay = 2958466;  // 1 January 10000
  // The upper bound is excluded, not the last day itself: 2958465.5, noon on 31 December 9999,
  // still passes.
  return std::isfinite(day) && day >= kFirstDay && day < kPastLastDay;
}

double NumberAsStored(tKqinstance& kq, const TItemRef& ref, double value) {
  return IsDisplayOnlyPrecision(AppFile(kq).header.options)
             ? value
             : RoundToDecimals(GetDecimalPlaces(kq, ref), value);
}

bool NearestInt32(double value, int32_t& out) {
  const double r = std::nearbyint(value);
  // The range is tested before the cast, because converting a double outside it is undefined. In
  // the default rounding mode nearbyint takes halves to the even number, so 2.5 gives 2 and 3.5
  // gives 4, unlike RoundToDecimals.
  if (!std::isfinite(r) || r < INT32_MIN || r > INT32_MAX) return false;
  out = static_cast<int32_t>(r);
  return true;
}

namespace {

// SetNumericValue for everything but a procedure's variable; apart, so that
// the variable's write saves no registers for these checks.
[[gnu::noinline]] void SetOtherNumericValue(tKqinstance& kq, const TItemRef& ref,
                                            bool clearPromptFor, bool leaveUnknown, double value) {
  if (IsItemValueHeld(kq, ref)) return;
  // The day is tested as it would be stored, since rounding can push it over the limit: 2958465.7
  // with no decimal places becomes 2958466 and is refused. A refused day is dropped silently,
  // before the journal call.
  if ((GetItemTypeFlags(kq, ref) & kTypeDate) && !IsDayInCalendar(NumberAsStored(kq, ref, value)))
    return;
  inference::JournalSetNumeric(kq, ref, clearPromptFor, value);
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return WriteObjectNumber(kq, ref, clearPromptFor, leaveUnknown, value);
    case TValueFamily::kArray:
      return WriteArrayNumber(kq, ref, value);
    case TValueFamily::kVariable:
      return WriteVariableNumber(ref, value);
    case TValueFamily::kDialogControl:
      return dialogs::SetControlNumericValue(kq, ref, value);
    default:
      return;
  }
}

}  // namespace

void SetNumericValue(tKqinstance& kq, const TItemRef& ref, bool clearPromptFor, bool leaveUnknown,
                     double value) {
  // A procedure's variable (the common case in loops) is never held and never
  // a date: journalled and written without the checks objects need.
  if (ref.kind != kRefVariable)
    return SetOtherNumericValue(kq, ref, clearPromptFor, leaveUnknown, value);
  inference::JournalSetNumeric(kq, ref, clearPromptFor, value);
  WriteVariableNumber(ref, value);
}

void tNumberVariableWriter::WriteJournalled(tLocalVariable& variable, double value,
                                            const TItemRef* ref) const {
  // Both ways end in SetNumericValue; a reference is built from the variable only when the caller
  // has none.
  if (ref) return SetNumericValue(kq_, *ref, true, false, value);
  TItemRef fresh;
  MakeVariableRef(&variable, fresh);
  SetNumericValue(kq_, fresh, true, false, value);
}

// ---- booleans ----------------------------------------------------------------------

void SetBooleanValue(tKqinstance& kq, const TItemRef& ref, bool value, bool clearPromptFor) {
  if (IsItemValueHeld(kq, ref)) return;
  inference::JournalSetLogical(kq, ref, value, clearPromptFor);
  // Array cells take no boolean and stay unchanged, which matches GetBooleanValue.
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return WriteObjectBoolean(kq, ref, value, clearPromptFor);
    case TValueFamily::kVariable:
      return WriteVariableBoolean(ref, value);
    case TValueFamily::kDialogControl:
      return dialogs::SetControlBooleanValue(kq, ref, value);
    default:
      return;
  }
}

// ---- texts -------------------------------------------------------------------------

void SetValueFromText(tKqinstance& kq, const TItemRef& ref, std::string_view text,
                      bool clearPromptFor) {
  if (IsItemValueHeld(kq, ref)) return;
  inference::JournalSetText(kq, ref, text, clearPromptFor);
  switch (FamilyOf(ref.kind)) {
    case TValueFamily::kObject:
      return WriteObjectText(kq, ref, text, clearPromptFor);
    case TValueFamily::kArray:
      return WriteArrayText(kq, ref, text);
    case TValueFamily::kVariable:
      return WriteVariableText(ref, text);
    case TValueFamily::kDialogControl:
      return dialogs::SetControlValueFromText(kq, ref, text);
    case TValueFamily::kTable:
      return WriteTableText(kq, ref, text);
    default:
      return;
  }
}

// ---- Variants ----------------------------------------------------------------------

void SetVariantValue(tKqinstance& kq, const TItemRef& ref, const platform::Variant& value) {
  // No test for a hold is needed, because only object references can be held.
  if (FamilyOf(ref.kind) == TValueFamily::kVariable) WriteVariableVariant(kq, ref, value);
}

void ReleaseVariantValue(tKqinstance& kq, const TItemRef& ref) {
  if (FamilyOf(ref.kind) == TValueFamily::kVariable) ReleaseVariableVariant(kq, ref);
}

}  // namespace kq::kb
