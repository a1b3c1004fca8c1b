#include "server/kb/runtime/callback_stack.h"

#include "server/engine/instance.h"

namespace kq::kb {

int32_t CallbackCount(const tKqinstance& kq) {
  return static_cast<int32_t>(kq.callbackStack.callbacks.size());
}

const platform::Variant& TopCallback(const tKqinstance& kq) {
  return kq.callbackStack.callbacks.back();
}

void PushCallbackVariant(tKqinstance& kq, const platform::Variant& value) {
  kq.callbackStack.callbacks.push_back(value);
}

void PopCallbackVariant(tKqinstance& kq) {
  auto& stack = kq.callbackStack.callbacks;
  if (stack.empty()) return;
  stack.back().Clear();
  stack.pop_back();
}

void EmptyCallbackStack(tKqinstance& kq) {
  auto& stack = kq.callbackStack.callbacks;
  for (platform::Variant& v : stack) v.Clear();
  stack.clear();
  stack.shrink_to_fit();
}

}  // namespace kq::kb
