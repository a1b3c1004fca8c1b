// The dialog description of GetDialogInfo2: the whole text for every client
// version that changes it, each control kind's record, what is left out, the
// changed-only description, and names that would shift the raw fields.
#include "server/dialogs/dialog_description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/display_metrics.h"
#include "server/com/server_state.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/value_fixture.h"

namespace kq::dialogs {
namespace {

using kq::testing::LoadedApplication;

// The comma and colon in two of these names are deliberate. The raw name fields are separated by
// commas, so such a name has to come out in quotes, while "Leave" shows the unquoted form.
enum : int32_t {
  kGoProc = 90,     // "Go,On:Now"
  kLeaveProc = 91,  // "Leave"
  kOddList = 92,    // list "Odd,Car:1"
};

// Extends the shared value application, whose Car, Size, Labels and other objects the tests tie
// controls to, with two command procedures and an oddly named list. The ids 90 to 92 must stay
// free in that base application.
testing::ApplicationWriter DescriptionApplication() {
  testing::ApplicationWriter app = testing::ValueApplication();
  testing::AddCommandProcedure(app, kGoProc, "Go,On:Now", "@REM go\r\n");
  testing::AddCommandProcedure(app, kLeaveProc, "Leave", "@REM leave\r\n");
  const kb::TUSCObject odd = testing::NewObject("Odd,Car:1", kb::kValueList);
  app.AddBlock(kOddList, kb::kBlockObject, odd.name, testing::ObjectRecordBytes(odd),
               testing::ObjectSubKind(kb::kValueList));
  return app;
}

// The separator goes in only once some text exists, so the result has no leading comma. That holds
// as long as the first record isn't empty, and the rows below start with "V".
std::string Join(const std::vector<std::string>& records) {
  std::string text;
  for (const std::string& r : records) text += (text.empty() ? "" : ",") + r;
  return text;
}

// Holds one loaded application and one definition that the tests fill and describe. The
// constructor body runs after all members exist, so the version can be written into the engine
// record there. Tests start as client version 10 and call SetVersion to go lower.
class DialogDescriptionTest : public ::testing::Test {
 public:
  DialogDescriptionTest() : metrics_(platform::DisplayMetrics{}) {
    InitDialogDefinition(def_);
    SetVersion(10);
  }

  tKqinstance& kq() { return app_.kq(); }
  void SetVersion(int32_t version) { com::Server(kq()).clientVersion = version; }
  // The reference points into def_.props, so fetch it again after InitDialogDefinition instead of
  // keeping it across the call.
  std::vector<TDialogControl>& Top() { return *GetControlListProp(def_.props, kKeyControls); }

  // The Order dialog: 200 x 100 at 0,0, titled, a system colour.
  void OrderDialog() {
    // Position and size are not set here: the 200 x 100 in the expected records comes from the
    // defaults of InitDialogDefinition.
    SetBooleanProp(def_.props, kKeyCentered, false);
    SetStringProp(def_.props, kKeyCaption, "Order");
    // Colours are written low byte first, so 0xFF00000F becomes $15:0:0:255. The high byte is kept
    // as the fourth number.
    SetColourProp(def_.props, kKeyColor, static_cast<int32_t>(0xFF00000F));
  }

  // Adds a control to `list` and places it; returns its record.
  TDialogControl& Add(std::vector<TDialogControl>& list, uint8_t kind, int32_t left, int32_t top,
                      int32_t width, int32_t height, int32_t variant = 0) {
    // The 0, 0, 20, 10 passed here are only placeholders, since the four properties below
    // overwrite them. The returned reference points into the vector, and adding another control to
    // the same list can move the records, so finish with one control before adding the next.
    const int32_t id = CreateControl(def_.props, def_.props, list, kind, variant, 0, 0, 20, 10);
    TDialogControl& c = *FindControlRecord(list, id);
    SetIntegerProp(c.props, kKeyLeft, left);
    SetIntegerProp(c.props, kKeyTop, top);
    SetIntegerProp(c.props, kKeyWidth, width);
    SetIntegerProp(c.props, kKeyHeight, height);
    return c;
  }

  // All buttons share top 70 and size 74 x 23. The records hold edges rather than sizes, so a
  // button at left 10 is described as 0,10,1,70,2,84,3,93.
  TDialogControl& Button(uint32_t type, const char* caption, int32_t left = 0) {
    TDialogControl& c = Add(Top(), kControlKindButton, left, 70, 74, 23);
    SetChoiceIndex(c.props, kKeyButtonType, type);
    SetStringProp(c.props, kKeyCaption, caption);
    return c;
  }

  // Gives the id of the n-th value of Car, counted from 1: 1 is Red, 2 is Blue and 3 is Green. The
  // value properties store this id beside the text, and the id is what a record's value name is
  // looked up by.
  int32_t CarValueId(int32_t n) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(kq(), {0, testing::kVxCar, 0}, ref));
    kb::ScopedObjectData obj(kq(), ref);
    return kb::GetUSCValueId(*obj.get(), n);
  }

  // The record a single control of the dialog is described with.
  std::string OnlyRecord() {
    TDialogInfoHeader h;
    FlattenDialogControls(kq(), h, def_, false, false);
    EXPECT_EQ(h.nodes.size(), 1u);
    std::string out;
    // The last argument asks for picture handles, which the descriptions built by BuildDialogInfo2
    // in these tests leave out.
    if (!h.nodes.empty() && !WriteControlInfo2(kq(), h.nodes[0].type, h.nodes[0].record, out, true))
      out = "declined";
    return out;
  }

