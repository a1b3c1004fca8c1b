// kqrun register / unregister, and how kqrun reports an unregistered engine.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/class_registry.h"
#include "platform/ini_file.h"
#include "platform/whole_files.h"
#include "server/com/server_class.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"
#include "tools/kqrun/server_link.h"

namespace kq::testing {
namespace {

namespace fs = std::filesystem;
using namespace kq::platform;

class KqrunRegister : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KQ_REGISTRY", registry().c_str(), 1); }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }
  std::string registry() const { return dir_.File("registry.ini"); }
  std::string RegisteredLibrary() const {
    return IniFile(registry())
        .ReadString(std::string("CLSID\\") + com::kServerClassId, "InprocServer32", "");
  }

  TempDir dir_;
};

TEST_F(KqrunRegister, RegistersAndUnregistersTheEngineLibrary) {
  const std::string library = fs::absolute(KQ_SERVER_LIBRARY).string();
  // A relative name means the file, not a search of the library path.
  const std::string relative = fs::relative(library).string();
  for (const std::string& given : {library, relative}) {
    SCOPED_TRACE(given);
    KqrunResult r = RunKqrun("register " + given);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "registered\t" + library + "\t" + registry() + "\n");
    EXPECT_TRUE(fs::equivalent(RegisteredLibrary(), library));

    r = RunKqrun("unregister " + given);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "unregistered\t" + library + "\t" + registry() + "\n");
    EXPECT_EQ(RegisteredLibrary(), "");
  }
  // What is not registered, in a registry that is there or in none at all,
  // is said to be so; nothing is written.
  for (const std::string& file : {registry(), dir_.File("none/registry.ini")}) {
    SCOPED_TRACE(file);
    setenv("KQ_REGISTRY", file.c_str(), 1);
    KqrunResult r = RunKqrun("unregister " + library);
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(r.out, "not registered\t" + library + "\t" + file + "\n");
  }
  EXPECT_FALSE(fs::exists(dir_.File("none")));
}

TEST_F(KqrunRegister, LibrariesThatCannotRegisterFailClearly) {
  const std::string text = dir_.Write("notes.so", "not a library\n");
  const std::string missing = dir_.File("missing.so");
  struct Case {
    std::string args;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"register " + missing, "error\t0x800401F8\tno such library file: " + missing + "\n"},
      {"unregister " + missing, "error\t0x800401F8\tno such library file: " + missing + "\n"},
      {"register " + dir_.path(), "error\t0x800401F8\tno such library file: " + dir_.path() + "\n"},
      {"register " + text, "error\t0x800401F8\tcannot load the library " + text + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    KqrunResult r = RunKqrun(c.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, c.line);
  }
  EXPECT_FALSE(fs::exists(registry()));
  EXPECT_EQ(RunKqrun("register").exitCode, 2);
  EXPECT_EQ(RunKqrun("register a b").exitCode, 2);
}

// kqrun's own output (stdout and stderr) for a shell command line before it.
std::string KqrunAfter(const std::string& shell, const std::string& args) {
  const std::string command = "(" + shell + "; " + KQ_KQRUN_PATH + " " + args + ") 2>&1";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// A registration that cannot be written (a full disk, which a file size
// limit stands for here; /dev/zero or a FIFO named as the registry) says why,
// leaves the registry as it was and nothing beside it.
TEST_F(KqrunRegister, ARegistryThatCannotBeWrittenSaysWhyAndStaysWhole) {
  const std::string library = fs::absolute(KQ_SERVER_LIBRARY).string();
  const std::string old = "[Other.Thing]\r\nCLSID={1}\r\n";
  dir_.Write("registry.ini", old);
  EXPECT_EQ(KqrunAfter("trap '' XFSZ; ulimit -f 0", "register " + library),
            "error\t0x80004005\tDllRegisterServer failed: the registry file " + registry() +
                " cannot be written: file too large\n");
  std::string text;
  ASSERT_TRUE(ReadWholeFile(registry(), text));
  EXPECT_EQ(text, old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_.path()), fs::directory_iterator()), 1);

  const std::string fifo = dir_.File("fifo.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), fifo}) {
    SCOPED_TRACE(path);
    ::setenv("KQ_REGISTRY", path.c_str(), 1);
    EXPECT_EQ(KqrunAfter("true", "register " + library),
              "error\t0x80004005\tDllRegisterServer failed: the registry file " + path +
                  " cannot be written: not a regular file\n");
    // Creating the engine reads the registry: said, then not found.
    const std::string out = KqrunAfter("true", "call " + dir_.Write("empty.txt", ""));
    EXPECT_NE(
        out.find("kqserver: the registry file " + path + " cannot be read: not a regular file"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("kqrun register"), std::string::npos) << out;
  }
}

TEST_F(KqrunRegister, UnknownProgIdNamesTheRegisterCommand) {
  Ref<IDispatch> object;
  std::string message;
  EXPECT_EQ(kqrun::CreateServerObject(object, message), CO_E_CLASSSTRING);
  EXPECT_FALSE(object);
  EXPECT_NE(message.find(com::kServerProgId), std::string::npos) << message;
  EXPECT_NE(message.find(registry()), std::string::npos) << message;
  EXPECT_NE(message.find("kqrun register"), std::string::npos) << message;

  // A registration left behind by a library that is gone says the same.
  ASSERT_EQ(WriteServerRegistration(com::kServerClassId, com::kServerProgId,
                                    dir_.File("gone/libkqserver.so"), "Free"),
            S_OK);
  message.clear();
  EXPECT_EQ(kqrun::CreateServerObject(object, message), CO_E_DLLNOTFOUND);
  EXPECT_NE(message.find("kqrun register"), std::string::npos) << message;

  // Registered by the command, the same call creates the object.
  ASSERT_EQ(RunKqrun(std::string("register ") + KQ_SERVER_LIBRARY).exitCode, 0);
  message.clear();
  EXPECT_EQ(kqrun::CreateServerObject(object, message), S_OK) << message;
  EXPECT_TRUE(object);
}

}  // namespace
}  // namespace kq::testing
