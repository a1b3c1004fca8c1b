/*
 * Builds BMP files as byte strings, with multi-byte fields written low byte first. WriteBmp puts
 * together the info header and palette first, because the file header in front of them needs their
 * length for its size and pixel offset. It copies the pixel data as given, so the caller packs it
 * beforehand, usually through EncodeBmpRows with the same spec. WriteRgbBmp runs both steps for a
 * plain 24-bit picture.
 */
#include "tests/support/bmp_writer.h"

#include <cstdlib>

namespace kq::testing {
namespace {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::string WriteBmp(const BmpSpec& spec) {
  std::string info;
  // The 12-byte header holds width and height in 16 bits, so only their low halves are stored, and
  // compression, image size and colour count have no place in it.
  if (spec.infoSize == 12) {
    Put32(info, 12);
    Put16(info, static_cast<uint32_t>(spec.width));
    Put16(info, static_cast<uint32_t>(spec.height));
    Put16(info, spec.planes);
    Put16(info, spec.bitCount);
  } else {
    Put32(info, spec.infoSize);
    Put32(info, static_cast<uint32_t>(spec.width));
    Put32(info, static_cast<uint32_t>(spec.height));
    Put16(info, spec.planes);
    Put16(info, spec.bitCount);
    Put32(info, spec.compression);
    Put32(info, spec.imageSize);
    Put32(info, 2835);  // 72 dots per inch
    Put32(info, 2835);
    Put32(info, spec.coloursUsed.value_or(static_cast<uint32_t>(spec.palette.size())));
    Put32(info, 0);
    if (spec.infoSize == 40 && spec.compression == 3) {
      for (uint32_t m : spec.masks) Put32(info, m);
    } else if (spec.infoSize > 40) {
      for (uint32_t m : spec.masks) Put32(info, m);
      Put32(info, 0);  // alpha mask
    }
    // Zeros fill a longer header up to its declared size: at 108 the fields and masks take 56
    // bytes and 52 zeros follow. A declared size under 40 cuts nothing, since the string only ever
    // grows here.
    const size_t headerEnd =
        spec.infoSize + (spec.infoSize == 40 && spec.compression == 3 ? 12 : 0);
    if (info.size() < headerEnd) info.resize(headerEnd, '\0');
  }
  for (uint32_t c : spec.palette) {
    info.push_back(static_cast<char>(c & 0xFF));
    info.push_back(static_cast<char>((c >> 8) & 0xFF));
    info.push_back(static_cast<char>((c >> 16) & 0xFF));
    // Palette entries take three bytes after a 12-byte header and four after the others.
    if (spec.infoSize != 12) info.push_back('\0');
  }
  // The file header takes 2 + 4 + 4 + 4 = 14 bytes, so a 40-byte header without palette or masks
  // puts the pixels at 54.
  const uint32_t offset = static_cast<uint32_t>(14 + info.size());
  std::string out = "BM";
  Put32(out, spec.fileSize.value_or(static_cast<uint32_t>(offset + spec.pixels.size())));
  Put32(out, 0);
  Put32(out, spec.pixelOffset.value_or(offset));
  return out + info + spec.pixels;
}

std::string EncodeBmpRows(const BmpSpec& spec, const std::vector<uint32_t>& values) {
  const uint32_t width = static_cast<uint32_t>(spec.width);
  const uint32_t height = static_cast<uint32_t>(std::abs(spec.height));
  // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, (72 + 31) /
  // 32 = 3 words, so 12 bytes, the last 3 staying zero.
  const size_t stride = (size_t{width} * spec.bitCount + 31) / 32 * 4;
  std::string out(stride * height, '\0');
  for (uint32_t row = 0; row < height; ++row) {
    const uint32_t y = spec.height < 0 ? row : height - 1 - row;  // the picture row stored here
    char* p = out.data() + stride * row;
    for (uint32_t x = 0; x < width; ++x) {
      // values needs width * height entries; at() throws std::out_of_range when there are fewer.
      const uint32_t v = values.at(size_t{y} * width + x);
      switch (spec.bitCount) {
        case 1:
        case 4:
        case 8: {
          const size_t bit = size_t{x} * spec.bitCount;
          // The leftmost pixel takes the highest bits: with 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0 in the same byte. The value is not masked, so it must fit in bitCount bits to leave
          // its neighbours alone.
          const int shift = 8 - spec.bitCount - static_cast<int>(bit % 8);
          p[bit / 8] = static_cast<char>(static_cast<uint8_t>(p[bit / 8]) | (v << shift));
          break;
        }
        case 16:
          p[x * 2] = static_cast<char>(v & 0xFF);
          p[x * 2 + 1] = static_cast<char>((v >> 8) & 0xFF);
          break;
        case 24:
          p[x * 3] = static_cast<char>(v & 0xFF);  // blue, green, red
          p[x * 3 + 1] = static_cast<char>((v >> 8) & 0xFF);
          p[x * 3 + 2] = static_cast<char>((v >> 16) & 0xFF);
          break;
        default:
          for (int i = 0; i < 4; ++i) p[x * 4 + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
      }
    }
  }
  return out;
}

std::string WriteRgbBmp(int32_t width, int32_t height, const std::vector<uint32_t>& rgb) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.pixels = EncodeBmpRows(spec, rgb);
  return WriteBmp(spec);
}

}  // namespace kq::testing
