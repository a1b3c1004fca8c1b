// The hierarchy log belongs to one pass: what an ended pass logged stays
// readable until the next pass starts or the next node is logged, and a log
// read in after the end is the next pass's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/engine/instance.h"
#include "server/inference/hierarchy_log.h"
#include "tests/support/item_table_fixture.h"

namespace kq::inference {
namespace {

using namespace kq::testing;

class HierarchyLogPassTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(app_.status(), com::kLoadOk); }
  tKqinstance& kq() { return app_.kq(); }
  tHierarchyLog& log() { return GetHierarchyLog(kq()); }

  void Add(const std::string& name) {
    log().entries[AddHierarchyLogEntry(kq()) - 1].nodeName = name;
  }
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const tHierarchyLogEntry& e : log().entries) names.push_back(e.nodeName);
    return names;
  }

  LoadedApplication app_;
};

TEST_F(HierarchyLogPassTest, AnEndedPassesWalkLastsUntilTheNextBegins) {
  BeginHierarchyLogPass(kq());
  Add("Kit");
  EnterHierarchyLevel(kq());
  Add("Tent");
  LeaveHierarchyLevel(kq());
  EndHierarchyLogPass(kq());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Kit", "Tent"}));  // read after the end
  BeginHierarchyLogPass(kq());
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(log().serialCounter, 0);

  // A pass that has not ended keeps its log when the next one begins.
  Add("Kit");
  BeginHierarchyLogPass(kq());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Kit"}));
}

TEST_F(HierarchyLogPassTest, AWalkAfterTheEndReplacesTheEndedLogAtItsDepth) {
  Add("Kit");
  Add("Tent");
  EndHierarchyLogPass(kq());
  EnterHierarchyLevel(kq());
  Add("Stove");
  ASSERT_EQ(log().count(), 1);
  EXPECT_EQ(log().entries[0].nodeName, "Stove");
  EXPECT_EQ(log().entries[0].depth, 1);
  EXPECT_EQ(log().entries[0].serial, 1);
  LeaveHierarchyLevel(kq());
  BeginHierarchyLogPass(kq());  // the walk was the coming pass's
  EXPECT_EQ(Names(), (std::vector<std::string>{"Stove"}));
}

TEST_F(HierarchyLogPassTest, ALogReadInAfterTheEndIsTheNextPasses) {
  Add("Kit");
  EndHierarchyLogPass(kq());
  FreeHierarchyLog(log());  // an importer starts the log afresh
  Add("Imported");
  BeginHierarchyLogPass(kq());
  EXPECT_EQ(Names(), (std::vector<std::string>{"Imported"}));
}

}  // namespace
}  // namespace kq::inference
