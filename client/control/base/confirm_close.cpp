/*
 * Asks the user to confirm leaving, unless the application's own settings turn the question off.
 */
#include "client/control/base/confirm_close.h"

#include "client/control/base/services.h"
#include "client/control/base/string_routines.h"
#include "platform/notifier.h"

namespace bremox::control {

namespace kp = kq::platform;

bool ConfirmCloseApplication(ServerLink server, const std::string& caption) {
  std::string confirm;
  server.GetSystemItem("EXITCONFIRM", confirm);
  // An unset EXITCONFIRM still asks, and "true" in any letter case does too.
  if (!confirm.empty() && UpperText(confirm) != "TRUE") return true;
  std::string text;
  server.GetSystemItem("EXITTEXT", text);
  if (text.empty()) text = "Close application?";
  return ShowMessage(text, caption, kp::MB_YESNO | MB_ICONWARNING) == kp::IDYES;
}

}  // namespace bremox::control
