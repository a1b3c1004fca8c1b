#include "server/inference/back_stack.h"

namespace kq::inference {

bool IsBackStackEmpty(const tKqinstance&) {
  return true;
}

void PushBackStackOK(tKqinstance&) {
  // Answers are not recorded yet, so neither are their confirmations.
}

}  // namespace kq::inference
