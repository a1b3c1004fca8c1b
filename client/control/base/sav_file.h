// Saved configurations (".sav"): one helper for every SAVE of the client. The
// file sits beside the application file and takes its name with the
// extension replaced, so a dot in a folder name never moves it elsewhere.
#pragma once

#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

namespace bremox::control {

// Replaces the file `name` with `bytes` as a whole, through the platform's
// WriteWholeFile: a temporary file in the same folder, every write checked,
// synced, then renamed into place; a replaced file keeps its permissions, a
// file the person may not write is refused ("Permission denied"), a link is
// followed to the file it names (made when missing) and a device is written
// into. On any failure (a
// full disk among them) the old file stays as it was and `why` holds the
// system's reason as a person reads it after a colon ("No space left on
// device"). Every save of the client goes through here.
bool SaveWholeFile(const QString& name, std::string_view bytes, QString& why);

// plan.kqa -> plan.sav; a name without an extension gets ".sav". The name is
// engine text, the result native: the path layer converts it as it does
// every file name the engine opens, so both find the same file.
std::string SavFileNameOf(const std::string& applicationFile);

// Writes the text as one line through SaveWholeFile, so a failed write never
// leaves half a file. False with `error` ("Cannot write NAME: reason") set
// on failure.
bool WriteSavFile(const std::string& applicationFile, const std::string& text, std::string& error);

// The longest first line read: the engine takes no longer configuration.
constexpr size_t kMaxSavLine = 65535;

// The first line of the saved configuration. False when there is none, and
// also, with `problem` (when given) saying why, when it cannot be used as
// one: the file is not a regular file or cannot be read, or its first line is
// longer than kMaxSavLine or holds a NUL byte (a line cut short could change
// an answer). The type is looked at before the file is opened, so that a
// pipe never blocks the reader.
bool ReadSavFirstLine(const std::string& applicationFile, std::string& line,
                      std::string* problem = nullptr);

}  // namespace bremox::control
