// Decision-tree preparation on objects written by our writer and read back
// through the item table: each rewrite as one row of a table of trees, the
// node budget, preparing again, reloading, and the example's WheelSize tree.
#include "server/inference/tree_preparation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/paths.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/values/item_operations.h"
#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::inference {
namespace {

using testing::NewObject;
using testing::ObjectSubKind;

// Trees under test take their ids from kFirstTree upwards, so the fixed objects have to stay below
// 110. Red here and RED in Shade differ in case, yet count as the same value when the lists are
// compared.
enum : int32_t {
  kColour = 100,  // Red 1, Green 2, Blue 3
  kShade = 101,   // RED 1, Yellow 2
  kAnswer = 102,  // Yes 1, No 2
  kFlag = 103,    // TRUE 1, 0 2
  kBudget = 104,  // numeric
  kPart = 105,    // A, B, C with the value-level property Price 50, 100, 150
  kTint = 106,    // RED 1, GREEN 2, BLUE 3
  kFirstTree = 110,
};

std::string Num(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", x);
  return buf;
}

// The operator code is the index, so 0 is less, 3 greater, 4 equal and 5 not equal. A code of 6 or
// more prints as a question mark instead of reading past the table.
const char* OpText(uint8_t op) {
  static const char* const kOps[] = {"<", ">=", "<=", ">", "=", "<>"};
  return op < 6 ? kOps[op] : "?";
}

std::string Dump(const kb::TTreeNode& n);

// Writes a condition as short text: =[1,2] or !=[1] for value ids, >50 for a number, ~<101 for a
// comparison with item 101, #[50,100] for a set of numbers, * for anything else. A compared item
// shows its object id alone, so a comparison with a property looks like one with its object.
std::string Condition(const kb::TTreeBranch& b) {
  std::string s;
  switch (b.conditionKind) {
    case 3:
      s = b.compareKind == kb::kCompareNotEqual ? "!=[" : "=[";
      for (size_t i = 0; i < b.conditionValues.size(); ++i)
        s += (i ? "," : "") + std::to_string(b.conditionValues[i]);
      return s + "]";
    case 4:
      return OpText(b.compareKind) + Num(b.low);
    case 5:
      return std::string("~") + OpText(b.compareKind) + std::to_string(b.conditionItem.b);
    case 6:
      s = "#[";
      for (size_t i = 0; i < kb::BranchNumberCount(b); ++i)
        s += (i ? "," : "") + Num(kb::BranchNumberAt(b, i));
      return s + "]";
    default:
      return "*";
  }
}

std::string Dump(const kb::TTreeNode& n) {
  std::string s;
  switch (n.outcomeKind) {
    case 0:
      s = "T" + std::to_string(n.nodeItem.b);
      if (n.nodeItem.c) s += "." + std::to_string(n.nodeItem.c);
      break;
    case 1:
      s = "O";
      for (size_t i = 0; i < n.outcomes.size(); ++i)
        s += (i ? "," : "") + (n.outcomes[i].valueId == kb::kReservedOutcomeId
                                   ? std::string("!")
                                   : std::to_string(n.outcomes[i].valueId));
      break;
    default:
      s = "K" + std::to_string(n.outcomeKind);
  }
  if (n.branches.empty()) return s;
  s += "(";
  for (size_t i = 0; i < n.branches.size(); ++i)
    s += (i ? " | " : "") + Condition(n.branches[i]) + ">" + Dump(*n.branches[i].child);
  return s + ")";
}

// Tree builders.
kb::TTreeNode Leaf(std::vector<int32_t> ids) {
  // The node keeps the outcome kind that InitTreeNode gives it, which Decide overwrites. No ids at
  // all makes an outcome without values.
  kb::TTreeNode n;
  kb::InitTreeNode(n);
  for (int32_t id : ids) n.outcomes.push_back({id, 0});
  return n;
}

// A branch before it is attached to a node. The kind decides which of the condition fields counts;
// the helpers below leave the others empty or zero.
struct B {
  uint8_t kind;
  uint8_t op;
  std::vector<int32_t> ids;  // kind 3
  double number;             // kind 4
  kb::TItemId item;          // kind 5
  kb::TTreeNode child;
};

B Any(kb::TTreeNode child) {
  return {1, kb::kCompareEqual, {}, 0, {}, std::move(child)};
}
B Ids(std::vector<int32_t> ids, kb::TTreeNode child, uint8_t op = kb::kCompareEqual) {
  return {3, op, std::move(ids), 0, {}, std::move(child)};
}
B Against(int32_t item, uint8_t op, kb::TTreeNode child) {
  return {5, op, {}, 0, {0, item, 0}, std::move(child)};
}
B Than(uint8_t op, double n, kb::TTreeNode child) {
  return {4, op, {}, n, {}, std::move(child)};
}

// The branches of a node, in order (B is moved, so no initializer list).
template <typename... Bs>
std::vector<B> Branches(Bs... branches) {
  // The comma fold runs left to right, so the branches keep the order written. That order matters:
  // an otherwise-branch placed first is prepared differently from one placed last.
  std::vector<B> v;
  (v.push_back(std::move(branches)), ...);
  return v;
}

// Owns the branches it is given and moves each child in, so a tree is built from its leaves
// upwards. AddTreeBranch has already given the branch a child node, whose content the moved one
// replaces. Kind 0 is a test of the item.
kb::TTreeNode Decide(kb::TItemId item, std::vector<B> branches, uint8_t kind = 0) {
  kb::TTreeNode n;
  kb::InitTreeNode(n);
  n.outcomeKind = kind;
  n.nodeItem = item;
  for (B& b : branches) {
    kb::TTreeBranch& br = kb::AddTreeBranch(n, b.kind);
    br.compareKind = b.op;
    br.conditionValues = b.ids;
    br.low = b.number;
    br.conditionItem = b.item;
    *br.child = std::move(b.child);
  }
  return n;
}

kb::TUSCObject List(const std::string& name, std::vector<std::string> values) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  int32_t id = 1;
  for (const auto& v : values) kb::AddUSCValue(obj, v, id++);
  return obj;
}

