// An error handler written as the application's own command procedure: it
// appends the three texts it is given to the text array Note of the item
// table fixture, so a test sees every call the real command runner made.
#pragma once

#include <string>
#include <vector>

#include "server/engine/instance.h"

namespace kq::testing {

// "FUNCTION (p:S, m:S, t:S):<resultType>", the line that logs the call, then
// `rest`.
std::string LoggingHandlerSource(const std::string& rest = "@RETURN 0\r\n",
                                 const std::string& resultType = "N");

// Empties the log.
void ClearHandlerLog(kq::tKqinstance& kq);

// The three texts of each logged call, oldest first.
std::vector<std::vector<std::string>> HandlerLog(kq::tKqinstance& kq);

}  // namespace kq::testing
