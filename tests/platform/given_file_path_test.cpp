// A name a person or host gives names the file of exactly that name when
// there is one; the Windows reading of application text only when there is
// none.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/paths.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

TEST(GivenFilePathTest, TheExactNameFirstThenTheWindowsReading) {
  testing::TempDir dir;
  const std::string before = DriveRoot();
  SetDriveRoot(dir.File("drive"));
  for (const char* folder : {"a\\b", "a/b", "c:", "drive", "Caf\xc3\xa9"})
    std::filesystem::create_directories(dir.File(folder));
  for (const char* file : {"a\\b/app.kqa", "a/b/app.kqa", "x\\y.kqa", "x/y.kqa", "c:/example.kqa",
                           "drive/example.kqa", "a/b/only.kqa", "Caf\xc3\xa9/app.kqa"}) {
    std::filesystem::create_directories(std::filesystem::path(dir.File(file)).parent_path());
    dir.Write(file, "x");
  }
  struct Case {
    std::string name;  // engine text
    std::string native;
  } cases[] = {
      {dir.File("a\\b/app.kqa"), dir.File("a\\b/app.kqa")},  // a folder named a\b
      {dir.File("x\\y.kqa"), dir.File("x\\y.kqa")},          // a file named x\y.kqa
      {dir.File("c:/example.kqa"), dir.File("c:/example.kqa")},
      {dir.File("Caf\xe9/app.kqa"), dir.File("Caf\xc3\xa9/app.kqa")},  // engine text made UTF-8
      // No file has the exact name: read the Windows way.
      {dir.File("a\\b/only.kqa"), dir.File("a/b/only.kqa")},
      {"c:\\EXAMPLE.kqa", dir.File("drive/example.kqa")},
  };
  std::string native;
  for (const Case& c : cases) {
    EXPECT_TRUE(GivenFilePath(c.name, native)) << c.name;
    EXPECT_EQ(native, c.native) << c.name;
  }
  EXPECT_FALSE(GivenFilePath(std::string_view("a\0b", 3), native));
  EXPECT_EQ(native, "");
  SetDriveRoot(before);
}

}  // namespace
}  // namespace kq::platform
