// Configuration data handed to the engine directly rather than as command
// text: the CUD file the pre-compile report chooses. Values are read as CUD
// text or XML, never evaluated, and a line break in them is just part of a
// value.
#pragma once

#include <string>
#include <string_view>

#include "server/commands/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Reads a CUD file (XML when its name ends ".xml" in any letter case, else
// CUD text, its lines joined) and applies it to the items it names; any
// item's name is accepted. False when the file cannot be read or its data
// not to its end.
bool ApplyCudDataFile(tKqinstance& kq, std::string_view fileName, std::string& unknownNames,
                      std::string* failure = nullptr);

}  // namespace kq::dialogs
