// Procedure and decision-tree texts and array dimensions through the dispatch
// interface.
#include <gtest/gtest.h>

#include <string>

#include "platform/locale_settings.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/tree_match.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "tests/com/dispatch_client.h"
#include "tests/support/block_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::com {
namespace {

using namespace kq::testing;
using kq::com::testing::DispatchClient;
using platform::Variant;

// Builds a small application in memory, writes it to a temporary file, loads it through the
// dispatch client and compares the returned texts and status codes exactly. The numbers below
// serve twice: as block ids when TextsApplication adds its blocks, and as the middle member of the
// item references inside trees and constraints, so a reference resolves only while both agree.
// ShapeTree supplies the decision tree whose full text the longest test spells out. The fixture
// resets the locale and then loads the application for each test, since numbers in the texts
// follow the locale.
enum : int32_t {
  kCalc = 10,
  kCheck = 11,
  kGrid = 12,
  kShape = 20,
  kSize = 21,
  kLength = 22,
  kPlain = 23,
};

// Value ids count from 1 in the order of the names, because the id is incremented before use.
// Trees refer to values by these ids: for Shape, Red is 1, Blue 2 and Green 3; for Size, Small is
// 1 and Large 2. Reordering a list changes what the trees mean.
kb::TUSCObject ListObject(const std::string& name, std::initializer_list<const char*> values) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  int32_t id = 0;
  for (const char* v : values) kb::AddUSCValue(obj, v, ++id);
  return obj;
}

// Shape's tree: Size = Small gives Red and Blue; otherwise Length decides,
// through each kind of branch and node.
kb::TTreeNode ShapeTree() {
  kb::TTreeNode root;
  kb::InitTreeNode(root);
  root.outcomeKind = 0;
  root.nodeItem = {0, kSize, 0};
  // Branches of kind 3 are chosen by a list of value ids, which the text reports as nLogValues and
  // LogValues.
  kb::AddTreeBranch(root, 3);
  kb::AddTreeBranch(root, 3);
  root.branches[0].conditionValues = {1};
  // Two outcomes on one leaf; their names come out joined with no separator, as "RedBlue".
  root.branches[0].child->outcomes = {{1, 0}, {2, 0}};
  root.branches[1].compareKind = 6;  // no comparison of its own
  root.branches[1].conditionValues = {2};

  kb::TTreeNode& length = *root.branches[1].child;
  length.outcomeKind = 0;
  length.nodeItem = {0, kLength, 0};
  // One branch of each remaining kind: 4 has a threshold, 6 a list of numbers, 0 no condition, and
  // 5 a comparison with another item. All four are added before references to them are taken, so
  // those references do not depend on the list staying put while it grows.
  for (uint8_t kind : {4, 6, 0, 5}) kb::AddTreeBranch(length, kind);
  kb::TTreeBranch& over = length.branches[0];
  // Together with low this reads as COMPARITOR_GT and NumThreshold=2.5.
  over.compareKind = 3;
  over.low = 2.5;
  // The reserved id names no value of Shape: the leaf reads "Invalid" with IsInvalid=TRUE, and its
  // frequency, probability and label lines are left out.
  over.child->outcomes = {{kb::kReservedOutcomeId, 0}};
  kb::TTreeBranch& listed = length.branches[1];
  listed.compareKind = 0;  // ignored: a number list is always equality
  kb::AppendBranchNumber(listed, 1.5);
  kb::AppendBranchNumber(listed, 2);
  kb::TTreeNode& pass = *listed.child;
  // A node of kind 2 with a single way on is still written as an inner node, with its item name
  // and nSubNodes=1, and its one branch is followed down to Green.
  pass.outcomeKind = 2;
  pass.nodeItem = {0, kLength, 0};
  kb::AddTreeBranch(pass, 0).child->outcomes = {{3, 0}};
  kb::TTreeNode& label = *length.branches[2].child;
  label.outcomeKind = 3;
  // The word 7 is the label's key: the leaf in the last branch refers to it by the same number to
  // show the text "Again".
  label.outcomeWord = 7;
  label.outcomeText = "Again";
  kb::AddTreeBranch(label, 0);
  kb::AddTreeBranch(label, 0);
  kb::TTreeBranch& compared = length.branches[3];
  // Gives COMPARITOR_OVER; the item compared with appears as CompAttribute, unquoted, unlike
  // ItemName.
  compared.compareKind = 9;
  compared.conditionItem = {0, kSize, 0};
  // With the flag set, the outcome id 7 is looked up among the tree's labels and not among Shape's
  // values, which end at 3.
  compared.child->outcomeFlag = 1;
  compared.child->outcomes = {{7, 0}};
  return root;
}

