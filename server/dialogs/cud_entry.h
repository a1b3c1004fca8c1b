// Configuration data handed to the engine directly rather than as command
// text: the thin client's start with configuration data and the CUD file the
// pre-compile report chooses. Values are read as CUD text or XML, never
// evaluated, and a line break in them is just part of a value.
#pragma once

#include <string>
#include <string_view>

#include "server/commands/upcalls.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Reads CUD text naming the application's exposed items and applies it to
// them; with `propose` each item given a value is also marked to be prompted
// for, so that its value stands as a proposal. Names that are not exposed
// items come back in `unknownNames`. False when the text could not be read
// to its end (the reason in `failure`); what was read before is applied.
bool ApplyExposedCudText(tKqinstance& kq, std::string_view text, bool propose,
                         std::string& unknownNames, std::string* failure = nullptr);

// Reads a CUD file (XML when its name ends ".xml" in any letter case, else
// CUD text, its lines joined) and applies it to the items it names; any
// item's name is accepted. False when the file cannot be read or its data
// not to its end.
bool ApplyCudDataFile(tKqinstance& kq, std::string_view fileName, std::string& unknownNames,
                      std::string* failure = nullptr);

}  // namespace kq::dialogs
