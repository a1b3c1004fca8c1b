// The old line description of dialogs: the escaping of texts, whole
// descriptions of untabbed and tabbed dialogs, the lines of buttons, pictures
// and check boxes, and the example application's dialog.
#include "server/dialogs/old_dialog_info.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/display_metrics.h"
#include "server/com/app_loader.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/value_fixture.h"

namespace kq::dialogs {
namespace {

// The lines of one control: each "name=value" behind its prefix, ended by
// CR LF.
std::string Lines(int position, std::initializer_list<const char*> lines) {
  std::string text;
  // Positions count from 1, as the descriptions do: Lines(1, {"Left=10"}) gives
  // "Controls[1].Left=10" and CR LF. The lines keep the order of the list, so an expected text has
  // to name them in the order in which they are written.
  for (const char* line : lines)
    text += "Controls[" + std::to_string(position) + "]." + line + "\r\n";
  return text;
}

// The dialog's own lines carry no prefix and stand before those of its controls. The tests join
// the result of this overload with those of the other one to get a whole expected description.
std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  // Both line and "\r\n" are plain character pointers, which cannot be added, so line becomes a
  // std::string first.
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text;
}

// A colour that no test sets on a control or dialog. Where a description says 0xC0FFEE, the value
// must have come from the display metrics.
constexpr uint32_t kButtonFace = 0x00C0FFEE;
constexpr uint32_t kSysText = 0x00ABCDEF;  // system colour 18, the template's text colour

// Builds a dialog definition in memory, property by property, and reads back its line description.
// Each test fills def_ through Add or AddButton and then calls Build. The constructor body runs
// after all members exist, so def_ is set up from its template with the metrics of this fixture
// already in force.
class OldDialogInfoTest : public ::testing::Test {
 protected:
  OldDialogInfoTest() : metrics_(Metrics()) { InitDialogDefinition(def_); }

  // Static because the constructor calls it while the members are still being made, so it must not
  // depend on any of them. The screen size matters to the tests too: a centred dialog gets its
  // position from it.
  static platform::DisplayMetrics Metrics() {
    platform::DisplayMetrics m;  // 1024 x 768, the default GUI font
    m.systemColours[platform::kColourButtonFace] = kButtonFace;
    m.systemColours[18] = kSysText;
    return m;
  }

  // A reference into def_ itself and not a copy, so controls added to it are part of what Build
  // describes.
  std::vector<TDialogControl>& Top() { return *GetControlListProp(def_.props, kKeyControls); }

  // A control of 20 x 10 at left, top.
  TDialogPropList& Add(std::vector<TDialogControl>& list, uint8_t kind, int32_t left, int32_t top) {
    // The control is made at 0, 0 and moved afterwards through its properties. The width of 20 and
    // height of 10 stay as they are, so Right and Bottom in the description follow the new place:
    // left 10 and top 20 give Right=30 and Bottom=30.
    const int32_t id = CreateControl(def_.props, def_.props, list, kind, 0, 0, 0, 20, 10);
    TDialogPropList& p = *FindControlProps(list, id);
    SetIntegerProp(p, kKeyLeft, left);
    SetIntegerProp(p, kKeyTop, top);
    // This refers to properties held inside the list. Adding another control to the same list may
    // move its elements, so finish with one reference before the next Add, as the tests do.
    return p;
  }

  TDialogPropList& AddButton(uint32_t type, const char* caption, int32_t top) {
    // Buttons all stand at left 100, hence Left=100 and Right=120 in the expected lines. The tests
    // give each one its own top, in steps of 10, which tells them apart when a comparison fails.
    TDialogPropList& p = Add(Top(), kControlKindButton, 100, top);
    SetChoiceIndex(p, kKeyButtonType, type);
    SetStringProp(p, kKeyCaption, caption);
    return p;
  }

  std::string Build() {
    std::string out;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and do not compile
    // in a function that returns a string. After a failure the caller still gets whatever was
    // written.
    EXPECT_TRUE(BuildOldDialogInfo(app_.kq(), &def_, out));
    return out;
  }

