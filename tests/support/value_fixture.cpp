/*
 * Builds one small application in memory, covering objects of list, boolean and numeric kinds,
 * arrays, a hierarchy, database tables and a dialog. Each item is filled in as a model structure,
 * turned into record bytes and added as a block under its own id constant. The bytes are taken at
 * the moment a block is added, so an item has to be complete by then. Items refer to each other by
 * id: the hierarchy root, a property of Boat and two dialog properties all point at Car. The
 * dialog has its own builder, which fills a definition the caller owns, so the same content can be
 * had without the application around it.
 */
#include "tests/support/value_fixture.h"

#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/db_table.h"
#include "server/kb/store/hierarchy_def.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {
namespace {

// Serialises the object as it stands now; a value or property set on obj afterwards does not reach
// the block.
void AddObject(ApplicationWriter& app, int32_t id, const kb::TUSCObject& obj, uint16_t subKind) {
  app.AddBlock(id, kb::kBlockObject, obj.name, ObjectRecordBytes(obj), subKind);
}

// Takes the last three numbers in a different order from AddArrayBlock: text length, decimals,
// sub-kind here against sub-kind, decimals, text length there. For example, Labels passes 5, 0, 2
// and becomes a 2 by 3 array with text length 5, no decimals and sub-kind 2.
void AddArray(ApplicationWriter& app, int32_t id, const std::string& name, uint16_t rows,
              uint16_t columns, uint16_t textLength, uint8_t decimals, uint16_t subKind) {
  AddArrayBlock(app, id, name, rows, columns, subKind, decimals, textLength);
}

}  // namespace

