/*
 * Builds small applications and pairs each with the answers that lead straight through it. The Add
 * functions write one block each into an ApplicationWriter, and TextAndOkDialog makes the dialogs
 * that tie controls to those blocks. Blocks refer to each other by number, while the answers in a
 * HistoryApp go by item name and value text, so a renamed object or value must be changed in both
 * places. The pages must follow the order in which the agenda stops.
 */
#include "tests/support/history_apps.h"

#include <initializer_list>
#include <utility>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/block_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

namespace {

using dialogs::TDialogDef;

constexpr int32_t kYes = 1;  // isSelected: Yes
constexpr uint32_t kOkButton = 1;

// A block's number is the middle part of its item id; the other two parts stay 0 throughout these
// applications.
kb::TItemId Id(int32_t b) {
  return {0, b, 0};
}

// The caller still has to add the blocks that `agenda` and `exposed` refer to.
ApplicationWriter WithAgenda(const std::string& agenda, std::vector<kb::TItemId> exposed) {
  ApplicationWriter app;
  app.header().mainAgendaText = agenda;
  app.header().mainAgendaKind = kb::kProcedureCommands;
  app.header().exposedItems = std::move(exposed);
  return app;
}

}  // namespace

void AddListObject(ApplicationWriter& app, int32_t id, const std::string& name,
                   std::initializer_list<std::pair<std::string, int32_t>> values, bool multi) {
  // `multi` is recorded twice, as a property in the object's record and in the block's sub-kind
  // below, and the two must agree.
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  for (const auto& [value, valueId] : values) kb::AddUSCValue(obj, value, valueId);
  if (multi) SetObjectBool(obj, kb::kPropMultiSelect, true);
  app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(obj),
               ObjectSubKind(kb::kValueList, multi));
}

void AddNumberObject(ApplicationWriter& app, int32_t id, const std::string& name,
                     int32_t decimals) {
  kb::TUSCObject obj = NewObject(name, kb::kValueNumeric);
  // With 0 decimals the property keeps the value NewObject gave it. Otherwise the object must have
  // kPropDecPlaces, as the lookup's result is used directly.
  if (decimals != 0)
    kb::SetUSCInt(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDecPlaces), decimals);
  app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(obj),
               ObjectSubKind(kb::kValueNumeric));
}

void AddDateObject(ApplicationWriter& app, int32_t id, const std::string& name) {
  app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(NewObject(name, kb::kValueDate)),
               ObjectSubKind(kb::kValueDate));
}

void AddSelectedNode(ApplicationWriter& app, int32_t id, const std::string& name,
                     std::vector<kb::TItemId> children) {
  // The children are stored as ids only, so a parent can be added before the blocks of its
  // children.
  kb::TUSCObject obj = NewObject(name, kb::kValueBoolean);
  SetObjectEnum(obj, kb::kPropIsSelected, kYes);
  obj.children = std::move(children);
  app.AddBlock(id, kb::kBlockObject, name, ObjectRecordBytes(obj),
               ObjectSubKind(kb::kValueBoolean));
}

DialogTie ListOf(int32_t item) {
  return {dialogs::kControlKindList, item};
}
DialogTie NumberOf(int32_t item) {
  return {dialogs::kControlKindNumeric, item};
}

DialogTie DateOf(int32_t item) {
  return {dialogs::kControlKindDate, item};
}

// Stacks the controls in the order label, ties, OK. The name serves as the caption too, and a
// dialog without ties is just a text and a button.
TDialogDef TextAndOkDialog(const std::string& name, const std::string& text,
                           std::initializer_list<DialogTie> ties, int32_t onExit) {
  TDialogDef def;
  dialogs::InitDialogDefinition(def);
  def.name = name;
  dialogs::SetStringProp(def.props, dialogs::kKeyCaption, name);
  std::vector<dialogs::TDialogControl>& controls =
      *dialogs::GetControlListProp(def.props, dialogs::kKeyControls);
  // Each control is 24 high and the next starts 30 lower, so with one tie the label is at 8, the
  // tied control at 38 and OK at 68.
  int32_t top = 8;
  // The reference returned here lasts until the next call, which may move the elements of
  // `controls`.
  const auto add = [&](uint8_t kind) -> dialogs::TDialogPropList& {
    dialogs::CreateControl(def.props, def.props, controls, kind, 0, 8, top, 200, 24);
    top += 30;
    return controls.back().props;
  };
  dialogs::SetStringProp(add(dialogs::kControlKindLabel), dialogs::kKeyCaption, text);
  // Numeric and date controls have tie keys of their own; any other kind gets the general key,
  // which is the one lists use.
  for (const DialogTie& tie : ties)
    dialogs::SetTiedItemProp(add(tie.kind),
                             tie.kind == dialogs::kControlKindNumeric ? dialogs::kKeyNumericTiedItem
                             : tie.kind == dialogs::kControlKindDate  ? dialogs::kKeyDateTiedItem
                                                                      : dialogs::kKeyTiedItem,
                             Id(tie.item));
  dialogs::TDialogPropList& ok = add(dialogs::kControlKindButton);
  dialogs::SetStringProp(ok, dialogs::kKeyCaption, "OK");
  dialogs::SetChoiceIndex(ok, dialogs::kKeyButtonType, kOkButton);
  if (onExit != 0) dialogs::SetTiedItemProp(def.props, dialogs::kKeyOnExit, Id(onExit));
  return def;
}

