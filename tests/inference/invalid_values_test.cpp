// Invalid-value propagation on applications written by our writer: trees
// walked along what the known values still allow, tested items whose own
// knowledge narrows the paths, nodes that run nothing, jumps, case tables,
// and two objects whose knowledge tests each other.
#include "server/inference/invalid_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/inference/runtime_values.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/upcalls.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::inference {
namespace {

using testing::NewObject;
using testing::ObjectSubKind;

// Item ids of the objects that PropagationApplication adds. The notes give each value with the id
// List assigns, counting from 1 in the order of the names. Trees and case rows refer to values by
// these ids, so reordering the names in a List call changes what the conditions mean. Id 999, used
// further down, is left out of the table on purpose.
enum : int32_t {
  kSize = 100,     // Small 1, Large 2; no knowledge
  kSizeK = 101,    // Small 1, Large 2; its tree reaches Small only
  kColour = 102,   // Red 1, Blue 2
  kExtras = 103,   // multi-select Roof 1, Tow 2
  kBySize = 110,   // A, B from Size
  kBySizeK = 111,  // A, B from SizeK
  kByProcedure = 112,
  kByDialog = 113,
  kByReport = 114,
  kJump = 115,      // Small jumps to a label reaching B, Large to a missing label
  kCases = 116,     // Red -> A, Blue -> B
  kStopping = 117,  // any -> A, Blue -> C, any -> B
  kByExtras = 118,  // overlaps {Roof} -> A, else B
  kCycleA = 120,    // X, Y from CycleB
  kCycleB = 121,    // X from CycleA whatever it is
};

// An end of a path: the outcomes are value ids of the object that owns the tree. JumpTo reuses the
// same list for a label number.
kb::TTreeNode Leaf(std::vector<int32_t> ids) {
  kb::TTreeNode n;
  kb::InitTreeNode(n);
  for (int32_t id : ids) n.outcomes.push_back({id, 0});
  return n;
}

// outcomeFlag 1 turns the number from a value id into a label, so JumpTo(7) goes on at Label(7,
// ...) wherever that stands in the tree.
kb::TTreeNode JumpTo(int32_t label) {
  kb::TTreeNode n = Leaf({label});
  n.outcomeFlag = 1;
  return n;
}

// A branch before it is attached. The child is held by value, so Node has to move it into the
// child that AddTreeBranch provides.
struct Branch {
  // 3 compares the tested item with ids, 1 is taken whatever the value is.
  uint8_t kind;
  uint8_t op;
  std::vector<int32_t> ids;
  kb::TTreeNode child;
};

Branch Ids(std::vector<int32_t> ids, kb::TTreeNode child, uint8_t op = kb::kCompareEqual) {
  return {3, op, std::move(ids), std::move(child)};
}
// Has no ids to compare, which is why it also suits the procedure, dialog and report nodes below.
Branch Any(kb::TTreeNode child) {
  return {1, kb::kCompareEqual, {}, std::move(child)};
}

// Branches are added in the order given, and that order counts: with two Any branches the first is
// taken and the second is not reached, as the ByProcedure case shows.
kb::TTreeNode Node(uint8_t kind, int32_t item, std::vector<Branch> branches) {
  kb::TTreeNode n;
  kb::InitTreeNode(n);
  n.outcomeKind = kind;
  n.nodeItem = {0, item, 0};
  for (Branch& b : branches) {
    // The reference is used up before the next turn adds another branch, so it need not outlive a
    // change to the node's branch list.
    kb::TTreeBranch& br = kb::AddTreeBranch(n, b.kind);
    br.compareKind = b.op;
    br.conditionValues = b.ids;
    *br.child = std::move(b.child);
  }
  return n;
}

// Collects branches by moving them. A braced vector initialiser would copy each Branch with its
// whole subtree, because the elements of an initializer_list are const. The comma fold pushes from
// left to right, so the written order is kept.
template <typename... Bs>
std::vector<Branch> Branches(Bs... bs) {
  std::vector<Branch> v;
  (v.push_back(std::move(bs)), ...);
  return v;
}

// Kind 0 serves procedure and report items as well as lists; there the kind of the tested item,
// not the node kind, decides what happens.
kb::TTreeNode Decide(int32_t item, std::vector<Branch> branches) {
  return Node(0, item, std::move(branches));
}

// The label number goes into outcomeWord, and a single unconditional branch leads on to the child.
kb::TTreeNode Label(int32_t label, kb::TTreeNode child) {
  kb::TTreeNode n;
  kb::InitTreeNode(n);
  n.outcomeKind = 3;
  n.outcomeWord = label;
  *kb::AddTreeBranch(n, 1).child = std::move(child);
  return n;
}

// Value ids are 1, 2, 3 in the order of the names. ownColumn is passed as true for the objects
// that get a case table, since WithCases writes the outcome to column 1 and expects it to exist.
kb::TUSCObject List(const std::string& name, std::vector<std::string> values,
                    bool ownColumn = false) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList, ownColumn);
  int32_t id = 1;
  for (const auto& v : values) kb::AddUSCValue(obj, v, id++);
  return obj;
}

