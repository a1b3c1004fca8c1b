// The example's dialog "When": the delivery date the customer wants.
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"

namespace kq::testing {

using namespace dialogs;

namespace {

constexpr int32_t kWhenDialogBlock = 45;

TDialogPropList& AddControl(TDialogDef& def, std::vector<TDialogControl>& list, uint8_t kind,
                            const char* name, int32_t left, int32_t top, int32_t width,
                            int32_t height) {
  CreateControl(def.props, def.props, list, kind, 0, left, top, width, height);
  list.back().name = name;
  return list.back().props;
}

}  // namespace

TDialogDef ExampleWhenDialog() {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "When";
  def.description = "The delivery date";
  TDialogPropList& d = def.props;
  SetStringProp(d, kKeyCaption, "When");
  SetIntegerProp(d, kKeyWidth, 260);
  SetIntegerProp(d, kKeyHeight, 110);
  std::vector<TDialogControl>& top = *GetControlListProp(d, kKeyControls);

  SetStringProp(AddControl(def, top, kControlKindLabel, "DateLabel", 10, 14, 100, 20), kKeyCaption,
                "Delivery date");
  TDialogPropList& date = AddControl(def, top, kControlKindDate, "Delivery", 112, 10, 110, 24);
  SetTiedItemProp(date, kKeyDateTiedItem, {0, kDeliveryDateId, 0});
  SetChoiceIndex(date, kKeyDateMode, 0);  // up and down buttons

  TDialogPropList& ok = AddControl(def, top, kControlKindButton, "OK", 170, 50, 70, 24);
  SetStringProp(ok, kKeyCaption, "OK");
  SetChoiceIndex(ok, kKeyButtonType, 1);  // Ok
  TDialogPropList& back = AddControl(def, top, kControlKindButton, "Back", 90, 50, 70, 24);
  SetStringProp(back, kKeyCaption, "Back");
  SetChoiceIndex(back, kKeyButtonType, 2);  // Back
  return def;
}

void AddExampleWhen(ApplicationWriter& app) {
  AddDialogBlock(app, kWhenDialogBlock, ExampleWhenDialog());
}

}  // namespace kq::testing