  // The value id of a value of Car, by its position.
  int32_t CarValueId(int32_t position) {
    // Positions count from 1: the tests pair 1 with Red, 2 with Blue and 3 with Green. A check box
    // or hot spot stores the value's id beside its text, and the id is looked up here so that no
    // test has to assume that it equals the position.
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(app_.kq(), {0, testing::kVxCar, 0}, ref));
    kb::ScopedObjectData obj(app_.kq(), ref);
    return kb::GetUSCValueId(*obj.get(), position);
  }

  // The order of these members matters. They are made from top to bottom, so the metrics are in
  // place before the application is loaded and the definition made, and they are destroyed from
  // bottom to top, so the metrics go last.
  platform::ScopedDisplayMetrics metrics_;
  testing::LoadedApplication app_{testing::ValueApplication()};
  // Stands apart from the application, which does not hold this dialog. Build passes it by
  // address, and the application serves to turn the tied item ids into names, such as kVxCar into
  // "Car".
  TDialogDef def_;
};

// The six font lines of the template's font (the default GUI font).
#define DEFAULT_FONT                                                                        \
  "Font.Height=-11", "Font.IsBold=FALSE", "Font.IsItalic=FALSE", "Font.IsUnderlined=FALSE", \
      "Font.IsStrikeout=FALSE", "Font.FaceName=\"MS Shell Dlg\""

