// Filling the error record, and the small scanners of procedure text.
//
// A text view is a pointer and a count (16-bit in the command language, 32-bit
// for variable files). A blank is any character with a code of 32 or less.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/store/error_record.h"
#include "server/proclang/proc_result.h"

namespace kq::proclang {

// Records the error; the place is set only when `start` is given and
// `length` >= 1, otherwise the earlier place is kept.
void SetError(kb::tError& error, const char* start, uint16_t length, std::string message,
              int32_t errorNumber, int32_t errorCode = 0);

bool IsBlankText(const char* text, uint16_t length);
void TrimLeadingBlanks(const char*& text, uint16_t& length);
void TrimTrailingBlanks(const char* text, uint16_t& length);
// Both ends.
void TrimBlanks(const char*& text, uint16_t& length);
void TrimLeadingBlanks32(const char*& text, uint32_t& length);
void TrimTrailingBlanks32(const char* text, uint32_t& length);

// Each shortens `rest` and returns the piece taken in the second argument.
// Identifier: letters, digits and '_' from the start.
void TakeIdentifier(std::string& rest, std::string& word);
// Up to the first ',' or ';' outside () and [] (quotes have no meaning here).
void TakeListElement(std::string& rest, std::string& element);
// A bracketed part starting at the first character, nesting counted for the
// given pair only.
void TakeBracketed(std::string& rest, std::string& inner, char open, char close);

// Releases a text result; flag and type are left as they are.
void FreeProcResultText(tProcResult& result);

}  // namespace kq::proclang
