// Pictures of dialogs and reports. The format is decided from the file's
// content, not its name, and a picture whose decoded size would pass the
// allocation limit is refused before it is decoded.
#pragma once

#include <QImage>
#include <QString>
#include <string>

namespace bremox::widgets {

// The decoded size a picture may take, in megabytes.
inline constexpr int kPictureAllocationLimitMb = 128;

// Loads a picture named as application text names it (through the path
// layer). A null image, with `error` set, when it cannot be read.
QImage LoadPicture(const std::string& name, std::string* error = nullptr);

}  // namespace bremox::widgets
