// Reporting command errors: to the application's error-handler procedure when
// SETERRORHANDLER has set one, otherwise to the client as an error stop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

// What the handler's result asks of the failed procedure.
enum : int32_t {
  kHandlerResume = 0,   // go on with the next line
  kHandlerAbandon = 1,  // end the run with status 11
  kHandlerLeave = 2,    // leave the failed procedure
};

// What ReportCommandError asks of the runner.
enum : int16_t {
  kReportNextLine = 0,
  kReportEndProcedure = 1,
  kReportEndRun = 2,  // end the procedure with run status 11
};

// SETERRORHANDLER has named a procedure.
bool HasErrorHandler(const tKqinstance& kq);

// Runs the error handler with the three texts as its arguments. The handler
// is unset while it runs, so that an error inside it is reported the ordinary
// way, and set again afterwards whatever it did. The result is its numeric
// result rounded (halves to even) when that is 0, 1 or 2; 1 otherwise.
int32_t CallErrorHandler(tKqinstance& kq, const std::string& placeName, const std::string& message,
                         const std::string& offendingText);

// The error of a failed command line of the named procedure.
int16_t ReportCommandError(tKqinstance& kq, std::string_view procedureName,
                           const kb::tError& error);

// The text with every password of a connection command or connection text
// replaced by asterisks: the third argument of ODBCCONNECT and the value
// after "PWD=". Passwords never reach the client in an error stop.
std::string MaskPasswords(std::string_view text);

}  // namespace kq::proclang
