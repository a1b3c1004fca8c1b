/*
 * Checks that shortening a text for a message keeps a true beginning and end of it around "..." at
 * exactly the allowed length, and that asking for the process umask changes nothing.
 */
#include "client/control/deploy/deploy_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

namespace bremox::control {
namespace {

TEST(MessageQuote, LongTextsKeepBothEndsWithinTheLength) {
  struct Case {
    size_t size;
    size_t max;
  } cases[] = {{0, 20}, {19, 20}, {20, 20}, {21, 20}, {2000, 20}, {120000, kMessageQuoteLength}};
  for (const Case& c : cases) {
    std::string text;
    // The text is letters only, so a "..." found in the result can only come from the shortening.
    for (size_t i = 0; i < c.size; ++i) text += static_cast<char>('a' + i % 26);
    std::string quoted = ShortenForMessage(text, c.max);
    if (c.size <= c.max) {
      EXPECT_EQ(quoted, text) << c.size;
      continue;
    }
    EXPECT_EQ(quoted.size(), c.max) << c.size;
    size_t dots = quoted.find("...");
    ASSERT_NE(dots, std::string::npos) << quoted;
    EXPECT_EQ(text.substr(0, dots), quoted.substr(0, dots)) << quoted;
    std::string tail = quoted.substr(dots + 3);
    EXPECT_FALSE(tail.empty()) << quoted;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << quoted;
  }
}

TEST(CurrentUmask, ReadsTheProcessUmaskAndLeavesIt) {
  // umask() tells the old mask only while setting a new one, so this call also saves the mask
  // restored at the end.
  mode_t saved = ::umask(0);
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{002}, mode_t{0}}) {
    ::umask(mask);
    EXPECT_EQ(CurrentUmask(), mask);
    EXPECT_EQ(::umask(mask), mask);  // unchanged by reading it
  }
  ::umask(saved);
}

}  // namespace
}  // namespace bremox::control