// The id handed out for Price, 0 until Part() has run once. The expected strings write .P in its
// place and so do not depend on the number.
int32_t g_priceId = 0;

kb::TUSCObject Part() {
  kb::TUSCObject obj = List("Part", {"A", "B", "C"});
  g_priceId = kb::AddUSCValueProperty(obj, "Price", "", 0, 0, 0, 0, kb::kPropFloat,
                                      kb::FloatType(2), 0, 0, false, 1)
                  .id;
  for (int32_t n = 1; n <= 3; ++n)
    kb::SetUSCFloat(kb::GetUSCValueRecord(obj, n), *kb::FindUSCValueProperty(obj, g_priceId),
                    50.0 * n);
  return obj;
}

// Outcome ids in a tree are value ids of the object that owns it: with the default values, 1 is X
// and 2 is Y.
kb::TUSCObject TreeObject(const std::string& name, kb::TTreeNode tree,
                          std::vector<std::string> values = {"X", "Y"}) {
  kb::TUSCObject obj = List(name, std::move(values));
  obj.tree = std::move(tree);
  testing::SetObjectBool(obj, kb::kPropHasTree, true);
  testing::SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  return obj;
}

// The block's sub-kind comes from the argument and not from the object, so anything other than a
// list must pass its kind, as Budget does.
void AddObject(testing::ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj,
               uint8_t valueKind = kb::kValueList) {
  app.AddBlock(id, kb::kBlockObject, obj.name, testing::ObjectRecordBytes(obj),
               ObjectSubKind(valueKind));
}

