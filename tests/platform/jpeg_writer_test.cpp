// JPEG files of pictures, decoded again with libjpeg.
#include "platform/jpeg_writer.h"

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>
// clang-format on

#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

struct Decoded {
  uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<uint8_t> rgb;
};

Decoded DecodeJpeg(const std::string& path) {
  Decoded out;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return out;
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.components = info.output_components;
  out.rgb.resize(size_t{out.width} * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + size_t{info.output_scanline} * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return out;
}

// Mean of one channel over columns [x0, x1) of every row.
double Mean(const Decoded& d, uint32_t x0, uint32_t x1, int channel) {
  double sum = 0;
  for (uint32_t y = 0; y < d.height; ++y)
    for (uint32_t x = x0; x < x1; ++x) sum += d.rgb[(size_t{y} * d.width + x) * 3 + channel];
  return sum / ((x1 - x0) * d.height);
}

TEST(JpegWriterTest, WritesAPictureThatDecodesToItsSizeAndColours) {
  // Left half red, right half blue, 40 x 24 (not a multiple of the 16-pixel blocks).
  constexpr uint32_t kW = 40, kH = 24;
  std::vector<uint8_t> rgb;
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      const bool red = x < kW / 2;
      rgb.insert(rgb.end(), {uint8_t(red ? 220 : 10), 20, uint8_t(red ? 30 : 200)});
    }
  PictureRef picture = MakePicture(kW, kH, rgb);
  ASSERT_NE(picture, nullptr);
  testing::TempDir dir;
  const std::string path = dir.File("Main_10_20_40_24.jpg");
  std::string error;
  ASSERT_TRUE(WriteJpegFile(*picture, path, error)) << error;
  EXPECT_EQ(error, "");

  Decoded d = DecodeJpeg(path);
  ASSERT_EQ(d.width, kW);
  ASSERT_EQ(d.height, kH);
  EXPECT_EQ(d.components, 3);
  // Away from the edge between the halves, where the blocks blur it.
  const double kTolerance = 8;
  EXPECT_NEAR(Mean(d, 0, 12, 0), 220, kTolerance);
  EXPECT_NEAR(Mean(d, 0, 12, 1), 20, kTolerance);
  EXPECT_NEAR(Mean(d, 0, 12, 2), 30, kTolerance);
  EXPECT_NEAR(Mean(d, 28, 40, 0), 10, kTolerance);
  EXPECT_NEAR(Mean(d, 28, 40, 1), 20, kTolerance);
  EXPECT_NEAR(Mean(d, 28, 40, 2), 200, kTolerance);
}

TEST(JpegWriterTest, AFileThatCannotBeCreatedGivesFalse) {
  PictureRef picture = MakePicture(2, 2, std::vector<uint8_t>(12, 128));
  testing::TempDir dir;
  std::string error;
  EXPECT_FALSE(WriteJpegFile(*picture, dir.File("missing/x.jpg"), error));
  EXPECT_NE(error.find("missing/x.jpg"), std::string::npos) << error;
  EXPECT_FALSE(WriteJpegFile(*picture, dir.path(), error));  // a folder
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace kq::platform
