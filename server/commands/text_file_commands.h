// The text-file commands: FOPEN, FCLOSE, FRESET, FREAD and FWRITE over the
// numbered files of text_files.h, READLN's keyed look-up of one record, and
// the record reader both share. Fields of a record are separated by "," or
// TAB outside quotes (' or ", closed by the same character).
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/store/error_record.h"
#include "server/proclang/error_numbers.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

class TextFile;

// FOPEN file name, mode, numeric item
bool FopenCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
// FCLOSE number
bool FcloseCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);
// FRESET number
bool FresetCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);
// FREAD number, end item, name [, name]...
bool FreadCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
// FWRITE number [, expression]...
bool FwriteCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);
// READLN file, field number, key, name [, name]...
bool ReadLnCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);

// Reads records until one is taken and gives its fields to the names (the
// last name receives the rest of the record). Without a match field (0) the
// next record is taken; with one, the first record whose field `matchField`
// equals `matchText` (when given) or `matchNumber`. At the end of the file
// nothing is stored and the result is true.
bool ReadTextFileRecord(tKqinstance& kq, const char* names, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error, TextFile& file,
                        uint16_t matchField, double matchNumber, const std::string* matchText);

}  // namespace kq::commands
