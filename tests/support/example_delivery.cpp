// The configurator's "Delivery" dialog: the distance to the customer as a
// number, gift wrapping as a check box and, as a cell of the FrameSizes
// array, the size of a frame the courier brings along for the rider to try
// against the one ordered (free; 0 for none).
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/store/app_directory.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

using namespace dialogs;

namespace {

// These ids become the blocks that AddExampleDelivery writes, and the dialog's controls are tied
// to their items by the same numbers, so each must stay unique in the application.
constexpr int32_t kDistanceId = 40;
constexpr int32_t kGiftWrapId = 41;
constexpr int32_t kDeliveryDialogId = 42;
// Block 12 is not added here: BuildExample writes it as the 3 x 2 array FrameSizes, and the two
// numbers must agree.
constexpr int32_t kFrameSizesId = 12;

// Passes def.props as both dialog and parent, so the control sits directly on the dialog. The
// returned reference points into the last element of list, and a later Add may reallocate the
// vector, so set a control's properties before adding the next.
TDialogPropList& Add(TDialogDef& def, std::vector<TDialogControl>& list, uint8_t kind,
                     const char* name, int32_t left, int32_t top, int32_t width, int32_t height,
                     int32_t style = 0) {
  CreateControl(def.props, def.props, list, kind, style, left, top, width, height);
  list.back().name = name;
  return list.back().props;
}

}  // namespace

TDialogDef ExampleDeliveryDialog() {
  TDialogDef def;
  InitDialogDefinition(def);
  // The main agenda runs the dialog by this name (@DO Delivery), and AddDialogBlock names the
  // directory entry after it.
  def.name = "Delivery";
  def.description = "How the bicycle reaches the customer";
  TDialogPropList& d = def.props;
  SetStringProp(d, kKeyCaption, "Delivery");
  SetIntegerProp(d, kKeyWidth, 340);
  SetIntegerProp(d, kKeyHeight, 220);
  std::vector<TDialogControl>& top = *GetControlListProp(d, kKeyControls);

  SetStringProp(Add(def, top, kControlKindLabel, "DistanceLabel", 10, 12, 120, 20), kKeyCaption,
                "Distance (km)");
  // The numeric control takes its item under a key of its own; the check box uses kKeyTiedItem and
  // the array cell kKeyArrayTiedItem.
  SetTiedItemProp(
      Add(def, top, kControlKindNumeric, "Distance", 140, 10, 80, 24, kNumericStyleEditBox),
      kKeyNumericTiedItem, {0, kDistanceId, 0});
  TDialogPropList& wrap = Add(def, top, kControlKindCheckBox, "GiftWrap", 10, 44, 160, 20);
  SetStringProp(wrap, kKeyCaption, "Gift wrapping");
  SetTiedItemProp(wrap, kKeyTiedItem, {0, kGiftWrapId, 0});
  SetStringProp(Add(def, top, kControlKindLabel, "SizeLabel", 10, 78, 130, 20), kKeyCaption,
                "Frame to try (cm)");
  TDialogPropList& cell = Add(def, top, kControlKindArray, "SecondSize", 140, 76, 80, 24);
  SetTiedItemProp(cell, kKeyArrayTiedItem, {0, kFrameSizesId, 0});
  // Row 2, column 1, counted from 1; both must stay within the array's 3 rows and 2 columns.
  SetIntegerProp(cell, kKeyDim1, 2);
  SetIntegerProp(cell, kKeyDim2, 1);
  SetStringProp(Add(def, top, kControlKindLabel, "SizeNote", 10, 104, 320, 20), kKeyCaption,
                "Brought along free, to try against yours; 0 for none.");

  TDialogPropList& ok = Add(def, top, kControlKindButton, "OK", 250, 150, 70, 24);
  SetStringProp(ok, kKeyCaption, "OK");
  // The choice, not the caption, sets what the button does: 1 is Ok, 2 is Back.
  SetChoiceIndex(ok, kKeyButtonType, 1);
  TDialogPropList& back = Add(def, top, kControlKindButton, "Back", 170, 150, 70, 24);
  SetStringProp(back, kKeyCaption, "Back");
  SetChoiceIndex(back, kKeyButtonType, 2);
  return def;
}

void AddExampleDelivery(ApplicationWriter& app) {
  kb::TUSCObject distance = NewObject("Distance", kb::kValueNumeric);
  app.AddBlock(kDistanceId, kb::kBlockObject, distance.name, ObjectRecordBytes(distance),
               ObjectSubKind(kb::kValueNumeric));
  // The GiftWrapPrice function and the parts list read this item by its name: true adds 12 to the
  // price, while false or no answer adds 0.
  kb::TUSCObject wrap = NewObject("GiftWrap", kb::kValueBoolean);
  app.AddBlock(kGiftWrapId, kb::kBlockObject, wrap.name, ObjectRecordBytes(wrap),
               ObjectSubKind(kb::kValueBoolean));
  AddDialogBlock(app, kDeliveryDialogId, ExampleDeliveryDialog());
}

}  // namespace kq::testing
