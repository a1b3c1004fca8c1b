/*
 * Reports failures from the message catalogue, scans text views and converts numbers to and from
 * text. Rounding to nine decimals first tries integer arithmetic and falls back to writing and
 * reading text where that cannot decide. The formatting functions work with "." throughout and put
 * in the system's decimal separator as their last step.
 */
#include "server/proclang/expression_common.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/locale_settings.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/messages.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/error_reporting.h"

namespace kq::proclang {

bool FailWith(kb::tError& error, const char* start, uint16_t length, int message, int32_t number) {
  SetError(error, start, length, std::string(kb::Message(message)), number);
  return false;
}

int32_t FindOutside(const char* text, uint16_t length, std::string_view delimiters) {
  if (!text || length == 0) return -1;
  const char* p = kb::ScanToDelimiter(text, kb::kScanMatchEqual, delimiters, length);
  // A null result, a stop on a terminating zero and a stop at or past the end of the view all mean
  // that no delimiter was found.
  if (!p || *p == '\0' || p >= text + length) return -1;
  return static_cast<int32_t>(p - text);
}

bool ParseStandardNumber(std::string_view text, double& value) {
  if (text.empty() || text.size() > 400) return false;
  // std::from_chars accepts a leading minus but no plus, so the plus is removed here. A second
  // sign must be refused, or "+-5" would be read as -5.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  }
  // Keeps out words such as "inf" and "nan", which std::from_chars would accept.
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return false;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Conversion stops at the first character that does not fit, as after "1.5" in "1.5.2", so the
  // end is checked too. On failure the caller's value is left unchanged.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

int32_t RoundToInt(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::nearbyint(value);
  // The limits are tested before the cast, because converting an out-of-range double to an integer
  // is undefined.
  if (r >= 2147483647.0) return 2147483647;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

namespace {

__extension__ typedef unsigned __int128 Wide;

// What writing with nine decimals and reading back gives, by integer
// arithmetic, for values small enough that it is exact; false for a value
// halfway between two nine-decimal numbers and for larger ones.
bool RoundTo9Exactly(double value, double& rounded) {
  const double magnitude = std::fabs(value);
  if (magnitude == std::trunc(magnitude) && magnitude < 9007199254740992.0) {
    rounded = value;
    return true;
  }
  // Below 8e6 the nine-decimal number, times 1e9, is an integer below 2^53,
  // so the division below rounds as reading the text would.
  if (magnitude >= 8e6) return false;
  // magnitude = mantissa / 2^shift; below 8e6 and not whole, shift > 29.
  const uint64_t bits = std::bit_cast<uint64_t>(magnitude);
  // The magnitude has no sign bit, so the shift leaves the exponent alone.
  const int biased = static_cast<int>(bits >> 52);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  int shift = 1074;  // a subnormal number
  if (biased != 0) {
    mantissa |= uint64_t{1} << 52;
    // For 0.5 the biased exponent is 1022, so shift is 53 and the mantissa 2^52: 2^52 / 2^53 =
    // 0.5.
    shift = 1075 - biased;
  }
  uint64_t units = 0;
  // From a shift of 120 on, the value is below 2^-67 and rounds to zero units; the test also keeps
  // the shifts within the 128-bit width.
  if (shift < 120) {
    // A 53-bit mantissa times 1e9 needs at most 83 bits. For example, 0.1234567896 becomes
    // 123456789 units and a remainder above half, so 123456790 units, or 0.12345679.
    const Wide scaled = static_cast<Wide>(mantissa) * 1000000000u;
    Wide quotient = scaled >> shift;
    const Wide remainder = scaled - (quotient << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (remainder == half) return false;
    if (remainder > half) ++quotient;
    units = static_cast<uint64_t>(quotient);
  }
  rounded = std::copysign(static_cast<double>(units) / 1e9, value);
  return true;
}

}  // namespace

double RoundTo9Written(double value) {
  if (!std::isfinite(value)) return value;
  double rounded = 0;
  if (RoundTo9Exactly(value, rounded)) return rounded;
  // The longest finite double takes 320 characters here: a sign, 309 digits, the point and nine
  // decimals.
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 9);
  if (ec != std::errc()) return value;
  double back = value;
  std::from_chars(buffer, end, back);
  return back;
}

namespace {

std::string WithSeparator(std::string text) {
  const char separator = platform::CurrentLocale().decimalSeparator;
  if (separator != '.') {
    size_t dot = text.find('.');
    if (dot != std::string::npos) text[dot] = separator;
  }
  return text;
}

}  // namespace

// Fifteen digits hide binary noise: 0.1 + 0.2 is shown as 0.3.
std::string FormatGeneral(double value) {
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  return WithSeparator(ec == std::errc() ? std::string(buffer, end) : std::string("0"));
}

std::string FormatFixed(double value, int32_t width, int32_t decimals) {
  char buffer[512];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  std::string text = ec == std::errc() ? std::string(buffer, end) : FormatGeneral(value);
  // A number that shows as zero is shown without a sign.
  if (ec == std::errc() && text.front() == '-' &&
      text.find_first_of("123456789") == std::string::npos)
    text.erase(0, 1);
  // Padding follows the removal of the sign, so -0.001 with width 6 and 2 decimals gives "  0.00".
  // A number wider than the field is not cut.
  if (width > 0 && static_cast<int32_t>(text.size()) < width)
    text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
  return WithSeparator(std::move(text));
}

std::string_view ProcedureHeaderLine(const kb::tCommands& procedure) {
  std::string_view s = procedure.source;
  const size_t end = procedure.kind == kb::kProcedureBasic ? s.find_first_of("\r\n") : s.find('@');
  return end == std::string_view::npos ? s : s.substr(0, end);
}

}  // namespace kq::proclang
