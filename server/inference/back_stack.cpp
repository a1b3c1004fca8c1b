#include "server/inference/back_stack.h"

namespace kq::inference {

bool IsBackStackEmpty(const tKqinstance&) {
  return true;
}

}  // namespace kq::inference
