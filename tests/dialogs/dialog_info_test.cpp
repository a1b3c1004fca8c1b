// Flattening a dialog into the runtime records its descriptions are written
// from: the dialog's bounds, the records of each kind, page tags in both
// modes, nested tab controls, only-changed mode and picture handles.
#include "server/dialogs/dialog_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display_metrics.h"
#include "platform/picture.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/description_names.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/value_fixture.h"

namespace kq::dialogs {
namespace {

using kq::testing::LoadedApplication;

class DialogInfoTest : public ::testing::Test {
 protected:
  // The display metrics are installed before the body runs and stay in place for the whole test,
  // so centring and default colours do not depend on the machine.
  DialogInfoTest() : metrics_(Metrics()) { InitDialogDefinition(def_); }

  static platform::DisplayMetrics Metrics() {
    platform::DisplayMetrics m;  // 1024 x 768
    // Two distinct values, so that a test can tell which system colour a record took.
    m.systemColours[platform::kColourWindow] = 0x00112233;
    m.systemColours[platform::kColourWindowText] = 0x00445566;
    return m;
  }

  // Looked up anew on each call, so it still gives the right list after a test has rebuilt `def_`
  // with InitDialogDefinition.
  std::vector<TDialogControl>& Top() { return *GetControlListProp(def_.props, kKeyControls); }

  // Adds a control at left, top on `list` and returns its property list.
  TDialogPropList& Add(std::vector<TDialogControl>& list, uint8_t kind, int32_t left = 0,
                       int32_t top = 0) {
    const int32_t id = CreateControl(def_.props, def_.props, list, kind, 0, 0, 0, 20, 10);
    // The position is written after creation instead of being passed to CreateControl, so the
    // control stands exactly where the test asks. The returned reference is good until `list`
    // grows.
    TDialogPropList& p = *FindControlProps(list, id);
    SetIntegerProp(p, kKeyLeft, left);
    SetIntegerProp(p, kKeyTop, top);
    return p;
  }

  // A tab control with `pages` pages, each holding one label.
  TDialogControl& Tabs(std::vector<TDialogControl>& list, int pages, int32_t left = 0,
                       int32_t top = 0) {
    std::vector<std::string> captions;
    for (int i = 1; i <= pages; ++i) captions.push_back("Page " + std::to_string(i));
    // AddControl gives a bare record, and InitTabControlProps then creates one page for each
    // caption.
    const int32_t id = AddControl(&def_.props, list, 0, "", kControlKindTab);
    TDialogControl& c = *FindControlRecord(list, id);
    InitTabControlProps(c.props, captions);
    SetIntegerProp(c.props, kKeyLeft, left);
    SetIntegerProp(c.props, kKeyTop, top);
    // The label at 10, 5 on each page gives every page a node of its own, whose tag shows how the
    // page was numbered.
    for (TDialogTabPage& page : *TabPagesOf(c)) Add(page.controls, kControlKindLabel, 10, 5);
    // Callers that add further controls to `list` keep the id and not this reference, because the
    // vector may move its elements.
    return *FindControlRecord(list, id);
  }

  TDialogInfoHeader Flatten(bool tabbed, bool onlyChanged = false) {
    TDialogInfoHeader h;
    FlattenDialogControls(app_.kq(), h, def_, tabbed, onlyChanged);
    return h;
  }

  // Returns a copy of the single record. A record of another type makes std::get throw, and an
  // empty header makes at() throw, so a wrong result ends the test instead of being read as
  // something else.
  template <class R>
  static R Only(const TDialogInfoHeader& h) {
    EXPECT_EQ(h.nodes.size(), 1u);
    return std::get<R>(h.nodes.at(0).record);
  }

  // The page tags in node order. Tab controls are skipped, so what remains is the tag of each
  // ordinary control.
  static std::vector<uint32_t> Tags(const TDialogInfoHeader& h) {
    std::vector<uint32_t> tags;
    for (const TDialogInfoNode& n : h.nodes)
      if (n.type != kRtTabControl) tags.push_back(RecordHead(n.record).pageTag);
    return tags;
  }

