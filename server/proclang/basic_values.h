// The conversions and operators of Basic values. Texts read as numbers in the
// current locale settings; conversion errors raise with the platform's
// messages.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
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

// The operators write their result into `out`, which is none of the
// operands: the evaluator keeps one value per operand and reuses it.
void Add(const BasicValue& a, const BasicValue& b, BasicValue& out);
void Subtract(const BasicValue& a, const BasicValue& b, BasicValue& out);
void Multiply(const BasicValue& a, const BasicValue& b, BasicValue& out);
void Divide(const BasicValue& a, const BasicValue& b, BasicValue& out);
void Concat(const BasicValue& a, const BasicValue& b, BasicValue& out);
// <0, 0, >0; numbers by value, texts as texts (a text that reads as a number
// compares with a number by value, any other text as text).
int Compare(const BasicValue& a, const BasicValue& b);
void LogicalAnd(const BasicValue& a, const BasicValue& b, BasicValue& out);
void LogicalOr(const BasicValue& a, const BasicValue& b, BasicValue& out);
void LogicalNot(const BasicValue& a, BasicValue& out);

// A value of the kinds held in `number` alone (BasicValue::IsScalar), apart
// from any record. The evaluator computes trees of scalars without making
// records; the operators above share these scalar cases.
// Trivial, so that the evaluator's stack of them costs nothing to set up.
struct BasicScalar {
  BasicValue::Kind kind;
  double number;
};

[[noreturn]] void RaiseArithmeticOverflow();
[[noreturn]] void RaiseDivideByZero();

inline BasicScalar ScalarOf(const BasicValue& v) {
  return {v.kind, v.number};
}
// As ToNumber gives it: a true Boolean is -1.
inline double ScalarNumber(BasicScalar v) {
  if (v.kind == BasicValue::kBoolean) return v.number != 0 ? -1 : 0;
  return v.kind == BasicValue::kEmpty ? 0 : v.number;
}
// Rounded to the nearest whole number, halves to the even neighbour.
inline int32_t WholeOf(double number) {
  double d = std::nearbyint(number);  // the default rounding
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) {
    RaiseArithmeticOverflow();
  }
  return static_cast<int32_t>(d);
}
inline bool ScalarIsFalse(BasicScalar v) {
  return v.number == 0;
}

// "+", "-" and "*" on numbers: whole numbers stay whole while they fit, a
// date stays a date under addition and subtraction.
template <typename Op>
BasicScalar ScalarArithmetic(BasicScalar a, BasicScalar b, Op op, bool keepsDate) {
  const double x = ScalarNumber(a), y = ScalarNumber(b);
  const double r = op(x, y);
  const bool aDate = a.kind == BasicValue::kDate, bDate = b.kind == BasicValue::kDate;
  if (keepsDate && aDate != bDate) return {BasicValue::kDate, r};
  auto whole = [](const BasicScalar& v) { return v.kind <= BasicValue::kInteger; };
  if (whole(a) && whole(b) && r >= std::numeric_limits<int32_t>::min() &&
      r <= std::numeric_limits<int32_t>::max()) {
    return {BasicValue::kInteger, static_cast<double>(static_cast<int32_t>(r))};
  }
  return {BasicValue::kNumber, r};
}
inline BasicScalar ScalarAdd(BasicScalar a, BasicScalar b) {
  return ScalarArithmetic(
      a, b, [](double x, double y) { return x + y; }, true);
}
inline BasicScalar ScalarSubtract(BasicScalar a, BasicScalar b) {
  if (a.kind == BasicValue::kDate && b.kind == BasicValue::kDate) {
    return {BasicValue::kNumber, a.number - b.number};
  }
  return ScalarArithmetic(
      a, b, [](double x, double y) { return x - y; }, true);
}
inline BasicScalar ScalarMultiply(BasicScalar a, BasicScalar b) {
  return ScalarArithmetic(
      a, b, [](double x, double y) { return x * y; }, false);
}
inline BasicScalar ScalarDivide(BasicScalar a, BasicScalar b) {
  const double x = ScalarNumber(a), y = ScalarNumber(b);
  if (y == 0) RaiseDivideByZero();
  return {BasicValue::kNumber, x / y};
}
inline int ScalarCompare(BasicScalar a, BasicScalar b) {
  const double x = ScalarNumber(a), y = ScalarNumber(b);
  return x < y ? -1 : x > y ? 1 : 0;
}
inline BasicScalar ScalarAnd(BasicScalar a, BasicScalar b) {
  if (a.kind == BasicValue::kBoolean && b.kind == BasicValue::kBoolean) {
    return {BasicValue::kBoolean, a.number != 0 && b.number != 0 ? 1.0 : 0.0};
  }
  return {BasicValue::kInteger,
          static_cast<double>(WholeOf(ScalarNumber(a)) & WholeOf(ScalarNumber(b)))};
}
inline BasicScalar ScalarOr(BasicScalar a, BasicScalar b) {
  if (a.kind == BasicValue::kBoolean && b.kind == BasicValue::kBoolean) {
    return {BasicValue::kBoolean, a.number != 0 || b.number != 0 ? 1.0 : 0.0};
  }
  return {BasicValue::kInteger,
          static_cast<double>(WholeOf(ScalarNumber(a)) | WholeOf(ScalarNumber(b)))};
}
inline BasicScalar ScalarNot(BasicScalar a) {
  if (a.kind == BasicValue::kBoolean) return {BasicValue::kBoolean, a.number == 0 ? 1.0 : 0.0};
  return {BasicValue::kInteger, static_cast<double>(~WholeOf(ScalarNumber(a)))};
}

}  // namespace kq::proclang
