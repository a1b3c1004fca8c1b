/*
 * Checks item references: small values that start as a whole item and are then narrowed to a
 * property, value, event, method, array cell or dialog control. Ref finds the item by id, the
 * SetRef calls narrow the reference, and the GetRef calls read it back. GetItemTypeFlags sums up
 * what the narrowed reference stands for in one word of bits. Several tests fill their outputs
 * with other values first, to show what a failing call writes. The keyword test covers the words
 * that name such parts.
 */
#include "server/kb/items/item_ref.h"

#include <gtest/gtest.h>

#include "server/dialogs/dialog_props.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/values/local_variables.h"
#include "tests/support/item_table_fixture.h"

namespace kq::kb {
namespace {

using namespace kq::testing;

TItemRef Ref(tKqinstance& kq, int32_t id) {
  TItemRef ref;
  EXPECT_TRUE(FindItemById(kq, {0, id, 0}, ref)) << id;
  return ref;
}

// The object is held only inside this function, so the id is returned by value. 0 means that no
// value property has this name.
int32_t ValuePropertyId(tKqinstance& kq, int32_t item, const char* name) {
  ScopedObjectData obj(kq, Ref(kq, item));
  for (const TUSCProperty& p : obj->valueProps)
    if (p.name == name) return p.id;
  return 0;
}

TEST(ItemRefTest, MakeItemRefBounds) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  TItemRef ref;
  // Filled in beforehand, so that the failing call below is seen to clear the reference.
  ref.kind = kRefObject;
  ref.row = 7;
  EXPECT_FALSE(MakeItemRef(kq, 0, ref));
  EXPECT_EQ(ref.kind, kRefNone);
  EXPECT_EQ(ref.row, 0);
  // Positions run from 1 to the item count, both included, so 0 and one past the count are
  // refused.
  EXPECT_FALSE(MakeItemRef(kq, GetItemCount(kq) + 1, ref));
  EXPECT_TRUE(MakeItemRef(kq, GetItemCount(kq), ref));

  TItemRef grid = Ref(kq, kFxGrid);
  EXPECT_EQ(grid.row, 1);
  EXPECT_EQ(grid.column, 1);
  struct {
    int32_t row, column;
    bool inRange;
  } cells[] = {{1, 1, true}, {3, 2, true}, {0, 1, false}, {4, 1, false}, {3, 3, false}};
  // SetRefArrayCell stores the cell without checking it. Had it ignored row 0, the cell 3,2 from
  // the case before would still be there and count as in range.
  for (const auto& c : cells) {
    SetRefArrayCell(grid, c.row, c.column);
    EXPECT_EQ(IsArrayRefInRange(kq, grid), c.inRange) << c.row << "," << c.column;
  }
  int32_t rows, columns;
  EXPECT_TRUE(GetRefArrayDims(kq, grid, rows, columns));
  // Three rows and two columns packed into one number: 3 * 10 + 2.
  EXPECT_EQ(rows * 10 + columns, 32);
  TItemRef proc = Ref(kq, kFxProcedure);
  // Something that is not an array returns false but still fills in the sizes, which add up to 2
  // as for a single cell.
  EXPECT_FALSE(GetRefArrayDims(kq, proc, rows, columns));
  EXPECT_EQ(rows + columns, 2);
  SetRefArrayCell(proc, 5, 5);  // not an array: unchanged
  GetRefArrayCell(proc, rows, columns);
  EXPECT_EQ(rows + columns, 2);
}

TEST(ItemRefTest, DialogReferences) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  TItemRef dlg = Ref(kq, kFxDialog);
  EXPECT_EQ(dlg.node, -1);
  EXPECT_EQ(dlg.member, -1);
  EXPECT_EQ(GetRefDialogControl(dlg), -1);
  // A property key or an element needs a control first. Until one is set, both calls refuse and
  // the control reads -1.
  EXPECT_FALSE(SetRefDialogPropertyKey(dlg, 25));
  EXPECT_FALSE(SetRefDialogElement(dlg, 2));
  EXPECT_TRUE(SetRefDialogControl(dlg, 4));
  EXPECT_EQ(GetRefDialogPropertyKey(dlg), 0);
  EXPECT_TRUE(SetRefDialogPropertyKey(dlg, 25));
  EXPECT_TRUE(SetRefDialogElement(dlg, 2));
  EXPECT_TRUE(SetRefDialogMember(dlg, kControlCaption));
  EXPECT_EQ(GetRefDialogControl(dlg), 4);
  EXPECT_EQ(GetRefDialogPropertyKey(dlg), 25);
  EXPECT_EQ(GetRefDialogElement(dlg), 2);
  EXPECT_EQ(GetRefDialogMember(dlg), kControlCaption);
  // Its node holds the control id, so it reads as carrying a node.
  TItemId h;
  int32_t serial = 0;
  EXPECT_TRUE(GetRefHierarchyNode(dlg, h, serial));
  EXPECT_EQ(serial, 4);
  TItemRef car = Ref(kq, kFxCar);
  EXPECT_FALSE(SetRefDialogControl(car, 1));
}

