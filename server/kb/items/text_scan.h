// The small text helpers that the procedure languages, the readers and the
// server methods share: a delimiter scan that knows the languages' nesting,
// blank tests and trims, names, booleans, XML entities and integers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kq::kb {

// ScanToDelimiter flags.
enum : int {
  kScanMatchEqual = 1,     // match a character equal to a delimiter
  kScanMatchDiffer = 2,    // match a character that differs from a delimiter
  kScanWordBoundary = 4,   // accept a match only after a line break, space or ')'
  kScanSkipByAtCount = 8,  // no nesting; skip as many matches as '@' in the line
};

// Returns a pointer to the first matching delimiter outside parentheses,
// brackets and quotes, the terminating NUL when none matches, or nullptr when
// text is null or the scan passes `limit` characters (-1: no limit). `text`
// must be NUL-terminated.
const char* ScanToDelimiter(const char* text, int flags, std::string_view delimiters,
                            int limit = -1);

// Blank are the characters with codes 0 to 32. Inline: the expression
// evaluators trim every term they read.
inline bool IsBlankChar(char c) {
  return static_cast<unsigned char>(c) <= 32;
}
inline std::string_view TrimLeftBlanks(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.front())) s.remove_prefix(1);
  return s;
}
inline std::string_view TrimRightBlanks(std::string_view s) {
  while (!s.empty() && IsBlankChar(s.back())) s.remove_suffix(1);
  return s;
}
inline std::string_view TrimBlanks(std::string_view s) {
  return TrimRightBlanks(TrimLeftBlanks(s));
}
// True when s holds only blanks (the empty text too).
inline bool IsBlank(std::string_view s) {
  return TrimLeftBlanks(s).empty();
}

const char* BoolToText(bool b);  // "TRUE" / "FALSE"

// Not empty after trimming, not starting with a digit, and only letters,
// digits and '_'.
bool IsValidName(std::string_view s);

// & > < " ' % and the degree sign become XML character entities.
std::string EncodeXmlEntities(std::string_view s);

// The standard integer conversion: optional sign, decimal digits, nothing else.
bool TryParseInt32(std::string_view text, int32_t& value);

}  // namespace kq::kb
