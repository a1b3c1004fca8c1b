#include "server/dialogs/dialog_picture.h"

#include <cstdint>
#include <cstdlib>

namespace kq::dialogs {
namespace {

constexpr size_t kFileHeaderSize = 14;

uint32_t U32At(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

uint16_t U16At(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8);
}

}  // namespace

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
  b += std::string("\xFF\xFF\xFF\0", 4);
  return TDialogPicture{std::move(b), 1, 1};
}

bool LoadPicture(std::string_view b, TDialogPicture& picture, std::string& error) {
  auto fail = [&](const char* message) {
    error = message;
    return false;
  };
  if (b.size() < kFileHeaderSize + 12 || b[0] != 'B' || b[1] != 'M')
    return fail("Not a bitmap image");
  const uint32_t fileSize = U32At(b, 2);
  const uint32_t pixelOffset = U32At(b, 10);
  const uint32_t infoSize = U32At(b, 14);
  if (fileSize > b.size()) return fail("Bitmap image is cut short");
  if (infoSize != 12 && infoSize != 40 && infoSize != 108 && infoSize != 124)
    return fail("Unknown bitmap header");
  if (kFileHeaderSize + infoSize > b.size()) return fail("Bitmap image is cut short");
  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  if (infoSize == 12) {
    width = U16At(b, 18);
    height = U16At(b, 20);
    planes = U16At(b, 22);
    bits = U16At(b, 24);
  } else {
    width = static_cast<int32_t>(U32At(b, 18));
    height = static_cast<int32_t>(U32At(b, 22));
    planes = U16At(b, 26);
    bits = U16At(b, 28);
    compression = U32At(b, 30);
  }
  height = std::llabs(height);  // negative heights are stored top-down
  if (width <= 0 || height <= 0 || planes != 1) return fail("Bad bitmap size");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail("Unsupported bitmap depth");
  if (pixelOffset < kFileHeaderSize + infoSize || pixelOffset > b.size())
    return fail("Bad bitmap pixel offset");
  const uint64_t available = b.size() - pixelOffset;
  switch (compression) {
    case 0:    // uncompressed
    case 3: {  // bit fields
      if (compression == 3 && bits != 16 && bits != 32) return fail("Bad bitmap bit fields");
      const uint64_t rowBytes = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
      if (rowBytes * static_cast<uint64_t>(height) > available)
        return fail("Bitmap image is cut short");
      break;
    }
    case 1:  // RLE8
    case 2:  // RLE4
      if ((compression == 1 && bits != 8) || (compression == 2 && bits != 4))
        return fail("Bad bitmap compression");
      break;
    default:
      return fail("Unsupported bitmap compression");
  }
  picture.bmp = std::string(b);
  picture.width = static_cast<int32_t>(width);
  picture.height = static_cast<int32_t>(height);
  return true;
}

}  // namespace kq::dialogs
