// Pictures of dialog definitions. A picture keeps the BMP bytes it came from
// and its size; loading checks the BMP headers against the byte count so a
// damaged picture is refused before anything reads its pixels.
#pragma once

#include <string>
#include <string_view>

#include "server/dialogs/dialog_definition_model.h"

namespace kq::dialogs {

// The 1 x 1 picture that a new image property holds (a 24-bit white pixel).
TDialogPicture BlankPicture();

// Takes a Windows bitmap file: its file header ("BM"), an info header of 12,
// 40, 108 or 124 bytes, 1/4/8/16/24/32 bits per pixel, and for uncompressed
// and bit-field images the pixel rows within the bytes. False with a message
// in `error` otherwise; the picture is unchanged then.
bool LoadPicture(std::string_view bmp, TDialogPicture& picture, std::string& error);

}  // namespace kq::dialogs
