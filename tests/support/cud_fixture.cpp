/*
 * Builds an application in memory with lists, booleans, numbers, dates and arrays, and gives a
 * loaded copy of it values. CudApplication describes the items and their properties; its result
 * has to be loaded into an engine before FillCudValues can run, because that function finds its
 * items by name. The two share names, value names and array sizes, so a change to one of these in
 * the first must be repeated in the second.
 */
#include "tests/support/cud_fixture.h"

#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/array_record.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {
namespace {

void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj, uint16_t subKind) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj), subKind);
}

// Here the text length comes before the decimals, but AddArrayBlock takes them the other way
// round.
void AddArray(ApplicationWriter& app, int32_t id, const std::string& name, uint16_t rows,
              uint16_t columns, uint16_t textLength, uint8_t decimals, bool numeric) {
  AddArrayBlock(app, id, name, rows, columns, numeric ? 3 : 2, decimals, textLength);
}

// A value-level float property "Price", exposed, with one price per value.
void AddPrices(kb::TUSCObject& obj, const std::vector<double>& prices) {
  // Value records are addressed from 1 and prices from 0, so value n gets prices[n - 1]: in
  // Colour, Red gets 10, Blue 12 and the odd value 0.5. The values must be in the object before
  // this call, and there may not be more prices than values.
  const int32_t id = kb::AddUSCValueProperty(obj, "Price", "", 0, 0, 0, 0, kb::kPropFloat,
                                             kb::FloatType(2), 1, 0, false, 1)
                         .id;
  for (size_t n = 1; n <= prices.size(); ++n)
    kb::SetUSCFloat(kb::GetUSCValueRecord(obj, static_cast<int32_t>(n)),
                    *kb::FindUSCValueProperty(obj, id), prices[n - 1]);
}

// `name` must belong to the loaded application, since the outcome of the search is not reported to
// the caller.
kb::TItemRef Ref(tKqinstance& kq, const char* name) {
  kb::TItemRef ref;
  kb::FindItemByName(kq, nullptr, name, ref);
  return ref;
}

}  // namespace

ApplicationWriter CudApplication() {
  ApplicationWriter app;
  kb::TUSCObject colour = NewObject("Colour", kb::kValueList);
  for (const char* name : {"Red", "Blue", kCxOddValue}) kb::AddUSCValue(colour, name, -1);
  AddPrices(colour, {10, 12, 0.5});
  // The argument after the type information is 0 here where AddPrices passes 1, which is what
  // keeps Secret from being exposed.
  kb::AddUSCValueProperty(colour, "Secret", "", 0, 0, 0, 0, kb::kPropInteger,
                          kb::TPropertyTypeInfo(), 0, 0, false, 1);
  const int32_t codeId = kb::AddObjectProperty(colour, "Code", "", 0, 0, 0, 0, kb::kPropString,
                                               kb::StringType(20), 0, 1, 0)
                             .id;
  // An object-level property is stored in the object's own block, whereas the prices go into the
  // record of each value.
  kb::SetUSCString(kb::ObjectBlock(colour), *kb::FindUSCProperty(colour, codeId), "C-1");
  AddObject(app, kCxColour, colour, ObjectSubKind(kb::kValueList));

  kb::TUSCObject options = NewObject("Options", kb::kValueList);
  for (const char* name : {"A", "B", "C"}) kb::AddUSCValue(options, name, -1);
  AddPrices(options, {1, 2, 3});
  AddObject(app, kCxOptions, options, ObjectSubKind(kb::kValueList, true));

  AddObject(app, kCxRush, NewObject("Rush", kb::kValueBoolean), ObjectSubKind(kb::kValueBoolean));
  AddObject(app, kCxPaid, NewObject("Paid", kb::kValueBoolean), ObjectSubKind(kb::kValueBoolean));
  for (auto [id, name] :
       {std::pair{kCxQty, "Qty"}, std::pair{kCxUnset, "Unset"}, std::pair{kCxHidden, "Hidden"}}) {
    kb::TUSCObject number = NewObject(name, kb::kValueNumeric);
    kb::SetUSCInt(kb::ObjectBlock(number), *kb::FindUSCProperty(number, kb::kPropDecPlaces), 4);
    AddObject(app, id, number, ObjectSubKind(kb::kValueNumeric));
  }
  AddObject(app, kCxDelivery, NewObject("Delivery", kb::kValueDate), ObjectSubKind(kb::kValueDate));
  AddObject(app, kCxDue, NewObject("Due", kb::kValueDate), ObjectSubKind(kb::kValueDate));

  AddArray(app, kCxGrid, "Grid", 2, 2, 0, 3, true);
  AddArray(app, kCxLabels, "Labels", 2, 3, 40, 0, false);
  AddArray(app, kCxRow, "Row", 1, 3, 40, 0, false);
  AddArray(app, kCxMemo, "Memo", 1, 1, 0, 0, false);
  AddArray(app, kCxOne, "One", 1, 1, 0, 2, true);

  // Hidden is the one item left out of this list, so it is in the application without being
  // exposed.
  for (int32_t id : {kCxColour, kCxOptions, kCxRush, kCxPaid, kCxQty, kCxDelivery, kCxUnset, kCxDue,
                     kCxGrid, kCxLabels, kCxRow, kCxMemo, kCxOne})
    app.header().exposedItems.push_back({0, id, 0});
  return app;
}