// The tree alone is not enough: the has-tree property and knowledge mode 1 are set with it, where
// WithCases uses mode 2.
kb::TUSCObject WithTree(kb::TUSCObject obj, kb::TTreeNode tree) {
  obj.tree = std::move(tree);
  testing::SetObjectBool(obj, kb::kPropHasTree, true);
  testing::SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  return obj;
}

// Rows of (Colour cell ids or null, outcome ids) over Colour.
kb::TUSCObject WithCases(kb::TUSCObject obj,
                         std::vector<std::pair<std::vector<int32_t>, int32_t>> rows) {
  // Colour becomes column 2, behind the object's own outcome column. Its value ids repeat those of
  // the Colour object, so the cells can use 1 for Red and 2 for Blue.
  kb::TCaseColumn& column = kb::AddCaseColumn(obj, {0, kColour, 0}, kb::kValueList, 0);
  column.columnName = "Colour";
  column.columnValues.push_back({1, "Red"});
  column.columnValues.push_back({2, "Blue"});
  for (const auto& [colours, outcome] : rows) {
    const int32_t r = kb::AddCaseRow(obj);
    kb::TCaseValueCell out;
    out.isNull = false;
    out.ids = {outcome};
    kb::WriteCaseCellValues(obj, 1, r, out, false);
    kb::TCaseValueCell cell;
    // An empty id list makes a null cell, which places no condition on Colour.
    cell.isNull = colours.empty();
    cell.ids = colours;
    kb::WriteCaseCellValues(obj, 2, r, cell, false);
  }
  testing::SetObjectBool(obj, kb::kPropHasCases, true);
  testing::SetObjectEnum(obj, kb::kPropKnowledgeMode, 2);
  return obj;
}

// Builds the whole set of objects on top of the fixture's item table. Callers load a new copy for
// each case, because known values and invalid marks are kept in the loaded application.
testing::ApplicationWriter PropagationApplication() {
  testing::ApplicationWriter app = testing::ItemTableApplication();
  // multi has to agree with the multi-select property of the object itself; Extras sets both.
  auto add = [&](int32_t id, const kb::TUSCObject& obj, bool multi = false) {
    app.AddBlock(id, kb::kBlockObject, obj.name, testing::ObjectRecordBytes(obj),
                 ObjectSubKind(kb::kValueList, multi));
  };
  add(kSize, List("Size", {"Small", "Large"}));
  add(kSizeK, WithTree(List("SizeK", {"Small", "Large"}), Leaf({1})));
  add(kColour, List("Colour", {"Red", "Blue"}));
  {
    kb::TUSCObject extras = List("Extras", {"Roof", "Tow"});
    testing::SetObjectBool(extras, kb::kPropMultiSelect, true);
    add(kExtras, extras, true);
  }
  // One tree for two tested items. Size has no knowledge, so both its values stay possible; the
  // tree of SizeK reaches Small alone, which closes the Large branch and leaves B invalid.
  const auto bySize = [](int32_t item) {
    return Decide(item, Branches(Ids({1}, Leaf({1})), Ids({2}, Leaf({2}))));
  };
  add(kBySize, WithTree(List("BySize", {"A", "B"}), bySize(kSize)));
  add(kBySizeK, WithTree(List("BySizeK", {"A", "B"}), bySize(kSizeK)));
  add(kByProcedure,
      WithTree(List("ByProcedure", {"A", "B"}),
               Decide(testing::kFxProcedure, Branches(Any(Leaf({1})), Any(Leaf({2}))))));
  // The leaves are the other way round than for ByProcedure: the first branch gives B, so A is the
  // value left invalid.
  add(kByDialog, WithTree(List("ByDialog", {"A", "B"}),
                          Node(2, testing::kFxDialog, Branches(Any(Leaf({2})), Any(Leaf({1}))))));
  add(kByReport, WithTree(List("ByReport", {"A", "B"}),
                          Decide(testing::kFxReport, Branches(Any(Leaf({1})), Any(Leaf({2}))))));
  add(kJump,
      WithTree(List("Jump", {"A", "B"}),
               Decide(kSize, Branches(Ids({1}, JumpTo(7)), Ids({2}, JumpTo(99)),
                                      Any(Decide(999, Branches(Any(Label(7, Leaf({2}))))))))));
  add(kCases, WithCases(List("Cases", {"A", "B"}, true), {{{1}, 1}, {{2}, 2}}));
  // The row order matters. With Red known, rows 1 and 3 match and only C is invalid. If the Blue
  // row cannot be decided, the scan ends there and B is not reached either.
  add(kStopping, WithCases(List("Stopping", {"A", "B", "C"}, true), {{{}, 1}, {{2}, 3}, {{}, 2}}));
  add(kByExtras, WithTree(List("ByExtras", {"A", "B"}),
                          Decide(kExtras, Branches(Ids({1}, Leaf({1}), 9), Any(Leaf({2}))))));
  add(kCycleA, WithTree(List("CycleA", {"X", "Y"}),
                        Decide(kCycleB, Branches(Ids({1}, Leaf({1})), Ids({2}, Leaf({2}))))));
  add(kCycleB, WithTree(List("CycleB", {"X", "Y"}),
                        Decide(kCycleA, Branches(Ids({1}, Leaf({1})), Ids({2}, Leaf({1}))))));
  return app;
}

