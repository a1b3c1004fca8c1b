#include "client/control/deploy/application_deployment.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "client/control/deploy/deploy_version.h"
#include "platform/whole_files.h"
#include "tests/support/cab_writer.h"
#include "tests/support/minisign_signer.h"
#include "tests/support/temp_dir.h"

namespace bremox::control {
namespace {

namespace fs = std::filesystem;
using kq::testing::CabEntry;

std::string ReadFile(const fs::path& p) {
  std::string text;
  kq::platform::ReadWholeFile(p.string(), text);  // a missing file reads as empty
  return text;
}

void WriteFile(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << bytes;
}

class ApplicationDeployment : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(AppDir());
    fs::create_directory(Outside());
    key_ = kq::testing::GenerateMinisignKey();
    keys_ = dir_.Write("trusted.pub", kq::testing::MinisignPublicKeyFile(key_));
  }
  fs::path AppDir() const { return fs::path(dir_.path()) / "apps"; }
  fs::path Outside() const { return fs::path(dir_.path()) / "outside"; }
  std::string AppFile() const { return (AppDir() / "car.kqa").string(); }

  // What the worker leaves in the staging folder after a download.
  std::unique_ptr<TApplicationDeployment> Downloaded(const std::vector<CabEntry>& entries,
                                                     bool sign = true) {
    std::string error;
    auto d = TApplicationDeployment::Prepare(AppFile(), error);
    EXPECT_TRUE(d) << error;
    std::string cab = kq::testing::WriteCabinet(entries);
    WriteFile(d->ArchivePath(), cab);
    if (sign) WriteFile(d->SignaturePath(), kq::testing::MinisignSign(key_, cab));
    return d;
  }
  std::vector<std::string> AppTree() const {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(AppDir()))
      names.push_back(fs::relative(e.path(), AppDir()).string());
    std::sort(names.begin(), names.end());
    return names;
  }

  kq::testing::TempDir dir_;
  kq::testing::MinisignKey key_;
  std::string keys_;
};

