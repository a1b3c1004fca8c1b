// The one reading of decision-tree branches: every condition kind against
// every state of the tested item, first-match over a node, the candidate
// masks valid values take, label lookup and node counts.
#include "server/kb/model/tree_match.h"

#include <gtest/gtest.h>

#include <limits>

#include "server/kb/model/decision_tree.h"

namespace kq::kb {
namespace {

using M = TBranchMatch;

// AddTreeBranch hands back a reference into holder, so the branch is moved out before holder is
// destroyed. Returning b plainly would ask for a copy, which its unique_ptr child forbids.
TTreeBranch Branch(uint8_t kind, uint8_t op = kCompareEqual) {
  TTreeNode holder;
  TTreeBranch& b = AddTreeBranch(holder, kind);
  b.compareKind = op;
  return std::move(b);
}

TTreeBranch Values(std::vector<int32_t> ids, uint8_t op = kCompareEqual) {
  TTreeBranch b = Branch(3, op);
  b.conditionValues = std::move(ids);
  return b;
}

TTreeBranch Number(uint8_t op, double n) {
  TTreeBranch b = Branch(4, op);
  b.low = n;
  return b;
}

// Kind 6 numbers go in through AppendBranchNumber and come out through BranchNumberAt; the ids of
// a value list are not counted among them.
TTreeBranch Numbers(std::vector<double> list) {
  TTreeBranch b = Branch(6);
  for (double x : list) AppendBranchNumber(b, x);
  return b;
}

TTreeBranch Item(uint8_t op) {
  TTreeBranch b = Branch(5, op);
  // The tests hand over the other item's value separately as the compared operand, so no item 9
  // has to exist.
  b.conditionItem = {0, 9, 0};
  return b;
}

// Named arrays, because List keeps a span and not a copy: the ids have to live as long as the
// operand.
const int32_t kRed[] = {1};
const int32_t kGreen[] = {2};
const int32_t kRedBlue[] = {1, 3};
const int32_t kGreenBlue[] = {2, 3};
const int32_t kBlue[] = {3};

TBranchOperand Unknown() {
  return {};
}
TBranchOperand List(std::span<const int32_t> ids, std::string_view name = {}) {
  TBranchOperand o;
  o.known = true;
  o.ids = ids;
  o.name = name;
  return o;
}
TBranchOperand Num(double n) {
  TBranchOperand o;
  o.known = true;
  o.numeric = true;
  o.number = n;
  return o;
}

TEST(TreeMatchTest, EveryKindAgainstEveryState) {
  const TBranchOperand redName = List(kRed, "Red");
  const TBranchOperand greenName = List(kGreen, "Green");
  const TBranchOperand fifty = Num(50);
  const TBranchOperand unknown = Unknown();
  // With several values selected, = holds when one of them is in the list and <> when one is
  // outside it, so <> is not simply the opposite of =. Red and Blue (1, 3) satisfy <> {1} through
  // 3 but fail <> {1, 3}.
  struct Case {
    const char* what;
    TTreeBranch branch;
    TBranchOperand tested;
    // Null and an operand without a value give the same kComparedUnknown; an unknown tested item
    // is reported first, even when the other has a value.
    const TBranchOperand* compared;
    M expected;
  } cases[] = {
      // Kinds below 3 hold whatever the tested item's state.
      {"any, unknown", Branch(0), Unknown(), nullptr, M::kYes},
      {"any 1, known list", Branch(1), List(kGreen), nullptr, M::kYes},
      {"any 2, number", Branch(2), Num(3), nullptr, M::kYes},
      // Value lists.
      {"list, unknown", Values({1}), Unknown(), nullptr, M::kTestedUnknown},
      {"list, selected in it", Values({1, 3}), List(kRed), nullptr, M::kYes},
      {"list, selected not in it", Values({1, 3}), List(kGreen), nullptr, M::kNo},
      {"list <>, selected in it", Values({1}, kCompareNotEqual), List(kRed), nullptr, M::kNo},
      {"list <>, selected not in it", Values({1}, kCompareNotEqual), List(kGreen), nullptr,
       M::kYes},
      {"list, multi with one in it", Values({3}), List(kRedBlue), nullptr, M::kYes},
      {"list, multi with none in it", Values({2}), List(kRedBlue), nullptr, M::kNo},
      {"list <>, multi with one outside", Values({1}, kCompareNotEqual), List(kRedBlue), nullptr,
       M::kYes},
      {"list <>, multi all inside", Values({1, 3}, kCompareNotEqual), List(kRedBlue), nullptr,
       M::kNo},
      {"list with id 0 takes any value", Values({0}), List(kGreen), nullptr, M::kYes},
      {"list, known empty multi", Values({1}), List({}), nullptr, M::kNo},
      {"list, numeric tested", Values({1}), Num(1), nullptr, M::kNo},
      // One number, tested on the left.
      {"number <, unknown", Number(kCompareLess, 10), Unknown(), nullptr, M::kTestedUnknown},
      {"number <", Number(kCompareLess, 10), Num(9.5), nullptr, M::kYes},
      {"number < at bound", Number(kCompareLess, 10), Num(10), nullptr, M::kNo},
      {"number >= at bound", Number(kCompareGreaterEqual, 10), Num(10), nullptr, M::kYes},
      {"number <= above", Number(kCompareLessEqual, 10), Num(10.01), nullptr, M::kNo},
      {"number >", Number(kCompareGreater, 10), Num(11), nullptr, M::kYes},
      {"number =", Number(kCompareEqual, 10), Num(10), nullptr, M::kYes},
      {"number <>", Number(kCompareNotEqual, 10), Num(10), nullptr, M::kNo},
      {"number between never holds", Number(kCompareBetween, 10), Num(10), nullptr, M::kNo},
      {"number, list tested", Number(kCompareEqual, 1), List(kRed), nullptr, M::kNo},
      // Number lists ignore the comparison byte.
      {"numbers, in list", Numbers({1.5, 7}), Num(7), nullptr, M::kYes},
      {"numbers, not in list", Numbers({1.5, 7}), Num(7.25), nullptr, M::kNo},
      {"numbers, empty list", Numbers({}), Num(0), nullptr, M::kNo},
      {"numbers, unknown", Numbers({1}), Unknown(), nullptr, M::kTestedUnknown},
      // Another item.
      {"item, tested unknown", Item(kCompareEqual), Unknown(), &fifty, M::kTestedUnknown},
      {"item, other without value", Item(kCompareEqual), Num(50), &unknown, M::kComparedUnknown},
      {"item, no other given", Item(kCompareEqual), Num(50), nullptr, M::kComparedUnknown},
      {"item, numbers <", Item(kCompareLess), Num(49), &fifty, M::kYes},
      {"item, numbers >", Item(kCompareGreater), Num(49), &fifty, M::kNo},
      {"item, names =", Item(kCompareEqual), List(kRed, "Red"), &redName, M::kYes},
      {"item, names = differ", Item(kCompareEqual), List(kRed, "Red"), &greenName, M::kNo},
      {"item, names case-sensitive", Item(kCompareEqual), List(kRed, "RED"), &redName, M::kNo},
      {"item, names <>", Item(kCompareNotEqual), List(kRed, "Red"), &greenName, M::kYes},
      {"item, names < never", Item(kCompareLess), List(kRed, "Red"), &greenName, M::kNo},
      {"item, number against list", Item(kCompareEqual), Num(1), &redName, M::kNo},
      // Kinds above 6 never hold for a known item.
      {"unknown kind", Branch(9), Num(1), nullptr, M::kNo},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchTreeBranch(c.branch, c.tested, c.compared), c.expected) << c.what;
}

TEST(TreeMatchTest, NumberListsKeepEveryDouble) {
  TTreeBranch b = Branch(6);
  // A fraction without exact binary form, a negative, a huge and the smallest positive double:
  // equality after reading back shows that storage loses no precision.
  const double kNumbers[] = {0.1, -3, 1e300, std::numeric_limits<double>::denorm_min()};
  for (double x : kNumbers) AppendBranchNumber(b, x);
  ASSERT_EQ(BranchNumberCount(b), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(BranchNumberAt(b, i), kNumbers[i]);
  EXPECT_EQ(BranchNumberCount(Values({1, 2})), 0u);
}

// Colour (Red 1, Green 2, Blue 3): "<> Red" first, then "Red", then any.
TTreeNode ColourNode() {
  TTreeNode node;
  InitTreeNode(node);
  node.outcomeKind = 0;
  node.branches.push_back(Values({1}, kCompareNotEqual));
  // The first branch that holds wins, so Green, although listed here too, goes to "<> Red" and
  // only Red gets this far.
  node.branches.push_back(Values({1, 2}));
  node.branches.push_back(Branch(1));
  return node;
}

TEST(TreeMatchTest, FirstMatchingBranchAndTheValuesEachBranchTakes) {
  TTreeNode node = ColourNode();
  // With an unknown item the search stops at branch 0, which needs its value, and does not go on
  // to the any-branch that would hold.
  struct Case {
    TBranchOperand tested;
    M result;
    size_t index;
  } cases[] = {
      {List(kGreen), M::kYes, 0},
      {List(kRed), M::kYes, 1},
      {List(kGreenBlue), M::kYes, 0},
      {Unknown(), M::kTestedUnknown, 0},
  };
  for (const auto& c : cases) {
    // 99 is no valid branch, so a call that leaves index untouched fails the comparison.
    size_t index = 99;
    EXPECT_EQ(FindMatchingBranch(node, c.tested, nullptr, index), c.result);
    EXPECT_EQ(index, c.index);
  }
  // Without an otherwise-branch Blue matches nothing.
  node.branches.pop_back();
  node.branches[0] = Values({1, 2});
  size_t index = 0;
  EXPECT_EQ(FindMatchingBranch(node, List(kBlue), nullptr, index), M::kNo);
  // No match is reported with index one past the last branch, here 2.
  EXPECT_EQ(index, node.branches.size());

  // The candidates each branch takes, first match: Green and Blue by the
  // negated list, Red by the second, none left for the any-branch.
  TTreeNode colour = ColourNode();
  // A mask bit stands for a position in ids, not for an id: Green, id 2, is bit 1.
  const int32_t ids[] = {1, 2, 3};
  TValueMask mask;
  const std::vector<std::vector<bool>> expected = {
      {false, true, true}, {true, false, false}, {false, false, false}};
  for (size_t b = 0; b < 3; ++b) {
    // The mask is reused, so a call has to drop the bits of the call before: the third branch ends
    // with none although the second set bit 0.
    BranchAdmitsValues(colour, b, ids, {}, nullptr, mask);
    ASSERT_EQ(mask.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(mask.Test(k), expected[b][k]) << b << " " << k;
  }
  EXPECT_EQ(mask.Count(), 0u);
  EXPECT_FALSE(mask.Any());
  // A branch number past the end gives an empty mask.
  BranchAdmitsValues(colour, 7, ids, {}, nullptr, mask);
  EXPECT_FALSE(mask.Any());
}

TEST(TreeMatchTest, NumberAndComparedMasks) {
  // Price: "< 100", then ">= 100"; then a node comparing with another item.
  TTreeNode node;
  InitTreeNode(node);
  node.outcomeKind = 0;
  node.branches.push_back(Number(kCompareLess, 100));
  node.branches.push_back(Number(kCompareGreaterEqual, 100));
  const double prices[] = {50, 100, 150};
  TValueMask mask;
  BranchAdmitsNumbers(node, 0, prices, nullptr, mask);
  EXPECT_TRUE(mask.Test(0));
  EXPECT_FALSE(mask.Test(1));
  // The bound 100 fails < and passes >=, so this branch takes 100 and 150.
  BranchAdmitsNumbers(node, 1, prices, nullptr, mask);
  EXPECT_EQ(mask.Count(), 2u);

  TTreeNode compare;
  InitTreeNode(compare);
  compare.outcomeKind = 0;
  compare.branches.push_back(Item(kCompareGreater));
  compare.branches.push_back(Branch(1));
  const TBranchOperand budget = Num(100);
  BranchAdmitsNumbers(compare, 0, prices, &budget, mask);
  EXPECT_EQ(mask.Count(), 1u);  // 150 > 100
  // The any-branch takes what the first left over, 50 and 100, and not 150 as well.
  BranchAdmitsNumbers(compare, 1, prices, &budget, mask);
  EXPECT_EQ(mask.Count(), 2u);
  // Without the other item's value every candidate may follow either branch.
  for (size_t b = 0; b < 2; ++b) {
    // An undecided comparison admits a candidate without using it up, so the any-branch still gets
    // all three prices; the masks of the two branches overlap here, unlike above.
    BranchAdmitsNumbers(compare, b, prices, nullptr, mask);
    EXPECT_EQ(mask.Count(), 3u) << b;
  }

  // List candidates against another list item by name.
  TTreeNode names;
  InitTreeNode(names);
  names.outcomeKind = 0;
  names.branches.push_back(Item(kCompareEqual));
  const int32_t ids[] = {1, 2};
  // The names run parallel to ids. The match goes by the text "Green", since another item may
  // number its values differently.
  const std::string_view valueNames[] = {"Red", "Green"};
  const TBranchOperand shade = List(kGreen, "Green");
  BranchAdmitsValues(names, 0, ids, valueNames, &shade, mask);
  EXPECT_FALSE(mask.Test(0));
  EXPECT_TRUE(mask.Test(1));

  // Masks over more than one word.
  std::vector<int32_t> many(130);
  // Position k holds id k + 1, so excluding 65 and 130 clears bits 64 and 129 and leaves 130 - 2 =
  // 128. Bits 64 and 128 begin the second and third stretch of 64, where a wrong word index would
  // show.
  for (size_t k = 0; k < many.size(); ++k) many[k] = static_cast<int32_t>(k + 1);
  TTreeNode wide;
  InitTreeNode(wide);
  wide.outcomeKind = 0;
  wide.branches.push_back(Values({65, 130}, kCompareNotEqual));
  BranchAdmitsValues(wide, 0, many, {}, nullptr, mask);
  EXPECT_EQ(mask.Count(), 128u);
  EXPECT_FALSE(mask.Test(64));
  EXPECT_FALSE(mask.Test(129));
  EXPECT_TRUE(mask.Test(128));
}

TEST(TreeMatchTest, FindTreeLabelDepthFirstInBranchOrder) {
  // root -> [a: label 5 -> label 7 (deep)], [b: label 7 (shallow)]
  TTreeNode root;
  InitTreeNode(root);
  root.outcomeKind = 0;
  // Children live behind their own pointers, so a stays valid when the second branch added to root
  // makes the branch list grow.
  TTreeNode& a = *AddTreeBranch(root, 3).child;
  // outcomeKind 3 makes the node a label and outcomeWord its id.
  a.outcomeKind = 3;
  a.outcomeWord = 5;
  TTreeNode& deep = *AddTreeBranch(a, 1).child;
  deep.outcomeKind = 3;
  deep.outcomeWord = 7;
  TTreeNode& b = *AddTreeBranch(root, 1).child;
  b.outcomeKind = 3;
  b.outcomeWord = 7;
  // An outcome node whose word happens to equal a label id is no label.
  TTreeNode& leaf = *AddTreeBranch(b, 1).child;
  leaf.outcomeWord = 9;

  EXPECT_EQ(FindTreeLabel(root, 5), &a);
  // Label 7 occurs twice. The search finishes the subtree of a before it turns to b, so the deeper
  // one wins.
  EXPECT_EQ(FindTreeLabel(root, 7), &deep);
  EXPECT_EQ(FindTreeLabel(root, 9), nullptr);
  EXPECT_EQ(FindTreeLabel(root, 0), nullptr);
  EXPECT_EQ(CountTreeNodes(root), 5u);

  // A chain far deeper than any stored tree: no recursion to run out of.
  TTreeNode chain;
  InitTreeNode(chain);
  TTreeNode* at = &chain;
  // at follows the newest child and ends as the bottom node; 100000 links and the start make
  // 100001 nodes.
  for (int i = 0; i < 100000; ++i) at = AddTreeBranch(*at, 1).child.get();
  at->outcomeKind = 3;
  at->outcomeWord = 42;
  EXPECT_EQ(FindTreeLabel(chain, 42), at);
  EXPECT_EQ(CountTreeNodes(chain), 100001u);
  // Free the chain from the bottom so its destructor does not recurse deeply.
  std::vector<std::unique_ptr<TTreeNode>> links;
  for (TTreeNode* n = &chain; !n->branches.empty();) {
    // Only the child pointer is moved, so the node keeps a branch with a null child. Popping from
    // the back then frees one node at a time, the deepest first, and no destructor finds a subtree
    // left to follow.
    links.push_back(std::move(n->branches.front().child));
    n = links.back().get();
  }
  while (!links.empty()) links.pop_back();
}

}  // namespace
}  // namespace kq::kb
