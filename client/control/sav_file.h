// Saved configurations (".sav"): one helper for every SAVE of the client. The
// file sits beside the application file and takes its name with the
// extension replaced, so a dot in a folder name never moves it elsewhere.
#pragma once

#include <string>

namespace bremox::control {

// plan.kqa -> plan.sav; a name without an extension gets ".sav". Windows
// paths go through the path layer.
std::string SavFileNameOf(const std::string& applicationFile);

// Writes the text as one line through a temporary file renamed into place,
// so a failed write never leaves half a file. False with `error` set on
// failure.
bool WriteSavFile(const std::string& applicationFile, const std::string& text, std::string& error);

// The first line of the saved configuration, false when there is none.
bool ReadSavFirstLine(const std::string& applicationFile, std::string& line);

}  // namespace bremox::control
