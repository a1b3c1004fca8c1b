/*
 * Runs kqrun's store command on files written to a temporary directory and checks the exit code
 * and the tab-separated lines it prints, for a readable application and for two failures.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/app_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace {

using kq::testing::KqrunResult;
using kq::testing::RunKqrun;

TEST(KqrunStoreTest, ListsVersionModulesDebugFlagAndRecords) {
  kq::testing::TempDir dir;
  kq::testing::AppFileWriter w;
  w.SetModules({{"Main", {0, 10, 0}}, {"Extra", {2, 11, 0}}});
  w.SetDebugHeader("DBG:x");
  // Record 3 goes in before record 1, yet the listing has 1 first. The last column is 1 for the
  // 1030-character text and 0 for "b".
  w.AddRecord(3, std::string(1030, 'a'));
  w.AddRecord(1, "b");
  std::string path = dir.Write("app.kqa", w.Build());
  KqrunResult r = RunKqrun("store " + path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "store\t2\n"
            "module\tMain\t0,10,0\n"
            "module\tExtra\t2,11,0\n"
            "debug\t1\n"
            "record\t1\t0\n"
            "record\t3\t1\n");
}

TEST(KqrunStoreTest, FailurePrintsErrorAndExitsNonZero) {
  kq::testing::TempDir dir;
  KqrunResult missing = RunKqrun("store " + dir.File("none.kqa"));
  EXPECT_NE(missing.exitCode, 0);
  // rfind from position 0 can match only at the start, so the code is fixed and the message after
  // it is free.
  EXPECT_EQ(missing.out.rfind("error\t4\t", 0), 0u) << missing.out;

  KqrunResult notApp = RunKqrun("store " + dir.Write("x.kqa", "hello world"));
  EXPECT_NE(notApp.exitCode, 0);
  EXPECT_EQ(notApp.out.rfind("error\t2\t", 0), 0u) << notApp.out;
}

}  // namespace