void AddTestedObjects(testing::ApplicationWriter& app) {
  AddObject(app, kColour, List("Colour", {"Red", "Green", "Blue"}));
  AddObject(app, kShade, List("Shade", {"RED", "Yellow"}));
  AddObject(app, kAnswer, List("Answer", {"Yes", "No"}));
  AddObject(app, kFlag, List("Flag", {"TRUE", "0"}));
  AddObject(app, kBudget, NewObject("Budget", kb::kValueNumeric), kb::kValueNumeric);
  AddObject(app, kPart, Part());
  AddObject(app, kTint, List("Tint", {"RED", "GREEN", "BLUE"}));
}

// Returns null both when there is no such item and when its data cannot be read, as with a tree
// beyond the node budget. A tree obtained here has already been prepared by the loading.
kb::TUSCObject* Object(tKqinstance& kq, int32_t id) {
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, {0, id, 0}, ref)) return nullptr;
  return kb::GetObjectData(kq, ref);
}

const kb::TItemId kColourId{0, kColour, 0};
const kb::TItemId kAnswerId{0, kAnswer, 0};
const kb::TItemId kBudgetId{0, kBudget, 0};

struct Row {
  const char* what;
  kb::TUSCObject object;
  std::string before;
  std::string after;
};

// Other tests pick rows by position: 1, 4 to 6, 8 and the last but one. A new row keeps those
// valid only if it goes in after NotRed and before NotRedGreen.
std::vector<Row> Rows() {
  // Called for its side effect: the price item below needs g_priceId.
  if (!g_priceId) Part();
  const kb::TItemId price{0, kPart, g_priceId};
  std::vector<Row> rows;
  auto add = [&](const char* what, kb::TUSCObject obj, const std::string& after) {
    rows.push_back({what, std::move(obj), "", after});
    rows.back().before = Dump(rows.back().object.tree);
  };
  {
    kb::TUSCObject paint = TreeObject("Paint", Leaf({1, 2}), {"Red", "Blue"});
    kb::SetUSCBool(kb::GetUSCValueRecord(paint, 2),
                   *kb::FindUSCValueProperty(paint, kb::kPropInvalidOutcome), true);
    add("invalid outcome marked", std::move(paint), "O1,!");
  }
  // Red matches RED, so under Red the Shade test sends RED to O1 and Yellow to O2. Green and Blue
  // have no match in Shade, so they lead to O2 without testing it.
  add("list compared with a list: per value",
      TreeObject("ColourIsShade",
                 Decide(kColourId,
                        Branches(Against(kShade, kb::kCompareEqual, Leaf({1})), Any(Leaf({2}))))),
      "T100(=[1]>T101(=[1]>O1 | =[2]>O2) | =[2,3]>O2)");
  // Yes counts as TRUE, so Yes against TRUE fails the <> and gives O2, while Yes against 0 gives
  // O1. No counts as 0 and works the other way round.
  add("yes/true and no/0 match; <> swaps the continuations",
      TreeObject("AnswerNotFlag",
                 Decide(kAnswerId,
                        Branches(Against(kFlag, kb::kCompareNotEqual, Leaf({1})), Any(Leaf({2}))))),
      "T102(=[1]>T103(=[1]>O2 | =[2]>O1) | =[2]>T103(=[2]>O2 | =[1]>O1))");
  // The comparison itself stays as written, but the otherwise-branch is still given the ids of all
  // three colours.
  add("list compared by < is left alone",
      TreeObject("ColourBelowShade",
                 Decide(kColourId,
                        Branches(Against(kShade, kb::kCompareLess, Leaf({1})), Any(Leaf({2}))))),
      "T100(~<101>O1 | =[1,2,3]>O2)");
  // Of the prices 50, 100 and 150 the last two pass >= 100, and the 50 that remains goes to the
  // otherwise-branch.
  add("property >= number: partition of its numbers",
      TreeObject(
          "PriceAtLeast",
          Decide(price, Branches(Than(kb::kCompareGreaterEqual, 100, Leaf({1})), Any(Leaf({2}))))),
      "T105.P(#[100,150]>O1 | #[50]>O2)");
  // With the price fixed at 50, Price < Budget becomes Budget > 50, and its negation, Budget <=
  // 50, leads to the otherwise-branch's answer. The same is done for 100 and 150.
  const std::string perPrice =
      "T105.P(#[50]>T104(>50>O1 | <=50>O2) | #[100]>T104(>100>O1 | <=100>O2) | "
      "#[150]>T104(>150>O1 | <=150>O2))";
  add("property < item: per number a test of the item",
      TreeObject(
          "PriceBelowBudget",
          Decide(price, Branches(Against(kBudget, kb::kCompareLess, Leaf({1})), Any(Leaf({2}))))),
      perPrice);
  add("item > property: exchanged first, same expansion",
      TreeObject("BudgetAbovePrice",
                 Decide(kBudgetId,
                        [&] {
                          // Written out by hand because Against can only name an object, and the
                          // compared item here is the property Price.
                          std::vector<B> v;
                          v.push_back({5, kb::kCompareGreater, {}, 0, price, Leaf({1})});
                          v.push_back(Any(Leaf({2})));
                          return v;
                        }())),
      perPrice);
  add("every value named: the any-branch stays",
      TreeObject("AllNamed", Decide(kColourId, Branches(Ids({1}, Leaf({1})), Ids({2, 3}, Leaf({2})),
                                                        Any(Leaf({2}))))),
      "T100(=[1]>O1 | =[2,3]>O2 | *>O2)");
  add("<> list: its complement is claimed, the rest goes to the otherwise-branch",
      TreeObject("NotRed", Decide(kColourId, Branches(Ids({1}, Leaf({1}), kb::kCompareNotEqual),
                                                      Any(Leaf({2}))))),
      "T100(!=[1]>O1 | =[1]>O2)");
  add("an otherwise-branch ahead of a list keeps every value",
      TreeObject("AnyFirst", Decide(kColourId, Branches(Any(Leaf({1})), Ids({1}, Leaf({2}))))),
      "T100(=[1,2,3]>O1 | =[1]>O2)");
  add("no otherwise-branch: a new branch with an empty outcome",
      TreeObject("NoAny", Decide(kColourId, Branches(Ids({1}, Leaf({1})), Ids({2}, Leaf({2}))))),
      "T100(=[1]>O1 | =[2]>O2 | =[3]>O)");
  add("a label node prepares its first branch only",
      TreeObject("Label",
                 [] {
                   kb::TTreeNode label;
                   kb::InitTreeNode(label);
                   label.outcomeKind = 3;
                   // Two identical branches make the difference visible: the first gains =[2,3]>O
                   // while the second stays as written.
                   for (int i = 0; i < 2; ++i) {
                     std::vector<B> v;
                     v.push_back(Ids({1}, Leaf({1})));
                     *kb::AddTreeBranch(label, 1).child = Decide(kColourId, std::move(v));
                   }
                   return label;
                 }()),
      "K3(*>T100(=[1]>O1 | =[2,3]>O) | *>T100(=[1]>O1))");
  // The <> list names 1 and 2, so the new branch gets 3. Blue is still taken by the <> branch
  // ahead of it, and Red and Green still find no branch.
  add("no otherwise-branch beside a <> list: the new branch names what no list names",
      TreeObject("NotRedGreen",
                 Decide(kColourId, Branches(Ids({1, 2}, Leaf({1}), kb::kCompareNotEqual)))),
      "T100(!=[1,2]>O1 | =[3]>O)");
  add("an item that does not exist is left alone",
      TreeObject("Missing",
                 Decide({0, 999, 0},
                        Branches(Against(kShade, kb::kCompareEqual, Leaf({1})), Any(Leaf({2}))))),
      "T999(~=101>O1 | *>O2)");
  return rows;
}

