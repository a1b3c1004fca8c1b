// kqrun takes the application path from the command line as it is: a
// backslash or a leading "c:" in a Linux path names that file, never the
// file a Windows reading of the path would name. Each case puts the bicycle
// configurator at the given path and the trip planner where the Windows
// reading leads, so that opening the wrong one shows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "server/kb/store/procedure_record.h"
#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/kinds_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace kq::testing {
namespace {

namespace fs = std::filesystem;

struct GivenPath {
  const char* label;
  std::string bike;     // where the configurator is, under the temporary folder
  std::string planner;  // where a Windows reading of it leads; empty: nowhere
  std::string given;    // the argument, relative to the temporary folder
  bool absolute;        // the argument is made absolute
};

std::vector<GivenPath> Paths() {
  return {
      {"backslash in a folder name", "a\\b/app.kqa", "a/b/app.kqa", "a\\b/app.kqa", true},
      {"backslash in a relative file name", "x\\y.kqa", "x/y.kqa", "x\\y.kqa", false},
      {"relative folder named c:", "c:/example.kqa", "drive/example.kqa", "c:/example.kqa", false},
      // Engine text reads the byte E9 as "é": the reading leads to Café in UTF-8.
      {"folder name not UTF-8", "Caf\xe9/app.kqa", "Caf\xc3\xa9/app.kqa", "Caf\xe9/app.kqa", true},
      {"Cyrillic folder name", "\xd0\xa0\xd0\xb0\xd0\xb1\xd0\xbe\xd1\x87\xd0\xb8\xd0\xb9/app.kqa",
       "", "\xd0\xa0\xd0\xb0\xd0\xb1\xd0\xbe\xd1\x87\xd0\xb8\xd0\xb9/app.kqa", true},
  };
}

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

class KqrunGivenPath : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    // Registered by kqrun: loading the engine here would register its class
    // in this process for the tests that follow.
    ASSERT_EQ(Kqrun(std::string("register ") + KQ_SERVER_LIBRARY).exitCode, 0);
  }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }

  // kqrun in the temporary folder, whose "drive" stands for c:\.
  KqrunResult Kqrun(const std::string& args) const {
    KqrunResult r;
    const std::string command = "cd " + Quoted(dir_.path()) +
                                " && KQ_DRIVE_ROOT=" + Quoted(dir_.File("drive")) + " " +
                                KQ_KQRUN_PATH + " " + args + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) r.out.append(buf, n);
    const int status = pclose(pipe);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> fields;
      std::istringstream split(line);
      for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
      r.lines.push_back(fields);
    }
    return r;
  }

  void Put(const std::string& relative, const std::string& bytes) {
    fs::create_directories((fs::path(dir_.path()) / relative).parent_path());
    dir_.Write(relative, bytes);
  }

  std::string Argument(const GivenPath& p) const {
    return p.absolute ? dir_.File(p.given) : p.given;
  }

  TempDir dir_;
};

TEST_F(KqrunGivenPath, OpensTheFileAtExactlyThePathGiven) {
  for (const GivenPath& p : Paths()) {
    SCOPED_TRACE(p.label);
    fs::remove_all(fs::path(dir_.path()) / fs::path(p.bike).begin()->string());
    if (!p.planner.empty())
      fs::remove_all(fs::path(dir_.path()) / fs::path(p.planner).begin()->string());
    Put(p.bike, ExampleApplication().Build());
    if (!p.planner.empty()) Put(p.planner, KindsApplication().Build());

    KqrunResult items = Kqrun("items " + Quoted(Argument(p)));
    EXPECT_EQ(items.exitCode, 0) << items.out;
    EXPECT_NE(items.out.find("\tBikeType\t"), std::string::npos) << items.out;
    EXPECT_EQ(items.out.find("\tSeason\t"), std::string::npos) << items.out;

    KqrunResult run = Kqrun("run " + Quoted(Argument(p)) + " < /dev/null");
    const auto dialogs = LinesOf(run, "dialog");
    ASSERT_FALSE(dialogs.empty()) << run.out;
    ASSERT_GE(dialogs[0].size(), 2u) << run.out;
    EXPECT_EQ(dialogs[0][1], "Frame") << run.out;
  }
}

TEST_F(KqrunGivenPath, NoFileAtThePathGivenIsRefusedNamingIt) {
  // Only the Windows reading of each name leads to a file: no file is opened.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/b/app.kqa", "a\\b/app.kqa"}, {"x/y.kqa", "x\\y.kqa"}, {"drive/app.kqa", "c:/app.kqa"}};
  for (const auto& [planner, given] : cases) {
    SCOPED_TRACE(given);
    Put(planner, KindsApplication().Build());
    for (const char* verb : {"items ", "run "}) {
      KqrunResult r = Kqrun(verb + Quoted(given) + " < /dev/null");
      EXPECT_EQ(r.exitCode, 1) << r.out;
      EXPECT_EQ(r.out, "error\t-10\tno such application file: " + given + "\n");
    }
  }
}

// kqrun never changes its folder: the application's KQApath is absolute
// (a folder engine text cannot hold is named through the descriptor that
// holds it) and the run reads the file beside the application through it.
TEST_F(KqrunGivenPath, TheRunReadsTheFileBesideItThroughAnAbsoluteKqaPath) {
  ApplicationWriter beside;
  beside.header().mainAgendaKind = kb::kProcedureCommands;
  beside.header().mainAgendaText =
      "@DIM p:S, f:N, e:N, line:S\r\n"
      "@KQAPATH p\r\n"
      "@FOPEN p + 'beside.txt', 1, f\r\n"
      "@FREAD f, e, line\r\n"
      "@FCLOSE f\r\n"
      "@MESSAGE p + '|' + line\r\n";
  for (const GivenPath& p : Paths()) {
    SCOPED_TRACE(p.label);
    fs::remove_all(fs::path(dir_.path()) / fs::path(p.bike).begin()->string());
    Put(p.bike, beside.Build().Build());
    const std::string folder = fs::path(p.bike).parent_path().string();
    Put(folder.empty() ? "beside.txt" : folder + "/beside.txt", "'Z\xC3\xBCrich'\r\n");

    KqrunResult run = Kqrun("run " + Quoted(Argument(p)) + " < /dev/null");
    const auto messages = LinesOf(run, "message");
    ASSERT_EQ(messages.size(), 1u) << run.out;
    ASSERT_EQ(messages[0].size(), 2u) << run.out;
    const std::string& text = messages[0][1];
    ASSERT_TRUE(text.ends_with("/|Z\xC3\xBCrich")) << text;
    const std::string kqaPath = text.substr(0, text.size() - std::string("|Z\xC3\xBCrich").size());
    EXPECT_TRUE(kqaPath.starts_with("/")) << kqaPath;
    // A folder engine text holds is named as it is (kqrun shows "\\" as "\\\\").
    if (kqaPath.find("/fd/") == std::string::npos) {
      std::string expected;
      for (char c : (folder.empty() ? dir_.path() : dir_.File(folder)) + "/")
        expected += c == '\\' ? std::string("\\\\") : std::string(1, c);
      EXPECT_EQ(kqaPath, expected);
    }
    EXPECT_EQ(LinesOf(run, "end").size(), 1u) << run.out;
    EXPECT_EQ(run.exitCode, 0) << run.out;
  }
}

}  // namespace
}  // namespace kq::testing
