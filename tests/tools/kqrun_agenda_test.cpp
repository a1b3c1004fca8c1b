/*
 * Runs the kqrun agenda command on applications written to a temporary folder and compares its
 * complete output. Each stop gives one line, and a status line closes the output. Because the
 * whole text is compared, an extra, missing or reordered stop fails the test.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace {

using kq::testing::KqrunResult;
using kq::testing::RunKqrun;

// Only the file is passed on the command line, so the run goes through all five dialogs without
// any input before it reaches the message and the report.
TEST(KqrunAgendaTest, TheExampleComputesItsPriceAndShowsThePartsList) {
  kq::testing::TempDir dir;
  std::string path = dir.Write("bike.kqa", kq::testing::ExampleApplication().Build());
  KqrunResult r = RunKqrun("agenda " + path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(
      r.out,
      "stop\tDIALOG,Frame,,NORMAL,\n"
      "stop\tDIALOG,Parts,,NORMAL,\n"
      "stop\tDIALOG,Look,,NORMAL,\n"
      "stop\tDIALOG,Delivery,,NORMAL,\n"
      "stop\tDIALOG,When,,NORMAL,\n"
      "stop\tMESSAGE,Price of the Racing bicycle with a 56 cm frame and 28 inch wheels: 1230 EUR\n"
      "stop\tREPORT,PartsList\n"
      "status\t0\n");
}

// The price counts what is answered so far: the type's list price, a frame
// above 54 cm, the electric drive, the chosen component's price and the gift
// wrapping; an answer not given yet adds nothing.
TEST(KqrunAgendaTest, ThePriceCountsEachAnswerGivenSoFar) {
  // Differences between rows give the parts of the price: for City at 400, the 56 frame adds 30,
  // the steel fork 90 and the gift wrapping 12, so fork and wrapping make 502. Size 54 is the
  // limit and adds nothing. The comparisons 1 = 1 and 1 = 2 supply true and false.
  const struct {
    const char* answers;
    const char* price;
  } cases[] = {
      {"@ASSIGN BikeType = 'City'\r\n", "400"},
      {"@ASSIGN BikeType = 'City'\r\n@ASSIGN FrameSize = 56\r\n", "430"},
      {"@ASSIGN BikeType = 'City'\r\n@ASSIGN FrameSize = 54\r\n", "400"},
      {"@ASSIGN BikeType = 'City'\r\n@ASSIGN Components = 'Steel fork'\r\n", "490"},
      {"@ASSIGN BikeType = 'City'\r\n@ASSIGN GiftWrap = 1 = 1\r\n", "412"},
      {"@ASSIGN BikeType = 'City'\r\n@ASSIGN GiftWrap = 1 = 2\r\n", "400"},
      {"@ASSIGN BikeType = 'City'\r\n@ASSIGN Components = 'Steel fork'\r\n"
       "@ASSIGN GiftWrap = 1 = 1\r\n",
       "502"},
      {"@ASSIGN BikeType = 'Mountain'\r\n@ASSIGN FrameSize = 48\r\n"
       "@ASSIGN Components = 'Suspension fork'\r\n",
       "1350"},
      {"@ASSIGN BikeType = 'Racing'\r\n@ASSIGN FrameSize = 56\r\n@ASSIGN Electric = 1 = 1\r\n"
       "@ASSIGN Components = 'Carbon fork'\r\n@ASSIGN GiftWrap = 1 = 1\r\n",
       "2362"},
  };
  kq::testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    // The answers replace the example's own agenda, so no dialog stops come before the message.
    // Each answer ends in a line break, which puts @MESSAGE on a line of its own.
    const std::string agenda = std::string(c.answers) + "@MESSAGE 'Price: ' + ComputePrice\r\n";
    std::string path =
        dir.Write("bike.kqa", kq::testing::ExampleApplication(agenda.c_str()).Build());
    KqrunResult r = RunKqrun("agenda " + path);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("stop\tMESSAGE,Price: ") + c.price + "\nstatus\t0\n");
  }
}

// The exit code stays 0 although the agenda fails; the failure shows only in the ERROR stop and
// the status 11. Line breaks inside the error text are printed as backslash escapes, which keeps
// the stop on one line.
TEST(KqrunAgendaTest, AnAgendaErrorIsAStopAndItsStatus) {
  kq::testing::TempDir dir;
  kq::testing::ApplicationWriter app;
  app.header().mainAgendaText = "@NOSUCHCOMMAND\r\n";
  std::string path = dir.Write("bad.kqa", app.Build().Build());
  KqrunResult r = RunKqrun("agenda " + path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "stop\tERROR,Command error in procedure : MainAgenda\\r\\nError : Unknown "
            "command\\r\\n@NOSUCHCOMMAND\n"
            "status\t11\n");
}

}  // namespace
