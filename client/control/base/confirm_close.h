// The question before the user leaves the application by closing a window.
// Dialogs, reports and the desktop host all ask it, so it sits below them.
#pragma once

#include <string>

#include "client/control/base/server_link.h"

namespace bremox::control {

// The application's EXITTEXT, else "Close application?"; none when its
// EXITCONFIRM is set and not "TRUE". True on Yes or when nothing is asked.
bool ConfirmCloseApplication(ServerLink server, const std::string& caption);

}  // namespace bremox::control