// Points the drive root at a temporary directory for the length of a test, so ErrorLog() sees the
// lines of that test alone. The destructor body runs before the members are destroyed, so the old
// root is back before logDir_ goes.
class TreePreparationTest : public ::testing::Test {
 protected:
  TreePreparationTest() {
    saved_ = platform::DriveRoot();
    platform::SetDriveRoot(logDir_.path());
  }
  ~TreePreparationTest() override { platform::SetDriveRoot(saved_); }

  std::string ErrorLog() {
    // Binary mode keeps the \r\n that the budget test compares. A log that was never written reads
    // as an empty string.
    std::ifstream f(logDir_.File("KqKB.log"), std::ios::binary);
    std::stringstream content;
    content << f.rdbuf();
    return content.str();
  }

  testing::TempDir logDir_;
  std::string saved_;
};

TEST_F(TreePreparationTest, EachRewriteOnALoadedObject) {
  std::vector<Row> rows = Rows();
  testing::ApplicationWriter app;
  AddTestedObjects(app);
  for (size_t i = 0; i < rows.size(); ++i)
    AddObject(app, kFirstTree + static_cast<int32_t>(i), rows[i].object);
  testing::LoadedApplication loaded(app);
  ASSERT_EQ(loaded.status(), 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    // The dump names the property "P".
    const std::string& expected = rows[i].after;
    kb::TUSCObject* obj = Object(loaded.kq(), kFirstTree + static_cast<int32_t>(i));
    ASSERT_NE(obj, nullptr) << rows[i].what;
    std::string got = Dump(obj->tree);
    const std::string priceText = "." + std::to_string(g_priceId);
    // The loop ends because the replacement .P no longer contains the dot and digits searched for.
    for (size_t at; (at = got.find(priceText)) != std::string::npos;)
      got.replace(at, priceText.size(), ".P");
    EXPECT_EQ(got, expected) << rows[i].what << "\n  loaded as " << rows[i].before;

    // Preparing a prepared tree again changes nothing.
    PruneDecisionTree(loaded.kq(), *obj);
    std::string again = Dump(obj->tree);
    for (size_t at; (at = again.find(priceText)) != std::string::npos;)
      again.replace(at, priceText.size(), ".P");
    EXPECT_EQ(again, expected) << rows[i].what << " prepared twice";
  }
  EXPECT_EQ(ErrorLog(), "");
}

