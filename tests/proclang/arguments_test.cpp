// Cutting argument texts into arguments.
#include "server/proclang/arguments.h"

#include <gtest/gtest.h>

#include <string>

namespace kq::proclang {
namespace {

// A word separator matches in either case, but only between blanks, brackets or the ends of the
// view: "(A)TO(B)" is cut, while "ATO B" and "A TOO B" are not. A tab does not count as a blank
// here.
TEST(NextArgumentTest, CutsAtTheSeparatorOutsideBracketsAndQuotes) {
  struct Case {
    std::string text;
    std::string separator;
    bool found;
    std::string argument;
    std::string rest;
  };
  const Case cases[] = {
      {"X = 1", "=", true, "X ", " 1"},
      {"1 TO 10 STEP 2", "TO", true, "1 ", " 10 STEP 2"},
      {"1 to 10", "TO", true, "1 ", " 10"},
      {"1 To 10", "to", true, "1 ", " 10"},
      {"'a,b',c", ",", true, "'a,b'", "c"},
      {"f(a,b),c", ",", true, "f(a,b)", "c"},
      {"x[1,2],c", ",", true, "x[1,2]", "c"},
      {"(A TO B) TO C", "TO", true, "(A TO B) ", " C"},
      {"(A)TO(B)", "TO", true, "(A)", "(B)"},
      {"TO 5", "TO", true, "", " 5"},
      {"ATO B", "TO", false, "", ""},
      {"A TOO B", "TO", false, "", ""},
      {"A\tTO B", "TO", false, "", ""},
      {"A TO\tB", "TO", false, "", ""},
      {"A TO", "TO", true, "A ", ""},
      {"1 TO 10", "STEP", false, "", ""},
      {"a b", " ", true, "a", "b"},
      {"noseparator", ",", false, "", ""},
      {"", ",", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string buffer = c.text;
    const char* view = buffer.c_str();
    uint16_t length = static_cast<uint16_t>(buffer.size());
    const char* argument = view;
    // A value no case expects, so that a failed call must be seen to write 0.
    uint16_t argumentLength = 99;
    bool found = NextArgument(view, length, c.separator, argument, argumentLength);
    ASSERT_EQ(found, c.found) << c.text;
    if (found) {
      // The argument starts where the view started, and the view moves on past the separator.
      // Blanks stay on both sides: "1 TO 10" gives "1 " and leaves " 10".
      EXPECT_EQ(argument, buffer.c_str()) << c.text;
      EXPECT_EQ(std::string(argument, argumentLength), c.argument) << c.text;
      EXPECT_EQ(std::string(view, length), c.rest) << c.text;
    } else {
      EXPECT_EQ(argument, nullptr) << c.text;
      EXPECT_EQ(argumentLength, 0) << c.text;
      // When nothing is found the view is left alone, so a caller can still take all of it as the
      // last argument.
      EXPECT_EQ(view, buffer.c_str()) << c.text;
      EXPECT_EQ(length, buffer.size()) << c.text;
    }
  }
}

TEST(NextArgumentTest, NeverReadsPastTheView) {
  // The view ends inside "TO"; the characters after it are not part of it.
  std::string buffer = "A TO B";
  const char* view = buffer.c_str();
  // The T at the end of the view matches the first letter of the separator, but the O lies outside
  // and must not complete it.
  uint16_t length = 3;  // "A T"
  const char* argument = nullptr;
  uint16_t argumentLength = 0;
  EXPECT_FALSE(NextArgument(view, length, "TO", argument, argumentLength));
  // A separator that lies wholly beyond the view does not count either.
  length = 1;  // "A"
  EXPECT_FALSE(NextArgument(view, length, " ", argument, argumentLength));
}

TEST(NextArgumentTest, ThirtyTwoBitViewsCutTheSameWay) {
  std::string buffer = "name, 'x,y' , z";
  const char* view = buffer.c_str();
  uint32_t length = static_cast<uint32_t>(buffer.size());
  const char* argument = nullptr;
  uint32_t argumentLength = 0;
  // Successive calls walk the same view. The comma inside the quotes is passed over, and the last
  // piece stays in the view because no separator follows it.
  ASSERT_TRUE(NextArgument32(view, length, ",", argument, argumentLength));
  EXPECT_EQ(std::string(argument, argumentLength), "name");
  ASSERT_TRUE(NextArgument32(view, length, ",", argument, argumentLength));
  EXPECT_EQ(std::string(argument, argumentLength), " 'x,y' ");
  EXPECT_EQ(std::string(view, length), " z");
}

// Separators inside brackets or quotes are skipped, so "f(a b),c" gives the comma. A text with no
// separator at all, the empty one included, gives a blank.
TEST(FirstArgumentSeparatorTest, CommaOrSpaceWhicheverComesFirst) {
  const std::pair<std::string, char> cases[] = {
      {"a,b c", ','}, {"a b,c", ' '}, {"abc", ' '}, {"f(a b),c", ','}, {"'a b',c", ','}, {"", ' '},
  };
  for (const auto& [text, separator] : cases)
    EXPECT_EQ(FirstArgumentSeparator(text.c_str(), static_cast<uint16_t>(text.size())), separator)
        << text;
}

// Blanks and tabs are ignored around the name but not within it, and case matters. A match sets
// the value to 0, while a refusal leaves the caller's value as it was.
TEST(IsEngineWindowNameTest, ExactNameWithBlanksAround) {
  uint64_t value = 0xFFFF;
  const std::string blanks = "  KQ_WINDOW\t";
  EXPECT_TRUE(IsEngineWindowName(blanks.c_str(), static_cast<uint16_t>(blanks.size()), value));
  EXPECT_EQ(value, 0u);
  value = 7;
  for (std::string other : {"kq_window", "KQ_WINDOWS", "KQ_ WINDOW", ""})
    EXPECT_FALSE(IsEngineWindowName(other.c_str(), static_cast<uint16_t>(other.size()), value))
        << other;
  EXPECT_EQ(value, 7u);
}

}  // namespace
}  // namespace kq::proclang