ApplicationWriter TextsApplication() {
  ApplicationWriter app;
  // The source holds a line break, quotes and a backslash, so that each kind of escaping shows up
  // in the expected text.
  AddProcedureBlock(app, kCalc, "Calc", kb::kProcedureBasic, "x = 1\r\nMsgBox \"Hi\\there\"");
  kb::tCommands check;
  check.name = "Check";
  check.constraintFlag = 1;
  // No block has the id 999. The entry is still counted in nConstraintItems=2, but its name is
  // empty.
  check.constraintItems = {{0, kShape, 0}, {0, 999, 0}};
  check.source = "@REM check\r\n";
  app.AddBlock(kCheck, kb::kBlockProcedure, check.name, ProcedureBytes(check));
  kb::TArrayRecord grid;
  kb::InitArrayRecord(grid);
  grid.name = "Grid";
  // Rows and columns differ so that a swap of the two would show as 2x3.
  grid.rows = 3;
  grid.columns = 2;
  app.AddBlock(kGrid, kb::kBlockArray, grid.name, ArrayBytes(grid), 3);

  kb::TUSCObject shape = ListObject("Shape", {"Red", "Blue", "Green"});
  shape.tree = ShapeTree();
  // The flag is separate from the tree itself: with it off, GetTree stops after the attribute
  // list, as the Plain case shows.
  SetObjectBool(shape, kb::kPropHasTree, true);
  kb::SetUSCEventCode(shape, kb::kEventOnUpdate, "a\r\n\"b\"");
  app.AddBlock(kShape, kb::kBlockObject, "Shape", ObjectRecordBytes(shape),
               ObjectSubKind(kb::kValueList));
  app.AddBlock(kSize, kb::kBlockObject, "Size",
               ObjectRecordBytes(ListObject("Size", {"Small", "Large"})),
               ObjectSubKind(kb::kValueList));
  kb::TUSCObject length = NewObject("Length", kb::kValueNumeric);
  // One decimal place for Length is what makes the listed number 2 read "2.0" in the tree text.
  kb::SetUSCInt(kb::ObjectBlock(length), *kb::FindUSCProperty(length, kb::kPropDecPlaces), 1);
  app.AddBlock(kLength, kb::kBlockObject, "Length", ObjectRecordBytes(length),
               ObjectSubKind(kb::kValueNumeric));
  // A tree that is kept but switched off.
  kb::TUSCObject plain = ListObject("Plain", {"One"});
  // The root tests Size but has no branches, which is enough for Size to be listed as an
  // attribute.
  plain.tree.outcomeKind = 0;
  plain.tree.nodeItem = {0, kSize, 0};
  app.AddBlock(kPlain, kb::kBlockObject, "Plain", ObjectRecordBytes(plain),
               ObjectSubKind(kb::kValueList));
  return app;
}

class LogicTextsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before anything can fail: when the ASSERT below ends SetUp, GoogleTest skips the test
    // body but still runs TearDown, which puts this value back.
    locale_ = platform::CurrentLocale();
    platform::SetCurrentLocale(platform::LocaleSettings{});
    ASSERT_EQ(client_.Load(dir_.Write("texts.kqa", TextsApplication().Build().Build())), 0);
  }
  void TearDown() override { platform::SetCurrentLocale(locale_); }

  std::pair<int16_t, std::string> Dims(const std::string& name) {
    // Starting from 9 proves that the call wrote both numbers: a failure has to produce 1x1, not
    // leave 9x9.
    int32_t rows = 9, columns = 9;
    const int16_t status =
        client_
            .Call("GetArrayDims", {DispatchClient::Text(name), Variant::RefInt32(&rows),
                                   Variant::RefInt32(&columns)})
            .int16();
    return {status, std::to_string(rows) + "x" + std::to_string(columns)};
  }

  platform::LocaleSettings locale_;
  TempDir dir_;
  DispatchClient client_;
};

using Answer = std::pair<int16_t, std::string>;

