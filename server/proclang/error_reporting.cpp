#include "server/proclang/error_reporting.h"

#include <utility>

namespace kq::proclang {
namespace {

bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= 32; }

bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankChar(s[b])) ++b;
  while (e > b && IsBlankChar(s[e - 1])) --e;
  return s.substr(b, e - b);
}

}  // namespace

void SetError(kb::tError& error, const char* start, uint16_t length, std::string message,
              int32_t errorNumber, int32_t errorCode) {
  error.isSet = true;
  if (start && length >= 1) {
    error.errorStart = start;
    error.errorEnd = start + length - 1;
  }
  error.message = std::move(message);
  error.errorNumber = errorNumber;
  error.errorCode = errorCode;
}

bool IsBlankText(const char* text, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i)
    if (!IsBlankChar(text[i])) return false;
  return true;
}

void TrimLeadingBlanks(const char*& text, uint16_t& length) {
  while (length > 0 && IsBlankChar(*text)) {
    ++text;
    --length;
  }
}

void TrimTrailingBlanks(const char* text, uint16_t& length) {
  while (length > 0 && IsBlankChar(text[length - 1])) --length;
}

void TrimLeadingBlanks32(const char*& text, uint32_t& length) {
  while (length > 0 && IsBlankChar(*text)) {
    ++text;
    --length;
  }
}

void TrimTrailingBlanks32(const char* text, uint32_t& length) {
  while (length > 0 && IsBlankChar(text[length - 1])) --length;
}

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
      element = Trimmed(rest.substr(0, i));
      rest = Trimmed(rest.substr(i + 1));
      return;
    }
  }
  element = Trimmed(rest);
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
  rest.erase(0, i);
  if (!rest.empty() && rest.front() == close) rest.erase(0, 1);
  rest = Trimmed(rest);
  inner = Trimmed(inner);
}

void FreeProcResultText(tProcResult& result) {
  if (result.hasValue && result.type == kResultText && result.text) result.text.reset();
}

}  // namespace kq::proclang