// Compares the whole text, so a missing, extra or misplaced line fails the test. The six buttons
// differ in type and in the properties set, to reach the different lines that a button can have.
TEST_F(OldDialogInfoTest, UntabbedDialogWithLabelAndButtons) {
  SetStringProp(def_.props, kKeyCaption, "Order");
  SetColourProp(def_.props, kKeyColor, 0x00123456);

  TDialogPropList& label = Add(Top(), kControlKindLabel, 10, 20);
  // Covers each kind of escape: the quote and the backslash get a backslash before them, while CR
  // and LF become \x0D and \x0A. These have two hex digits, so the d that follows in the expected
  // \x0Ad is text and not a third digit.
  SetStringProp(label, kKeyCaption, "a\"b\\c\r\nd");
  SetIntegerProp(label, kKeyTabNo, 4);
  SetColourProp(label, kKeyColor, 0x000000FF);
  // The colour set here comes back as BorderColour. TextColour is taken from the metrics instead
  // and reads 0xABCDEF.
  SetColourProp(label, kKeyBorderColor, 0x00123456);  // text colour: system colour 18
  // Choices are stored as an index and written as a word: 3 gives BS_RAISED here, and 2 gives
  // CENTRE for the justification below. A label whose choices are left alone gives BS_NONE and
  // LEFT, as the tabbed dialog shows.
  SetChoiceIndex(label, kKeyBorderStyle, 3);
  SetChoiceIndex(label, kKeyJustification, 2);
  // Differs from the template's font in everything except underlining, so five of the six font
  // lines show that they come from this property. The weight of 700 is what yields IsBold=TRUE.
  platform::LogFont font;
  font.height = -13;
  font.weight = 700;
  font.italic = 1;
  font.strikeOut = 1;
  font.faceName = "Arial";
  SetFontProp(label, kKeyFont, font);

  TDialogPropList& helpLiteral = AddButton(kButtonHelp, "Help", 0);
  SetTiedItemProp(helpLiteral, kKeyHelpAtt, {0, testing::kVxCar, 0});
  // With a help number set, the number wins over the attribute: IsHelpAttOrLit=FALSE and
  // HelpLiteral=7, with no HelpAttribute line. The next button has the attribute alone and gets
  // IsHelpAttOrLit=TRUE and HelpAttribute="Car".
  SetIntegerProp(helpLiteral, kKeyHelpID, 7);
  SetTiedItemProp(AddButton(kButtonHelp, "Help", 10), kKeyHelpAtt, {0, testing::kVxCar, 0});
  // A button of no type is described by what else it holds. With a macro it becomes BTN_MACRO and
  // names the procedure; without one, like the "Plain" button below, it becomes BTN_PRINT.
  SetTiedItemProp(AddButton(kButtonNone, "Run", 20), kKeyMacro, {0, testing::kVxExtras, 0});
  AddButton(kButtonNone, "Plain", 30);
  SetTiedItemProp(AddButton(kButtonOk, "OK", 40), kKeyAllowInvalid, {0, testing::kVxElectric, 0});
  // The index 3 is written as the Windows key code of F3: F1 is 112, so F3 is 114. A button
  // without a key has FkeyCode=0. The Back button is also the one described with Enabled=FALSE.
  SetChoiceIndex(AddButton(kButtonBack, "Back", 50), kKeyKey, 3);  // F3

  // The dialog is 200 x 100 and centred on the 1024 x 768 screen: (1024 - 200) / 2 = 412 and (768
  // - 100) / 2 = 334, which gives Right=612 and Bottom=434. nControls=7 is the label and the six
  // buttons.
  const std::string want =
      Lines({"Left=412", "Top=334", "Right=612", "Bottom=434", "HasCaption=TRUE",
             "Caption=\"Order\"", "BackColour=0x123456", "IsTabbed=FALSE", "nTabs=0",
             "OldConstraints=FALSE", "nControls=7"}) +
      Lines(1, {"ControlType=T_DTextBox",
                "Left=10",
                "Top=20",
                "Right=30",
                "Bottom=30",
                "TabStop=4",
                "TabSheetIndex=0",
                "Text=\"a\\\"b\\\\c\\x0D\\x0Ad\"",
                "BackColour=0x0000FF",
                "BorderStyle=BS_RAISED",
                "BackStyle=BS_TRANSPARENT",
                "Justification=CENTRE",
                "TextColour=0xABCDEF",
                "BorderColour=0x123456",
                "Font.Height=-13",
                "Font.IsBold=TRUE",
                "Font.IsItalic=TRUE",
                "Font.IsUnderlined=FALSE",
                "Font.IsStrikeout=TRUE",
                "Font.FaceName=\"Arial\""}) +
      Lines(2, {"ControlType=T_DButton", "Left=100", "Top=0", "Right=120", "Bottom=10", "TabStop=0",
                "TabSheetIndex=0", "Text=\"Help\"", "BackColour=0x000000", DEFAULT_FONT,
                "ButtonType=BTN_HELP", "FkeyCode=0", "IsHelpAttOrLit=FALSE", "HelpLiteral=7",
                "Enabled=TRUE"}) +
      Lines(3, {"ControlType=T_DButton", "Left=100", "Top=10", "Right=120", "Bottom=20",
                "TabStop=0", "TabSheetIndex=0", "Text=\"Help\"", "BackColour=0x000000",
                DEFAULT_FONT, "ButtonType=BTN_HELP", "FkeyCode=0", "IsHelpAttOrLit=TRUE",
                "HelpAttribute=\"Car\"", "Enabled=TRUE"}) +
      Lines(4, {"ControlType=T_DButton", "Left=100", "Top=20", "Right=120", "Bottom=30",
                "TabStop=0", "TabSheetIndex=0", "Text=\"Run\"", "BackColour=0x000000", DEFAULT_FONT,
                "ButtonType=BTN_MACRO", "FkeyCode=0", "MacroProcedure=\"Extras\"",
                "MacroAutoOK=FALSE", "Enabled=TRUE"}) +
      Lines(5, {"ControlType=T_DButton", "Left=100", "Top=30", "Right=120", "Bottom=40",
                "TabStop=0", "TabSheetIndex=0", "Text=\"Plain\"", "BackColour=0x000000",
                DEFAULT_FONT, "ButtonType=BTN_PRINT", "FkeyCode=0", "Enabled=TRUE"}) +
      Lines(6, {"ControlType=T_DButton", "Left=100", "Top=40", "Right=120", "Bottom=50",
                "TabStop=0", "TabSheetIndex=0", "Text=\"OK\"", "BackColour=0x000000", DEFAULT_FONT,
                "ButtonType=BTN_OK", "FkeyCode=0", "InvalidAtt=\"Electric\"", "Enabled=TRUE"}) +
      Lines(7, {"ControlType=T_DButton", "Left=100", "Top=50", "Right=120", "Bottom=60",
                "TabStop=0", "TabSheetIndex=0", "Text=\"Back\"", "BackColour=0x000000",
                DEFAULT_FONT, "ButtonType=BTN_BACK", "FkeyCode=114", "Enabled=FALSE"});
  EXPECT_EQ(Build(), want);
}

