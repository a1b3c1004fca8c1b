// The commands that talk to the client and to the machine: DEBUG, PAUSE,
// DOEVENTS, HELP, SETMOUSEPOINTER, SETFOCUS, HIERARCHYSHOW, EXPOSEDSHOW,
// SERVERPAUSE (and DDEPAUSE), PARSE, the clipboard, starting programs (SHELL,
// PROG, SHELLEXEC), DELFILE and SENDMAIL. Each has the standard handler form
// and returns false after filling the error record.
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

// text [, caption]: the debug stop, unless the run replays or the
// application's DebugMode option is None.
bool DebugCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
// text: the pause stop; the client's EXIT fails with 232 "User break".
bool PauseCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
bool DoEventsCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);
// context number (the help stop; a reply other than OK is 288), or the help
// file that later help stops name.
bool HelpCommand(tKqinstance& kq, const char* text, uint16_t length,
                 proclang::tProcContext& context, kb::tError& error);
bool SetMousePointerCommand(tKqinstance& kq, const char* text, uint16_t length,
                            proclang::tProcContext& context, kb::tError& error);
// item [. control]: "SETFOCUS," with the argument, and a dialog control's id.
bool SetFocusCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);
bool HierarchyShowCommand(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, kb::tError& error);
bool ExposedShowCommand(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error);
// [item, item, ...]: marks knowledge objects as the client's pause items;
// without arguments the item the procedure runs for.
bool ServerPauseCommand(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error);
// text, separator, text variable, text variable.
bool ParseCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
bool ClipboardSetTextCommand(tKqinstance& kq, const char* text, uint16_t length,
                             proclang::tProcContext& context, kb::tError& error);
bool ClipboardGetTextCommand(tKqinstance& kq, const char* text, uint16_t length,
                             proclang::tProcContext& context, kb::tError& error);
// command line [, show mode]: SHELL starts the program and goes on (a reaper
// collects it); PROG waits for it, in slices that honour the run's stop
// request. A start that fails is 354 "WinExec Error".
bool ShellCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
bool ProgCommand(tKqinstance& kq, const char* text, uint16_t length,
                 proclang::tProcContext& context, kb::tError& error);
// file [, NOERROR or number]: removes one file, never a folder; 236.
bool DeleteFileCommand(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error);
// file, parameters, verb, wait [, numeric variable]: 345, or the Windows
// error code in the variable.
bool ShellExecCommand(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error);
// address, subject, text: one message through the SMTP settings of the
// engine's INI file (section "Mail"); failures are 198 "Error sending MAPI
// message (n)" with a Simple MAPI result.
bool SendMailCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
