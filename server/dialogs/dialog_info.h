// A dialog flattened for its description: one header for the dialog and one
// node per control, in depth-first order (each control before the controls on
// its pages), each node holding a record of the control's runtime type with
// absolute coordinates and the values the description writers need read out
// of the property lists. Built for one description and dropped after it.
//
// Numbers are held in 32 bits and written in full, so a scroll range of
// 100000 stays 100000; texts are cut to the lengths the clients were given.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "server/kb/items/dialog_definition_model.h"

namespace kq {
struct tKqinstance;
}

namespace kq::dialogs {

// Runtime types (`TDialogInfoNode::type`).
enum : uint16_t {
  kRtNone = 0,
  kRtText = 2,
  kRtBitmap = 3,
  kRtList = 4,
  kRtButton = 5,
  kRtNumeric = 6,
  kRtDate = 7,
  kRtArray = 9,
  kRtHotSpot = 10,
  kRtCheckBox = 11,
  kRtRadio = 12,
  kRtArrayList = 13,
  kRtGrid = 14,     // known to readers; never produced
  kRtNewGrid = 15,  // known to readers; never produced
  kRtUSCList = 16,
  kRtTabControl = 17,
};

// Lengths of the texts the records keep.
inline constexpr size_t kInfoNameMax = 40;
inline constexpr size_t kInfoCaptionMax = 100;
inline constexpr size_t kInfoPathMax = 255;

// The runtime type of a definition kind; kRtNone for kinds without one.
uint16_t MapControlKind(uint8_t kind);

// A page of a tab control, an entry of the header's tab list, or a property of
// an object list; the meaning of a to g depends on the list.
struct TDialogTabEntry {
  std::string name;
  uint32_t a = 0;
  uint32_t b = 0;
  uint8_t c = 0;
  uint8_t d = 0;
  uint8_t e = 0;
  uint32_t f = 0;
  uint32_t g = 0;

