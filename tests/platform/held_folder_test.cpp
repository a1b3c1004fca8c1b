// A folder held by a descriptor and named through it: the name is absolute
// ASCII, leads into the folder whatever the current folder becomes and
// whatever bytes the folder's own name has, and names nothing once let go.
#include "platform/held_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HeldFolderTest, TheNameLeadsIntoTheFolderWhateverTheCurrentFolder) {
  testing::TempDir dir;
  const fs::path saved = fs::current_path();
  // Three names that are awkward as engine text: Cyrillic letters that Windows-1252 lacks, a lone
  // byte 0xE9 that is not valid UTF-8, and a backslash that could be taken for a separator.
  const std::string owns[] = {
      "\xD0\xA0\xD0\xB0\xD0\xB1\xD0\xBE\xD1\x87\xD0\xB8\xD0\xB9 \xD1\x81\xD1\x82\xD0\xBE\xD0\xBB",
      "Caf\xE9", "a\\b"};
  for (const std::string& own : owns) {
    SCOPED_TRACE(own);
    fs::create_directories(dir.File(own));
    dir.Write(own + "/beside.txt", own);
    // A relative folder is taken from the current folder when it is opened.
    fs::current_path(dir.path());
    HeldFolder folder;
    ASSERT_TRUE(folder.Open(own));
    // The folder was opened by a relative name. Moving away shows that the descriptor, not the
    // current folder, now leads to it.
    fs::current_path("/");
    const std::string name = folder.name();
    EXPECT_TRUE(name.starts_with("/proc/" + std::to_string(::getpid()) + "/fd/")) << name;
    EXPECT_TRUE(name.ends_with("/")) << name;
    EXPECT_EQ(ReadAll(name + "beside.txt"), own);
    EXPECT_TRUE(folder.Holds(name + "beside.txt"));
    // Holds goes by the form of the path: the same file under its ordinary path does not count as
    // held.
    EXPECT_FALSE(folder.Holds(dir.File(own) + "/beside.txt"));
    EXPECT_EQ(folder.Where(), dir.File(own));

    // Moved on, the folder goes with the holder; let go, the name is gone.
    HeldFolder moved = std::move(folder);
    // The moved-from holder is looked at on purpose. It must have given up the descriptor, or two
    // holders would answer for the same one.
    EXPECT_FALSE(folder.held());
    EXPECT_EQ(folder.name(), "");
    EXPECT_EQ(moved.name(), name);
    moved.Close();
    EXPECT_FALSE(moved.held());
    struct stat info {};
    // Closing the descriptor removes its entry under /proc, so the old name no longer leads to the
    // file even though the file is still on disk.
    EXPECT_NE(::stat((name + "beside.txt").c_str(), &info), 0);
  }
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  fs::current_path(saved);

  HeldFolder missing;
  EXPECT_FALSE(missing.Open(dir.File("absent")));
  // Callers learn the reason from errno, so Open must leave it as the failed system call set it:
  // no such entry here, and something that is not a folder below.
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(missing.Open(dir.Write("file.txt", "x")));
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(missing.name(), "");
}

TEST(HeldFolderTest, DescriptorFoldersAreRecognisedByTheirWholeForm) {
  const struct {
    const char* path;
    const char* folder;
  } cases[] = {
      {"/proc/self/fd/7/app.kqa", "/proc/self/fd/7/"},
      {"/proc/4242/fd/12/sub/app.kqa", "/proc/4242/fd/12/"},
      {"/proc/self/fd/7/", "/proc/self/fd/7/"},
      {"/proc/self/fd/7", ""},
      {"/proc/self/fd/-1/app.kqa", ""},
      {"/proc/self/fd//app.kqa", ""},
      {"/proc/x/fd/7/app.kqa", ""},
      {"/proc/self/fdx/7/app.kqa", ""},
      {"proc/self/fd/7/app.kqa", ""},
      {"/home/u/proc/self/fd/7/app.kqa", ""},
  };
  // The path has to start with /proc/, a process number or "self", /fd/, a descriptor number and a
  // closing slash. What follows is cut off, so "/proc/4242/fd/12/sub/app.kqa" gives
  // "/proc/4242/fd/12/", while "/proc/self/fd/7" without its slash gives nothing.
  for (const auto& c : cases) EXPECT_EQ(DescriptorFolderOf(c.path), c.folder) << c.path;
}

TEST(HeldFolderTest, HowAPathReachesEngineText) {
  const struct {
    const char* native;
    EngineReach reach;
    const char* text;  // Windows-1252
    const char* folder;
  } cases[] = {
      {"/home/u/Caf\xC3\xA9/app.kqa", EngineReach::kWhole, "/home/u/Caf\xE9/app.kqa", ""},
      {"/home/u/\xD0\xA0\xD0\xB0\xD0\xB1/Z\xC3\xBCrich.kqa", EngineReach::kThroughFolder,
       "Z\xFCrich.kqa", "/home/u/\xD0\xA0\xD0\xB0\xD0\xB1"},
      {"rel/\xF0\x9F\x9A\x80/app.kqa", EngineReach::kThroughFolder, "app.kqa",
       "rel/\xF0\x9F\x9A\x80"},
      {"/home/u/Caf\xE9/app.kqa", EngineReach::kThroughFolder, "app.kqa", "/home/u/Caf\xE9"},
      {"/home/u/Caf\xE9/\xE9.kqa", EngineReach::kUnfit, "", ""},
      {"/home/u/\xD0\xA0/\xE6\x96\x87.kqa", EngineReach::kUnfit, "", ""},
      {"/home/u/\xD0\xA0/", EngineReach::kUnfit, "", ""},
      {"\xD0\xA0.kqa", EngineReach::kUnfit, "", ""},
  };
  // A path that converts completely is kWhole. If just the file name converts, the result is
  // kThroughFolder, with the name as engine text and the folder in its native bytes. It is kUnfit
  // if the name cannot be held or is absent, as after a closing slash.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.native);
    // Both outputs start with old content, so the empty strings expected for kUnfit prove that
    // they are cleared.
    std::string text = "stale", folder = "stale";
    EXPECT_EQ(ReachFromEngine(c.native, text, folder), c.reach);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(folder, c.folder);
  }
  std::string text, folder;
  // The length of 9 keeps the zero byte and the "c" after it in the string. Without it the path
  // would end at "b", which converts well and would be reached through its folder.
  EXPECT_EQ(ReachFromEngine(std::string("/a/\xD0\xA0/b\0c", 9), text, folder), EngineReach::kUnfit);
}

}  // namespace
}  // namespace kq::platform
