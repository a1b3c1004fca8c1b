// The engine's error log "KqKB.log": database and session errors, one line each.
#pragma once

#include <string>
#include <string_view>

namespace kq::kb {

// The log lives in the folder that stands for "c:\" (the path layer's drive root).
std::string ErrorLogPath();

// Appends the line and CR LF, making the log's folder first when it is
// missing (0700; platform::MakeDriveRoot). A log that cannot be opened or
// created or written (a full disk) loses the line and says so once on
// standard error; the caller's work goes on.
void AppendErrorLog(std::string_view line);

}  // namespace kq::kb
