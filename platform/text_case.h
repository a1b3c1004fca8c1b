// Letter case under Windows-1252 rules: keywords, built-in names and ProgIDs
// compare without regard to case; names that applications give compare exactly.
#pragma once

#include <string>
#include <string_view>

namespace kq::platform {

char UpperChar(char c);
char LowerChar(char c);
std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);
bool EqualsNoCase(std::string_view a, std::string_view b);
// <0, 0, >0 like strcmp, comparing upper-cased characters as unsigned bytes.
int CompareNoCase(std::string_view a, std::string_view b);
// A letter of Windows-1252: A-Z, a-z and the accented and other letters
// above 0x7F (not the multiplication and division signs).
bool IsLetter(char c);

}  // namespace kq::platform