  bool operator==(const TDialogTabEntry&) const = default;
};

// The fields every record starts with. Coordinates are absolute.
struct TDialogRecordHead {
  int32_t marker = 0;  // property 58; 256 for pictures
  int32_t id = 0;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t tabNo = 0;
  uint32_t pageTag = 0;  // 0 for top-level controls
};

struct TDialog_Text {
  TDialogRecordHead head;
  uint32_t borderStyle = 0;
  uint32_t bkgndStyle = 0;
  uint32_t justification = 0;
  uint32_t colour = 0;
  uint32_t textColour = 0;
  uint32_t borderColour = 0;
  TDialogFont font;
  std::string caption;  // whole
  bool visible = true;
};

struct TDialog_Bitmap {
  TDialogRecordHead head;
  bool hasPicture = false;  // wider or higher than 1 pixel
  bool isTransparent = false;
  uint32_t transparentColour = 0;
  uint32_t drawMode = 0;
  std::string imagePath;
  uint32_t bitmapHandle = 0;   // a platform picture id, owned by the definition
  uint32_t paletteHandle = 0;  // no palettes: always 0
  bool visible = true;
};

struct TDialog_List {
  TDialogRecordHead head;
  kb::TItemId tiedItem;
  bool obligatory = false;
  uint32_t style = 0;
  TDialogFont font;
  int32_t multiSelMin = 0;
  int32_t multiSelMax = 0;
  uint32_t flags = 0;        // bit 0: MultiExcludeGrey
  uint32_t excludeMode = 0;  // 1 show, 2 allow, 3 hide invalid values
  bool visible = true;
};

// Button types (the index of the ButtonType choice); a None button with a
// tied macro becomes a macro button.
enum : uint32_t {
  kButtonNone = 0,
  kButtonOk = 1,
  kButtonBack = 2,
  kButtonExit = 3,
  kButtonAgain = 4,
  kButtonHelp = 5,
  kButtonMacro = 6,
  kButtonSave = 7,
  kButtonHow = 8,
  kButtonPrint = 9,
};

struct TDialog_Button {
  TDialogRecordHead head;
  std::string caption;
  uint32_t buttonType = kButtonNone;
  uint32_t flags = 0;
  uint32_t a = 0;  // item ids or the help id, by button type
  uint32_t b = 0;
  uint32_t c = 0;
  bool visible = false;
  bool isArea = false;
  uint32_t backColour = 0;
  TDialogFont font;
  uint32_t keyCode = 0;  // 0, or the virtual-key code of F1 to F10
};

struct TDialog_Numeric {
  TDialogRecordHead head;
  kb::TItemId tiedItem;
  bool obligatory = false;
  uint32_t style = 0;  // 0 edit box, 1 horizontal, 2 vertical scroll bar
  int32_t scrollMin = 0;
  int32_t scrollMax = 0;
  TDialogFont font;
  bool visible = true;
  bool hasBorder = false;
  uint32_t colour = 0;
  uint32_t textColour = 0;
};

struct TDialog_Date {
  TDialogRecordHead head;
  kb::TItemId tiedItem;
  bool obligatory = false;
  TDialogFont font;
  bool visible = true;
  uint32_t dateMode = 0;
};

struct TDialog_Arr {
  TDialogRecordHead head;
  std::string name;  // the control's name
  kb::TItemId tiedItem;
  int32_t dim1 = 0;
  int32_t dim2 = 0;
  bool obligatory = false;
  TDialogFont font;
  bool isPassword = false;
  bool visible = true;
  bool multiLine = false;
};

struct TDialog_HotSpot {
  TDialogRecordHead head;
  kb::TItemId tiedItem;
  bool obligatory = false;
  uint32_t flags = 0;  // bit 0 ShowBorder, bit 1 ShowOutline
  int32_t valueNumber = 0;
  std::string valueText;
  bool visible = true;
};

struct TDialog_CheckBox {
  TDialogRecordHead head;
  kb::TItemId tiedItem;
  uint32_t textColour = 0;
  uint32_t colour = 0;
  TDialogFont font;
  std::string caption;
  bool selectableGrey = false;
  bool visible = true;
  int32_t valueNumber = 0;  // only for a tied list object
  std::string valueText;
  bool flag68 = false;
};

struct TDialog_Radio {
  TDialogRecordHead head;
  kb::TItemId tiedItem;
  bool obligatory = false;
  uint32_t textColour = 0;
  uint32_t colour = 0;
  TDialogFont font;
  std::string caption;
  int32_t valueNumber = 0;
  std::string valueText;
  bool visible = true;
};

struct TDialog_ArrLst {
  TDialogRecordHead head;
  std::string name;  // the control's name
  kb::TItemId tiedItem;
  kb::TItemId indexVariable;
  bool obligatory = false;
  TDialogFont font;
  uint32_t style = 0;
  bool multiSel = false;
  bool visible = true;
};

struct TDialog_USCList {
  TDialogRecordHead head;
  uint32_t colour = 0;
  TDialogFont font;
  kb::TItemId tiedItem;
  std::vector<TDialogTabEntry> properties;  // left empty by the flattening
  std::string sortOn;                       // left empty by the flattening
  bool hasCaption = false;
  bool sortAscending = false;
  bool visible = true;
  bool dynamicVals = true;
};

// Only in untabbed mode; its head has no page tag.
struct TDialog_TabCtl {
  TDialogRecordHead head;
  std::vector<TDialogTabEntry> pages;
  bool visible = true;
  int32_t activeSheet = 0;
};

using TDialogRecord =
    std::variant<TDialog_Text, TDialog_Bitmap, TDialog_List, TDialog_Button, TDialog_Numeric,
                 TDialog_Date, TDialog_Arr, TDialog_HotSpot, TDialog_CheckBox, TDialog_Radio,
                 TDialog_ArrLst, TDialog_USCList, TDialog_TabCtl>;

struct TDialogInfoNode {
  int32_t id = 0;
  uint16_t type = kRtNone;
  TDialogRecord record;
};

struct TDialogInfoHeader {
  uint32_t version = 256;
  std::string name;
  std::string description;
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool hasCaption = false;
  std::string caption;
  uint32_t colour = 0;
  bool isTabbed = false;
  std::vector<TDialogTabEntry> tabs;  // tabbed mode: the pages of top-level tab controls
  bool oldConstraints = false;
  bool hasCanExit = false;
  std::vector<TDialogInfoNode> nodes;
};

// Flattens the definition into `header` (emptied first). Tabbed mode lists
// the pages of top-level tab controls in the header and places their
// controls at absolute positions, leaving the tab controls out; untabbed
// mode keeps tab controls as records and numbers all their pages. Only-changed
// mode keeps the controls whose changed mark is set, with the tab controls
// that hold them.
void FlattenDialogControls(tKqinstance& kq, TDialogInfoHeader& header, TDialogDef& def, bool tabbed,
                           bool onlyChanged);

// The record's visible field; false for runtime types without a record.
bool IsRuntimeRecordVisible(uint16_t type, const TDialogRecord* record);

// The head of any record.
const TDialogRecordHead& RecordHead(const TDialogRecord& record);

void FreeDialogInfo(TDialogInfoHeader& header);

}  // namespace kq::dialogs
