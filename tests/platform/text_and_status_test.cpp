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
