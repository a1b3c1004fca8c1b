// The platform's writers of whole files (a file, an INI file, the registry, a
// JPEG picture) under a full disk and a kill at the first write, and its
// readers over what is no regular file of a size they take.
#include "platform/whole_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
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
#include "tests/support/as_ordinary_user.h"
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

TEST_F(WholeFileWritersTest, AKillAtTheFirstWriteLeavesTheOldFileWholeAndTheNextWriteSweeps) {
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
    EXPECT_NE(Leftovers(dir_.path()), "");  // the killed writer's temporary file
    // The next write of the same file removes what the killed one left.
    std::string said;
    EXPECT_TRUE(w.write(old, said)) << said;
    EXPECT_NE(Contents(old), kOldText);
    EXPECT_EQ(Leftovers(dir_.path()), "");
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

// What each writer makes of a target that is not a plain file of its own.
TEST_F(WholeFileWritersTest, EachTargetIsWrittenOrRefusedAsItsKindWants) {
  const std::string old = dir_.File("old.ini");
  const std::string other = dir_.File("other.ini");
  struct Target {
    const char* what;
    std::function<void()> prepare;  // makes `old` (and whatever it needs)
    // "" when what the writer did (ok, said) is right for the target.
    std::function<std::string(bool ok, const std::string& said)> check;
    std::string name = "old.ini";
  };
  const auto replaced = [&](const std::string& path) {
    std::string text;
    return ReadWholeFile(path, text) && !text.empty() && text != kOldText;
  };
  const auto modeOf = [](const std::string& path, bool follow = true) {
    struct stat info {};
    if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return 0u;
    return static_cast<unsigned>(info.st_mode);
  };
  const std::string longName = std::string(251, 'n') + ".ini";
  std::vector<Target> targets = {
      {"a symbolic link: its target is written, the link stays",
       [&] {
         WriteOld(other);
         ASSERT_EQ(::symlink("other.ini", old.c_str()), 0);
       },
       [&](bool ok, const std::string& said) -> std::string {
         if (!ok) return "refused: " + said;
         if (!S_ISLNK(modeOf(old, false))) return "the link is gone";
         if (!replaced(other)) return "the target keeps its old text";
         if ((modeOf(other) & 0777) != 0640) return "the target lost its mode";
         return "";
       }},
      {"a dangling symbolic link: its target is created, the link stays",
       [&] { ASSERT_EQ(::symlink("other.ini", old.c_str()), 0); },
       [&](bool ok, const std::string& said) -> std::string {
         if (!ok) return "refused: " + said;
         if (!S_ISLNK(modeOf(old, false))) return "the link is gone";
         if (!replaced(other)) return "the target was not created";
         return "";
       }},
      {"a hard link: the name written gets the new text, the other keeps the old",
       [&] {
         WriteOld(other);
         ASSERT_EQ(::link(other.c_str(), old.c_str()), 0);
       },
       [&](bool ok, const std::string& said) -> std::string {
         if (!ok) return "refused: " + said;
         if (!replaced(old)) return "the name written keeps its old text";
         if (Contents(other) != kOldText) return "the other name changed";
         return "";
       }},
      {"a name of 255 bytes", [&] { WriteOld(dir_.File(longName)); },
       [&](bool ok, const std::string& said) -> std::string {
         if (!ok) return "refused: " + said;
         if (!replaced(dir_.File(longName))) return "not replaced";
         return "";
       },
       longName},
      {"a FIFO nobody reads: refused at once, left a FIFO",
       [&] { ASSERT_EQ(::mkfifo(old.c_str(), 0600), 0); },
       [&](bool ok, const std::string&) -> std::string {
         if (ok) return "written";
         if (!S_ISFIFO(modeOf(old, false))) return "replaced";
         return "";
       }},
      {"/dev/zero: never replaced", [&] { ASSERT_EQ(::symlink("/dev/zero", old.c_str()), 0); },
       [&](bool, const std::string&) -> std::string {
         if (!S_ISCHR(modeOf("/dev/zero", false))) return "/dev/zero was replaced";
         return "";
       }},
  };
  if (::geteuid() == 0)
    targets.push_back({"a file of another user: the administrator's write keeps its owner",
                       [&] {
                         WriteOld(old);
                         ASSERT_EQ(::chown(old.c_str(), 65534, 65534), 0);
                       },
                       [&](bool ok, const std::string& said) -> std::string {
                         struct stat info {};
                         if (!ok) return "refused: " + said;
                         if (::stat(old.c_str(), &info) != 0 || info.st_uid != 65534 ||
                             info.st_gid != 65534)
                           return "the owner changed";
                         if ((info.st_mode & 0777) != 0640) return "the mode changed";
                         return "";
                       }});
  for (const Writer& w : Writers()) {
    for (const Target& t : targets) {
      SCOPED_TRACE(std::string(w.what) + " on " + t.what);
      ::unlink(old.c_str());
      ::unlink(other.c_str());
      ::unlink(dir_.File(longName).c_str());
      t.prepare();
      std::string said;
      const bool ok = w.write(dir_.File(t.name), said);
      EXPECT_EQ(t.check(ok, said), "");
      std::istringstream rest(Leftovers(dir_.path()));
      for (std::string name; rest >> name;)
        EXPECT_TRUE(name == "other.ini" || name == longName) << "left behind: " << name;
    }
  }
}

// A file its owner made read-only is refused with the reason, as opening it
// for writing would be, though its folder would let a rename replace it.
TEST_F(WholeFileWritersTest, AReadOnlyFileIsRefusedAndLeftAsItWas) {
  const std::string old = dir_.File("old.ini");
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.what);
    WriteOld(old);
    ASSERT_EQ(::chmod(old.c_str(), 0444), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0777), 0);  // the folder lets anyone rename
    {
      testing::ScopedOrdinaryUser user;
      std::string said;
      EXPECT_FALSE(w.write(old, said));
      EXPECT_NE(said.find("permission denied"), std::string::npos) << said;
    }
    EXPECT_EQ(Contents(old), kOldText);
    EXPECT_EQ(Leftovers(dir_.path()), "");
    ::unlink(old.c_str());
  }
}

