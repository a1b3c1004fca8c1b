// The application-level commands the runner itself relies on: INHERITED runs
// the same event of the object's base class (also for default event code),
// SETERRORHANDLER names the procedure that receives command and runtime
// errors from then on.
#pragma once

#include <cstdint>

#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

// A failure whose report has already been made (an inherited run that an
// error report ended): the runner ends the run with 11 without reporting it
// again, so that a failure deep in a chain of calls reaches the client once.
inline constexpr int32_t kErrAlreadyReported = -1;

bool InheritedCommand(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error);

bool SetErrorHandlerCommand(tKqinstance& kq, const char* text, uint16_t length,
                            proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
