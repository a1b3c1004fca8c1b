/*
 * Pins the listing that kqrun items prints for an application, and the error line it prints when
 * the application cannot be loaded. Each test writes its file into a temporary folder, runs the
 * tool on it and compares the raw output text, tabs included. The listing is compared whole, so an
 * item added to the example application, or a changed flag, has to be carried over here.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/kqrun_runner.h"

namespace {

using kq::testing::KqrunResult;
using kq::testing::RunKqrun;

// The first number is the place in the sorted list; the second belongs to the item and follows no
// order here: 24, 14, 21. It is the number the header verb shows for the same name, as 10 for
// ComputePrice. FrameSizes alone has a further field, 3x2, and the default line closes the list.
TEST(KqrunItemsTest, ListsTheExampleItemsSortedByName) {
  kq::testing::TempDir dir;
  std::string path = dir.Write("bike.kqa", kq::testing::ExampleApplication().Build());
  KqrunResult r = RunKqrun("items " + path);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "item\t1\t24\tAccessories\tlist\t0x800000A3\n"
            "item\t2\t14\tBikeParts\thierarchy\t0x00800000\n"
            "item\t3\t21\tBikeType\tlist\t0x80000083\n"
            "item\t4\t26\tBrakes\tlist\t0x80000083\n"
            "item\t5\t29\tComponentPrice\tprocedure\t0x00010000\n"
            "item\t6\t50\tComponents\tlist\t0x80000083\n"
            "item\t7\t10\tComputePrice\tprocedure\t0x00010000\n"
            "item\t8\t42\tDelivery\tdialog\t0x00040000\n"
            "item\t9\t25\tDeliveryDate\tdate\t0x20000111\n"
            "item\t10\t40\tDistance\tnumeric\t0x20000109\n"
            "item\t11\t23\tElectric\tboolean\t0x80000085\n"
            "item\t12\t16\tElectricPrice\tprocedure\t0x00010000\n"
            "item\t13\t15\tFrame\tdialog\t0x00040000\n"
            "item\t14\t71\tFrameColour\tlist\t0x80000083\n"
            "item\t15\t28\tFramePrice\tprocedure\t0x00010000\n"
            "item\t16\t20\tFrameSize\tnumeric\t0x20000109\n"
            "item\t17\t12\tFrameSizes\tnumbers\t0x20003000\t3x2\n"
            "item\t18\t41\tGiftWrap\tboolean\t0x80000085\n"
            "item\t19\t17\tGiftWrapPrice\tprocedure\t0x00010000\n"
            "item\t20\t70\tLook\tdialog\t0x00040000\n"
            "item\t21\t51\tParts\tdialog\t0x00040000\n"
            "item\t22\t13\tPartsList\treport\t0x00400000\n"
            "item\t23\t18\tPastDelivery\tprocedure\t0x00010000\n"
            "item\t24\t11\tResetFrame\tprocedure\t0x00010000\n"
            "item\t25\t60\tSizes\tdialog\t0x00040000\n"
            "item\t26\t27\tTypePrice\tprocedure\t0x00010000\n"
            "item\t27\t22\tWheelSize\tlist\t0x80000083\n"
            "item\t28\t45\tWhen\tdialog\t0x00040000\n"
            "item\t29\t19\tWhenCanExit\tprocedure\t0x00010000\n"
            "default\t0,21,0\n");
}

TEST(KqrunItemsTest, LoadFailuresPrintTheLoadStatus) {
  kq::testing::TempDir dir;
  KqrunResult missing = RunKqrun("items " + dir.File("missing.kqa"));
  EXPECT_NE(missing.exitCode, 0);
  // rfind with position 0 matches only at the start of the output, so this checks a prefix and
  // leaves the wording after the code free. A missing file gives -10, a file that is plain text
  // -12.
  EXPECT_EQ(missing.out.rfind("error\t-10\t", 0), 0u) << missing.out;
  KqrunResult text = RunKqrun("items " + dir.Write("text.kqa", "just text"));
  EXPECT_NE(text.exitCode, 0);
  EXPECT_EQ(text.out.rfind("error\t-12\t", 0), 0u) << text.out;
}

}  // namespace
