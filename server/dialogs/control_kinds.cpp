/*
 * Builds the property lists of new dialogs and controls from templates. One table gives each key
 * its name, type and shown flag, one switch gives it its default, and each kind has an Init
 * function that names its keys in order. CreateControl ties these together: it adds the control to
 * a list, fills its properties by kind, applies the style variant, then chooses a size and moves
 * the control to fit inside its parent. A property has to be added before its value, choices or
 * kind mask can be set.
 */
#include "server/dialogs/control_kinds.h"

#include <initializer_list>

#include "platform/display_metrics.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"

namespace kq::dialogs {
namespace {

// Marks a colour as a system colour: the high byte is 0xFF and the low bits carry the colour's
// index, so index 6 is stored as 0xFF000006. A plain colour has a high byte of zero.
constexpr int32_t kSysColour = static_cast<int32_t>(0xFF000000u);

// How the templates create each key: name, type and shown flag. Keys that no
// template creates are absent.
struct TemplateKey {
  uint8_t key;
  const char* name;
  uint8_t type;
  bool shown;
};

// Names are not unique: five keys are called "TiedItem" and two "Style", because their masks or
// choices differ by control. Code must look properties up by key, not by name.
constexpr TemplateKey kTemplateKeys[] = {
    {kKeyLeft, "Left", kDlgPropInteger, true},
    {kKeyTop, "Top", kDlgPropInteger, true},
    {kKeyWidth, "Width", kDlgPropInteger, true},
    {kKeyHeight, "Height", kDlgPropInteger, true},
    {kKeyHasCaption, "HasCaption", kDlgPropBoolean, true},
    {kKeyCaption, "Caption", kDlgPropString, true},
    {kKeyColor, "Color", kDlgPropColour, true},
    {kKeyOldConstraints, "OldConstraints", kDlgPropBoolean, false},
    {kKeyTabNo, "TabNo", kDlgPropInteger, true},
    {kKeyBorderStyle, "BorderStyle", kDlgPropChoice, true},
    {kKeyBkgndStyle, "BkgndStyle", kDlgPropChoice, true},
    {kKeyJustification, "Justification", kDlgPropChoice, true},
    {kKeyTextColor, "TextColor", kDlgPropColour, true},
    {kKeyBorderColor, "BorderColor", kDlgPropColour, true},
    {kKeyFont, "Font", kDlgPropFont, true},
    {kKeyTiedItem, "TiedItem", kDlgPropTiedItem, true},
    {kKeyObligatory, "Obligatory", kDlgPropBoolean, true},
    {kKeyStyle, "Style", kDlgPropChoice, false},
    {kKeyMultiSelMin, "MultiSelMin", kDlgPropInteger, true},
    {kKeyMultiSelMax, "MultiSelMax", kDlgPropInteger, true},
    {kKeyMultiExcludeGrey, "MultiExcludeGrey", kDlgPropBoolean, true},
    {kKeyExcludeMode, "ExcludeMode", kDlgPropChoice, true},
    {kKeyButtonType, "ButtonType", kDlgPropChoice, true},
    {kKeyVisible, "Visible", kDlgPropBoolean, true},
    {kKeyAllowInvalid, "AllowInvalid", kDlgPropTiedItem, true},
    {kKeyAllowIncomplete, "AllowIncomplete", kDlgPropTiedItem, true},
    {kKeyExitCheck, "ExitCheck", kDlgPropBoolean, true},
    {kKeyHelpAtt, "HelpAtt", kDlgPropTiedItem, true},
    {kKeyHelpID, "HelpID", kDlgPropInteger, true},
    {kKeyMacro, "Macro", kDlgPropTiedItem, true},
    {kKeyMacroAutoOK, "MacroAutoOK", kDlgPropBoolean, true},
    {kKeyBriefHow, "BriefHow", kDlgPropBoolean, true},
    {kKeyKey, "Key", kDlgPropChoice, true},
    {kKeyImage, "Image", kDlgPropImage, true},
    {kKeyDrawMode, "DrawMode", kDlgPropChoice, true},
    {kKeyIsTransparent, "IsTransparent", kDlgPropBoolean, true},
    {kKeyTransparentColor, "TransparentColor", kDlgPropColour, true},
    {kKeyImagePath, "ImagePath", kDlgPropString, true},
    {kKeyNumericTiedItem, "TiedItem", kDlgPropTiedItem, true},
    {kKeyNumericStyle, "Style", kDlgPropChoice, false},
    {kKeyScrollRangeMin, "ScrollRangeMin", kDlgPropInteger, true},
    {kKeyScrollRangeMax, "ScrollRangeMax", kDlgPropInteger, true},
    {kKeyDateTiedItem, "TiedItem", kDlgPropTiedItem, true},
    {kKeySelectableGrey, "SelectableGrey", kDlgPropBoolean, true},
    {kKeyValue, "Value", kDlgPropValue, true},
    {kKeyGridTiedItem, "TiedItem", kDlgPropTiedItem, true},
    {kKeyArrayTiedItem, "TiedItem", kDlgPropTiedItem, true},
    {kKeyDim1, "Dim1", kDlgPropInteger, true},
    {kKeyDim2, "Dim2", kDlgPropInteger, true},
    {kKeyIndexVariable, "IndexVariable", kDlgPropTiedItem, true},
    {kKeyMultiSel, "MultiSel", kDlgPropBoolean, true},
    {kKeyShowOutline, "ShowOutline", kDlgPropBoolean, true},
    {kKeyShowBorder, "ShowBorder", kDlgPropBoolean, true},
    {kKeyControls, "Controls", kDlgPropControlList, false},
    {kKeyActiveSheet, "ActiveSheet", kDlgPropInteger, true},
    {kKeyLabelExtra, "", kDlgPropInteger, false},
    {kKeyTabSheets, "TabSheets", kDlgPropTabPages, true},
    {kKeyIsPassword, "IsPassword", kDlgPropBoolean, true},
    {kKeyCentered, "Centered", kDlgPropBoolean, true},
    {kKeyDynamicVals, "DynamicVals", kDlgPropBoolean, true},
    {kKeyOnEnter, "OnEnter", kDlgPropTiedItem, true},
    {kKeyOnExit, "OnExit", kDlgPropTiedItem, true},
    {kKeyOnCanExit, "OnCanExit", kDlgPropTiedItem, true},
    {kKeyHasBorder, "HasBorder", kDlgPropBoolean, true},
    {kKeyIsArea, "IsArea", kDlgPropBoolean, true},
    {kKeyMultiLine, "MultiLine", kDlgPropBoolean, true},
    {kKeyInitialUpdates, "InitialUpdates", kDlgPropBoolean, true},
    {kKeyWebPage, "WebPage", kDlgPropString, true},
    {kKeyStartTab, "StartTab", kDlgPropInteger, false},
    {kKeyDateMode, "DateMode", kDlgPropChoice, true},
};

// Gives nullptr for a key the table does not hold.
const TemplateKey* FindTemplateKey(uint8_t key) {
  for (const TemplateKey& k : kTemplateKeys)
    if (k.key == key) return &k;
  return nullptr;
}

void AddChoices(TDialogPropList& list, std::initializer_list<const char*> choices) {
  // Works on the last property of the list, so it must run right after the property is added and
  // before another one follows.
  TDialogProp& p = list.back();
  for (const char* c : choices) AddChoice(p, c);
}

// Adds the property of `key` as the template of `kind` (0: the dialog)
// creates it, with its default.
void AddTemplateProp(TDialogPropList& list, uint8_t key, uint8_t kind) {
  const TemplateKey* k = FindTemplateKey(key);
  // A key without a table row is skipped silently, so a new key needs its row before a template
  // can use it.
  if (!k) return;
  const bool isEvent = key == kKeyOnEnter || key == kKeyOnExit || key == kKeyOnCanExit;
  // The table's flag holds for every key but Visible, which is shown only for the five kinds
  // below; the others still have the property, but hidden.
  bool shown = k->shown;
  if (key == kKeyVisible)
    shown = kind == kControlKindLabel || kind == kControlKindButton || kind == kControlKindImage ||
            kind == kControlKindArray || kind == kControlKindArrayList;
  // Has to come before the switch, whose setters look the property up by key and whose AddChoices
  // calls expect it at the end of the list.
  AddProperty(list, k->name, key, k->type, shown, isEvent);
  switch (key) {
    // These booleans start as true; other boolean keys get no default here.
    case kKeyHasCaption:
    case kKeyObligatory:
    case kKeyVisible:
    case kKeyExitCheck:
    case kKeyCentered:
    case kKeyDynamicVals:
    case kKeyHasBorder:
    case kKeyInitialUpdates:
      SetBooleanProp(list, key, true);
      break;
    // Kind 0 is the dialog itself. The last text is for radio buttons, the one remaining kind
    // whose template has a caption.
    case kKeyCaption:
      SetStringProp(list, key,
                    kind == 0                      ? "Title Text"
                    : kind == kControlKindLabel    ? "Label"
                    : kind == kControlKindButton   ? "Button"
                    : kind == kControlKindCheckBox ? "CheckBox"
                                                   : "RadioBtn");
      break;
    // Numeric and USCList controls get the window background, all others the button face.
    case kKeyColor:
      SetColourProp(list, key,
                    kSysColour | (kind == kControlKindNumeric || kind == kControlKindUSCList
                                      ? platform::kColourWindow
                                      : platform::kColourButtonFace));
      break;
    case kKeyTextColor:
      SetColourProp(list, key,
                    kSysColour | (kind == kControlKindNumeric ? platform::kColourWindowText : 18));
      break;
    case kKeyBorderColor:
      SetColourProp(list, key, kSysColour | 6);
      break;
    // A plain colour without the system mark, here white.
    case kKeyTransparentColor:
      SetColourProp(list, key, 0xFFFFFF);
      break;
    case kKeyFont:
      SetFontProp(list, key, platform::CurrentDisplayMetrics().defaultGuiFont);
      break;
    case kKeyBorderStyle:
      AddChoices(list, {"None", "Plain", "Sunk", "Raised"});
      break;
    case kKeyBkgndStyle:
      AddChoices(list, {"Opaque", "Transparent"});
      SetChoiceIndex(list, key, 1);
      break;
    case kKeyJustification:
      AddChoices(list, {"Left", "Right", "Center"});
      break;
    case kKeyStyle:
      AddChoices(list, {"ListBox", "DropDownList"});
      break;
    case kKeyExcludeMode:
      AddChoices(list, {"ShowInvalid", "AllowInvalid", "HideInvalid"});
      break;
    // The type is stored as an index into these texts and compared with constants such as
    // kButtonMacro, so their order must not change.
    case kKeyButtonType:
      AddChoices(list,
                 {"None", "Ok", "Back", "Exit", "Again", "Help", "Macro", "Save", "How", "Print"});
      break;
    case kKeyKey:
      AddChoices(list, {"None", "VK_F1", "VK_F2", "VK_F3", "VK_F4", "VK_F5", "VK_F6", "VK_F7",
                        "VK_F8", "VK_F9", "VK_F10"});
      break;
    case kKeyDrawMode:
      AddChoices(list, {"Clipped", "Stretched"});
      break;
    case kKeyNumericStyle:
      AddChoices(list, {"EditBox", "HorzScroll", "VertScroll"});
      break;
    case kKeyDateMode:
      AddChoices(list, {"Standard", "Pop up"});
      break;
    case kKeyMultiSelMax:
      SetIntegerProp(list, key, 255);
      break;
    case kKeyScrollRangeMax:
      SetIntegerProp(list, key, 100);
      break;
    case kKeyDim1:
    case kKeyDim2:
      SetIntegerProp(list, key, 1);
      break;
    // The mask is a set of bits for the kinds of item that may be tied. 25 is 16 + 8 + 1 and 9 is
    // 8 + 1, so lists and check boxes take one kind more than radio buttons and hot spots.
    case kKeyTiedItem:
      SetKindMask(list, key, kind == kControlKindList || kind == kControlKindCheckBox ? 25 : 9);
      break;
    case kKeyAllowInvalid:
    case kKeyAllowIncomplete:
      SetKindMask(list, key, 8);
      break;
    case kKeyHelpAtt:
    case kKeyNumericTiedItem:
      SetKindMask(list, key, 2);
      break;
    case kKeyMacro:
      SetKindMask(list, key, 32);
      break;
    case kKeyDateTiedItem:
      SetKindMask(list, key, 4);
      break;
    case kKeyGridTiedItem:
      SetKindMask(list, key, 17);
      break;
    // 192 is 128 + 64: an array control takes both kinds, an array list only the 64 one. The 128
    // kind is what the array list's IndexVariable takes.
    case kKeyArrayTiedItem:
      SetKindMask(list, key, kind == kControlKindArray ? 192 : 64);
      break;
    case kKeyIndexVariable:
      SetKindMask(list, key, 128);
      break;
    // The remaining keys keep the state in which AddProperty created them.
    default:
      break;
  }
}

// Each control kind starts with the four bounds, followed by its own keys in the order given.
// CreateControl relies on the bounds being there for every known kind.
void AddTemplate(TDialogPropList& list, uint8_t kind, std::initializer_list<uint8_t> keys) {
  for (uint8_t key : {kKeyLeft, kKeyTop, kKeyWidth, kKeyHeight}) AddTemplateProp(list, key, kind);
  for (uint8_t key : keys) AddTemplateProp(list, key, kind);
}

// Kind 5 is sized by its style; the caller handles it.
struct Size {
  int32_t width;
  int32_t height;
};
// Indexed by control kind. It has 14 entries, for 0 to 13, so a kind must be known to be valid
// before it is used as an index; a new kind needs an entry here as well as a case in
// InitKindProps.
constexpr Size kDefaultSizes[] = {
    {0, 0},   {48, 16}, {64, 64}, {74, 23},  {48, 48}, {0, 0},   {64, 24},
    {64, 16}, {64, 16}, {48, 48}, {128, 96}, {64, 24}, {64, 64}, {64, 64},
};

// Fills the list with the template of the kind. An unknown kind gives false and leaves the list
// untouched.
bool InitKindProps(TDialogPropList& list, uint8_t kind) {
  switch (kind) {
    case kControlKindLabel:
      InitLabelProps(list);
      return true;
    case kControlKindList:
      InitListProps(list);
      return true;
    case kControlKindButton:
      InitButtonProps(list);
      return true;
    case kControlKindImage:
      InitImageProps(list);
      return true;
    case kControlKindNumeric:
      InitNumericProps(list);
      return true;
    case kControlKindDate:
      InitDateProps(list);
      return true;
    case kControlKindCheckBox:
      InitCheckBoxProps(list);
      return true;
    case kControlKindRadio:
      InitRadioProps(list);
      return true;
    case kControlKindHotSpot:
      InitHotSpotProps(list);
      return true;
    case kControlKindUSCList:
      InitUSCListProps(list);
      return true;
    case kControlKindArray:
      InitArrayProps(list);
      return true;
    case kControlKindArrayList:
      InitArrayListProps(list);
      return true;
    // A new tab control starts with one page, which also makes that page the active sheet.
    case kControlKindTab: {
      const std::string firstPage[] = {"Page 1"};
      InitTabControlProps(list, firstPage);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace

// Replaces whatever the definition held, so pointers into its old properties or controls are no
// longer valid afterwards.
void InitDialogDefinition(TDialogDef& def) {
  def = TDialogDef{};
  for (uint8_t key : {kKeyLeft, kKeyTop, kKeyWidth, kKeyHeight, kKeyHasCaption, kKeyCentered,
                      kKeyCaption, kKeyColor, kKeyOldConstraints, kKeyOnEnter, kKeyOnExit,
                      kKeyOnCanExit, kKeyInitialUpdates, kKeyWebPage, kKeyControls})
    AddTemplateProp(def.props, key, 0);
  // The shared template code has no default for the bounds, so the dialog's size is set here, once
  // the loop has created both properties.
  SetIntegerProp(def.props, kKeyWidth, 200);
  SetIntegerProp(def.props, kKeyHeight, 100);
}

// The LabelExtra key has an empty name and is hidden, so it can be reached only by its key.
void InitLabelProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindLabel,
              {kKeyLabelExtra, kKeyTabNo, kKeyBorderStyle, kKeyBkgndStyle, kKeyJustification,
               kKeyColor, kKeyTextColor, kKeyBorderColor, kKeyFont, kKeyCaption, kKeyVisible});
}

// Style, with its choices ListBox and DropDownList, is the same key that array lists use, which
// lets CreateControl set it for both in one branch.
void InitListProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindList,
              {kKeyTabNo, kKeyTiedItem, kKeyStyle, kKeyFont, kKeyMultiSelMin, kKeyMultiSelMax,
               kKeyMultiExcludeGrey, kKeyExcludeMode, kKeyVisible});
}

// A button gets the properties of every button type at once, Macro and the help keys included.
// ButtonType decides which of them count, so changing the type needs no change to the list.
void InitButtonProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindButton,
              {kKeyTabNo, kKeyCaption, kKeyButtonType, kKeyVisible, kKeyIsArea, kKeyFont,
               kKeyAllowInvalid, kKeyAllowIncomplete, kKeyExitCheck, kKeyHelpAtt, kKeyHelpID,
               kKeyMacro, kKeyMacroAutoOK, kKeyBriefHow, kKeyKey});
}

