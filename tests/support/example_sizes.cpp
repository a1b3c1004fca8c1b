// The example's dialog "Sizes": the frame sizes of each bicycle type, kept in
// the array FrameSizes, and OK. The engine's dialog model has no grid kind, so
// the dialog itself holds its heading and OK; a client that is handed a value
// grid over FrameSizes shows the array's cells in it.
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"

namespace kq::testing {

using namespace dialogs;

namespace {

constexpr int32_t kSizesDialogBlock = 60;

TDialogPropList& AddSizesControl(TDialogDef& def, std::vector<TDialogControl>& list, uint8_t kind,
                                 const char* name, int32_t left, int32_t top, int32_t width,
                                 int32_t height) {
  CreateControl(def.props, def.props, list, kind, 0, left, top, width, height);
  list.back().name = name;
  return list.back().props;
}

}  // namespace

TDialogDef ExampleSizesDialog() {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Sizes";
  def.description = "Frame sizes of each bicycle type";
  TDialogPropList& d = def.props;
  SetStringProp(d, kKeyCaption, "Sizes");
  SetIntegerProp(d, kKeyWidth, 360);
  SetIntegerProp(d, kKeyHeight, 200);
  std::vector<TDialogControl>& top = *GetControlListProp(d, kKeyControls);
  SetStringProp(AddSizesControl(def, top, kControlKindLabel, "Heading", 10, 10, 300, 20),
                kKeyCaption, "Frame sizes in cm: a column per bicycle type, small and large");
  TDialogPropList& ok = AddSizesControl(def, top, kControlKindButton, "OK", 280, 140, 70, 24);
  SetStringProp(ok, kKeyCaption, "OK");
  SetChoiceIndex(ok, kKeyButtonType, 1);  // Ok
  return def;
}

void AddExampleSizes(ApplicationWriter& app) {
  AddDialogBlock(app, kSizesDialogBlock, ExampleSizesDialog());
}

}  // namespace kq::testing
