// Where the system's own files live: the user's folder (registry file, drive
// root), never a folder another user could have written; and the install's
// configuration folder, where the install registers its engine for every
// user and the administrator keeps the settings.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/class_registry.h"
#include "platform/config_folder.h"
#include "platform/dispatch.h"
#include "platform/paths.h"
#include "platform/user_folder.h"
#include "tests/support/temp_dir.h"

namespace kq::platform {
namespace {

namespace fs = std::filesystem;

// Sets or unsets an environment variable while it lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* was = std::getenv(name)) saved_ = was;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

std::string PasswordHome() {
  const struct passwd* entry = ::getpwuid(::geteuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

unsigned ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(UserFolderTest, EachSourceAndEachFolderThatCannotBeTrusted) {
  testing::TempDir dir;
  const std::string uid = std::to_string(::geteuid());
  const std::string home = dir.File("home");
  const std::string shared = dir.File("shared");
  const std::string temp = dir.File("tmp");
  fs::create_directories(home);
  fs::create_directories(shared);
  fs::create_directories(temp);
  ::chmod(shared.c_str(), 01777);
  const std::string privateTemp = temp + "/kqserver-" + uid;

  struct Case {
    const char* what;
    std::string home, passwordHome;
    std::function<void()> prepare;
    std::string folder;  // empty: refused
    std::string error;   // part of the reason
  } cases[] = {
      {"HOME", home, "", [] {}, home + "/.kqserver", ""},
      {"the password database's home without HOME", "", home, [] {}, home + "/.kqserver", ""},
      {"a password home others may write: the private temporary folder", "", shared, [] {},
       privateTemp, ""},
      {"no home at all", "", "", [] {}, privateTemp, ""},
      {"a relative password home", "", "home", [] {}, privateTemp, ""},
      {"a temporary folder others may enter", "", "", [&] { ::chmod(privateTemp.c_str(), 0755); },
       "", "is not a private folder of this user"},
      {"a link planted as the temporary folder", "", "",
       [&] {
         fs::remove_all(privateTemp);
         fs::create_directory_symlink(home, privateTemp);
       },
       "", "is not a private folder of this user"},
      {"a planted file as the temporary folder", "", "",
       [&] {
         fs::remove_all(privateTemp);
         std::FILE* f = std::fopen(privateTemp.c_str(), "w");
         if (f) std::fclose(f);
       },
       "", "is not a private folder of this user"},
      {"a .kqserver that others may write", home, "",
       [&] {
         fs::remove_all(privateTemp);
         fs::create_directory(home + "/.kqserver");
         ::chmod((home + "/.kqserver").c_str(), 0777);
       },
       "", "only they can write to"},
      {"a .kqserver of the user's own", home, "",
       [&] { ::chmod((home + "/.kqserver").c_str(), 0755); }, home + "/.kqserver", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.prepare();
    std::string folder, error;
    const bool trusted = UserDataFolderFrom(c.home, c.passwordHome, temp, folder, error);
    EXPECT_EQ(trusted, !c.folder.empty()) << error;
    if (trusted) {
      EXPECT_EQ(folder, c.folder);
      if (folder == privateTemp) EXPECT_EQ(ModeOf(folder), 0700u);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }

  // A temporary folder another user made first is theirs, not ours.
  if (::geteuid() == 0) {
    fs::remove_all(privateTemp);
    fs::create_directory(privateTemp);
    ::chmod(privateTemp.c_str(), 0700);
    ASSERT_EQ(::chown(privateTemp.c_str(), 4242, 4242), 0);
    std::string folder, error;
    EXPECT_FALSE(UserDataFolderFrom("", "", temp, folder, error));
    EXPECT_NE(error.find("is not a private folder of this user"), std::string::npos) << error;
  }
}

// Without HOME (a host started with an empty environment, as root from a
// service) the registry file and the drive root are the user's own, never
// the shared /tmp files anyone could have planted.
TEST(UserFolderTest, WithoutHomeNothingComesFromASharedFolder) {
  testing::TempDir dir;
  ScopedEnv home("HOME", nullptr);
  ScopedEnv registry("KQ_REGISTRY", nullptr);
  ScopedEnv driveRoot("KQ_DRIVE_ROOT", nullptr);
  ScopedEnv temp("TMPDIR", dir.path().c_str());
  std::string expected, error;
  ASSERT_TRUE(UserDataFolderFrom("", PasswordHome(), dir.path(), expected, error)) << error;
  EXPECT_TRUE(expected == PasswordHome() + "/.kqserver" ||
              expected == dir.File("kqserver-" + std::to_string(::geteuid())))
      << expected;

  EXPECT_EQ(RegistryFilePath(), expected + "/registry.ini");
  const std::string saved = DriveRoot();
  SetDriveRoot("");  // chosen again, from the environment
  EXPECT_EQ(DriveRoot(), expected + "/drive");
  SetDriveRoot(saved);
}

TEST(UserFolderTest, FoldersAreMadePrivate) {
  testing::TempDir dir;
  std::string error;
  ASSERT_TRUE(MakePrivateFolder(dir.File("new"), error)) << error;
  EXPECT_EQ(ModeOf(dir.File("new")), 0700u);
  EXPECT_TRUE(MakePrivateFolder(dir.File("new"), error)) << error;  // already there
  EXPECT_FALSE(MakePrivateFolder(dir.File("no/such/new"), error));
  EXPECT_NE(error.find(dir.File("no/such/new")), std::string::npos) << error;
  dir.Write("file", "");
  EXPECT_FALSE(MakePrivateFolder(dir.File("file"), error));
  EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
}

TEST(ConfigFolderTest, TheInstallsConfigurationFolderFollowsItsPrefix) {
  struct Case {
    const char* libraryFolder;
    const char* libDir;
    const char* sysconfDir;
    const char* folder;
  } cases[] = {
      {"/usr/lib/x86_64-linux-gnu", "lib/x86_64-linux-gnu", "etc", "/etc/kqserver"},
      {"/usr/lib", "lib", "etc", "/etc/kqserver"},
      {"/usr/local/lib", "lib", "etc", "/usr/local/etc/kqserver"},
      {"/home/ann/kq/lib/", "lib", "etc", "/home/ann/kq/etc/kqserver"},
      {"/opt/kq/lib", "lib", "etc", "/etc/opt/kq/kqserver"},
      {"/lib", "lib", "etc", "/etc/kqserver"},
      {"/srv/kq/lib64", "lib64", "conf", "/srv/kq/conf/kqserver"},
      {"/srv/kq/lib", "lib", "/etc/kq", "/etc/kq/kqserver"},
      // Not an install: a build tree, or a folder that merely ends alike.
      {"/work/build/platform", "lib", "etc", ""},
      {"/work/mylib", "lib", "etc", ""},
      {"/usr/lib", "lib/x86_64-linux-gnu", "etc", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(InstallConfigFolder(c.libraryFolder, c.libDir, c.sysconfDir), c.folder)
        << c.libraryFolder;
}

// Settings files are read from the configuration folder first, then where
// the engine kept them before; one there that cannot be read says so.
TEST(ConfigFolderTest, SettingsComeFromTheConfigurationFolderFirst) {
  testing::TempDir config, program;
  ScopedEnv env("KQ_CONFIG_DIR", config.path().c_str());
  EXPECT_EQ(ConfigFolder(), config.path());
  EXPECT_EQ(SettingsFilePath("KqServer.ini", program.path()), program.File("KqServer.ini"));
  config.Write("kqserver.INI", "[Database]\n");
  EXPECT_EQ(SettingsFilePath("KqServer.ini", program.path()), config.File("kqserver.INI"));

  EXPECT_EQ(UnreadableFileProblem(config.File("none.ini")), "");
  EXPECT_EQ(UnreadableFileProblem(config.File("kqserver.INI")), "");
  if (::geteuid() != 0) {
    ::chmod(config.File("kqserver.INI").c_str(), 0);
    EXPECT_EQ(UnreadableFileProblem(config.File("kqserver.INI")),
              config.File("kqserver.INI") + " cannot be read (Permission denied)");
  }
}

// The install registers its engine for every user in its configuration
// folder; what a user registers overrides it.
TEST(ConfigFolderTest, TheInstallsRegistryServesEveryUserAndTheUsersOwnComesFirst) {
  testing::TempDir config, user;
  const std::string system = config.File("registry.ini");
  {
    ScopedEnv writing("KQ_REGISTRY", system.c_str());
    ASSERT_EQ(RegisterServerLibrary(KQ_TEST_SERVER_LIB), S_OK);
  }
  ScopedEnv configDir("KQ_CONFIG_DIR", config.path().c_str());
  ScopedEnv registry("KQ_REGISTRY", user.File("registry.ini").c_str());
  EXPECT_EQ(SystemRegistryFilePath(), system);

  Ref<IDispatch> object;
  ASSERT_EQ(CreateObjectByProgID("KqTest.Greeter", object), S_OK);
  PutByName(object.get(), "name", Variant::FromString("Ann"));
  EXPECT_EQ(VariantToString(InvokeByName(object.get(), "Greet", DISPATCH_METHOD)), "Hello, Ann");

  std::string clsid;
  ASSERT_EQ(CLSIDFromProgID("KqTest.Greeter", clsid), S_OK);
  ASSERT_EQ(WriteServerRegistration(clsid, "KqTest.Greeter", user.File("elsewhere.so"), "Both"),
            S_OK);
  Ref<IDispatch> mine;
  EXPECT_EQ(CreateObjectByProgID("KqTest.Greeter", mine), CO_E_DLLNOTFOUND);
  EXPECT_FALSE(fs::exists(user.File("elsewhere.so")));
  // Unregistering takes the user's entries away, and the install's serve again.
  ASSERT_EQ(RemoveServerRegistration(clsid, "KqTest.Greeter"), S_OK);
  EXPECT_EQ(CreateObjectByProgID("KqTest.Greeter", mine), S_OK);
}

}  // namespace
}  // namespace kq::platform
