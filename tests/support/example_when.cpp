// The example's dialog "When": the delivery date the customer wants, which
// must not lie in the past: the dialog's can-exit procedure refuses OK for a
// day before today, says why, and keeps the dialog with the date focused.
#include <string>
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/store/procedure_record.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"

namespace kq::testing {

using namespace dialogs;

namespace {

constexpr int32_t kWhenDialogBlock = 45;
// PastDelivery: 1 when a delivery date is given and lies before today.
constexpr int32_t kPastDeliveryId = 18;
// WhenCanExit: the dialog's can-exit procedure (1 exit, 0 stay).
constexpr int32_t kWhenCanExitId = 19;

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
  SetTiedItemProp(d, kKeyOnCanExit, {0, kWhenCanExitId, 0});
  return def;
}

const char kPastDeliveryMessage[] =
    "The courier cannot bring the bicycle on a day that has passed. Please choose today or a "
    "later day.";

void AddExampleWhen(ApplicationWriter& app) {
  AddDialogBlock(app, kWhenDialogBlock, ExampleWhenDialog());
}

void AddExampleWhenCheck(ApplicationWriter& app) {
  // DATE is today; a date left open is no date in the past.
  AddProcedureBlock(app, kPastDeliveryId, "PastDelivery", kb::kProcedureBasic,
                    "FUNCTION ():N\r\n"
                    "DIM past\r\n"
                    "past = 0\r\n"
                    "IF NOT DeliveryDate.ISEMPTY THEN\r\n"
                    "IF DeliveryDate < DATE THEN\r\n"
                    "past = 1\r\n"
                    "ENDIF\r\n"
                    "ENDIF\r\n"
                    "RETURN past\r\n");
  AddCommandProcedure(app, kWhenCanExitId, "WhenCanExit",
                      std::string("FUNCTION ():N\r\n"
                                  "@IF PastDelivery = 1\r\n"
                                  "@MESSAGE '") +
                          kPastDeliveryMessage +
                          "'\r\n"
                          "@SETFOCUS DeliveryDate\r\n"
                          "@RETURN 0\r\n"
                          "@ELSE\r\n"
                          "@RETURN 1\r\n"
                          "@ENDIF\r\n");
}

}  // namespace kq::testing
