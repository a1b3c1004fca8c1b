/*
 * Builds a complete one-dialog application in memory. HandOverApplication writes the header with
 * the main agenda, then the three objects, the can-exit procedure and the dialog from OrderForm,
 * and returns the writer for the file. The parts refer to each other by block number or by name,
 * so a number used in a tie must be the one its block is added under. All the scripts share Trail,
 * and each shifts it one decimal place before adding its own digit.
 */
#include "tests/support/hand_over_app.h"

#include <string>
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_info.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

using namespace dialogs;

namespace {

constexpr int32_t kCanLeaveId = 30, kOrderId = 40;
// The function key choice F6 (None, F1, ..., F10).
constexpr uint32_t kKeyChoiceF6 = 6;
// The object-level system property that lets an answer stay blank.
constexpr int32_t kAllowBlank = -206;

// `kind` must be the value kind that `obj` was made with, since it goes into the block's sub-kind
// beside the object's record.
void AddObject(ApplicationWriter& app, int32_t id, kb::TUSCObject& obj, uint8_t kind) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj), ObjectSubKind(kind));
}

// Returns the properties of the control just appended to `list`. The reference lasts only until
// the next Add on the same list, which may move the elements, so finish one control before adding
// another.
TDialogPropList& Add(TDialogDef& def, TDialogPropList& parent, std::vector<TDialogControl>& list,
                     uint8_t kind, const char* name, int32_t left, int32_t top, int32_t width,
                     int32_t height, int32_t style = 0) {
  CreateControl(def.props, parent, list, kind, style, left, top, width, height);
  list.back().name = name;
  return list.back().props;
}

// An update event that appends 2 to Trail.
void AppendOnUpdate(kb::TUSCObject& obj) {
  // The event needs three steps: the flag that the object has events, the event itself, then its
  // code, which is found by the event's kind.
  SetObjectBool(obj, kb::kPropHasEvents, true);
  kb::AddUSCEvent(obj, "OnUpdate", kb::kEventOnUpdate, "");
  kb::SetUSCEventCode(obj, kb::kEventOnUpdate,
                      "FUNCTION ():N\r\n"
                      "@ASSIGN Trail = Trail * 10 + 2\r\n"
                      "@RETURN 1\r\n");
}

TDialogDef OrderForm() {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Order";
  TDialogPropList& d = def.props;
  SetStringProp(d, kKeyCaption, "Commande");
  SetIntegerProp(d, kKeyWidth, 360);
  SetIntegerProp(d, kKeyHeight, 200);
  // The update events run for the person's changes only.
  SetBooleanProp(d, kKeyInitialUpdates, false);
  // Tied by number to the procedure that HandOverApplication adds under kCanLeaveId.
  SetTiedItemProp(d, kKeyOnCanExit, {0, kCanLeaveId, 0});
  // Points into def.props, so the controls added below land in the definition that is returned.
  std::vector<TDialogControl>& top = *GetControlListProp(d, kKeyControls);

  SetStringProp(Add(def, d, top, kControlKindLabel, "TrailLabel", 10, 10, 200, 20), kKeyCaption,
                "Trail: {Trail}");
  SetStringProp(Add(def, d, top, kControlKindLabel, "QtyLabel", 10, 42, 80, 20), kKeyCaption,
                "Quantit\xe9");  // Windows-1252, as engine text is
  SetTiedItemProp(
      Add(def, d, top, kControlKindNumeric, "Qty", 100, 40, 80, 24, kNumericStyleEditBox),
      kKeyNumericTiedItem, {0, kHandOverQtyId, 0});
  SetStringProp(Add(def, d, top, kControlKindLabel, "DueLabel", 10, 78, 80, 20), kKeyCaption,
                "Livraison");
  SetTiedItemProp(Add(def, d, top, kControlKindDate, "Due", 100, 76, 120, 24), kKeyDateTiedItem,
                  {0, kHandOverDueId, 0});

  TDialogPropList& ok = Add(def, d, top, kControlKindButton, "OK", 260, 40, 80, 24);
  SetStringProp(ok, kKeyCaption, "&OK");
  SetChoiceIndex(ok, kKeyButtonType, kButtonOk);
  SetChoiceIndex(ok, kKeyKey, kKeyChoiceF6);
  TDialogPropList& exit = Add(def, d, top, kControlKindButton, "Exit", 260, 76, 80, 24);
  SetStringProp(exit, kKeyCaption, "Exit");
  SetChoiceIndex(exit, kKeyButtonType, kButtonExit);
  return def;
}

}  // namespace

AppFileWriter HandOverApplication() {
  ApplicationWriter app;
  app.store().SetModules({{"Order", {0, 100, 0}}});
  kb::tAppHeader& h = app.header();
  h.title = "Order form";
  // With one update of Qty and one run of CanLeave, Trail goes 1, 1 * 10 + 2 = 12, 123 and, after
  // the dialog, 1234. A second update would show as an extra 2.
  h.mainAgendaText =
      "@ASSIGN Trail = 1\r\n"
      "@DO Order\r\n"
      "@ASSIGN Trail = Trail * 10 + 4\r\n"
      "@MESSAGE 'Trail=' + Trail + '; Qty=' + Qty\r\n";
  h.mainAgendaKind = kb::kProcedureCommands;
  // The same id as the module named "Order" in the store above.
  h.modules = {{0, 100, 0}};

  kb::TUSCObject qty = NewObject("Qty", kb::kValueNumeric);
  AppendOnUpdate(qty);
  AddObject(app, kHandOverQtyId, qty, kb::kValueNumeric);
  kb::TUSCObject due = NewObject("Due", kb::kValueDate);
  AppendOnUpdate(due);
  // Lets a run answer Qty alone and leave the date empty.
  SetObjectBool(due, kAllowBlank, true);
  AddObject(app, kHandOverDueId, due, kb::kValueDate);
  // Trail gets no update event, so the assignments that append digits set off no further ones.
  kb::TUSCObject trail = NewObject("Trail", kb::kValueNumeric);
  AddObject(app, kHandOverTrailId, trail, kb::kValueNumeric);
  AddCommandProcedure(app, kCanLeaveId, "CanLeave", "@ASSIGN Trail = Trail * 10 + 3\r\n");
  AddDialogBlock(app, kOrderId, OrderForm());
  return app.Build();
}

}  // namespace kq::testing
