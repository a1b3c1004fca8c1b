/*
 * Checks how Windows face names become families installed here, and how a comma-separated font
 * record turns into a QFont with its face mapped the same way.
 */
#include "client/widgets/fonts.h"

#include <gtest/gtest.h>

#include <QFontInfo>

#include "client/widgets/reply_fields.h"

namespace bremox::widgets {
namespace {

TEST(FontsTest, WindowsFacesMapToMetricCompatibleFamilies) {
  struct Row {
    std::string face;
    const char* family;
  };
  // The lower-case "arial" must still match, and a face without a substitute, such as DejaVu Sans,
  // comes back unchanged.
  const Row rows[] = {{"MS Sans Serif", "Liberation Sans"},
                      {"arial", "Liberation Sans"},
                      {"Times New Roman", "Liberation Serif"},
                      {"Courier New", "Liberation Mono"},
                      {"DejaVu Sans", "DejaVu Sans"}};
  for (const auto& r : rows) {
    EXPECT_EQ(MapFaceName(r.face), r.family) << r.face;
    // The family is installed: what is drawn is that face, not a fallback.
    EXPECT_EQ(QFontInfo(FontOf(-11, false, false, false, false, r.face)).family(), r.family);
  }
}

TEST(FontsTest, FontRecords) {
  // Height -16 gives 16 pixels; the flags 1,0,1 that follow give bold, not italic, underlined.
  std::string text = "-16,1,0,1,0,Courier New,next";
  QFont f = ReadFontRecord(text);
  EXPECT_EQ(f.pixelSize(), 16);
  EXPECT_TRUE(f.bold());
  EXPECT_FALSE(f.italic());
  EXPECT_TRUE(f.underline());
  EXPECT_EQ(f.family(), "Liberation Mono");
  // The reader removes the fields it used from the caller's string, so the next read starts right
  // after the record.
  EXPECT_EQ(text, "next");
  std::string system = "12,0,0,0,0,";
  EXPECT_EQ(ReadFontRecord(system).family(), "Liberation Sans");
  // A height that is not a number throws instead of yielding some default size.
  std::string bad = "x,0,0,0,0,Arial";
  EXPECT_THROW(ReadFontRecord(bad), ConversionError);
}

}  // namespace
}  // namespace bremox::widgets
