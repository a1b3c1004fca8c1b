// The BMP reader over files from our writer, sound and damaged, and the
// registry of bitmap handles.
#include "platform/picture.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <thread>

#include "tests/support/bmp_writer.h"

namespace kq::platform {
namespace {

using testing::BmpSpec;
using testing::EncodeBmpRows;
using testing::WriteBmp;

constexpr int kW = 5;  // odd, so rows of every depth need padding
constexpr int kH = 3;

const std::vector<uint32_t> kPrimaries = {0x000000, 0xFFFFFF, 0xFF0000,
                                          0x00FF00, 0x0000FF, 0xFFFF00};
const std::vector<uint32_t> kTrueColours = {0x123456, 0xABCDEF, 0x00FF7F,
                                            0x800000, 0xFEDCBA, 0x010203};

uint32_t R(uint32_t c) {
  return c >> 16;
}
uint32_t G(uint32_t c) {
  return (c >> 8) & 0xFF;
}
uint32_t B(uint32_t c) {
  return c & 0xFF;
}

std::vector<uint32_t> PixelsOf(const Picture& p) {
  std::vector<uint32_t> out;
  const auto& px = p.Pixels();
  for (size_t i = 0; i + 2 < px.size(); i += 3)
    out.push_back(uint32_t{px[i]} << 16 | uint32_t{px[i + 1]} << 8 | px[i + 2]);
  return out;
}

struct LayoutCase {
  const char* name;
  uint32_t infoSize;
  uint16_t bitCount;
  uint32_t compression;
  bool topDown;
  int colours;  // palette size, or how many of the colour set the pixels use
  const std::vector<uint32_t>* colourSet;
  std::array<uint32_t, 3> masks;
  std::function<uint32_t(uint32_t rgb)> raw;  // pixel value for direct colour
};

TEST(BmpReaderTest, ReadsEveryDepthHeaderAndRowOrder) {
  auto rgb555 = [](uint32_t c) { return (R(c) >> 3) << 10 | (G(c) >> 3) << 5 | B(c) >> 3; };
  auto rgb565 = [](uint32_t c) { return (R(c) >> 3) << 11 | (G(c) >> 2) << 5 | B(c) >> 3; };
  auto bgrx = [](uint32_t c) { return c; };
  auto rgbx = [](uint32_t c) { return R(c) | G(c) << 8 | B(c) << 16; };
  auto ten = [](uint32_t c) { return R(c) << 22 | G(c) << 12 | B(c) << 2; };
  const std::array<uint32_t, 3> none{};
  const LayoutCase cases[] = {
      {"1 bit", 40, 1, 0, false, 2, &kPrimaries, none, nullptr},
      {"1 bit core", 12, 1, 0, false, 2, &kPrimaries, none, nullptr},
      {"1 bit top-down", 40, 1, 0, true, 2, &kPrimaries, none, nullptr},
      {"4 bit short palette", 40, 4, 0, false, 6, &kTrueColours, none, nullptr},
      {"4 bit top-down v5", 124, 4, 0, true, 16, &kTrueColours, none, nullptr},
      {"8 bit v4", 108, 8, 0, false, 6, &kTrueColours, none, nullptr},
      {"8 bit core", 12, 8, 0, false, 256, &kTrueColours, none, nullptr},
      {"16 bit 5-5-5", 40, 16, 0, false, 6, &kPrimaries, none, rgb555},
      {"16 bit fields 5-6-5", 40, 16, 3, true, 6, &kPrimaries, {0xF800, 0x07E0, 0x001F}, rgb565},
      {"16 bit fields v5", 124, 16, 3, false, 6, &kPrimaries, {0xF800, 0x07E0, 0x001F}, rgb565},
      {"24 bit", 40, 24, 0, false, 6, &kTrueColours, none, bgrx},
      {"24 bit top-down", 40, 24, 0, true, 6, &kTrueColours, none, bgrx},
      {"24 bit core", 12, 24, 0, false, 6, &kTrueColours, none, bgrx},
      {"24 bit v5", 124, 24, 0, false, 6, &kTrueColours, none, bgrx},
      {"32 bit", 40, 32, 0, true, 6, &kTrueColours, none, bgrx},
      {"32 bit v4 ignores masks", 108, 32, 0, false, 6, &kTrueColours, {1, 2, 4}, bgrx},
      {"32 bit fields reversed",
       40,
       32,
       3,
       false,
       6,
       &kTrueColours,
       {0xFF, 0xFF00, 0xFF0000},
       rgbx},
      {"32 bit fields 10 bits",
       108,
       32,
       3,
       true,
       6,
       &kTrueColours,
       {0x3FF00000, 0x000FFC00, 0x000003FF},
       ten},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec spec;
    spec.infoSize = c.infoSize;
    spec.width = kW;
    spec.height = c.topDown ? -kH : kH;
    spec.bitCount = c.bitCount;
    spec.compression = c.compression;
    spec.masks = c.masks;
    const int used = std::min<int>(c.colours, static_cast<int>(c.colourSet->size()));
    std::vector<uint32_t> values, want;
    for (int i = 0; i < kW * kH; ++i) {
      const uint32_t colour = (*c.colourSet)[(i * 5 + i / kW) % used];
      want.push_back(colour);
      values.push_back(c.raw ? c.raw(colour) : (i * 5 + i / kW) % used);
    }
    if (!c.raw) {
      spec.palette.assign(c.colourSet->begin(), c.colourSet->begin() + used);
      spec.palette.resize(c.colours, 0x777777);
      if (c.infoSize != 12 && c.colours == (1 << c.bitCount)) spec.coloursUsed = 0;
    }
    spec.pixels = EncodeBmpRows(spec, values);
    std::string error;
    PictureRef picture = ReadBmp(WriteBmp(spec), error);
    ASSERT_NE(picture, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(picture->Width(), uint32_t{kW});
    EXPECT_EQ(picture->Height(), uint32_t{kH});
    EXPECT_EQ(PixelsOf(*picture), want);
  }
}

TEST(BmpReaderTest, ScalesNarrowChannelsToFullRange) {
  BmpSpec spec;
  spec.width = 2;
  spec.bitCount = 16;
  spec.pixels = EncodeBmpRows(spec, {0x7FFF, 16 << 10 | 1 << 5});  // 5-5-5
  std::string error;
  PictureRef picture = ReadBmp(WriteBmp(spec), error);
  ASSERT_NE(picture, nullptr) << error;
  EXPECT_EQ(PixelsOf(*picture), (std::vector<uint32_t>{0xFFFFFF, 0x840800}));
}

TEST(BmpReaderTest, IndicesBeyondThePaletteAreBlack) {
  BmpSpec spec;
  spec.width = 2;
  spec.bitCount = 8;
  spec.palette = {0xFF0000, 0x00FF00};
  spec.pixels = EncodeBmpRows(spec, {1, 200});
  std::string error;
  PictureRef picture = ReadBmp(WriteBmp(spec), error);
  ASSERT_NE(picture, nullptr) << error;
  EXPECT_EQ(PixelsOf(*picture), (std::vector<uint32_t>{0x00FF00, 0x000000}));
}

// Palette of the run-length cases: 0 black, 1 red, 2 green, 3 blue.
const std::vector<uint32_t> kRlePalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
constexpr uint32_t K = 0x000000, Rd = 0xFF0000, Gr = 0x00FF00, Bl = 0x0000FF;

std::string RleFile(uint32_t compression, int width, int height, std::string stream) {
  BmpSpec spec;
  spec.width = width;
  spec.height = height;
  spec.bitCount = compression == 1 ? 8 : 4;
  spec.compression = compression;
  spec.palette = kRlePalette;
  spec.pixels = std::move(stream);
  return WriteBmp(spec);
}

TEST(BmpReaderTest, DecodesRunLengthStreams) {
  struct Case {
    const char* name;
    uint32_t compression;
    int width, height;
    std::string stream;          // the bottom row first
    std::vector<uint32_t> want;  // top-down
  };
  const Case cases[] = {
      {"RLE8 run, end of line, odd absolute block, delta, end",
       1,
       4,
       3,
       std::string("\x03\x01"
                   "\x00\x00"
                   "\x00\x03\x02\x03\x01\x00"
                   "\x00\x02\x00\x01"
                   "\x01\x03"
                   "\x00\x01",
                   18),
       {K, K, K, Bl, Gr, Bl, Rd, K, Rd, Rd, Rd, K}},
      {"RLE8 ends early: the rest stays black",
       1,
       2,
       2,
       std::string("\x02\x02\x00\x01", 4),
       {K, K, Gr, Gr}},
      {"RLE8 without an end mark", 1, 2, 1, std::string("\x01\x01", 2), {Rd, K}},
      {"RLE8 delta to the last column",
       1,
       3,
       1,
       std::string("\x00\x02\x02\x00\x01\x03", 6),
       {K, K, Bl}},
      {"RLE4 alternating run, odd absolute block",
       2,
       4,
       2,
       std::string("\x04\x12"
                   "\x00\x00"
                   "\x00\x03\x31\x20"
                   "\x00\x01",
                   10),
       {Bl, Rd, Gr, K, Rd, Gr, Rd, Gr}},
      {"RLE4 delta over a row",
       2,
       3,
       3,
       std::string("\x00\x02\x01\x02\x02\x33\x00\x01", 8),
       {K, Bl, Bl, K, K, K, K, K, K}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    PictureRef picture = ReadBmp(RleFile(c.compression, c.width, c.height, c.stream), error);
    ASSERT_NE(picture, nullptr) << error;
    EXPECT_EQ(PixelsOf(*picture), c.want);
  }
}

BmpSpec Sound24() {
  BmpSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.pixels = EncodeBmpRows(spec, {1, 2, 3, 4, 5, 6});
  return spec;
}

BmpSpec Sound8() {
  BmpSpec spec;
  spec.width = 3;
  spec.height = 2;
  spec.bitCount = 8;
  spec.palette = {0x112233, 0x445566};
  spec.pixels = EncodeBmpRows(spec, {0, 1, 0, 1, 0, 1});
  return spec;
}

TEST(BmpReaderTest, RefusesDamagedFiles) {
  struct Case {
    const char* name;
    std::function<void(BmpSpec&)> damage;
    bool eightBit = false;
  };
  const Case cases[] = {
      {"info header of 64 bytes", [](BmpSpec& s) { s.infoSize = 64; }},
      {"width 0", [](BmpSpec& s) { s.width = 0; }},
      {"negative width", [](BmpSpec& s) { s.width = -3; }},
      {"height 0", [](BmpSpec& s) { s.height = 0; }},
      {"most negative height", [](BmpSpec& s) { s.height = INT_MIN; }},
      {"huge width", [](BmpSpec& s) { s.width = 16385; }},
      {"huge height", [](BmpSpec& s) { s.height = -100000; }},
      {"too many pixels in all", [](BmpSpec& s) { s.width = s.height = 16384; }},
      {"largest width, pixels missing", [](BmpSpec& s) { s.width = 16384; }},
      {"two planes", [](BmpSpec& s) { s.planes = 2; }},
      {"bit count 3", [](BmpSpec& s) { s.bitCount = 3; }},
      {"16 bits in a core header", [](BmpSpec& s) { s.infoSize = 12, s.bitCount = 16; }},
      {"JPEG compression", [](BmpSpec& s) { s.compression = 4; }},
      {"RLE8 with 24 bits", [](BmpSpec& s) { s.compression = 1; }},
      {"bit fields with 24 bits", [](BmpSpec& s) { s.compression = 3; }},
      {"top-down RLE8", [](BmpSpec& s) { s.compression = 1, s.height = -2; }, true},
      {"palette count above 256", [](BmpSpec& s) { s.coloursUsed = 257; }, true},
      {"palette cut short", [](BmpSpec& s) { s.coloursUsed = 256; }, true},
      {"pixel offset beyond the data", [](BmpSpec& s) { s.pixelOffset = 5000; }},
      {"pixel offset at the end", [](BmpSpec& s) { s.pixelOffset = 54 + 24; }},
      {"pixel offset leaves a row out", [](BmpSpec& s) { s.pixelOffset = 54 + 12; }},
      {"pixel offset inside the palette", [](BmpSpec& s) { s.pixelOffset = 54 + 4; }, true},
      {"pixel offset inside the headers", [](BmpSpec& s) { s.pixelOffset = 20; }},
      {"file size beyond the data", [](BmpSpec& s) { s.fileSize = 5000; }},
      {"file size smaller than the headers", [](BmpSpec& s) { s.fileSize = 16; }},
      {"pixel rows cut short", [](BmpSpec& s) { s.pixels.resize(10); }},
      {"bit field mask 0",
       [](BmpSpec& s) {
         s.bitCount = 32, s.compression = 3, s.masks = {0xFF, 0, 0xFF0000};
       }},
      {"bit field mask with a gap",
       [](BmpSpec& s) {
         s.bitCount = 16, s.compression = 3, s.masks = {0xF00F, 0xF0, 0xF00};
       }},
      {"bit field masks cut off",
       [](BmpSpec& s) {
         s.bitCount = 32, s.compression = 3, s.pixels.clear(), s.fileSize = 14 + 40 + 6;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec spec = c.eightBit ? Sound8() : Sound24();
    c.damage(spec);
    std::string error;
    EXPECT_EQ(ReadBmp(WriteBmp(spec), error), nullptr);
    EXPECT_NE(error, "");
  }
}

TEST(BmpReaderTest, RefusesRunLengthStreamsReachingPastThePicture) {
  struct Case {
    const char* name;
    uint32_t compression;
    std::string stream;  // over a 4 x 2 picture
  };
  const Case cases[] = {
      {"RLE8 run past the row", 1, std::string("\x05\x01", 2)},
      {"RLE8 run after a full row", 1, std::string("\x04\x01\x01\x01", 4)},
      {"RLE8 absolute block past the row", 1, std::string("\x00\x05\x01\x01\x01\x01\x01\x00", 8)},
      {"RLE8 absolute block cut short", 1, std::string("\x00\x04\x01\x01", 4)},
      {"RLE8 delta past the right edge", 1, std::string("\x00\x02\x05\x00", 4)},
      {"RLE8 delta past the top", 1, std::string("\x00\x02\x00\x03", 4)},
      {"RLE8 delta cut short", 1, std::string("\x00\x02\x01", 3)},
      {"RLE8 run above the top row", 1, std::string("\x00\x00\x00\x00\x01\x01", 6)},
      {"RLE4 run past the row", 2, std::string("\x05\x12", 2)},
      {"RLE4 absolute block past the row", 2, std::string("\x00\x05\x11\x11\x10\x00", 6)},
      {"RLE4 absolute block cut short", 2, std::string("\x00\x04\x11", 3)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_EQ(ReadBmp(RleFile(c.compression, 4, 2, c.stream), error), nullptr);
    EXPECT_NE(error, "");
  }
  // A stated compressed size beyond the data.
  BmpSpec spec;
  spec.width = 4;
  spec.height = 2;
  spec.bitCount = 8;
  spec.compression = 1;
  spec.palette = kRlePalette;
  spec.pixels = std::string("\x00\x01", 2);
  spec.imageSize = 3;
  std::string error;
  EXPECT_EQ(ReadBmp(WriteBmp(spec), error), nullptr);
  EXPECT_NE(error, "");
}

// Every prefix of a sound file is refused: with the true file size stated,
// and with none stated (0), down to the last row's padding.
TEST(BmpReaderTest, RefusesEveryCut) {
  BmpSpec rle;
  rle.width = 4;
  rle.height = 2;
  rle.bitCount = 8;
  rle.compression = 1;
  rle.palette = kRlePalette;
  rle.pixels = std::string("\x00\x04\x01\x02\x03\x01\x00\x00\x04\x02", 10);
  BmpSpec v5 = Sound8();
  v5.infoSize = 124;
  BmpSpec fields = Sound24();
  fields.bitCount = 16;
  fields.compression = 3;
  fields.masks = {0xF800, 0x07E0, 0x001F};
  fields.pixels = EncodeBmpRows(fields, {1, 2, 3, 4, 5, 6});
  BmpSpec core = Sound8();
  core.infoSize = 12;
  core.palette.resize(256);  // a core header's palette is always full
  for (const BmpSpec& sound : {Sound24(), Sound8(), rle, v5, fields, core}) {
    const std::string bytes = WriteBmp(sound);
    std::string error;
    ASSERT_NE(ReadBmp(bytes, error), nullptr) << error;
    BmpSpec unsized = sound;
    unsized.fileSize = 0;
    const std::string unsizedBytes = WriteBmp(unsized);
    ASSERT_NE(ReadBmp(unsizedBytes, error), nullptr) << error;
    const size_t pixelStart = bytes.size() - sound.pixels.size();
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(ReadBmp(bytes.substr(0, cut), error), nullptr);
      PictureRef p = ReadBmp(unsizedBytes.substr(0, cut), error);
      if (cut <= pixelStart) {
        EXPECT_EQ(p, nullptr);
      }
    }
  }
}

TEST(PictureTest, MakePictureChecksItsSize) {
  EXPECT_NE(MakePicture(2, 1, std::vector<uint8_t>(6)), nullptr);
  EXPECT_EQ(MakePicture(2, 1, std::vector<uint8_t>(5)), nullptr);
  EXPECT_EQ(MakePicture(0, 1, {}), nullptr);
  EXPECT_EQ(MakePicture(kMaxPictureSide + 1, 1, std::vector<uint8_t>((kMaxPictureSide + 1) * 3)),
            nullptr);
  PictureRef p = MakePicture(1, 2, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(p->Row(1)[0], 4);
}

TEST(PictureRegistryTest, HandsOutNonZeroIdsUntilForgotten) {
  PictureRef a = MakePicture(1, 1, {1, 2, 3});
  PictureRef b = MakePicture(1, 1, {4, 5, 6});
  const uint32_t ida = RegisterPicture(a);
  const uint32_t idb = RegisterPicture(b);
  const uint32_t ida2 = RegisterPicture(a);
  EXPECT_NE(ida, 0u);
  EXPECT_NE(idb, 0u);
  EXPECT_NE(ida, idb);
  EXPECT_NE(ida, ida2);
  EXPECT_EQ(FindPicture(ida), a);
  EXPECT_EQ(FindPicture(idb), b);
  ForgetPicture(ida);
  EXPECT_EQ(FindPicture(ida), nullptr);
  EXPECT_EQ(FindPicture(ida2), a);
  ForgetPicture(ida);  // twice: nothing
  ForgetPicture(idb);
  ForgetPicture(ida2);
  EXPECT_EQ(FindPicture(0), nullptr);
  EXPECT_EQ(RegisterPicture(nullptr), 0u);
}

TEST(PictureRegistryTest, IdsStayUniqueAcrossThreads) {
  PictureRef p = MakePicture(1, 1, {1, 2, 3});
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<uint32_t>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        ids[t].push_back(RegisterPicture(p));
        if (i % 3 == 0) ForgetPicture(RegisterPicture(p));
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<uint32_t> all;
  for (const auto& list : ids) {
    for (uint32_t id : list) {
      EXPECT_NE(id, 0u);
      EXPECT_EQ(FindPicture(id), p);
      all.insert(id);
      ForgetPicture(id);
    }
  }
  EXPECT_EQ(all.size(), size_t{kThreads * kEach});
}

}  // namespace
}  // namespace kq::platform

namespace kq::platform {
namespace {

// Dialogs show only the Windows 3 form of at most 24 bits per pixel; what
// they accept goes through the same checks as every other BMP.
TEST(DialogBmpReaderTest, AcceptsTheWindows3FormUpTo24Bits) {
  struct Case {
    const char* name;
    uint32_t infoSize;
    uint16_t bits;
    bool accepted;
  } cases[] = {
      {"1 bit", 40, 1, true},        {"4 bits", 40, 4, true},       {"8 bits", 40, 8, true},
      {"16 bits", 40, 16, true},     {"24 bits", 40, 24, true},     {"32 bits", 40, 32, false},
      {"core header", 12, 8, false}, {"V4 header", 108, 24, false}, {"V5 header", 124, 24, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec spec;
    spec.infoSize = c.infoSize;
    spec.width = 16;
    spec.height = 2;
    spec.bitCount = c.bits;
    std::vector<uint32_t> values(32);
    if (c.bits <= 8) {
      // A full palette of 2^bits entries; the pixels use every index they can.
      for (uint32_t i = 0; i < (1u << c.bits); ++i) spec.palette.push_back(0x010203 * i);
      for (size_t i = 0; i < values.size(); ++i) values[i] = i % spec.palette.size();
    } else {
      for (size_t i = 0; i < values.size(); ++i) values[i] = c.bits == 24 ? 0x102030 * i : i;
    }
    spec.pixels = EncodeBmpRows(spec, values);
    std::string error;
    PictureRef p = ReadDialogBmp(WriteBmp(spec), error);
    EXPECT_EQ(p != nullptr, c.accepted) << error;
    if (!c.accepted) {
      EXPECT_NE(error, "");
      continue;
    }
    if (c.bits == 4) {
      // Sixteen colours, each pixel its own palette entry.
      std::vector<uint32_t> px = PixelsOf(*p);
      for (size_t i = 0; i < px.size(); ++i) EXPECT_EQ(px[i], spec.palette[i % 16]) << i;
    }
  }
}

TEST(DialogBmpReaderTest, RefusesDamagedFilesItAccepts) {
  std::string error;
  EXPECT_EQ(ReadDialogBmp("", error), nullptr);
  EXPECT_EQ(ReadDialogBmp("BM", error), nullptr);
  EXPECT_EQ(ReadDialogBmp(std::string("GIF89a") + std::string(60, '\0'), error), nullptr);
  BmpSpec spec;
  spec.width = 5;
  spec.height = 3;
  spec.pixels = EncodeBmpRows(spec, std::vector<uint32_t>(15, 0xFF0000));
  const std::string sound = WriteBmp(spec);
  ASSERT_NE(ReadDialogBmp(sound, error), nullptr) << error;
  for (size_t cut = 0; cut < sound.size(); ++cut)
    EXPECT_EQ(ReadDialogBmp(sound.substr(0, cut), error), nullptr) << cut;
  spec.pixelOffset = 4000;
  EXPECT_EQ(ReadDialogBmp(WriteBmp(spec), error), nullptr);
  spec.pixelOffset.reset();
  spec.width = 100000;
  EXPECT_EQ(ReadDialogBmp(WriteBmp(spec), error), nullptr);
  EXPECT_NE(error, "");
}

}  // namespace
}  // namespace kq::platform
