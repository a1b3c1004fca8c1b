/*
 * Checks the trace log from the switch on the command line to the bytes on disk. A typical test
 * sets up tracing from an argument list, writes lines, closes the log and only then reads the file
 * back to compare it. Trace settings and the clock are process-wide, so the fixture resets both
 * around each test. A hand-moved clock supplies the times of the sample steps, and the tick passed
 * at set-up names the file: 1000 gives Trace_1000.log.
 */
#include "server/kb/runtime/trace_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

struct FixedClock : platform::Clock {
  uint32_t TickCount() const override { return tick; }
  double Now() const override { return 45000; }
  uint32_t tick = 1000;
};

class TraceLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearTraceSettings();
    platform::SetClock(&clock_);
  }
  void TearDown() override {
    ClearTraceSettings();
    // clock_ dies with the fixture, so the global clock must let go of it here.
    platform::SetClock(nullptr);
  }
  static std::string ReadAll(const std::string& path) {
    // Binary mode keeps the CR LF line ends that the expected texts spell out.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // One procedure call and one attribute evaluated by case table, as the
  // engine traces them.
  void TraceSomeSteps(const std::string& appFile) {
    uint32_t start = platform::TickCount();
    NoteTraceMainFile(appFile);
    WriteTraceLine(start, appFile, "MainAgenda", "Procedure", "Entered");
    clock_.tick += 15;
    // The detail "Cases" is passed last but written before the action: Attribute, Cases, Entered.
    WriteTraceLine(platform::TickCount(), appFile, "Colour", "Attribute", "Entered", "Cases");
    clock_.tick += 2;
    WriteTraceLine(platform::TickCount(), appFile, "Colour", "Attribute", "Left", "Cases");
    WriteTraceLine(platform::TickCount(), appFile, "MainAgenda", "Procedure", "Left");
  }

  FixedClock clock_;
  testing::TempDir dir_;
};

TEST_F(TraceLogTest, SlashTraceWritesBesideTheApplicationFile) {
  std::string app = dir_.File("APP.KQA");
  SetUpTraceFromCommandLine({"host.exe", "first", "/trace"}, app, platform::TickCount());
  ASSERT_TRUE(TraceWanted());
  ASSERT_TRUE(TraceOn());
  TraceSomeSteps(app);
  CloseTraceLog();
  EXPECT_EQ(ReadAll(dir_.File("Trace_1000.log")),
            "1000\tAPP.MainAgenda\tProcedure\tEntered\r\n"
            "1015\tAPP.Colour\tAttribute\tCases\tEntered\r\n"
            "1017\tAPP.Colour\tAttribute\tCases\tLeft\r\n"
            "1017\tAPP.MainAgenda\tProcedure\tLeft\r\n");
}

// The fixed name from -KM replaces Shop for the main file; Parts gets its registered name and
// Other, which is not registered, its own file name. Starting at 77, the steps give 92 and 94.
TEST_F(TraceLogTest, TraceDirAndFixedModuleName) {
  clock_.tick = 77;
  std::string app = "c:\\apps\\Shop.kqa";
  SetUpTraceFromCommandLine({"host.exe", "-KMShop2000", "-TRACEDIR" + dir_.path()}, app,
                            platform::TickCount());
  ASSERT_TRUE(TraceOn());
  TraceSomeSteps(app);
  AddTraceModule("c:\\apps\\Parts.kqam", "PartsModule");
  // Times are written as passed in, in the order of the calls, so 80 may follow 94.
  WriteTraceLine(80, "c:\\apps\\Parts.kqam", "Pick", "Dialog", "Entered");
  WriteTraceLine(81, "c:\\apps\\Other.KQA", "Show", "Report", "Entered");
  CloseTraceLog();
  EXPECT_EQ(ReadAll(dir_.File("Trace_77.log")),
            "77\tShop2000.MainAgenda\tProcedure\tEntered\r\n"
            "92\tShop2000.Colour\tAttribute\tCases\tEntered\r\n"
            "94\tShop2000.Colour\tAttribute\tCases\tLeft\r\n"
            "94\tShop2000.MainAgenda\tProcedure\tLeft\r\n"
            "80\tPartsModule.Pick\tDialog\tEntered\r\n"
            "81\tOther.Show\tReport\tEntered\r\n");
}

