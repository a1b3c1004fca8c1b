// JPEG files of dialog pictures, for clients that load pictures from files.
#pragma once

#include <string>

#include "platform/picture.h"

namespace kq::platform {

// Writes the picture as a baseline JPEG with the encoder's default settings.
// False with a reason in error when the file cannot be created or written; a
// partly written file is removed. Never throws.
bool WriteJpegFile(const Picture& picture, const std::string& path, std::string& error);

}  // namespace kq::platform
