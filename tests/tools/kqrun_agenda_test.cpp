#include <gtest/gtest.h>

#include <string>

#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace {

using kq::testing::KqrunResult;
using kq::testing::RunKqrun;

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
      "stop\tMESSAGE,Price of the Racing bicycle with a 56 cm frame and 28 inch wheels: 1230\n"
      "stop\tREPORT,PartsList\n"
      "status\t0\n");
}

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
