/*
 * Fills the error record and cuts procedure text into pieces. The trimming functions narrow a view
 * in place by changing its pointer and count, without copying text. The functions that take a
 * piece work on an owned string instead and leave the trimmed remainder in it, so that they can be
 * applied one after another to the same string.
 */
#include "server/proclang/error_reporting.h"

#include <string_view>
#include <utility>

#include "platform/text_case.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/text_scan.h"

namespace kq::proclang {
namespace {

// Names that applications give their items may hold any Windows-1252 letter.
bool IsIdentChar(char c) {
  return platform::IsLetter(c) || (c >= '0' && c <= '9') || c == '_';
}

std::string Trimmed(const std::string& s) {
  return std::string(kb::TrimBlanks(s));
}

}  // namespace

void SetError(kb::tError& error, const char* start, uint16_t length, std::string message,
              int32_t errorNumber, int32_t errorCode) {
  error.isSet = true;
  if (start && length >= 1) {
    error.errorStart = start;
    // The end is inclusive: a place of length 1 has errorEnd equal to errorStart.
    error.errorEnd = start + length - 1;
  }
  error.message = std::move(message);
  error.errorNumber = errorNumber;
  error.errorCode = errorCode;
}

bool IsBlankText(const char* text, uint16_t length) {
  return kb::IsBlank(std::string_view(text, length));
}

void TrimLeadingBlanks(const char*& text, uint16_t& length) {
  const std::string_view rest = kb::TrimLeftBlanks(std::string_view(text, length));
  text = rest.data();
  length = static_cast<uint16_t>(rest.size());
}

void TrimTrailingBlanks(const char* text, uint16_t& length) {
  length = static_cast<uint16_t>(kb::TrimRightBlanks(std::string_view(text, length)).size());
}

void TrimBlanks(const char*& text, uint16_t& length) {
  TrimLeadingBlanks(text, length);
  TrimTrailingBlanks(text, length);
}

void TrimLeadingBlanks32(const char*& text, uint32_t& length) {
  const std::string_view rest = kb::TrimLeftBlanks(std::string_view(text, length));
  text = rest.data();
  length = static_cast<uint32_t>(rest.size());
}

void TrimTrailingBlanks32(const char* text, uint32_t& length) {
  length = static_cast<uint32_t>(kb::TrimRightBlanks(std::string_view(text, length)).size());
}

// "abc_1 = 5" gives the word "abc_1" and the rest "= 5". If the first character is no identifier
// character, the word is empty and the rest only loses its outer blanks.
void TakeIdentifier(std::string& rest, std::string& word) {
  size_t n = 0;
  while (n < rest.size() && IsIdentChar(rest[n])) ++n;
  word = Trimmed(rest.substr(0, n));
  rest = Trimmed(rest.substr(n));
}

void TakeListElement(std::string& rest, std::string& element) {
  int depth = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if ((c == ',' || c == ';') && depth == 0) {
      // In "f(a,b), c" the comma at index 3 is passed over at depth 1; the one at index 6 splits.
      element = Trimmed(rest.substr(0, i));
      rest = Trimmed(rest.substr(i + 1));
      return;
    }
  }
  element = Trimmed(rest);
  // "a" and "a," both end with an empty rest.
  rest.clear();
}

void TakeBracketed(std::string& rest, std::string& inner, char open, char close) {
  inner.clear();
  if (rest.empty() || rest.front() != open) return;
  rest = Trimmed(rest.substr(1));
  int depth = 1;
  size_t i = 0;
  for (; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == open) ++depth;
    if (c == close) --depth;
    if (depth == 0) break;
    inner += c;
  }
  // The scan stopped on the matching closer, or at the end if there is none; in that case inner
  // took all the text and rest becomes empty.
  rest.erase(0, i);
  if (!rest.empty() && rest.front() == close) rest.erase(0, 1);
  rest = Trimmed(rest);
  inner = Trimmed(inner);
}

void FreeProcResultText(tProcResult& result) {
  if (result.hasValue && result.type == kResultText && result.text) result.text.reset();
}

}  // namespace kq::proclang
