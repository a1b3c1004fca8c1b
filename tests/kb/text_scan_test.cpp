/*
 * Pins down the text helpers with small tables of literal input: the delimiter scan, whose pointer
 * results are turned into offsets for comparing, and the checks and conversions for names, blanks,
 * booleans and XML text.
 */
#include "server/kb/items/text_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace kq::kb {
namespace {

TEST(TextScanTest, ScanToDelimiter) {
  // A scan without a limit that finds nothing returns the terminating NUL, a limited one returns
  // nullptr: in "abc" limit 2 stops short of the c at offset 2, limit 3 reaches it.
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

// Blanks around a name are accepted, blanks inside it are not.
TEST(TextScanTest, NamesBlanksAndBooleans) {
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

TEST(TextScanTest, EncodeXmlEntities) {
  EXPECT_EQ(EncodeXmlEntities("a<b & c"), "a&lt;b &amp; c");
  // Byte 0xB0 has to be taken as unsigned to come out as 176.
  EXPECT_EQ(EncodeXmlEntities("\"'%>\xB0"), "&quot;&apos;&#37;&gt;&#176;");
  // Existing entities are encoded again, so text must pass through only once.
  EXPECT_EQ(EncodeXmlEntities("&lt;"), "&amp;lt;");
}

}  // namespace
}  // namespace kq::kb
