/*
 * Makes dialog pictures, either by writing out a one-pixel BMP by hand or by decoding bytes the
 * caller gives, and fills the BMP bytes, size and image together.
 */
#include "server/dialogs/dialog_picture.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture.h"

namespace kq::dialogs {

TDialogPicture BlankPicture() {
  // File header, 40-byte info header, one 24-bit pixel padded to 4 bytes.
  std::string b;
  auto u16 = [&](uint16_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8);
  };
  auto u32 = [&](uint32_t v) {
    u16(static_cast<uint16_t>(v & 0xFFFF));
    u16(static_cast<uint16_t>(v >> 16));
  };
  b += "BM";
  u32(14 + 40 + 4);
  u32(0);
  u32(14 + 40);
  u32(40);
  u32(1);   // width
  u32(1);   // height
  u16(1);   // planes
  u16(24);  // bits per pixel
  u32(0);   // uncompressed
  u32(4);
  u32(2835);
  u32(2835);
  u32(0);
  u32(0);
  // The explicit length 4 keeps the zero padding byte; measured as a C string, the text would end
  // before it and the file would be 57 bytes instead of the 58 declared.
  b += std::string("\xFF\xFF\xFF\0", 4);
  TDialogPicture picture;
  picture.bmp = std::move(b);
  picture.width = 1;
  picture.height = 1;
  picture.image = platform::MakePicture(1, 1, {0xFF, 0xFF, 0xFF});
  return picture;
}

bool LoadPicture(std::string_view b, TDialogPicture& picture, std::string& error) {
  platform::PictureRef image = platform::ReadBmp(b, error);
  if (!image) return false;
  picture.bmp = std::string(b);
  picture.width = static_cast<int32_t>(image->Width());
  picture.height = static_cast<int32_t>(image->Height());
  // The handle takes its reference first, because the next line moves `image` away.
  picture.handle = std::make_shared<const platform::PictureHandle>(image);
  picture.image = std::move(image);
  return true;
}

}  // namespace kq::dialogs
