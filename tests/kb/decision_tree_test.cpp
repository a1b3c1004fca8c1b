// Decision trees: stored form by tree version, structural operations and
// serial numbers.
#include "server/kb/model/decision_tree.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "tests/support/app_writer.h"
#include "tests/support/object_writer.h"

namespace kq::kb {
namespace {

// Small decision trees are built in memory or as raw bytes, then written, read, copied, cut and
// searched, and the results are compared with known values. Tests that load go through Read, which
// also demands that no byte is left over, so a field of the wrong width fails even when the tree
// looks right. SampleTree supplies the shared shape, built afresh on each call, so a test may
// change its tree freely.
bool Read(const std::string& bytes, TTreeNode& root) {
  auto src = TRecordSource::FromMemory(bytes.data(), bytes.size());
  return ReadDecisionTree(src, root, 50) && src.Remaining() == 0;
}

// Root: decision on item A (0,10,0) with two branches; the first leads to a
// decision on item B whose one branch tests item C; the second to a leaf.
TTreeNode SampleTree() {
  TTreeNode root;
  InitTreeNode(root);
  root.outcomeKind = 0;
  root.nodeItem = {0, 10, 0};
  // first and inner refer into branch lists, so they are finished with before the root gains
  // another branch, which may move the list's elements.
  TTreeBranch& first = AddTreeBranch(root, 3);
  AddBranchValue(first, 1);
  AddBranchValue(first, 2);
  first.child->outcomeKind = 0;
  first.child->nodeItem = {0, 11, 0};
  TTreeBranch& inner = AddTreeBranch(*first.child, 5);
  inner.conditionItem = {0, 12, 0};
  inner.child->outcomes = {{kReservedOutcomeId, 0}};
  TTreeBranch& second = AddTreeBranch(root, 4);
  second.low = 1;
  second.high = 2;
  second.child->outcomes = {{7, 3}, {8, 0}};
  second.child->outcomeText = "kept";
  return root;
}

TEST(DecisionTreeTest, RoundTripAtBothTreeVersions) {
  TTreeNode tree = SampleTree();
  for (uint32_t version : {256u, 257u}) {
    testing::ByteWriter w;
    testing::WriteDecisionTree(w, tree, version);
    TTreeNode back;
    ASSERT_TRUE(Read(w.bytes(), back)) << version;
    ASSERT_EQ(back.branches.size(), 2u);
    EXPECT_EQ(back.branches[0].conditionValues, (std::vector<int32_t>{1, 2}));
    const TTreeNode& leaf = *back.branches[1].child;
    EXPECT_EQ(GetTreeOutcome(leaf), 7);
    // Version 256 does not keep the extra value, so the written 3 comes back as 0.
    EXPECT_EQ(leaf.outcomes[0].outcomeExtra, version >= 257 ? 3 : 0);
    EXPECT_EQ(back.branches[1].high, 2);
    EXPECT_TRUE(TreeHasSpecialOutcome(*back.branches[0].child->branches[0].child));
  }
}

TEST(DecisionTreeTest, LeafWithoutOutcomesStillReadsItsNumber) {
  testing::ByteWriter w;
  // The last eight bytes are the outcome number. If the reader skipped it for want of outcomes,
  // Read would fail on the leftover bytes.
  w.U32(257).U32(0).U8(1).U8(0).U32(0).U64(0x1122334455667788ull);
  TTreeNode root;
  ASSERT_TRUE(Read(w.bytes(), root));
  EXPECT_EQ(GetTreeOutcome(root), 0);
  EXPECT_EQ(root.outcomeNumber, 0x1122334455667788ull);
}

TEST(DecisionTreeTest, DeletingABranchKeepsTheOthersSerials) {
  TTreeNode root;
  InitTreeNode(root);
  for (int i = 0; i < 3; ++i) AddTreeBranch(root, 3);
  const int32_t s2 = root.branches[1].serial, s3 = root.branches[2].serial;
  // Positions count from 1: deleting 1 removes branches[0], and the old second branch moves to
  // index 0.
  DeleteTreeBranch(root, 1);
  ASSERT_EQ(root.branches.size(), 2u);
  EXPECT_EQ(root.branches[0].serial, s2);
  EXPECT_EQ(root.branches[1].serial, s3);
}

TEST(DecisionTreeTest, CopyIsIndependentOfItsSource) {
  TTreeNode source = SampleTree();
  TTreeNode copy;
  // A copy keeps the source's serials, unlike a second load, which gets new ones.
  CopyTreeNode(source, copy);
  EXPECT_EQ(copy.serial, source.serial);
  EXPECT_EQ(copy.branches[1].child->outcomeText, "kept");
  FreeTreeNode(copy);
  EXPECT_TRUE(copy.branches.empty());
  ASSERT_EQ(source.branches.size(), 2u);
  EXPECT_EQ(source.branches[0].child->branches[0].conditionItem.b, 12);
  EXPECT_EQ(GetTreeOutcome(*source.branches[1].child), 7);
}

TEST(DecisionTreeTest, CollectsItemsDepthFirstOnce) {
  TTreeNode tree = SampleTree();
  // The leaf branch tests item A again: it is listed once.
  tree.branches[1].conditionKind = 5;
  // The first part is 99 here and 0 in the root's item, so the match cannot depend on it.
  tree.branches[1].conditionItem = {99, 10, 0};
  std::vector<TItemId> items;
  EXPECT_TRUE(CollectTreeItems(tree, items));
  std::vector<int32_t> ids;
  for (const auto& id : items) ids.push_back(id.b);
  EXPECT_EQ(ids, (std::vector<int32_t>{10, 11, 12}));
}

TEST(DecisionTreeTest, SerialsAreUniqueAcrossThreads) {
  std::vector<std::vector<int32_t>> taken(4);
  std::vector<std::thread> threads;
  for (auto& list : taken)
    threads.emplace_back([&list] {
      for (int i = 0; i < 1000; ++i) list.push_back(NextTreeSerial());
    });
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  // The set drops repeats, so 4 times 1000 values stay 4000 only if no serial was given out twice.
  for (const auto& list : taken) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), 4000u);
}

TEST(DecisionTreeTest, TwoLoadsNeverShareSerials) {
  testing::ByteWriter w;
  testing::WriteDecisionTree(w, SampleTree());
  TTreeNode a, b;
  ASSERT_TRUE(Read(w.bytes(), a));
  ASSERT_TRUE(Read(w.bytes(), b));
  EXPECT_NE(a.serial, b.serial);
  EXPECT_NE(a.branches[0].serial, b.branches[0].serial);
}

}  // namespace
}  // namespace kq::kb
