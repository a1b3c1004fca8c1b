// Make-valid over applications written by our writers: one table of trees
// with the values before and after (the edge cases, and the sound forms: an
// exact restore after a trial, tried ids above 255, the visit budget).
#include "server/commands/make_valid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "server/kb/items/item_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/network_writer.h"
#include "tests/support/object_writer.h"

namespace kq::commands {
namespace {

using testing::ApplicationWriter;
using testing::NewObject;
using testing::ObjectSubKind;

// Ids of the items and blocks the tests write into an application before loading it and running
// the repair on it. The tests set the target to A, set further items, run make-valid from the
// target and read the items back as text. A path is the chain of branches the current values
// select in a tree; it is invalid when it ends in a leaf from Bad. The trees sit on the owner and,
// where a row needs a second opinion on a candidate value, on the linked object. Branch conditions
// name values by the numbers listed here, so these must match what BaseApplication writes.
enum : int32_t {
  kTarget = 1,   // A 1, B 2
  kX = 2,        // x1 1, x2 2, x3 3
  kY = 3,        // A 1, B 2
  kN = 4,        // numeric
  kM = 5,        // numeric
  kF = 6,        // boolean: Yes 1, No 2
  kU = 7,        // u1 1, u2 2
  kP = 8,        // p300 300, p301 301, p302 302
  kS = 9,        // multi-select: s1 1, s2 2, s3 3
  kOwner = 20,   // a tree that tests the target
  kLinked = 21,  // a tree that tests what the owner's tree tests
  kRule = 30,    // a constraint procedure
};

// The item number goes in the middle part and the other two stay 0. Id(0) is therefore all zero,
// which is what Node stores as the condition item of branches that compare with no item.
kb::TItemId Id(int32_t b) {
  return {0, b, 0};
}

// ---- trees ------------------------------------------------------------------

kb::TTreeNode Good() {
  kb::TTreeNode n;
  kb::InitTreeNode(n);
  // Outcome 1 is the value o1 that AddTree gives each object carrying a tree, so this leaf names a
  // real value.
  n.outcomes.push_back({1, 0});
  return n;
}

kb::TTreeNode Bad() {
  kb::TTreeNode n;
  kb::InitTreeNode(n);
  // The reserved outcome id in place of a real value is what marks the end of an invalid path.
  n.outcomes.push_back({kb::kReservedOutcomeId, 0});
  return n;
}

// One branch in flat form, passed by value so that Node can move the child subtree out of it. The
// helpers below fill only the fields their kind needs and leave the rest empty or 0.
struct B {
  uint8_t kind;
  uint8_t op;
  std::vector<int32_t> ids;  // kind 3
  double number;             // kind 4
  int32_t item;              // kind 5
  kb::TTreeNode child;
};

// The otherwise-branch: it has no operand, and the tests list it last, after the condition it
// complements.
B Any(kb::TTreeNode c) {
  return {1, kb::kCompareEqual, {}, 0, 0, std::move(c)};
}
// Matches when the node's item has one of the listed value ids. Multi-select rows pass 9 as the
// operator instead of the default equality.
B Ids(std::vector<int32_t> ids, kb::TTreeNode c, uint8_t op = kb::kCompareEqual) {
  return {3, op, std::move(ids), 0, 0, std::move(c)};
}
// Compares the node's own item with a constant, whereas Against compares it with the current value
// of a second item, which the repair may then clear.
B Than(uint8_t op, double n, kb::TTreeNode c) {
  return {4, op, {}, n, 0, std::move(c)};
}
B Against(int32_t item, uint8_t op, kb::TTreeNode c) {
  return {5, op, {}, 0, item, std::move(c)};
}

// Builds an inner node whose branches keep the argument order. Tests depend on that order when
// they reach into a loaded tree through branches[0] and branches[1].
kb::TTreeNode Node(int32_t item, B b1, B b2) {
  kb::TTreeNode n;
  kb::InitTreeNode(n);
  // Good and Bad leave this field as InitTreeNode sets it; the 0 here goes with a node that tests
  // an item instead of giving an outcome.
  n.outcomeKind = 0;
  n.nodeItem = Id(item);
  for (B* b : {&b1, &b2}) {
    // The new branch must come back with its child node already allocated, because the subtree is
    // assigned through the child pointer a few lines down.
    kb::TTreeBranch& br = kb::AddTreeBranch(n, b->kind);
    br.compareKind = b->op;
    br.conditionValues = b->ids;
    br.low = b->number;
    br.conditionItem = Id(b->item);
    *br.child = std::move(b->child);
  }
  return n;
}

// The third branch takes over only its operator and id list, so pass one made by Ids or Any; the
// number of a Than or the item of an Against is not copied.
kb::TTreeNode Node(int32_t item, B b1, B b2, B b3) {
  kb::TTreeNode n = Node(item, std::move(b1), std::move(b2));
  kb::TTreeBranch& br = kb::AddTreeBranch(n, b3.kind);
  br.compareKind = b3.op;
  br.conditionValues = b3.ids;
  *br.child = std::move(b3.child);
  return n;
}

// The owner's tree: the target's value A leads to `below`, B is good.
kb::TTreeNode OnTarget(kb::TTreeNode below) {
  // With the target at A (id 1) the walk enters the subtree under test; at B (id 2) it would end
  // in a valid leaf at once.
  return Node(kTarget, Ids({1}, std::move(below)), Ids({2}, Good()));
}

// Value ids are given explicitly instead of being numbered here, so a list can start at 300 and
// trees can refer to its values by number.
kb::TUSCObject List(const std::string& name,
                    const std::vector<std::pair<std::string, int32_t>>& v) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  for (const auto& [value, id] : v) kb::AddUSCValue(obj, value, id);
  return obj;
}

// Stores a tree on an object of its own with the two outcomes o1 and o2. The tree is consumed, so
// build a new one for each object.
void AddTree(ApplicationWriter& app, int32_t id, const std::string& name, kb::TTreeNode tree) {
  kb::TUSCObject obj = List(name, {{"o1", 1}, {"o2", 2}});
  obj.tree = std::move(tree);
  testing::SetObjectBool(obj, kb::kPropHasTree, true);
  testing::SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  testing::SetObjectEnum(obj, kb::kPropConstraintMode, 2);
  testing::AddObjectBlock(app, id, obj);
}

// Holds the items but no trees. Each test adds its own afterwards, so one row's trees cannot
// affect another's.
ApplicationWriter BaseApplication() {
  ApplicationWriter app;
  testing::AddObjectBlock(app, kTarget, List("Target", {{"A", 1}, {"B", 2}}));
  testing::AddObjectBlock(app, kX, List("X", {{"x1", 1}, {"x2", 2}, {"x3", 3}}));
  testing::AddObjectBlock(app, kY, List("Y", {{"A", 1}, {"B", 2}}));
  for (auto [id, name] : {std::pair{kN, "N"}, std::pair{kM, "M"}})
    app.AddBlock(id, kb::kBlockObject, name,
                 testing::ObjectRecordBytes(NewObject(name, kb::kValueNumeric)),
                 ObjectSubKind(kb::kValueNumeric));
  kb::TUSCObject flag = NewObject("F", kb::kValueBoolean);
  // Adds the two values only if NewObject supplied none. Adding them regardless could give the
  // flag duplicates, while the rows count on Yes being 1 and No being 2.
  if (flag.valueCount == 0) {
    kb::AddUSCValue(flag, "Yes", 1);
    kb::AddUSCValue(flag, "No", 2);
  }
  app.AddBlock(kF, kb::kBlockObject, "F", testing::ObjectRecordBytes(flag),
               ObjectSubKind(kb::kValueBoolean));
  testing::AddObjectBlock(app, kU, List("U", {{"u1", 1}, {"u2", 2}}));
  testing::AddObjectBlock(app, kP, List("P", {{"p300", 300}, {"p301", 301}, {"p302", 302}}));
  // The extra argument makes S the multi-select item; Set and Describe later recognise it by its
  // type flag.
  testing::AddObjectBlock(app, kS, List("S", {{"s1", 1}, {"s2", 2}, {"s3", 3}}), true);
  return app;
}

// ---- values -----------------------------------------------------------------

kb::TItemRef Ref(tKqinstance& kq, int32_t id) {
  // A missing item is recorded as a failure with its id, but the test goes on with a default
  // reference, because a function returning a value cannot use the ASSERT form.
  kb::TItemRef ref;
  EXPECT_TRUE(kb::FindItemById(kq, Id(id), ref)) << id;
  return ref;
}

// "x1", "s1+s2", "3" for numbers; "" leaves the item as loaded.
void Set(tKqinstance& kq, int32_t id, const std::string& text) {
  if (text.empty()) return;
  const kb::TItemRef ref = Ref(kq, id);
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  // Items without a value list are taken as numbers, so the text must be numeric: std::stod throws
  // on anything else.
  if (!(flags & kb::kTypeObjectWithValues)) {
    kb::SetNumericValue(kq, ref, true, false, std::stod(text));
  } else if (flags & kb::kTypeMultiSelect) {
    kb::TValueList list;
    list.mode = kb::kValueListNames;
    for (size_t at = 0; at <= text.size();) {
      // The last part has no plus sign after it, so the search result is capped at the text
      // length. For "s1+s2" the first round takes s1 and moves to 3, the second takes s2 up to 5
      // and moves to 6, which ends the loop.
      const size_t plus = std::min(text.find('+', at), text.size());
      kb::AddToValueList(list, 0, text.substr(at, plus - at), 0);
      at = plus + 1;
    }
    kb::AssignUSCValues(kq, ref, list, true);
  } else {
    kb::SetUSCValue(kq, ref, text, 0, true, nullptr);
  }
}

// The value as text ("?" when unknown), "~" after it while prompt-for is set.
std::string Describe(tKqinstance& kq, int32_t id) {
  const kb::TItemRef ref = Ref(kq, id);
  const kb::tRuntimeValue* rv = kb::GetRuntimeValue(kq, ref);
  std::string text = "?";
  // A missing runtime value and one that is not known both read as "?".
  if (rv && rv->known) {
    const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
    if (flags & kb::kTypeObjectWithValues) {
      kb::TValueList list;
      kb::GetSelectedValues(kq, ref, list);
      text.clear();
      for (const auto& e : list.entries) text += (text.empty() ? "" : "+") + e.name;
    } else {
      double x = 0;
      kb::GetNumericValue(kq, ref, x);
      char buf[32];
      // With %g a whole number prints without decimals, so 1 compares equal to the "1" in the
      // table.
      std::snprintf(buf, sizeof buf, "%g", x);
      text = buf;
    }
  }
  // Added to known values as well, so expecting "x1" also checks that prompt-for is clear, and "?"
  // differs from the "?~" of an item that was cleared.
  if (kb::GetPromptForFlag(kq, ref)) text += "~";
  return text;
}

// ---- the table --------------------------------------------------------------

struct Row {
  // One case of the table. The fields are used in this order: trees are written, the application
  // is loaded, the values are set, prepare runs, and the repaired items are compared.
  const char* what;
  std::function<void(ApplicationWriter&)> trees;
  std::vector<std::pair<int32_t, std::string>> before;  // the target is set to A
  // Only the items listed here are compared; a change to any other item goes unnoticed.
  std::vector<std::pair<int32_t, std::string>> after;
  // Items the repair may change. Empty means no limit, as the rows on target and Y show: Y is
  // cleared with an empty list but kept when the list holds only X.
  kb::TItemIdList restriction = {};
  int secondPasses = -1;  // -1: not looked at
  // Runs on the loaded instance after the values are set, for states that neither the written
  // application nor Set can produce.
  std::function<void(tKqinstance&)> prepare = {};
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  // The rule links X to the target, but neither has a tree, so there is no path that could be
  // invalid.
  rows.push_back({"linked items without decision trees: nothing changes",
                  [](ApplicationWriter& app) {
                    testing::AddConstraintProcedure(app, kRule, "Rule", {kTarget, kX});
                  },
                  {{kX, "x1"}},
                  {{kX, "x1"}, {kTarget, "A"}},
                  {},
                  0});
  rows.push_back(
      {"the current path ends at a valid leaf: nothing changes, no second pass",
       [](ApplicationWriter& app) {
         AddTree(app, kOwner, "Owner", OnTarget(Node(kX, Ids({1}, Good()), Ids({2, 3}, Bad()))));
       },
       {{kX, "x1"}},
       {{kX, "x1"}},
       {},
       0});
  // Both items at A have value id 1, so the equality branch is taken and ends in the bad leaf. Any
  // other value of Y, or none, leaves the otherwise-branch.
  const auto sameAsY = [](ApplicationWriter& app) {
    AddTree(app, kOwner, "Owner",
            Node(kTarget, Against(kY, kb::kCompareEqual, Bad()), Any(Good())));
  };
  rows.push_back({"target = other list, equal is invalid: the other is cleared, the target keeps",
                  sameAsY,
                  {{kY, "A"}},
                  {{kY, "?~"}, {kTarget, "A"}},
                  {},
                  0});
  // The first pass finds the invalid path but may not touch Y, so a second pass follows and has to
  // leave Y alone too. Compare the valid path above, which needs no second pass.
  rows.push_back({"a restriction without the item that would change: nothing changes",
                  sameAsY,
                  {{kY, "A"}},
                  {{kY, "A"}, {kTarget, "A"}},
                  {Id(kX)},
                  1});
  rows.push_back({"the restriction names the item: it is cleared",
                  sameAsY,
                  {{kY, "A"}},
                  {{kY, "?~"}},
                  {Id(kY)},
                  0});
  // 1 is less than 2, so the path is invalid. M, the item compared against, gives way, while N
  // keeps its value although the node tests N.
  rows.push_back({"number against number (comparison path): the other item is cleared",
                  [](ApplicationWriter& app) {
                    AddTree(app, kOwner, "Owner",
                            OnTarget(Node(kN, Against(kM, kb::kCompareLess, Bad()), Any(Good()))));
                  },
                  {{kN, "1"}, {kM, "2"}},
                  {{kN, "1"}, {kM, "?~"}}});
  // 3 is below 5 and leads to the bad leaf. The valid branch describes a range, not one number,
  // and the item ends up without a value and with prompt-for set.
  rows.push_back({"a numeric item on an invalid path with a valid second branch: cleared",
                  [](ApplicationWriter& app) {
                    AddTree(app, kOwner, "Owner",
                            OnTarget(Node(kN, Than(kb::kCompareLess, 5, Bad()),
                                          Than(kb::kCompareGreaterEqual, 5, Good()))));
                  },
                  {{kN, "3"}},
                  {{kN, "?~"}}});
  // Here the valid branch names a single value, No, and the item receives it instead of being
  // cleared.
  rows.push_back({"a boolean on an invalid path: switched to its other value",
                  [](ApplicationWriter& app) {
                    AddTree(app, kOwner, "Owner",
                            OnTarget(Node(kF, Ids({1}, Bad()), Ids({2}, Good()))));
                  },
                  {{kF, "Yes"}},
                  {{kF, "No"}}});
  // U has no value, so the walk cannot choose between u1 and u2 at that node. X below it would be
  // invalid under u1 and is cleared only by the second pass.
  rows.push_back(
      {"an item without a value: nothing below changes on the first pass, the second clears",
       [](ApplicationWriter& app) {
         AddTree(app, kOwner, "Owner",
                 OnTarget(Node(kU, Ids({1}, Node(kX, Ids({1}, Bad()), Ids({2, 3}, Good()))),
                               Ids({2}, Bad()))));
       },
       {{kX, "x1"}},
       {{kX, "?~"}},
       {},
       1});
  // On the owner x1 is invalid while x2 and x3, each on a branch of its own, are valid. The linked
  // tree passed in then decides which of these two candidates may stand.
  const auto xOnOwner = [](ApplicationWriter& app, kb::TTreeNode linked) {
    AddTree(app, kOwner, "Owner",
            OnTarget(Node(kX, Ids({1}, Bad()), Ids({2}, Good()), Ids({3}, Good()))));
    AddTree(app, kLinked, "Linked", std::move(linked));
  };
  // The linked tree accepts only x1, so x2 and x3 both fail their trial. X must come back as x1,
  // not as the last value tried.
  rows.push_back({"every candidate makes a linked tree invalid: each branch given up, no change",
                  [=](ApplicationWriter& app) {
                    xOnOwner(app, Node(kX, Ids({1}, Good()), Ids({2, 3}, Bad())));
                  },
                  {{kX, "x1"}},
                  {{kX, "x1"}},
                  {},
                  1});
  // x2 fails on the linked tree and x3 passes. The accepted candidate only shows that a valid
  // value exists: X is cleared, not set to x3.
  rows.push_back({"the first branch given up, the next accepted by the linked tree: cleared",
                  [=](ApplicationWriter& app) {
                    xOnOwner(app, Node(kX, Ids({1, 3}, Good()), Ids({2}, Bad())));
                  },
                  {{kX, "x1"}},
                  {{kX, "?~"}},
                  {},
                  0});
  // Both trees accept Yes, so the trial succeeds and there is nothing to repair. The flag must
  // then lose the tried value and still have prompt-for clear, hence "?" and not "?~".
  rows.push_back(
      {"sound: a trial leaves a boolean without a value as it was (no value, same prompt-for)",
       [](ApplicationWriter& app) {
         AddTree(app, kOwner, "Owner", OnTarget(Node(kF, Ids({1}, Good()), Ids({2}, Bad()))));
         AddTree(app, kLinked, "Linked", Node(kF, Ids({1}, Good()), Ids({2}, Bad())));
       },
       {},
       {{kF, "?"}},
       {},
       0,
       [](tKqinstance& kq) {
         // Unknown with prompt-for clear: the trial must not set it either.
         kb::SetPromptForFlag(kq, Ref(kq, kF), false);
       }});
  // Owner and linked tree leave 302 as the only value valid in both. The first attempt takes 301,
  // which the linked tree refuses, and the next must move on to 302. Kept in a single byte, 301
  // would become 45 and not be recognised as tried.
  rows.push_back(
      {"sound: value ids above 255 are recorded as tried (the second attempt takes the next)",
       [](ApplicationWriter& app) {
         AddTree(app, kOwner, "Owner", OnTarget(Node(kP, Ids({300}, Bad()), Any(Good()))));
         AddTree(app, kLinked, "Linked", Node(kP, Ids({300, 302}, Good()), Ids({301}, Bad())));
       },
       {{kP, "p300"}},
       {{kP, "?~"}},
       {},
       0,
       [](tKqinstance& kq) {
         // Preparation turned the otherwise-branch into a value list: make it
         // one again, so that candidates are taken one value per attempt.
         kb::ScopedObjectData owner(kq, Ref(kq, kOwner));
         // A failed ASSERT leaves only this lambda; the row would still run its repair afterwards.
         ASSERT_TRUE(owner);
         // Branch 0 of the owner's root is the one for target value A, and its child is the node
         // on P.
         kb::TTreeNode& p = *owner->tree.branches[0].child;
         ASSERT_EQ(p.nodeItem.b, kP);
         p.branches[1].conditionKind = 1;
         p.branches[1].conditionValues.clear();
       }});
  // Multi-selections are decided by the condition test: "overlaps" (9).
  const auto sOnOwner = [](ApplicationWriter& app, std::vector<int32_t> forbidden) {
    // The owner refuses any selection containing s1. The linked tree refuses any selection that
    // contains a forbidden value, so the list passed in decides whether a candidate can succeed.
    AddTree(app, kOwner, "Owner", OnTarget(Node(kS, Ids({1}, Bad(), 9), Any(Good()))));
    AddTree(app, kLinked, "Linked", Node(kS, Ids(std::move(forbidden), Bad(), 9), Any(Good())));
  };
  // With all three values forbidden every candidate fails. The restore has to bring back both s1
  // and s2, not just one of them.
  rows.push_back({"sound: a multi-select keeps its whole selection after trials that fail",
                  [=](ApplicationWriter& app) {
                    sOnOwner(app, {1, 2, 3});
                  },
                  {{kS, "s1+s2"}},
                  {{kS, "s1+s2"}},
                  {},
                  1});
  // Now s3 alone overlaps neither list, so a valid selection exists and S is cleared, as for
  // single-value items.
  rows.push_back({"a multi-select whose candidate a linked tree accepts: cleared",
                  [=](ApplicationWriter& app) {
                    sOnOwner(app, {1, 2});
                  },
                  {{kS, "s1+s2"}},
                  {{kS, "?~"}},
                  {},
                  0});
  return rows;
}

// Runs every row on an application and instance of its own, with the row's text in the trace so
// that a failure can be told apart.
TEST(MakeValidTest, EachEdgeCaseOnAWrittenApplication) {
  for (Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    ApplicationWriter app = BaseApplication();
    row.trees(app);
    testing::LoadedApplication loaded(app);
    // A fatal failure here ends the whole test, so the rows after it are not run.
    ASSERT_EQ(loaded.status(), 0);
    tKqinstance& kq = loaded.kq();
    // The target is set first in every row; it is the item the repair starts from and works
    // around.
    Set(kq, kTarget, "A");
    for (const auto& [id, value] : row.before) Set(kq, id, value);
    if (row.prepare) row.prepare(kq);
    const MakeValidReport report =
        MakeItemsValidWithin(kq, Id(kTarget), row.restriction, kMakeValidVisitBudget);
    // The trees of the table are small, so the standard budget must be enough for each of them.
    EXPECT_FALSE(report.exhausted);
    for (const auto& [id, value] : row.after) EXPECT_EQ(Describe(kq, id), value) << "item " << id;
    if (row.secondPasses >= 0) {
      EXPECT_EQ(report.secondPasses, static_cast<size_t>(row.secondPasses));
    }
  }
}

// The order of the two calls matters: the restricted one must leave Y at A, or the second would
// find nothing to repair.
TEST(MakeValidTest, TheDialogsEntryPointRunsTheSameRepair) {
  ApplicationWriter app = BaseApplication();
  AddTree(app, kOwner, "Owner", Node(kTarget, Against(kY, kb::kCompareEqual, Bad()), Any(Good())));
  testing::LoadedApplication loaded(app);
  tKqinstance& kq = loaded.kq();
  Set(kq, kTarget, "A");
  Set(kq, kY, "A");
  MakeItemsValid(kq, Id(kTarget), {Id(kX)});
  EXPECT_EQ(Describe(kq, kY), "A");
  MakeItemsValid(kq, Id(kTarget), {});
  EXPECT_EQ(Describe(kq, kY), "?~");
  EXPECT_EQ(Describe(kq, kTarget), "A");
}

// The tree needs five visits, so each budget in the loop stops the walk early, 4 by a single
// visit. The last part shows that exactly 5 is enough.
TEST(MakeValidTest, TheVisitBudgetStopsTheWalkAndChangesNothingMore) {
  ApplicationWriter app = BaseApplication();
  AddTree(app, kOwner, "Owner", Node(kTarget, Against(kY, kb::kCompareEqual, Bad()), Any(Good())));
  for (size_t budget : {size_t{0}, size_t{1}, size_t{2}, size_t{4}}) {
    SCOPED_TRACE(budget);
    // Loaded afresh for each budget, so a change made under one cannot hide in the next.
    testing::LoadedApplication loaded(app);
    tKqinstance& kq = loaded.kq();
    Set(kq, kTarget, "A");
    Set(kq, kY, "A");
    const MakeValidReport report = MakeItemsValidWithin(kq, Id(kTarget), {}, budget);
    EXPECT_TRUE(report.exhausted);
    // The limit is checked before a visit is counted, so the count does not pass the budget even
    // by one.
    EXPECT_LE(report.visits, budget);
    EXPECT_EQ(Describe(kq, kY), "A");
    // Once the budget has run out in the first pass, no second pass is started.
    EXPECT_EQ(report.secondPasses, 0u);
  }
  // Enough for the walk: root, Y's node, its bad leaf, then both leaves again.
  testing::LoadedApplication loaded(app);
  tKqinstance& kq = loaded.kq();
  Set(kq, kTarget, "A");
  Set(kq, kY, "A");
  const MakeValidReport report = MakeItemsValidWithin(kq, Id(kTarget), {}, 5);
  // Using up the last visit is not exhaustion; only needing one more would be.
  EXPECT_FALSE(report.exhausted);
  EXPECT_EQ(report.visits, 5u);
  EXPECT_EQ(Describe(kq, kY), "?~");
}

// The deep chain is built in memory on a loaded tree, since it could not be read from an
// application. The scope around the edit closes before the repair starts.
TEST(MakeValidTest, ATreeDeeperThanTheNestingLimitStopsTheWalkNotTheStack) {
  ApplicationWriter app = BaseApplication();
  AddTree(app, kOwner, "Owner", OnTarget(Node(kX, Ids({1}, Bad()), Ids({2, 3}, Good()))));
  testing::LoadedApplication loaded(app);
  tKqinstance& kq = loaded.kq();
  Set(kq, kTarget, "A");
  Set(kq, kX, "x1");
  {
    // Deeper than any tree the reader accepts: x1 goes one level down each
    // time, the last level is bad.
    kb::ScopedObjectData owner(kq, Ref(kq, kOwner));
    ASSERT_TRUE(owner);
    // Starts at the node on X below target value A; the loop replaces its x1 leaf.
    kb::TTreeNode* node = owner->tree.branches[0].child.get();
    // Each round puts another X node where the bad leaf was and steps into it. After the limit
    // plus 10 rounds the only bad leaf on the x1 path lies below the depth limit.
    for (size_t level = 0; level < kMakeValidDepthLimit + 10; ++level) {
      ASSERT_EQ(node->nodeItem.b, kX);
      *node->branches[0].child = Node(kX, Ids({1}, Bad()), Ids({2, 3}, Good()));
      node = node->branches[0].child.get();
    }
  }
  const MakeValidReport report = MakeItemsValidWithin(kq, Id(kTarget), {}, kMakeValidVisitBudget);
  // The nesting limit is reported through the same flag as the visit budget, and X keeps its value
  // because the walk did not reach a verdict.
  EXPECT_TRUE(report.exhausted);
  EXPECT_EQ(Describe(kq, kX), "x1");
}

}  // namespace
}  // namespace kq::commands
