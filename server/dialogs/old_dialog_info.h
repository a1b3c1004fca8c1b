// The old line description of dialogs, for older clients: name=value lines
// per field. Its builder joins this file later; today it holds the escaping
// of text values, which the server object also uses for procedure source.
#pragma once

#include <string>
#include <string_view>

namespace kq::dialogs {

// Appends the text in double quotes: a carriage return (with a line feed
// right after it) becomes the eight characters \x0D\x0A, a double quote and
// a backslash get a backslash before them, a lone line feed is dropped. The
// text ends at its first zero byte.
void EscapeProcedureText(std::string_view text, std::string& out);

}  // namespace kq::dialogs
