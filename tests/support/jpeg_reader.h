// Decodes JPEG files with libjpeg, for tests of the files the engine writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kq::testing {

struct DecodedJpeg {
  uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<uint8_t> rgb;  // width * height * 3, the top row first
};

// An empty result (width 0) when the file cannot be opened.
DecodedJpeg DecodeJpegFile(const std::string& path);

// Mean of one channel (0 red, 1 green, 2 blue) over columns [x0, x1) of every
// row of top-down RGB pixels `width` wide.
double MeanChannel(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t x0, uint32_t x1,
                   int channel);

}  // namespace kq::testing
