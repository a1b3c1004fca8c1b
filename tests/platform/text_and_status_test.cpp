#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/hresult.h"
#include "platform/text_encoding.h"

namespace kq::platform {
namespace {

TEST(TextEncodingTest, Windows1252AndUtf8) {
  // Every byte of the code page survives a trip through UTF-16 and UTF-8.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  EXPECT_EQ(WideToString(StringToWide(all)), all);
  // Each byte has its own character, also one code page sign among many
  // plain letters, and one Latin-1 letter among them.
  for (const char c : {'\x80', '\x9F', '\x81', '\xE9', 'z'}) {
    std::string long_text(1000, 'a');
    long_text[517] = c;
    const std::u16string wide = StringToWide(long_text);
    ASSERT_EQ(wide.size(), long_text.size());
    EXPECT_EQ(wide[517], StringToWide(std::string(1, c))[0]);
    EXPECT_EQ(wide[516], u'a');
    EXPECT_EQ(wide[999], u'a');
  }
  EXPECT_EQ(StringToWide("\x80\x9F\x81\xE9z"), u"\u20AC\u0178\u0081\u00E9z");
  // Written over a text in place: nothing of the old one stays.
  std::u16string room = u"a much longer text than the next";
  StringToWide("\x80z", room);
  EXPECT_EQ(room, u"\u20ACz");
  StringToWide(std::string(40, '\x9F') + '\0' + 'q', room);
  EXPECT_EQ(room, std::u16string(40, u'\u0178') + u'\0' + u'q');
  StringToWide("", room);
  EXPECT_TRUE(room.empty());
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);

  EXPECT_EQ(Cp1252ToUtf8("\x80 caf\xE9"), "\xE2\x82\xAC caf\xC3\xA9");
  struct {
    const char* utf8;
    const char* cp1252;
  } cases[] = {
      {"\xE2\x80\x9Cq\xE2\x80\x9D", "\x93q\x94"},  // curly quotes have 1252 codes
      {"\xE4\xB8\xAD", "?"},                       // no 1252 form
      {"\xF0\x9F\x98\x80x", "?x"},                 // four-byte sequence
      {"\xC3", "?"},                               // cut short
      {"\xFF\xFEz", "??z"},                        // not UTF-8 at all
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252) << c.utf8;
}

// A file name never changes on its way into engine text: what cannot be
// held is refused, not replaced by '?'.
TEST(TextEncodingTest, ExactConversionsRefuseWhatWindows1252CannotHold) {
  struct {
    std::u16string wide;
    bool fits;
    std::string text;
  } cases[] = {
      {u"/home/u/Caf\u00E9/example.kqa", true, "/home/u/Caf\xE9/example.kqa"},
      {u"\u20AC \u0152 ?", true, "\x80 \x8C ?"},  // a real '?' is text
      {u"\u0081", true, "\x81"},                  // an unassigned code keeps its byte
      {u"/\u0420\u0430\u0431\u043E\u0447\u0438\u0439 \u0441\u0442\u043E\u043B", false, ""},
      {u"/\u6587\u4EF6", false, ""},
      {u"\U0001F600", false, ""},
      {std::u16string(u"a\0b", 3), false, ""},  // the engine would read "a"
  };
  for (const auto& c : cases) {
    std::string text = "unchanged";
    EXPECT_EQ(WideToStringExact(c.wide, text), c.fits) << c.text;
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(Utf8ToCp1252Exact(Utf16ToUtf8(c.wide), text), c.fits) << c.text;
    EXPECT_EQ(text, c.text);
  }
  std::string text;
  EXPECT_FALSE(Utf8ToCp1252Exact("caf\xE9", text));  // not UTF-8
}

TEST(TextEncodingTest, Utf8AndUtf16) {
  struct {
    std::string utf8;
    std::u16string utf16;
    bool valid;
  } cases[] = {
      {"", u"", true},
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},  // NULs are text too
      {"caf\xC3\xA9 \xE2\x82\xAC", u"caf\u00E9 \u20AC", true},
      {"\xF0\x9F\x98\x80!", u"\U0001F600!", true},  // a surrogate pair
      {"\xEF\xBF\xBF", u"\uFFFF", true},
      {"\xC3", u"\uFFFD", false},  // cut short
      {"\xE2\x82", u"\uFFFD\uFFFD", false},
      {"\xC0\xAF", u"\uFFFD\uFFFD", false},  // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},            // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // past U+10FFFF
      {"\xFFz", u"\uFFFDz", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    bool valid = !c.valid;
    EXPECT_EQ(Utf8ToUtf16(c.utf8, &valid), c.utf16);
    EXPECT_EQ(valid, c.valid);
    if (c.valid) {
      EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
    }
  }
  // A lone surrogate has no UTF-8 form.
  EXPECT_EQ(Utf16ToUtf8(u"a\xD800"
                        u"b\xDC00"),
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ErrorInfoTest, TakenOnceAndPerThread) {
  SetErrorInfo({u"KqServer", u"Application not loaded"});
  std::thread other([] { EXPECT_FALSE(GetErrorInfo().has_value()); });
  other.join();
  auto info = GetErrorInfo();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->description, u"Application not loaded");
  EXPECT_FALSE(GetErrorInfo().has_value());
  EXPECT_TRUE(Failed(E_FAIL));
  EXPECT_TRUE(Succeeded(S_FALSE));
  EXPECT_EQ(HResultText(DISP_E_UNKNOWNNAME), "Unknown name.");
}

}  // namespace
}  // namespace kq::platform
