/*
 * Works on the vector that Callbacks returns for the instance, pushing and popping at its back, so
 * a pop uncovers the callback pushed before it.
 */
#include "server/kb/runtime/callback_stack.h"

namespace kq::kb {

int32_t CallbackCount(const tKqinstance& kq) {
  return static_cast<int32_t>(Callbacks(kq).callbacks.size());
}

const platform::Variant& TopCallback(const tKqinstance& kq) {
  return Callbacks(kq).callbacks.back();
}

void PushCallbackVariant(tKqinstance& kq, const platform::Variant& value) {
  // Stores a copy; the caller's Variant stays its own.
  Callbacks(kq).callbacks.push_back(value);
}

void PopCallbackVariant(tKqinstance& kq) {
  auto& stack = Callbacks(kq).callbacks;
  if (stack.empty()) return;
  stack.back().Clear();
  stack.pop_back();
}

void EmptyCallbackStack(tKqinstance& kq) {
  auto& stack = Callbacks(kq).callbacks;
  for (platform::Variant& v : stack) v.Clear();
  stack.clear();
  // Clearing alone would keep the vector's capacity.
  stack.shrink_to_fit();
}

}  // namespace kq::kb
