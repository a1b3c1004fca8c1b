// The engine's error log "KqKB.log": database and session errors, one line each.
#pragma once

#include <string>
#include <string_view>

namespace kq::kb {

// The log lives in the folder that stands for "c:\" (the path layer's drive root).
std::string ErrorLogPath();

// The most the log holds. A line that would take it past this starts a new
// log; the full one is kept as "KqKB.log.old" (replacing an older one), so the
// two together hold at most twice this.
inline constexpr long kErrorLogMax = 1L << 20;

// Appends the line and CR LF, making the log's folder first when it is
// missing (0700; platform::MakeDriveRoot). The folder must be this user's
// own, which no one else may write to, and the log a regular file there, not
// a link, a FIFO or a device. A log that cannot be opened or created or
// written (a full disk) loses the line and says so once on standard error;
// the caller's work goes on.
void AppendErrorLog(std::string_view line);

}  // namespace kq::kb
