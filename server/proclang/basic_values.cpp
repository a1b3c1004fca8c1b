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

bool IsNumeric(const BasicValue& v) {
  return v.kind == BasicValue::kEmpty || v.kind == BasicValue::kBoolean ||
         v.kind == BasicValue::kInteger || v.kind == BasicValue::kNumber ||
         v.kind == BasicValue::kDate;
}

bool IsWholeKind(const BasicValue& v) {
  return v.kind == BasicValue::kEmpty || v.kind == BasicValue::kBoolean ||
         v.kind == BasicValue::kInteger;
}

BasicValue WholeOrNumber(double d) {
  if (d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max()) {
    return BasicValue::Integer(static_cast<int32_t>(d));
  }
  return BasicValue::Number(d);
}

// Shared by "+", "-" and "*" on numbers: whole numbers stay whole while they
// fit, a date stays a date under addition and subtraction.
template <typename Op>
BasicValue Arithmetic(const BasicValue& a, const BasicValue& b, Op op, bool keepsDate) {
  double x = ToNumber(a), y = ToNumber(b);
  double r = op(x, y);
  bool aDate = a.kind == BasicValue::kDate, bDate = b.kind == BasicValue::kDate;
  if (keepsDate && (aDate != bDate)) return BasicValue::Date(r);
  if (IsWholeKind(a) && IsWholeKind(b)) return WholeOrNumber(r);
  return BasicValue::Number(r);
}

}  // namespace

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
  double d = std::nearbyint(ToNumber(v));  // the default rounding: halves to even
  if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) {
    throw platform::VariantError("Arithmetic overflow");
  }
  return static_cast<int32_t>(d);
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
  if (v.kind == BasicValue::kArray) return false;
  return v.number == 0;
}

BasicValue Add(const BasicValue& a, const BasicValue& b) {
  bool aText = a.kind == BasicValue::kText, bText = b.kind == BasicValue::kText;
  if ((aText && (bText || b.IsEmpty())) || (bText && a.IsEmpty())) {
    return BasicValue::Text(a.text + b.text);
  }
  return Arithmetic(
      a, b, [](double x, double y) { return x + y; }, true);
}

BasicValue Subtract(const BasicValue& a, const BasicValue& b) {
  if (a.kind == BasicValue::kDate && b.kind == BasicValue::kDate) {
    return BasicValue::Number(a.number - b.number);
  }
  return Arithmetic(
      a, b, [](double x, double y) { return x - y; }, true);
}

BasicValue Multiply(const BasicValue& a, const BasicValue& b) {
  return Arithmetic(
      a, b, [](double x, double y) { return x * y; }, false);
}

BasicValue Divide(const BasicValue& a, const BasicValue& b) {
  double x = ToNumber(a), y = ToNumber(b);
  if (y == 0) throw eRuntimeError("EXECUTION : Number cannot be divided by zero");
  return BasicValue::Number(x / y);
}

BasicValue Concat(const BasicValue& a, const BasicValue& b) {
  return BasicValue::Text(ToText(a) + ToText(b));
}

int Compare(const BasicValue& a, const BasicValue& b) {
  if (IsNumeric(a) && IsNumeric(b)) {
    double x = ToNumber(a), y = ToNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.kind == BasicValue::kText && b.kind == BasicValue::kText) {
    return a.text < b.text ? -1 : a.text > b.text ? 1 : 0;
  }
  if (a.kind == BasicValue::kArray || b.kind == BasicValue::kArray) TypeMismatch();
  // A text against a number: by value when the text reads as a number.
  const BasicValue& t = a.kind == BasicValue::kText ? a : b;
  double d = 0;
  if (TryTextToNumber(t.text, d)) {
    double x = &t == &a ? d : ToNumber(a), y = &t == &b ? d : ToNumber(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  std::string x = ToText(a), y = ToText(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

BasicValue LogicalAnd(const BasicValue& a, const BasicValue& b) {
  if (a.kind == BasicValue::kBoolean && b.kind == BasicValue::kBoolean) {
    return BasicValue::Boolean(a.number != 0 && b.number != 0);
  }
  return BasicValue::Integer(ToWhole(a) & ToWhole(b));
}

BasicValue LogicalOr(const BasicValue& a, const BasicValue& b) {
  if (a.kind == BasicValue::kBoolean && b.kind == BasicValue::kBoolean) {
    return BasicValue::Boolean(a.number != 0 || b.number != 0);
  }
  return BasicValue::Integer(ToWhole(a) | ToWhole(b));
}

BasicValue LogicalNot(const BasicValue& a) {
  if (a.kind == BasicValue::kBoolean) return BasicValue::Boolean(a.number == 0);
  return BasicValue::Integer(~ToWhole(a));
}

}  // namespace kq::proclang
