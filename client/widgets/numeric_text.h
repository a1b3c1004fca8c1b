// Numbers as the numeric widgets show and write them: the locale's decimal
// separator in place of ".", never the process locale.
#pragma once

#include <optional>
#include <string>

namespace bremox::widgets {

// The blank number: what an emptied numeric entry holds.
inline constexpr double kBlankNumber = 1.7e308;

// Reads a whole text as a number: an optional "-", digits with at most one
// separator, and an optional exponent ("1E+20", as servers write large
// values). False for anything else, the number left unchanged.
bool ReadNumber(const std::string& text, char separator, double& number);

// A number as a person typed it, in the plain form ReadNumber reads with
// `decimal`; none when it is no number. The locale's `group` separator is
// read as grouping where it stands between whole groups of three digits
// ("1.000,5" in German is 1000.5); a lone one that cannot be grouping there
// ("." or ",") is the decimal separator ("52.5" is 52.5) when `fraction`
// allows one. Without `fraction` only a whole number is one, with no digit
// after the decimal separator: "52,5" and "1,000000" are none, never 52,
// 525 or 1.
std::optional<std::string> PlainTypedNumber(const std::string& text, char decimal, char group,
                                            bool fraction);

// Why a typed text is refused.
// kHasDecimals: a whole number written with decimals ("1.000000" where
// whole numbers are asked for; never read as 1).
enum class NumberFault { kNoNumber, kNotWhole, kHasDecimals, kNegativeZero };
// Why a typed `text` is no number a field with `decimals` places takes;
// none when it is one. A negative zero ("-0,00") is refused as well.
std::optional<NumberFault> TypedNumberFault(const std::string& text, char decimal, char group,
                                            int decimals);
// What the "Invalid Number" message says of `typed` (engine text) in a
// field with `decimals` places, whose numbers use `decimal`.
std::string InvalidNumberText(const std::string& typed, NumberFault fault, int decimals,
                              char decimal);
// The "Invalid Number" message box, with its warning icon.
void ComplainInvalidNumber(const std::string& typed, NumberFault fault, int decimals, char decimal);

// `decimals` digits after the separator, no blanks.
std::string FormatFixed(double number, int decimals, char separator);
// The shortest text that reads back as the same number, in plain decimals
// (100000, 0.0001), never with an exponent.
std::string FormatGeneral(double number, char separator);

}  // namespace bremox::widgets
