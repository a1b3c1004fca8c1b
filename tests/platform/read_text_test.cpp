// Text read from files: UTF-8 where the bytes are UTF-8, Windows-1252
// otherwise, and a character engine text cannot hold refused by name.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"

namespace kq::platform {
namespace {

TEST(ReadTextToEngine, TakesUtf8WhereTheBytesAreUtf8AndRefusesByName) {
  const struct {
    std::string bytes;
    ReadText kind;
    std::string text;  // engine text
    char32_t refused;
  } cases[] = {
      {"plain ?", ReadText::kUtf8, "plain ?", 0},
      {"Anna M\xC3\xBCller \xE2\x82\xAC", ReadText::kUtf8, "Anna M\xFCller \x80", 0},
      {"Anna M\xFCller \x80", ReadText::kWindows1252, "Anna M\xFCller \x80", 0},
      {"caf\xC3", ReadText::kWindows1252, "caf\xC3", 0},  // cut inside a character
      {"\xD0\x96ukov", ReadText::kUnmappable, "", U'\u0416'},
      {"ok \xF0\x9F\x98\x80", ReadText::kUnmappable, "", U'\U0001F600'},
  };
  for (const auto& c : cases) {
    std::string out = "old";
    char32_t refused = 1;
    EXPECT_EQ(ReadTextToEngine(c.bytes, out, refused), c.kind) << c.bytes;
    EXPECT_EQ(out, c.text) << c.bytes;
    EXPECT_EQ(refused, c.refused) << c.bytes;
  }
  EXPECT_EQ(CharacterName(U'\u0416'), "U+0416");
  EXPECT_EQ(CharacterName(U'\U0001F600'), "U+1F600");
}

}  // namespace
}  // namespace kq::platform
