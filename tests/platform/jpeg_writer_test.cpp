// JPEG files of pictures, decoded again with libjpeg.
#include "platform/jpeg_writer.h"

#include <gtest/gtest.h>

#include "tests/support/jpeg_reader.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

using testing::DecodedJpeg;
using testing::DecodeJpegFile;

// Mean of one channel over columns [x0, x1) of every row.
double Mean(const DecodedJpeg& d, uint32_t x0, uint32_t x1, int channel) {
  return testing::MeanChannel(d.rgb, d.width, x0, x1, channel);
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

  DecodedJpeg d = DecodeJpegFile(path);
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
