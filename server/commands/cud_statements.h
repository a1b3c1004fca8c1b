// The statements that move configuration data between the items and texts or
// files: EXPOSEDTOSTR, EXPOSEDTOFILE, EXPOSEDFROMSTR, EXPOSEDFROMFILE,
// DECODECUD, ENCODEDATA, DECODEDATA and VALIDATECONFIG. The lists, their text and XML forms
// and applying them belong to the dialogs folder (server/commands/upcalls.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

// target "," [format]: the exposed items' values as CUD text (format empty or
// TXT) or XML into a text variable, or into the file the target names.
bool ExposedToStr(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
bool ExposedToFile(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);
// source ["," format] ["," flag] ["," variable]: CUD text or XML read into
// the exposed items; the names that are not exposed items go to the variable.
bool ExposedFromStr(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error);
bool ExposedFromFile(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);
// configuration "," prompt ["," unknown ["," rejected]]: each
// "name=expression" entry assigned as ASSIGN does; prompt 1 marks the items
// to be prompted for.
bool DecodeCudCommand(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error);
// Whether DECODECUD, given no variables for the unknown and the rejected
// entries, would assign every entry of the configuration text (a text, not
// an expression giving one), with nothing assigned; the error it would stop
// with otherwise. Meant for entries of literal values (see
// CheckAssignValue).
bool CheckDecodeCud(tKqinstance& kq, std::string_view configuration,
                    proclang::tProcContext& context, kb::tError& error);
// target "," STRING|FILE "," TXT|XML {"," item}: chosen items' values (none
// or AUTO: the items placed on dialogs).
bool EncodeData(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
                kb::tError& error);
// source "," STRING|FILE "," TXT|XML ["," unknown-item ["," target-item [","
// unknown-variable]]]: CUD text or XML into any items.
bool DecodeData(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
                kb::tError& error);
// input-item "," application "," XML|TXT "," result-item: a second server
// object validates the input item's configuration against the application
// (an item holding the file name, else a quoted literal); its answer goes to
// the result item. An item or a file that is not found fails with no error
// record filled.
bool ValidateConfiguration(tKqinstance& kq, const char* text, uint16_t length,
                           proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