// Registrations from several processes at once all end in the registry, and
// each is one write.
TEST(RegistryFile, RegistrationsFromSeveralProcessesAtOnceAreAllKept) {
  testing::TempDir dir;
  const std::string registry = dir.File("registry.ini");
  constexpr int kProcesses = 8, kEach = 12;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::setenv("KQ_REGISTRY", registry.c_str(), 1);
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        char clsid[64];
        std::snprintf(clsid, sizeof clsid, "{AAAAAAAA-0000-0000-%04d-%012d}", p, i);
        const std::string progId = "Race." + std::to_string(p) + "." + std::to_string(i);
        if (Failed(WriteServerRegistration(clsid, progId, "/lib/none.so", "Both"))) ++failed;
      }
      ::_exit(failed);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  const IniFile ini(registry);
  int missing = 0;
  for (int p = 0; p < kProcesses; ++p)
    for (int i = 0; i < kEach; ++i) {
      const std::string progId = "Race." + std::to_string(p) + "." + std::to_string(i);
      if (ini.ReadString("ProgID\\" + progId, "CLSID", "").empty()) ++missing;
    }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(ini.ReadSections().size(), size_t{2 * kProcesses * kEach});
}

// Several changes of an INI file are one write, made under the lock on the
// file as it is now: a change another writer made meanwhile is kept.
TEST(IniFileUpdate, ChangesTheFileAsItIsNowInOneWrite) {
  testing::TempDir dir;
  const std::string path = dir.File("settings.ini");
  IniFile mine(path);  // read while the file is still missing
  IniFile theirs(path);
  ASSERT_TRUE(theirs.WriteString("Theirs", "Key", "1"));
  FileStamp before{};
  ASSERT_TRUE(StampOf(path, before));
  ASSERT_TRUE(mine.Update([](IniFile& now) {
    now.SetString("Mine", "A", "1");
    now.SetString("Mine", "B", "2");
    now.SetKeyDeleted("Theirs", "Absent");
  }));
  EXPECT_EQ(mine.ReadString("Theirs", "Key", ""), "1");
  const IniFile after(path);
  EXPECT_EQ(after.ReadString("Theirs", "Key", ""), "1");
  EXPECT_EQ(after.ReadString("Mine", "B", ""), "2");
  // An update that changes nothing writes nothing: the file stays the same inode.
  FileStamp written{}, unchanged{};
  ASSERT_TRUE(StampOf(path, written));
  EXPECT_NE(written.inode, before.inode);
  ASSERT_TRUE(mine.EraseSection("Absent"));
  ASSERT_TRUE(StampOf(path, unchanged));
  EXPECT_EQ(unchanged, written);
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
