// The DDE commands: DDEINITIATE, DDETERMINATE, DDETIMEOUT, DDEEXEC, DDEPOKE
// and DDEREQUEST, over the conversations of dde_conversations.h. A
// conversation is named by the number DDEINITIATE stored in an item. Each
// returns false after filling the error record; a failed command leaves the
// conversations as they were.
#pragma once

#include <cstdint>

#include "server/kb/store/error_record.h"
#include "server/proclang/error_numbers.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

// service "," topic "," numeric item
bool DdeInitiateCommand(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error);
// conversation; a conversation that is not open is no error.
bool DdeTerminateCommand(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error);
// milliseconds, truncated and held to 0 .. kMaxDdeTimeoutMs
bool DdeTimeoutCommand(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error);
// conversation "," command
bool DdeExecCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error);
// conversation "," item name "," data
bool DdePokeCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error);
// conversation "," item name "," target; the text is stored as the target's
// type asks (text, number, selected value or date).
bool DdeRequestCommand(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
