// Helpers shared by the expression layer of the command language: the error
// numbers and catalogue messages it reports, the scanner of text views, and
// the number conversions and roundings that every evaluator uses alike.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct tCommands;
}  // namespace kq::kb

namespace kq::proclang {

// Error numbers of the expression layer.
enum : int32_t {
  kErrOutOfRange = 197,
  kErrSyntax = 198,
  kErrUnknownVariable = 199,
  kErrUninitialised = 200,
  kErrInvalidType = 201,
  kErrNotNumeric = 202,
  kErrNotMultiSelect = 203,
  kErrExpressionExpected = 205,
  kErrInvalidReturn = 340,
  kErrDivisionByZero = 342,
  kErrDotExpected = 357,
  kErrNoInterface = 358,
  kErrInvalidNumeric = 359,
};

// Catalogue numbers of their messages.
enum : int {
  kMsgOr = 65136,
  kMsgNone = 65143,
  kMsgAnd = 65166,
  kMsgFullNode = 65201,
  kMsgInvalidComparitor = 65206,
  kMsgDotExpected = 65207,
  kMsgNoInterface = 65208,
  kMsgInvalidNumeric = 65213,
  kMsgUninitialised = 65216,
  kMsgDivisionByZero = 65217,
  kMsgExpressionExpected = 65218,
  kMsgNotMultiSelect = 65238,
  kMsgUnknownVariable = 65246,
  kMsgInvalidReturn = 65247,
  kMsgNotNumeric = 65256,
  kMsgOutOfRange = 65266,
  kMsgInvalidType = 65291,
  kMsgSyntax = 65292,
};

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
double RoundTo9(double value);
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