TEST_F(OldDialogInfoTest, TabbedDialogListsPagesAndPlacesTheirControls) {
  SetColourProp(def_.props, kKeyColor, 0x00123456);  // replaced by the button face
  // Without this the dialog would be centred and the left and top below would not show. Now 5 and
  // 6 are written as they are, and the size of 200 x 100 gives Right=205 and Bottom=106.
  SetBooleanProp(def_.props, kKeyCentered, false);
  SetIntegerProp(def_.props, kKeyLeft, 5);
  SetIntegerProp(def_.props, kKeyTop, 6);
  SetBooleanProp(def_.props, kKeyOldConstraints, true);
  Add(Top(), kControlKindLabel, 1, 2);
  // The tab control is not described as a control of its own. It appears as IsTabbed=TRUE and the
  // two Tabs lines, and nControls=2 counts only the label and the check box.
  const int32_t tabId = AddControl(&def_.props, Top(), 0, "", kControlKindTab);
  TDialogControl& tabs = *FindControlRecord(Top(), tabId);
  const std::string captions[] = {"Frame", "Extras"};
  InitTabControlProps(tabs.props, captions);
  SetIntegerProp(tabs.props, kKeyLeft, 50);
  SetIntegerProp(tabs.props, kKeyTop, 40);
  // The check box lies at 10, 5 within its page, and the pages' control at 50, 40, so it is
  // described at 60, 45. Page index 1 is written as TabSheetIndex=2, since 0 stands for controls
  // outside the pages, such as the label. The box goes into the page's own list, so the reference
  // tabs stays valid.
  TDialogPropList& box = Add((*TabPagesOf(tabs))[1].controls, kControlKindCheckBox, 10, 5);
  SetTiedItemProp(box, kKeyTiedItem, {0, testing::kVxCar, 0});
  SetValueProp(box, kKeyValue, "Blue", CarValueId(2));

  const std::string want =
      Lines({"Left=5", "Top=6", "Right=205", "Bottom=106", "HasCaption=TRUE",
             "Caption=\"Title Text\"", "BackColour=0xC0FFEE", "IsTabbed=TRUE", "nTabs=2",
             "Tabs[1]=\"Frame\"", "Tabs[2]=\"Extras\"", "OldConstraints=TRUE", "nControls=2"}) +
      Lines(1, {"ControlType=T_DTextBox", "Left=1", "Top=2", "Right=21", "Bottom=12", "TabStop=0",
                "TabSheetIndex=0", "Text=\"Label\"", "BackColour=0xC0FFEE", "BorderStyle=BS_NONE",
                "BackStyle=BS_TRANSPARENT", "Justification=LEFT", "TextColour=0xABCDEF",
                "BorderColour=0x000000", DEFAULT_FONT}) +
      Lines(2,
            {"ControlType=T_DCheckBox", "Left=60", "Top=45", "Right=80", "Bottom=55", "TabStop=0",
             "TabSheetIndex=2", "Text=\"CheckBox\"", "BackColour=0xC0FFEE", "TextColour=0xABCDEF",
             DEFAULT_FONT, "TiedItem=\"Car\"", "SelectableGrey=FALSE", "LogicalValue=\"Blue\""});
  EXPECT_EQ(Build(), want);
}

