/*
 * Converts Basic values to numbers, whole numbers and text, and runs the language's operators on
 * them. The arithmetic and logical operators reduce each operand to a BasicScalar and leave the
 * rule for the result kind to the inline Scalar functions, so a tree computed on scalars alone
 * gives the same results. Text is handled here, before that step: Add may join, Concat joins, and
 * Compare chooses between number and text order. Operands that cannot be converted raise instead
 * of giving a default.
 */
#include "server/proclang/basic_values.h"

#include <cmath>
#include <limits>

#include "platform/text_case.h"
#include "platform/variant.h"

namespace kq::proclang {

void BasicValue::Clear() {
  kind = kEmpty;
  number = 0;
  text.clear();
  array.reset();
}

namespace {

[[noreturn]] void TypeMismatch() {
  throw platform::VariantError("Invalid variant type conversion");
}

// Operands as the arithmetic takes them: a text as the floating-point number
// it reads as; an array raises.
BasicScalar AsScalar(const BasicValue& v) {
  // Scalars keep their kind, which later decides whether a result is whole, a date or a Boolean; a
  // converted text counts as floating point, so "2" * 3 gives the floating-point number 6.
  return v.IsScalar() ? ScalarOf(v) : BasicScalar{BasicValue::kNumber, ToNumber(v)};
}

void SetScalar(BasicValue& out, BasicScalar s) {
  out.SetScalar(s.kind, s.number);
}

}  // namespace

void RaiseArithmeticOverflow() {
  throw platform::VariantError("Arithmetic overflow");
}

void RaiseDivideByZero() {
  throw eRuntimeError("EXECUTION : Number cannot be divided by zero");
}

// On failure `out` keeps its earlier value, so it may be read only after true.
bool TryTextToNumber(const std::string& text, double& out) {
  try {
    out = platform::VariantToDouble(platform::Variant::FromString(text));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

double ToNumber(const BasicValue& v) {
  switch (v.kind) {
    case BasicValue::kEmpty:
      return 0;
    case BasicValue::kBoolean:
      // True is stored as 1 but counts as -1 in arithmetic, so True + 1 gives 0.
      return v.number != 0 ? -1 : 0;
    case BasicValue::kText:
      return platform::VariantToDouble(platform::Variant::FromString(v.text));
    case BasicValue::kArray:
      TypeMismatch();
    default:
      return v.number;
  }
}

int32_t ToWhole(const BasicValue& v) {
  return WholeOf(ToNumber(v));
}

std::string ToText(const BasicValue& v) {
  switch (v.kind) {
    case BasicValue::kEmpty:
      return {};
    case BasicValue::kBoolean:
      return v.number != 0 ? "True" : "False";
    case BasicValue::kInteger:
      return std::to_string(static_cast<int64_t>(v.number));
    case BasicValue::kNumber:
      return platform::VariantToString(platform::Variant::FromDouble(v.number));
    case BasicValue::kDate:
      return platform::VariantToString(platform::Variant::FromDate(v.number));
    case BasicValue::kText:
      return v.text;
    default:
      TypeMismatch();
  }
}

bool IsFalse(const BasicValue& v) {
  if (v.kind == BasicValue::kText) {
    double d = 0;
    if (TryTextToNumber(v.text, d)) return d == 0;
    return platform::EqualsNoCase(v.text, "False");
  }
  // An array is not an error here, unlike in the conversions: it counts as not false.
  if (v.kind == BasicValue::kArray) return false;
  return ScalarIsFalse(ScalarOf(v));
}

void Add(const BasicValue& a, const BasicValue& b, BasicValue& out) {
  bool aText = a.kind == BasicValue::kText, bText = b.kind == BasicValue::kText;
  // Two texts, or a text and an empty value, are joined: "5" + "3" gives "53". A text with any
  // other scalar is added as a number: "5" + 3 gives 8.
  if ((aText && (bText || b.IsEmpty())) || (bText && a.IsEmpty())) {
    out = BasicValue::Text(a.text + b.text);
    return;
  }
  const BasicScalar x = AsScalar(a), y = AsScalar(b);
  SetScalar(out, ScalarAdd(x, y));
}

// A date less a date gives a plain number of days, while a date less a number stays a date.
void Subtract(const BasicValue& a, const BasicValue& b, BasicValue& out) {
  const BasicScalar x = AsScalar(a), y = AsScalar(b);
  SetScalar(out, ScalarSubtract(x, y));
}

void Multiply(const BasicValue& a, const BasicValue& b, BasicValue& out) {
  const BasicScalar x = AsScalar(a), y = AsScalar(b);
  SetScalar(out, ScalarMultiply(x, y));
}

void Divide(const BasicValue& a, const BasicValue& b, BasicValue& out) {
  const BasicScalar x = AsScalar(a), y = AsScalar(b);
  SetScalar(out, ScalarDivide(x, y));
}

void Concat(const BasicValue& a, const BasicValue& b, BasicValue& out) {
  out = BasicValue::Text(ToText(a) + ToText(b));
}

int Compare(const BasicValue& a, const BasicValue& b) {
  if (a.IsScalar() && b.IsScalar()) return ScalarCompare(ScalarOf(a), ScalarOf(b));
  if (a.kind == BasicValue::kText && b.kind == BasicValue::kText) {
    return a.text < b.text ? -1 : a.text > b.text ? 1 : 0;
  }
  if (a.kind == BasicValue::kArray || b.kind == BasicValue::kArray) TypeMismatch();
  // A text against a number: by value when the text reads as a number.
  const BasicValue& t = a.kind == BasicValue::kText ? a : b;
  double d = 0;
  if (TryTextToNumber(t.text, d)) {
    // Just one side is a text here, and its number is already in `d`; only the other side still
    // needs converting.
    double x = &t == &a ? d : ToNumber(a), y = &t == &b ? d : ToNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  std::string x = ToText(a), y = ToText(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

// Two Booleans give a Boolean. Other operands are rounded to whole numbers and combined bit by
// bit: 6 And 3 gives 2, and True And 6 gives 6 because True is -1.
void LogicalAnd(const BasicValue& a, const BasicValue& b, BasicValue& out) {
  const BasicScalar x = AsScalar(a), y = AsScalar(b);
  SetScalar(out, ScalarAnd(x, y));
}

void LogicalOr(const BasicValue& a, const BasicValue& b, BasicValue& out) {
  const BasicScalar x = AsScalar(a), y = AsScalar(b);
  SetScalar(out, ScalarOr(x, y));
}

// A Boolean is reversed; a number has its bits inverted, so Not 5 gives -6.
void LogicalNot(const BasicValue& a, BasicValue& out) {
  SetScalar(out, ScalarNot(AsScalar(a)));
}

}  // namespace kq::proclang
