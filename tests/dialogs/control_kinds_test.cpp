// Control kinds: the templates new controls and dialogs start from, creating
// and placing a control, the lookups by id and name across tab pages, the
// collection of tied items and the changed marks.
#include "server/dialogs/control_kinds.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/display_metrics.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"

namespace kq::dialogs {
namespace {

// Flattens a property list to its keys in list order, so one comparison with an expected vector
// checks which properties exist, how many there are and how they are ordered.
std::vector<uint8_t> KeysOf(const TDialogPropList& list) {
  std::vector<uint8_t> keys;
  for (const TDialogProp& p : list) keys.push_back(p.key);
  return keys;
}

// Metrics that differ from the defaults, so that a test sees where each
// size comes from.
platform::DisplayMetrics TestMetrics() {
  // Fields not set here keep the values DisplayMetrics starts with. The three sizes all differ, so
  // an expected 18 or 16 in the scroll bar cases can be traced to 17 + 1 or 15 + 1, and a
  // placement reduced by 20 to the caption.
  platform::DisplayMetrics m;
  m.captionHeight = 20;
  m.horizontalScrollBarHeight = 17;
  m.verticalScrollBarWidth = 15;
  m.defaultGuiFont.faceName = "Test Sans";
  return m;
}

// GoogleTest builds a new fixture for each test, so the scoped metrics are in place before any
// dialog is made and end with the test. Derived fixtures rely on this too: the base is constructed
// first, so controls created in their constructors already see the test metrics.
class ControlKindsTest : public ::testing::Test {
 protected:
  ControlKindsTest() : metrics_(TestMetrics()) {}

  // A dialog of the given size; HasCaption removed when `caption` is absent.
  TDialogDef Dialog(int32_t width, int32_t height, bool caption) {
    // The template has to come first: it creates the properties that the three setters then
    // overwrite. Without them it would stay 200 x 100 with a caption, as the DialogTemplate test
    // shows.
    TDialogDef def;
    InitDialogDefinition(def);
    SetIntegerProp(def.props, kKeyWidth, width);
    SetIntegerProp(def.props, kKeyHeight, height);
    SetBooleanProp(def.props, kKeyHasCaption, caption);
    return def;
  }

  // The result refers to the vector held inside def.props, not to a copy. It is dereferenced
  // without a check, so the definition must already have its control list, which
  // InitDialogDefinition supplies.
  std::vector<TDialogControl>& Controls(TDialogDef& def) {
    return *GetControlListProp(def.props, kKeyControls);
  }

  // Passes def.props twice because CreateControl takes two property lists: the dialog whose ids
  // and names are shared, and the parent whose size limits the position. Here both are the dialog.
  // Leaving width and height at 0 asks for the default size of the kind.
  int32_t Create(TDialogDef& def, uint8_t kind, int32_t variant = 0, int32_t left = 0,
                 int32_t top = 0, int32_t width = 0, int32_t height = 0) {
    return CreateControl(def.props, def.props, Controls(def), kind, variant, left, top, width,
                         height);
  }

