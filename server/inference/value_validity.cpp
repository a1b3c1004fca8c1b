/*
 * Answers from two flags for a Boolean object, value 1 being true and 2 false, and from a list of
 * value numbers otherwise.
 */
#include "server/inference/value_validity.h"

#include "server/kb/model/usc_types.h"

namespace kq::inference {

bool IsValueInvalid(const kb::TUSCObject& obj, const kb::tRuntimeValue& runtime, int32_t n) {
  if (obj.valueKind == kb::kValueBoolean) {
    if (n == 1) return runtime.trueInvalid != 0;
    if (n == 2) return runtime.falseInvalid != 0;
    return false;
  }
  for (int32_t v : runtime.invalid)
    if (v == n) return true;
  return false;
}

}  // namespace kq::inference
