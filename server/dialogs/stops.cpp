#include "server/dialogs/stops.h"

#include <vector>

#include "platform/dispatch.h"
#include "platform/variant.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/thread_handoff.h"

namespace kq::dialogs {

namespace {

// A callback object without the method, or whose method fails, raises here;
// the exception reaches the sender's caller.
bool DeliverToCallback(tKqinstance& kq, int32_t kind, const std::string& text) {
  if (kb::CallbackCount(kq) <= 0) return false;
  platform::IDispatch* target = kb::TopCallback(kq).dispatch();
  platform::InvokeByName(target, "RunCallBack", platform::DISPATCH_METHOD,
                         {platform::Variant::FromInt32(kind), platform::Variant::FromString(text)});
  return true;
}

void SendStop(tKqinstance& kq, const std::string& stop) {
  std::string answer;
  kb::HandOffToPartnerThread(kq, stop, answer);
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

void SendErrorStop(tKqinstance& kq, const std::string& text) {
  if (DeliverToCallback(kq, kCallbackError, text)) return;
  SendStop(kq, "Error," + text);
}

void SendRuntimeErrorStop(tKqinstance& kq, const std::string& text) {
  if (DeliverToCallback(kq, kCallbackError, text)) return;
  SendStop(kq, "ERROR," + text);
}

}  // namespace kq::dialogs
