// An application in a folder whose name engine text cannot hold (a Russian
// user's "Рабочий стол") is opened through its folder: kqrun changes into
// it and gives the engine the file's own name, which it can hold. Only a
// file whose own name engine text cannot hold stays as given, for the
// engine to refuse with its whole name.
#pragma once

#include <string>

namespace kq::kqrun {

// The name to give the engine for the file `given` (UTF-8, as the terminal
// gave it): `given` itself when engine text holds it or the file's own name
// does not, else the file's own name, with the process changed into its
// folder. False, with `error` set, when that folder cannot be entered.
bool NameThroughFolder(const std::string& given, std::string& name, std::string& error);

// Whether something exists at exactly the path `given` (its bytes as the
// terminal gave them). A name from the command line is never read as a
// Windows path: "a\b" is no folder a, "c:" no drive.
bool ExistsAsGiven(const std::string& given);

}  // namespace kq::kqrun