 private:
  platform::ScopedDisplayMetrics metrics_;
};

TEST_F(ControlKindsTest, EachKindHasItsKeysInCreationOrderAndItsDefaultSize) {
  struct Case {
    uint8_t kind;
    std::vector<uint8_t> keys;
    int32_t width, height;
  };
  // Each row gives the kind, its property keys in the order they must be created, and the size
  // expected when none is asked for. A property added to a template, removed from it or moved
  // within it has to be changed here as well.
  const Case cases[] = {
      {1, {0, 1, 2, 3, 58, 8, 9, 10, 11, 6, 12, 13, 14, 5, 25}, 48, 16},
      {2, {0, 1, 2, 3, 8, 15, 19, 14, 20, 21, 22, 23, 25}, 64, 64},
      {3, {0, 1, 2, 3, 8, 5, 24, 25, 67, 14, 26, 27, 28, 29, 30, 31, 32, 33, 34}, 74, 23},
      {4, {0, 1, 2, 3, 8, 39, 37, 38, 36, 35, 25}, 48, 48},
      {5, {0, 1, 2, 3, 8, 40, 41, 42, 43, 14, 25, 66, 6, 12}, 64, 24},
      {6, {0, 1, 2, 3, 76, 8, 44, 14, 25}, 64, 24},
      {7, {0, 1, 2, 3, 8, 15, 14, 6, 12, 5, 46, 47, 25}, 64, 16},
      {8, {0, 1, 2, 3, 8, 15, 14, 6, 12, 5, 47, 25}, 64, 16},
      {9, {0, 1, 2, 3, 8, 15, 54, 55, 47, 25}, 48, 48},
      {10, {0, 1, 2, 3, 8, 14, 6, 48, 4, 25, 62}, 128, 96},
      {11, {0, 1, 2, 3, 8, 14, 49, 50, 51, 16, 60, 25, 69}, 64, 24},
      {12, {0, 1, 2, 3, 8, 14, 49, 52, 16, 19, 53, 25}, 64, 64},
      {13, {0, 1, 2, 3, 57, 59, 73}, 64, 64},
  };
  // A 1000 x 1000 dialog without caption leaves room for the largest default, 128 x 96, at 10, 20.
  // The position therefore comes back unchanged and only the size depends on the kind.
  for (const Case& c : cases) {
    TDialogDef def = Dialog(1000, 1000, false);
    const int32_t id = Create(def, c.kind, 0, 10, 20);
    // The first control of a new dialog has id 1. The check is an ASSERT because the next line
    // calls back(), which is undefined on an empty list.
    ASSERT_EQ(id, 1) << int{c.kind};
    TDialogControl& control = Controls(def).back();
    EXPECT_EQ(control.kind, c.kind);
    EXPECT_EQ(control.name, "control1");
    EXPECT_EQ(KeysOf(control.props), c.keys) << int{c.kind};
    EXPECT_EQ(GetIntegerProp(control.props, kKeyLeft), 10) << int{c.kind};
    EXPECT_EQ(GetIntegerProp(control.props, kKeyTop), 20) << int{c.kind};
    EXPECT_EQ(GetIntegerProp(control.props, kKeyWidth), c.width) << int{c.kind};
    EXPECT_EQ(GetIntegerProp(control.props, kKeyHeight), c.height) << int{c.kind};
    // The numbers were compared above through GetIntegerProp; this loop looks at the records
    // themselves, since the stored type and the shown flag are not part of that result.
    for (uint8_t key : {kKeyLeft, kKeyTop, kKeyWidth, kKeyHeight}) {
      const TDialogProp* p = FindProperty(control.props, key);
      EXPECT_EQ(p->type, kDlgPropInteger);
      EXPECT_EQ(p->shown, 1);
    }
  }
}

TEST_F(ControlKindsTest, TemplateDefaultsDependOnTheKind) {
  // kind, key, name, type, shown, kindMask, and the value as an integer:
  // integer, colour, boolean, choice index or choice count (negative).
  struct Case {
    uint8_t kind;
    uint8_t key;
    const char* name;
    uint8_t type;
    uint8_t shown;
    uint8_t mask;
    // Wide and signed so that one column serves all types. A negative value is a count only in
    // choice rows; in colour rows it is the colour itself, as 0xFF00000F taken as int32_t is
    // -16777201.
    int64_t value;
  };
  // Rows are looked up by key, since "TiedItem" is the name under several key constants. Others
  // show one key with different defaults: Visible is shown for kinds 1 and 12 but not for 2 and 9,
  // and the TiedItem mask is 25 for kinds 2 and 7 but 9 for 8 and 9. Read as bits, 192 for kind 11
  // is the 64 of kind 12 plus the 128 of IndexVariable.
  const Case cases[] = {
      {1, kKeyVisible, "Visible", kDlgPropBoolean, 1, 0, 1},
      {2, kKeyVisible, "Visible", kDlgPropBoolean, 0, 0, 1},
      {9, kKeyVisible, "Visible", kDlgPropBoolean, 0, 0, 1},
      {12, kKeyVisible, "Visible", kDlgPropBoolean, 1, 0, 1},
      {1, kKeyColor, "Color", kDlgPropColour, 1, 0, int32_t(0xFF00000F)},
      {5, kKeyColor, "Color", kDlgPropColour, 1, 0, int32_t(0xFF000005)},
      {10, kKeyColor, "Color", kDlgPropColour, 1, 0, int32_t(0xFF000005)},
      {7, kKeyTextColor, "TextColor", kDlgPropColour, 1, 0, int32_t(0xFF000012)},
      {5, kKeyTextColor, "TextColor", kDlgPropColour, 1, 0, int32_t(0xFF000008)},
      {1, kKeyBorderColor, "BorderColor", kDlgPropColour, 1, 0, int32_t(0xFF000006)},
      {4, kKeyTransparentColor, "TransparentColor", kDlgPropColour, 1, 0, 0xFFFFFF},
      {1, kKeyLabelExtra, "", kDlgPropInteger, 0, 0, 0},
      {1, kKeyBkgndStyle, "BkgndStyle", kDlgPropChoice, 1, 0, 1},
      {2, kKeyStyle, "Style", kDlgPropChoice, 0, 0, 0},
      {2, kKeyMultiSelMax, "MultiSelMax", kDlgPropInteger, 1, 0, 255},
      {2, kKeyTiedItem, "TiedItem", kDlgPropTiedItem, 1, 25, 0},
      {7, kKeyTiedItem, "TiedItem", kDlgPropTiedItem, 1, 25, 0},
      {8, kKeyTiedItem, "TiedItem", kDlgPropTiedItem, 1, 9, 0},
      {9, kKeyTiedItem, "TiedItem", kDlgPropTiedItem, 1, 9, 0},
      {3, kKeyAllowInvalid, "AllowInvalid", kDlgPropTiedItem, 1, 8, 0},
      {3, kKeyHelpAtt, "HelpAtt", kDlgPropTiedItem, 1, 2, 0},
      {3, kKeyMacro, "Macro", kDlgPropTiedItem, 1, 32, 0},
      {3, kKeyExitCheck, "ExitCheck", kDlgPropBoolean, 1, 0, 1},
      {3, kKeyKey, "Key", kDlgPropChoice, 1, 0, -11},
      {3, kKeyButtonType, "ButtonType", kDlgPropChoice, 1, 0, -10},
      {5, kKeyNumericTiedItem, "TiedItem", kDlgPropTiedItem, 1, 2, 0},
      {5, kKeyScrollRangeMax, "ScrollRangeMax", kDlgPropInteger, 0, 0, 100},  // edit box
      {5, kKeyHasBorder, "HasBorder", kDlgPropBoolean, 1, 0, 1},
      {6, kKeyDateTiedItem, "TiedItem", kDlgPropTiedItem, 1, 4, 0},
      {6, kKeyDateMode, "DateMode", kDlgPropChoice, 1, 0, -2},
      {10, kKeyGridTiedItem, "TiedItem", kDlgPropTiedItem, 1, 17, 0},
      {10, kKeyHasCaption, "HasCaption", kDlgPropBoolean, 1, 0, 1},
      {10, kKeyDynamicVals, "DynamicVals", kDlgPropBoolean, 1, 0, 1},
      {11, kKeyArrayTiedItem, "TiedItem", kDlgPropTiedItem, 1, 192, 0},
      {12, kKeyArrayTiedItem, "TiedItem", kDlgPropTiedItem, 1, 64, 0},
      {12, kKeyIndexVariable, "IndexVariable", kDlgPropTiedItem, 1, 128, 0},
      {11, kKeyDim2, "Dim2", kDlgPropInteger, 1, 0, 1},
      {11, kKeyObligatory, "Obligatory", kDlgPropBoolean, 1, 0, 1},
      {13, kKeyActiveSheet, "ActiveSheet", kDlgPropInteger, 1, 0, 1},
      {13, kKeyStartTab, "StartTab", kDlgPropInteger, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TDialogDef def = Dialog(1000, 1000, false);
    Create(def, c.kind);
    const TDialogProp* p = FindProperty(Controls(def).back().props, c.key);
    // Stops the test when the kind lacks the key, because p is dereferenced in all the checks that
    // follow.
    ASSERT_NE(p, nullptr) << int{c.kind} << "/" << int{c.key};
    const std::string what = std::to_string(c.kind) + "/" + c.name;
    EXPECT_EQ(p->name, c.name) << what;
    EXPECT_EQ(p->type, c.type) << what;
    EXPECT_EQ(p->shown, c.shown) << what;
    EXPECT_EQ(p->kindMask, c.mask) << what;
    EXPECT_EQ(p->isEvent, 0) << what;
    // Integer, colour and tied item rows are compared through this field; the tied item rows
    // expect 0 in it.
    int64_t value = p->integer;
    if (c.type == kDlgPropBoolean) value = p->boolean;
    // A choice row checks either the number of choices or the selected one, by the sign of the
    // expected value. Key of kind 3 expects -11, so its 11 choices give -11 and match; BkgndStyle
    // of kind 1 expects 1 and is compared with selectedChoice.
    if (c.type == kDlgPropChoice)
      value = c.value < 0 ? -int64_t(p->choices.size()) : int64_t{p->selectedChoice};
    EXPECT_EQ(value, c.value) << what;
  }
}

TEST_F(ControlKindsTest, TextFontAndPageDefaults) {
  struct Case {
    uint8_t kind;
    const char* caption;
  };
  // These four kinds start with a caption text of their own. Their font must be the one set in
  // TestMetrics, which shows that the template takes it from the metrics in force when the control
  // is created.
  for (const Case& c :
       {Case{1, "Label"}, Case{3, "Button"}, Case{7, "CheckBox"}, Case{8, "RadioBtn"}}) {
    TDialogDef def = Dialog(1000, 1000, false);
    Create(def, c.kind);
    TDialogPropList& props = Controls(def).back().props;
    std::string text;
    GetStringProp(props, kKeyCaption, text);
    EXPECT_EQ(text, c.caption);
    EXPECT_EQ(GetFontProp(props, kKeyFont).faceName, "Test Sans") << c.caption;
  }
  TDialogDef def = Dialog(1000, 1000, false);
  Create(def, kControlKindButton);
  // The number of choices is checked in TemplateDefaultsDependOnTheKind; this line fixes which one
  // comes last.
  EXPECT_EQ(FindProperty(Controls(def).back().props, kKeyKey)->choices.back(), "VK_F10");
  // A second control in the same dialog, so back() now means the tab control and no longer the
  // button.
  Create(def, kControlKindTab);
  std::vector<TDialogTabPage>& pages = *GetTabSheetsProp(Controls(def).back().props, kKeyTabSheets);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].caption, "Page 1");
  EXPECT_EQ(KeysOf(pages[0].props), (std::vector<uint8_t>{kKeyPageOnEnter, kKeyPageOnExit}));