// LogicalValue is written only if the box is tied to a list object and its value has both a text
// and an id. Each of the last four cases takes away one of these conditions and expects no value
// line.
TEST_F(OldDialogInfoTest, ValueNamesOfCheckBoxes) {
  const struct {
    const char* what;
    int32_t item;
    const char* text;
    int32_t number;    // a position of Car's values; 0 stands for no value
    const char* line;  // the value line, or nullptr when none is written
  } cases[] = {
      {"list value", testing::kVxCar, "Green", 3, "Controls[1].LogicalValue=\"Green\"\r\n"},
      {"no value number", testing::kVxCar, "Green", 0, nullptr},
      {"no value text", testing::kVxCar, "", 3, nullptr},
      {"not a list object", testing::kVxSize, "Green", 3, nullptr},
      {"untied", 0, "Green", 3, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts each case with a fresh definition, so its check box is again Controls[1] and nothing
    // is left from the case before.
    InitDialogDefinition(def_);
    TDialogPropList& box = Add(Top(), kControlKindCheckBox, 0, 0);
    // Item 0 leaves the property unset, which is the untied case.
    if (c.item) SetTiedItemProp(box, kKeyTiedItem, {0, c.item, 0});
    // The id always comes from Car, also when the box is tied to Size. That case therefore has a
    // complete value, and only the kind of the tied item keeps the line away.
    SetValueProp(box, kKeyValue, c.text, c.number ? CarValueId(c.number) : 0);
    const std::string out = Build();
    const size_t at = out.find("LogicalValue");
    if (c.line) {
      EXPECT_NE(out.find(c.line), std::string::npos) << out;
    } else {
      EXPECT_EQ(at, std::string::npos) << out;
    }
    // The value line, when there is one, is the last.
    EXPECT_TRUE(out.ends_with(c.line ? c.line : "SelectableGrey=FALSE\r\n"));
  }
}

TEST_F(OldDialogInfoTest, PicturesWriteTheirHandleOnlyWhenTheyHaveOne) {
  // A picture control with a path but no image. It is described as LOADED with its path and ends
  // at DisplayMode, without the two handle lines.
  TDialogPropList& blank = Add(Top(), kControlKindImage, 10, 20);
  SetStringProp(blank, kKeyImagePath, "C:\\Pictures\\none.bmp");
  SetChoiceIndex(blank, kKeyDrawMode, 1);
  // The opposite case: an image but no path, described as EMBEDDED with an empty PathName and a
  // handle. Its draw mode is left alone and reads DM_CLIPPED, where index 1 above reads
  // DM_STRETCHED.
  TDialogPropList& real = Add(Top(), kControlKindImage, 30, 40);
  SetBooleanProp(real, kKeyIsTransparent, true);
  std::string error;
  // The vector must hold one colour for each pixel: 4 x 3 = 12.
  ASSERT_TRUE(LoadPicture(testing::WriteRgbBmp(4, 3, std::vector<uint32_t>(12, 0x336699)),
                          *GetImageProp(real, kKeyImage), error))
      << error;

  // The handle clients are given is the one the records carry.
  TDialogInfoHeader header;
  // The handle is no fixed number, so it is read from the flattened records first. Build must then
  // report the same one, which means that a picture keeps its handle from one call to the next.
  FlattenDialogControls(app_.kq(), header, def_, true, false);
  // Node 1 is the second picture, as nodes count from 0. Both at and std::get throw if the node is
  // missing or of another kind, so the test fails instead of reading a wrong record.
  const uint32_t handle = std::get<TDialog_Bitmap>(header.nodes.at(1).record).bitmapHandle;
  ASSERT_NE(handle, 0u);
  // A named string, because the list below takes only its c_str(), which has to stay valid until
  // Lines has copied it.
  const std::string handleLine = "BitmapHandle=" + std::to_string(handle);

  const std::string want =
      Lines({"Left=412", "Top=334", "Right=612", "Bottom=434", "HasCaption=TRUE",
             "Caption=\"Title Text\"", "BackColour=0xC0FFEE", "IsTabbed=FALSE", "nTabs=0",
             "OldConstraints=FALSE", "nControls=2"}) +
      Lines(1,
            {"ControlType=T_DBitmap", "Left=10", "Top=20", "Right=30", "Bottom=30", "TabStop=0",
             "TabSheetIndex=0", "BitmapStorageMode=LOADED", "PathName=\"C:\\Pictures\\none.bmp\"",
             "IsTransparency=FALSE", "TransparencyColour=0xFFFFFF", "DisplayMode=DM_STRETCHED"}) +
      Lines(2, {"ControlType=T_DBitmap", "Left=30", "Top=40", "Right=50", "Bottom=50", "TabStop=0",
                "TabSheetIndex=0", "BitmapStorageMode=EMBEDDED", "PathName=\"\"",
                "IsTransparency=TRUE", "TransparencyColour=0xFFFFFF", "DisplayMode=DM_CLIPPED",
                handleLine.c_str(), "PalletteHandle=0"});
  EXPECT_EQ(Build(), want);
}

// Looks for chosen lines and not for the whole text, so it does not check their order or find
// extra lines.
TEST_F(OldDialogInfoTest, LinesOfTheOtherKinds) {
  TDialogPropList& list = Add(Top(), kControlKindList, 0, 0);
  SetTiedItemProp(list, kKeyTiedItem, {0, testing::kVxExtras, 0});
  // The meaning of an index depends on the kind of control: style 1 is DM_COMBOBOX for this list
  // but DM_LISTBOX for the array list below. The upper limit of the selection is left unset and
  // reads Max=255.
  SetChoiceIndex(list, kKeyStyle, 1);
  SetIntegerProp(list, kKeyMultiSelMin, 1);
  SetChoiceIndex(list, kKeyExcludeMode, 1);
  TDialogPropList& numeric = Add(Top(), kControlKindNumeric, 0, 0);
  SetTiedItemProp(numeric, kKeyNumericTiedItem, {0, testing::kVxSize, 0});
  SetChoiceIndex(numeric, kKeyNumericStyle, 1);
  // Both limits lie outside the range of 16 bits, so a description that cut them down would show
  // other numbers.
  SetIntegerProp(numeric, kKeyScrollRangeMin, -70000);
  SetIntegerProp(numeric, kKeyScrollRangeMax, 100000);  // written in full
  TDialogPropList& arrayList = Add(Top(), kControlKindArrayList, 0, 0);
  SetTiedItemProp(arrayList, kKeyArrayTiedItem, {0, testing::kVxLabels, 0});
  SetTiedItemProp(arrayList, kKeyIndexVariable, {0, testing::kVxSize, 0});
  SetChoiceIndex(arrayList, kKeyStyle, 1);
  TDialogPropList& hotSpot = Add(Top(), kControlKindHotSpot, 0, 0);
  SetTiedItemProp(hotSpot, kKeyTiedItem, {0, testing::kVxCar, 0});
  SetBooleanProp(hotSpot, kKeyShowOutline, true);
  SetValueProp(hotSpot, kKeyValue, "Red", CarValueId(1));
  // Nothing is set on this one, so its expected lines show the template's values, such as the
  // white background and SORT_DESCENDING.
  Add(Top(), kControlKindUSCList, 0, 0);

  const std::string out = Build();
  for (const char* line : {"Controls[1].ControlType=T_DLogical_List",
                           "Controls[1].TiedItem=\"Extras\"",
                           "Controls[1].DisplayMode=DM_COMBOBOX",
                           "Controls[1].Min=1",
                           "Controls[1].Max=255",
                           "Controls[1].ExcludeNonSel=FALSE",
                           "Controls[1].ExcludeMode=EX_SHOW_SELECT",
                           "Controls[2].ControlType=T_DNumeric",
                           "Controls[2].TiedItem=\"Size\"",
                           "Controls[2].DisplayMode=DM_HSCROLL",
                           "Controls[2].Min=-70000",
                           "Controls[2].Max=100000",
                           "Controls[3].ControlType=T_DArrayList",
                           "Controls[3].TiedItem=\"Labels\"",
                           "Controls[3].DisplayMode=DM_LISTBOX",
                           "Controls[3].NumericAtt=\"Size\"",
                           "Controls[3].IsMultiSel=FALSE",
                           "Controls[4].ControlType=T_DHotSpot",
                           "Controls[4].HotSpotType=HS_INVERT_HINT",
                           "Controls[4].LogicalValue=\"Red\"",
                           "Controls[5].ControlType=T_DUSC_List",
                           "Controls[5].BackColour=0xFFFFFF",
                           "Controls[5].NProperties=0",
                           "Controls[5].SortOn=\"\"",
                           "Controls[5].ShowTitle=TRUE",
                           "Controls[5].SortMode=SORT_DESCENDING"})
    EXPECT_NE(out.find(std::string(line) + "\r\n"), std::string::npos) << line;
}

TEST_F(OldDialogInfoTest, NoDefinitionAndMissingRecords) {
  std::string out = "kept";
  // Without a definition the call reports failure and leaves the caller's text alone. The same
  // text goes through the calls below, to show that they do not touch it either.
  EXPECT_FALSE(BuildOldDialogInfo(app_.kq(), nullptr, out));
  EXPECT_EQ(out, "kept");

  TDialogInfoHeader header;
  const TDialogRecord label = TDialog_Text{};
  EXPECT_FALSE(WriteControlOldInfo(app_.kq(), header, kRtText, 1, out, false, nullptr));
  // A record of another type than the one named writes nothing.
  EXPECT_FALSE(WriteControlOldInfo(app_.kq(), header, kRtButton, 1, out, false, &label));
  // Grids and tab controls have no lines.
  EXPECT_TRUE(WriteControlOldInfo(app_.kq(), header, kRtGrid, 1, out, false, &label));
  // True with nothing written means that this kind simply has no lines, unlike the false for a
  // missing or unfitting record. The record passed is a label's, so its type does not matter for
  // these two kinds.
  EXPECT_TRUE(WriteControlOldInfo(app_.kq(), header, kRtTabControl, 1, out, false, &label));
  EXPECT_EQ(out, "kept");
  // The lines are added behind what the text already holds, so "kept" stays in front. The position
  // 1 passed here becomes the number in "Controls[1]".
  EXPECT_TRUE(WriteControlOldInfo(app_.kq(), header, kRtText, 1, out, false, &label));
  EXPECT_TRUE(out.starts_with("keptControls[1].ControlType=T_DTextBox\r\n"));
}

// Runs without the fixture and its display metrics, so it checks no colours, fonts or position of
// the dialog, which would depend on the machine's settings.
TEST(OldDialogInfoExampleTest, FrameDialog) {
  testing::LoadedApplication app(testing::ExampleApplication());
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemByName(kq, nullptr, "Frame", ref));
  TDialogDef* def = kb::GetDialogById(kq, kb::GetItemEntry(kq, ref.item)->id);
  ASSERT_NE(def, nullptr);
  std::string out;
  ASSERT_TRUE(BuildOldDialogInfo(kq, def, out));

  // Fifteen controls: the tab control is not one; its pages' controls follow
  // the picture, at absolute positions.
  for (const char* line : {"Caption=\"Frame\"",
                           "IsTabbed=TRUE",
                           "nTabs=2",
                           "Tabs[1]=\"Frame\"",
                           "Tabs[2]=\"Extras\"",
                           "nControls=15",
                           "Controls[1].Text=\"Choose your frame\"",
                           "Controls[2].TiedItem=\"BikeType\"",
                           "Controls[4].TiedItem=\"WheelSize\"",
                           "Controls[6].ControlType=T_DRadioButton",
                           "Controls[6].TiedItem=\"Brakes\"",
                           "Controls[8].TiedItem=\"Brakes\"",
                           "Controls[9].BitmapStorageMode=EMBEDDED",
                           "Controls[10].ControlType=T_DTextBox",
                           "Controls[10].Text=\"Frame size (cm)\"",
                           "Controls[11].ControlType=T_DNumeric",
                           "Controls[11].Left=122",
                           "Controls[11].Top=142",
                           "Controls[11].TabSheetIndex=1",
                           "Controls[11].TiedItem=\"FrameSize\"",
                           "Controls[12].ControlType=T_DCheckBox",
                           "Controls[12].TabSheetIndex=2",
                           "Controls[12].TiedItem=\"Electric\"",
                           "Controls[13].ButtonType=BTN_OK",
                           "Controls[14].ButtonType=BTN_BACK",
                           "Controls[14].Enabled=FALSE",
                           "Controls[15].ButtonType=BTN_EXIT",
                           "Controls[15].ExitCheck=TRUE",
                           "Controls[15].TabSheetIndex=0"})
    EXPECT_NE(out.find(std::string("\n") + line + "\r\n"), std::string::npos) << line;
  // The dialog has sixteen controls with the tab control, which is left out here, so a sixteenth
  // entry would mean that it had been described after all.
  EXPECT_EQ(out.find("Controls[16]"), std::string::npos);
  // Only the name is looked for, since the number of the handle is not known in advance.
  EXPECT_NE(out.find("Controls[9].BitmapHandle="), std::string::npos);
  // Every line is name=value ended by CR LF.
  size_t start = 0;
  while (start < out.size()) {
    const size_t end = out.find("\r\n", start);
    // Must be an ASSERT: with no line end found, end + 2 would wrap round to 1 and the loop would
    // begin again near the front of the text.
    ASSERT_NE(end, std::string::npos);
    const std::string line = out.substr(start, end - start);
    EXPECT_NE(line.find('='), std::string::npos) << line;
    // The search above stops at CR LF, so this finds a line feed without its carriage return, for
    // instance one from a text that was not escaped.
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    start = end + 2;
  }
}

}  // namespace
}  // namespace kq::dialogs
