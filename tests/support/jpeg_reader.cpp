/*
 * Decodes a JPEG file into packed RGB rows and averages one channel over a band of columns, so
 * that a test can check colours without comparing single pixels.
 */
#include "tests/support/jpeg_reader.h"

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on

namespace kq::testing {

DecodedJpeg DecodeJpegFile(const std::string& path) {
  DecodedJpeg out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  // Must stand between reading the header, which sets the default, and starting the decompression;
  // the buffer counts on three bytes a pixel.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.components = info.output_components;
  out.rgb.resize(size_t{out.width} * out.height * 3);
  while (info.output_scanline < info.output_height) {
    // jpeg_read_scanlines advances output_scanline, which moves this pointer on and ends the loop.
    JSAMPROW row = out.rgb.data() + size_t{info.output_scanline} * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return out;
}

double MeanChannel(const std::vector<uint8_t>& rgb, uint32_t width, uint32_t x0, uint32_t x1,
                   int channel) {
  // The height follows from the buffer: 24 bytes at width 4 make 2 rows.
  const size_t rows = width ? rgb.size() / (size_t{width} * 3) : 0;
  if (rows == 0 || x1 <= x0) return 0;
  double sum = 0;
  for (size_t y = 0; y < rows; ++y)
    for (uint32_t x = x0; x < x1; ++x) sum += rgb[(y * width + x) * 3 + channel];
  return sum / (double(x1 - x0) * rows);
}

}  // namespace kq::testing