  // The Order dialog with a control of each edge case.
  void OrderWithControls() {
    OrderDialog();
    TDialogControl& label = Add(Top(), kControlKindLabel, 10, 5, 60, 16);  // id 1
    // Quotes inside a caption are doubled in the record, giving "Say ""hi""" within the outer
    // quotes.
    SetStringProp(label.props, kKeyCaption, "Say \"hi\"");
    SetColourProp(label.props, kKeyColor, 0x00C0C0C0);
    SetColourProp(label.props, kKeyTextColor, 0x000000FF);
    SetColourProp(label.props, kKeyBorderColor, 0);
    SetIntegerProp(label.props, kKeyTabNo, 1);
    SetChoiceIndex(label.props, kKeyBorderStyle, 0);
    SetChoiceIndex(label.props, kKeyBkgndStyle, 0);
    SetChoiceIndex(label.props, kKeyJustification, 2);
    TDialogFont font;
    font.height = -11;
    // There is no bold flag in the font: the first YES of its pair comes from the weight, with 700
    // as the lowest value the tests see as bold.
    font.weight = 700;
    font.italic = 1;
    font.faceName = "Arial";
    SetFontProp(label.props, kKeyFont, font);

    // This list still takes id 2 although it never reaches the description, so the check box after
    // it is 3. Removing it would shift the ids in every expected record from version 3 on.
    Add(Top(), kControlKindList, 80, 5, 64, 64);  // id 2, untied

    TDialogControl& check = Add(Top(), kControlKindCheckBox, 10, 30, 64, 16);  // id 3
    SetTiedItemProp(check.props, kKeyTiedItem, {0, testing::kVxCar, 0});
    SetValueProp(check.props, kKeyValue, "Blue", CarValueId(2));
    SetStringProp(check.props, kKeyCaption, "Blue car");
    SetColourProp(check.props, kKeyColor, 0x00FFFFFF);
    SetColourProp(check.props, kKeyTextColor, 0);
    SetBooleanProp(check.props, kKeySelectableGrey, false);

    TDialogControl& radio = Add(Top(), kControlKindRadio, 100, 30, 64, 16);  // id 4, invisible
    SetTiedItemProp(radio.props, kKeyTiedItem, {0, testing::kVxCar, 0});
    SetValueProp(radio.props, kKeyValue, "Red", CarValueId(1));
    SetStringProp(radio.props, kKeyCaption, "Red");
    SetColourProp(radio.props, kKeyColor, 0x00FFFFFF);
    SetColourProp(radio.props, kKeyTextColor, 0);
    SetBooleanProp(radio.props, kKeyVisible, false);

    // A vertical bar has its width and height exchanged in the record. It is placed at 10,20 with
    // 17 x 80, yet is described with right edge 10 + 80 = 90 and bottom edge 20 + 17 = 37.
    TDialogControl& scroll = Add(Top(), kControlKindNumeric, 10, 20, 17, 80,
                                 kNumericStyleVertScroll);  // id 5
    SetTiedItemProp(scroll.props, kKeyNumericTiedItem, {0, testing::kVxSize, 0});
    SetIntegerProp(scroll.props, kKeyScrollRangeMin, 0);
    // Too large for 16 bits, so the record shows that the range is written in full.
    SetIntegerProp(scroll.props, kKeyScrollRangeMax, 100000);
    SetColourProp(scroll.props, kKeyColor, 0x00FFFFFF);
    SetColourProp(scroll.props, kKeyTextColor, 0);

    TDialogControl& macro = Button(kButtonMacro, "Go", 10);  // id 6
    SetTiedItemProp(macro.props, kKeyMacro, {0, kGoProc, 0});
    SetBooleanProp(macro.props, kKeyMacroAutoOK, true);
    SetTiedItemProp(macro.props, kKeyAllowIncomplete, {0, testing::kVxCar, 0});

    // No answer has been confirmed in this application, so the button is described as disabled,
    // with 39,NO.
    Button(kButtonBack, "Back", 90);  // id 7

    const std::vector<std::string> captions = {"One", "Two", "Three"};
    // AddControl doesn't place the control as the Add helper does. The top edge is never set below
    // and stays 0, which is the 1,0 in the expected bounds.
    const int32_t tabsId = AddControl(&def_.props, Top(), 0, "", kControlKindTab);  // id 8
    TDialogControl& tabs = *FindControlRecord(Top(), tabsId);
    InitTabControlProps(tabs.props, captions);
    SetIntegerProp(tabs.props, kKeyLeft, 100);
    SetIntegerProp(tabs.props, kKeyWidth, 90);
    SetIntegerProp(tabs.props, kKeyHeight, 60);
    // The pages come from the three captions given to InitTabControlProps, so this must follow
    // that call, and the indexes 0 to 2 rely on there being three.
    std::vector<TDialogTabPage>& pages = *TabPagesOf(tabs);
    // Each page gets one setting that differs, so a value written for the wrong page would show:
    // the enter procedure gives 79,Leave on the first, pageState1 gives 72,YES on the second, and
    // the cleared pageFlag gives 78,NO on the third.
    SetTiedItemProp(pages[0].props, kKeyPageOnEnter, {0, kLeaveProc, 0});
    pages[1].pageState1 = 1;
    pages[2].pageFlag = 0;

    // Controls on pages draw ids from the same sequence as top-level ones, hence 9 after the tab
    // control's 8. Its record follows the tab control's and carries 43,2 for the second page,
    // where top-level controls have 43,0.
    TDialogControl& cells = Add(pages[1].controls, kControlKindArray, 5, 5, 64, 24);  // id 9
    cells.name = "Cells";
    SetTiedItemProp(cells.props, kKeyArrayTiedItem, {0, testing::kVxLabels, 0});
    SetIntegerProp(cells.props, kKeyDim1, 2);
    SetIntegerProp(cells.props, kKeyDim2, 3);
    SetBooleanProp(cells.props, kKeyMultiLine, true);
  }

