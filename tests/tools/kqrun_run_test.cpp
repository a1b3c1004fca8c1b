// kqrun run: a console consultation of the example configurator through the
// engine library, as golden transcripts of piped answers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/class_registry.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace kq::testing {
namespace {

class KqrunRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("KQ_REGISTRY", dir_.File("registry.ini").c_str(), 1);
    ASSERT_EQ(platform::RegisterServerLibrary(KQ_SERVER_LIBRARY), platform::S_OK);
    app_ = dir_.Write("bike.kqa", ExampleApplication().Build());
  }
  void TearDown() override { unsetenv("KQ_REGISTRY"); }

  KqrunResult Run(const std::string& answers, const std::string& extra = "") {
    const std::string input = dir_.Write("answers.txt", answers);
    return RunKqrun("run " + app_ + extra + " < " + input);
  }

  TempDir dir_;
  std::string app_;
};

const char kFrameDialog[] =
    "dialog\tFrame\tFrame\n"
    "text\tChoose your frame\n"
    "ask\tBikeType\n"
    "text\tFrame size (cm)\n"
    "ask\tFrameSize\n"
    "ask\tElectric\tElectric\n"
    "button\tOK\n"
    "button\tBack\n"
    "button\tExit\n";

const char kPriceAndReport[] =
    "message\tPrice of the Racing bicycle with a 56 cm frame and 28 inch wheels: 1230\n"
    "report\tPartsList\tReport\tOK,BACK,EXIT,HOW,PRINT,COPY,SAVE,HELP:0\n"
    "line\tFrame: 56\n"
    "line\tWheels: 28 inch\n"
    "line\tPrice: 100\n";

TEST_F(KqrunRun, AConsultationToItsEnd) {
  KqrunResult r = Run("ok\nok\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kFrameDialog) + "answer\tok\n" + kPriceAndReport +
                       "answer\tok\n"
                       "end\t1\n");
}

TEST_F(KqrunRun, BackFromTheReportAsksTheDialogAgain) {
  KqrunResult r = Run("ok\nback\n\nok\n");  // an empty answer is OK
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string(kFrameDialog) + "answer\tok\n" + kPriceAndReport + "answer\tback\n" +
                       kFrameDialog + "answer\tok\n" + kPriceAndReport +
                       "answer\tok\n"
                       "end\t1\n");
}

TEST_F(KqrunRun, ExitOrTheEndOfTheAnswersEndsWithoutSuccess) {
  KqrunResult exited = Run("exit\n");
  EXPECT_EQ(exited.exitCode, 1);
  EXPECT_EQ(exited.out, std::string(kFrameDialog) + "answer\texit\nend\t0\tACTION=EXIT\n");
  KqrunResult ran_out = Run("");
  EXPECT_EQ(ran_out.exitCode, 1);
  EXPECT_EQ(ran_out.out,
            std::string(kFrameDialog) + "answer\texit (end of input)\nend\t0\tACTION=EXIT\n");
}

// The engine sees "program application args...": the fifth argument
// "-COMPILE" asks for the pre-compile report, whose windows kqrun shows on
// the console.
TEST_F(KqrunRun, PreCompileReportOnTheConsole) {
  KqrunResult r = Run("no\nok\nok\nok\n", " a b c -COMPILE");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(LinesOf(r, "question").size(), 1u);
  EXPECT_EQ(LinesOf(r, "dialog").size(), 2u);  // the run, then the checking run's dialog
  ASSERT_GE(r.lines.size(), 3u);
  const size_t n = r.lines.size();
  EXPECT_EQ(r.lines[n - 3], (std::vector<std::string>{"window", "Runtime Checking Report"}));
  EXPECT_EQ(r.lines[n - 2], (std::vector<std::string>{"line", "No error found."}));
  EXPECT_EQ(r.lines[n - 1], (std::vector<std::string>{"end", "1"}));

  KqrunResult cancelled = Run("cancel\n", " a b c -COMPILE");
  EXPECT_EQ(cancelled.exitCode, 1);
  EXPECT_TRUE(LinesOf(cancelled, "dialog").empty());
}

TEST_F(KqrunRun, FailuresAreSaidOnOneLine) {
  KqrunResult missing = RunKqrun("run " + dir_.File("none.kqa") + " < /dev/null");
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.out, "error\t-10\tno such application file: " + dir_.File("none.kqa") + "\n");

  EXPECT_EQ(RunKqrun("run").exitCode, 2);

  setenv("KQ_REGISTRY", dir_.File("empty.ini").c_str(), 1);
  KqrunResult unregistered = Run("ok\n");
  EXPECT_EQ(unregistered.exitCode, 1);
  EXPECT_NE(unregistered.out.find("kqrun register"), std::string::npos) << unregistered.out;
}

TEST_F(KqrunRun, AnotherInterfaceVersionIsRefused) {
  setenv("KQ_REGISTRY", dir_.File("old.ini").c_str(), 1);
  ASSERT_EQ(platform::RegisterServerLibrary(KQ_OLD_SERVER_LIB), platform::S_OK);
  KqrunResult r = Run("ok\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "error\tIncompatible version of KqServer.dll (expected version 10, found version 9)\n");
}

}  // namespace
}  // namespace kq::testing