// A missing id fails the test but does not stop it; the caller then gets an unfilled reference.
kb::TItemRef Ref(tKqinstance& kq, int32_t id) {
  kb::TItemRef ref;
  EXPECT_TRUE(kb::FindItemById(kq, {0, id, 0}, ref)) << id;
  return ref;
}

void Select(tKqinstance& kq, int32_t id, const std::string& name) {
  kb::SetUSCValue(kq, Ref(kq, id), name, 0, true, nullptr);
}

// The names of the object's values marked invalid, joined by ",".
std::string Invalid(tKqinstance& kq, int32_t id) {
  const kb::TItemRef ref = Ref(kq, id);
  kb::ScopedObjectData obj(kq, ref);
  // The question mark keeps an object that could not be opened apart from an empty result, which
  // means that nothing is invalid.
  if (!obj) return "?";
  std::string s;
  // Positions count from 1 and are turned into value ids before the check, so the names come out
  // in list order, as in "A,B".
  for (int32_t j = 1; j <= obj->valueCount; ++j) {
    const int32_t valueId = kb::GetUSCValueId(*obj.get(), j);
    if (!IsValueInvalid(*obj.get(), kb::GetRuntimeValue(kq, ref), valueId)) continue;
    s += (s.empty() ? "" : ",") + kb::GetUSCValueName(*obj.get(), j);
  }
  return s;
}

struct Row {
  const char* what;
  int32_t object;
  std::function<void(tKqinstance&)> known;  // the values known before
  std::string invalid;                      // of the object
};

// A value is expected to be invalid when no path still open reaches it. With Size Small, BySize
// can only end at A, so the expected text is "B".
std::vector<Row> Rows() {
  const auto none = [](tKqinstance&) {};
  return {
      {"tested item without a value: both branches", kBySize, none, ""},
      {"tested item Small", kBySize, [](tKqinstance& kq) { Select(kq, kSize, "Small"); }, "B"},
      {"tested item Large", kBySize, [](tKqinstance& kq) { Select(kq, kSize, "Large"); }, "A"},
      {"Large invalid by the tested item's own knowledge", kBySizeK, none, "B"},
      {"a procedure node runs nothing and passes on", kByProcedure, none, "B"},
      {"a dialog question node passes on", kByDialog, none, "A"},
      {"a report node passes on", kByReport, none, "B"},
      // The label lies behind an item that does not exist: only the jump gets there.
      {"tested unknown: the jump is followed", kJump, none, "A"},
      {"a jump continues at its label", kJump, [](tKqinstance& kq) { Select(kq, kSize, "Small"); },
       "A"},
      {"a jump to a missing label ends its path", kJump,
       [](tKqinstance& kq) { Select(kq, kSize, "Large"); }, "A,B"},
      {"case table, Colour unknown", kCases, none, ""},
      {"case row needing Red while Colour is Blue", kCases,
       [](tKqinstance& kq) { Select(kq, kColour, "Blue"); }, "A"},
      {"case rows after a known Colour without a selected value", kStopping,
       [](tKqinstance& kq) {
         kb::TItemRef ref = Ref(kq, kColour);
         kb::ScopedObjectData obj(kq, ref);
         // Written straight into the runtime data, because Select would also choose a value. Value
         // ids start at 1, so 0 selects none.
         obj->runtime.known = 1;
         obj->runtime.selectedValue = 0;
       },
       "B,C"},
      {"case rows, Colour Blue", kStopping, [](tKqinstance& kq) { Select(kq, kColour, "Blue"); },
       ""},
      {"case rows, Colour Red", kStopping, [](tKqinstance& kq) { Select(kq, kColour, "Red"); },
       "C"},
      {"multi-select condition met", kByExtras,
       [](tKqinstance& kq) { Select(kq, kExtras, "Roof"); }, "B"},
      {"multi-select condition not met", kByExtras,
       [](tKqinstance& kq) { Select(kq, kExtras, "Tow"); }, "A"},
      {"multi-select without a value", kByExtras, none, ""},
      {"no knowledge: nothing invalid", kSize, none, ""},
  };
}

