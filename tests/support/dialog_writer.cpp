/*
 * Turns a dialog definition into the bytes of a dialog block in the layout of a given version, and
 * supplies a sample definition to write. A property list can hold controls or tab pages, and these
 * hold property lists again, so the writers call each other until the nesting ends. The same
 * version number has to travel through all of them, because it decides which fields are present at
 * each level.
 */
#include "tests/support/dialog_writer.h"

#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/store/app_directory.h"
#include "tests/support/block_writer.h"

namespace kq::testing {
namespace {

using namespace dialogs;

// The stored order is b, a, c, not the alphabetical one.
void WriteId(ByteWriter& w, const kb::TItemId& id) {
  w.I32(id.b).I32(id.a).I32(id.c);
}

// The count comes first, as the records carry no end mark. Below kDialogBlockNames the control's
// name is dropped, and only id, kind and properties are written.
void WriteControls(ByteWriter& w, const std::vector<TDialogControl>& controls, uint32_t version) {
  w.U32(static_cast<uint32_t>(controls.size()));
  for (const TDialogControl& c : controls) {
    w.I32(c.id);
    if (version >= kDialogBlockNames) w.Text(c.name);
    w.U32(c.kind);
    WriteDialogPropList(w, c.props, version);
  }
}

// The flag and the page properties depend on separate versions, so a block may have the one
// without the other.
void WritePages(ByteWriter& w, const std::vector<TDialogTabPage>& pages, uint32_t version) {
  w.U32(static_cast<uint32_t>(pages.size()));
  for (const TDialogTabPage& page : pages) {
    w.Text(page.caption);
    if (version >= kDialogBlockPageFlag) w.U8(page.pageFlag);
    if (version >= kDialogBlockPageProps) WriteDialogPropList(w, page.props, version);
    WriteControls(w, page.controls, version);
  }
}

// Writes only the value; its type has already been written by WriteDialogPropList. A type without
// a case adds no bytes, so the sample's property of type 77 consists of its leading fields alone.
void WriteValue(ByteWriter& w, const TDialogProp& p, uint32_t version) {
  switch (p.type) {
    case kDlgPropInteger:
    case kDlgPropColour:
      w.I32(p.integer);
      break;
    case kDlgPropReal:
      w.F64(p.real);
      break;
    case kDlgPropString:
      w.Text(p.text);
      break;
    case kDlgPropBoolean:
      w.U8(p.boolean ? 1 : 0);
      break;
    case kDlgPropFont: {
      const TDialogFont& f = p.font;
      w.I32(f.height).I32(f.width).I32(f.escapement).I32(f.orientation).I32(f.weight);
      // These eight fields are single bytes in memory but take 32 bits each in the block.
      for (uint8_t b : {f.italic, f.underline, f.strikeOut, f.charSet, f.outPrecision,
                        f.clipPrecision, f.quality, f.pitchAndFamily})
        w.U32(b);
      w.Text(f.faceName);
      break;
    }
    // The selected index follows the texts: BorderStyle in the sample gives the count 4, four
    // names, then the index.
    case kDlgPropChoice:
      w.U32(static_cast<uint32_t>(p.choices.size()));
      for (const std::string& c : p.choices) w.Text(c);
      w.U32(p.selectedChoice);
      break;
    case kDlgPropImage:
      w.Text(p.picture.bmp);
      break;
    case kDlgPropControlList:
      WriteControls(w, p.controls, version);
      break;
    case kDlgPropTiedItem:
      WriteId(w, p.tiedItem);
      break;
    case kDlgPropValue:
      WriteId(w, p.tiedItem);
      w.Text(p.text).I32(p.integer);
      break;
    case kDlgPropTabPages:
      WritePages(w, p.pages, version);
      break;
    default:
      break;
  }
}

}  // namespace

// The fields are written in a fixed order with the type ahead of the value, whose layout depends
// on it. An empty list is just a count of zero.
void WriteDialogPropList(ByteWriter& w, const TDialogPropList& list, uint32_t version) {
  w.U32(static_cast<uint32_t>(list.size()));
  for (const TDialogProp& p : list) {
    w.U32(p.id).Text(p.name).U32(p.key).U32(p.type).U32(p.valueSize).U8(p.shown);
    if (version >= kDialogBlockEvents) w.U8(p.isEvent);
    w.U32(KindMaskToStored(p.kindMask));
    WriteValue(w, p, version);
  }
}

// The version leads the block, since the layout of what follows depends on it.
std::string DialogBlockBytes(const TDialogDef& def, uint32_t version) {
  ByteWriter w;
  w.U32(version).Text(def.name).Text(def.description);
  WriteDialogPropList(w, def.props, version);
  return w.bytes();
}

void AddDialogBlock(ApplicationWriter& app, int32_t id, const TDialogDef& def, uint32_t version) {
  app.AddBlock(id, kb::kBlockDialog, def.name, DialogBlockBytes(def, version));
}

// Builds a definition that reaches each case of WriteValue, including the default one, and nests
// tabs within tabs. The setters work on properties already in the list, so each AddProperty comes
// before the setter for its key.
TDialogDef SampleDialog() {
  TDialogDef def;
  def.name = "Frame";
  def.description = "All kinds of property";
  TDialogPropList& d = def.props;
  AddProperty(d, "Left", kKeyLeft, kDlgPropInteger, true, false);
  SetIntegerProp(d, kKeyLeft, -12);
  AddProperty(d, "Caption", kKeyCaption, kDlgPropString, true, false);
  SetStringProp(d, kKeyCaption, "Order \"form\"");
  AddProperty(d, "Color", kKeyColor, kDlgPropColour, true, false);
  // The top bit is set, so the cast makes this -16777201; I32 has to carry such negative colours
  // too.
  SetColourProp(d, kKeyColor, static_cast<int32_t>(0xFF00000F));
  AddProperty(d, "Ratio", 90, kDlgPropReal, true, false);
  // 0.125 is a power of two and exact in binary, so it can be compared for equality after reading
  // back.
  SetRealProp(d, 90, 0.125);
  AddProperty(d, "OnEnter", kKeyOnEnter, kDlgPropTiedItem, true, true);
  SetTiedItemProp(d, kKeyOnEnter, {0, 44, 0});
  AddProperty(d, "InitialUpdates", kKeyInitialUpdates, kDlgPropBoolean, true, false);
  AddProperty(d, "WebPage", kKeyWebPage, kDlgPropString, true, false);
  AddProperty(d, "Odd", 200, 77, false, false);  // a type no template knows
  AddProperty(d, "Controls", kKeyControls, kDlgPropControlList, false, false);
  // `top` refers to a list held inside `d`. The dialog's own properties are all added above,
  // because a later addition could move that list and leave the reference dangling.
  std::vector<TDialogControl>& top = *GetControlListProp(d, kKeyControls);

  AddControl(&d, top, 1, "Title", 1);
  // Valid only until the next control is added to `top`, as a growing vector may move its
  // elements. Each control is therefore completed before the next AddControl.
  TDialogPropList& label = top.back().props;
  AddProperty(label, "Font", kKeyFont, kDlgPropFont, true, false);
  TDialogFont font;
  font.height = -11;
  font.weight = 700;
  font.italic = 1;
  font.charSet = 238;
  font.pitchAndFamily = 34;
  font.faceName = "MS Sans Serif";
  SetFontProp(label, kKeyFont, font);
  AddProperty(label, "BorderStyle", kKeyBorderStyle, kDlgPropChoice, true, false);
  for (const char* c : {"None", "Plain", "Sunk", "Raised"})
    AddChoice(*GetChoiceProp(label, kKeyBorderStyle), c);
  SetChoiceIndex(label, kKeyBorderStyle, 3);

  AddControl(&d, top, 0, "", 7);  // id 2, "control2"
  TDialogPropList& check = top.back().props;
  AddProperty(check, "TiedItem", kKeyTiedItem, kDlgPropTiedItem, true, false);
  SetKindMask(check, kKeyTiedItem, 0xC5);
  AddProperty(check, "Value", kKeyValue, kDlgPropValue, true, false);
  SetTiedItemProp(check, kKeyTiedItem, {0, 30, 2});
  SetValueProp(check, kKeyValue, "Red", 3);
  AddProperty(check, "Obligatory", kKeyObligatory, kDlgPropBoolean, true, false);
  SetBooleanProp(check, kKeyObligatory, true);

  AddControl(&d, top, 5, "Picture", 4);
  AddProperty(top.back().props, "Image", kKeyImage, kDlgPropImage, true, false);

  AddControl(&d, top, 6, "Tabs", kControlKindTab);
  TDialogPropList& tabs = top.back().props;
  AddProperty(tabs, "TabSheets", kKeyTabSheets, kDlgPropTabPages, true, false);
  // Both pages are added before any control goes into them, so the later references into pages[1]
  // are not disturbed by the vector growing.
  std::vector<TDialogTabPage>& pages = *GetTabSheetsProp(tabs, kKeyTabSheets);
  AddTabPage(pages, "Page 1");
  AddTabPage(pages, "Page 2");
  pages[1].pageFlag = 0;
  SetTiedItemProp(pages[0].props, kKeyPageOnEnter, {0, 45, 0});
  AddControl(&d, pages[0].controls, 7, "Amount", 5);
  AddProperty(pages[0].controls.back().props, "ScrollRangeMax", kKeyScrollRangeMax, kDlgPropInteger,
              true, false);
  SetIntegerProp(pages[0].controls.back().props, kKeyScrollRangeMax, 100000);
  // A tab control inside a tab page makes the writers recurse twice: Tabs, Page 2, Inner, Deep,
  // and finally DeepLabel.
  AddControl(&d, pages[1].controls, 8, "Inner", kControlKindTab);
  TDialogPropList& inner = pages[1].controls.back().props;
  AddProperty(inner, "TabSheets", kKeyTabSheets, kDlgPropTabPages, true, false);
  std::vector<TDialogTabPage>& innerPages = *GetTabSheetsProp(inner, kKeyTabSheets);
  AddTabPage(innerPages, "Deep");
  AddControl(&d, innerPages[0].controls, 9, "DeepLabel", 1);
  return def;
}

}  // namespace kq::testing
