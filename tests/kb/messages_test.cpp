#include "server/kb/store/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "server/kb/store/error_log.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

TEST(MessagesTest, CatalogueNumberingAndGaps) {
  EXPECT_EQ(MessageCount(), 155u);
  int present = 0;
  for (int n = 65100; n < 65320; ++n) {
    bool inRange = n >= 65120 && n <= 65295;
    bool gap = (n >= 65125 && n <= 65135) || (n >= 65280 && n <= 65289);
    EXPECT_EQ(HasMessage(n), inRange && !gap) << n;
    present += HasMessage(n);
  }
  EXPECT_EQ(present, 155);
  EXPECT_EQ(Message(65120), "Text");
  EXPECT_EQ(Message(65124), "\r\nThe outcome of $1 is");
  EXPECT_EQ(Message(65159), "SHARE$1.~~~");
  EXPECT_EQ(Message(65206), "Invalid comparitor");
  EXPECT_EQ(Message(65279), "Error during DDEpoke");
  EXPECT_EQ(Message(65290), "= expected");
  EXPECT_EQ(Message(65295), "Error loading knowledge object");
  EXPECT_TRUE(Message(65130).empty());
}

TEST(MessagesTest, FillMessageParams) {
  struct {
    const char* message;
    const char* first;
    const char* second;
    const char* expected;
  } cases[] = {
      {"Error: $1\r\nObject: $2", "Bad", "Colour", "Error: Bad\r\nObject: Colour"},
      {"No placeholders", "x", "y", "No placeholders"},
      {"$1 has been executed", "run $1 now", "", "run $1 now has been executed"},
      {"$1", "a$2b", "Z", "aZb"},
      {"$2$1$2", "1", "2", "212"},
      {"$1 and $1", "", "", " and "},
      {"$$1$", "x", "", "$x$"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FillMessageParams(c.message, c.first, c.second), c.expected) << c.message;
  EXPECT_EQ(FormatMessage(65274, "/tmp/x"), "Cannot open file : /tmp/x");
}

TEST(ErrorLogTest, AppendsLinesInTheConfiguredFolder) {
  testing::TempDir dir;
  std::string saved = platform::DriveRoot();
  platform::SetDriveRoot(dir.path());
  AppendErrorLog("first");
  AppendErrorLog("second");
  EXPECT_EQ(ErrorLogPath(), dir.File("KqKB.log"));
  std::ifstream f(dir.File("KqKB.log"), std::ios::binary);
  std::stringstream content;
  content << f.rdbuf();
  EXPECT_EQ(content.str(), "first\r\nsecond\r\n");

  // A folder that cannot be written: silent, nothing raised, nothing written.
  platform::SetDriveRoot(dir.File("no/such/folder"));
  EXPECT_NO_THROW(AppendErrorLog("lost"));
  EXPECT_FALSE(std::filesystem::exists(dir.File("no/such/folder/KqKB.log")));
  platform::SetDriveRoot(saved);
}

}  // namespace
}  // namespace kq::kb
