// The share-lock and ODBC statements of command procedures, over the back
// ends in share_locks.h and odbc_connections.h. Each has the standard handler
// form and fails after filling the error record.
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

// GETSHARE slot ("," or a blank) numeric item
bool GetShareCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);
// RELEASESHARE slot
bool ReleaseShareCommand(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error);
// ODBCCONNECT data source, user, password, connection item [, status item]
bool OdbcConnectCommand(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error);
// ODBCEXECSQL connection, statement [, status item]
bool OdbcExecSqlCommand(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error);
// ODBCGETRESULT connection, found item [, item]...
bool OdbcGetResultCommand(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, kb::tError& error);
// ODBCDISCONNECT connection
bool OdbcDisconnectCommand(tKqinstance& kq, const char* text, uint16_t length,
                           proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
