// The conversions and operators of Basic values. Texts read as numbers in the
// current locale settings; conversion errors raise with the platform's
// messages.
#pragma once

#include <cstdint>
#include <string>

#include "server/proclang/basic_types.h"

namespace kq::proclang {

double ToNumber(const BasicValue& v);
// Rounded to the nearest whole number, halves to the even neighbour.
int32_t ToWhole(const BasicValue& v);
std::string ToText(const BasicValue& v);
// True when the text reads as a number in the current locale.
bool TryTextToNumber(const std::string& text, double& out);
// Equal to the Boolean false: empty, false, a number 0 or a text of either.
bool IsFalse(const BasicValue& v);

BasicValue Add(const BasicValue& a, const BasicValue& b);
BasicValue Subtract(const BasicValue& a, const BasicValue& b);
BasicValue Multiply(const BasicValue& a, const BasicValue& b);
BasicValue Divide(const BasicValue& a, const BasicValue& b);
BasicValue Concat(const BasicValue& a, const BasicValue& b);
// <0, 0, >0; numbers by value, texts as texts (a text that reads as a number
// compares with a number by value, any other text as text).
int Compare(const BasicValue& a, const BasicValue& b);
BasicValue LogicalAnd(const BasicValue& a, const BasicValue& b);
BasicValue LogicalOr(const BasicValue& a, const BasicValue& b);
BasicValue LogicalNot(const BasicValue& a);

}  // namespace kq::proclang