ApplicationWriter ValueApplication() {
  ApplicationWriter app;

  kb::TUSCObject car = NewObject("Car", kb::kValueList);
  for (const char* name : {"Red", "Blue", "Green"}) kb::AddUSCValue(car, name, -1);
  auto& price = kb::AddUSCValueProperty(car, "Price", "", 0, 0, 0, 0, kb::kPropFloat,
                                        kb::FloatType(2), 0, 0, false, 1);
  // Only the id is kept, and the loop below looks the property up again by it, so nothing relies
  // on this reference staying good while more properties are added to car.
  const int32_t priceId = price.id;
  const int32_t colourId = kb::AddUSCValueProperty(car, "Colour", "", 0, 0, 0, 0, kb::kPropString,
                                                   kb::StringType(20), 0, 0, false, 1)
                               .id;
  const int32_t lightId = kb::AddUSCValueProperty(car, "Light", "", 0, 0, 0, 0, kb::kPropBoolean,
                                                  kb::TPropertyTypeInfo(), 0, 0, false, 1)
                              .id;
  // No value is assigned to Tags below, so its records keep whatever adding the property gave
  // them.
  kb::AddUSCValueProperty(car, "Tags", "", 0, 0, 0, 0, kb::kPropEnum,
                          kb::EnumType({{1, "Fast"}, {2, "Cheap"}}, 1), 0, 0, false, 1);
  const double prices[] = {3, 1, 3};
  const char* colours[] = {"crimson", "navy", "lime"};
  // Value numbers start at 1 while the arrays start at 0, hence n - 1. With n = 2, Blue gets price
  // 1, colour "navy" and Light true; Red and Green share price 3, so a search by price can match
  // two values.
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
  // Adds the two values only when NewObject supplied none, so there are no duplicates and record 1
  // exists for the Range written below.
  if (electric.valueCount == 0) {
    kb::AddUSCValue(electric, "Yes", 1);
    kb::AddUSCValue(electric, "No", 2);
  }
  const int32_t rangeId =
      kb::AddUSCValueProperty(electric, "Range", "", 0, 0, 0, 0, kb::kPropInteger,
                              kb::TPropertyTypeInfo(), 0, 0, false, 1)
          .id;
  // Only value 1 is given a Range; value 2 stays as it was created.
  kb::SetUSCInt(kb::GetUSCValueRecord(electric, 1), *kb::FindUSCValueProperty(electric, rangeId),
                300);
  AddObject(app, kVxElectric, electric, ObjectSubKind(kb::kValueBoolean));

  kb::TUSCObject size = NewObject("Size", kb::kValueNumeric);
  // The number of decimals is an ordinary property in the object's own block, so it is set like
  // any other and must be in place before the object is serialised.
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
  dialogs::TDialogDef form;
  ValueDialog(form);
  app.AddBlock(kVxForm, kb::kBlockDialog, "Form", DialogBlockBytes(form));

  kb::TUSCObject boat = NewObject("Boat", kb::kValueList);
  for (const char* name : {"Ann", "Bea", "Cat"}) kb::AddUSCValue(boat, name, -1);
  // Adds a value property, with a help text derived from its name ("about Length"), and returns
  // its id. The flags stay 0 unless the caller passes some, as Hidden does.
  auto valueProp = [&](const char* name, uint8_t type, const kb::TPropertyTypeInfo& detail,
                       uint8_t flags = 0) {
    return kb::AddUSCValueProperty(boat, name, "about " + std::string(name), 0, 0, flags, 0, type,
                                   detail, 0, 0, false, 1)
        .id;
  };
  const int32_t lengthId = valueProp("Length", kb::kPropInteger, kb::TPropertyTypeInfo());
  const int32_t speedId = valueProp("Speed", kb::kPropFloat, kb::FloatType(1));
  const int32_t launchedId = valueProp("Launched", kb::kPropDate, kb::TPropertyTypeInfo());
  const int32_t sailsId = valueProp("Sails", kb::kPropBoolean, kb::TPropertyTypeInfo());
  const int32_t hullId = valueProp("Hull", kb::kPropString, kb::StringType(10));
  const int32_t rigId =
      valueProp("Rig", kb::kPropEnum, kb::EnumType({{1, "Sloop"}, {2, "Ketch"}, {3, "Yawl"}}, 1));
  const int32_t flagId = valueProp("Flag", kb::kPropEnum, kb::EnumType({{1, "Red"}, {2, "White"}}));
  // The ids of Berth and Hidden are dropped because no record below sets them.
  valueProp("Berth", kb::kPropTiedItem, kb::TiedType(3));
  valueProp("Hidden", kb::kPropInteger, kb::TPropertyTypeInfo(), kb::kPropFlagStored2);
  const int32_t lengths[] = {10, 20, 10};
  const double speeds[] = {1.5, 2.25, 0};
  const double launched[] = {40000.75, 40001, 40002};
  const char* hulls[] = {"wood", "steel", "glass"};
  // One selection per value, covering the different sizes: Ann has one entry, Bea two and Cat
  // none. An empty list is therefore a case that SetUSCEnumSelection meets here.
  const std::vector<int32_t> rigs[] = {{1}, {2, 3}, {}};
  // Runs after all value properties exist, so each record is fetched from the finished layout. Ann
  // and Cat share Length 10 and Sails true, and differ from each other in Flag, which is 2 for Cat
  // alone.
  for (int32_t n = 1; n <= 3; ++n) {
    kb::TValueBlock r = kb::GetUSCValueRecord(boat, n);
    kb::SetUSCInt(r, *kb::FindUSCValueProperty(boat, lengthId), lengths[n - 1]);
    kb::SetUSCFloat(r, *kb::FindUSCValueProperty(boat, speedId), speeds[n - 1]);
    kb::SetUSCDate(r, *kb::FindUSCValueProperty(boat, launchedId), launched[n - 1]);
    kb::SetUSCBool(r, *kb::FindUSCValueProperty(boat, sailsId), n != 2);
    kb::SetUSCString(r, *kb::FindUSCValueProperty(boat, hullId), hulls[n - 1]);
    kb::SetUSCEnumSelection(boat, r, *kb::FindUSCValueProperty(boat, rigId), rigs[n - 1]);
    kb::SetUSCEnum(boat, r, *kb::FindUSCValueProperty(boat, flagId), n == 3 ? 2 : 1);
  }
  // These properties belong to the object as a whole and hold one value each in its block, unlike
  // those of valueProp, which hold one per value record.
  auto objectProp = [&](const char* name, uint8_t type, const kb::TPropertyTypeInfo& detail) {
    return kb::AddObjectProperty(boat, name, "", 0, 0, 0, 0, type, detail, 0, 0, 0).id;
  };
  const int32_t weightId = objectProp("Weight", kb::kPropInteger, kb::TPropertyTypeInfo());
  const int32_t ratioId = objectProp("Ratio", kb::kPropFloat, kb::FloatType(3));
  const int32_t builtId = objectProp("Built", kb::kPropDate, kb::TPropertyTypeInfo());
  const int32_t soldId = objectProp("Sold", kb::kPropBoolean, kb::TPropertyTypeInfo());
  const int32_t makerId = objectProp("Maker", kb::kPropString, kb::StringType(8));
  const int32_t gradeId = objectProp("Grade", kb::kPropEnum, kb::EnumType({{1, "A"}, {2, "B"}}, 2));
  // Class, and Screen below, are never assigned, which leaves examples of an enumeration and a
  // tied item without an explicit value.
  objectProp("Class", kb::kPropEnum, kb::EnumType({{1, "X"}, {2, "Y"}}));
  const int32_t linkId = objectProp("Link", kb::kPropTiedItem, kb::TiedType(3));
  objectProp("Screen", kb::kPropTiedItem, kb::TiedType(0));
  const int32_t pickId = objectProp("Pick", kb::kPropPropRef, kb::RefType(1, kb::kPropString));
  kb::TValueBlock block = kb::ObjectBlock(boat);
  kb::SetUSCInt(block, *kb::FindUSCProperty(boat, weightId), 1200);
  kb::SetUSCFloat(block, *kb::FindUSCProperty(boat, ratioId), 0.125);
  kb::SetUSCDate(block, *kb::FindUSCProperty(boat, builtId), 40000.5);
  kb::SetUSCBool(block, *kb::FindUSCProperty(boat, soldId), true);
  kb::SetUSCString(block, *kb::FindUSCProperty(boat, makerId), "Acme");
  kb::SetUSCEnum(boat, block, *kb::FindUSCProperty(boat, gradeId), 1);
  kb::SetUSCTiedItem(block, *kb::FindUSCProperty(boat, linkId), {0, kVxCar, 0});
  // The stored reference is the id of the value property Hull, a string property like the type
  // given to RefType for Pick. Hull must therefore be added before this line.
  kb::SetUSCPropRef(block, *kb::FindUSCProperty(boat, pickId), hullId);
  AddObject(app, kVxBoat, boat, ObjectSubKind(kb::kValueList));

  // Differs from Parts in carrying a connection string and a query and in leaving dsnFlag at its
  // default, so the two tables exercise different fields.
  kb::TDBTable docks;
  docks.name = "Docks";
  docks.version = 260;
  docks.connection = "Driver=x";
  docks.sql = "select 1";
  app.AddBlock(kVxDocks, kb::kBlockDBTable, docks.name, DBTableBytes(docks));
  return app;
}

