/*
 * Flattens the control tree of a dialog into a list of runtime records with absolute bounds, ready
 * to be described or shown. FlattenDialogControls fills the header from the dialog's own
 * properties, then Flattener walks the controls, and each one it keeps becomes a node holding a
 * typed record. Tab controls work in two ways: without `tabbed` they are nodes whose pages are
 * numbered, and with it they vanish and their page controls are shifted into place and tagged with
 * an entry of header.tabs. Those entries must therefore exist before the walk starts.
 */
#include "server/dialogs/dialog_info.h"

#include <string_view>

#include "platform/display_metrics.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_types.h"

namespace kq::dialogs {
namespace {

// The parameters are 64 bits wide so that adding two int32_t values cannot overflow before the
// result is saturated. A control at 2147483640 that is 100 wide ends at 2147483647.
int32_t Add(int64_t a, int64_t b) {
  return SaturateToInt32(a + b);
}

std::string Cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

std::string StringProp(TDialogPropList& list, uint8_t key, size_t max) {
  std::string text;
  GetStringProp(list, key, text);
  return Cut(std::move(text), max);
}

kb::TItemId TiedItem(TDialogPropList& list, uint8_t key) {
  kb::TItemId id;
  GetTiedItemProp(list, key, id);
  return id;
}

// Records carry an item id as the second integer of the identity.
uint32_t TiedItemNumber(TDialogPropList& list, uint8_t key) {
  return static_cast<uint32_t>(TiedItem(list, key).b);
}

uint32_t Colour(TDialogPropList& list, uint8_t key) {
  return static_cast<uint32_t>(GetColourProp(list, key));
}

// What a missing property means depends on the control: buttons pass false, the others take the
// default of true.
bool Visible(TDialogPropList& list, bool byDefault = true) {
  return GetBooleanProp(list, kKeyVisible, byDefault);
}

// Walks stop here; the block reader refuses deeper dialogs.
bool AnyMarked(const TDialogControl& c, int depth) {
  // A mark deep inside a tab control counts for the control too. Without that, a partial walk
  // would skip the tab control and never reach the changed control on its page.
  if (c.changed) return true;
  if (depth >= kMaxControlNesting) return false;
  if (const std::vector<TDialogTabPage>* pages = TabPagesOf(c))
    for (const TDialogTabPage& page : *pages)
      for (const TDialogControl& inner : page.controls)
        if (AnyMarked(inner, depth + 1)) return true;
  return false;
}

// An upper bound of the nodes, so the list is allocated once.
size_t CountControls(const std::vector<TDialogControl>& controls, int depth) {
  // Three controls, one of them a tab control with pages of 2 and 4 controls, give 9. Kinds
  // without a runtime type and the pages of an invisible tab control are counted as well, although
  // Walk makes no nodes for them.
  size_t n = controls.size();
  if (depth >= kMaxControlNesting) return n;
  for (const TDialogControl& c : controls)
    if (const std::vector<TDialogTabPage>* pages = TabPagesOf(c))
      for (const TDialogTabPage& page : *pages) n += CountControls(page.controls, depth + 1);
  return n;
}

// Does one flattening. Walk and TabControl call each other for nested pages and share the header
// and the page counter, so an object must not be reused for a second dialog.
class Flattener {
 public:
  Flattener(tKqinstance& kq, TDialogInfoHeader& header, bool tabbed, bool onlyChanged)
      : kq_(kq), header_(header), tabbed_(tabbed), onlyChanged_(onlyChanged) {}

  void Walk(std::vector<TDialogControl>& controls, int32_t dx, int32_t dy, uint32_t tag,
            int depth) {
    // dx and dy are added to the position of each control, and the tag is stored as its pageTag.
    // Tag 0 stands for controls that lie directly on the dialog.
    if (depth > kMaxControlNesting) return;
    for (TDialogControl& c : controls) {
      if (onlyChanged_ && !AnyMarked(c, depth)) continue;
      const uint16_t type = MapControlKind(c.kind);
      if (type == kRtNone) continue;
      // Tab controls have to leave here, because Build has no case for them and would treat them
      // as its default type.
      if (type == kRtTabControl) {
        TabControl(c, dx, dy, tag, depth);
        continue;
      }
      TDialogInfoNode node;
      node.id = c.id;
      node.type = type;
      node.record = Build(c, type, dx, dy, tag);
      header_.nodes.push_back(std::move(node));
    }
  }

