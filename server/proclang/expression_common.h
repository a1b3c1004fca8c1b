// Helpers shared by the expression layer of the command language: failing
// with a catalogue message (the numbers are in error_numbers.h), the scanner
// of text views, and the number conversions and roundings that every
// evaluator uses alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/store/error_record.h"
#include "server/proclang/error_numbers.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct tCommands;
}  // namespace kq::kb

namespace kq::proclang {

// Fills the error record with the catalogue message and returns false. A
// null start (or length 0) keeps the record's earlier place.
bool FailWith(kb::tError& error, const char* start, uint16_t length, int message, int32_t number);

// Offset of the first of `delimiters` outside parentheses, square brackets
// and quotes within the view; -1 when there is none.
int32_t FindOutside(const char* text, uint16_t length, std::string_view delimiters);

// The standard conversion: an optional sign, digits with "." as the decimal
// point and an exponent; the whole text must convert to a finite number.
bool ParseStandardNumber(std::string_view text, double& value);
// Nearest integer, halves to even, held within the 32-bit range.
int32_t RoundToInt(double value);
// The number written with nine decimals at most and read back.
double RoundTo9Written(double value);
// The same; a whole number below 2^53 (comparisons of counters and indexes)
// is its own answer and needs no call.
inline double RoundTo9(double value) {
  if (value > -9007199254740992.0 && value < 9007199254740992.0 &&
      static_cast<double>(static_cast<int64_t>(value)) == value)
    return value;
  return RoundTo9Written(value);
}
// `compare` of a and b, both rounded as RoundTo9 rounds. Rounding moves a
// number by at most 1e-9 (to the nearest nine-decimal number, at most 0.5e-9
// away, then to the double nearest that, which is no farther than the number
// itself), so numbers more than 2e-9 apart keep their order once rounded and
// are compared as they are; a computed difference above 4e-9 leaves room for
// the subtraction's own rounding. Only closer numbers (and NaN) are rounded.
template <typename Compare>
[[gnu::always_inline]] inline bool CompareRoundedTo9(double a, double b, Compare compare) {
  if (std::fabs(a - b) > 4e-9) return compare(a, b);
  return compare(RoundTo9(a), RoundTo9(b));
}
// Up to 15 significant digits with the system decimal separator.
std::string FormatGeneral(double value);
// Fixed notation with d decimals, right-aligned in w characters, with the
// system decimal separator.
std::string FormatFixed(double value, int32_t width, int32_t decimals);

// The first line of a procedure: up to the first line break for a
// Basic-like procedure, up to the first "@" for a command procedure.
std::string_view ProcedureHeaderLine(const kb::tCommands& procedure);

inline uint16_t ViewLength(size_t n) {
  return n > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(n);
}

}  // namespace kq::proclang