// Appends to def.props without clearing it, so def should start empty; a second call on the same
// definition would repeat both the title and the control list. Controls and pages are copied into
// their parents, so the nesting is built from the inside out and each part must be finished before
// it is copied.
void ValueDialog(dialogs::TDialogDef& def) {
  using namespace dialogs;
  // Makes a property without a value and names it after its key, so key 12 gives "P12".
  // std::to_string widens the uint8_t to a number, so the name gets digits and not a raw
  // character.
  auto prop = [](uint8_t key, uint8_t type) {
    TDialogProp p;
    p.name.assign(1, 'P').append(std::to_string(key));
    p.key = key;
    p.type = type;
    return p;
  };
  TDialogProp title = prop(kFxTitleKey, kDlgPropString);
  title.text = "Orders";
  def.props.push_back(title);

  TDialogControl pick;
  pick.id = kFxPick;
  pick.name = "Pick";
  pick.props.push_back(prop(kFxIntKey, kDlgPropInteger));
  // back() is the property just pushed, so each value line has to stay directly behind its
  // push_back. The type decides which field is filled: a colour uses integer as well, and a value
  // property uses both text and tiedItem.
  pick.props.back().integer = 7;
  pick.props.push_back(prop(kFxRealKey, kDlgPropReal));
  pick.props.back().real = 2.5;
  pick.props.push_back(prop(kFxTextKey, kDlgPropString));
  pick.props.back().text = "hello";
  pick.props.push_back(prop(kKeyVisible, kDlgPropBoolean));
  pick.props.back().boolean = true;
  pick.props.push_back(prop(kFxColourKey, kDlgPropColour));
  pick.props.back().integer = 0x00FF00;
  pick.props.push_back(prop(kFxChoiceKey, kDlgPropChoice));
  pick.props.back().choices = {"One", "Two", "Three"};
  pick.props.back().selectedChoice = 1;  // "Two"
  pick.props.push_back(prop(kFxTiedKey, kDlgPropTiedItem));
  pick.props.back().tiedItem = {0, kVxCar, 0};
  pick.props.push_back(prop(kKeyValue, kDlgPropValue));
  pick.props.back().text = "v";
  pick.props.back().tiedItem = {0, kVxCar, 0};
  // Left with no controls, which gives an empty control list beside the filled one at the top
  // level.
  pick.props.push_back(prop(kFxListKey, kDlgPropControlList));

  TDialogControl inner;
  inner.id = kFxInner;
  inner.name = "Inner";
  // Uses the same key as the text property of Pick but holds "inside" instead of "hello", so a
  // lookup has to go by control as well as by key.
  inner.props.push_back(prop(kFxTextKey, kDlgPropString));
  inner.props.back().text = "inside";

  TDialogControl tabs;
  tabs.id = kFxTabs;
  tabs.name = "Tabs";
  tabs.kind = kControlKindTab;
  TDialogProp sheets = prop(kKeyTabSheets, kDlgPropTabPages);
  TDialogTabPage first;
  first.caption = "First";
  TDialogTabPage second;
  second.caption = "Second";
  second.pageFlag = 0;    // hidden
  second.pageState1 = 1;  // allow blank; not stored in the block
  second.controls.push_back(inner);
  // Copies both pages, so inner must already be in second. The first page keeps its default flags
  // and has no controls.
  sheets.pages = {first, second};
  tabs.props.push_back(sheets);

  TDialogProp controls = prop(kKeyControls, kDlgPropControlList);
  // Copies pick and tabs with all they contain; a property added to either after this would not
  // appear in def.
  controls.controls = {pick, tabs};
  def.props.push_back(controls);
}

}  // namespace kq::testing
