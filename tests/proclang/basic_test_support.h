// Shared by the Basic-like language tests: a value's kind and text in one
// short string, so tables can state expected values compactly.
#pragma once

#include <string>

#include "server/proclang/basic_types.h"
#include "server/proclang/basic_values.h"

namespace kq::proclang {

inline std::string DescribeBasicValue(const BasicValue& v) {
  switch (v.kind) {
    case BasicValue::kEmpty:
      return "empty";
    case BasicValue::kBoolean:
      return "bool " + ToText(v);
    case BasicValue::kInteger:
      return "int " + ToText(v);
    case BasicValue::kNumber:
      return "num " + ToText(v);
    case BasicValue::kDate:
      return "date " + ToText(v);
    case BasicValue::kText:
      return "text '" + v.text + "'";
    default:
      return "array";
  }
}

}  // namespace kq::proclang
