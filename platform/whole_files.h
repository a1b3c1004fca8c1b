// Reading and writing a whole small file. The descriptor is close-on-exec,
// like every file the engine opens, so a program started meanwhile inherits
// none of them.
#pragma once

#include <string>
#include <string_view>

namespace kq::platform {

// False when the file cannot be opened or read; `text` then holds what was read.
bool ReadWholeFile(const std::string& path, std::string& text);
// Creates or replaces the file; false when it cannot be written completely.
bool WriteWholeFile(const std::string& path, std::string_view text);

}  // namespace kq::platform
