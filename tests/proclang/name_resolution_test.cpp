// Names written in procedures resolved to item references.
#include "server/proclang/name_resolution.h"

#include <gtest/gtest.h>

#include <string>

#include "server/com/app_loader.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/local_variables.h"
#include "tests/support/item_table_fixture.h"

namespace kq::proclang {
namespace {

using namespace kq::testing;

// The key under which the caption is stored; the dialog test expects it back for "Order.caption".
constexpr uint8_t kKeyCaption = 1;

// Order: its caption, a button, and a tab control whose second page holds
// the control "Second".
dialogs::TDialogDef NamesOrderDialog() {
  using namespace dialogs;
  TDialogDef def;
  AddProperty(def.props, "Caption", kKeyCaption, kDlgPropString, true, false);
  AddProperty(def.props, "Controls", kKeyControls, kDlgPropControlList, false, false);
  // The reference leads into def itself, so controls added through it are part of the dialog
  // returned.
  auto& controls = *GetControlListProp(def.props, kKeyControls);
  AddControl(nullptr, controls, 11, "OkButton", 3);
  AddControl(nullptr, controls, 12, "Tabs", kControlKindTab);
  // back() is the tab control just added, so its pages must be set up before another control joins
  // the list.
  AddProperty(controls.back().props, "TabSheets", kKeyTabSheets, kDlgPropTabPages, true, false);
  auto& pages = *GetTabSheetsProp(controls.back().props, kKeyTabSheets);
  AddTabPage(pages, "");
  AddTabPage(pages, "");
  // Index 1 here is the page that names count as 2, since page numbers in names start at 1.
  AddControl(nullptr, pages[1].controls, 13, "Second", 0);
  return def;
}

class NameResolutionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on an
    // application that did not load.
    ASSERT_EQ(app_.status(), com::kLoadOk);
    InitProcContext(none_, kb::TItemId{});
  }
  // Runs before the members are destroyed, so the engine in app_ is still there to free the
  // variables.
  void TearDown() override { kb::FreeVariableList(kq(), variables_); }
  kq::tKqinstance& kq() { return app_.kq(); }
  bool Resolve(const std::string& name, tProcContext& context, kb::TItemRef& ref,
               bool* indexGiven = nullptr) {
    // The name goes in by address and 16-bit length, so a test name must stay below 65536 bytes.
    return ResolveItemName(kq(), name.data(), static_cast<uint16_t>(name.size()), context, ref,
                           indexGiven);
  }
  // Use it only after a successful Resolve: the entry found for ref.item is dereferenced at once.
  int32_t IdOf(const kb::TItemRef& ref) { return kb::GetItemEntry(kq(), ref.item)->id.b; }

  LoadedApplication app_{ItemTableApplication(NamesOrderDialog())};
  tProcContext none_;
  kb::tVariableList variables_ = nullptr;
};

// One name and its expected outcome. With ok false the remaining fields are not looked at, and a
// member of 0 means that the member is not compared.
struct Expect {
  std::string name;
  bool ok;
  uint8_t kind = 0;
  int32_t item = 0;  // item id B
  int32_t member = 0;
};