TEST_F(TreePreparationTest, PreparingAgainRebuildsNumbersFromTheCurrentProperty) {
  std::vector<Row> rows = Rows();
  testing::ApplicationWriter app;
  AddTestedObjects(app);
  for (size_t i = 0; i < rows.size(); ++i)
    AddObject(app, kFirstTree + static_cast<int32_t>(i), rows[i].object);
  testing::LoadedApplication loaded(app);
  tKqinstance& kq = loaded.kq();
  kb::TUSCObject* part = Object(kq, kPart);
  ASSERT_NE(part, nullptr);
  // The price of B goes from 100 to 90 in the loaded object, not in the stored block. Against the
  // limit of 100, B then moves from O1 to O2, and in the per-price trees its branch tests Budget
  // against 90.
  kb::SetUSCFloat(kb::GetUSCValueRecord(*part, 2), *kb::FindUSCValueProperty(*part, g_priceId), 90);
  const std::string priceText = "." + std::to_string(g_priceId);
  auto prepared = [&](int32_t row) {
    kb::TUSCObject* obj = Object(kq, kFirstTree + row);
    PruneDecisionTree(kq, *obj);
    std::string got = Dump(obj->tree);
    for (size_t at; (at = got.find(priceText)) != std::string::npos;)
      got.replace(at, priceText.size(), ".P");
    return got;
  };
  EXPECT_EQ(prepared(4), "T105.P(#[150]>O1 | #[50,90]>O2)");
  const std::string perPrice =
      "T105.P(#[50]>T104(>50>O1 | <=50>O2) | #[90]>T104(>90>O1 | <=90>O2) | "
      "#[150]>T104(>150>O1 | <=150>O2))";
  EXPECT_EQ(prepared(5), perPrice);
  EXPECT_EQ(prepared(6), perPrice);
}

