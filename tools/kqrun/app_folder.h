// An application in a folder whose name engine text cannot hold (a Russian
// user's "Рабочий стол", a folder whose bytes are no UTF-8) is reached
// through its folder, held open by a descriptor and named through it
// (platform/held_folder.h): the process never changes its folder. Only a
// file whose own name engine text cannot hold is refused, with its whole
// name.
#pragma once

#include <string>

#include "platform/held_folder.h"

namespace kq::kqrun {

// The name under which the engine's readers reach the file `given` (its
// bytes as the terminal gave them), as UTF-8 that engine text holds:
// `given` itself when engine text holds it, else the file's own name in its
// folder, which `folder` opens and holds. False, with `error` set, when the
// file's own name cannot be held or the folder cannot be opened.
bool EngineNameOf(const std::string& given, platform::HeldFolder& folder, std::string& name,
                  std::string& error);

// Whether something exists at exactly the path `given` (its bytes as the
// terminal gave them). A name from the command line is never read as a
// Windows path: "a\b" is no folder a, "c:" no drive.
bool ExistsAsGiven(const std::string& given);

}  // namespace kq::kqrun
