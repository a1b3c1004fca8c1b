#include "server/kb/items/item_id.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_encoding.h"

namespace kq::kb {
namespace {

TEST(ItemIdTest, ComparisonIgnoresTheFirstInteger) {
  EXPECT_TRUE(SameItemId({7, 5, 0}, {9, 5, 0}));
  EXPECT_FALSE(SameItemId({0, 5, 1}, {0, 5, 2}));
  EXPECT_TRUE(IsEmptyItemId({3, 0, 0}));
  EXPECT_FALSE(IsEmptyItemId({0, 0, 1}));
  EXPECT_TRUE(IsFullItemId({0, 5, 2}));
  EXPECT_FALSE(IsFullItemId({1, 5, 2}));
  EXPECT_FALSE(IsFullItemId({0, 5, 0}));
  EXPECT_EQ(ItemIdToText({-1, 20, 3}), "-1,20,3");
}

TEST(ItemIdTest, Lists) {
  TItemIdList list;
  AddItemId(list, {0, 5, 0}, true);
  AddItemId(list, {4, 5, 0}, true);  // differs only in A: already present
  EXPECT_EQ(list.size(), 1u);
  AddItemId(list, {0, 6, 0}, false);
  AddItemId(list, {1, 5, 0}, false);  // not unique: added
  ASSERT_EQ(list.size(), 3u);
  RemoveItemId(list, {0, 5, 0});  // only the first of the two
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].b, 6);
  EXPECT_EQ(list[1].a, 1);
  RemoveItemId(list, {0, 99, 0});
  EXPECT_EQ(list.size(), 2u);
  FreeItemIdList(list);
  EXPECT_TRUE(list.empty());
}

TEST(ItemIdTest, ParseItemId) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"1,2,3", "1,2,3"},  {" 1, 2, 3 ", "1,2,3"},       {"-4,+5,0", "-4,5,0"}, {"1,2", "0,0,0"},
      {"1 ,2,3", "0,0,0"}, {"x,2,3", "0,0,0"},           {"1,2,3,4", "0,0,0"},  {"", "0,0,0"},
      {"1,,3", "0,0,0"},   {"1,2,99999999999", "0,0,0"},
  };
  for (const auto& c : cases) {
    TItemId id{9, 9, 9};
    ParseItemId(c.text, id);
    EXPECT_EQ(ItemIdToText(id), c.expected) << '"' << c.text << '"';
  }
}

TEST(ItemIdTest, ScanToDelimiter) {
  struct Case {
    const char* text;
    int flags;
    const char* delims;
    int limit;
    long expected;  // offset of the result, -1 for nullptr
  } cases[] = {
      {"f(a,b),c", kScanMatchEqual, ",", -1, 6},
      {"'a,b',c", kScanMatchEqual, ",", -1, 5},
      {"abc", kScanMatchEqual, ",", -1, 3},  // the terminating NUL
      {"abc", kScanMatchEqual, "c", 2, -1},
      {"abc", kScanMatchEqual, "c", 3, 2},
      {"x[1,2],y", kScanMatchEqual, ",", -1, 6},
      {"(a'),b", kScanMatchEqual, ",", -1, 4},  // quotes are not tracked inside ( )
      {"  name", kScanMatchDiffer, " ", -1, 2},
      {"ab TO c", kScanMatchEqual | kScanWordBoundary, "T", -1, 3},
      {"aTO b", kScanMatchEqual | kScanWordBoundary, "T", -1, 5},
      {"Tx", kScanMatchEqual | kScanWordBoundary, "T", -1, 0},  // first char is after a boundary
      {"@A @B (x@) @C", kScanMatchEqual | kScanSkipByAtCount, "@", -1, 13},
      {"a@b\n@c", kScanMatchEqual | kScanSkipByAtCount, "@", -1, 4},
  };
  for (const Case& c : cases) {
    const char* r = ScanToDelimiter(c.text, c.flags, c.delims, c.limit);
    long offset = r ? static_cast<long>(r - c.text) : -1;
    EXPECT_EQ(offset, c.expected) << '"' << c.text << '"';
  }
  EXPECT_EQ(ScanToDelimiter(nullptr, kScanMatchEqual, ",", -1), nullptr);
}

TEST(ItemIdTest, NamesBlanksAndBooleans) {
  struct {
    const char* s;
    bool valid;
  } names[] = {{"_x1", true},  {"Colour", true}, {" Colour ", true}, {"1x", false},
               {"a-b", false}, {"   ", false},   {"", false},        {"a b", false}};
  for (const auto& n : names) EXPECT_EQ(IsValidName(n.s), n.valid) << '"' << n.s << '"';
  EXPECT_TRUE(IsBlank(std::string("\t\r\n \x01", 5)));
  EXPECT_FALSE(IsBlank(" x "));
  EXPECT_STREQ(BoolToText(true), "TRUE");
  EXPECT_STREQ(BoolToText(false), "FALSE");
}

TEST(ItemIdTest, EncodeXmlEntities) {
  EXPECT_EQ(EncodeXmlEntities("a<b & c"), "a&lt;b &amp; c");
  EXPECT_EQ(EncodeXmlEntities("\"'%>\xB0"), "&quot;&apos;&#37;&gt;&#176;");
  EXPECT_EQ(EncodeXmlEntities("&lt;"), "&amp;lt;");
}

TEST(ItemIdTest, WideToStringStopsAtEmbeddedNul) {
  std::u16string wide = u"abc";
  wide += u'\0';
  wide += u"def";
  EXPECT_EQ(platform::WideToString(wide), "abc");
  EXPECT_EQ(platform::WideToString(u"\u20AC\u00E9\u4E2D"), "\x80\xE9?");
  EXPECT_EQ(platform::StringToWide("\x80\xE9"), u"\u20AC\u00E9");
}

}  // namespace
}  // namespace kq::kb