TEST(InvalidValuesTest, EachEdgeCase) {
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.what);
    // A fresh application for each row, so that values and marks of one row cannot affect the
    // next.
    testing::LoadedApplication app(PropagationApplication());
    ASSERT_EQ(app.status(), com::kLoadOk);
    tKqinstance& kq = app.kq();
    row.known(kq);
    ComputeInvalidValues(kq, {0, row.object, 0});
    EXPECT_EQ(Invalid(kq, row.object), row.invalid);
  }
}

TEST(InvalidValuesTest, EarlierMarksAreReplaced) {
  testing::LoadedApplication app(PropagationApplication());
  tKqinstance& kq = app.kq();
  // Marks Small by hand. Size has no knowledge that could rule it out, so the computation must
  // remove the mark.
  RuntimeValue_AddLogicalInvalid(kq, {0, kSize, 0}, 1, false);
  ComputeInvalidValues(kq, {0, kSize, 0});
  EXPECT_EQ(Invalid(kq, kSize), "");
  Select(kq, kSize, "Small");
  ComputeInvalidValues(kq, {0, kBySize, 0});
  EXPECT_EQ(Invalid(kq, kBySize), "B");
  kb::ClearItemValue(kq, Ref(kq, kSize));
  ComputeInvalidValues(kq, {0, kBySize, 0});
  EXPECT_EQ(Invalid(kq, kBySize), "");
}

// There is nothing to compare: the test passes if both calls return, for an id that is not in the
// table and for a procedure, which is no value list.
TEST(InvalidValuesTest, MissingItemsAreLeftAlone) {
  testing::LoadedApplication app(PropagationApplication());
  ComputeInvalidValues(app.kq(), {0, 999, 0});
  ComputeInvalidValues(app.kq(), {0, testing::kFxProcedure, 0});
}

// Each object's tree tests the other, both without a value: the one computed
// second counts the first, still in progress, as without knowledge.
TEST(InvalidValuesTest, AKnowledgeCycleEnds) {
  {
    testing::LoadedApplication app(PropagationApplication());
    ComputeInvalidValues(app.kq(), {0, kCycleA, 0});
    EXPECT_EQ(Invalid(app.kq(), kCycleB), "Y");  // B reaches X whatever A is
    EXPECT_EQ(Invalid(app.kq(), kCycleA), "Y");  // so A follows B's X only
  }
  {
    // Starting from B, A is computed second and sees B as open, so both X and Y are reached and A
    // has no invalid value. Both branches of B lead to X, which leaves Y invalid as before.
    testing::LoadedApplication app(PropagationApplication());
    ComputeInvalidValues(app.kq(), {0, kCycleB, 0});
    EXPECT_EQ(Invalid(app.kq(), kCycleA), "");
    EXPECT_EQ(Invalid(app.kq(), kCycleB), "Y");
  }
}

// Both calls must leave count 0 and an empty text, also when the buffer was filled before.
TEST(InvalidValuesTest, ReasonBuffer) {
  tReasonBuffer reasons;
  reasons.count = 3;
  reasons.text = "why";
  InitReasonBuffer(reasons);
  EXPECT_EQ(reasons.count, 0);
  EXPECT_TRUE(reasons.text.empty());
  reasons.text = "again";
  FreeReasonBuffer(reasons);
  EXPECT_EQ(reasons.count, 0);
  EXPECT_TRUE(reasons.text.empty());
}

}  // namespace
}  // namespace kq::inference