  // InitTabControlProps is called directly here to reach page lists that Create does not give.
  // Without captions there are no pages and ActiveSheet is 0; with at least one caption it is 1.
  TDialogPropList tabs;
  InitTabControlProps(tabs, {});
  EXPECT_EQ(GetIntegerProp(tabs, kKeyActiveSheet), 0);
  EXPECT_TRUE(GetTabSheetsProp(tabs, kKeyTabSheets)->empty());
  // The second caption is longer than a page keeps: of its 80 characters, 59 remain.
  const std::vector<std::string> captions = {"One", std::string(80, 'x')};
  TDialogPropList two;
  InitTabControlProps(two, captions);
  EXPECT_EQ(GetIntegerProp(two, kKeyActiveSheet), 1);
  ASSERT_EQ(GetTabSheetsProp(two, kKeyTabSheets)->size(), 2u);
  EXPECT_EQ(GetTabSheetsProp(two, kKeyTabSheets)->at(1).caption, std::string(59, 'x'));
}

TEST_F(ControlKindsTest, DialogTemplate) {
  TDialogDef def;
  // The name and the property with key 200 are put in before the template is applied. Neither may
  // survive, which proves that InitDialogDefinition replaces an earlier definition instead of
  // adding to it.
  def.name = "Old";
  AddProperty(def.props, "Stray", 200, kDlgPropInteger, true, false);
  InitDialogDefinition(def);
  EXPECT_TRUE(def.name.empty());
  EXPECT_EQ(KeysOf(def.props),
            (std::vector<uint8_t>{0, 1, 2, 3, 4, 61, 5, 6, 7, 63, 64, 65, 70, 71, 56}));
  EXPECT_EQ(GetIntegerProp(def.props, kKeyLeft), 0);
  EXPECT_EQ(GetIntegerProp(def.props, kKeyWidth), 200);
  EXPECT_EQ(GetIntegerProp(def.props, kKeyHeight), 100);
  EXPECT_TRUE(GetBooleanProp(def.props, kKeyHasCaption, false));
  EXPECT_TRUE(GetBooleanProp(def.props, kKeyCentered, false));
  EXPECT_TRUE(GetBooleanProp(def.props, kKeyInitialUpdates, false));
  // Both properties are in the list but not shown. Presence and the shown flag are separate, so
  // code that needs the control list still finds it by key.
  EXPECT_FALSE(FindProperty(def.props, kKeyOldConstraints)->shown);
  EXPECT_FALSE(FindProperty(def.props, kKeyControls)->shown);
  EXPECT_EQ(GetColourProp(def.props, kKeyColor), int32_t(0xFF00000F));
  std::string caption;
  GetStringProp(def.props, kKeyCaption, caption);
  EXPECT_EQ(caption, "Title Text");
  // The three event properties carry mask 32, the same as the Macro property of a button. Macro is
  // expected with isEvent 0, so the mask alone does not tell an event from an ordinary tied item.
  for (uint8_t key : {kKeyOnEnter, kKeyOnExit, kKeyOnCanExit}) {
    EXPECT_EQ(FindProperty(def.props, key)->isEvent, 1);
    EXPECT_EQ(FindProperty(def.props, key)->kindMask, 32);
  }
  // The list must exist although it is empty: CreateControl returns -1 for a dialog that has none.
  EXPECT_TRUE(GetControlListProp(def.props, kKeyControls)->empty());
}

// Covers two steps of CreateControl. The size is settled first, from the request or the default of
// the kind, and the position is then limited with that final size.
TEST_F(ControlKindsTest, CreatedControlsAreSizedAndPlacedInTheirParent) {
  // Metrics: caption 20, horizontal scroll bar 17 high, vertical 15 wide.
  struct Case {
    const char* what;
    int32_t parentWidth, parentHeight;
    bool parentCaption;
    uint8_t kind;
    int32_t variant, left, top, width, height;
    // The expected result, in the same order as the request in the line before.
    int32_t wantLeft, wantTop, wantWidth, wantHeight;
  };
  // The largest left is parent width - 6 - width, so 200 - 6 - 48 = 146 replaces 190. The largest
  // top also loses the caption: 100 - 20 - 6 - 16 = 58, or 78 without one. There is no lower
  // limit, hence 20 - 6 - 48 = -34. A single zero in the size replaces both numbers, so 0 x 20
  // becomes 48 x 16. Scroll bars default to 80 long and one more than the metric across: 17 + 1 =
  // 18 and 15 + 1 = 16.
  const Case cases[] = {
      {"label 0 x 20 takes its default", 500, 500, false, 1, 0, 5, 5, 0, 20, 5, 5, 48, 16},
      {"label 30 x 0 takes its default", 500, 500, false, 1, 0, 5, 5, 30, 0, 5, 5, 48, 16},
      {"label keeps a given size", 500, 500, false, 1, 0, 5, 5, 30, 12, 5, 5, 30, 12},
      {"array value is always 64 x 24", 500, 500, false, 11, 0, 5, 5, 200, 100, 5, 5, 64, 24},
      {"pushed left into a 200 wide dialog", 200, 500, false, 1, 0, 190, 5, 48, 16, 146, 5, 48, 16},
      {"caption reduces the height", 200, 100, true, 1, 0, 5, 60, 48, 16, 5, 58, 48, 16},
      {"no caption, no reduction", 200, 100, false, 1, 0, 5, 60, 48, 16, 5, 60, 48, 16},
      {"exactly fitting stays", 200, 100, false, 1, 0, 146, 78, 48, 16, 146, 78, 48, 16},
      {"too small a parent gives negative", 20, 10, false, 1, 0, 5, 5, 48, 16, -34, -12, 48, 16},
      {"edit box", 500, 500, false, 5, 0, 5, 5, 0, 0, 5, 5, 64, 24},
      {"horizontal scroll bar", 500, 500, false, 5, 1, 5, 5, 0, 0, 5, 5, 80, 18},
      {"vertical scroll bar", 500, 500, false, 5, 2, 5, 5, 0, 0, 5, 5, 16, 80},
      {"scroll bar keeps a given size", 500, 500, false, 5, 2, 5, 5, 20, 60, 5, 5, 20, 60},
      {"unknown numeric variant is an edit box", 500, 500, false, 5, 7, 5, 5, 0, 3, 5, 5, 64, 24},
      {"tab control", 500, 500, false, 13, 0, 5, 5, 0, 0, 5, 5, 64, 64},
      {"USC list", 500, 500, false, 10, 0, 5, 5, 0, 0, 5, 5, 128, 96},
  };
  for (const Case& c : cases) {
    // A new dialog for each row, so that the returned id is 1 every time and the caption setting
    // of one row cannot reach the next.
    TDialogDef def = Dialog(c.parentWidth, c.parentHeight, c.parentCaption);
    ASSERT_EQ(Create(def, c.kind, c.variant, c.left, c.top, c.width, c.height), 1) << c.what;
    TDialogPropList& props = Controls(def).back().props;
    EXPECT_EQ(GetIntegerProp(props, kKeyLeft), c.wantLeft) << c.what;
    EXPECT_EQ(GetIntegerProp(props, kKeyTop), c.wantTop) << c.what;
    EXPECT_EQ(GetIntegerProp(props, kKeyWidth), c.wantWidth) << c.what;
    EXPECT_EQ(GetIntegerProp(props, kKeyHeight), c.wantHeight) << c.what;
  }
}

TEST_F(ControlKindsTest, ContainerWithoutHasCaptionBoundsByItsFullHeight) {
  // The dialog has its caption on while the container has no such property. If the dialog's
  // caption were counted, the limit would be 50 - 20 - 6 - 16 = 8 and not 28.
  TDialogDef def = Dialog(500, 500, true);
  // Stands for a tab control that is not itself in the dialog. It serves only as the parent that
  // limits the position; the id comes from def.props and the new label is put into the dialog's
  // own list.
  TDialogPropList container;
  InitTabControlProps(container, {});
  SetIntegerProp(container, kKeyWidth, 100);
  SetIntegerProp(container, kKeyHeight, 50);
  const int32_t id =
      CreateControl(def.props, container, Controls(def), kControlKindLabel, 0, 0, 40, 0, 0);
  ASSERT_EQ(id, 1);
  EXPECT_EQ(GetIntegerProp(Controls(def).back().props, kKeyTop), 28);  // 50 - 6 - 16
}

TEST_F(ControlKindsTest, StyleVariants) {
  struct Case {
    uint8_t kind;
    int32_t variant;
    uint8_t styleKey;
    uint32_t style;
    // rangeShown is compared for the numeric kind only; in the other rows it is just filled in.
    bool fontShown, rangeShown;
  };
  // A variant outside the range of the kind falls back to style 0: 2 for kind 2, -1 for kind 12
  // and 3 for kind 5. For kind 5, variants 1 and 2 hide the font and show the scroll range, while
  // style 0 does the opposite.
  const Case cases[] = {
      {2, 0, kKeyStyle, 0, true, false},        {2, 1, kKeyStyle, 1, true, false},
      {2, 2, kKeyStyle, 0, true, false},        {12, 1, kKeyStyle, 1, true, false},
      {12, -1, kKeyStyle, 0, true, false},      {5, 0, kKeyNumericStyle, 0, true, false},
      {5, 1, kKeyNumericStyle, 1, false, true}, {5, 2, kKeyNumericStyle, 2, false, true},
      {5, 3, kKeyNumericStyle, 0, true, false},
  };
  for (const Case& c : cases) {
    TDialogDef def = Dialog(500, 500, false);
    Create(def, c.kind, c.variant);
    TDialogPropList& props = Controls(def).back().props;
    const std::string what = std::to_string(c.kind) + "/" + std::to_string(c.variant);
    EXPECT_EQ(GetChoiceIndex(props, c.styleKey), c.style) << what;
    EXPECT_EQ(FindProperty(props, kKeyFont)->shown, c.fontShown) << what;
    // Rows of kinds 2 and 12 end here, before the results of FindProperty for the scroll range are
    // dereferenced.
    if (c.kind != kControlKindNumeric) continue;
    EXPECT_EQ(FindProperty(props, kKeyScrollRangeMin)->shown, c.rangeShown) << what;
    EXPECT_EQ(FindProperty(props, kKeyScrollRangeMax)->shown, c.rangeShown) << what;
  }
}

TEST_F(ControlKindsTest, CreationFailsWithoutAControlListAndSkipsUnknownKinds) {
  TDialogPropList root;
  // This root has a width but no control list. Creation must then return -1 and leave the list
  // passed in untouched, even though that list could have taken the control.
  AddProperty(root, "Width", kKeyWidth, kDlgPropInteger, true, false);
  std::vector<TDialogControl> list;
  EXPECT_EQ(CreateControl(root, root, list, kControlKindLabel, 0, 0, 0, 0, 0), -1);
  EXPECT_TRUE(list.empty());

  TDialogDef def = Dialog(500, 500, false);
  // The kinds with a template are 1 to 13, so these are the values just outside on both sides and
  // the largest a uint8_t holds.
  for (uint8_t kind : {uint8_t{0}, uint8_t{14}, uint8_t{255}}) {
    const int32_t id = Create(def, kind, 0, 3, 4, 30, 0);
    // An unknown kind still adds a control and uses up an id. Only its property list stays empty,
    // so callers cannot rely on Left or Width being there.
    EXPECT_GT(id, 0);
    EXPECT_TRUE(Controls(def).back().props.empty()) << int{kind};
  }
}

TEST_F(ControlKindsTest, ControlsOnPagesShareTheDialogsIdsAndNames) {
  TDialogDef def = Dialog(500, 500, false);
  ASSERT_EQ(Create(def, kControlKindTab), 1);
  // The tab control's page grows while the tab control is the parent.
  TDialogPropList& tab = Controls(def).back().props;
  // Both references lead into the first element of the dialog's own list. They hold during the
  // loop because the labels go into the page's list; the Create at the end appends to the dialog's
  // list and may move that element, so neither is used after it.
  std::vector<TDialogTabPage>& pages = *GetTabSheetsProp(tab, kKeyTabSheets);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(CreateControl(def.props, tab, pages[0].controls, kControlKindLabel, 0, 50, 0, 0, 0),
              i + 2);
  // The number in the name runs on from the dialog's controls: the tab control took 1, so the
  // third label on the page has 4.
  EXPECT_EQ(pages[0].controls[2].name, "control4");
  EXPECT_EQ(GetIntegerProp(pages[0].controls[2].props, kKeyLeft), 10);  // 64 - 6 - 48
  // The dialog's own list holds a single control at this point. The id is 5 because the controls
  // on pages are counted too.
  EXPECT_EQ(Create(def, kControlKindLabel), 5);
}

// A dialog with a control, a tab control whose second page holds two
// controls, and a last control.
class DialogLookupTest : public ControlKindsTest {
 protected:
  // The resulting ids are 1, 2 and 5 in the dialog's own list and 3 and 4 on the second page. The
  // first page stays empty, so a search has to go on past a page without controls.
  DialogLookupTest() {
    def_ = Dialog(800, 600, true);
    Create(def_, kControlKindLabel);  // 1
    Create(def_, kControlKindTab);    // 2
    // Refers into the dialog's list, so the button is created last: appending it may move the tab
    // control and leave this reference and the pages invalid.
    TDialogControl& tab = Controls(def_).back();
    tab.name = " Tabs ";  // frees "control2" for the next control
    auto& pages = *GetTabSheetsProp(tab.props, kKeyTabSheets);
    AddTabPage(pages, "Page 2");
    // Names take the lowest free number, not the id. The check box has id 3 but becomes
    // "control2", freed above. The radio button is then renamed, so "control3" is free when the
    // button with id 5 is created.
    CreateControl(def_.props, tab.props, pages[1].controls, kControlKindCheckBox, 0, 0, 0, 0, 0);
    CreateControl(def_.props, tab.props, pages[1].controls, kControlKindRadio, 0, 0, 0, 0, 0);
    pages[1].controls[1].name = "Choice";
    Create(def_, kControlKindButton);  // 5
  }