 private:
  TDialogRecordHead Head(TDialogControl& c, int32_t dx, int32_t dy, uint32_t tag) {
    TDialogPropList& p = c.props;
    TDialogRecordHead h;
    h.marker = GetIntegerProp(p, kKeyLabelExtra);
    h.id = c.id;
    // Right and bottom are computed from the edges already shifted. With dx 100, a control at 10
    // that is 80 wide gets left 110 and right 190.
    h.left = Add(GetIntegerProp(p, kKeyLeft), dx);
    h.top = Add(GetIntegerProp(p, kKeyTop), dy);
    h.right = Add(h.left, GetIntegerProp(p, kKeyWidth));
    h.bottom = Add(h.top, GetIntegerProp(p, kKeyHeight));
    h.tabNo = GetIntegerProp(p, kKeyTabNo);
    h.pageTag = tag;
    return h;
  }

  void ReadValue(TDialogPropList& p, int32_t& number, std::string& text) {
    // Number and text both come from the one value property; the text is cut to the length limit
    // for names.
    number = GetValueNumberProp(p, kKeyValue);
    GetValueTextProp(p, kKeyValue, text);
    text = Cut(std::move(text), kInfoNameMax);
  }

  // A check box names a value by number only for an object whose values form
  // a list.
  bool TiedToValueList(const kb::TItemId& id) {
    kb::TItemRef ref;
    // An unknown item counts as not tied to a list, and the object data is tested before it is
    // read.
    if (!kb::FindItemById(kq_, id, ref)) return false;
    kb::ScopedObjectData obj(kq_, ref);
    return obj && obj->valueKind == kb::kValueList;
  }

