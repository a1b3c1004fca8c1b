// The value, text, date and list commands: marking items for re-evaluation
// and clearing them, converting between numbers and text, editing texts,
// reading the clock, filling arrays, moving between a list object's value and
// its position, editing a multi-selection and seeding the random generator.
// Each has the standard handler form and fails after filling the error record.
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

// EVALUATE [item]
bool EvaluateCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);
// CLEAR [item | HIERARCHY]
bool ClearCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
// STR expression, text variable
bool StrCommand(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
                kb::tError& error);
// VAL text, numeric variable [, error variable]
bool ValCommand(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
                kb::tError& error);
// UPCASE text variable
bool UpcaseCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);
// UNPAD text variable
bool UnpadCommand(tKqinstance& kq, const char* text, uint16_t length,
                  proclang::tProcContext& context, kb::tError& error);
// PAD text variable, length
bool PadCommand(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
                kb::tError& error);
// LENGTH text, numeric variable
bool LengthCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);
// COPY text, start, count, text variable
bool CopyCommand(tKqinstance& kq, const char* text, uint16_t length,
                 proclang::tProcContext& context, kb::tError& error);
// CONCAT text variable, expression, ...
bool ConcatCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);
// POS substring, text, numeric variable
bool PosCommand(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
                kb::tError& error);
// TIME text variable
bool TimeCommand(tKqinstance& kq, const char* text, uint16_t length,
                 proclang::tProcContext& context, kb::tError& error);
// DATE variable
bool DateCommand(tKqinstance& kq, const char* text, uint16_t length,
                 proclang::tProcContext& context, kb::tError& error);
// INITARRAY [array [, value]]
bool InitArrayCommand(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error);
// NUMTOLOG number, [text variable,] list object
bool NumToLogCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);
// LOGTONUM list object, numeric variable
bool LogToNumCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);
// LISTOP object, ADD | DEL | SET, value
bool ListOpCommand(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);
// GETDISTOPTMODE numeric variable
bool GetDistOptModeCommand(tKqinstance& kq, const char* text, uint16_t length,
                           proclang::tProcContext& context, kb::tError& error);
// RANDSEED number
bool RandSeedCommand(tKqinstance& kq, const char* text, uint16_t length,
                     proclang::tProcContext& context, kb::tError& error);

// VAL's conversion: 0 when the whole text is a decimal number (optional sign,
// digits, ".", exponent "E"), else the 1-based position of the first
// character that is not part of one. `value` is the number the part before
// that position makes (0 when none).
int32_t ConvertDecimal(std::string_view text, double& value);

}  // namespace kq::commands