TEST_F(ApplicationDeployment, InstallsASignedArchiveAndLeavesNoStaging) {
  WriteFile(AppDir() / "car.kqa", "old version");
  auto d = Downloaded({{"CAR.KQA", "new version", {}}, {"pics\\logo.bmp", "BM", {}}});
  EXPECT_EQ(fs::path(d->ArchivePath()).filename(), "car.CAB");
  struct stat st {};
  ASSERT_EQ(::stat(d->StagingPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string error;
  ASSERT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
  EXPECT_EQ(ReadFile(d->StagedAppFile()), "new version");
  EXPECT_FALSE(fs::exists(d->ArchivePath()));
  EXPECT_FALSE(fs::exists(d->SignaturePath()));
  EXPECT_EQ(ReadFile(AppDir() / "car.kqa"), "old version");  // not before Install

  ASSERT_TRUE(d->Install(error)) << error;
  d.reset();
  // Installed under the name the control loads, whatever letters the archive used.
  EXPECT_EQ(AppTree(), (std::vector<std::string>{"car.kqa", "pics", "pics/logo.bmp"}));
  EXPECT_EQ(ReadFile(AppDir() / "car.kqa"), "new version");
  EXPECT_EQ(ReadFile(AppDir() / "pics/logo.bmp"), "BM");
}

// People who share an application folder keep their access after an update:
// a replaced file keeps its mode, new files and folders follow the umask, and
// only the staging folder is private.
TEST_F(ApplicationDeployment, InstalledFilesTakeTheReplacedModeOrTheUmasks) {
  struct Case {
    mode_t umask;
    mode_t oldMode;
  } cases[] = {{022, 0644}, {027, 0640}, {002, 0755}, {077, 0664}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "umask " << std::oct << c.umask << " old " << c.oldMode);
    fs::remove_all(AppDir());
    fs::create_directory(AppDir());
    WriteFile(AppDir() / "car.kqa", "old version");
    ASSERT_EQ(::chmod(AppFile().c_str(), c.oldMode), 0);
    mode_t saved = ::umask(c.umask);
    auto d = Downloaded({{"car.kqa", "new", {}}, {"pics\\logo.bmp", "BM", {}}});
    std::string error;
    bool installed = d->VerifyAndExtract(keys_, {}, error);
    struct stat staging {};
    ::stat(d->StagingPath().c_str(), &staging);
    installed = installed && d->Install(error);
    d.reset();
    ::umask(saved);
    ASSERT_TRUE(installed) << error;
    EXPECT_EQ(staging.st_mode & 0777, 0700u);
    struct Expected {
      const char* name;
      mode_t mode;
    } expected[] = {
        {"car.kqa", c.oldMode}, {"pics", 0777 & ~c.umask}, {"pics/logo.bmp", 0666 & ~c.umask}};
    for (const Expected& e : expected) {
      struct stat st {};
      ASSERT_EQ(::stat((AppDir() / e.name).c_str(), &st), 0) << e.name;
      EXPECT_EQ(st.st_mode & 07777, e.mode) << e.name;
    }
  }
}

TEST_F(ApplicationDeployment, RefusedArchivesLeaveTheFolderAsItWas) {
  WriteFile(AppDir() / "car.kqa", "old version");
  struct Case {
    const char* name;
    std::vector<CabEntry> entries;
    bool sign;
    const char* error;
  } cases[] = {
      {"unsigned", {{"car.kqa", "new", {}}}, false, "no readable signature"},
      {"hostile", {{"car.kqa", "new", {}}, {"..\\car.kqa", "evil", {}}}, true, "leads out"},
      {"no application", {{"other.kqa", "new", {}}}, true, "does not hold car.kqa"},
  };
  for (const Case& c : cases) {
    auto d = Downloaded(c.entries, c.sign);
    std::string error;
    EXPECT_FALSE(d->VerifyAndExtract(keys_, {}, error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(error.find(".kqdeploy-"), std::string::npos) << c.name << ": " << error;
    EXPECT_FALSE(d->Install(error)) << c.name;
    d.reset();
    EXPECT_EQ(AppTree(), std::vector<std::string>{"car.kqa"}) << c.name;
    EXPECT_EQ(ReadFile(AppDir() / "car.kqa"), "old version");
    EXPECT_TRUE(fs::is_empty(Outside()));
  }
}

// A signature the worker could not store is refused for that reason, not as a
// missing file of the private staging folder.
TEST_F(ApplicationDeployment, ASignatureThatCouldNotBeDownloadedSaysWhy) {
  auto d = Downloaded({{"car.kqa", "new", {}}}, false);
  d->SetSignatureDownloadError("larger than the allowed 65536 bytes");
  std::string error;
  EXPECT_FALSE(d->VerifyAndExtract(keys_, {}, error));
  EXPECT_EQ(error,
            "the archive's signature could not be downloaded: larger than the allowed 65536 bytes");
  // A signature that did arrive is judged on its own, whatever was noted.
  d = Downloaded({{"car.kqa", "new", {}}});
  d->SetSignatureDownloadError("the server answered with status 404");
  EXPECT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
}

TEST_F(ApplicationDeployment, NeverInstallsThroughALinkOrOverAFolder) {
  fs::create_directory_symlink(Outside(), AppDir() / "pics");
  auto d = Downloaded({{"car.kqa", "new", {}}, {"pics\\logo.bmp", "BM", {}}});
  std::string error;
  ASSERT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
  EXPECT_FALSE(d->Install(error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_empty(Outside()));
  EXPECT_FALSE(fs::exists(AppDir() / "car.kqa"));  // refused before the first move

  fs::remove(AppDir() / "pics");
  fs::create_directory(AppDir() / "car.kqa");
  d = Downloaded({{"car.kqa", "new", {}}});
  ASSERT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
  EXPECT_FALSE(d->Install(error));
  EXPECT_NE(error.find("is a folder"), std::string::npos) << error;

  // A link in the application's place is replaced, not written through.
  fs::remove(AppDir() / "car.kqa");
  WriteFile(Outside() / "target", "keep");
  fs::create_symlink(Outside() / "target", AppDir() / "car.kqa");
  d = Downloaded({{"car.kqa", "new", {}}});
  ASSERT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
  ASSERT_TRUE(d->Install(error)) << error;
  EXPECT_FALSE(fs::is_symlink(AppDir() / "car.kqa"));
  EXPECT_EQ(ReadFile(Outside() / "target"), "keep");
}

// Every file and folder below `root` with the bytes of each file.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(e.path(), root).string();
    tree[name] = e.is_directory() ? "<folder>" : ReadFile(e.path());
  }
  return tree;
}

bool SetImmutable(const fs::path& file, bool on) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return ok;
}

// Runs as "nobody" while it lives when the test runs as root; an ordinary
// user stays who they are.
class TAsOrdinaryUser {
 public:
  TAsOrdinaryUser() : switched_(::geteuid() == 0) {
    if (switched_) {
      EXPECT_EQ(::setegid(kNobody), 0);
      EXPECT_EQ(::seteuid(kNobody), 0);
    }
  }
  ~TAsOrdinaryUser() {
    if (switched_) {
      EXPECT_EQ(::seteuid(0), 0);
      EXPECT_EQ(::setegid(0), 0);
    }
  }
  static constexpr uid_t kNobody = 65534;

 private:
  bool switched_;
};

// A file that cannot be moved stops the install half-way through the
// archive: what was already moved goes back, so the folder stays as it was
// and the old application file is never left beside new companions, nor the
// new one beside old companions.
TEST_F(ApplicationDeployment, AnInstallThatCannotCompleteLeavesTheFolderAsItWas) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* name;
    bool needsRoot;
    // Makes pics/logo.bmp refuse replacement; false (with a reason) when this
    // system cannot. Returns the undoing of it.
    std::function<bool(const fs::path& app, std::string& why)> refuse;
    std::function<void(const fs::path& app)> undo;
    bool asOrdinaryUser;
  } cases[] = {
      {"an immutable file", true,
       [](const fs::path& app, std::string& why) {
         why = "the file system takes no immutable attribute here";
         return SetImmutable(app / "pics" / "logo.bmp", true);
       },
       [](const fs::path& app) { SetImmutable(app / "pics" / "logo.bmp", false); }, false},
      {"a read-only bind", true,
       [](const fs::path& app, std::string& why) {
         fs::path pics = app / "pics";
         if (::mount(pics.c_str(), pics.c_str(), nullptr, MS_BIND, nullptr) == 0) {
           if (::mount(nullptr, pics.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) ==
               0)
             return true;
           ::umount2(pics.c_str(), MNT_DETACH);
         }
         why = "no read-only bind mounts here: " + ErrnoText(errno);
         return false;
       },
       [](const fs::path& app) { ::umount2((app / "pics").c_str(), MNT_DETACH); }, false},
      // As root the install runs as "nobody" and the folder is root's; an
      // ordinary user meets a folder without write permission.
      {"a folder of another user", false,
       [root](const fs::path& app, std::string&) {
         if (root) {
           for (const auto& e : fs::recursive_directory_iterator(app.parent_path()))
             if (e.path().filename() != "pics" && e.path().parent_path().filename() != "pics")
               EXPECT_EQ(
                   ::lchown(e.path().c_str(), TAsOrdinaryUser::kNobody, TAsOrdinaryUser::kNobody),
                   0);
           EXPECT_EQ(::chown(app.parent_path().c_str(), TAsOrdinaryUser::kNobody,
                             TAsOrdinaryUser::kNobody),
                     0);
         } else {
           fs::permissions(app / "pics", fs::perms::owner_write, fs::perm_options::remove);
         }
         return true;
       },
       [](const fs::path& app) {
         fs::permissions(app / "pics", fs::perms::owner_write, fs::perm_options::add);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(AppDir());
    fs::create_directories(AppDir() / "pics");
    WriteFile(AppDir() / "car.kqa", "old version");
    WriteFile(AppDir() / "readme.txt", "old readme");
    WriteFile(AppDir() / "pics" / "logo.bmp", "old logo");
    std::map<std::string, std::string> before = Snapshot(AppDir());
    if (c.needsRoot && !root) {
      std::cout << "[ SKIPPED  ] " << c.name << ": needs root\n";
      continue;
    }
    std::string why;
    if (!c.refuse(AppDir(), why)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
      continue;
    }
    // The application file comes first in the archive, the refused file
    // after a replaced one and new files and folders.
    std::string cab = kq::testing::WriteCabinet({{"CAR.KQA", "new version", {}},
                                                 {"readme.txt", "new readme", {}},
                                                 {"extra\\deep\\a.txt", "new a", {}},
                                                 {"pics\\logo.bmp", "new logo", {}},
                                                 {"zz.txt", "new zz", {}}});
    std::string signature = kq::testing::MinisignSign(key_, cab);
    std::string error;
    {
      std::optional<TAsOrdinaryUser> user;
      if (c.asOrdinaryUser) user.emplace();
      auto d = TApplicationDeployment::Prepare(AppFile(), error);
      ASSERT_TRUE(d) << error;
      WriteFile(d->ArchivePath(), cab);
      WriteFile(d->SignaturePath(), signature);
      ASSERT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
      EXPECT_FALSE(d->Install(error));
      EXPECT_NE(error.find("pics/logo.bmp"), std::string::npos) << error;
    }
    c.undo(AppDir());
    EXPECT_EQ(Snapshot(AppDir()), before);
  }
}

// The control reads the unpacked application's version with a second server
// object; here the staged file holds its version text.
TEST_F(ApplicationDeployment, AnOlderSignedArchiveIsRefusedAfterUnpacking) {
  WriteFile(AppDir() / "car.kqa", "2,1,0,7");
  TDeployLocation loc = ParseDeployLocation("http://h/car.cab#version=2,1,1,0");
  ASSERT_EQ(DecideDeployment(loc, {true, true, ReadFile(AppDir() / "car.kqa")}).action,
            TDeployAction::kDownload);
  // A genuine, signed, but old archive replayed by the server.
  auto d = Downloaded({{"car.kqa", "2,1,0,5", {}}});
  std::string error;
  ASSERT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
  TInstalledApp unpacked{true, true, ReadFile(d->StagedAppFile())};
  EXPECT_FALSE(SatisfiesRequirement(loc, unpacked));
  d.reset();  // refused: not installed
  EXPECT_EQ(ReadFile(AppDir() / "car.kqa"), "2,1,0,7");
  EXPECT_EQ(AppTree(), std::vector<std::string>{"car.kqa"});

  d = Downloaded({{"car.kqa", "2,1,1,0", {}}});
  ASSERT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
  ASSERT_TRUE(SatisfiesRequirement(loc, {true, true, ReadFile(d->StagedAppFile())}));
  ASSERT_TRUE(d->Install(error)) << error;
  EXPECT_EQ(ReadFile(AppDir() / "car.kqa"), "2,1,1,0");
}

TEST_F(ApplicationDeployment, DestructionRemovesEverythingStaged) {
  auto d = Downloaded({{"car.kqa", "new", {}}});
  std::string error;
  ASSERT_TRUE(d->VerifyAndExtract(keys_, {}, error)) << error;
  std::string staging = d->StagingPath();
  d.reset();
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::is_empty(AppDir()));
}

