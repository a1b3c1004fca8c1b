// Pictures of dialog definitions. A picture keeps the BMP bytes it came from,
// its size and the decoded image; a picture that does not decode is refused
// when the definition is read.
#pragma once

#include <string>
#include <string_view>

#include "server/kb/items/dialog_definition_model.h"

namespace kq::dialogs {

// The 1 x 1 picture that a new image property holds (a 24-bit white pixel).
TDialogPicture BlankPicture();

// Takes a Windows bitmap file (platform::ReadBmp). False with the reason in
// `error` otherwise; the picture is unchanged then.
bool LoadPicture(std::string_view bmp, TDialogPicture& picture, std::string& error);

}  // namespace kq::dialogs
