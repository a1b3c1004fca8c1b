#include "tests/support/value_fixture.h"

#include "server/kb/array_record.h"
#include "server/kb/db_table.h"
#include "server/kb/hierarchy_def.h"
#include "server/kb/system_properties.h"
#include "server/kb/usc_access.h"
#include "server/kb/usc_property.h"
#include "server/kb/usc_values.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {
namespace {

void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj, uint16_t subKind) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj), subKind);
}

void AddArray(ApplicationWriter& app, int32_t id, const std::string& name, uint16_t rows,
              uint16_t columns, uint16_t textLength, uint8_t decimals, uint16_t subKind) {
  kb::TArrayRecord a;
  kb::InitArrayRecord(a);
  a.name = name;
  a.rows = rows;
  a.columns = columns;
  a.textLength = textLength;
  a.decimals = decimals;
  app.AddBlock(id, kb::kBlockArray, name, ArrayBytes(a), subKind);
}

}  // namespace

ApplicationWriter ValueApplication() {
  ApplicationWriter app;

  kb::TUSCObject car = NewObject("Car", kb::kValueList);
  for (const char* name : {"Red", "Blue", "Green"}) kb::AddUSCValue(car, name, -1);
  auto& price = kb::AddUSCValueProperty(car, "Price", "", 0, 0, 0, 0, kb::kPropFloat,
                                        kb::FloatType(2), 0, 0, false, 1);
  const int32_t priceId = price.id;
  const int32_t colourId = kb::AddUSCValueProperty(car, "Colour", "", 0, 0, 0, 0, kb::kPropString,
                                                   kb::StringType(20), 0, 0, false, 1)
                               .id;
  const int32_t lightId = kb::AddUSCValueProperty(car, "Light", "", 0, 0, 0, 0, kb::kPropBoolean,
                                                  kb::TPropertyTypeInfo(), 0, 0, false, 1)
                              .id;
  kb::AddUSCValueProperty(car, "Tags", "", 0, 0, 0, 0, kb::kPropEnum,
                          kb::EnumType({{1, "Fast"}, {2, "Cheap"}}, 1), 0, 0, false, 1);
  const double prices[] = {3, 1, 3};
  const char* colours[] = {"crimson", "navy", "lime"};
  for (int32_t n = 1; n <= 3; ++n) {
    kb::TValueBlock record = kb::GetUSCValueRecord(car, n);
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(car, priceId), prices[n - 1]);
    kb::SetUSCString(record, *kb::FindUSCValueProperty(car, colourId), colours[n - 1]);
    kb::SetUSCBool(record, *kb::FindUSCValueProperty(car, lightId), n == 2);
  }
  AddObject(app, kVxCar, car, ObjectSubKind(kb::kValueList));

  kb::TUSCObject extras = NewObject("Extras", kb::kValueList);
  for (const char* name : {"Roof", "Tow", "Rack"}) kb::AddUSCValue(extras, name, -1);
  AddObject(app, kVxExtras, extras, ObjectSubKind(kb::kValueList, true));

  kb::TUSCObject electric = NewObject("Electric", kb::kValueBoolean);
  if (electric.valueCount == 0) {
    kb::AddUSCValue(electric, "Yes", 1);
    kb::AddUSCValue(electric, "No", 2);
  }
  const int32_t rangeId =
      kb::AddUSCValueProperty(electric, "Range", "", 0, 0, 0, 0, kb::kPropInteger,
                              kb::TPropertyTypeInfo(), 0, 0, false, 1)
          .id;
  kb::SetUSCInt(kb::GetUSCValueRecord(electric, 1), *kb::FindUSCValueProperty(electric, rangeId),
                300);
  AddObject(app, kVxElectric, electric, ObjectSubKind(kb::kValueBoolean));

  kb::TUSCObject size = NewObject("Size", kb::kValueNumeric);
  kb::SetUSCInt(kb::ObjectBlock(size), *kb::FindUSCProperty(size, kb::kPropDecPlaces), 2);
  AddObject(app, kVxSize, size, ObjectSubKind(kb::kValueNumeric));

  AddArray(app, kVxLabels, "Labels", 2, 3, 5, 0, 2);
  AddArray(app, kVxNote, "Note", 1, 1, 0, 0, 0);
  AddArray(app, kVxGrid, "Grid", 2, 2, 0, 1, 3);

  kb::THierarchyDefinition tree;
  tree.name = "Tree";
  tree.root = {0, kVxCar, 0};
  app.AddBlock(kVxTree, kb::kBlockHierarchy, tree.name, HierarchyBytes(tree));

  kb::TDBTable table;
  table.name = "Parts";
  table.version = 257;
  table.dsnFlag = 1;
  app.AddBlock(kVxParts, kb::kBlockDBTable, table.name, DBTableBytes(table));
  app.AddBlock(kVxForm, kb::kBlockDialog, "Form", "dialog block");
  return app;
}

}  // namespace kq::testing
