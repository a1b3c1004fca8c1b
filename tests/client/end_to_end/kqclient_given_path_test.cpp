// kqclient takes the application path from its command line as it is: a
// backslash or a "c:" in a Linux path names that file, never the one a
// Windows reading of it would name, and the bytes of a folder name that is
// no UTF-8 reach the file system unchanged. The bicycle configurator is at
// the given path, the trip planner where a Windows reading leads; the first
// dialog the run reaches tells which one opened.
#include <sys/wait.h>

#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/kinds_app.h"

namespace bremox::control {
namespace {

namespace fs = std::filesystem;

struct GivenPath {
  const char* label;
  std::string bike;     // relative to the test's folder
  std::string planner;  // where a Windows reading leads; empty: nowhere
  std::string given;    // the argument, run in the test's folder
};

const GivenPath kPaths[] = {
    {"backslash in a folder name", "a\\b/app.kqa", "a/b/app.kqa", "a\\b/app.kqa"},
    {"backslash in a relative file name", "x\\y.kqa", "x/y.kqa", "x\\y.kqa"},
    {"relative folder named c:", "c:/example.kqa", "drive/example.kqa", "c:/example.kqa"},
    // Engine text reads the byte E9 as "é": that reading leads to Café in UTF-8.
    {"folder name not UTF-8", "Caf\xe9/app.kqa", "Caf\xc3\xa9/app.kqa", "Caf\xe9/app.kqa"},
    {"Cyrillic folder name", "\xd0\x9a\xd0\xb8\xd0\xb5\xd0\xb2/app.kqa", "",
     "\xd0\x9a\xd0\xb8\xd0\xb5\xd0\xb2/app.kqa"},
};

class KqclientGivenPathTest : public EngineTest {
 protected:
  void TearDown() override {
    // QTemporaryDir cannot remove a name that is no UTF-8.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(Folder(), ec)) fs::remove_all(entry.path(), ec);
    EngineTest::TearDown();
  }

  std::string Folder() const { return dir.path().toStdString(); }

  void Put(const std::string& relative, kq::testing::AppFileWriter app) {
    const fs::path file = fs::path(Folder()) / relative;
    fs::create_directories(file.parent_path());
    ASSERT_TRUE(app.WriteFile(file.string()));
  }

  // kqclient offscreen in the test's folder, with `arg` byte for byte (a
  // QProcess argument would be a QString); everything it wrote.
  std::string Kqclient(const std::string& arg, int& exitCode) {
    const std::string png = Folder() + "/first.png";
    const std::string command = "cd '" + Folder() + "' && KQ_DRIVE_ROOT='" + Folder() + "/drive' " +
                                KQ_KQCLIENT_PATH + " --debug --screenshot '" + png + "' '" + arg +
                                "' 2>&1 < /dev/null";
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    const int status = pclose(pipe);
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }
};

TEST_F(KqclientGivenPathTest, OpensTheFileAtExactlyThePathGiven) {
  for (const GivenPath& p : kPaths) {
    SCOPED_TRACE(p.label);
    fs::remove_all(fs::path(Folder()) / *fs::path(p.bike).begin());
    if (!p.planner.empty()) fs::remove_all(fs::path(Folder()) / *fs::path(p.planner).begin());
    Put(p.bike, kq::testing::ExampleApplication());
    if (!p.planner.empty()) Put(p.planner, kq::testing::KindsApplication());
    int exitCode = -1;
    const std::string out = Kqclient(p.given, exitCode);
    EXPECT_EQ(exitCode, 0) << out;
    // Each step of the run is written out: the bicycle's agenda asks Frame.
    EXPECT_NE(out.find("Frame"), std::string::npos) << out;
    EXPECT_EQ(out.find("Trip"), std::string::npos) << out;
  }
}

TEST_F(KqclientGivenPathTest, NoFileAtThePathGivenIsRefusedNamingIt) {
  // Only the Windows reading of each name leads to a file.
  Put("a/b/app.kqa", kq::testing::KindsApplication());
  Put("x/y.kqa", kq::testing::KindsApplication());
  Put("drive/app.kqa", kq::testing::KindsApplication());
  for (const char* given : {"a\\b/app.kqa", "x\\y.kqa", "c:/app.kqa"}) {
    SCOPED_TRACE(given);
    int exitCode = -1;
    const std::string out = Kqclient(given, exitCode);
    EXPECT_EQ(exitCode, 1) << out;
    EXPECT_NE(out.find(std::string(given) + "\": the file does not exist"), std::string::npos)
        << out;
    EXPECT_EQ(out.find("Trip"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace bremox::control