  TDialogRecord Build(TDialogControl& c, uint16_t type, int32_t dx, int32_t dy, uint32_t tag) {
    // The record type returned must be the one that the description writer for the same runtime
    // type takes, or the control is declined there.
    TDialogPropList& p = c.props;
    switch (type) {
      case kRtText: {
        TDialog_Text r;
        r.head = Head(c, dx, dy, tag);
        r.borderStyle = GetChoiceIndex(p, kKeyBorderStyle);
        r.bkgndStyle = GetChoiceIndex(p, kKeyBkgndStyle);
        r.justification = GetChoiceIndex(p, kKeyJustification);
        r.colour = Colour(p, kKeyColor);
        r.textColour = Colour(p, kKeyTextColor);
        r.borderColour = Colour(p, kKeyBorderColor);
        r.font = GetFontProp(p, kKeyFont);
        // Unlike the captions of buttons, check boxes and radio buttons, a label's caption is not
        // cut.
        GetStringProp(p, kKeyCaption, r.caption);
        r.visible = Visible(p);
        return r;
      }
      case kRtBitmap: {
        TDialog_Bitmap r;
        r.head = Head(c, dx, dy, tag);
        // Replaces the marker that Head read from the properties.
        r.head.marker = 256;
        const TDialogPicture* picture = GetImageProp(p, kKeyImage);
        // A picture of 1 x 1 pixel counts as none, by the same test that decides which pictures
        // are saved as files.
        r.hasPicture = picture && (picture->width > 1 || picture->height > 1);
        r.isTransparent = GetBooleanProp(p, kKeyIsTransparent, false);
        r.transparentColour = Colour(p, kKeyTransparentColor);
        r.drawMode = GetChoiceIndex(p, kKeyDrawMode);
        r.imagePath = StringProp(p, kKeyImagePath, kInfoPathMax);
        // hasPicture is true only for a non-null picture, so it also guards the access to the
        // handle.
        if (r.hasPicture && picture->handle) r.bitmapHandle = picture->handle->Id();
        r.visible = Visible(p);
        return r;
      }
      case kRtList: {
        TDialog_List r;
        r.head = Head(c, dx, dy, tag);
        r.tiedItem = TiedItem(p, kKeyTiedItem);
        r.obligatory = GetBooleanProp(p, kKeyObligatory, false);
        r.style = GetChoiceIndex(p, kKeyStyle);
        r.font = GetFontProp(p, kKeyFont);
        r.multiSelMin = GetIntegerProp(p, kKeyMultiSelMin);
        r.multiSelMax = GetIntegerProp(p, kKeyMultiSelMax);
        r.flags = GetBooleanProp(p, kKeyMultiExcludeGrey, false) ? 1 : 0;
        // Stored from 1 upwards, as ExcludeCode expects; choice 0 becomes mode 1, which shows
        // invalid values.
        r.excludeMode = GetChoiceIndex(p, kKeyExcludeMode) + 1;
        r.visible = Visible(p);
        return r;
      }
      case kRtButton:
        return Button(c, dx, dy, tag);
      case kRtNumeric: {
        TDialog_Numeric r;
        r.head = Head(c, dx, dy, tag);
        r.tiedItem = TiedItem(p, kKeyNumericTiedItem);
        r.obligatory = GetBooleanProp(p, kKeyObligatory, false);
        r.style = GetChoiceIndex(p, kKeyNumericStyle);
        r.scrollMin = GetIntegerProp(p, kKeyScrollRangeMin);
        r.scrollMax = GetIntegerProp(p, kKeyScrollRangeMax);
        r.font = GetFontProp(p, kKeyFont);
        r.visible = Visible(p);
        // Controls from before the border property take the window's look
        // as it is now.
        if (FindPropertyIndex(p, kKeyHasBorder) == 0) {
          r.hasBorder = true;
          r.colour = platform::SystemColour(platform::kColourWindow);
          r.textColour = platform::SystemColour(platform::kColourWindowText);
        } else {
          r.hasBorder = GetBooleanProp(p, kKeyHasBorder, false);
          r.colour = Colour(p, kKeyColor);
          r.textColour = Colour(p, kKeyTextColor);
        }
        return r;
      }
      case kRtDate: {
        TDialog_Date r;
        r.head = Head(c, dx, dy, tag);
        r.tiedItem = TiedItem(p, kKeyDateTiedItem);
        r.obligatory = GetBooleanProp(p, kKeyObligatory, false);
        r.font = GetFontProp(p, kKeyFont);
        r.visible = Visible(p);
        r.dateMode = GetChoiceIndex(p, kKeyDateMode);
        return r;
      }
      case kRtArray: {
        TDialog_Arr r;
        r.head = Head(c, dx, dy, tag);
        r.name = c.name;
        r.tiedItem = TiedItem(p, kKeyArrayTiedItem);
        r.dim1 = GetIntegerProp(p, kKeyDim1);
        r.dim2 = GetIntegerProp(p, kKeyDim2);
        r.obligatory = GetBooleanProp(p, kKeyObligatory, false);
        r.font = GetFontProp(p, kKeyFont);
        r.isPassword = GetBooleanProp(p, kKeyIsPassword, false);
        r.visible = Visible(p);
        r.multiLine = GetBooleanProp(p, kKeyMultiLine, false);
        return r;
      }
      case kRtHotSpot: {
        TDialog_HotSpot r;
        r.head = Head(c, dx, dy, tag);
        r.tiedItem = TiedItem(p, kKeyTiedItem);
        r.obligatory = GetBooleanProp(p, kKeyObligatory, false);
        r.flags = (GetBooleanProp(p, kKeyShowBorder, false) ? 1u : 0u) |
                  (GetBooleanProp(p, kKeyShowOutline, false) ? 2u : 0u);
        ReadValue(p, r.valueNumber, r.valueText);
        r.visible = Visible(p);
        return r;
      }
      case kRtCheckBox: {
        TDialog_CheckBox r;
        r.head = Head(c, dx, dy, tag);
        r.tiedItem = TiedItem(p, kKeyTiedItem);
        r.textColour = Colour(p, kKeyTextColor);
        r.colour = Colour(p, kKeyColor);
        r.font = GetFontProp(p, kKeyFont);
        r.caption = StringProp(p, kKeyCaption, kInfoCaptionMax);
        r.selectableGrey = GetBooleanProp(p, kKeySelectableGrey, false);
        r.visible = Visible(p);
        ReadValue(p, r.valueNumber, r.valueText);
        // This must follow ReadValue, which would otherwise set the number again. The 0 makes the
        // description leave out the value name; the value text stays.
        if (!TiedToValueList(r.tiedItem)) r.valueNumber = 0;
        r.flag68 = GetBooleanProp(p, kKeyCheckBoxExtra, false);
        return r;
      }
      case kRtRadio: {
        TDialog_Radio r;
        r.head = Head(c, dx, dy, tag);
        r.tiedItem = TiedItem(p, kKeyTiedItem);
        r.obligatory = GetBooleanProp(p, kKeyObligatory, false);
        r.textColour = Colour(p, kKeyTextColor);
        r.colour = Colour(p, kKeyColor);
        r.font = GetFontProp(p, kKeyFont);
        r.caption = StringProp(p, kKeyCaption, kInfoCaptionMax);
        ReadValue(p, r.valueNumber, r.valueText);
        r.visible = Visible(p);
        return r;
      }
      case kRtArrayList: {
        TDialog_ArrLst r;
        r.head = Head(c, dx, dy, tag);
        r.name = c.name;
        r.tiedItem = TiedItem(p, kKeyArrayTiedItem);
        r.indexVariable = TiedItem(p, kKeyIndexVariable);
        r.obligatory = GetBooleanProp(p, kKeyObligatory, false);
        r.font = GetFontProp(p, kKeyFont);
        r.style = GetChoiceIndex(p, kKeyStyle);
        r.multiSel = GetBooleanProp(p, kKeyMultiSel, false);
        r.visible = Visible(p);
        return r;
      }
      // Walk filters out kRtNone and tab controls, so only the USC list gets here. A runtime type
      // newly added to MapControlKind needs its own case, or it would be built as a USC list.
      default: {  // kRtUSCList
        TDialog_USCList r;
        r.head = Head(c, dx, dy, tag);
        r.colour = Colour(p, kKeyColor);
        r.font = GetFontProp(p, kKeyFont);
        r.tiedItem = TiedItem(p, kKeyGridTiedItem);
        r.hasCaption = GetBooleanProp(p, kKeyHasCaption, false);
        r.visible = Visible(p);
        // The one property here whose absence means YES, apart from visibility.
        r.dynamicVals = GetBooleanProp(p, kKeyDynamicVals, true);
        return r;
      }
    }
  }

