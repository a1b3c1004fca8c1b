// The application-level commands: INHERITED runs the same event of the
// object's base class (also for default event code), SETERRORHANDLER names
// the procedure that receives command and runtime errors from then on; the
// others reach the application and the server object: chaining, report
// texts, the dialog-exit procedure, dates, the ODBC connect mode, valid and
// invalid values and their explanations, the client kind, the application
// version and the selection status the client reported.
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

bool InheritedCommand(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error);

bool SetErrorHandlerCommand(tKqinstance& kq, const char* text, uint16_t length,
                            proclang::tProcContext& context, kb::tError& error);

// CHAIN module [, item, ...]
bool ChainCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);

// GETREPORTTEXT report, text variable
bool GetReportTextCommand(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, kb::tError& error);

// SETDLGEXITPROC [procedure]
bool SetDlgExitProcCommand(tKqinstance& kq, const char* text, uint16_t length,
                           proclang::tProcContext& context, kb::tError& error);

// DECODEDATE date, day, month, year variables
bool DecodeDateCommand(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error);

// ODBCCONNECTMODE number
bool OdbcConnectModeCommand(tKqinstance& kq, const char* text, uint16_t length,
                            proclang::tProcContext& context, kb::tError& error);

// GETVALIDVALS list object, text array, count variable
bool GetValidValsCommand(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error);

// CONSTRAIN item
bool ConstrainCommand(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error);

// RUNMODE numeric variable
bool RunModeCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error);

// DOCBR item
bool DocbrCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);

// DOCBRWHY item, text variable
bool DocbrWhyCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);

// KQAVERSION text variable
bool KqaVersionCommand(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error);

// CHECKSELECTIONSTATUS key, status variable, second variable
bool CheckSelectionStatusCommand(tKqinstance& kq, const char* text, uint16_t length,
                                 proclang::tProcContext& context, kb::tError& error);

// WHYINVALID object, value, mode, text variable
bool WhyInvalidCommand(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
