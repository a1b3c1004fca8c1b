// Problems of the installation that no call can hand back (a settings file or
// the error log that cannot be used): said on standard error, where the
// administrator of a service sees them, once per process for each text, so a
// busy host does not repeat them for every call.
#pragma once

#include <string_view>

namespace kq::platform {

// Writes "kqserver: TEXT" and a line end to standard error the first time
// this text is reported in the process; later reports of it are dropped.
void ReportOnce(std::string_view text);

}  // namespace kq::platform