TEST_F(TreePreparationTest, NegatedListKeepsTheLoadedAnswers) {
  // "<> Red" beside an otherwise-branch: Red goes to the otherwise-branch and
  // Green, Blue to the "<>" branch. "<> Red, Green" alone: Blue goes to it,
  // and Red and Green find no branch. Prepared, every colour still finds the
  // same branch, or none.
  std::vector<Row> rows = Rows();
  const size_t kNotRed = 8;
  const size_t kNotRedGreen = rows.size() - 2;
  for (size_t row : {kNotRed, kNotRedGreen}) {
    SCOPED_TRACE(rows[row].what);
    testing::ApplicationWriter app;
    AddTestedObjects(app);
    AddObject(app, kFirstTree, rows[row].object);
    testing::LoadedApplication loaded(app);
    kb::TUSCObject* obj = Object(loaded.kq(), kFirstTree);
    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(Dump(obj->tree), rows[row].after);
    for (int32_t colour = 1; colour <= 3; ++colour) {
      const int32_t id[] = {colour};
      kb::TBranchOperand tested;
      tested.known = true;
      tested.ids = id;
      size_t before = 0, after = 0;
      // The tree as written, not prepared, gives the reference answer. For <> Red, colour 1 takes
      // branch 1 and colours 2 and 3 take branch 0; for <> Red, Green, colour 3 takes branch 0 and
      // the others find none. The indexes are compared only after a match.
      const kb::TBranchMatch loadedMatch =
          kb::FindMatchingBranch(rows[row].object.tree, tested, nullptr, before);
      EXPECT_EQ(kb::FindMatchingBranch(obj->tree, tested, nullptr, after), loadedMatch) << colour;
      EXPECT_EQ(loadedMatch,
                row == kNotRedGreen && colour < 3 ? kb::TBranchMatch::kNo : kb::TBranchMatch::kYes)
          << colour;
      if (loadedMatch == kb::TBranchMatch::kYes) {
        EXPECT_EQ(before, after) << colour;
      }
    }
  }
}

// A full binary tree of list-to-list comparisons: every level triples the
// copies, far beyond the budget.
kb::TTreeNode Exploding(int depth) {
  // As written, a tree of depth d has 2^(d+1) - 1 nodes, 1023 for depth 9. Preparing repeats both
  // subtrees for each of the three Colour values, so a node with two subtrees ends up with six
  // copies.
  if (depth == 0) return Leaf({1});
  std::vector<B> v;
  v.push_back(Against(kTint, kb::kCompareEqual, Exploding(depth - 1)));
  v.push_back(Any(Exploding(depth - 1)));
  return Decide(kColourId, std::move(v));
}

