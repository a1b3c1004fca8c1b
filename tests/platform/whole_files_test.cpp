// The platform's writers of whole files (a file, an INI file, the registry, a
// JPEG picture) under a full disk and a kill at the first write, and its
// readers over what is no regular file of a size they take.
#include "platform/whole_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/class_registry.h"
#include "platform/hresult.h"
#include "platform/ini_file.h"
#include "platform/jpeg_writer.h"
#include "platform/picture.h"
#include "platform/text_encoding.h"
#include "platform/xml.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

constexpr char kOldText[] = "[Old]\r\nKey=the previous file, which must stay whole\r\n";

std::string Contents(const std::string& path) {
  std::string text;
  EXPECT_TRUE(ReadWholeFile(path, text)) << path;
  return text;
}

// The names in the folder other than the old file and the filler.
std::string Leftovers(const std::string& folder) {
  std::string names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != ".." && name != "old.ini" && name != "filler") names += name + " ";
    }
    ::closedir(d);
  }
  return names;
}

void WriteOld(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0640);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, kOldText, sizeof kOldText - 1), static_cast<ssize_t>(sizeof kOldText - 1));
  ::close(fd);
}

// Each writer replaces `path`; false with the reason said when it cannot.
struct Writer {
  const char* what;
  std::function<bool(const std::string& path, std::string& said)> write;
};

std::vector<Writer> Writers() {
  return {
      {"a whole file",
       [](const std::string& path, std::string& said) {
         return WriteWholeFile(path, "new text\r\n", &said);
       }},
      {"an INI file",
       [](const std::string& path, std::string& said) {
         IniFile ini(path);
         const bool ok = ini.WriteString("New", "Key", "value");
         said = ini.writeError();
         return ok;
       }},
      {"the registry",
       [](const std::string& path, std::string& said) {
         ::setenv("KQ_REGISTRY", path.c_str(), 1);
         const HRESULT hr = WriteServerRegistration("{AAAAAAAA-0000-0000-0000-000000000066}",
                                                    "Test.FullDisk", "/lib/none.so", "Both");
         ::unsetenv("KQ_REGISTRY");
         if (const std::optional<ErrorInfo> info = GetErrorInfo())
           said = WideToString(info->description);
         return Succeeded(hr);
       }},
      {"a JPEG picture",
       [](const std::string& path, std::string& said) {
         PictureRef picture = MakePicture(2, 2, std::vector<uint8_t>(12, 128));
         return picture && WriteJpegFile(*picture, path, said);
       }},
  };
}

class WholeFileWritersTest : public ::testing::Test {
 protected:
  // A reader that waits on its file ends the program here, not at the run's timeout.
  void SetUp() override { ::alarm(60); }
  void TearDown() override { ::alarm(0); }
  testing::TempDir dir_;
};

TEST_F(WholeFileWritersTest, AFullDiskLeavesTheOldFileWholeRemovesTheTemporaryAndSaysWhy) {
  const std::string old = dir_.File("old.ini");
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.what);
    std::string said;
    ASSERT_TRUE(w.write(dir_.File("roomy"), said)) << said;  // with room, it writes
    ::unlink(dir_.File("roomy").c_str());
    const std::string failure = testing::OnFullDisk(
        dir_.path(), [&] { WriteOld(old); },
        [&](const std::string& reason) -> std::string {
          std::string said;
          if (w.write(old, said)) return "written on a full disk: " + reason;
          if (said.find(reason) == std::string::npos) return "not said why: " + said;
          std::string text;
          if (!ReadWholeFile(old, text) || text != kOldText) return "the old file is now: " + text;
          if (!Leftovers(dir_.path()).empty()) return "left behind: " + Leftovers(dir_.path());
          return "";
        });
    EXPECT_EQ(failure, "");
  }
}

TEST_F(WholeFileWritersTest, AKillAtTheFirstWriteLeavesTheOldFileWhole) {
  const std::string old = dir_.File("old.ini");
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.what);
    WriteOld(old);
    std::string how;
    EXPECT_TRUE(testing::KilledAtFirstWrite(
        [&] {
          std::string said;
          w.write(old, said);
        },
        how))
        << how;
    EXPECT_EQ(Contents(old), kOldText);
    std::istringstream rest(Leftovers(dir_.path()));
    for (std::string name; rest >> name;) {
      EXPECT_EQ(name.rfind("old.ini.tmp", 0), 0u) << name;
      ::unlink(dir_.File(name).c_str());
    }
  }
}

TEST_F(WholeFileWritersTest, AReplacedFileKeepsItsModeAndALinkStaysALink) {
  const std::string real = dir_.File("real.txt");
  const std::string link = dir_.File("link.txt");
  WriteOld(real);
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteWholeFile(link, "new"));
  struct stat info {};
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(Contents(real), "new");
  std::string why;
  EXPECT_FALSE(WriteWholeFile(dir_.File("none/x.txt"), "x", &why));
  EXPECT_EQ(why, "no such file or directory");
  EXPECT_FALSE(WriteWholeFile(dir_.path(), "x", &why));
  EXPECT_EQ(why, "is a folder");
}

// /dev/zero, a FIFO nobody writes, a folder and a file past the bound: each
// reader refuses at once, with the reason.
TEST_F(WholeFileWritersTest, ReadersRefuseDevicesFifosFoldersAndHugeFilesAtOnce) {
  const std::vector<testing::StrangeSource> sources =
      testing::MakeStrangeSources(dir_.path(), 1LL << 32);
  ASSERT_EQ(sources.size(), 4u);

  for (const testing::StrangeSource& s : sources) {
    SCOPED_TRACE(s.path);
    std::string text, why;
    EXPECT_FALSE(ReadWholeFile(s.path, text, kWholeFileMax, &why));
    EXPECT_NE(why.find(s.reason), std::string::npos) << why;
    EXPECT_EQ(text, "");

    IniFile ini(s.path);
    EXPECT_NE(ini.readError().find(s.reason), std::string::npos) << ini.readError();
    // What could not be read is not written over either.
    EXPECT_FALSE(ini.WriteString("S", "K", "V"));

    XmlDocument xml;
    std::string error;
    EXPECT_FALSE(xml.ParseFile(s.path, error));
    EXPECT_NE(error.find(s.reason), std::string::npos) << error;
  }
  // A bound of the caller's own holds for what is read, not only for the size
  // the system gives (files of /proc say 0).
  std::string text, why;
  EXPECT_TRUE(ReadWholeFile("/proc/self/cmdline", text));
  EXPECT_FALSE(ReadWholeFile("/proc/self/maps", text, 16, &why));
  EXPECT_EQ(why, "larger than 16 bytes");
}

}  // namespace
}  // namespace kq::platform