// Compares the whole flag word for many kinds of reference, so a bit too many fails as well as a
// missing one.
TEST(ItemRefTest, TypeFlagsOfReferences) {
  dialogs::TDialogDef order = OrderDialog();
  dialogs::TDialogControl edit;
  edit.id = 4;
  dialogs::AddProperty(edit.props, "Visible", dialogs::kKeyVisible, dialogs::kDlgPropBoolean, true,
                       false);
  dialogs::AddProperty(edit.props, "Caption", 7, dialogs::kDlgPropString, true, false);
  dialogs::AddProperty(edit.props, "Width", 8, dialogs::kDlgPropInteger, true, false);
  dialogs::AddProperty(edit.props, "Pages", dialogs::kKeyTabSheets, dialogs::kDlgPropTabPages, true,
                       false);
  // push_back copies the control, so its properties have to be complete by now, and the dialog has
  // to be complete before the application is built from it.
  dialogs::FindProperty(order.props, dialogs::kKeyControls)->controls.push_back(edit);
  LoadedApplication app(ItemTableApplication(order));
  tKqinstance& kq = app.kq();
  const int32_t note = ValuePropertyId(kq, kFxWheel, "Note");
  const int32_t tags = ValuePropertyId(kq, kFxWheel, "Tags");
  const int32_t price = ValuePropertyId(kq, kFxWheel, "ValueID");
  ASSERT_NE(note, 0);
  ASSERT_NE(tags, 0);

  struct Case {
    const char* what;
    TItemRef ref;
    uint32_t flags;
  };
  // The results of the narrowing calls in these helpers are not all checked; a call that failed
  // would show up as wrong flags in the table.
  auto objectProp = [&](int32_t item, int32_t code) {
    TItemRef r = Ref(kq, item);
    SetRefObjectProperty(kq, r, code);
    return r;
  };
  auto valueProp = [&](int32_t item, int32_t code) {
    TItemRef r = Ref(kq, item);
    SetRefValueProperty(kq, r, code);
    return r;
  };
  // Narrows a property over all values to the first value. In the table this drops the 0x40 bit:
  // SELECTED goes from 0x44 to 0x04, and the string property from 0x48000040 to 0x48000000.
  auto ofValue = [&](int32_t item, int32_t code) {
    TItemRef r = valueProp(item, code);
    EXPECT_TRUE(SetRefPropertyValue(kq, r, 1, 0));
    return r;
  };
  // A key of -1 leaves the reference at the control and a member of 0 sets none. The control alone
  // gives 0x000C0000, a key adds 0x00100000, and the property's type adds its own bit, such as
  // 0x20000000 for an integer.
  auto control = [&](int32_t key, int32_t member) {
    TItemRef r = Ref(kq, kFxDialog);
    SetRefDialogControl(r, 4);
    if (key >= 0) SetRefDialogPropertyKey(r, key);
    if (member) SetRefDialogMember(r, member);
    return r;
  };
  TItemRef table = Ref(kq, kFxTable);
  SetRefTableMember(table, kTableMemberSql);
  TItemRef display = valueProp(kFxWheel, note);
  SetRefPropertyMember(display, kMemberDisplayOrder);
  TItemRef describe = valueProp(kFxWheel, note);
  SetRefPropertyMember(describe, kMemberDescription);
  TItemRef viaNode = Ref(kq, kFxCar);
  // Loading built the root node and nothing has been expanded since, so the newest serial is the
  // root's. The node adds 0x200 to Car's own 0x80000083, which gives 0x80000283 in the table.
  SetRefHierarchyNode(kq, viaNode, {0, kFxHierarchy, 0}, LastHierarchySerial());
  TItemRef event = Ref(kq, kFxWheel);
  SetRefObjectEvent(kq, event, 2);
  TItemRef method = Ref(kq, kFxWheel);
  SetRefObjectMethod(kq, method, kb::kMemberIsEmpty);

  const Case cases[] = {
      {"hierarchy item", Ref(kq, kFxHierarchy), 0x00800000},
      {"object via node", viaNode, 0x80000283},
      {"event", event, 0x00000800},
      {"method code", method, 0x00000400},
      {"NAME", objectProp(kFxWheel, kPropCodeName), 0x40000000},
      {"ISEMPTY", objectProp(kFxWheel, kPropCodeIsEmpty), 0x00000004},
      {"NVALUES", objectProp(kFxWheel, kPropCodeNValues), 0x20000000},
      {"string object property", objectProp(kFxWheel, kPropDescription), 0x48000000},
      {"boolean object property", objectProp(kFxWheel, kPropExtendInstances), 0x00000004},
      {"enumeration object property", objectProp(kFxWheel, kPropCaseDBMode), 0x48000000},
      {"SELECTED over all values", valueProp(kFxWheel, kPropCodeSelected), 0x00000044},
      {"PROPNAME over all values", valueProp(kFxWheel, kPropCodePropName), 0x00000040},
      {"string over all values", valueProp(kFxWheel, note), 0x48000040},
      {"integer over all values", valueProp(kFxWheel, price), 0x20000149},
      {"multi enumeration over all values", valueProp(kFxWheel, tags), 0x800000E3},
      {"SELECTED of one value", ofValue(kFxWheel, kPropCodeSelected), 0x00000004},
      {"PROPNAME of one value", ofValue(kFxWheel, kPropCodePropName), 0x48000000},
      {"string of one value", ofValue(kFxWheel, note), 0x48000000},
      {"DISPLAYORDER", display, 0x24000000},
      {"DESCRIPTION", describe, 0x48000000},
      {"table SQL", table, 0x49000000},
      {"dialog control", control(-1, 0), 0x000C0000},
      {"boolean control property", control(dialogs::kKeyVisible, 0), 0x001C0004},
      {"string control property", control(7, 0), 0x401C0000},
      {"integer control property", control(8, 0), 0x201C0000},
      {"tab pages CAPTION", control(dialogs::kKeyTabSheets, kControlCaption), 0x401C0000},
      {"tab pages VISIBLE", control(dialogs::kKeyTabSheets, kControlVisible), 0x001C0004},
      {"tab pages no member", control(dialogs::kKeyTabSheets, 0), 0x001C0000},
      {"missing control property", control(99, 0), 0x001C0000},
  };
  for (const Case& c : cases) EXPECT_EQ(GetItemTypeFlags(kq, c.ref), c.flags) << c.what;
}