HistoryApp ExampleHistoryApp() {
  HistoryApp h;
  h.name = "Example";
  h.bytes = ExampleApplication().Build();
  h.items = {"BikeType", "WheelSize", "Brakes",       "FrameSize",   "Electric",  "Accessories",
             "Distance", "GiftWrap",  "DeliveryDate", "FrameColour", "FrameSizes"};
  // Seven stops. An empty page still counts as a stop, confirmed without an answer, so leaving it
  // out would shift the later answers to the wrong dialogs.
  h.pages = {
      {{"Brakes", "Disc brakes"}, {"FrameSize", "56"}},  // Frame
      {},                                                // Parts
      {{"FrameColour", "Black"}},                        // Look
      {{"Distance", "12"}},                              // Delivery
      {{"DeliveryDate", "2026-03-07"}},                  // When
      {},                                                // the price
      {},                                                // the parts list
  };
  h.clearPage = 0;
  h.clearItem = "FrameSize";
  // Differs from the 56 that page 0 gives in the end, so an old answer that survives the clearing
  // shows up.
  h.clearFirst = "48";
  return h;
}

namespace {
// Block numbers of the packing application. The dialogs run on from 60, so D2 is 61 and D3 is 62.
enum : int32_t {
  kPkTrip = 21,
  kPkNights = 22,
  kPkColour = 23,
  kPkKit = 24,
  kPkTent = 25,
  kPkStove = 26,
  kPkLamp = 27,
  kPkPacking = 30,
  kPkD1 = 60,
  kPkD2,
  kPkD3,
};
}  // namespace

HistoryApp PackingHistoryApp() {
  // The hierarchy runs between D1 and D2 and asks nothing, so four @DO lines make only three
  // stops. The nodes of the kit are not among the exposed items.
  ApplicationWriter app = WithAgenda("@DO D1\r\n@DO Packing\r\n@DO D2\r\n@DO D3\r\n",
                                     {Id(kPkTrip), Id(kPkNights), Id(kPkColour)});
  AddListObject(app, kPkTrip, "Trip", {{"Hike", 31}, {"Cycle", 32}, {"Paddle", 33}});
  AddNumberObject(app, kPkNights, "Nights");
  AddListObject(app, kPkColour, "Colour", {{"Rot", 41}, {kGruen, 42}, {"Blau", 43}});
  // The root of the walk, with the three leaves added next as its children.
  AddSelectedNode(app, kPkKit, "Kit", {Id(kPkTent), Id(kPkStove), Id(kPkLamp)});
  AddSelectedNode(app, kPkTent, "Tent");
  AddSelectedNode(app, kPkStove, "Stove");
  AddSelectedNode(app, kPkLamp, "Lamp");
  kb::THierarchyDefinition packing;
  packing.name = "Packing";
  packing.root = Id(kPkKit);
  app.AddBlock(kPkPacking, kb::kBlockHierarchy, packing.name, HierarchyBytes(packing));
  AddDialogBlock(app, kPkD1, TextAndOkDialog("D1", "Where to?", {ListOf(kPkTrip)}));
  AddDialogBlock(app, kPkD2, TextAndOkDialog("D2", "How many nights?", {NumberOf(kPkNights)}));
  AddDialogBlock(app, kPkD3, TextAndOkDialog("D3", "The tent's colour", {ListOf(kPkColour)}));

  HistoryApp h;
  h.name = "Packing";
  // The first Build makes the file writer, the second the bytes of the file.
  h.bytes = app.Build().Build();
  // Lists the four nodes as well, so that a comparison also covers what the walk sets and not just
  // the answers.
  h.items = {"Trip", "Nights", "Colour", "Kit", "Tent", "Stove", "Lamp"};
  h.pages = {{{"Trip", "Cycle"}}, {{"Nights", "12"}}, {{"Colour", kGruen}}};
  h.clearPage = 0;
  // Page 0 answers Trip with Cycle, so the clearing tests go from Hike to blank and, where they
  // answer again, to Cycle.
  h.clearItem = "Trip";
  h.clearFirst = "Hike";
  return h;
}

namespace {
enum : int32_t {
  kExWidth = 21,
  kExFinish = 22,
  kExUpd = 23,
  kExHeight = 24,
  kExPackaging = 25,
  kExStamp = 40,
  kExD1 = 60,
  kExD2,
  kExD3,
};
}  // namespace