TEST_F(LogicTextsTest, ProceduresAndEventsAsEscapedText) {
  // Eight literal characters, not a line break. Breaks inside the source are escaped this way so
  // that Commands stays on one line, while real CR LF pairs end each line of the answer.
  const std::string kBreak = "\\x0D\\x0A";
  const struct {
    std::string name;
    Answer answer;
  } cases[] = {
      {"Calc",
       {0, "IsVBScript=TRUE\r\nIsConstraint=FALSE\r\nnConstraintItems=0\r\nCommands=\"x = 1" +
               kBreak + "MsgBox \\\"Hi\\\\there\\\"\"\r\n"}},
      // An identity that names no item gives an empty name.
      {"Check",
       {0,
        "IsVBScript=FALSE\r\nIsConstraint=TRUE\r\nnConstraintItems=2\r\nConstraints[1]=Shape"
        "\r\nConstraints[2]=\r\nCommands=\"@REM check" +
            kBreak + "\"\r\n"}},
      // An event never has constraints.
      {"Shape.OnUpdate",
       {0, "IsVBScript=FALSE\r\nIsConstraint=FALSE\r\nnConstraintItems=0\r\nCommands=\"a" + kBreak +
               "\\\"b\\\"\"\r\n"}},
      {"Grid", {-24, "stale"}},
      {"Shape", {-24, "stale"}},
      {"Nothing", {-20, "stale"}},
      {std::string(256, 'C'), {-1, "stale"}},
  };
  for (const auto& c : cases) {
    // Shortens the 256-character name in failure messages.
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(client_.NameToText("GetProcedure", c.name), c.answer);
  }
}

TEST_F(LogicTextsTest, ATreeWithEveryKindOfNodeAndBranch) {
  // Each line carries its full path from the root, with branches numbered from 1. The attributes
  // are the tested items in the order first met, each listed once: Length is tested by two nodes,
  // and Size is met again in a comparison, yet nAttributes is 2.
  const std::string expected =
      "nAttributes=2\r\n"
      "Attributes[1]=\"Size\"\r\n"
      "Attributes[2]=\"Length\"\r\n"
      "Tree.IsLeaf=FALSE\r\n"
      "Tree.IsLabel=FALSE\r\n"
      "Tree.ItemName=\"Size\"\r\n"
      "Tree.nSubNodes=2\r\n"
      "Tree.SubNode[1].Comparitor=COMPARITOR_EQ\r\n"
      "Tree.SubNode[1].nLogValues=1\r\n"
      "Tree.SubNode[1].LogValues[1]=\"Small\"\r\n"
      "Tree.SubNode[1].Node.IsLeaf=TRUE\r\n"
      "Tree.SubNode[1].Node.Outcome=\"RedBlue\"\r\n"
      "Tree.SubNode[1].Node.LeafFrequency=0.0\r\n"
      "Tree.SubNode[1].Node.LeafProbability=1.00\r\n"
      "Tree.SubNode[1].Node.IsInvalid=FALSE\r\n"
      "Tree.SubNode[1].Node.IsLabel=FALSE\r\n"
      "Tree.SubNode[2].Comparitor=COMPARITOR_NONE\r\n"
      "Tree.SubNode[2].nLogValues=1\r\n"
      "Tree.SubNode[2].LogValues[1]=\"Large\"\r\n"
      "Tree.SubNode[2].Node.IsLeaf=FALSE\r\n"
      "Tree.SubNode[2].Node.IsLabel=FALSE\r\n"
      "Tree.SubNode[2].Node.ItemName=\"Length\"\r\n"
      "Tree.SubNode[2].Node.nSubNodes=4\r\n"
      "Tree.SubNode[2].Node.SubNode[1].Comparitor=COMPARITOR_GT\r\n"
      "Tree.SubNode[2].Node.SubNode[1].NumThreshold=2.5\r\n"
      "Tree.SubNode[2].Node.SubNode[1].Node.IsLeaf=TRUE\r\n"
      "Tree.SubNode[2].Node.SubNode[1].Node.Outcome=\"Invalid\"\r\n"
      "Tree.SubNode[2].Node.SubNode[1].Node.IsInvalid=TRUE\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Comparitor=COMPARITOR_EQ\r\n"
      "Tree.SubNode[2].Node.SubNode[2].nNumValues=2\r\n"
      "Tree.SubNode[2].Node.SubNode[2].NumValues[1]=1.5\r\n"
      "Tree.SubNode[2].Node.SubNode[2].NumValues[2]=2.0\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.IsLeaf=FALSE\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.IsLabel=FALSE\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.ItemName=\"Length\"\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.nSubNodes=1\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.SubNode[1].Comparitor=COMPARITOR_NONE\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.SubNode[1].Node.IsLeaf=TRUE\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.SubNode[1].Node.Outcome=\"Green\"\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.SubNode[1].Node.LeafFrequency=0.0\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.SubNode[1].Node.LeafProbability=1.00\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.SubNode[1].Node.IsInvalid=FALSE\r\n"
      "Tree.SubNode[2].Node.SubNode[2].Node.SubNode[1].Node.IsLabel=FALSE\r\n"
      "Tree.SubNode[2].Node.SubNode[3].Comparitor=COMPARITOR_NONE\r\n"
      // A label node with two ways on lists nothing below it.
      "Tree.SubNode[2].Node.SubNode[3].Node.IsLeaf=FALSE\r\n"
      "Tree.SubNode[2].Node.SubNode[3].Node.IsLabel=TRUE\r\n"
      "Tree.SubNode[2].Node.SubNode[3].Node.ItemName=\"Again\"\r\n"
      "Tree.SubNode[2].Node.SubNode[3].Node.nSubNodes=2\r\n"
      "Tree.SubNode[2].Node.SubNode[4].Comparitor=COMPARITOR_OVER\r\n"
      "Tree.SubNode[2].Node.SubNode[4].CompAttribute=Size\r\n"
      // A labelled leaf shows the label's text.
      "Tree.SubNode[2].Node.SubNode[4].Node.IsLeaf=TRUE\r\n"
      "Tree.SubNode[2].Node.SubNode[4].Node.Outcome=\"Again\"\r\n"
      "Tree.SubNode[2].Node.SubNode[4].Node.LeafFrequency=0.0\r\n"
      "Tree.SubNode[2].Node.SubNode[4].Node.LeafProbability=1.00\r\n"
      "Tree.SubNode[2].Node.SubNode[4].Node.IsInvalid=FALSE\r\n"
      "Tree.SubNode[2].Node.SubNode[4].Node.IsLabel=TRUE\r\n";
  EXPECT_EQ(client_.NameToText("GetTree", "Shape"), (Answer{0, expected}));

  // Numbers follow the locale's decimal separator.
  platform::LocaleSettings comma;
  // The thousand separator changes as well, so that the two marks stay distinct.
  comma.decimalSeparator = ',';
  comma.thousandSeparator = '.';
  // The application is not loaded again, so the second text proves that numbers are formatted with
  // the locale in force at the time of the call.
  platform::SetCurrentLocale(comma);
  const std::string text = client_.NameToText("GetTree", "Shape").second;
  EXPECT_NE(text.find(".LeafProbability=1,00\r\n"), std::string::npos);
  EXPECT_NE(text.find(".NumThreshold=2,5\r\n"), std::string::npos);
}