  // Fetches the pages anew on each call, which avoids keeping a reference across changes to the
  // dialog's list. Index 1 is the tab control, created second.
  std::vector<TDialogTabPage>& Pages() {
    return *GetTabSheetsProp(Controls(def_)[1].props, kKeyTabSheets);
  }

  TDialogDef def_;
};

TEST_F(DialogLookupTest, FindByIdAndName) {
  // Id 0 stands for the dialog itself in GetControlProps. FindControlProps searches a bare list,
  // where 0 is no control and gives null.
  EXPECT_EQ(GetControlProps(def_, 0), &def_.props);
  EXPECT_EQ(GetControlProps(def_, 4), &Pages()[1].controls[1].props);
  EXPECT_EQ(FindControlProps(Controls(def_), 5), &Controls(def_)[2].props);
  EXPECT_EQ(GetControlProps(def_, 6), nullptr);
  EXPECT_EQ(FindControlProps(Controls(def_), 0), nullptr);

  struct NameCase {
    const char* name;
    int32_t id;
  };
  // Case and blanks around the name are ignored on both sides: "\tTABS  " finds the control stored
  // as " Tabs ". An empty or blank name finds nothing and gives -1.
  for (const NameCase& c :
       {NameCase{"choice", 4}, NameCase{"\tTABS  ", 2}, NameCase{"control2", 3},
        NameCase{"control3", 5}, NameCase{"nothing", -1}, NameCase{"", -1}, NameCase{"   ", -1}})
    EXPECT_EQ(FindControlIdByName(def_, c.name), c.id) << c.name;

  struct SlotCase {
    int32_t id;
    std::vector<TDialogControl>* list;
    // Counted from 1 within the list that holds the control, not over the whole dialog: id 5 is
    // third in the dialog's list, id 3 first on its page. An id that is not found gives 0 and a
    // null list.
    int32_t position;
  };
  for (const SlotCase& c :
       {SlotCase{1, &Controls(def_), 1}, SlotCase{5, &Controls(def_), 3},
        SlotCase{3, &Pages()[1].controls, 1}, SlotCase{4, &Pages()[1].controls, 2},
        SlotCase{0, nullptr, 0}, SlotCase{9, nullptr, 0}}) {
    TControlSlot slot = FindControlSlot(def_, c.id);
    EXPECT_EQ(slot.list, c.list) << c.id;
    EXPECT_EQ(slot.position, c.position) << c.id;
  }
}

TEST_F(ControlKindsTest, LookupsWithoutControls) {
  // Never passed through InitDialogDefinition, so it has no control list at all. Each function
  // must cope with that, and the two marking calls pass simply by returning.
  TDialogDef empty;
  EXPECT_EQ(GetControlProps(empty, 0), &empty.props);
  EXPECT_EQ(GetControlProps(empty, 1), nullptr);
  EXPECT_EQ(FindControlIdByName(empty, "control1"), -1);
  EXPECT_EQ(FindControlSlot(empty, 1).list, nullptr);
  MarkControlChanged(empty, 1);
  ClearDialogChangedMarks(empty);
  // One id is put in first, so an empty list afterwards shows that collecting clears what the
  // caller passed.
  kb::TItemIdList ids = {{0, 7, 0}};
  CollectDialogTiedItems(empty, ids);
  EXPECT_TRUE(ids.empty());

  TDialogDef fresh = Dialog(200, 100, true);
  EXPECT_EQ(GetControlProps(fresh, 0), &fresh.props);
}

TEST_F(DialogLookupTest, MarksOnlyTheNamedControlAndClearsAll) {
  // The marks come in list order, the dialog's own controls before those on pages, so the five
  // values belong to ids 1, 2, 5, 3 and 4.
  auto marks = [&] {
    std::vector<bool> m;
    for (auto& c : Controls(def_)) m.push_back(c.changed);
    for (auto& page : Pages())
      for (auto& c : page.controls) m.push_back(c.changed);
    return m;
  };
  MarkControlChanged(def_, 4);
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, false, true}));
  // Neither an unknown id nor 0, which means the dialog elsewhere, marks a control.
  MarkControlChanged(def_, 99);
  MarkControlChanged(def_, 0);
  EXPECT_EQ(marks(), (std::vector<bool>{false, false, false, false, true}));
  // Marks add up, and marking the tab control does not spread to its pages: id 3 stays false.
  MarkControlChanged(def_, 2);
  MarkControlChanged(def_, 5);
  EXPECT_EQ(marks(), (std::vector<bool>{false, true, true, false, true}));
  ClearDialogChangedMarks(def_);
  EXPECT_EQ(marks(), (std::vector<bool>(5, false)));
}