TEST_F(NameResolutionTest, NamesOutsideAnyProcedureItem) {
  // Blanks around a name or its dot are skipped, and item names count their case, but the member
  // "name" is found as name, Name or NAME. An unknown word after Grid's dot still resolves, as
  // kRefArrayCell, whereas after the dot of Parts it fails.
  const Expect cases[] = {
      {"Wheel", true, kb::kRefObject, kFxWheel},
      {"  Wheel  ", true, kb::kRefObject, kFxWheel},
      {"wheel", false},
      {"Wheel +1", false},
      {"Wheel.", false},
      {"Wheel Tags", false},
      {"Tags", false},  // a member without an item to belong to
      {"SELF", false},  // an ordinary name outside an item's procedure
      {"Wheel.Tags", true, kb::kRefValueProperty, kFxWheel},
      {"Wheel . Tags", true, kb::kRefValueProperty, kFxWheel},
      {"Wheel.tags", false},  // property names count their case
      {"Car.description", true, kb::kRefObjectProperty, kFxCar},
      {"Car.Description", false},
      {"Car.name", true, kb::kRefObjectProperty, kFxCar, kb::kMemberName},
      {"Car.NAME", true, kb::kRefObjectProperty, kFxCar, kb::kMemberName},
      {"Car.add", true, kb::kRefObjectMethod, kFxCar},
      {"Wheel.Tags.description", true, kb::kRefPropertyMember, kFxWheel},
      {"Wheel.Tags.Nothing", false},
      {"Grid.OnUpdate", true, kb::kRefArrayEvent, kFxGrid},
      {"Grid.Name", true, kb::kRefObjectProperty, kFxGrid, kb::kMemberName},
      {"Grid.Other", true, kb::kRefArrayCell, kFxGrid},
      {"Parts.sql", true, kb::kRefDBTable, kFxTable, kb::kTableMemberSql},
      {"Parts.Dsn", true, kb::kRefDBTable, kFxTable, kb::kTableMemberDsn},
      {"Parts.Other", false},
      {"Size[1]", false},  // an index on what takes none
      {"Recalculate.Anything", false},
  };
  for (const Expect& c : cases) {
    kb::TItemRef ref;
    // Stops at the first wrong result, because the checks below read a reference that only a
    // successful call has filled.
    ASSERT_EQ(Resolve(c.name, none_, ref), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(ref.kind, c.kind) << c.name;
    EXPECT_EQ(IdOf(ref), c.item) << c.name;
    if (c.member) {
      EXPECT_EQ(ref.member, c.member) << c.name;
    }
  }
}

TEST_F(NameResolutionTest, SelfAndImplicitMembersInsideAnObjectsProcedure) {
  tProcContext wheel;
  // Makes Wheel the item whose procedure is running. That alone turns "SELF" and "Tags", which
  // fail with none_, into names that resolve.
  InitProcContext(wheel, {0, kFxWheel, 0});
  const Expect cases[] = {
      {"SELF", true, kb::kRefObject, kFxWheel},
      {"self", true, kb::kRefObject, kFxWheel},
      {"Self.Tags", true, kb::kRefValueProperty, kFxWheel},
      {"Tags", true, kb::kRefValueProperty, kFxWheel},
      {"description", true, kb::kRefObjectProperty, kFxWheel},
      {"Car", true, kb::kRefObject, kFxCar},  // items come before members
      {"Nothing", false},
  };
  for (const Expect& c : cases) {
    kb::TItemRef ref;
    ASSERT_EQ(Resolve(c.name, wheel, ref), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(ref.kind, c.kind) << c.name;
    EXPECT_EQ(IdOf(ref), c.item) << c.name;
  }
  // The procedure of an item that is not an object has no members outside a
  // hierarchy.
  tProcContext procedure;
  InitProcContext(procedure, {0, kFxProcedure, 0});
  kb::TItemRef ref;
  EXPECT_FALSE(Resolve("Tags", procedure, ref));
}

TEST_F(NameResolutionTest, AVariableHidesAnItem) {
  ASSERT_TRUE(kb::AddVariable(variables_, "Size", kb::kVarNumber));
  ASSERT_TRUE(kb::AddVariable(variables_, "Which", kb::kVarText));
  ASSERT_TRUE(kb::AddVariable(variables_, "Obj", kb::kVarVariant));
  kb::tLocalVariable* which = nullptr;
  ASSERT_TRUE(kb::FindVariable(variables_, "Which", which));
  // The text is itself the name of an item, which the computed names below rely on.
  kb::SetStringVariable(*which, "Wheel");
  tProcContext context;
  InitProcContext(context, kb::TItemId{});
  // The context gets a copy of the list pointer; the fixture keeps the list and frees it in
  // TearDown.
  context.variables = variables_;

  kb::TItemRef ref;
  ASSERT_TRUE(Resolve("Size", context, ref));
  EXPECT_EQ(ref.kind, kb::kRefVariable);
  ASSERT_TRUE(Resolve("Which", context, ref));
  EXPECT_EQ(ref.variable, which);
  // Computed names.
  ASSERT_TRUE(Resolve("!Which.Tags", context, ref));
  // The ! replaces Which by its text, so this resolves like "Wheel.Tags". In the next name the
  // quoted text in parentheses yields Grid, and the index after it applies to that array.
  EXPECT_EQ(ref.kind, kb::kRefValueProperty);
  EXPECT_EQ(IdOf(ref), kFxWheel);
  ASSERT_TRUE(Resolve("!('Grid')[2]", context, ref));
  EXPECT_EQ(ref.row, 2);
  // What follows the ! must yield a name: an unknown variable fails, and so does nothing at all.
  EXPECT_FALSE(Resolve("!Unknown", context, ref));
  EXPECT_FALSE(Resolve("!", context, ref));
  // A computed part may itself hold computed names.
  ASSERT_TRUE(kb::AddVariable(variables_, "Ptr", kb::kVarText));
  kb::tLocalVariable* ptr = nullptr;
  ASSERT_TRUE(kb::FindVariable(variables_, "Ptr", ptr));
  // Two steps now lead to the item: !Ptr gives Which, and the text of Which gives Wheel.
  kb::SetStringVariable(*ptr, "Which");
  // Taken again because AddVariable can change the list pointer, as it does when the list starts
  // out null.
  context.variables = variables_;
  ASSERT_TRUE(Resolve("!(!Ptr).Tags", context, ref));
  EXPECT_EQ(IdOf(ref), kFxWheel);
  // After a variable holding an object the rest is an OLE member path.
  ASSERT_TRUE(Resolve("Obj.Range(1).Value more", context, ref));
  // Obj was never given a value, so its variant type alone lets the rest through; neither the
  // parentheses nor the blank before "more" makes the name fail.
  EXPECT_EQ(ref.kind, kb::kRefVariable);
}

TEST_F(NameResolutionTest, NamesHoldWindows1252Letters) {
  // The literal is split because a hex escape takes in every hex digit after it, and the final e
  // would count as one.
  const std::string size =
      "Gr\xf6\xdf"
      "e";  // Größe
  // 0x8A lies in the range 0x80 to 0x9F, where Windows-1252 has letters and Latin-1 has control
  // codes, so a letter test made for Latin-1 would miss it.
  const std::string fish =
      "\x8a"
      "ar\xfe";  // Šarþ
  ASSERT_TRUE(kb::AddVariable(variables_, size, kb::kVarNumber));
  ASSERT_TRUE(kb::AddVariable(variables_, fish, kb::kVarNumber));
  tProcContext context;
  InitProcContext(context, kb::TItemId{});
  context.variables = variables_;
  // 0xD7 stands between the letters 0xD6 and 0xD8, so a plain range test would wrongly take the
  // sign into the name. The last case shows that the beginning of a variable's name does not find
  // it.
  const struct {
    std::string name;
    bool ok;
  } cases[] = {
      {size, true},
      {"  " + size + " ", true},
      {fish, true},
      {"Gr\xd6\xdf"
       "e",
       false},  // another letter case is another name
      {size + "\xd7"
              "2",
       false},  // the multiplication sign ends the name
      {"Gr", false},
  };
  for (const auto& c : cases) {
    kb::TItemRef ref;
    EXPECT_EQ(Resolve(c.name, context, ref), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(ref.kind, kb::kRefVariable) << c.name;
  }
}

TEST_F(NameResolutionTest, ArrayAndPropertyIndices) {
  struct Case {
    std::string name;
    bool ok;
    int32_t row = 0, column = 0;
  };
  // Halves round to the even neighbour: 2.5 gives row 2 and 3.5 gives row 4. A missing column is
  // 1, and a comma or a semicolon separates the two indices; a third index, empty brackets, an
  // unknown name or a second pair of brackets fails.
  const Case cases[] = {
      {"Grid[2.5]", true, 2, 1}, {"Grid[3.5]", true, 4, 1}, {"Grid[ 1 , 2 ]", true, 1, 2},
      {"Grid[1;2]", true, 1, 2}, {"Grid[1,2,3]", false},    {"Grid[]", false},
      {"Grid[x]", false},        {"Grid[1][2]", false},
  };
  for (const Case& c : cases) {
    kb::TItemRef ref;
    bool indexGiven = false;
    ASSERT_EQ(Resolve(c.name, none_, ref, &indexGiven), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_TRUE(indexGiven) << c.name;
    EXPECT_EQ(ref.row, c.row) << c.name;
    EXPECT_EQ(ref.column, c.column) << c.name;
  }
  kb::TItemRef ref;
  // Starts as true so that a name without an index has to clear it.
  bool indexGiven = true;
  ASSERT_TRUE(Resolve("Grid", none_, ref, &indexGiven));
  EXPECT_FALSE(indexGiven);

  ASSERT_TRUE(Resolve("Wheel.Tags[2]", none_, ref, &indexGiven));
  // The index of a property goes into subMember and extra instead of row and column; with one
  // index, extra is 0.
  EXPECT_EQ(ref.kind, kb::kRefPropertyOfValue);
  EXPECT_EQ(ref.subMember, 2);
  EXPECT_EQ(ref.extra, 0);
  ASSERT_TRUE(Resolve("Wheel.Tags[2, 3]", none_, ref));
  EXPECT_EQ(ref.subMember, 2);
  EXPECT_EQ(ref.extra, 3);
}

TEST_F(NameResolutionTest, HierarchyNodesAndSiblingIndices) {
  kb::TItemRef root, first, second;
  ASSERT_TRUE(Resolve("CarParts.Car", none_, root));
  EXPECT_EQ(IdOf(root), kFxCar);
  EXPECT_NE(root.node, 0);
  ASSERT_TRUE(Resolve("CarParts.Car.Wheel", none_, first));
  EXPECT_EQ(IdOf(first), kFxWheel);
  ASSERT_TRUE(Resolve("CarParts.Car.Wheel[2]", none_, second));
  EXPECT_EQ(IdOf(second), kFxWheel);
  // Both wheels are the same item under Car, so only the node tells the two places apart.
  EXPECT_NE(second.node, first.node);
  kb::TItemRef again;
  ASSERT_TRUE(Resolve("CarParts.Car.Wheel[1]", none_, again));
  // Without an index the first sibling is meant, so "Wheel" and "Wheel[1]" give one node.
  EXPECT_EQ(again.node, first.node);
  // Car has two wheels, so 0 and 3 fall outside. "CarParts.Wheel" fails because it leaves out Car,
  // the step between the hierarchy and the wheel.
  for (std::string bad : {"CarParts.Car.Wheel[0]", "CarParts.Car.Wheel[3]", "CarParts.Wheel",
                          "CarParts.Car.Extras", "CarParts.Car.wheel"})
    EXPECT_FALSE(Resolve(bad, none_, again)) << bad;

  // SELF and implicit members of an object standing on a node.
  tProcContext onNode;
  InitProcContext(onNode, {0, kFxCar, 0});
  // The item id alone does not say where in the tree Car stands; the hierarchy and the node serial
  // do. SELF then yields that node, and "SELF.Wheel[2]" counts among the wheels below it.
  onNode.hierarchyId = {0, kFxHierarchy, 0};
  onNode.nodeSerial = static_cast<uint32_t>(root.node);
  kb::TItemRef ref;
  ASSERT_TRUE(Resolve("SELF", onNode, ref));
  EXPECT_EQ(ref.node, root.node);
  ASSERT_TRUE(Resolve("SELF.Wheel[2]", onNode, ref));
  EXPECT_EQ(ref.node, second.node);
}

TEST_F(NameResolutionTest, DialogControlsPropertiesAndTabPages) {
  kb::TItemRef ref;
  ASSERT_TRUE(Resolve("Order.caption", none_, ref));
  // Control 0 stands for the dialog itself, which owns the caption. Names within a dialog ignore
  // case: "caption" finds "Caption", and "okbutton" finds "OkButton".
  EXPECT_EQ(kb::GetRefDialogControl(ref), 0);
  EXPECT_EQ(kb::GetRefDialogPropertyKey(ref), kKeyCaption);
  ASSERT_TRUE(Resolve("Order.okbutton", none_, ref));
  EXPECT_EQ(kb::GetRefDialogControl(ref), 11);
  // The name mentions neither Tabs nor the page, so the search must go down into the controls of
  // tab pages.
  ASSERT_TRUE(Resolve("Order.Second", none_, ref));  // on a tab page
  EXPECT_EQ(kb::GetRefDialogControl(ref), 13);
  ASSERT_TRUE(Resolve("Order.Tabs.TabSheets[2]", none_, ref));
  EXPECT_EQ(kb::GetRefDialogElement(ref), 2);
  ASSERT_TRUE(Resolve("Order.Tabs.TabSheets.visible", none_, ref));
  EXPECT_EQ(kb::GetRefDialogMember(ref), kb::kControlVisible);
  // These fail in turn for an unknown name, page numbers outside 1 to 2, a caption that only the
  // dialog was given, and a member or an index after a plain text property.
  for (std::string bad : {"Order.Nothing", "Order.Tabs.TabSheets[3]", "Order.Tabs.TabSheets[0]",
                          "Order.Tabs.Caption", "Order.caption.Visible", "Order.caption[1]"})
    EXPECT_FALSE(Resolve(bad, none_, ref)) << bad;
}

}  // namespace
}  // namespace kq::proclang
