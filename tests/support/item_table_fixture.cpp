/*
 * Builds a small application block by block and loads it into a fresh engine record for a test.
 * ItemTableApplication fills an ApplicationWriter with the objects, arrays, dialog and other
 * items. LoadedApplication builds that writer into a file, writes it to its own temporary
 * directory and loads it from there. Items refer to one another by the kFx ids, so a block's id
 * and the links to it must stay in step. The sub-kind given with a block is separate from its
 * record, and the two have to agree.
 */
#include "tests/support/item_table_fixture.h"

#include "server/com/app_loader.h"
#include "server/com/server_state.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

// The low byte is the value kind plus one, so no object gets a low byte of 0, and the flags are
// or-ed in above it. Kind 0 with multiSelect and liveCases gives 1 | 0x100 | 0x2000 = 0x2101. A
// kind of 255 would carry into the multi-select bit.
uint16_t ObjectSubKind(uint8_t valueKind, bool multiSelect, bool defaultCandidate, bool liveCases) {
  uint16_t s = static_cast<uint16_t>(valueKind + 1);
  if (multiSelect) s |= 0x100;
  if (defaultCandidate) s |= 0x1000;
  if (liveCases) s |= 0x2000;
  return s;
}

namespace {

// The sub-kind is not worked out from obj: the caller must pass the value kind that obj was made
// with.
void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj, uint16_t subKind) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj), subKind);
}

// InitArrayRecord runs first so that the values set here replace its own. The decimals are 2 for
// text arrays too.
kb::TArrayRecord Array(const std::string& name, uint16_t rows, uint16_t columns,
                       uint16_t textLength) {
  kb::TArrayRecord a;
  kb::InitArrayRecord(a);
  a.name = name;
  a.rows = rows;
  a.columns = columns;
  a.textLength = textLength;
  a.decimals = 2;
  return a;
}

}  // namespace

dialogs::TDialogDef OrderDialog() {
  dialogs::TDialogDef def;
  def.name = "Order";
  dialogs::AddProperty(def.props, "Caption", dialogs::kKeyCaption, dialogs::kDlgPropString, true,
                       false);
  dialogs::AddProperty(def.props, "Controls", dialogs::kKeyControls, dialogs::kDlgPropControlList,
                       false, false);
  return def;
}

