// The engine's own windows (platform/host_windows.h) as the run driver asks
// for them on the engine thread: each becomes an internal request that Run
// serves on the caller's thread. With no host service installed, or when the
// request cannot be handed over, they are refused honestly: the question is
// answered No, no file is chosen, progress is dropped and the report goes to
// the notifier.
#pragma once

#include <string>
#include <string_view>

#include "platform/host_windows.h"
#include "server/kb/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com {

// IDYES, IDNO or IDCANCEL.
int AskHostQuestion(tKqinstance& kq, std::string_view text, std::string_view caption);
// False when no file was chosen.
bool AskHostFile(tKqinstance& kq, std::string_view filter, std::string& chosen);
// An empty caption closes the progress window.
void ShowHostProgress(tKqinstance& kq, std::string_view caption);
void ShowHostReport(tKqinstance& kq, std::string_view caption, std::string_view text);
// The step debugger's window until the user's command; Run when no host
// shows it.
platform::DebugAnswer AskHostDebugCommand(tKqinstance& kq, platform::DebugWindowView view);

}  // namespace kq::com
