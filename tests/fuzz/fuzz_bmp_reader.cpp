// Fuzz target: BMP files as dialog blocks carry them and as dialogs load them
// from disk. Each reader must refuse what it cannot read with an error and
// never read outside the input; what it accepts must be a whole picture within
// the size bounds, and the dialogs' reader accepts nothing the other refuses.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/picture.h"
#include "tests/support/bmp_writer.h"

using kq::testing::BmpSpec;
using kq::testing::EncodeBmpRows;
using kq::testing::WriteBmp;

std::vector<std::string> FuzzSeeds() {
  std::vector<std::string> seeds;
  const std::vector<uint32_t> values = {0, 1, 2, 3, 1, 0, 3, 2, 2, 3, 0, 1};
  for (uint32_t infoSize : {12u, 40u, 108u, 124u}) {
    for (uint16_t bits : {1, 4, 8, 16, 24, 32}) {
      if (infoSize == 12 && (bits == 16 || bits == 32)) continue;
      BmpSpec spec;
      spec.infoSize = infoSize;
      spec.width = 4;
      spec.height = infoSize == 40 ? -3 : 3;
      spec.bitCount = bits;
      if (bits <= 8) spec.palette.assign(infoSize == 12 ? (1u << bits) : 4, 0x336699);
      spec.pixels = EncodeBmpRows(spec, values);
      seeds.push_back(WriteBmp(spec));
      if (bits == 16 || bits == 32) {
        spec.compression = 3;
        spec.masks = bits == 16 ? std::array<uint32_t, 3>{0xF800, 0x07E0, 0x001F}
                                : std::array<uint32_t, 3>{0xFF, 0xFF00, 0xFF0000};
        seeds.push_back(WriteBmp(spec));
      }
    }
  }
  BmpSpec rle;
  rle.width = 4;
  rle.height = 3;
  rle.bitCount = 8;
  rle.compression = 1;
  rle.palette = {0, 0xFF0000, 0x00FF00, 0x0000FF};
  rle.pixels =
      std::string("\x03\x01\x00\x00\x00\x03\x02\x03\x01\x00\x00\x02\x00\x01\x01\x03\x00\x01", 18);
  seeds.push_back(WriteBmp(rle));
  rle.bitCount = 4;
  rle.compression = 2;
  rle.pixels = std::string("\x04\x12\x00\x00\x00\x03\x31\x20\x00\x02\x00\x01\x01\x33\x00\x01", 16);
  seeds.push_back(WriteBmp(rle));
  return seeds;
}

namespace {

void CheckResult(const kq::platform::PictureRef& picture, const std::string& error) {
  if (!picture) {
    if (error.empty()) std::abort();
    return;
  }
  if (!error.empty() || picture->Width() == 0 || picture->Height() == 0 ||
      picture->Width() > kq::platform::kMaxPictureSide ||
      picture->Height() > kq::platform::kMaxPictureSide ||
      picture->Pixels().size() != size_t{picture->Width()} * picture->Height() * 3)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string error;
  kq::platform::PictureRef picture = kq::platform::ReadBmp(bytes, error);
  CheckResult(picture, error);
  std::string dialogError;
  kq::platform::PictureRef shown = kq::platform::ReadDialogBmp(bytes, dialogError);
  CheckResult(shown, dialogError);
  if (shown && (!picture || shown->Pixels() != picture->Pixels())) std::abort();
  return 0;
}
