/*
 * Checks item ids, which are triples of integers, and the conversion between wide and byte text.
 * Comparing two ids leaves out the first integer, and so does the uniqueness check when an id is
 * added to a list. Parsing accepts a text as a whole or gives the zero id.
 */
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
  // Unlike the comparison, this check does look at the first integer: it has to be 0, with the
  // other two set.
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

// Blanks may stand before a number and at the end of the text, but not between a number and its
// comma. The long number does not fit in 32 bits and fails the whole id, not just its own part.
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
    // Starts at 9,9,9 so that a failed parse is seen to write zeros and not merely to leave the id
    // alone.
    TItemId id{9, 9, 9};
    ParseItemId(c.text, id);
    EXPECT_EQ(ItemIdToText(id), c.expected) << '"' << c.text << '"';
  }
}

TEST(ItemIdTest, WideToStringStopsAtEmbeddedNul) {
  std::u16string wide = u"abc";
  wide += u'\0';
  wide += u"def";
  EXPECT_EQ(platform::WideToString(wide), "abc");
  // A character without a byte in the target code page becomes a question mark, so converting back
  // would not restore it.
  EXPECT_EQ(platform::WideToString(u"\u20AC\u00E9\u4E2D"), "\x80\xE9?");
  EXPECT_EQ(platform::StringToWide("\x80\xE9"), u"\u20AC\u00E9");
}

}  // namespace
}  // namespace kq::kb