  TDialog_Button Button(TDialogControl& c, int32_t dx, int32_t dy, uint32_t tag) {
    TDialogPropList& p = c.props;
    TDialog_Button r;
    r.head = Head(c, dx, dy, tag);
    r.caption = StringProp(p, kKeyCaption, kInfoNameMax);
    r.buttonType = GetChoiceIndex(p, kKeyButtonType);
    // The type decides what a, b and c hold: the allow items in a and b for OK, the help item or
    // number in a, and for a macro the macro in a and the allow items in b and c.
    switch (r.buttonType) {
      case kButtonNone:
        // A button without a type that names a macro is turned into a macro button. Its auto-OK
        // flag and allow items are not read on this path, only the macro itself.
        if (IsTiedItem(TiedItem(p, kKeyMacro))) {
          r.a = TiedItemNumber(p, kKeyMacro);
          r.buttonType = kButtonMacro;
        }
        break;
      case kButtonOk:
        r.a = TiedItemNumber(p, kKeyAllowInvalid);
        r.b = TiedItemNumber(p, kKeyAllowIncomplete);
        break;
      case kButtonExit:
        r.flags = GetBooleanProp(p, kKeyExitCheck, false) ? 1 : 0;
        break;
      case kButtonHelp:
        // A help number wins over a help item.
        if (IsTiedItem(TiedItem(p, kKeyHelpAtt))) {
          r.a = TiedItemNumber(p, kKeyHelpAtt);
          r.flags |= 1;
        }
        // This has to come second, because it overwrites the item. With help item 57 and help
        // number 120 the result is a = 120 and flags = 3, described as pair 31 NO and pair 33 with
        // 120. Zero and negative numbers leave the item in place.
        if (const int32_t helpId = GetIntegerProp(p, kKeyHelpID); helpId > 0) {
          r.a = static_cast<uint32_t>(helpId);
          r.flags |= 2;
        }
        break;
      case kButtonMacro:
        r.a = TiedItemNumber(p, kKeyMacro);
        r.flags = GetBooleanProp(p, kKeyMacroAutoOK, false) ? 1 : 0;
        r.b = TiedItemNumber(p, kKeyAllowInvalid);
        r.c = TiedItemNumber(p, kKeyAllowIncomplete);
        break;
      case kButtonHow:
        r.flags = GetBooleanProp(p, kKeyBriefHow, false) ? 1 : 0;
        break;
      default:
        break;
    }
    r.visible = Visible(p, false);
    r.isArea = GetBooleanProp(p, kKeyIsArea, false);
    r.font = GetFontProp(p, kKeyFont);
    // Choices 1 to 10 are F1 to F10, whose virtual-key codes are 0x70 to 0x79.
    const uint32_t key = GetChoiceIndex(p, kKeyKey);
    // Choice 3 gives 0x70 + 3 - 1 = 0x72, which is F3. Choice 0 and choices above 10 give 0, no
    // key.
    r.keyCode = key >= 1 && key <= 10 ? 0x70 + key - 1 : 0;
    return r;
  }