void FillCudValues(tKqinstance& kq) {
  kb::SetUSCValue(kq, Ref(kq, "Colour"), kCxOddValue, 0, true, nullptr);
  // Picking A and C leaves a gap at B, so the selection is not a plain run of neighbouring values.
  kb::TValueList options;
  options.mode = kb::kValueListNames;
  kb::AddToValueList(options, 0, "A", 0);
  kb::AddToValueList(options, 0, "C", 0);
  kb::AssignUSCValues(kq, Ref(kq, "Options"), options, true);
  kb::SetBooleanValue(kq, Ref(kq, "Rush"), true, true);
  // Fifteen significant digits, eleven before the point and four after it, matching the four
  // decimal places set for Qty.
  kb::SetNumericValue(kq, Ref(kq, "Qty"), true, false, -12345678901.2345);
  kb::SetNumericValue(kq, Ref(kq, "Delivery"), true, false, 45366);  // 2024-03-15
  const double grid[] = {123456789012.345, -1.5, 0, 2};
  const char* labels[] = {"It's", "a,b", "(x)", "[y]=z", "&<>%\xB0", "\"q\"\r\nnext"};
  // Cells count from 1 and the tables above are laid out row by row, hence (i - 1) * columns + (j
  // - 1). Cell (2, 1) reads labels[3], "[y]=z", and grid[2], 0.
  for (int32_t i = 1; i <= 2; ++i)
    for (int32_t j = 1; j <= 3; ++j) {
      kb::TItemRef cell = Ref(kq, "Labels");
      kb::SetRefArrayCell(cell, i, j);
      kb::SetValueFromText(kq, cell, labels[(i - 1) * 3 + (j - 1)], true);
      // Grid has only two columns, so the third pass of j must leave it alone.
      if (j <= 2) {
        kb::TItemRef g = Ref(kq, "Grid");
        kb::SetRefArrayCell(g, i, j);
        kb::SetNumericValue(kq, g, true, false, grid[(i - 1) * 2 + (j - 1)]);
      }
      // Row has a single row, so its index stays 1 and both passes of i write the same texts.
      kb::TItemRef r = Ref(kq, "Row");
      kb::SetRefArrayCell(r, 1, j);
      kb::SetValueFromText(kq, r, j == 2 ? "b'c" : "x", true);
    }
  // Even an array of one cell needs its position set in the reference before the value is written.
  kb::TItemRef memo = Ref(kq, "Memo");
  kb::SetRefArrayCell(memo, 1, 1);
  kb::SetValueFromText(kq, memo, "one line\r\nand 'another', (with) [all] = & < > % \xB0", true);
  kb::TItemRef one = Ref(kq, "One");
  kb::SetRefArrayCell(one, 1, 1);
  kb::SetNumericValue(kq, one, true, false, -0.25);
}

}  // namespace kq::testing
