// The text form of a procedure or of an object's event code as outside tools
// read it: key=value lines ended by CR LF, the code on one escaped line.
#pragma once

#include <string>
#include <string_view>

namespace kq {
struct tKqinstance;
}

namespace kq::kb {

struct tCommands;
struct TEventEntry;

// Appends the text in double quotes: a carriage return (with a line feed
// right after it) becomes the eight characters \x0D\x0A, a double quote and
// a backslash get a backslash before them, a lone line feed is dropped. The
// text ends at its first zero byte.
void EscapeProcedureText(std::string_view text, std::string& out);

// IsVBScript, IsConstraint, nConstraintItems, one Constraints[i] line per
// constraint item (its name, empty when it names no item) and Commands.
std::string ProcedureText(tKqinstance& kq, const tCommands& procedure);
// The same for an event: never a constraint.
std::string EventProcedureText(const TEventEntry& event);

}  // namespace kq::kb