  static uint32_t PageItem(TDialogTabPage& page, uint8_t key) {
    return TiedItemNumber(page.props, key);
  }

  void TabControl(TDialogControl& c, int32_t dx, int32_t dy, uint32_t tag, int depth) {
    std::vector<TDialogTabPage>* pages = TabPagesOf(c);
    if (tabbed_) {
      // Only the pages of top-level tab controls have entries; the controls
      // of a nested tab control are not shown.
      if (!pages) return;
      // In this mode the positions of page controls are relative to the tab control, so its corner
      // becomes their offset.
      const int32_t x = Add(GetIntegerProp(c.props, kKeyLeft), dx);
      const int32_t y = Add(GetIntegerProp(c.props, kKeyTop), dy);
      for (size_t e = 0; e < header_.tabs.size(); ++e) {
        const TDialogTabEntry& entry = header_.tabs[e];
        if (entry.a != static_cast<uint32_t>(c.id)) continue;
        // The page number in an entry counts from 1 and is checked before it is used as an index.
        // The tag is the entry's position plus one: if tab control 7 has two pages and tab control
        // 9 follows, the first page of 9 is entry 2 and its controls get tag 3.
        if (entry.b >= 1 && entry.b <= pages->size())
          Walk((*pages)[entry.b - 1].controls, x, y, static_cast<uint32_t>(e + 1), depth + 1);
      }
      return;
    }
    TDialog_TabCtl r;
    r.head = Head(c, dx, dy, tag);
    r.head.marker = 0;
    r.head.pageTag = 0;
    // The page numbers are kept apart because the record is moved into its node before the pages
    // are walked. This vector must stay parallel to the pages.
    std::vector<uint32_t> numbers;
    if (pages) {
      for (TDialogTabPage& page : *pages) {
        TDialogTabEntry entry;
        entry.name = Cut(page.caption, kInfoNameMax);
        entry.a = ++pageCounter_;
        entry.c = page.pageState1;
        entry.d = page.pageState2;
        entry.e = page.pageFlag;
        entry.f = PageItem(page, kKeyPageOnEnter);
        entry.g = PageItem(page, kKeyPageOnExit);
        numbers.push_back(entry.a);
        r.pages.push_back(std::move(entry));
      }
    }
    r.visible = Visible(c.props);
    r.activeSheet = GetIntegerProp(c.props, kKeyActiveSheet);
    // Read before std::move(r) in the next statement, since r must not be relied on after that.
    const bool visible = r.visible;
    header_.nodes.push_back(TDialogInfoNode{c.id, kRtTabControl, std::move(r)});
    // An invisible tab control keeps its own node, but the controls on its pages get none.
    if (!visible || !pages) return;
    // Offsets are 0 here, so page controls keep their own coordinates. All pages of a control are
    // numbered before any is walked: if the outer pages are 1 and 2, a tab control nested on page
    // 1 gets numbers from 3 on.
    for (size_t i = 0; i < pages->size(); ++i)
      Walk((*pages)[i].controls, 0, 0, numbers[i], depth + 1);
  }