TEST(ItemRefTest, RefiningAndReadingIdentities) {
  LoadedApplication app;
  tKqinstance& kq = app.kq();
  TItemRef wheel = Ref(kq, kFxWheel);

  // Works on a copy, so that wheel stays a reference to the whole object for the later steps.
  TItemRef r = wheel;
  SetRefObjectEvent(kq, r, 0);
  EXPECT_EQ(r.kind, kRefObject);
  // Valid positions run from 1 to 5. A refused index leaves the reference as it was, so the same r
  // can be tried again.
  SetRefObjectEvent(kq, r, 6);  // five events
  EXPECT_EQ(r.kind, kRefObject);
  // A negative index is not held against the number of events; it is stored as given.
  SetRefObjectEvent(kq, r, -3);
  EXPECT_EQ(r.kind, kRefObjectEvent);
  EXPECT_EQ(GetRefEventIndex(r), -3);

  r = wheel;
  SetRefObjectProperty(kq, r, 424242);  // unknown property: unchanged
  EXPECT_EQ(r.kind, kRefObject);
  SetRefObjectProperty(kq, r, kPropDescription);
  EXPECT_EQ(r.kind, kRefObjectProperty);
  EXPECT_GT(r.member, 0);
  // The member field holds a positive number for this property, and GetRefPropertyId gives back
  // the id that was passed in.
  EXPECT_EQ(GetRefPropertyId(kq, r), kPropDescription);
  TItemId id;
  GetRefItemId(kq, r, id);
  EXPECT_EQ(ItemIdToText(id), "0,32,0");

  r = wheel;
  SetRefValueProperty(kq, r, kPropCodeSelected);
  EXPECT_EQ(r.member, kMemberSelected);
  GetRefItemId(kq, r, id);
  EXPECT_EQ(ItemIdToText(id), "0,32,0");  // a member code names no property
  // The reference is made anew as the argument. It stands for the whole object, so there is no
  // property whose value could be chosen.
  EXPECT_FALSE(SetRefPropertyValue(kq, wheel = Ref(kq, kFxWheel), 1, 0));

  // id still holds 0,32,0 from the step above, so the empty result shows that the call clears it
  // for these kinds.
  for (int32_t item : {kFxTable, kFxKind32}) {
    GetRefItemId(kq, Ref(kq, item), id);
    EXPECT_TRUE(IsEmptyItemId(id)) << item;
  }
  kb::tLocalVariable v;
  TItemRef var;
  MakeVariableRef(&v, var);
  // A variable is not an item of the table, so it has no id to give.
  GetRefItemId(kq, var, id);
  EXPECT_EQ(ItemIdToText(id), "0,0,0");

  // The same object found by name carries no node flag.
  TItemRef byName;
  ASSERT_TRUE(FindItemByName(kq, nullptr, "Car", byName));
  EXPECT_EQ(GetItemTypeFlags(kq, byName) & kTypeViaHierarchyNode, 0u);
}

