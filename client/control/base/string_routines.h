// The run loop's small text routines (8-bit texts, blanks are spaces only).
#pragma once

#include <string>

namespace bremox::control {

// The field before the first `separator`, trimmed; it is removed from `text`
// with its separator. Without a separator the whole text is the field.
std::string NextToken(std::string& text, char separator);
std::string TrimSpaces(const std::string& text);
bool IsAllSpaces(const std::string& text);
// a-z to A-Z; other characters unchanged.
std::string UpperText(std::string text);

}  // namespace bremox::control