TEST_F(DialogLookupTest, TiedItemsOnceEachInOrderOfFirstAppearance) {
  // Equality ignores the first number, so attribute and sameAttribute are one item although they
  // differ in it. The last number counts, so member is an item of its own. A middle number of 0
  // means there is no item, whatever the last one says.
  const kb::TItemId onExit{0, 30, 0}, attribute{0, 40, 0}, sameAttribute{9, 40, 0},
      member{0, 40, 2}, pageEnter{0, 50, 0}, noItem{0, 0, 7}, macro{0, 60, 0};
  SetTiedItemProp(def_.props, kKeyOnExit, onExit);
  SetTiedItemProp(def_.props, kKeyOnCanExit, noItem);  // no item id: skipped
  TDialogPropList& check = Pages()[1].controls[0].props;
  TDialogPropList& radio = Pages()[1].controls[1].props;
  SetTiedItemProp(check, kKeyTiedItem, attribute);  // also the value's item
  SetTiedItemProp(radio, kKeyTiedItem, sameAttribute);
  // Has to follow the call for kKeyTiedItem, which also sets the item of the value and would
  // overwrite member. The radio button then offers sameAttribute, already collected, and member,
  // which is new.
  GetValuePropRecord(radio, kKeyValue)->tiedItem = member;
  SetTiedItemProp(Pages()[1].props, kKeyPageOnEnter, pageEnter);
  SetTiedItemProp(Controls(def_)[2].props, kKeyMacro, macro);

  kb::TItemIdList ids = {{0, 99, 0}};
  CollectDialogTiedItems(def_, ids);
  // The order follows the walk: the dialog's own properties, then the controls in list order. For
  // the tab control, a page's own events come before the controls on that page, and the button
  // after it comes last.
  const kb::TItemId want[] = {onExit, pageEnter, attribute, member, macro};
  // An ASSERT, since the loop indexes want by the size of ids.
  ASSERT_EQ(ids.size(), std::size(want));
  for (size_t i = 0; i < ids.size(); ++i) {
    EXPECT_TRUE(kb::SameItemId(ids[i], want[i])) << i;
    EXPECT_EQ(ids[i].a, want[i].a) << i;  // the first of equal ids is kept
  }
}

}  // namespace
}  // namespace kq::dialogs