// Status -21 means that the item exists but is not a value list, -20 that no item has the name,
// and -1 that the name is too long. Here failures empty the text, whereas GetProcedure's failures
// leave "stale" in place.
TEST_F(LogicTextsTest, TreeStatuses) {
  const struct {
    std::string name;
    Answer answer;
  } cases[] = {
      // hasTree off: only the tested items.
      {"Plain", {0, "nAttributes=1\r\nAttributes[1]=\"Size\"\r\n"}},
      // No tree tested anything and hasTree is off: no lines at all.
      {"Size", {0, ""}},
      {"Length", {-21, ""}},
      {"Calc", {-21, ""}},
      {"Nothing", {-20, ""}},
      {std::string(300, 'S'), {-1, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 20));
    EXPECT_EQ(client_.NameToText("GetTree", c.name), c.answer);
  }
}

TEST_F(LogicTextsTest, ArrayDimensionsAreOneByOneOnEveryFailure) {
  EXPECT_EQ(Dims("Grid"), (Answer{0, "3x2"}));
  // An element index after the name is accepted, and the answer is still the size of the whole
  // array.
  EXPECT_EQ(Dims("Grid[2,1]"), (Answer{0, "3x2"}));
  EXPECT_EQ(Dims("Shape"), (Answer{-25, "1x1"}));
  EXPECT_EQ(Dims("Nothing"), (Answer{-20, "1x1"}));
  EXPECT_EQ(Dims(std::string(256, 'G')), (Answer{-1, "1x1"}));
  // Unloading comes last because the cases above need the application; afterwards the status is
  // -2, even for a name that was found before.
  client_.Call("UnloadApplication");
  EXPECT_EQ(Dims("Grid"), (Answer{-2, "1x1"}));
}

}  // namespace
}  // namespace kq::com
