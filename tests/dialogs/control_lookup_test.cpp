// Dialog controls found by name, and the state of a control named by a path.
#include "server/dialogs/control_lookup.h"

#include <gtest/gtest.h>

#include "server/com/app_loader.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "tests/support/item_table_fixture.h"

namespace kq::dialogs {
namespace {

using kq::testing::kFxDialog;
using kq::testing::LoadedApplication;

// The structure is built by hand, without the templates, so that only the search itself is tested.
// Every level is copied into the next, so a page must be complete before it goes into the
// property, and that before it goes into the control and the list.
TEST(DialogControlLookupTest, ControlsOnTabPagesAreFoundByName) {
  auto control = [](int32_t id, const char* name, uint8_t kind) {
    TDialogControl c;
    c.id = id;
    c.name = name;
    c.kind = kind;
    return c;
  };
  TDialogControl plain = control(5, "Plain", 0);
  TDialogControl deep = control(9, "Deep", 0);
  TDialogTabPage first, second;
  second.controls = {deep};
  TDialogProp sheets;
  sheets.key = kKeyTabSheets;
  sheets.type = kDlgPropTabPages;
  sheets.pages = {first, second};
  TDialogControl tabs = control(7, "Tabs", kControlKindTab);
  tabs.props = {sheets};
  std::vector<TDialogControl> list = {plain, tabs};
  // Blanks around the name and its case do not matter, for controls in the list and on pages
  // alike.
  EXPECT_EQ(FindControlIdByNameInList(list, " PLAIN "), 5);
  EXPECT_EQ(FindControlIdByNameInList(list, "deep"), 9);
  EXPECT_EQ(FindControlIdByNameInList(list, "Tabs"), 7);
  EXPECT_EQ(FindControlIdByNameInList(list, "None"), -1);
  list[1].kind = 0;  // pages of a control that is no tab control are not searched
  EXPECT_EQ(FindControlIdByNameInList(list, "Deep"), -1);
}

TEST(DialogControlStateTest, VisibleAndMultiLineOfANamedControl) {
  TDialogDef dialog;
  AddProperty(dialog.props, "Controls", kKeyControls, kDlgPropControlList, false, false);
  auto& controls = *GetControlListProp(dialog.props, kKeyControls);
  // Only this control gets the two properties, and back() must be used before the next one is
  // added. "Hidden" has neither, which has to read as false and not as an error.
  AddControl(nullptr, controls, 3, "Memo", 11);
  for (uint8_t key : {kKeyVisible, kKeyMultiLine}) {
    AddProperty(controls.back().props, "", key, kDlgPropBoolean, true, false);
    SetBooleanProp(controls.back().props, key, true);
  }
  AddControl(nullptr, controls, 4, "Hidden", 11);
  // The dialog must be complete by now, as the application is built from it. Its item is reached
  // as "Order", so a control's path is "Order.Memo".
  LoadedApplication app(testing::ItemTableApplication(dialog));
  ASSERT_EQ(app.status(), com::kLoadOk);
  // Starts at 5, which is neither result, so the checks prove that it is written: -1 for true, 0
  // for false.
  int16_t multiLine = 5;
  EXPECT_TRUE(GetDialogControlState(app.kq(), "Order.Memo", multiLine));
  EXPECT_EQ(multiLine, -1);
  EXPECT_FALSE(GetDialogControlState(app.kq(), "Order.Hidden", multiLine));
  EXPECT_EQ(multiLine, 0);
  EXPECT_FALSE(GetDialogControlState(app.kq(), "Car", multiLine));  // not a dialog control
  EXPECT_FALSE(GetDialogControlState(app.kq(), "Order.Nothing", multiLine));
  kb::TItemRef order;
  ASSERT_TRUE(kb::FindItemByName(app.kq(), nullptr, "Order", order));
  // The item is given here, so the name is the control's alone, and the result is the id from
  // AddControl.
  EXPECT_EQ(FindDialogControlByName(app.kq(), order, "memo"), 3);
  EXPECT_EQ(FindDialogControlByName(app.kq(), order, "nothing"), -1);
}

}  // namespace
}  // namespace kq::dialogs