// The image is kept both as a path and as an Image property, and neither gets a default here.
void InitImageProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindImage,
              {kKeyTabNo, kKeyImagePath, kKeyIsTransparent, kKeyTransparentColor, kKeyDrawMode,
               kKeyImage, kKeyVisible});
}

// Uses its own keys for the tied item and the style. Both the scroll range and the font are
// created whatever the style, and CreateControl then hides those that do not fit it.
void InitNumericProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindNumeric,
              {kKeyTabNo, kKeyNumericTiedItem, kKeyNumericStyle, kKeyScrollRangeMin,
               kKeyScrollRangeMax, kKeyFont, kKeyVisible, kKeyHasBorder, kKeyColor, kKeyTextColor});
}

void InitDateProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindDate,
              {kKeyDateMode, kKeyTabNo, kKeyDateTiedItem, kKeyFont, kKeyVisible});
}

// Differs from a radio button by SelectableGrey and by the wider mask of its tied item.
void InitCheckBoxProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindCheckBox,
              {kKeyTabNo, kKeyTiedItem, kKeyFont, kKeyColor, kKeyTextColor, kKeyCaption,
               kKeySelectableGrey, kKeyValue, kKeyVisible});
}

void InitRadioProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindRadio,
              {kKeyTabNo, kKeyTiedItem, kKeyFont, kKeyColor, kKeyTextColor, kKeyCaption, kKeyValue,
               kKeyVisible});
}

void InitHotSpotProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindHotSpot,
              {kKeyTabNo, kKeyTiedItem, kKeyShowOutline, kKeyShowBorder, kKeyValue, kKeyVisible});
}

// HasCaption starts as true here too, as it does for a dialog.
void InitUSCListProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindUSCList,
              {kKeyTabNo, kKeyFont, kKeyColor, kKeyGridTiedItem, kKeyHasCaption, kKeyVisible,
               kKeyDynamicVals});
}

// Starts as a 1 by 1 array, since Dim1 and Dim2 both default to 1.
void InitArrayProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindArray,
              {kKeyTabNo, kKeyFont, kKeyArrayTiedItem, kKeyDim1, kKeyDim2, kKeyObligatory,
               kKeyIsPassword, kKeyVisible, kKeyMultiLine});
}

void InitArrayListProps(TDialogPropList& list) {
  AddTemplate(list, kControlKindArrayList,
              {kKeyTabNo, kKeyFont, kKeyArrayTiedItem, kKeyIndexVariable, kKeyObligatory, kKeyStyle,
               kKeyMultiSel, kKeyVisible});
}

// Makes one page per caption, in the order given. Captions longer than kTabCaptionArgMax are cut
// to that length.
void InitTabControlProps(TDialogPropList& list, std::span<const std::string> captions) {
  AddTemplate(list, kControlKindTab, {kKeyActiveSheet, kKeyTabSheets, kKeyStartTab});
  // The dereference relies on the line before, which has just created the TabSheets property.
  std::vector<TDialogTabPage>& pages = *GetTabSheetsProp(list, kKeyTabSheets);
  for (const std::string& caption : captions)
    AddTabPage(pages, std::string_view(caption).substr(0, kTabCaptionArgMax));
  // Without captions there is no page to activate, so ActiveSheet is left as created.
  if (!captions.empty()) SetIntegerProp(list, kKeyActiveSheet, 1);
}