// A killed client leaves its staging folder; the next deployment removes it
// when it is ours by name and owner and nothing in it changed for an hour.
TEST_F(ApplicationDeployment, StaleStagingOfAKilledClientIsRemovedAtTheNextDeployment) {
  auto makeStaging = [&](const std::string& name, int ageSeconds, const char* inner) {
    fs::path p = AppDir() / name;
    fs::create_directories(p / "unpacked");
    WriteFile(p / "unpacked" / "car.kqa", "partial");
    WriteFile(p / "car.CAB", "partial");
    timespec old[2] = {{::time(nullptr) - ageSeconds, 0}, {::time(nullptr) - ageSeconds, 0}};
    for (const fs::path& q : {p / "unpacked" / "car.kqa", p / "car.CAB", p / "unpacked", p})
      if (q.filename() != inner) ::utimensat(AT_FDCWD, q.c_str(), old, AT_SYMLINK_NOFOLLOW);
    return p;
  };
  const int kTwoHours = 2 * 60 * 60;
  struct Case {
    const char* name;
    int age;
    const char* fresh;  // an entry inside left with a recent change
    bool removed;
  } cases[] = {
      {".kqdeploy-0123456789abcdef", kTwoHours, "", true},
      {".kqdeploy-fedcba9876543210", 60, "", false},                // a running client's
      {".kqdeploy-00000000000000aa", kTwoHours, "car.CAB", false},  // still downloading
      {".kqdeploy-00000000000000ab", kTwoHours, "car.kqa", false},  // still unpacking
      {".kqdeploy-0123", kTwoHours, "", false},                     // not our name
      {".kqdeploy-0123456789ABCDEF", kTwoHours, "", false},
      {"kqdeploy-0123456789abcdef", kTwoHours, "", false},
  };
  for (const Case& c : cases) makeStaging(c.name, c.age, c.fresh);
  // Not a folder, or a link to someone's folder: left alone.
  WriteFile(AppDir() / ".kqdeploy-1111111111111111", "file");
  fs::path linked = makeStaging("linked", kTwoHours, "");
  fs::create_directory_symlink(linked, AppDir() / ".kqdeploy-2222222222222222");
  bool root = ::getuid() == 0;
  fs::path foreign = makeStaging(".kqdeploy-3333333333333333", kTwoHours, "");
  if (root) ASSERT_EQ(::lchown(foreign.c_str(), 4242, 4242), 0);

  auto d = Downloaded({{"car.kqa", "new", {}}});
  for (const Case& c : cases) EXPECT_EQ(fs::exists(AppDir() / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_regular_file(AppDir() / ".kqdeploy-1111111111111111"));
  EXPECT_TRUE(fs::exists(linked / "car.CAB"));
  if (root) EXPECT_TRUE(fs::exists(foreign / "car.CAB"));
  EXPECT_TRUE(fs::exists(d->ArchivePath()));  // our own staging is untouched
}

TEST_F(ApplicationDeployment, MissingFolderFallsBackToAPrivateUserFolder) {
  const char* old = std::getenv("TMPDIR");
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", dir_.path().c_str(), 1);
  std::string resolved, error;
  ASSERT_TRUE(ResolveApplicationFile((AppDir() / "none" / "car.kqa").string(), resolved, error))
      << error;
  fs::path fallback = fs::path(dir_.path()) / ("kqclient-" + std::to_string(::getuid()));
  EXPECT_EQ(resolved, (fallback / "car.kqa").string());
  struct stat st {};
  ASSERT_EQ(::lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ASSERT_TRUE(ResolveApplicationFile(AppFile(), resolved, error));
  EXPECT_EQ(resolved, AppFile());

  // A fallback folder that others can enter, or a link, is not used.
  fs::permissions(fallback, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_FALSE(PrivateFallbackFolder(resolved, error));
  fs::remove(fallback);
  fs::create_directory_symlink(Outside(), fallback);
  EXPECT_FALSE(PrivateFallbackFolder(resolved, error));

  if (old) {
    ::setenv("TMPDIR", saved.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace bremox::control