  // Declared first so that the metrics are in force before the application and the definition are
  // created, and are released after both are gone.
  platform::ScopedDisplayMetrics metrics_;
  LoadedApplication app_{DescriptionApplication()};
  TDialogDef def_;
};

TEST_F(DialogDescriptionTest, DialogRecordOfTheOrderDialog) {
  OrderDialog();
  // After the V come kind 0, id 0 and the number of pairs, here 10, followed by the pairs
  // themselves. The last one, 73, tells whether the dialog has a procedure for leaving it.
  EXPECT_EQ(BuildDialogInfo2(kq(), def_, false, false),
            R"(V,0,0,10,0,0,1,0,2,200,3,100,4,YES,5,"Order",6,$15:0:0:255,65,NO,41,NO,73,NO)");
  SetVersion(2);
  // Version 2 knows neither ids nor pair 73, so the record starts with kind 0 and a count of 9.
  EXPECT_EQ(BuildDialogInfo2(kq(), def_, false, false),
            R"(V,0,9,0,0,1,0,2,200,3,100,4,YES,5,"Order",6,$15:0:0:255,65,NO,41,NO)");
  SetTiedItemProp(def_.props, kKeyOnCanExit, {0, kLeaveProc, 0});
  SetVersion(7);
  EXPECT_EQ(BuildDialogInfo2(kq(), def_, false, false),
            R"(V,0,0,10,0,0,1,0,2,200,3,100,4,YES,5,"Order",6,$15:0:0:255,65,NO,41,NO,73,YES)");
}

