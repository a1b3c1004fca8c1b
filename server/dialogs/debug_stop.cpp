/*
 * Sends a debug text by one of two routes: through the top callback object when the callback stack
 * is not empty, otherwise as a "DEBUG," message to the partner thread.
 */
#include "server/dialogs/debug_stop.h"

#include "platform/dispatch.h"
#include "platform/variant.h"
#include "server/dialogs/stops.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/thread_handoff.h"

namespace kq::dialogs {

void SendDebugStop(tKqinstance& kq, const std::string& text, const std::string* extra) {
  std::string body = text;
  // A blank prefix adds no separator; "Loop" with "i=3" gives "Loop : i=3".
  if (extra && !kb::IsBlank(*extra)) body = *extra + " : " + text;
  if (kb::CallbackCount(kq) > 0) {
    platform::InvokeByName(
        kb::TopCallback(kq).dispatch(), "RunCallBack", platform::DISPATCH_METHOD,
        {platform::Variant::FromInt32(kCallbackDebug), platform::Variant::FromString(body)});
    return;
  }
  // Whatever the hand-off leaves here is dropped.
  std::string answer;
  kb::HandOffToPartnerThread(kq, "DEBUG," + body, answer);
}

}  // namespace kq::dialogs