  tKqinstance& kq_;
  TDialogInfoHeader& header_;
  bool tabbed_;
  bool onlyChanged_;
  // Starts at 0 and is raised before use, so the first page is 1 and 0 stays free for controls
  // outside any page.
  uint32_t pageCounter_ = 0;
};

}  // namespace

// Kinds not listed give kRtNone, and Walk drops such controls without an error.
uint16_t MapControlKind(uint8_t kind) {
  switch (kind) {
    case kControlKindLabel:
      return kRtText;
    case kControlKindList:
      return kRtList;
    case kControlKindButton:
      return kRtButton;
    case kControlKindImage:
      return kRtBitmap;
    case kControlKindNumeric:
      return kRtNumeric;
    case kControlKindDate:
      return kRtDate;
    case kControlKindCheckBox:
      return kRtCheckBox;
    case kControlKindRadio:
      return kRtRadio;
    case kControlKindHotSpot:
      return kRtHotSpot;
    case kControlKindUSCList:
      return kRtUSCList;
    case kControlKindArray:
      return kRtArray;
    case kControlKindArrayList:
      return kRtArrayList;
    case kControlKindTab:
      return kRtTabControl;
    default:
      return kRtNone;
  }
}

void FlattenDialogControls(tKqinstance& kq, TDialogInfoHeader& header, TDialogDef& def, bool tabbed,
                           bool onlyChanged) {
  // Whatever the header held before is discarded, so the same one can be filled again.
  header = TDialogInfoHeader{};
  TDialogPropList& p = def.props;
  header.name = Cut(def.name, kInfoNameMax);
  header.description = Cut(def.description, kInfoCaptionMax);
  const int32_t width = GetIntegerProp(p, kKeyWidth);
  const int32_t height = GetIntegerProp(p, kKeyHeight);
  // A dialog 400 wide on a screen 1920 wide starts at (1920 - 400) / 2 = 760; one wider than the
  // screen gets a negative left edge. The width is widened before it is negated, as the lowest
  // int32_t has no positive counterpart. The screen size is the one at the time of the call.
  if (GetBooleanProp(p, kKeyCentered, false)) {
    const platform::DisplayMetrics m = platform::CurrentDisplayMetrics();
    header.left = Add(m.screenWidth, -int64_t{width}) / 2;
    header.top = Add(m.screenHeight, -int64_t{height}) / 2;
  } else {
    header.left = GetIntegerProp(p, kKeyLeft);
    header.top = GetIntegerProp(p, kKeyTop);
  }
  header.right = Add(header.left, width);
  header.bottom = Add(header.top, height);
  header.hasCaption = GetBooleanProp(p, kKeyHasCaption, false);
  header.caption = StringProp(p, kKeyCaption, kInfoCaptionMax);
  header.colour = Colour(p, kKeyColor);
  header.oldConstraints = GetBooleanProp(p, kKeyOldConstraints, false);
  // Only whether an item is tied is kept, not which one.
  header.hasCanExit = IsTiedItem(TiedItem(p, kKeyOnCanExit));

  std::vector<TDialogControl>* controls = GetControlListProp(p, kKeyControls);
  if (!controls) return;
  // The walk looks up these entries by control id and page number, so they are built first, and
  // only for tab controls directly on the dialog.
  if (tabbed) {
    for (TDialogControl& c : *controls) {
      if (c.kind != kControlKindTab) continue;
      header.isTabbed = true;
      if (std::vector<TDialogTabPage>* pages = TabPagesOf(c)) {
        for (size_t i = 0; i < pages->size(); ++i) {
          TDialogTabEntry entry;
          entry.name = Cut((*pages)[i].caption, kInfoNameMax);
          // Here this field holds the id of the tab control, whereas the entries built in
          // Flattener::TabControl hold a running page number in it.
          entry.a = static_cast<uint32_t>(c.id);
          entry.b = static_cast<uint32_t>(i + 1);
          entry.e = 1;
          header.tabs.push_back(std::move(entry));
        }
      }
    }
  }
  // With onlyChanged the list may be far shorter than the count, so it grows as needed.
  if (!onlyChanged) header.nodes.reserve(CountControls(*controls, 0));
  Flattener(kq, header, tabbed, onlyChanged).Walk(*controls, 0, 0, 0, 0);
}

bool IsRuntimeRecordVisible(uint16_t type, const TDialogRecord* record) {
  // Grid types count as invisible whatever their record says.
  if (!record || type == kRtNone || type == kRtGrid || type == kRtNewGrid) return false;
  // Each type the variant can hold must have a `visible` member, or this does not compile;
  // RecordHead asks the same for `head`.
  return std::visit([](const auto& r) { return r.visible; }, *record);
}

const TDialogRecordHead& RecordHead(const TDialogRecord& record) {
  // The explicit return type keeps this a reference into the record instead of a copy. It is valid
  // only as long as the record lives and keeps its type.
  return std::visit([](const auto& r) -> const TDialogRecordHead& { return r.head; }, record);
}

void FreeDialogInfo(TDialogInfoHeader& header) {
  // Only the two lists are emptied; the bounds, names and flags of the header stay readable.
  header.nodes.clear();
  header.tabs.clear();
}

}  // namespace kq::dialogs