// The exit procedure of D1 changes an item that no dialog asks for. A way back through D1
// therefore has to deal with a value that did not come from an answer.
HistoryApp ExitProcedureHistoryApp() {
  ApplicationWriter app =
      WithAgenda("@DO D1\r\n@DO D2\r\n@DO D3\r\n", {Id(kExWidth), Id(kExFinish), Id(kExUpd)});
  AddNumberObject(app, kExWidth, "Width");
  // The hex escape ends at the n, which is no hex digit. A letter from a to f there would be read
  // as part of the escape.
  AddListObject(app, kExFinish, "Finish", {{"Matt", 31}, {"Gl\xE4nzend", 32}, {"Seide", 33}});
  AddNumberObject(app, kExUpd, "Upd");
  AddNumberObject(app, kExHeight, "Height");
  AddListObject(app, kExPackaging, "Packaging", {{"Karton", 41}, {"Kiste", 42}});
  // A fixed value, not a count, so running the procedure twice leaves Upd at 100 as running it
  // once does.
  AddCommandProcedure(app, kExStamp, "StampUpd", "@ASSIGN Upd = 100\r\n");
  AddDialogBlock(
      app, kExD1,
      TextAndOkDialog("D1", "The cabinet", {NumberOf(kExWidth), ListOf(kExFinish)}, kExStamp));
  AddDialogBlock(app, kExD2, TextAndOkDialog("D2", "Its height", {NumberOf(kExHeight)}));
  AddDialogBlock(app, kExD3, TextAndOkDialog("D3", "Packed in", {ListOf(kExPackaging)}));

  HistoryApp h;
  h.name = "ExitProcedure";
  h.bytes = app.Build().Build();
  // Upd is compared here although no page answers it; only StampUpd sets it.
  h.items = {"Width", "Finish", "Upd", "Height", "Packaging"};
  h.pages = {
      {{"Width", "80"}, {"Finish", "Gl\xE4nzend"}}, {{"Height", "210"}}, {{"Packaging", "Kiste"}}};
  h.clearPage = 0;
  h.clearItem = "Finish";
  h.clearFirst = "Matt";
  return h;
}

namespace {
enum : int32_t {
  kHoOptions = 21,
  kHoDelivery = 22,
  kHoQty = 23,
  kHoGrid = 24,
  kHoColour = 25,
  kHoCopies = 26,
  kHoCarrier = 27,
  kHoD1 = 60,
  kHoD2,
  kHoD3,
};
}  // namespace

// At the first stop the host sets five items of different kinds by name, with no control to carry
// them. D2 and D3 then ask for one tied item each.
HistoryApp HostAnswersHistoryApp() {
  ApplicationWriter app = WithAgenda("@DO D1\r\n@DO D2\r\n@DO D3\r\n",
                                     {Id(kHoOptions), Id(kHoQty), Id(kHoColour), Id(kHoCopies)});
  AddListObject(app, kHoOptions, "Options", {{"Lights", 31}, {"Rack", 32}, {"Bell", 33}}, true);
  AddDateObject(app, kHoDelivery, "Delivery");
  // Two decimals, so that the answer 123456.75 below can be held in full.
  AddNumberObject(app, kHoQty, "Qty", 2);
  AddArrayBlock(app, kHoGrid, "Grid", 2, 2, 3, 1);  // numbers, one decimal
  AddListObject(app, kHoColour, "Colour", {{"Rot", 41}, {kGruen, 42}, {kWeiss, 43}});
  AddNumberObject(app, kHoCopies, "Copies");
  AddListObject(app, kHoCarrier, "Carrier", {{"Post", 51}, {"Kurier", 52}});
  // The host fills in what the text announces; the dialog has no control
  // for any of it.
  AddDialogBlock(app, kHoD1, TextAndOkDialog("D1", "Your order is being prepared.", {}));
  AddDialogBlock(app, kHoD2, TextAndOkDialog("D2", "How many copies?", {NumberOf(kHoCopies)}));
  AddDialogBlock(app, kHoD3, TextAndOkDialog("D3", "Sent by", {ListOf(kHoCarrier)}));

  HistoryApp h;
  h.name = "HostAnswers";
  h.bytes = app.Build().Build();
  h.items = {"Options", "Delivery", "Qty", "Grid", "Colour", "Copies", "Carrier"};
  // Options takes several values and is answered with a JSON array of value names, Grid with a
  // comma-separated row of numbers. The five answers belong to the stop at D1, before its OK.
  h.pages = {{{"Options", "[\"Lights\",\"Bell\"]"},
              {"Delivery", "2026-03-07"},
              {"Qty", "123456.75"},
              {"Grid", "1.5,2,-3,4"},
              {"Colour", kGruen}},
             {{"Copies", "2"}},
             {{"Carrier", "Kurier"}}};
  h.clearPage = 0;
  // Colour has no control in any dialog, so here the clearing tests work on an answer that only
  // the host gives.
  h.clearItem = "Colour";
  h.clearFirst = "Rot";
  return h;
}

}  // namespace kq::testing