TEST_F(TraceLogTest, NoSwitchNoTrace) {
  SetUpTraceFromCommandLine({"host.exe", "/TRACE"}, dir_.File("APP.KQA"), 5);  // not the second
  EXPECT_FALSE(TraceWanted());
  EXPECT_FALSE(TraceOn());
  WriteTraceLine(5, "APP.KQA", "X", "Procedure", "Entered");  // silently nothing
  // A folder that cannot be written: wanted, but the lines are lost quietly.
  SetUpTraceFromCommandLine({"host.exe", "-TRACEDIR/no/such/folder"}, "APP.KQA", 5);
  EXPECT_TRUE(TraceWanted());
  EXPECT_FALSE(TraceOn());
  WriteTraceLine(5, "APP.KQA", "X", "Procedure", "Entered");
}

TEST_F(TraceLogTest, ModuleNamesLoseTheirExtensionWithItsDot) {
  struct Case {
    const char* file;
    const char* module;
  } cases[] = {{"APP.KQA", "APP"},
               {"c:\\apps\\APP.KQAM", "APP"},  // not "APP." as a four-character cut gives
               {"/srv/apps/my.app.kqa", "my.app"},
               {"NOEXT", "NOEXT"}};
  for (const Case& c : cases) EXPECT_EQ(TraceModuleName(c.file), c.module) << c.file;
}

TEST_F(TraceLogTest, LinesOfTwoServerObjectsNeverMix) {
  SetUpTraceFromCommandLine({"host.exe", "-TRACEDIR" + dir_.path()}, "A.KQA", 1);
  ASSERT_TRUE(TraceOn());
  const int kLines = 2000;
  auto writer = [&](const std::string& file, const std::string& item) {
    for (int i = 0; i < kLines; ++i) WriteTraceLine(i, file, item, "Procedure", "Entered");
  };
  // Long names make a line torn between the two threads easy to catch by the pattern.
  std::string longA(300, 'a'), longB(300, 'b');
  std::thread a(writer, "A.KQA", longA), b(writer, "B.KQA", longB);
  a.join();
  b.join();
  CloseTraceLog();
  std::istringstream in(ReadAll(dir_.File("Trace_1.log")));
  // getline takes the LF and leaves the CR, so the pattern has to end in it.
  std::regex line("\\d+\\t(A\\.a{300}|B\\.b{300})\\tProcedure\\tEntered\\r");
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) ASSERT_TRUE(std::regex_match(l, line)) << l;
  // The pattern proves that the lines are whole, the count of 4000 that none was lost.
  EXPECT_EQ(count, 2 * kLines);
}

// A trace that cannot be written (a full disk: the file is a link to
// /dev/full; a folder that is not there) loses its lines and says so once on
// standard error; the traced calls never fail.
TEST_F(TraceLogTest, ALostTraceIsSaidOnceAndNeverFailsTheCall) {
  const std::string app = dir_.File("APP.KQA");
  // The link has the name the log will get at tick 1000, so the file opens normally and fails when
  // its bytes are written.
  std::filesystem::create_symlink("/dev/full", dir_.File("Trace_1000.log"));
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {"a full disk",
       {"host.exe", "first", "/trace"},
       dir_.File("Trace_1000.log") + ": no space left on device"},
      {"no such folder",
       {"host.exe", "-TRACEDIR" + dir_.File("none")},
       dir_.File("none") + "/Trace_1000.log: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearTraceSettings();
    // A round of steps moves the clock by 17, so after two it stands at 1034; it goes back to 1000
    // to keep the expected file name.
    clock_.tick = 1000;
    ::testing::internal::CaptureStderr();
    // The second round of steps would bring a second message if the loss were not remembered.
    // Closing lies inside the capture as well, since buffered lines may fail only when they are
    // flushed there.
    EXPECT_NO_THROW({
      SetUpTraceFromCommandLine(c.args, app, platform::TickCount());
      TraceSomeSteps(app);
      TraceSomeSteps(app);
      CloseTraceLog();
    });
    const std::string said = ::testing::internal::GetCapturedStderr();
    const std::string expected =
        "kqserver: the trace cannot be written: " + c.said + "; its lines are lost\n";
    EXPECT_EQ(said, expected);
  }
}

}  // namespace
}  // namespace kq::kb
