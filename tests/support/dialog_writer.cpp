#include "tests/support/dialog_writer.h"

#include "server/kb/store/app_directory.h"
#include "tests/support/block_writer.h"

namespace kq::testing {
namespace {

using namespace dialogs;

void WriteId(ByteWriter& w, const kb::TItemId& id) {
  w.I32(id.b).I32(id.a).I32(id.c);
}

void WriteControls(ByteWriter& w, const std::vector<TDialogControl>& controls, uint32_t version) {
  w.U32(static_cast<uint32_t>(controls.size()));
  for (const TDialogControl& c : controls) {
    w.I32(c.id);
    if (version >= kDialogBlockNames) w.Text(c.name);
    w.U32(c.kind);
    WriteDialogPropList(w, c.props, version);
  }
}

void WritePages(ByteWriter& w, const std::vector<TDialogTabPage>& pages, uint32_t version) {
  w.U32(static_cast<uint32_t>(pages.size()));
  for (const TDialogTabPage& page : pages) {
    w.Text(page.caption);
    if (version >= kDialogBlockPageFlag) w.U8(page.pageFlag);
    if (version >= kDialogBlockPageProps) WriteDialogPropList(w, page.props, version);
    WriteControls(w, page.controls, version);
  }
}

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
      for (uint8_t b : {f.italic, f.underline, f.strikeOut, f.charSet, f.outPrecision,
                        f.clipPrecision, f.quality, f.pitchAndFamily})
        w.U32(b);
      w.Text(f.faceName);
      break;
    }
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

void WriteDialogPropList(ByteWriter& w, const TDialogPropList& list, uint32_t version) {
  w.U32(static_cast<uint32_t>(list.size()));
  for (const TDialogProp& p : list) {
    w.U32(p.id).Text(p.name).U32(p.key).U32(p.type).U32(p.valueSize).U8(p.shown);
    if (version >= kDialogBlockEvents) w.U8(p.isEvent);
    w.U32(KindMaskToStored(p.kindMask));
    WriteValue(w, p, version);
  }
}

std::string DialogBlockBytes(const TDialogDef& def, uint32_t version) {
  ByteWriter w;
  w.U32(version).Text(def.name).Text(def.description);
  WriteDialogPropList(w, def.props, version);
  return w.bytes();
}

void AddDialogBlock(ApplicationWriter& app, int32_t id, const TDialogDef& def, uint32_t version) {
  app.AddBlock(id, kb::kBlockDialog, def.name, DialogBlockBytes(def, version));
}

}  // namespace kq::testing
