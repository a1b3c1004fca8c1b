/*
 * Reads typed numbers and writes doubles as text, with the decimal separator passed in by the
 * caller. ReadNumber is the strict parser at the bottom; PlainTypedNumber first settles what the
 * group separators mean and then has ReadNumber check the result. TypedNumberFault runs the same
 * path to find out why a text is refused, and that reason picks the wording of the message box.
 * The two formatting functions go the other way. Nothing is kept between calls.
 */
#include "client/widgets/numeric_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "client/widgets/reply_fields.h"
#include "platform/notifier.h"

namespace bremox::widgets {

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Copies the text piece by piece into `plain` with "." for the separator, because from_chars knows
// no other, and converts only once the whole text has matched.
bool ReadNumber(const std::string& text, char separator, double& number) {
  // Checked here first: from_chars also reads "inf", "nan" and hexadecimal.
  std::string plain;
  size_t i = 0;
  if (i < text.size() && text[i] == '-') plain += text[i++];
  // Counts the digits on both sides of the separator together, so "5," and ",5" are numbers while
  // "-" and "," alone are not.
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) plain += text[i++], ++digits;
  if (i < text.size() && text[i] == separator) {
    plain += '.';
    ++i;
    while (i < text.size() && IsDigit(text[i])) plain += text[i++], ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    plain += text[i++];
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) plain += text[i++];
    size_t exponent = 0;
    while (i < text.size() && IsDigit(text[i])) plain += text[i++], ++exponent;
    // An exponent mark needs digits after it: "1E" and "1E+" are refused.
    if (exponent == 0) return false;
  }
  if (i != text.size()) return false;
  double value = 0;
  auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
  // A value beyond the range of a double, such as "1E999", ends here, before `number` is touched.
  if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
    return false;
  number = value;
  return true;
}

namespace {

// "1.000.000": a first group of one to three digits, then groups of three.
bool WholeGroups(const std::string& digits, char group) {
  // `run` counts the digits since the last separator, `groups` the separators met so far.
  size_t run = 0, groups = 0;
  for (char c : digits) {
    if (c == group) {
      // Checks the group just ended: the first may have one to three digits, later ones exactly
      // three, so "1.00.000" fails at its second separator.
      if (run == 0 || run > 3 || (groups > 0 && run != 3)) return false;
      run = 0;
      ++groups;
    } else if (IsDigit(c)) {
      ++run;
    } else {
      return false;
    }
  }
  // The last group has no separator after it, so its length is checked here: "1.00" fails with a
  // run of 2.
  return groups > 0 && run == 3;
}

}  // namespace

// Grouping is tried before the decimal reading: with "," as decimal and "." as group, "1.234"
// becomes "1234", while "52.5" becomes "52,5" if `fraction` is set. The result keeps `decimal` as
// its separator, so it must be read with the same one.
std::optional<std::string> PlainTypedNumber(const std::string& text, char decimal, char group,
                                            bool fraction) {
  std::string plain = text;
  const size_t groups = static_cast<size_t>(std::count(text.begin(), text.end(), group));
  if (group != decimal && groups > 0) {
    const size_t sign = text.starts_with('-') ? 1 : 0;
    const size_t point = text.find(decimal);
    if (point != std::string::npos && text.find(group, point) != std::string::npos)
      return std::nullopt;  // no grouping among the decimals
    // The whole part without sign and decimals: "-1.234,5" leaves "1.234".
    const std::string whole =
        text.substr(sign, point == std::string::npos ? std::string::npos : point - sign);
    if (WholeGroups(whole, group)) {
      std::erase(plain, group);
    } else if (groups == 1 && point == std::string::npos && fraction &&
               (group == '.' || group == ',')) {
      // Reached with a single group separator and no decimal one, so the replacement cannot
      // produce two decimal separators.
      std::replace(plain.begin(), plain.end(), group, decimal);
    } else {
      return std::nullopt;
    }
  }
  double number = 0;
  if (!ReadNumber(plain, decimal, number)) return std::nullopt;
  // A field of whole numbers takes no digits after the separator, not even
  // zeros: "1.000000" is 1 to the reader but may be a mistyped million,
  // and "52.5" is no 52.
  if (!fraction) {
    // A separator with nothing behind it is let through: "52," passes and is returned as it
    // stands.
    const size_t point = plain.find(decimal);
    if (point != std::string::npos && point + 1 < plain.size()) return std::nullopt;
  }
  return plain;
}

std::optional<NumberFault> TypedNumberFault(const std::string& text, char decimal, char group,
                                            int decimals) {
  // Asked first, because ReadNumber takes "-0" as a number and the next line would report no
  // fault.
  if (!IsNotNegativeZero(text)) return NumberFault::kNegativeZero;
  if (PlainTypedNumber(text, decimal, group, decimals > 0)) return std::nullopt;
  if (decimals <= 0) {
    // A second reading with decimals allowed tells a number of the wrong kind from no number:
    // where "," is the decimal separator, "52,5" gives kNotWhole and "1,000000" gives
    // kHasDecimals.
    const std::optional<std::string> plain = PlainTypedNumber(text, decimal, group, true);
    double number = 0;
    if (plain && ReadNumber(*plain, decimal, number))
      return std::trunc(number) == number ? NumberFault::kHasDecimals : NumberFault::kNotWhole;
  }
  return NumberFault::kNoNumber;
}

std::string InvalidNumberText(const std::string& typed, NumberFault fault, int decimals,
                              char decimal) {
  const std::string quoted = "\"" + typed + "\"";
  switch (fault) {
    case NumberFault::kNotWhole:
      return quoted + " is not a whole number.\nThis field takes whole numbers only.";
    case NumberFault::kHasDecimals:
      return quoted + " has decimals.\nThis field takes whole numbers only, typed without \"" +
             std::string(1, decimal) + "\".";
    case NumberFault::kNegativeZero:
      return quoted + " is not a number: zero has no sign.";
    case NumberFault::kNoNumber:
      // Leaves the switch for the texts below, which depend on whether the field takes decimals.
      break;
  }
  if (decimals <= 0) return quoted + " is not a number.\nThis field takes whole numbers only.";
  const std::string separator(1, decimal);
  return quoted + " is not a number.\nType digits, with \"" + separator +
         "\" before the decimals, such as 1234" + separator + "5.";
}

void ComplainInvalidNumber(const std::string& typed, NumberFault fault, int decimals,
                           char decimal) {
  // The platform's number of the warning icon (MB_ICONWARNING).
  constexpr uint32_t kIconWarning = 0x30;
  kq::platform::CurrentNotifier().MessageBox(InvalidNumberText(typed, fault, decimals, decimal),
                                             "Invalid Number", kq::platform::MB_OK | kIconWarning);
}

std::string FormatFixed(double number, int decimals, char separator) {
  // Keeps the result within the buffer: a sign, 309 whole digits, the point and 18 decimals make
  // 329 characters.
  decimals = std::clamp(decimals, 0, 18);
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return FormatGeneral(number, separator);
  std::string out(buffer, end);
  std::replace(out.begin(), out.end(), '.', separator);
  return out;
}

std::string FormatGeneral(double number, char separator) {
  // Fixed notation, never an exponent: the server reads digits and the
  // separator only, so "1e+05" would be lost. The largest double has 309
  // whole digits; the smallest needs 324 places after the point.
  char buffer[400];
  // Without a precision, to_chars writes the fewest digits that read back as the same double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::fixed);
  std::string out(buffer, ec == std::errc() ? end : buffer);
  std::replace(out.begin(), out.end(), '.', separator);
  return out;
}

}  // namespace bremox::widgets
