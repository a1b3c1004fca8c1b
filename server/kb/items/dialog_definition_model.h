// The dialog definition of a dialog item: the dialog's property list, whose
// "Controls" property holds the controls, each with its own property list; a
// tab control's "TabSheets" property holds pages with controls of their own.
// Types only, kept beside the item table, which holds and frees them; their
// namespace is the dialogs', whose operations they serve (dialog_props.h and
// dialog_def.h; the block reader in dialog_block.h, all in server/dialogs).
//
// Lists are vectors, so a copy is deep and never shares a value with its
// source, and destroying a definition frees everything in it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/display_metrics.h"
#include "platform/picture.h"
#include "server/kb/items/item_id.h"

namespace kq::dialogs {

// Property types (`TDialogPropType`).
enum : uint8_t {
  kDlgPropInteger = 0,
  kDlgPropReal = 1,
  kDlgPropString = 2,
  kDlgPropBoolean = 3,
  kDlgPropColour = 4,
  kDlgPropFont = 5,
  kDlgPropChoice = 6,
  kDlgPropImage = 7,
  kDlgPropControlList = 8,
  kDlgPropTiedItem = 9,
  kDlgPropValue = 10,
  kDlgPropTabPages = 11,
};

// Property keys.
enum : uint8_t {
  kKeyLeft = 0,
  kKeyTop = 1,
  kKeyWidth = 2,
  kKeyHeight = 3,
  kKeyHasCaption = 4,
  kKeyCaption = 5,
  kKeyColor = 6,
  kKeyOldConstraints = 7,
  kKeyTabNo = 8,
  kKeyBorderStyle = 9,
  kKeyBkgndStyle = 10,
  kKeyJustification = 11,
  kKeyTextColor = 12,
  kKeyBorderColor = 13,
  kKeyFont = 14,
  kKeyTiedItem = 15,
  kKeyObligatory = 16,
  kKeyStyle = 19,
  kKeyMultiSelMin = 20,
  kKeyMultiSelMax = 21,
  kKeyMultiExcludeGrey = 22,
  kKeyExcludeMode = 23,
  kKeyButtonType = 24,
  kKeyVisible = 25,
  kKeyAllowInvalid = 26,
  kKeyAllowIncomplete = 27,
  kKeyExitCheck = 28,
  kKeyHelpAtt = 29,
  kKeyHelpID = 30,
  kKeyMacro = 31,
  kKeyMacroAutoOK = 32,
  kKeyBriefHow = 33,
  kKeyKey = 34,
  kKeyImage = 35,
  kKeyDrawMode = 36,
  kKeyIsTransparent = 37,
  kKeyTransparentColor = 38,
  kKeyImagePath = 39,
  kKeyNumericTiedItem = 40,
  kKeyNumericStyle = 41,
  kKeyScrollRangeMin = 42,
  kKeyScrollRangeMax = 43,
  kKeyDateTiedItem = 44,
  kKeySelectableGrey = 46,
  kKeyValue = 47,
  kKeyGridTiedItem = 48,
  kKeyArrayTiedItem = 49,
  kKeyDim1 = 50,
  kKeyDim2 = 51,
  kKeyIndexVariable = 52,
  kKeyMultiSel = 53,
  kKeyShowOutline = 54,
  kKeyShowBorder = 55,
  kKeyControls = 56,
  kKeyActiveSheet = 57,
  kKeyLabelExtra = 58,
  kKeyTabSheets = 59,
  kKeyIsPassword = 60,
  kKeyCentered = 61,
  kKeyDynamicVals = 62,
  kKeyOnEnter = 63,
  kKeyOnExit = 64,
  kKeyOnCanExit = 65,
  kKeyHasBorder = 66,
  kKeyIsArea = 67,
  kKeyCheckBoxExtra = 68,
  kKeyMultiLine = 69,
  kKeyInitialUpdates = 70,
  kKeyWebPage = 71,
  kKeyStartTab = 73,
  kKeyPageOnEnter = 74,
  kKeyPageOnExit = 75,
  kKeyDateMode = 76,
};

inline constexpr uint8_t kControlKindTab = 13;

// Longest texts the records keep.
inline constexpr size_t kDialogTextMax = 255;  // names, captions, choices, value texts
inline constexpr size_t kControlNameMax = 40;  // control names
inline constexpr size_t kFontFaceMax = 31;     // font face names

struct TDialogControl;
struct TDialogTabPage;

// A font property's value: a Windows LOGFONT.
using TDialogFont = platform::LogFont;

// A picture: the BMP bytes it was loaded from (a valid BMP image, checked
// when loaded) and its size in pixels. dialog_picture.h makes and loads them.
struct TDialogPicture {
  std::string bmp;  // as stored
  int32_t width = 0;
  int32_t height = 0;
  platform::PictureRef image;  // decoded from `bmp`
  // The bitmap handle clients are given, registered while a copy of the
  // definition holds the picture; none for the blank picture.
  platform::PictureHandleRef handle;

  // The image is decoded from the bytes, so equal bytes are equal pictures.
  bool operator==(const TDialogPicture& other) const {
    return bmp == other.bmp && width == other.width && height == other.height;
  }
};

struct TDialogProp {
  uint32_t id = 0;
  std::string name;  // at most 255
  uint8_t key = 0;
  uint8_t type = kDlgPropInteger;
  uint32_t valueSize = 0;  // bytes of the value as the type gives it; length + 1 for text
  uint8_t shown = 0;
  uint8_t isEvent = 0;
  uint8_t kindMask = 0;  // tied items: the kinds of item the property may be tied to

  // The value, in the member(s) its type uses.
  int32_t integer = 0;  // integer, colour, value number
  double real = 0;
  std::string text;  // string, value text (at most 255)
  bool boolean = false;
  TDialogFont font;
  std::vector<std::string> choices;  // each at most 255
  uint32_t selectedChoice = 0;       // 0-based; see ChoiceText / SelectChoiceByText
  TDialogPicture picture;
  kb::TItemId tiedItem;                  // tied item; the value's item
  std::vector<TDialogControl> controls;  // control list
  std::vector<TDialogTabPage> pages;     // tab-page list

  // Every field, the whole identity of the tied item included (dialog_props.cpp).
  bool operator==(const TDialogProp& other) const;
};

using TDialogPropList = std::vector<TDialogProp>;

struct TDialogControl {
  int32_t id = 0;
  std::string name;  // at most 40
  uint8_t kind = 0;
  TDialogPropList props;
  bool changed = false;

  bool operator==(const TDialogControl&) const = default;
};

// The three page bytes are the page's visible, allow-blank and allow-invalid
// flags as the value readers name them; only pageFlag is stored.
struct TDialogTabPage {
  std::string caption;  // at most 255
  uint8_t pageFlag = 1;
  uint8_t pageState1 = 0;
  uint8_t pageState2 = 0;
  std::vector<TDialogControl> controls;
  TDialogPropList props;  // keys 74 and 75

  bool operator==(const TDialogTabPage&) const = default;
};

struct TDialogDef {
  std::string name;         // at most 255
  std::string description;  // at most 255
  TDialogPropList props;    // the dialog's own properties; key 56 holds the controls
  bool changed = false;

  bool operator==(const TDialogDef&) const = default;
};

}  // namespace kq::dialogs