  // Members are built in this order and destroyed in reverse, so the metrics are set before the
  // application and the definition exist and outlast both.
  platform::ScopedDisplayMetrics metrics_;
  LoadedApplication app_{kq::testing::ValueApplication()};
  TDialogDef def_;
};

TEST_F(DialogInfoTest, HeaderBoundsAndFields) {
  // Ten characters over the limit: the header keeps 40 of them.
  def_.name = std::string(50, 'n');
  SetStringProp(def_.props, kKeyCaption, "Order");
  TDialogInfoHeader h = Flatten(false);
  EXPECT_EQ(h.version, 256u);
  EXPECT_EQ(h.name.size(), 40u);
  // A new definition is 200 by 100 and centred: (1024 - 200) / 2 = 412 and (768 - 100) / 2 = 334,
  // with the right and bottom edges at 612 and 434.
  EXPECT_EQ((std::vector<int32_t>{h.left, h.top, h.right, h.bottom}),
            (std::vector<int32_t>{412, 334, 612, 434}));
  EXPECT_TRUE(h.hasCaption);
  EXPECT_EQ(h.caption, "Order");
  EXPECT_FALSE(h.hasCanExit);
  EXPECT_TRUE(h.nodes.empty());

  SetBooleanProp(def_.props, kKeyCentered, false);
  SetIntegerProp(def_.props, kKeyLeft, -5);
  SetIntegerProp(def_.props, kKeyTop, 7);
  SetTiedItemProp(def_.props, kKeyOnCanExit, {0, 3, 0});
  h = Flatten(false);
  // Without centring the stored position counts, negative values included: -5 + 200 = 195 and 7 +
  // 100 = 107.
  EXPECT_EQ((std::vector<int32_t>{h.left, h.top, h.right, h.bottom}),
            (std::vector<int32_t>{-5, 7, 195, 107}));
  EXPECT_TRUE(h.hasCanExit);

  // A dialog without a control list has a header only.
  DeleteProperty(def_.props, kKeyControls);
  EXPECT_TRUE(Flatten(true).nodes.empty());
}

TEST_F(DialogInfoTest, EveryKindMapsToItsRecordAndUnknownKindsAreLeftOut) {
  const uint8_t kinds[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (uint8_t k : kinds) Add(Top(), k);
  // Kinds without a runtime type.
  AddControl(&def_.props, Top(), 0, "", 0);
  AddControl(&def_.props, Top(), 0, "", 14);
  TDialogInfoHeader h = Flatten(false);
  std::vector<uint16_t> types;
  for (const TDialogInfoNode& n : h.nodes) {
    types.push_back(n.type);
    // The id is held twice, in the node and in the head of its record, and the two must agree.
    EXPECT_EQ(RecordHead(n.record).id, n.id);
  }
  // The types follow the order in which the kinds were added: kind 4 gives type 3, kind 10 gives
  // type 16. The controls of kind 0 and 14 leave no node.
  EXPECT_EQ(types, (std::vector<uint16_t>{2, 4, 5, 3, 6, 7, 11, 12, 10, 16, 9, 13}));
  // Kind 13 is the tab control. It was not added above, so its mapping is checked on its own.
  EXPECT_EQ(MapControlKind(13), kRtTabControl);
  EXPECT_EQ(MapControlKind(14), kRtNone);
  // The type given does not fit the record, which came from kind 1. Such a mismatch counts as not
  // visible, and so does a null record.
  EXPECT_FALSE(IsRuntimeRecordVisible(kRtGrid, &h.nodes[0].record));
  EXPECT_FALSE(IsRuntimeRecordVisible(kRtText, nullptr));
  FreeDialogInfo(h);
  EXPECT_TRUE(h.nodes.empty());
}

TEST_F(DialogInfoTest, ButtonsByType) {
  // What a, b and c hold depends on the button type. `setup` is a plain function pointer, so the
  // lambdas below cannot capture anything.
  struct Case {
    const char* what;
    uint32_t type;
    void (*setup)(TDialogPropList&);
    uint32_t wantType, a, b, c, flags;
  };
  const Case cases[] = {
      {"none", 0, [](TDialogPropList&) {}, 0, 0, 0, 0, 0},
      {"none with a macro", 0,
       [](TDialogPropList& p) {
         // A button of type 0 becomes type 6 once it has a macro, with the item number 9 of the
         // macro in a.
         SetTiedItemProp(p, kKeyMacro, {0, 9, 0});
       },
       6, 9, 0, 0, 0},
      {"ok", 1,
       [](TDialogPropList& p) {
         // For this type a takes the item for invalid input and b the one for incomplete input.
         SetTiedItemProp(p, kKeyAllowInvalid, {0, 4, 0});
         SetTiedItemProp(p, kKeyAllowIncomplete, {0, 5, 0});
       },
       1, 4, 5, 0, 0},
      {"exit checked", 3, [](TDialogPropList& p) { SetBooleanProp(p, kKeyExitCheck, true); }, 3, 0,
       0, 0, 1},
      {"help item", 5,
       [](TDialogPropList& p) {
         // The item alone puts its number 8 in a and sets flag 1.
         SetTiedItemProp(p, kKeyHelpAtt, {0, 8, 0});
       },
       5, 8, 0, 0, 1},
      {"help item and number", 5,
       [](TDialogPropList& p) {
         // With both present the help number wins: a is 7 and not 8, and the flags become 3.
         SetTiedItemProp(p, kKeyHelpAtt, {0, 8, 0});
         SetIntegerProp(p, kKeyHelpID, 7);
       },
       5, 7, 0, 0, 3},
      {"macro", 6,
       [](TDialogPropList& p) {
         // Here the item for incomplete input goes to c, not to b as in the "ok" case.
         SetTiedItemProp(p, kKeyMacro, {0, 9, 0});
         SetBooleanProp(p, kKeyMacroAutoOK, true);
         SetTiedItemProp(p, kKeyAllowIncomplete, {0, 5, 0});
       },
       6, 9, 0, 5, 1},
      {"brief how", 8, [](TDialogPropList& p) { SetBooleanProp(p, kKeyBriefHow, true); }, 8, 0, 0,
       0, 1},
      {"print", 9, [](TDialogPropList&) {}, 9, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting afresh leaves one control in the dialog, which Only() requires.
    InitDialogDefinition(def_);
    TDialogPropList& p = Add(Top(), kControlKindButton, 3, 4);
    SetChoiceIndex(p, kKeyButtonType, c.type);
    c.setup(p);
    const TDialog_Button b = Only<TDialog_Button>(Flatten(false));
    EXPECT_EQ(b.buttonType, c.wantType);
    EXPECT_EQ(b.a, c.a);
    EXPECT_EQ(b.b, c.b);
    EXPECT_EQ(b.c, c.c);
    EXPECT_EQ(b.flags, c.flags);
  }
}

TEST_F(DialogInfoTest, ButtonKeysCaptionAndVisibility) {
  TDialogPropList& p = Add(Top(), kControlKindButton);
  SetStringProp(p, kKeyCaption, std::string(60, 'c'));
  // Index 0 means no key, and index n gives code 0x6F + n: 3 gives 0x72 and 10 gives 0x79.
  for (auto [index, code] : {std::pair{0u, 0u}, {1u, 0x70u}, {3u, 0x72u}, {10u, 0x79u}}) {
    SetChoiceIndex(p, kKeyKey, index);
    const TDialog_Button b = Only<TDialog_Button>(Flatten(false));
    EXPECT_EQ(b.keyCode, code) << index;
    EXPECT_EQ(b.caption.size(), 40u);
  }
  // A button is hidden unless it says otherwise.
  DeleteProperty(p, kKeyVisible);
  EXPECT_FALSE(Only<TDialog_Button>(Flatten(false)).visible);
  // Adding to the list may move the controls, so `p` is not used after this. The label is the
  // counterpart to the button: without the property it is visible.
  TDialogPropList& label = Add(Top(), kControlKindLabel);
  DeleteProperty(label, kKeyVisible);
  TDialogInfoHeader h = Flatten(false);
  EXPECT_TRUE(IsRuntimeRecordVisible(h.nodes[1].type, &h.nodes[1].record));
}

TEST_F(DialogInfoTest, NumericControls) {
  TDialogPropList& p = Add(Top(), kControlKindNumeric, 10, 20);
  SetIntegerProp(p, kKeyScrollRangeMin, -70000);
  SetIntegerProp(p, kKeyScrollRangeMax, 100000);
  SetChoiceIndex(p, kKeyNumericStyle, 2);
  // With the property gone, the record falls back to having a border.
  DeleteProperty(p, kKeyHasBorder);
  const TDialog_Numeric old = Only<TDialog_Numeric>(Flatten(false));
  EXPECT_TRUE(old.hasBorder);
  // The control has no colours of its own yet, so both come from the system colours set by the
  // fixture.
  EXPECT_EQ(old.colour, 0x00112233u);
  EXPECT_EQ(old.textColour, 0x00445566u);
  // Held in full, not wrapped to 16 bits.
  EXPECT_EQ(old.scrollMin, -70000);
  EXPECT_EQ(old.scrollMax, 100000);
  EXPECT_EQ(old.style, 2u);

  // A boolean property that is present but was never set reads as false, and this overrides the
  // default used when it is absent.
  AddProperty(p, "HasBorder", kKeyHasBorder, kDlgPropBoolean, true, false);
  SetColourProp(p, kKeyColor, 0x000000FF);
  SetColourProp(p, kKeyTextColor, 0x0000FF00);
  const TDialog_Numeric own = Only<TDialog_Numeric>(Flatten(false));
  EXPECT_FALSE(own.hasBorder);
  EXPECT_EQ(own.colour, 0x000000FFu);
  EXPECT_EQ(own.textColour, 0x0000FF00u);
}

TEST_F(DialogInfoTest, ValueNumbersOfCheckBoxesOnlyForListObjects) {
  // Car is a list object and keeps the number 2, Size is numeric and 999 is no item, so both give
  // 0. The text "Blue" is copied in all three cases.
  for (auto [item, number] :
       {std::pair<int32_t, int32_t>{testing::kVxCar, 2}, {testing::kVxSize, 0}, {999, 0}}) {
    InitDialogDefinition(def_);
    TDialogPropList& p = Add(Top(), kControlKindCheckBox);
    SetTiedItemProp(p, kKeyTiedItem, {0, item, 0});
    SetValueProp(p, kKeyValue, "Blue", 2);
    const TDialog_CheckBox c = Only<TDialog_CheckBox>(Flatten(false));
    EXPECT_EQ(c.valueNumber, number) << item;
    EXPECT_EQ(c.valueText, "Blue");
  }
}

TEST_F(DialogInfoTest, PictureHandlesLiveWithTheDefinition) {
  TDialogPropList& p = Add(Top(), kControlKindImage);
  EXPECT_FALSE(Only<TDialog_Bitmap>(Flatten(false)).hasPicture);  // the blank picture
  EXPECT_EQ(Only<TDialog_Bitmap>(Flatten(false)).bitmapHandle, 0u);

  std::string error;
  ASSERT_TRUE(LoadPicture(testing::WriteRgbBmp(4, 3, std::vector<uint32_t>(12, 0x336699)),
                          *GetImageProp(p, kKeyImage), error))
      << error;
  const TDialog_Bitmap b = Only<TDialog_Bitmap>(Flatten(false));
  EXPECT_TRUE(b.hasPicture);
  EXPECT_EQ(b.head.marker, 256);
  EXPECT_EQ(b.paletteHandle, 0u);
  // Only the number is kept for the checks below; the picture itself belongs to the definition.
  const uint32_t handle = b.bitmapHandle;
  ASSERT_NE(handle, 0u);
  ASSERT_NE(platform::FindPicture(handle), nullptr);
  EXPECT_EQ(platform::FindPicture(handle)->Width(), 4u);

  // A copy shares the handle; it goes with the last copy.
  auto copy = std::make_unique<TDialogDef>(def_);
  // Resetting the definition drops its share of the picture, and the copy on the heap still holds
  // the other one.
  InitDialogDefinition(def_);
  EXPECT_NE(platform::FindPicture(handle), nullptr);
  copy.reset();
  // The record `b` still exists here, so a flattened record does not keep its picture alive. A
  // handle must not be used after the last definition holding it is gone.
  EXPECT_EQ(platform::FindPicture(handle), nullptr);
}

TEST_F(DialogInfoTest, UntabbedPagesAreNumberedAcrossTabControls) {
  Add(Top(), kControlKindLabel);
  // The id is taken at once, because the next Tabs() call may move the first control.
  const int32_t first = Tabs(Top(), 2).id;
  Tabs(Top(), 3);
  TDialogInfoHeader h = Flatten(false);
  // The label outside any page has tag 0, the first tab control has pages 1 and 2, and the second
  // goes on with 3, 4 and 5.
  EXPECT_EQ(Tags(h), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
  const auto& tab = std::get<TDialog_TabCtl>(h.nodes[1].record);
  ASSERT_EQ(tab.pages.size(), 2u);
  EXPECT_EQ(tab.pages[1].name, "Page 2");
  // Here a is the number counted across the whole dialog, while e is the position within its own
  // tab control, counted from 0.
  EXPECT_EQ(tab.pages[1].a, 2u);
  EXPECT_EQ(tab.pages[1].e, 1u);
  EXPECT_EQ(tab.head.pageTag, 0u);
  EXPECT_FALSE(h.isTabbed);

  // The pages of an invisible tab control keep their numbers but not their
  // controls.
  // (The tab control's template has no Visible property: visible by default.)
  TDialogPropList& firstProps = FindControl(def_, first)->props;
  // Adding the property without a value makes it false, which hides the first tab control.
  AddProperty(firstProps, "Visible", kKeyVisible, kDlgPropBoolean, true, false);
  h = Flatten(false);
  EXPECT_EQ(Tags(h), (std::vector<uint32_t>{0, 3, 4, 5}));
  // Node 2 is the second tab control, so the hidden one still has its own node after the label.
  // The second still starts at 3, since hidden pages use up numbers.
  EXPECT_EQ(std::get<TDialog_TabCtl>(h.nodes[2].record).pages[0].a, 3u);
}

TEST_F(DialogInfoTest, PageEntriesCarryStateAndEvents) {
  TDialogControl& tabs = Tabs(Top(), 1);
  TDialogTabPage& page = (*TabPagesOf(tabs))[0];
  page.caption = std::string(45, 'p');
  page.pageFlag = 0;
  page.pageState1 = 1;
  page.pageState2 = 1;
  SetTiedItemProp(page.props, kKeyPageOnEnter, {0, 11, 0});
  SetTiedItemProp(page.props, kKeyPageOnExit, {0, 12, 0});
  SetIntegerProp(tabs.props, kKeyActiveSheet, 1);
  const TDialogInfoHeader h = Flatten(false);
  const auto& tab = std::get<TDialog_TabCtl>(h.nodes.at(0).record);
  // The caption is cut from 45 to 40 characters. Then come page number 1, the flag 0, the two
  // states 1 and 1, position 0, and the items for entering and leaving, 11 and 12.
  const TDialogTabEntry want{std::string(40, 'p'), 1, 0, 1, 1, 0, 11, 12};
  EXPECT_EQ(tab.pages.at(0), want);
  EXPECT_EQ(tab.activeSheet, 1);
}

TEST_F(DialogInfoTest, TabbedModePlacesPageControlsAndDropsNestedTabControls) {
  const int32_t outer = Tabs(Top(), 2, 50, 40).id;
  const int32_t secondId = Tabs(Top(), 1, 300, 0).id;
  // A tab control on the second page of the first one.
  std::vector<TDialogTabPage>& pages = *TabPagesOf(*FindControl(def_, outer));
  // The page is reached through the outer control's id, looked up after both top-level controls
  // exist, because adding the second could have moved the first.
  Tabs(pages[1].controls, 1, 5, 5);
  TDialogInfoHeader h = Flatten(true);

  EXPECT_TRUE(h.isTabbed);
  // Two pages and one page; the page of the nested tab control is not listed.
  ASSERT_EQ(h.tabs.size(), 3u);
  // In this mode a holds the id of the tab control that owns the page, instead of the page number
  // found there in untabbed mode.
  EXPECT_EQ(h.tabs[1], (TDialogTabEntry{"Page 2", static_cast<uint32_t>(outer), 2, 0, 0, 1, 0, 0}));
  EXPECT_EQ(h.tabs[2].a, static_cast<uint32_t>(secondId));
  // The labels of the three listed pages, none of the nested one, no tab
  // controls.
  ASSERT_EQ(h.nodes.size(), 3u);
  for (const TDialogInfoNode& n : h.nodes) EXPECT_EQ(n.type, kRtText);
  EXPECT_EQ(Tags(h), (std::vector<uint32_t>{1, 2, 3}));
  const TDialogRecordHead& head = RecordHead(h.nodes[0].record);
  // Page controls are shifted by the position of their tab control: 50 + 10 = 60 and 40 + 5 = 45.
  // The label of the second one lands at 300 + 10 = 310.
  EXPECT_EQ(head.left, 60);
  EXPECT_EQ(head.top, 45);
  EXPECT_EQ(RecordHead(h.nodes[2].record).left, 310);

  // Untabbed, the same dialog keeps the tab controls and every page.
  EXPECT_EQ(Tags(Flatten(false)), (std::vector<uint32_t>{1, 2, 3, 4}));
}

TEST_F(DialogInfoTest, OnlyChangedKeepsMarkedControlsAndTheirTabControls) {
  Add(Top(), kControlKindLabel);
  TDialogControl& tabs = Tabs(Top(), 2);
  const int32_t tabsId = tabs.id;
  std::vector<TDialogTabPage>& pages = *TabPagesOf(tabs);
  // This button shares the page with the marked label but is not marked, so it must be missing
  // from the result.
  Add(pages[1].controls, kControlKindButton);
  const int32_t marked = pages[1].controls[0].id;
  MarkControlChanged(def_, marked);

  TDialogInfoHeader h = Flatten(false, true);
  // The tab control was not marked itself. It is kept because one of its pages holds a marked
  // control.
  ASSERT_EQ(h.nodes.size(), 2u);
  EXPECT_EQ(h.nodes[0].id, tabsId);
  EXPECT_EQ(h.nodes[1].id, marked);
  // The tag is 2 although nothing of page 1 is sent, so leaving controls out does not change the
  // numbering.
  EXPECT_EQ(RecordHead(h.nodes[1].record).pageTag, 2u);

  ClearDialogChangedMarks(def_);
  EXPECT_TRUE(Flatten(false, true).nodes.empty());
}

TEST_F(DialogInfoTest, NamesOfTiedItemsAndValues) {
  tKqinstance& kq = app_.kq();
  EXPECT_EQ(ItemNameOf(kq, kb::TItemId{0, testing::kVxCar, 0}), "Car");
  EXPECT_EQ(ItemNameOf(kq, static_cast<uint32_t>(testing::kVxCar)), "Car");
  EXPECT_EQ(ItemNameOf(kq, kb::TItemId{}), "");
  EXPECT_EQ(ItemNameOf(kq, 0u), "");
  EXPECT_EQ(ItemNameOf(kq, 999u), "");

  const kb::TItemId car{0, testing::kVxCar, 0};
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemById(kq, car, ref));
  int32_t blue = 0;
  {
    // The object is held only inside this block, and the id is copied out, so it is released
    // before TiedValueName looks up the same item.
    kb::ScopedObjectData obj(kq, ref);
    blue = kb::GetUSCValueId(*obj.get(), 2);
  }
  // The lookup goes by value id and not by position: the id read from value 2 gives "Blue". An
  // unknown id, an unknown item and an empty item all give an empty string.
  EXPECT_EQ(TiedValueName(kq, car, blue), "Blue");
  EXPECT_EQ(TiedValueName(kq, car, 12345), "");
  EXPECT_EQ(TiedValueName(kq, kb::TItemId{0, 999, 0}, blue), "");
  EXPECT_EQ(TiedValueName(kq, kb::TItemId{}, blue), "");
}

}  // namespace
}  // namespace kq::dialogs
