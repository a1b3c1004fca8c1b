// The display-metrics service: its defaults, colour resolution and the scoped
// override tests use.
#include "platform/display_metrics.h"

#include <gtest/gtest.h>

namespace kq::platform {
namespace {

TEST(DisplayMetricsTest, DefaultsAreAClassic1024By768Desktop) {
  const DisplayMetrics m = CurrentDisplayMetrics();
  EXPECT_EQ(m, DisplayMetrics{});
  EXPECT_EQ(m.screenWidth, 1024);
  EXPECT_EQ(m.screenHeight, 768);
  EXPECT_EQ(m.captionHeight, 18);
  EXPECT_EQ(m.horizontalScrollBarHeight, 16);
  EXPECT_EQ(m.verticalScrollBarWidth, 16);
  // By the Windows convention a negative font height gives the character height in pixels; a
  // positive one would be the height of the whole cell.
  EXPECT_EQ(m.defaultGuiFont.height, -11);
  EXPECT_EQ(m.defaultGuiFont.weight, 400);
  EXPECT_EQ(m.defaultGuiFont.faceName, "MS Shell Dlg");
  // A Windows LOGFONT has room for 32 characters including the closing zero, so a face name has to
  // be shorter than that.
  EXPECT_LT(m.defaultGuiFont.faceName.size(), 32u);
  // Colours are in the Windows order, blue, green, red from the high byte down: red is 0xD4 here
  // and blue 0xC8.
  EXPECT_EQ(SystemColour(kColourButtonFace), 0xC8D0D4u);
  EXPECT_EQ(SystemColour(kColourWindow), 0xFFFFFFu);
  EXPECT_EQ(SystemColour(kColourWindowText), 0x000000u);
}

TEST(DisplayMetricsTest, ResolvesSystemColoursByTheirLowByte) {
  DisplayMetrics m;
  // Gives each index its own colour, so a wrong lookup shows. Index 15 becomes 0x0F0007, and the
  // added 7 keeps index 0 apart from the 0 that an index beyond the table gives.
  for (int i = 0; i < kSystemColourCount; ++i) m.systemColours[i] = 0x010000u * i + 7;
  ScopedDisplayMetrics scope(m);
  struct Case {
    uint32_t stored, want;
  } cases[] = {
      {0xFF00000F, 0x0F0007},                          // the stored form of a system colour
      {0x8000000F, 0x0F0007},                          // the form applications give
      {0xFF000000, 0x000007}, {0xFF00001E, 0x1E0007},  // the last index
      {0xFF00001F, 0},                                 // beyond the table, as Windows
      {0xFF0000FF, 0},        {0x000000FF, 0x0000FF},  // plain colours unchanged
      {0x00123456, 0x123456}, {0x00FFFFFF, 0xFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveColour(c.stored), c.want) << std::hex << c.stored;
  EXPECT_EQ(SystemColour(-1), 0u);
  EXPECT_EQ(SystemColour(kSystemColourCount), 0u);
}

TEST(DisplayMetricsTest, ScopedOverridesNestAndRestore) {
  const DisplayMetrics before = CurrentDisplayMetrics();
  {
    DisplayMetrics outer;
    outer.screenWidth = 800;
    outer.screenHeight = 600;
    outer.captionHeight = 25;
    ScopedDisplayMetrics a(outer);
    EXPECT_EQ(CurrentDisplayMetrics().screenWidth, 800);
    {
      DisplayMetrics inner = outer;
      inner.verticalScrollBarWidth = 20;
      inner.defaultGuiFont.faceName = "Tahoma";
      inner.systemColours[kColourButtonFace] = 0x123456;
      ScopedDisplayMetrics b(inner);
      EXPECT_EQ(CurrentDisplayMetrics(), inner);
      EXPECT_EQ(ResolveColour(0xFF00000F), 0x123456u);
    }
    // The end of the inner scope brings back the outer override, not the defaults.
    EXPECT_EQ(CurrentDisplayMetrics(), outer);
  }
  EXPECT_EQ(CurrentDisplayMetrics(), before);
}

}  // namespace
}  // namespace kq::platform
