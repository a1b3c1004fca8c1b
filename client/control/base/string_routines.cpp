/*
 * Trims, splits and upper-cases texts byte by byte; tabs and line breaks count as content.
 */
#include "client/control/base/string_routines.h"

namespace bremox::control {

std::string TrimSpaces(const std::string& text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  size_t e = text.find_last_not_of(' ');
  return text.substr(b, e - b + 1);
}

std::string NextToken(std::string& text, char separator) {
  size_t at = text.find(separator);
  std::string field;
  if (at == std::string::npos) {
    field.swap(text);
  } else {
    field = text.substr(0, at);
    // With ';', " a ;b" yields "a" and leaves "b"; "a;" leaves nothing, just as "a" does.
    text.erase(0, at + 1);
  }
  return TrimSpaces(field);
}

bool IsAllSpaces(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

std::string UpperText(std::string text) {
  // Plain range test, so the locale plays no part.
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace bremox::control