// Lookups ignore letter case and the blanks, tabs and line ends around a word, but the word has to
// match in full: SELECTED2 is not found.
TEST(ItemRefTest, KeywordTables) {
  struct {
    const char* word;
    int32_t code;
    bool found, objectLevel;
  } props[] = {
      {" selected ", kPropCodeSelected, true, false},
      {"name", kPropCodeName, true, true},
      {"\tNPROPS\r\n", kPropCodeNProps, true, true},
      {"GetPropValue", kPropCodeGetPropValue, true, false},
      {"SELECTED2", 0, false, true},
      {"Sélected", 0, false, true},
  };
  for (const auto& p : props) {
    // Both outputs start with values that a failed lookup has to overwrite: the code becomes 0 and
    // objectLevel becomes true.
    int32_t code = 99;
    bool objectLevel = false;
    EXPECT_EQ(LookupUSCProperty(p.word, code, objectLevel), p.found) << p.word;
    EXPECT_EQ(code, p.code) << p.word;
    EXPECT_EQ(objectLevel, p.objectLevel) << p.word;
  }
  int32_t code;
  EXPECT_TRUE(LookupUSCMethod("clearinstances", code));
  EXPECT_EQ(code, -7);
  EXPECT_TRUE(LookupValuePropertyMember(" PatMatchSortOrder", code));
  EXPECT_EQ(code, -16);
  EXPECT_TRUE(LookupDialogControlMember("allowinvalid", code));
  EXPECT_EQ(code, -14);
  EXPECT_TRUE(LookupDatabaseTableMember("dsn", code));
  EXPECT_EQ(code, -2);
  EXPECT_FALSE(LookupDatabaseTableMember("TABLE", code));
  // The code was -2 from the lookup before, so a failed lookup is seen to write 0.
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace kq::kb
