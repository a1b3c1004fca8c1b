// Text from a database (UTF-16 as drivers hand it) and a driver's messages
// (UTF-8) made engine text: whole, or refused naming the character that
// Windows-1252 cannot hold.
#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"

namespace kq::platform {
namespace {

TEST(WideToEngineText, KeepsEveryWindows1252CharacterAndRefusesTheRestByName) {
  const struct {
    std::u16string wide;
    bool ok;
    std::string text;  // engine text
    char32_t refused;
  } cases[] = {
      {u"\u00E9", true, "\xE9", 0},
      {u"\u20AC", true, "\x80", 0},
      {u"M\u00FCller", true, "M\xFCller", 0},
      {u"Caf\u00E9 \u20AC", true, "Caf\xE9 \x80", 0},
      {u"\u0160\u0081?", true, "\x8A\x81?", 0},  // an unassigned code as its control
      {std::u16string(u"a\0b", 3), true, std::string("a\0b", 3), 0},
      {u"", true, "", 0},
      {u"Tokyo \u65E5\u672C", false, "", 0x65E5},
      {u"x\U0001F600", false, "", 0x1F600},  // a surrogate pair is one character
      {u"x\xD83D", false, "", 0xD83D},       // half of one
      {u"\u0416", false, "", 0x416},
  };
  for (const auto& c : cases) {
    std::string text = "before";
    char32_t refused = 1;
    EXPECT_EQ(WideToEngineText(c.wide, text, refused), c.ok) << c.text;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(refused, c.refused) << c.text;
  }
}

TEST(MessageTextToEngine, ConvertsUtf8AndNamesWhatItCannotHold) {
  const struct {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"no such table: n\xC3\xB6_table", "no such table: n\xF6_table"},
      {"value \xE2\x82\xAC 5", "value \x80 5"},
      {"key (\xE6\x97\xA5) exists", "key (U+65E5) exists"},
      {"Windows-1252 as it is: n\xF6", "Windows-1252 as it is: n\xF6"},  // not UTF-8
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(MessageTextToEngine(c.bytes), c.text);
}

}  // namespace
}  // namespace kq::platform
