// The platform's writers of whole files (a file, an INI file, the registry, a
// JPEG picture) under a full disk and a kill at the first write, and its
// readers over what is no regular file of a size they take.
#include "platform/whole_files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// The writers set a temporary file's mode with fchmod once it is made; what
// mode it had until then is what another user's open was checked against.
// Seen through fchmod itself, which this program defines over the C
// library's while a test watches.
namespace {
bool watchingTemporaries = false;
std::vector<unsigned> temporaryModesBeforeChange;
}  // namespace

extern "C" int fchmod(int fd, mode_t mode) {
  using Real = int (*)(int, mode_t);
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "fchmod"));
  if (watchingTemporaries) {
    char link[64], name[PATH_MAX + 1] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    struct stat info {};
    if (::readlink(link, name, PATH_MAX) > 0 && std::strstr(name, "/.kqtmp-") &&
        ::fstat(fd, &info) == 0)
      temporaryModesBeforeChange.push_back(info.st_mode & 07777);
  }
  return real(fd, mode);
}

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

// A link in a sticky folder that everybody may write is followed only where
// the kernel would follow it (protected_symlinks): when it is the folder
// owner's or the writer's. Anybody may plant one there, pointing at a file
// only the writer may change; renaming over what the writer resolved itself
// would bypass the kernel's rule.
TEST_F(WholeFileWritersTest, ALinkInASharedFolderIsFollowedOnlyWhereTheKernelWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user need an administrator to make";
  constexpr uid_t kOther = testing::ScopedOrdinaryUser::kNobody;
  const std::string shared = dir_.File("shared");
  const std::string rootOnly = dir_.File("rootonly");
  const std::string victim = rootOnly + "/victim.txt";
  const std::string link = shared + "/report.txt";
  struct Case {
    const char* what;
    mode_t folderMode;
    uid_t folderOwner;
    uid_t linkOwner;
    bool followed;
    std::string written = "";  // the name the writer is given, when not the link
  };
  const std::vector<Case> cases = {
      {"another user's link in a sticky shared folder", 01777, 0, kOther, false},
      {"the writer's own link there", 01777, 0, 0, true},
      {"the folder owner's link there", 01777, kOther, kOther, true},
      {"another user's link in a shared folder that is not sticky", 0777, 0, kOther, true},
      {"another user's link in a sticky folder only its group may write", 01770, 0, kOther, true},
      {"the writer's link to another user's link in a sticky shared folder", 01777, 0, kOther,
       false, dir_.File("mine.txt")},
  };
  for (const Writer& w : Writers()) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(w.what) + " through " + c.what);
      std::filesystem::remove_all(shared);
      std::filesystem::remove_all(rootOnly);
      ::unlink(dir_.File("mine.txt").c_str());
      ASSERT_EQ(::mkdir(rootOnly.c_str(), 0700), 0);
      WriteOld(victim);
      ASSERT_EQ(::chmod(victim.c_str(), 0600), 0);
      ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
      ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, c.folderOwner), 0);
      ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
      ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, c.linkOwner), 0);
      if (!c.written.empty()) ASSERT_EQ(::symlink(link.c_str(), c.written.c_str()), 0);

      std::string said;
      const bool ok = w.write(c.written.empty() ? link : c.written, said);
      struct stat info {};
      ASSERT_EQ(::lstat(link.c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link was replaced";
      if (c.followed) {
        EXPECT_TRUE(ok) << said;
        EXPECT_NE(Contents(victim), kOldText);
        continue;
      }
      EXPECT_FALSE(ok);
      EXPECT_EQ(Contents(victim), kOldText);
      // Named, unless the kernel itself refused to read through it first.
      EXPECT_TRUE(said.find(link) != std::string::npos ||
                  said.find("permission denied") != std::string::npos)
          << said;
      if (w.what == std::string("a whole file"))
        EXPECT_EQ(said, link + " is a link that another user made in the shared folder " + shared +
                            ", and is not followed");
      std::istringstream rest(Leftovers(shared));
      for (std::string name; rest >> name;)
        EXPECT_EQ(name, "report.txt") << "left behind: " << name;
    }
  }
}

// The temporary file that replaces a private file is private from the
// moment it is made: another user's open is checked then, and whoever
// opened it while it was 0644 would read the whole new text later.
TEST_F(WholeFileWritersTest, TheTemporaryFileIsNeverMoreOpenThanTheFileItReplaces) {
  const std::string old = dir_.File("old.ini");
  const mode_t umaskWas = ::umask(022);
  for (const Writer& w : Writers()) {
    for (const unsigned mode : {0600u, 0640u, 0644u}) {
      SCOPED_TRACE(std::string(w.what) + " over a file of mode 0" + std::to_string(mode / 64) +
                   std::to_string(mode / 8 % 8) + std::to_string(mode % 8));
      WriteOld(old);
      ASSERT_EQ(::chmod(old.c_str(), mode), 0);
      temporaryModesBeforeChange.clear();
      watchingTemporaries = true;
      std::string said;
      const bool ok = w.write(old, said);
      watchingTemporaries = false;
      EXPECT_TRUE(ok) << said;
      ASSERT_FALSE(temporaryModesBeforeChange.empty());
      for (const unsigned before : temporaryModesBeforeChange)
        EXPECT_EQ(before & ~mode & 0777, 0u)
            << "the temporary was made with mode 0" << std::oct << before;
      struct stat info {};
      ASSERT_EQ(::stat(old.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 0777, mode);
      ::unlink(old.c_str());
    }
  }
  ::umask(umaskWas);
}

// A file that may be written in a folder that takes no new file cannot be
// replaced whole: what has to change is the folder, so the folder is named.
TEST_F(WholeFileWritersTest, AWritableFileInAFolderThatTakesNoNewFileNamesTheFolder) {
  const std::string folder = dir_.File("fixed");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  const std::string old = folder + "/old.ini";
  for (const Writer& w : Writers()) {
    SCOPED_TRACE(w.what);
    WriteOld(old);
    ASSERT_EQ(::chmod(old.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    std::string said;
    bool ok = false;
    {
      testing::ScopedOrdinaryUser user;
      ok = w.write(old, said);
    }
    ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    EXPECT_FALSE(ok);
    EXPECT_NE(said.find("a new file cannot be created in its folder " + folder +
                        " (permission denied), which replacing it needs"),
              std::string::npos)
        << said;
    EXPECT_EQ(Contents(old), kOldText);
    EXPECT_EQ(Leftovers(folder), "");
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
