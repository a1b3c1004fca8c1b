// The client callback objects given to DoProcedure3 and CallProcedure2. While
// one is on the stack, stops are delivered by calling the top one instead of
// returning from Run. Changed only on the thread that runs the server method
// that pushes or pops.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/variant.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct CallbackStack {
  std::vector<platform::Variant> callbacks;  // the last one is the top
};

// The record's callback stack; defined beside the record.
CallbackStack& Callbacks(tKqinstance& kq);
const CallbackStack& Callbacks(const tKqinstance& kq);

int32_t CallbackCount(const tKqinstance& kq);
// The top callback; only while CallbackCount is above 0.
const platform::Variant& TopCallback(const tKqinstance& kq);
void PushCallbackVariant(tKqinstance& kq, const platform::Variant& value);
// Clears the top Variant (releasing what it holds) and drops it; nothing on an
// empty stack.
void PopCallbackVariant(tKqinstance& kq);
// Load and unload: every Variant cleared, then the stack freed.
void EmptyCallbackStack(tKqinstance& kq);

}  // namespace kq::kb
