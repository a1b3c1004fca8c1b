// Whether a value of an object is marked invalid in a runtime value.
#pragma once

#include <cstdint>

#include "server/kb/model/usc_types.h"

namespace kq::inference {

// A boolean object's value 1 (true) and 2 (false) by their invalid flags, a
// list object's value number by its invalid list.
bool IsValueInvalid(const kb::TUSCObject& obj, const kb::tRuntimeValue& runtime, int32_t n);

}  // namespace kq::inference
