// The statements that move the hierarchy log between the server object and
// texts or files: HIERARCHYTOSTR, HIERARCHYTOFILE, HIERARCHYTOSTREXT and
// HIERARCHYTOFILEEXT write it, HIERARCHYFROMSTR, HIERARCHYFROMFILE,
// HIERARCHYFROMSTREXT and HIERARCHYFROMFILEEXT read it back. The exchange
// forms themselves belong to the inference folder (server/commands/upcalls.h).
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

// target ["," XML|TXT ["," hierarchy]]: the log as XML (the default), as the
// key-per-line form (`extended`, TXT) or as a table (TXT), into a text
// variable or (`toFile`) into the file the target's expression names. A file
// is written as UTF-8 for XML, else as engine text, with CR LF after the text.
bool HierarchyToText(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, bool toFile, kb::tError& error,
                     bool extended);
// source "," XML|TXT: replaces the log by the XML document or (`extended`
// only) the key-per-line form that the source's text holds or (`fromFile`)
// the file it names. A failure to read fills no error record.
bool HierarchyFromText(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, bool fromFile, kb::tError& error,
                       bool extended);

// The router's handlers, one per statement.
bool HierarchyToStr(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error);
bool HierarchyToFile(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);
bool HierarchyToStrExt(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error);
bool HierarchyToFileExt(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error);
bool HierarchyFromStr(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error);
bool HierarchyFromFile(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error);
bool HierarchyFromStrExt(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error);
bool HierarchyFromFileExt(tKqinstance& kq, const char* text, uint16_t length,
                          proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