ApplicationWriter ItemTableApplication(const dialogs::TDialogDef& order) {
  ApplicationWriter app;

  kb::TUSCObject car = NewObject("Car", kb::kValueList);
  kb::AddUSCValue(car, "Saloon", 1);
  // Two entries carry the same item id, so an id alone does not tell Car's children apart. Size
  // and Wheel get their blocks further down; the links are plain ids.
  car.children = {{0, kFxSize, 0}, {0, kFxWheel, 0}, {0, kFxWheel, 0}};
  SetObjectBool(car, -303, true);  // setChildContexts
  AddObject(app, kFxCar, car, ObjectSubKind(kb::kValueList));

  AddObject(app, kFxSize, NewObject("Size", kb::kValueNumeric),
            ObjectSubKind(kb::kValueNumeric, false, true));

  kb::TUSCObject wheel = NewObject("Wheel", kb::kValueList);
  kb::AddUSCValue(wheel, "Steel", 1);
  kb::AddUSCValue(wheel, "Alloy", 2);
  kb::AddUSCValueProperty(wheel, "Note", "", 0, 0, 0, 0, kb::kPropString, kb::StringType(20), 0, 0,
                          false, 1);
  kb::AddUSCValueProperty(wheel, "Tags", "", 0, 0, 0, 0, kb::kPropEnum,
                          kb::EnumType({{1, "Light"}, {2, "Cheap"}}, 1), 0, 0, false, 1);
  wheel.children = {{0, kFxSize, 0}};
  AddObject(app, kFxWheel, wheel, ObjectSubKind(kb::kValueList, false, true));

  kb::TUSCObject extras = NewObject("Extras", kb::kValueList);
  kb::AddUSCValue(extras, "Roof", 1);
  AddObject(app, kFxExtras, extras, ObjectSubKind(kb::kValueList, true));

  kb::TUSCObject colour = NewObject("Colour", kb::kValueList);
  kb::AddUSCValue(colour, "Red", 1);
  kb::AddUSCValue(colour, "Blue", 2);
  SetObjectBool(colour, kb::kPropExtendInstances, true);
  AddObject(app, kFxColour, colour, ObjectSubKind(kb::kValueList));

  // A live case table whose column names "Teal", a value Colour lacks.
  kb::TUSCObject paint = NewObject("Paint", kb::kValueList);
  kb::AddUSCValue(paint, "Gloss", 1);
  kb::TCaseColumn& column = kb::AddCaseColumn(paint, {0, kFxColour, 0}, kb::kValueList, 0);
  column.columnName = "Colour";
  // Id 1 is Red, as in Colour; id 7 lies outside Colour's own ids, 1 and 2.
  column.columnValues = {{1, "Red"}, {7, "Teal"}};
  // Two rows: the first cell holds only Teal, the second Red and Teal together.
  for (std::vector<int32_t> ids : {std::vector<int32_t>{7}, std::vector<int32_t>{1, 7}}) {
    int32_t r = kb::AddCaseRow(paint);
    kb::TCaseValueCell cell;
    cell.isNull = false;
    cell.ids = ids;
    kb::WriteCaseCellValues(paint, 1, r, cell, false);
  }
  // Goes with the liveCases flag in the sub-kind on the next line; change both or neither.
  SetObjectEnum(paint, kb::kPropCaseDBMode, kb::kDBModeLive);
  AddObject(app, kFxPaint, paint, ObjectSubKind(kb::kValueList, false, false, true));

  AddObject(app, kFxDate, NewObject("Delivery", kb::kValueDate), ObjectSubKind(kb::kValueDate));
  AddObject(app, kFxFlag, NewObject("Electric", kb::kValueBoolean),
            ObjectSubKind(kb::kValueBoolean));
  AddObject(app, kFxLongName, NewObject(std::string(40, 'L'), kb::kValueList),
            ObjectSubKind(kb::kValueList));

  kb::tCommands proc;
  proc.name = "Recalculate";
  proc.source = "@REM nothing\r\n";
  app.AddBlock(kFxProcedure, kb::kBlockProcedure, proc.name, ProcedureBytes(proc), 4);

  // One and Note have the same record but for the name, so only the last argument tells numbers
  // (1) from text (0). The larger arrays add 2 to that: Grid has 3, Labels 2.
  app.AddBlock(kFxOne, kb::kBlockArray, "One", ArrayBytes(Array("One", 1, 1, 0)), 1);
  app.AddBlock(kFxNote, kb::kBlockArray, "Note", ArrayBytes(Array("Note", 1, 1, 0)), 0);
  app.AddBlock(kFxGrid, kb::kBlockArray, "Grid", ArrayBytes(Array("Grid", 3, 2, 0)), 3);
  app.AddBlock(kFxLabels, kb::kBlockArray, "Labels", ArrayBytes(Array("Labels", 2, 2, 5)), 2);

  kb::TDBTable table;
  table.name = "Parts";
  table.tableName = "parts";
  app.AddBlock(kFxTable, kb::kBlockDBTable, table.name, DBTableBytes(table));

  // The directory name stays "Order" whatever name the given dialog carries.
  app.AddBlock(kFxDialog, kb::kBlockDialog, "Order", DialogBlockBytes(order));
  kb::TReportBlock report;
  report.name = "Summary";
  app.AddBlock(kFxReport, kb::kBlockReport, report.name, ReportBytes(report));
  kb::TKind32Definition def;
  kb::InitKind32Definition(def);
  def.name = "Rules";
  app.AddBlock(kFxKind32, kb::kBlockKind32, def.name, Kind32Bytes(def));
  kb::THierarchyDefinition hierarchy;
  hierarchy.name = "CarParts";
  hierarchy.root = {0, kFxCar, 0};
  app.AddBlock(kFxHierarchy, kb::kBlockHierarchy, hierarchy.name, HierarchyBytes(hierarchy));
  return app;
}

// Builds the file and hands it to the other constructor, so both share one way of loading.
LoadedApplication::LoadedApplication(const ApplicationWriter& app, const BeforeLoad& beforeLoad)
    : LoadedApplication(app.Build(), beforeLoad) {}

// dir_ is declared before kq_, so the directory outlives the engine record. A failed load does not
// stop the construction: its result is kept in status_ for the test to check.
LoadedApplication::LoadedApplication(const AppFileWriter& file, const BeforeLoad& beforeLoad)
    : kq_(com::ConstructEngineRecord(nullptr)) {
  // An empty std::function throws when called, hence the test.
  if (beforeLoad) beforeLoad(*kq_);
  status_ = com::LoadApplicationFile(*kq_, dir_.Write("fixture.kqa", file.Build()));
}

// Unloads only a record marked as loaded; kq_ itself is freed after this body.
LoadedApplication::~LoadedApplication() {
  if (kq_->server.loaded) com::UnloadApplicationCore(*kq_);
}

}  // namespace kq::testing
