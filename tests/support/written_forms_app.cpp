/*
 * Builds a small application and two contrasting sets of values for its items.
 * WrittenFormsApplication writes the blocks; FillWrittenForms and ChangeWrittenForms then need an
 * instance with that application loaded, because they find each item by name. The cell texts and
 * option names come from two shared lists, so the expected and the assigned values cannot drift
 * apart.
 */
#include "tests/support/written_forms_app.h"

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {
namespace {

// Rows and columns count from 1, so row 0 means the item itself and no array cell is set.
kb::TItemRef Ref(tKqinstance& kq, const char* name, int32_t row = 0, int32_t column = 0) {
  kb::TItemRef ref;
  kb::FindItemByName(kq, nullptr, name, ref);
  if (row) kb::SetRefArrayCell(ref, row, column);
  return ref;
}

// The multi flag goes only into the block's sub kind; the object record is the same for single and
// multi-select lists.
void AddList(ApplicationWriter& app, int32_t id, const char* name,
             const std::vector<std::string>& values, bool multi) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  for (const std::string& v : values) kb::AddUSCValue(obj, v, -1);
  app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(obj),
               ObjectSubKind(kb::kValueList, multi));
}

void SetOptions(tKqinstance& kq, const std::vector<std::string>& names) {
  kb::TValueList list;
  list.mode = kb::kValueListNames;
  for (const std::string& n : names) kb::AddToValueList(list, 0, n, 0);
  kb::AssignUSCValues(kq, Ref(kq, "Options"), list, true);
}

}  // namespace

// The list must keep six entries, because Cells is 1 x 6 and FillWrittenForms indexes it with j -
// 1 for j from 1 to 6.
const std::vector<std::string>& WrittenFormsCells() {
  static const std::vector<std::string> cells = {
      "", "'", ",", "\"", "  \xC3\xA9t\xC3\xA9 b  ", "O'Neil, Jr"};
  return cells;
}

// Each name must be spelled as in the Options list below, whose fourth value stays out of this
// selection.
const std::vector<std::string>& WrittenFormsOptions() {
  static const std::vector<std::string> names = {"A", "C, dark", "O'Neil"};
  return names;
}

ApplicationWriter WrittenFormsApplication() {
  ApplicationWriter app;
  AddList(app, kWfColour, "Colour", {"Red", "C, dark", "Ros\xC3\xA9"}, false);
  AddList(app, kWfOptions, "Options", {"A", "C, dark", "O'Neil", "\xC3\x89t\xC3\xA9"}, true);
  app.AddBlock(kWfDelivery, kb::kBlockObject, "Delivery",
               ObjectRecordBytes(NewObject("Delivery", kb::kValueDate)),
               ObjectSubKind(kb::kValueDate));
  app.AddBlock(kWfQty, kb::kBlockObject, "Qty",
               ObjectRecordBytes(NewObject("Qty", kb::kValueNumeric)),
               ObjectSubKind(kb::kValueNumeric));
  AddArrayBlock(app, kWfGrid, "Grid", 2, 2, 3, 2, 0);
  // The last argument is the text length: 40 characters here, 0 for a text of any length.
  AddArrayBlock(app, kWfCells, "Cells", 1, 6, 2, 0, 40);
  AddArrayBlock(app, kWfMemo, "Memo", 1, 1, 2, 0, 0);
  AddArrayBlock(app, kWfSaved, "Saved", 1, 1, 2, 0, 0);
  AddArrayBlock(app, kWfUnknown, "Unknown", 1, 1, 2, 0, 0);
  AddArrayBlock(app, kWfScratch, "Scratch", 1, 1, 2, 0, 0);
  dialogs::TDialogDef order;
  dialogs::InitDialogDefinition(order);
  order.name = "Order";
  AddDialogBlock(app, kWfOrder, order);
  // The agenda finds the dialog by its name, so this text must match order.name.
  app.header().mainAgendaText = "@DO Order\r\n";
  app.header().mainAgendaKind = kb::kProcedureCommands;
  for (int32_t id : {kWfColour, kWfOptions, kWfDelivery, kWfGrid, kWfCells, kWfMemo, kWfQty})
    app.header().exposedItems.push_back({0, id, 0});
  return app;
}

void FillWrittenForms(tKqinstance& kq) {
  kb::SetUSCValue(kq, Ref(kq, "Colour"), "C, dark", 0, true, nullptr);
  SetOptions(kq, WrittenFormsOptions());
  // Dates are day counts: 36526 is 1 January 2000, and 8840 days later gives 45366.
  kb::SetNumericValue(kq, Ref(kq, "Delivery"), true, false, 45366);  // 2024-03-15
  const double grid[] = {1, 2, 3, 4.5};                              // column by column
  // The row varies fastest: k = 2 gives row 1, column 2, which receives 3.
  for (int32_t k = 0; k < 4; ++k)
    kb::SetNumericValue(kq, Ref(kq, "Grid", k % 2 + 1, k / 2 + 1), true, false, grid[k]);
  for (int32_t j = 1; j <= 6; ++j)
    kb::SetValueFromText(kq, Ref(kq, "Cells", 1, j), WrittenFormsCells()[j - 1], true);
  kb::SetValueFromText(kq, Ref(kq, "Memo", 1, 1), "'", true);
}

// Overwrites each item that FillWrittenForms sets with a different value, so restored values can
// be told from leftovers. Qty is touched by neither and stays unknown.
void ChangeWrittenForms(tKqinstance& kq) {
  kb::SetUSCValue(kq, Ref(kq, "Colour"), "Red", 0, true, nullptr);
  SetOptions(kq, {"A"});
  kb::SetNumericValue(kq, Ref(kq, "Delivery"), true, false, 36526);  // 2000-01-01
  for (int32_t k = 0; k < 4; ++k)
    kb::SetNumericValue(kq, Ref(kq, "Grid", k % 2 + 1, k / 2 + 1), true, false, 9);
  for (int32_t j = 1; j <= 6; ++j) kb::SetValueFromText(kq, Ref(kq, "Cells", 1, j), "x", true);
  kb::SetValueFromText(kq, Ref(kq, "Memo", 1, 1), "x", true);
}

}  // namespace kq::testing