// One row per client version at which the description changes.
TEST_F(DialogDescriptionTest, WholeDescriptionByClientVersion) {
  // The dialog is built once and only the version changes between rows, so any difference between
  // two rows comes from the version alone.
  OrderWithControls();
  // Records without their marker and id, by version where they change.
  const std::string label =
      R"(14,0,10,1,5,2,70,3,21,5,"Say ""hi""",6,$192:192:192:0,11,$255:0:0:0,12,$0:0:0:0,)"
      R"(7,1,43,0,8,0,9,0,10,2,13,-11:YES:YES:NO:NO:Arial)";
  const std::string check =
      R"(0,10,1,30,2,74,3,46,5,"Blue car",6,$255:255:255:0,7,0,43,0,11,$0:0:0:0,)"
      R"(13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Car,60,NO,26,"Blue")";
  const std::string radio =
      R"(13,0,100,1,30,2,164,3,46,5,"Red",6,$255:255:255:0,7,0,43,0,11,$0:0:0:0,)"
      R"(13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Car,19,NO,26,"Red")";
  const std::string scroll =
      R"(15,0,10,1,20,2,90,3,37,7,0,43,0,13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Size,19,NO,20,2,)"
      R"(21,0,22,100000,75,YES,6,$255:255:255:0,11,$0:0:0:0)";
  const std::string macro = R"(0,10,1,70,2,84,3,93,5,"Go",6,$0:0:0:0,7,0,43,0,39,YES,)"
                            R"(13,-11:NO:NO:NO:NO:MS Shell Dlg,20,5,29,0,34,"Go,On:Now",35,YES)";
  const std::string back = R"(12,0,90,1,70,2,164,3,93,5,"Back",6,$0:0:0:0,7,0,43,0,39,NO,)"
                           R"(13,-11:NO:NO:NO:NO:MS Shell Dlg,20,1,29,0)";
  // The three variants below share these six pairs. With a number and a caption for each of three
  // pages the count is 6 + 3 * 2 = 12, and the two extra pairs per page from version 6 raise it to
  // 18.
  const std::string tabBounds = "0,100,1,0,2,190,3,60,66,3,70,1";
  const std::string cells = R"(0,5,1,5,2,69,3,29,7,0,43,2,13,-11:NO:NO:NO:NO:MS Shell Dlg,)"
                            R"(18,Labels,19,YES,24,2,25,3,69,NO,82,Cells)";
  const std::string dialog9 =
      R"(0,9,0,0,1,0,2,200,3,100,4,YES,5,"Order",6,$15:0:0:255,65,NO,41,NO)";
  const std::string dialog10 =
      R"(0,0,10,0,0,1,0,2,200,3,100,4,YES,5,"Order",6,$15:0:0:255,65,NO,41,NO,73,NO)";

  const std::string tabs2 = tabBounds + R"(,67,1,68,"One",67,2,68,"Two",67,3,68,"Three")";
  const std::string tabs6 = tabBounds + R"(,67,1,68,"One",72,NO,74,NO,67,2,68,"Two",72,YES,74,NO,)"
                                        R"(67,3,68,"Three",72,NO,74,NO)";
  const std::string tabs10 = tabBounds + R"(,67,1,68,"One",72,NO,74,NO,78,YES,79,Leave,80,,)"
                                         R"(67,2,68,"Two",72,YES,74,NO,78,YES,79,,80,,)"
                                         R"(67,3,68,"Three",72,NO,74,NO,78,NO,79,,80,)";

  struct Row {
    int32_t version;
    std::vector<std::string> records;
  };
  // Version 2 adds the macro's pair 45, 3 adds ids, 5 adds markers and with them invisible
  // controls, 6 adds page pairs 72 and 74, 7 adds the dialog's 73, 8 adds the check box's 76, 9
  // adds the array's 77, and 10 adds page pairs 78 to 80. An optional pair also changes the count
  // in front of its record, so both have to be edited together.
  const Row rows[] = {
      {1,
       {"V", "0,9,0,0,1,0,2,200,3,100,4,YES,5,\"Order\",6,$15:0:0:255,65,NO,41,NO", "1," + label,
        "9,13," + check, "4," + scroll, "6,14," + macro, "6," + back, "16,12," + tabs2,
        "7,13," + cells}},
      {2,
       {"V", dialog9, "1," + label, "9,13," + check, "4," + scroll, "6,15," + macro + ",45,Car",
        "6," + back, "16,12," + tabs2, "7,13," + cells}},
      {3,
       {"V", "0,0,9,0,0,1,0,2,200,3,100,4,YES,5,\"Order\",6,$15:0:0:255,65,NO,41,NO",
        "1,1," + label, "9,3,13," + check, "4,5," + scroll, "6,6,15," + macro + ",45,Car",
        "6,7," + back, "16,8,12," + tabs2, "7,9,13," + cells}},
      {5,
       {"V", "0,0,9,0,0,1,0,2,200,3,100,4,YES,5,\"Order\",6,$15:0:0:255,65,NO,41,NO",
        "V,1,1," + label, "V,9,3,13," + check, "I,10,4," + radio, "V,4,5," + scroll,
        "V,6,6,15," + macro + ",45,Car", "V,6,7," + back, "V,16,8,12," + tabs2,
        "V,7,9,13," + cells}},
      {6,
       {"V", "0,0,9,0,0,1,0,2,200,3,100,4,YES,5,\"Order\",6,$15:0:0:255,65,NO,41,NO",
        "V,1,1," + label, "V,9,3,13," + check, "I,10,4," + radio, "V,4,5," + scroll,
        "V,6,6,15," + macro + ",45,Car", "V,6,7," + back, "V,16,8,18," + tabs6,
        "V,7,9,13," + cells}},
      {7,
       {"V", dialog10, "V,1,1," + label, "V,9,3,13," + check, "I,10,4," + radio, "V,4,5," + scroll,
        "V,6,6,15," + macro + ",45,Car", "V,6,7," + back, "V,16,8,18," + tabs6,
        "V,7,9,13," + cells}},
      {8,
       {"V", dialog10, "V,1,1," + label, "V,9,3,14," + check + ",76,NO", "I,10,4," + radio,
        "V,4,5," + scroll, "V,6,6,15," + macro + ",45,Car", "V,6,7," + back, "V,16,8,18," + tabs6,
        "V,7,9,13," + cells}},
      {9,
       {"V", dialog10, "V,1,1," + label, "V,9,3,14," + check + ",76,NO", "I,10,4," + radio,
        "V,4,5," + scroll, "V,6,6,15," + macro + ",45,Car", "V,6,7," + back, "V,16,8,18," + tabs6,
        "V,7,9,14," + cells + ",77,YES"}},
      {10,
       {"V", dialog10, "V,1,1," + label, "V,9,3,14," + check + ",76,NO", "I,10,4," + radio,
        "V,4,5," + scroll, "V,6,6,15," + macro + ",45,Car", "V,6,7," + back, "V,16,8,21," + tabs10,
        "V,7,9,14," + cells + ",77,YES"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.version);
    SetVersion(row.version);
    EXPECT_EQ(BuildDialogInfo2(kq(), def_, false, false), Join(row.records));
  }
}

TEST_F(DialogDescriptionTest, ButtonRecords) {
  OrderDialog();
  struct Case {
    const char* what;
    uint32_t type;
    // A plain function pointer, so the lambdas in the table can't capture anything and must work
    // on the property list they are given.
    void (*setup)(TDialogPropList&);
    const char* pairs;  // after the id; the common pairs up to 29 included
  };
  // The leading number counts the pairs of the whole record. The common text holds ten complete
  // pairs and ends in the key 20, so each row continues with that key's value: "print" has 10 plus
  // 20 and 29, which makes 12.
  const Case cases[] = {
      {"none", kButtonNone, [](TDialogPropList&) {}, "12,{common}-1,29,0"},
      {"none with a macro", kButtonNone,
       [](TDialogPropList& p) {
         // A macro tied to a button of type none makes it a macro button: it is written with type
         // 5 and the macro pairs 34 and 35 instead of type -1.
         SetTiedItemProp(p, kKeyMacro, {0, kLeaveProc, 0});
       },
       "14,{common}5,29,0,34,Leave,35,NO"},
      {"ok", kButtonOk,
       [](TDialogPropList& p) {
         SetTiedItemProp(p, kKeyAllowInvalid, {0, testing::kVxCar, 0});
         SetTiedItemProp(p, kKeyAllowIncomplete, {0, kOddList, 0});
       },
       R"(14,{common}0,29,0,44,Car,45,"Odd,Car:1")"},
      {"ok, only incomplete", kButtonOk,
       [](TDialogPropList& p) {
         SetTiedItemProp(p, kKeyAllowIncomplete, {0, kOddList, 0});
       },
       R"(13,{common}0,29,0,45,"Odd,Car:1")"},
      {"exit checked", kButtonExit, [](TDialogPropList&) {}, "13,{common}2,29,0,30,YES"},
      {"exit unchecked", kButtonExit,
       [](TDialogPropList& p) { SetBooleanProp(p, kKeyExitCheck, false); },
       "13,{common}2,29,0,30,NO"},
      {"help number", kButtonHelp, [](TDialogPropList& p) { SetIntegerProp(p, kKeyHelpID, 7); },
       "14,{common}4,29,0,31,NO,33,7"},
      {"help item", kButtonHelp,
       [](TDialogPropList& p) {
         SetTiedItemProp(p, kKeyHelpAtt, {0, testing::kVxNote, 0});
       },
       "14,{common}4,29,0,31,YES,32,Note"},
      {"help item and number", kButtonHelp,
       [](TDialogPropList& p) {
         // When both are set the help number wins: 31 turns to NO and only the number is written,
         // not the item's name.
         SetTiedItemProp(p, kKeyHelpAtt, {0, testing::kVxNote, 0});
         SetIntegerProp(p, kKeyHelpID, 7);
       },
       "14,{common}4,29,0,31,NO,33,7"},
      {"brief how on F3", kButtonHow,
       [](TDialogPropList& p) {
         SetBooleanProp(p, kKeyBriefHow, true);
         // Pair 29 carries the virtual key code and not the index of the choice. Index 3 is F3,
         // whose code is 114.
         SetChoiceIndex(p, kKeyKey, 3);
       },
       "13,{common}7,29,114,36,YES"},
      {"print", kButtonPrint, [](TDialogPropList&) {}, "12,{common}8,29,0"},
  };
  const std::string common =
      R"(0,0,1,70,2,74,3,93,5,"B",6,$0:0:0:0,7,0,43,0,39,YES,13,-11:NO:NO:NO:NO:MS Shell Dlg,20,)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starting from a fresh definition leaves a single control with id 1, which the "6,1," below
    // and the check in OnlyRecord depend on.
    InitDialogDefinition(def_);
    c.setup(Button(c.type, "B").props);
    std::string want = std::string("6,1,") + c.pairs;
    // The 8 is the length of "{common}". A row without the placeholder would make replace throw,
    // since find would return npos.
    want.replace(want.find("{common}"), 8, common);
    EXPECT_EQ(OnlyRecord(), want);
  }

  // A button drawn as an area has its own kind.
  InitDialogDefinition(def_);
  // Only the kind changes, from 6 to 14. The pairs are those of an ordinary print button.
  SetBooleanProp(Button(kButtonPrint, "B").props, kKeyIsArea, true);
  EXPECT_EQ(OnlyRecord(), "14,1,12," + common + "8,29,0");

  // Back is enabled once an answer has been confirmed.
  InitDialogDefinition(def_);
  Button(kButtonBack, "B");
  std::string disabled = common;
  disabled.replace(disabled.find("39,YES"), 6, "39,NO");
  EXPECT_EQ(OnlyRecord(), "6,1,12," + disabled + "1,29,0");
  // The definition stays as it was and only the engine's state changes, so the enabled state is
  // worked out when the dialog is described. The disabled case must be checked before this push,
  // as nothing here takes it back.
  inference::PushBackStackOK(kq());
  EXPECT_EQ(OnlyRecord(), "6,1,12," + common + "1,29,0");
}

// Version 1 leaves out both allow pairs even though the items are tied. From version 2 they come
// as 44 and 45 and raise the count from 14 to 16.
TEST_F(DialogDescriptionTest, MacroAllowPairsFromVersionTwo) {
  TDialogControl& macro = Button(kButtonMacro, "M");
  SetTiedItemProp(macro.props, kKeyMacro, {0, kLeaveProc, 0});
  SetTiedItemProp(macro.props, kKeyAllowInvalid, {0, testing::kVxCar, 0});
  SetTiedItemProp(macro.props, kKeyAllowIncomplete, {0, testing::kVxSize, 0});
  const std::string common =
      R"(0,0,1,70,2,74,3,93,5,"M",6,$0:0:0:0,7,0,43,0,39,YES,13,-11:NO:NO:NO:NO:MS Shell Dlg,)"
      R"(20,5,29,0,34,Leave,35,NO)";
  SetVersion(1);
  EXPECT_EQ(OnlyRecord(), "6,14," + common);
  SetVersion(2);
  EXPECT_EQ(OnlyRecord(), "6,16," + common + ",44,Car,45,Size");
}

TEST_F(DialogDescriptionTest, RecordsOfTheOtherKinds) {
  struct Case {
    const char* what;
    // The setup takes the whole fixture because the controls differ in kind and size and have to
    // be created through Add and Top.
    void (*setup)(DialogDescriptionTest&);
    const char* record;
  };
  const Case cases[] = {
      {"list hiding invalid values",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindList, 1, 2, 64, 64);
         SetTiedItemProp(c.props, kKeyTiedItem, {0, testing::kVxExtras, 0});
         SetChoiceIndex(c.props, kKeyStyle, 1);
         SetIntegerProp(c.props, kKeyMultiSelMin, 1);
         SetIntegerProp(c.props, kKeyMultiSelMax, 70000);
         SetBooleanProp(c.props, kKeyMultiExcludeGrey, true);
         // Pair 40 is not simply the chosen index: 2 is written as 2, but 1 in the next case is
         // written as 0.
         SetChoiceIndex(c.props, kKeyExcludeMode, 2);
       },
       "3,1,14,0,1,1,2,2,65,3,66,7,0,43,0,13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Extras,19,NO,"
       "20,1,21,1,22,70000,23,YES,40,2"},
      {"list allowing invalid values",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindList, 1, 2, 64, 64);
         SetTiedItemProp(c.props, kKeyTiedItem, {0, testing::kVxExtras, 0});
         SetChoiceIndex(c.props, kKeyExcludeMode, 1);
       },
       "3,1,14,0,1,1,2,2,65,3,66,7,0,43,0,13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Extras,19,NO,"
       "20,0,21,0,22,255,23,NO,40,0"},
      {"horizontal scroll bar keeps its bounds",
       [](DialogDescriptionTest& t) {
         // Here 80 x 17 is described with the same edges, 90 and 37, as the 17 x 80 vertical bar
         // of the Order dialog, because only the vertical one is turned.
         TDialogControl& c = t.Add(t.Top(), kControlKindNumeric, 10, 20, 80, 17, 1);
         SetTiedItemProp(c.props, kKeyNumericTiedItem, {0, testing::kVxSize, 0});
         SetIntegerProp(c.props, kKeyScrollRangeMin, -70000);
         SetBooleanProp(c.props, kKeyHasBorder, false);
         // Each byte differs, so a wrong byte order would show: 0x00030201 must come out as
         // $1:2:3:0.
         SetColourProp(c.props, kKeyColor, 0x00030201);
         SetColourProp(c.props, kKeyTextColor, 0x00060504);
       },
       "4,1,15,0,10,1,20,2,90,3,37,7,0,43,0,13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Size,19,NO,"
       "20,1,21,-70000,22,100,75,NO,6,$1:2:3:0,11,$4:5:6:0"},
      {"date",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindDate, 1, 2, 64, 24);
         SetTiedItemProp(c.props, kKeyDateTiedItem, {0, testing::kVxSize, 0});
         SetChoiceIndex(c.props, kKeyDateMode, 1);
         SetBooleanProp(c.props, kKeyObligatory, false);
       },
       "5,1,10,0,1,1,2,2,65,3,26,7,0,43,0,13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Size,19,NO,81,1"},
      {"hot spot with an unknown value",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindHotSpot, 1, 2, 48, 48);
         SetTiedItemProp(c.props, kKeyTiedItem, {0, testing::kVxCar, 0});
         // Car has no value with id 12345, so pair 26 is left empty. The stored text "Gone" is not
         // used in its place.
         SetValueProp(c.props, kKeyValue, "Gone", 12345);
         SetBooleanProp(c.props, kKeyShowBorder, true);
         SetBooleanProp(c.props, kKeyShowOutline, true);
       },
       "8,1,10,0,1,1,2,2,49,3,50,7,0,43,0,18,Car,19,NO,20,3,26,"},
      {"check box of a numeric object: no value pair",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindCheckBox, 1, 2, 64, 16);
         SetTiedItemProp(c.props, kKeyTiedItem, {0, testing::kVxSize, 0});
         SetValueProp(c.props, kKeyValue, "Big", 2);
         SetStringProp(c.props, kKeyCaption, "Big");
         SetColourProp(c.props, kKeyColor, 0);
         SetColourProp(c.props, kKeyTextColor, 0);
         // The property is added before it is set. The Order dialog's check box has none and is
         // described with 76,NO.
         AddProperty(c.props, "Extra", kKeyCheckBoxExtra, kDlgPropBoolean, false, false);
         SetBooleanProp(c.props, kKeyCheckBoxExtra, true);
       },
       R"(9,1,13,0,1,1,2,2,65,3,18,5,"Big",6,$0:0:0:0,7,0,43,0,11,$0:0:0:0,)"
       "13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Size,60,NO,76,YES"},
      {"array value of a numeric array: no pair 77",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindArray, 1, 2, 64, 24);
         // The colon forces quotes around the name in pair 82, while the plain "Rows" of the next
         // case has none.
         c.name = "Grid:cells";
         SetTiedItemProp(c.props, kKeyArrayTiedItem, {0, testing::kVxGrid, 0});
         SetBooleanProp(c.props, kKeyIsPassword, true);
       },
       R"(7,1,13,0,1,1,2,2,65,3,26,7,0,43,0,13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Grid,19,YES,)"
       R"(24,1,25,1,69,YES,82,"Grid:cells")"},
      {"array list",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindArrayList, 1, 2, 64, 64);
         c.name = "Rows";
         SetTiedItemProp(c.props, kKeyArrayTiedItem, {0, testing::kVxLabels, 0});
         SetTiedItemProp(c.props, kKeyIndexVariable, {0, kOddList, 0});
         SetBooleanProp(c.props, kKeyMultiSel, true);
       },
       R"(11,1,13,0,1,1,2,2,65,3,66,7,0,43,0,13,-11:NO:NO:NO:NO:MS Shell Dlg,18,Labels,19,YES,)"
       R"(20,0,27,"Odd,Car:1",28,YES,82,Rows)"},
      {"object list",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindUSCList, 1, 2, 128, 96);
         SetTiedItemProp(c.props, kKeyGridTiedItem, {0, testing::kVxBoat, 0});
         SetColourProp(c.props, kKeyColor, 0x00FF0000);
         SetBooleanProp(c.props, kKeyHasCaption, false);
         SetBooleanProp(c.props, kKeyDynamicVals, false);
       },
       R"(15,1,14,0,1,1,2,2,129,3,98,6,$0:0:255:0,7,0,43,0,13,-11:NO:NO:NO:NO:MS Shell Dlg,)"
       R"(18,Boat,61,,62,"",63,NO,64,YES,71,NO)"},
      {"image without a picture",
       [](DialogDescriptionTest& t) {
         TDialogControl& c = t.Add(t.Top(), kControlKindImage, 1, 2, 48, 48);
         // The path holds one backslash, which is written unchanged, while its quotes are doubled.
         // A path alone doesn't count as a picture: 14 stays NO and there is no handle pair,
         // although OnlyRecord asks for handles.
         SetStringProp(c.props, kKeyImagePath, "c:\\a \"b\".bmp");
         SetColourProp(c.props, kKeyTransparentColor, 0x00010203);
         SetChoiceIndex(c.props, kKeyDrawMode, 1);
       },
       R"(2,1,11,0,1,1,2,2,49,3,50,7,0,43,0,14,NO,15,"c:\a ""b"".bmp",16,NO,17,$3:2:1:0,20,1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InitDialogDefinition(def_);
    c.setup(*this);
    EXPECT_EQ(OnlyRecord(), c.record);
  }
}

TEST_F(DialogDescriptionTest, UntiedControlsAreLeftOutWithTheirMarkers) {
  OrderDialog();
  // These are the kinds that need a tied item to be described. A marker left behind without its
  // record would shift the fields after it, so the text must equal the dialog's record alone.
  const uint8_t tiedKinds[] = {kControlKindList,  kControlKindNumeric,   kControlKindDate,
                               kControlKindArray, kControlKindHotSpot,   kControlKindCheckBox,
                               kControlKindRadio, kControlKindArrayList, kControlKindUSCList};
  for (uint8_t kind : tiedKinds) Add(Top(), kind, 0, 0, 10, 10);
  const std::string dialog =
      R"(V,0,0,10,0,0,1,0,2,200,3,100,4,YES,5,"Order",6,$15:0:0:255,65,NO,41,NO,73,NO)";
  EXPECT_EQ(BuildDialogInfo2(kq(), def_, false, false), dialog);
  SetVersion(4);
  EXPECT_EQ(BuildDialogInfo2(kq(), def_, false, false),
            R"(V,0,0,9,0,0,1,0,2,200,3,100,4,YES,5,"Order",6,$15:0:0:255,65,NO,41,NO)");
  // A runtime type without a writer, or a record of another type, declines.
  std::string out;
  // The first call has a kind with no writer, the second a button kind with a text record. Both
  // must leave the output untouched, so that a caller can drop the control without cleaning up.
  EXPECT_FALSE(WriteControlInfo2(kq(), kRtGrid, TDialog_Text{}, out));
  EXPECT_FALSE(WriteControlInfo2(kq(), kRtButton, TDialog_Text{}, out));
  EXPECT_EQ(out, "");
}

TEST_F(DialogDescriptionTest, PictureHandlesOnlyWhenAskedFor) {
  TDialogControl& image = Add(Top(), kControlKindImage, 1, 2, 48, 48);
  std::string error;
  // Stops the test on failure, since the handle is dereferenced right after. The 12 pixels are the
  // 4 x 3 the bitmap needs.
  ASSERT_TRUE(LoadPicture(testing::WriteRgbBmp(4, 3, std::vector<uint32_t>(12, 0x336699)),
                          *GetImageProp(image.props, kKeyImage), error))
      << error;
  // The id is only known at run time, so the expected text is put together from it.
  const uint32_t handle = GetImageProp(image.props, kKeyImage)->handle->Id();
  const std::string pairs =
      ",0,1,1,2,2,49,3,50,7,0,43,0,14,YES,15,\"\",16,NO,17,$255:255:255:0,20,0";
  EXPECT_EQ(OnlyRecord(), "2,1,12" + pairs + ",37," + std::to_string(handle));
  const std::string plain = BuildDialogInfo2(kq(), def_, false, false);
  // The image is the only control and so the last record, which is why the text from its marker to
  // the end is the whole record. It has 11 pairs where the one with a handle has 12.
  EXPECT_EQ(plain.substr(plain.find(",V,2,")), ",V,2,1,11" + pairs);
}

TEST_F(DialogDescriptionTest, OnlyDirtyAfterAFullDescription) {
  OrderWithControls();
  const std::string full = BuildDialogInfo2(kq(), def_, false, false);
  // With no marks left, the changed-only description shrinks to the dialog's own record, which is
  // sent even when nothing has changed.
  ClearDialogChangedMarks(def_);
  const std::string dialog =
      R"(V,0,0,10,0,0,1,0,2,200,3,100,4,YES,5,"Order",6,$15:0:0:255,65,NO,41,NO,73,NO)";
  EXPECT_EQ(BuildDialogInfo2(kq(), def_, false, true), dialog);

  // The array on the second page changes: the tab control comes with it.
  TDialogControl& cells = *FindControl(def_, 9);
  SetIntegerProp(cells.props, kKeyDim1, 4);
  MarkControlChanged(def_, 9);
  const std::string dirty = BuildDialogInfo2(kq(), def_, false, true);
  // Cuts the tab control's record, with its leading comma, out of the full text. It must reappear
  // unchanged, because the tab control itself was not edited and comes only as the holder of the
  // changed page.
  const std::string tabs =
      full.substr(full.find(",V,16,8,"), full.find(",V,7,9,") - full.find(",V,16,8,"));
  EXPECT_EQ(dirty, dialog + tabs +
                       ",V,7,9,14,0,5,1,5,2,69,3,29,7,0,43,2,13,-11:NO:NO:NO:NO:MS Shell Dlg,"
                       "18,Labels,19,YES,24,4,25,3,69,NO,82,Cells,77,YES");
  ClearDialogChangedMarks(def_);
  EXPECT_EQ(BuildDialogInfo2(kq(), def_, false, true), dialog);
}

TEST_F(DialogDescriptionTest, Encoders) {
  EXPECT_EQ(YesNoText(true), "YES");
  EXPECT_EQ(YesNoText(false), "NO");
  // The bytes run from the lowest up: 0x11, 0x22 and 0x33 are 17, 34 and 51.
  EXPECT_EQ(ColourText(0x00332211), "$17:34:51:0");
  EXPECT_EQ(ColourText(0xFF00000F), "$15:0:0:255");

  TDialogFont font;
  font.height = -11;
  font.weight = 700;
  font.italic = 1;
  font.faceName = "Arial";
  EXPECT_EQ(FontPairText(font), "-11:YES:YES:NO:NO:Arial");
  font.height = 70000;  // held in full
  // One below the weight that counts as bold, so the first flag turns to NO.
  font.weight = 699;
  font.italic = 0;
  font.underline = 1;
  font.strikeOut = 1;
  // Commas and colons are dropped from a face name rather than quoted, because colons separate the
  // parts of the font pair.
  font.faceName = "Odd,Face:Name";  // would shift the fields after it
  EXPECT_EQ(FontPairText(font), "70000:NO:NO:YES:YES:OddFaceName");

  std::string bounds;
  // The arguments are the four edges, and each pair is written with a comma in front so that it
  // can follow other text.
  WriteBoundsPairs(-5, 7, 100000, 107, bounds);
  EXPECT_EQ(bounds, ",0,-5,1,7,2,100000,3,107");
  EXPECT_EQ(TagPairText(3), "43,3");

  // A name is quoted only when it needs it, as with a comma or a colon, and quotes inside it are
  // then doubled.
  EXPECT_EQ(RawNameText("Plain name"), "Plain name");
  EXPECT_EQ(RawNameText("a,b"), "\"a,b\"");
  EXPECT_EQ(RawNameText("a:\"b\""), "\"a:\"\"b\"\"\"");
  EXPECT_EQ(ItemNameText(kq(), kb::TItemId{0, testing::kVxCar, 0}), "Car");
  EXPECT_EQ(ItemNameText(kq(), static_cast<uint32_t>(kGoProc)), "\"Go,On:Now\"");
  // Neither 0 nor an unknown number is an error: both give an empty name, so the field keeps its
  // place in the record.
  EXPECT_EQ(ItemNameText(kq(), 0u), "");
  EXPECT_EQ(ItemNameText(kq(), 999u), "");
  // Value names are quoted even when plain, unlike item names, but an unknown value gives nothing
  // at all, not an empty pair of quotes.
  EXPECT_EQ(ValueNameText(kq(), {0, testing::kVxCar, 0}, CarValueId(3)), "\"Green\"");
  EXPECT_EQ(ValueNameText(kq(), {0, testing::kVxCar, 0}, 12345), "");
}

TEST_F(DialogDescriptionTest, PageCaptionsAreExpanded) {
  // The part in braces is evaluated when the dialog is described, giving Sum 1,2. Its comma does
  // no harm there, since the caption is quoted.
  const std::vector<std::string> captions = {"Sum {'1,2'}"};
  const int32_t id = AddControl(&def_.props, Top(), 0, "", kControlKindTab);
  InitTabControlProps(FindControlRecord(Top(), id)->props, captions);
  // Below version 6 a page has just its number and caption, so the count is 6 + 2 = 8. The control
  // was never sized, hence the zero edges.
  SetVersion(5);
  EXPECT_EQ(OnlyRecord(), R"(16,1,8,0,0,1,0,2,0,3,0,66,1,70,1,67,1,68,"Sum 1,2")");
}

}  // namespace
}  // namespace kq::dialogs