TEST_F(TreePreparationTest, ATreeBeyondTheNodeBudgetFailsToLoadWithALoggedReason) {
  testing::ApplicationWriter app;
  AddTestedObjects(app);
  AddObject(app, kFirstTree, TreeObject("Explode", Exploding(9)));
  AddObject(app, kFirstTree + 1, TreeObject("Small", Exploding(2)));
  testing::LoadedApplication loaded(app);
  ASSERT_EQ(loaded.status(), 0);
  tKqinstance& kq = loaded.kq();

  EXPECT_EQ(Object(kq, kFirstTree), nullptr);
  // Every attempt to read the object (the constraint network's build at load,
  // then this one) fails the same way and says so.
  const std::string line = "Decision tree of Explode grows beyond 100000 nodes when prepared\r\n";
  const std::string log = ErrorLog();
  ASSERT_FALSE(log.empty());
  // Steps through the log by the length of the line, so the log must consist of whole repeats of
  // it; how many there are is left open.
  for (size_t at = 0; at < log.size(); at += line.size())
    EXPECT_EQ(log.substr(at, line.size()), line) << log;

  // A small tree of the same kind loads; forced to prepare the exploding one
  // (the DO statement's path), it fails and keeps the tree it had.
  kb::TUSCObject* small = Object(kq, kFirstTree + 1);
  ASSERT_NE(small, nullptr);
  EXPECT_GT(kb::CountTreeNodes(small->tree), kb::CountTreeNodes(Exploding(2)));
  // The oversized tree is put in directly, without going through loading. Its text is taken before
  // the attempt, so a partly rewritten tree would show up in the last check.
  small->tree = Exploding(12);
  const std::string before = Dump(small->tree);
  std::string reason;
  EXPECT_FALSE(PrepareDecisionTree(kq, *small, reason));
  EXPECT_EQ(reason, "Decision tree of Small grows beyond 100000 nodes when prepared");
  EXPECT_EQ(Dump(small->tree), before);
}

TEST_F(TreePreparationTest, ALongChainOfTreesIsPreparedWithoutNesting) {
  // Each object's tree tests the one before it: reading the last reads them
  // all, and each is prepared once the one that read it is done.
  constexpr int32_t kChain = 300;
  testing::ApplicationWriter app;
  AddObject(app, kFirstTree, List("Start", {"On", "Off"}));
  // Link i tests the object whose id is one below its own, so link 299 depends on all those before
  // it. Link 1 tests Start, which has no tree.
  for (int32_t i = 1; i < kChain; ++i) {
    std::vector<B> v;
    v.push_back(Ids({1}, Leaf({1})));
    AddObject(app, kFirstTree + i,
              TreeObject("Link" + std::to_string(i),
                         Decide({0, kFirstTree + i - 1, 0}, std::move(v)), {"On", "Off"}));
  }
  testing::LoadedApplication loaded(app);
  ASSERT_EQ(loaded.status(), 0);
  // The last link is asked for first, then one halfway and the first. No branch names Off, so each
  // tree gains =[2]>O.
  for (int32_t i : {kChain - 1, kChain / 2, 1}) {
    kb::TUSCObject* obj = Object(loaded.kq(), kFirstTree + i);
    ASSERT_NE(obj, nullptr) << i;
    EXPECT_EQ(Dump(obj->tree), "T" + std::to_string(kFirstTree + i - 1) + "(=[1]>O1 | =[2]>O)")
        << i;
  }
}

TEST_F(TreePreparationTest, DataReadAgainAfterAResetArePreparedAgain) {
  std::vector<Row> rows = Rows();
  testing::ApplicationWriter app;
  AddTestedObjects(app);
  AddObject(app, kFirstTree, rows[1].object);
  testing::LoadedApplication loaded(app);
  tKqinstance& kq = loaded.kq();
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemById(kq, {0, kFirstTree, 0}, ref));
  ASSERT_NE(kb::GetObjectData(kq, ref), nullptr);
  kb::MarkItemChanged(kq, ref);
  kb::ResetAllItems(kq);  // a changed object's data are read again
  // The ref is still good after the reset, but the data have been read anew, so the pointer is
  // fetched again.
  kb::TUSCObject* obj = kb::GetObjectData(kq, ref);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(Dump(obj->tree), rows[1].after);
}