// Appends a control of the given kind to `list` and returns its id, or -1 when it cannot be added.
// `variant` picks the style of list, array list and numeric controls and is ignored for the rest.
// A width or height of 0 asks for the default size.
int32_t CreateControl(TDialogPropList& root, TDialogPropList& parent,
                      std::vector<TDialogControl>& list, uint8_t kind, int32_t variant,
                      int32_t left, int32_t top, int32_t width, int32_t height) {
  // Read the parent's bounds first: it may live in `list`, which grows below.
  const platform::DisplayMetrics metrics = platform::CurrentDisplayMetrics();
  // 64-bit arithmetic keeps the subtractions from overflowing on extreme stored sizes. A new
  // dialog of 200 by 100 leaves 194 by 94, less the caption height because its HasCaption is true.
  int64_t availWidth = int64_t{GetIntegerProp(parent, kKeyWidth)} - 6;
  int64_t availHeight = int64_t{GetIntegerProp(parent, kKeyHeight)} - 6;
  // A parent without a HasCaption property counts as having no caption.
  if (GetBooleanProp(parent, kKeyHasCaption, false)) availHeight -= metrics.captionHeight;

  const int32_t id = AddControl(&root, list, 0, "", kind);
  if (id < 0) return -1;
  // The new control is the last of the list. This reference holds only while nothing more is added
  // to `list`.
  TDialogPropList& props = list.back().props;
  // An unknown kind does not fail the call: it gets no template and keeps the size passed in.
  const bool known = InitKindProps(props, kind);

  Size size{width, height};
  if (kind == kControlKindList || kind == kControlKindArrayList) {
    // A variant outside the two styles is ignored and the template's style stays.
    if (variant == kListStyleListBox || variant == kListStyleDropDownList)
      SetChoiceIndex(props, kKeyStyle, static_cast<uint32_t>(variant));
  } else if (kind == kControlKindNumeric) {
    if (variant >= kNumericStyleEditBox && variant <= kNumericStyleVertScroll)
      SetChoiceIndex(props, kKeyNumericStyle, static_cast<uint32_t>(variant));
    // Read back rather than taken from `variant`, which may have been out of range and not
    // applied.
    const uint32_t style = GetChoiceIndex(props, kKeyNumericStyle);
    // An edit box has no use for a scroll range, and a scroll bar none for a font, so the
    // properties are hidden but stay in the list.
    if (style == kNumericStyleEditBox) {
      SetShownFlag(props, kKeyScrollRangeMin, false);
      SetShownFlag(props, kKeyScrollRangeMax, false);
    } else {
      SetShownFlag(props, kKeyFont, false);
    }
    // One missing dimension replaces both: an edit box asked for as 120 by 0 becomes 64 by 24.
    // Scroll bars are 80 long and one pixel thicker than the system's own.
    if (width == 0 || height == 0) {
      size = style == kNumericStyleHorzScroll   ? Size{80, metrics.horizontalScrollBarHeight + 1}
             : style == kNumericStyleVertScroll ? Size{metrics.verticalScrollBarWidth + 1, 80}
                                                : Size{64, 24};
    }
  }
  // An array control takes its default size even when the caller passes one. For the other known
  // kinds the table applies only if a dimension is 0; numeric controls were sized above, and their
  // table entry of 0 by 0 must not be used.
  if (kind == kControlKindArray)
    size = kDefaultSizes[kind];
  else if (known && kind != kControlKindNumeric && (width == 0 || height == 0))
    size = kDefaultSizes[kind];

  // Widened so that adding the size to a position near the int32_t limit cannot overflow.
  int64_t x = left, y = top;
  // Moves the control back when it would cross the right or bottom edge; its size is never
  // reduced. With 194 available, a label 48 wide at 180 would end at 228 and so moves to 146. One
  // 300 wide ends up at -106, since the left and top edges are not checked.
  if (x + size.width > availWidth) x = availWidth - size.width;
  if (y + size.height > availHeight) y = availHeight - size.height;
  // The position may have left the 32-bit range after the shift, so it is saturated; the sizes are
  // 32-bit already.
  SetIntegerProp(props, kKeyLeft, SaturateToInt32(x));
  SetIntegerProp(props, kKeyTop, SaturateToInt32(y));
  SetIntegerProp(props, kKeyWidth, size.width);
  SetIntegerProp(props, kKeyHeight, size.height);
  return id;
}

}  // namespace kq::dialogs
