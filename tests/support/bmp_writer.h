// Writes BMP files from their parts, for the picture reader's tests, its fuzz
// target and dialog blocks. Every header field can be set, so damaged files
// are written the same way as sound ones.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kq::testing {

struct BmpSpec {
  uint32_t infoSize = 40;  // 12, 40, 108 or 124 (others are written as 40 plus zeros)
  int32_t width = 1;
  int32_t height = 1;  // negative: rows stored top-down
  uint16_t planes = 1;
  uint16_t bitCount = 24;
  uint32_t compression = 0;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t imageSize = 0;
  std::optional<uint32_t> coloursUsed;  // default: the palette's size
  std::vector<uint32_t> palette;        // 0xRRGGBB entries
  std::array<uint32_t, 3> masks{};      // red, green, blue, for bit fields
  std::string pixels;                   // the pixel data as stored
  std::optional<uint32_t> fileSize;     // default: the true size
  std::optional<uint32_t> pixelOffset;  // default: right after the palette
};

// The file: file header, info header, masks (after a 40-byte header with bit
// fields), palette, pixels.
std::string WriteBmp(const BmpSpec& spec);

// Stores top-down pixel values as the rows of spec (bottom-up unless its
// height is negative), each padded to 4 bytes: palette indices for 1-8 bits,
// the raw value for 16 and 32 bits, 0xRRGGBB for 24 bits.
std::string EncodeBmpRows(const BmpSpec& spec, const std::vector<uint32_t>& values);

// A 24-bit bottom-up BMP of top-down 0xRRGGBB pixels.
std::string WriteRgbBmp(int32_t width, int32_t height, const std::vector<uint32_t>& rgb);

}  // namespace kq::testing