TEST_F(TreePreparationTest, TheExampleWheelSizeTreeAnswersAsBefore) {
  testing::LoadedApplication loaded(testing::ExampleApplication());
  ASSERT_EQ(loaded.status(), 0);
  constexpr int32_t kWheelSize = 22;
  kb::TUSCObject* wheel = Object(loaded.kq(), kWheelSize);
  ASSERT_NE(wheel, nullptr);
  kb::TTreeNode original;
  for (const auto& e : testing::ExampleObjects())
    if (e.id == kWheelSize) kb::CopyTreeNode(e.object.tree, original);
  // The two lists already name all three bike types, 2 in one and 1 and 3 in the other, so
  // preparing adds nothing and the tree equals the one written.
  EXPECT_EQ(Dump(wheel->tree), Dump(original));
  EXPECT_EQ(Dump(wheel->tree), "T21(=[2]>O1 | =[1,3]>O2)");

  // City, Mountain, Racing: 28, 26, 28 inch; unknown: the walk cannot choose.
  const int32_t wheelOf[] = {2, 1, 2};
  for (int32_t type = 1; type <= 3; ++type) {
    const int32_t id[] = {type};
    kb::TBranchOperand bike;
    bike.known = true;
    bike.ids = id;
    size_t index = 0;
    ASSERT_EQ(kb::FindMatchingBranch(wheel->tree, bike, nullptr, index), kb::TBranchMatch::kYes);
    EXPECT_EQ(kb::GetTreeOutcome(*wheel->tree.branches[index].child), wheelOf[type - 1]) << type;
  }
  // A default operand is not marked as known, and the walk reports that as a result of its own,
  // distinct from finding no branch.
  size_t index = 0;
  EXPECT_EQ(kb::FindMatchingBranch(wheel->tree, kb::TBranchOperand{}, nullptr, index),
            kb::TBranchMatch::kTestedUnknown);
  // The bike types each branch takes: Mountain the first, City and Racing
  // the second.
  const int32_t bikeIds[] = {1, 2, 3};
  kb::TValueMask mask;
  // The mask's bits are positions in bikeIds and not value ids, so Mountain, id 2, is bit 1. The
  // second call reuses the mask and counts 2, not 3, so earlier bits do not carry over.
  kb::BranchAdmitsValues(wheel->tree, 0, bikeIds, {}, nullptr, mask);
  EXPECT_EQ(mask.Count(), 1u);
  EXPECT_TRUE(mask.Test(1));
  kb::BranchAdmitsValues(wheel->tree, 1, bikeIds, {}, nullptr, mask);
  EXPECT_EQ(mask.Count(), 2u);
}

TEST(TreePreparationOperatorsTest, MirrorNegateAndBooleanNames) {
  // Mirroring fits an exchange of the two sides: a < b is b > a, so 0 gives 3 and 1 gives 2.
  // Negating turns 0 into 1 and 2 into 3. The flag matters for 4 and 5 alone, where true exchanges
  // = and <>. Code 10, which is no operator, comes back unchanged.
  struct Case {
    uint8_t op;
    uint8_t mirror, mirrorEq, negate, negateEq;
  } cases[] = {
      {0, 3, 3, 1, 1}, {1, 2, 2, 0, 0}, {2, 1, 1, 3, 3},      {3, 0, 0, 2, 2},
      {4, 4, 5, 4, 5}, {5, 5, 4, 5, 4}, {10, 10, 10, 10, 10},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MirrorOperator(c.op, false), c.mirror) << int(c.op);
    EXPECT_EQ(MirrorOperator(c.op, true), c.mirrorEq) << int(c.op);
    EXPECT_EQ(NegateOperator(c.op, false), c.negate) << int(c.op);
    EXPECT_EQ(NegateOperator(c.op, true), c.negateEq) << int(c.op);
  }
  // The words for true and false match in any case but only as a whole: yes with a trailing space
  // is not trimmed and merely comes back in upper case, like Red.
  const std::pair<const char*, const char*> names[] = {
      {"Yes", "TRUE"}, {"true", "TRUE"},   {"1", "TRUE"},  {"No", "FALSE"},
      {"0", "FALSE"},  {"False", "FALSE"}, {"Red", "RED"}, {"yes ", "YES "},
  };
  for (const auto& [in, out] : names) EXPECT_EQ(NormaliseBooleanText(in), out) << in;
}

}  // namespace
}  // namespace kq::inference
