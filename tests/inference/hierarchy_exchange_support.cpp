/*
 * Builds the small application that the exchange tests load, and turns a log into strings they can
 * compare. ExchangeApplication appends blocks to one ApplicationWriter. Objects, children and the
 * hierarchy root point at each other by item id, so Bike can name Frame and Lights before their
 * blocks are added. ExchangeLogLines works on the log instead: it flattens entries and their
 * records, in stored order, to one string per entry.
 */
#include "tests/inference/hierarchy_exchange_support.h"

#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/array_record.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::inference::testing {

using namespace kq::testing;

namespace {

constexpr int32_t kYes = 1;

// Puts the id in the middle of the item's three integers, the one ExchangeLogLines prints, so
// kXBike shows up there as 100.
kb::TItemId Id(int32_t b) {
  return {0, b, 0};
}

void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(obj.valueKind));
}

void AddText(ApplicationWriter& app, int32_t id, const std::string& name) {
  kb::TArrayRecord a;
  kb::InitArrayRecord(a);
  a.name = name;
  a.rows = 1;
  a.columns = 1;
  a.textLength = 0;  // any length
  app.AddBlock(id, kb::kBlockArray, name, ArrayBytes(a), 0);
}

}  // namespace

ApplicationWriter ExchangeApplication() {
  ApplicationWriter app;
  AddObject(app, kXVehicle, NewObject("Vehicle", kb::kValueList));

  kb::TUSCObject bike = NewObject("Bike", kb::kValueList);
  kb::AddUSCValue(bike, "Road", 1);
  kb::AddUSCValue(bike, "Mountain", 2);
  // A log entry for Bike need not carry a base class name: the expected outputs take "Vehicle"
  // from this link.
  bike.baseClass = Id(kXVehicle);
  SetObjectEnum(bike, kb::kPropIsSelected, kYes);
  kb::TUSCProperty& weight = kb::AddObjectProperty(bike, "Weight", "", 1, 0, 0, 0, kb::kPropFloat,
                                                   kb::FloatType(2), 0, 0, 1);
  kb::SetUSCFloat(kb::ObjectBlock(bike), weight, 9.5);
  kb::TUSCProperty& colour = kb::AddUSCValueProperty(
      bike, "Colour", "", 2, 0, 0, 0, kb::kPropString, kb::StringType(20), 0, 1, false, 1);
  kb::SetUSCString(kb::GetUSCValueRecord(bike, 1), colour, "R&D <red> \xE9");
  kb::SetUSCString(kb::GetUSCValueRecord(bike, 2), colour, "Green");
  bike.children = {Id(kXFrame), Id(kXLights)};
  AddObject(app, kXBike, bike);

  kb::TUSCObject frame = NewObject("Frame", kb::kValueNumeric);
  SetObjectEnum(frame, kb::kPropIsSelected, kYes);
  AddObject(app, kXFrame, frame);
  kb::TUSCObject lights = NewObject("Lights", kb::kValueBoolean);
  SetObjectEnum(lights, kb::kPropIsSelected, kYes);
  AddObject(app, kXLights, lights);

  kb::THierarchyDefinition def;
  def.name = "BikeParts";
  def.root = Id(kXBike);
  app.AddBlock(kXBikeParts, kb::kBlockHierarchy, def.name, HierarchyBytes(def));
  AddText(app, kXMemo, "Memo");
  AddText(app, kXPick, "Pick");
  return app;
}

// Each record brings its own leading blank, and an empty field still leaves its separator. Frame
// gives "1 BikeParts Frame 101  1 #1=54.0", with two blanks around the empty base class and
// nothing before the # of the unnamed record.
std::vector<std::string> ExchangeLogLines(const tHierarchyLog& log) {
  std::vector<std::string> lines;
  for (const tHierarchyLogEntry& e : log.entries) {
    std::string line = std::to_string(e.depth) + " " + e.hierarchyName + " " + e.nodeName + " " +
                       std::to_string(e.nodeItem.b) + " " + e.baseClassName + " " +
                       std::to_string(e.valueType);
    for (const tLoggedProperty& p : e.props) {
      std::string text;
      FormatLoggedValue(p, true, text);
      line += " " + p.name + "#" + std::to_string(p.valueNumber) + "=" + text;
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace kq::inference::testing
