// Wrapped application files: a 2000-byte header that begins with the marker
// "#02#4A#43#FF#00", then the application file proper. The engine reads such a
// file from an unwrapped copy in the system's temporary folder. Each copy
// belongs to the server object that loaded it and is deleted at its unload;
// the copies still alive are remembered process-wide so that the library's
// unload removes what a vanished object left behind.
#pragma once

#include <cstddef>
#include <string>

namespace kq::com {

inline constexpr size_t kWrappedHeaderSize = 2000;
inline constexpr char kWrappedMarker[] = "#02#4A#43#FF#00";

// True when the file opens, holds at least the header, and the header's text
// (up to its first zero byte) starts, once trimmed of blanks and control
// characters, with the marker. `fileName` is a native path.
bool IsWrappedApplicationFile(const std::string& fileName);

// Copies everything after the header into a new file "DFxxxxxx" (mode 0600)
// in the temporary folder and remembers it as live. Returns the copy's name
// as engine text; empty when anything fails (nothing is left behind then).
std::string CopyUnwrappedFile(const std::string& fileName);

// The name to load an application file by: a wrapped file's unwrapped copy,
// whose name also goes to `copyName` (both empty when the copy failed, so the
// load ends with -11), otherwise `fileName` itself. `fileName` is engine text.
std::string LoadNameOf(const std::string& fileName, std::string& copyName);

// Deletes a copy made by CopyUnwrappedFile and forgets it; an empty name does
// nothing.
void DeleteUnwrappedCopy(const std::string& copyName);

// Deletes every copy still live; the library's unload calls it. Returns how
// many were deleted.
size_t RemoveLeftoverUnwrappedCopies();

// The copies currently live (tests; the library's start-up calls it first).
size_t LiveUnwrappedCopyCount();

}  // namespace kq::com
