#include "tests/support/example_app.h"

#include <string>
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/block_writer.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

using namespace dialogs;

namespace {

// The objects of AddExampleObjects that the dialog is tied to.
const kb::TItemId kFrameSize{0, 20, 0};
const kb::TItemId kBikeType{0, 21, 0};
const kb::TItemId kWheelSize{0, 22, 0};
const kb::TItemId kElectric{0, 23, 0};
const kb::TItemId kBrakes{0, kBrakesId, 0};
// The object-level system property that lets a dialog leave an item open.
constexpr int32_t kAllowBlank = -206;

// Adds a control of `kind` inside `parent`, names it and returns its
// properties.
TDialogPropList& AddNamed(TDialogDef& def, TDialogPropList& parent,
                          std::vector<TDialogControl>& list, uint8_t kind, const char* name,
                          int32_t left, int32_t top, int32_t width, int32_t height,
                          int32_t style = 0) {
  CreateControl(def.props, parent, list, kind, style, left, top, width, height);
  list.back().name = name;
  return list.back().props;
}

// A 32 x 24 picture: red grows to the right, green downwards.
TDialogPicture FramePicture() {
  std::vector<uint32_t> rgb;
  for (uint32_t y = 0; y < 24; ++y)
    for (uint32_t x = 0; x < 32; ++x) rgb.push_back((x * 8) << 16 | (y * 10) << 8 | 0x40);
  TDialogPicture picture;
  std::string error;
  LoadPicture(WriteRgbBmp(32, 24, rgb), picture, error);
  return picture;
}

// The extras a customer may add, each with its price (a value-level property
// the configuration data carry), and the delivery date: with the objects of
// AddExampleObjects and the FrameSizes array they give the exposed items one
// of every value type.
void AddExtras(ApplicationWriter& app) {
  kb::TUSCObject extras = NewObject("Accessories", kb::kValueList);
  const double prices[] = {25, 40, 8.5};
  for (const char* name : {"Lights", "Rack", "Bell"}) kb::AddUSCValue(extras, name, -1);
  const int32_t priceId = kb::AddUSCValueProperty(extras, "Price", "", 0, 0, 0, 0, kb::kPropFloat,
                                                  kb::FloatType(2), 1, 0, false, 1)
                              .id;
  for (int32_t n = 1; n <= 3; ++n)
    kb::SetUSCFloat(kb::GetUSCValueRecord(extras, n), *kb::FindUSCValueProperty(extras, priceId),
                    prices[n - 1]);
  app.AddBlock(kAccessoriesId, kb::kBlockObject, extras.name, ObjectRecordBytes(extras),
               ObjectSubKind(kb::kValueList, true));
  kb::TUSCObject delivery = NewObject("DeliveryDate", kb::kValueDate);
  app.AddBlock(kDeliveryDateId, kb::kBlockObject, delivery.name, ObjectRecordBytes(delivery),
               ObjectSubKind(kb::kValueDate));
}

// The brakes a bicycle type takes: a decision tree on the type that only
// constrains (the customer chooses): a city bike has rim brakes or a coaster
// brake, a mountain bike disc brakes, a racing bike rim or disc brakes. A
// brake chosen first narrows the types in turn.
void AddBrakes(ApplicationWriter& app) {
  kb::TUSCObject obj = NewObject("Brakes", kb::kValueList);
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDescription),
                   "Which brakes?");
  const char* names[] = {"Rim brakes", "Disc brakes", "Coaster brake"};
  for (int32_t id = 1; id <= 3; ++id) kb::AddUSCValue(obj, names[id - 1], id);
  obj.tree.outcomeKind = 0;
  obj.tree.nodeItem = kBikeType;
  // Bike type value ids: 1 City, 2 Mountain, 3 Racing.
  const std::pair<int32_t, std::vector<int32_t>> kBranches[] = {{1, {1, 3}}, {2, {2}}, {3, {1, 2}}};
  for (const auto& [type, brakes] : kBranches) {
    kb::TTreeBranch& b = kb::AddTreeBranch(obj.tree, 3);
    kb::AddBranchValue(b, type);
    for (int32_t brake : brakes) b.child->outcomes.push_back({brake, 0});
  }
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  SetObjectEnum(obj, kb::kPropConstraintMode, 2);
  app.AddBlock(kBrakesId, kb::kBlockObject, obj.name, ObjectRecordBytes(obj),
               ObjectSubKind(kb::kValueList));
}

}  // namespace

TDialogDef ExampleFrameDialog() {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Frame";
  def.description = "The bicycle and its frame";
  TDialogPropList& d = def.props;
  SetStringProp(d, kKeyCaption, "Frame");
  SetIntegerProp(d, kKeyWidth, 440);
  SetIntegerProp(d, kKeyHeight, 270);
  std::vector<TDialogControl>& top = *GetControlListProp(d, kKeyControls);

  SetStringProp(AddNamed(def, d, top, kControlKindLabel, "Title", 10, 10, 200, 20), kKeyCaption,
                "Choose your frame");
  SetTiedItemProp(
      AddNamed(def, d, top, kControlKindList, "BikeTypes", 10, 36, 150, 80, kListStyleListBox),
      kKeyTiedItem, kBikeType);
  // The wheels and the brakes follow the type; the wheel size may stay open
  // (the type decides it then), the brakes must be chosen.
  SetStringProp(AddNamed(def, d, top, kControlKindLabel, "WheelLabel", 170, 38, 60, 20),
                kKeyCaption, "Wheels");
  SetTiedItemProp(AddNamed(def, d, top, kControlKindList, "WheelSizes", 230, 36, 110, 80,
                           kListStyleDropDownList),
                  kKeyTiedItem, kWheelSize);
  SetStringProp(AddNamed(def, d, top, kControlKindLabel, "BrakeLabel", 170, 68, 60, 20),
                kKeyCaption, "Brakes");
  const char* brakes[] = {"Rim brakes", "Disc brakes", "Coaster brake"};
  for (int32_t n = 1; n <= 3; ++n) {
    TDialogPropList& radio =
        AddNamed(def, d, top, kControlKindRadio, brakes[n - 1], 230, 66 + (n - 1) * 20, 110, 20);
    SetStringProp(radio, kKeyCaption, brakes[n - 1]);
    SetTiedItemProp(radio, kKeyTiedItem, kBrakes);
    SetValueProp(radio, kKeyValue, brakes[n - 1], n);
  }
  *GetImageProp(AddNamed(def, d, top, kControlKindImage, "Picture", 360, 36, 32, 24), kKeyImage) =
      FramePicture();

  TDialogPropList& tab = AddNamed(def, d, top, kControlKindTab, "Pages", 10, 134, 260, 90);
  std::vector<TDialogTabPage>& pages = *GetTabSheetsProp(tab, kKeyTabSheets);
  pages[0].caption = "Frame";
  AddTabPage(pages, "Extras");
  SetStringProp(
      AddNamed(def, tab, pages[0].controls, kControlKindLabel, "SizeLabel", 8, 8, 100, 20),
      kKeyCaption, "Frame size (cm)");
  SetTiedItemProp(AddNamed(def, tab, pages[0].controls, kControlKindNumeric, "Size", 112, 8, 64, 24,
                           kNumericStyleEditBox),
                  kKeyNumericTiedItem, kFrameSize);
  TDialogPropList& electric =
      AddNamed(def, tab, pages[1].controls, kControlKindCheckBox, "Electric", 8, 8, 120, 20);
  SetStringProp(electric, kKeyCaption, "Electric");
  SetTiedItemProp(electric, kKeyTiedItem, kElectric);

  // ButtonType choices: 1 Ok, 2 Back, 3 Exit.
  const struct {
    const char* name;
    uint32_t type;
    int32_t top;
  } buttons[] = {{"OK", 1, 134}, {"Back", 2, 164}, {"Exit", 3, 194}};
  for (const auto& b : buttons) {
    TDialogPropList& button = AddNamed(def, d, top, kControlKindButton, b.name, 350, b.top, 70, 24);
    SetStringProp(button, kKeyCaption, b.name);
    SetChoiceIndex(button, kKeyButtonType, b.type);
  }
  return def;
}

// The price of the chosen parts, computed once by ComputePrice, which the
// message here and the parts list both show. The type list offers Racing
// first. The frame size and the wheel size, when the dialog left them open,
// follow from the type the dialog confirmed: derived before it, they would
// stand (and HOW would explain them) from a type the customer then changed.
const char kExampleMainAgenda[] =
    "@REM Main agenda: the price of the chosen parts\r\n"
    "@DIM total:N\r\n"
    "@ASSIGN BikeType = 'Racing'\r\n"
    "@ASSIGN Electric = 1 = 2\r\n"
    "@DO Frame\r\n"
    "@DO FrameSize\r\n"
    "@DO WheelSize\r\n"
    "@DO Parts\r\n"
    "@DO Look\r\n"
    "@DO Delivery\r\n"
    "@DO When\r\n"
    "@ASSIGN total = ComputePrice\r\n"
    "@MESSAGE 'Price of the ' + BikeType + ' bicycle with a ' + FrameSize + ' cm frame and ' + "
    "WheelSize + ' wheels: ' + total\r\n"
    "@DO PartsList\r\n";

AppFileWriter ExampleApplication() {
  return ExampleApplication(kExampleMainAgenda);
}

AppFileWriter ExampleApplication(const char* mainAgenda) {
  ApplicationWriter app;
  app.store().SetModules({{"Configurator", {0, 100, 0}}});

  kb::tAppHeader& h = app.header();
  h.title = "Bicycle configurator";
  h.mainAgendaText = mainAgenda;
  h.mainAgendaKind = kb::kProcedureCommands;
  h.modules = {{0, 100, 0}};
  h.flagByte = 1;  // may be deployed to and run by a control that downloads it
  kb::SetOptionString(*kb::FindAppOption(h.options, kb::kOptCloseConfirmationText),
                      "Leave the configurator?");
  kb::SetOptionColor(*kb::FindAppOption(h.options, kb::kOptInvalidColor), 0x0000C0);
  kb::SetOptionEnum(*kb::FindAppOption(h.options, kb::kOptDebugMode), 3);
  // What a dialog says when its OK is refused; "$1" is the entry.
  kb::SetOptionString(kb::AddAppOption(h.options, kb::kOptIncompleteMessage, "IncompleteMessage",
                                       kb::kOptionString),
                      "The configurator needs your answer to \"$1\" before it can go on.");
  kb::SetOptionString(
      kb::AddAppOption(h.options, kb::kOptInvalidMessage, "InvalidMessage", kb::kOptionString),
      "\"$1\" does not fit the bicycle as chosen so far. Right-click a grey entry and choose "
      "Why Invalid? to see what stands in the way.");
  kb::SortAppOptions(h.options);

  kb::tCommands prices;
  prices.kind = kb::kProcedureBasic;
  prices.name = "ComputePrice";
  // The list price of the type, a larger frame, the electric drive, the
  // chosen component and the gift wrapping. Reading an answer not given yet
  // would end the function without a price, so each is read only once known
  // (ISEMPTY): mid-consultation the price counts what is answered so far.
  prices.source =
      "FUNCTION ():N\r\n"
      "DIM total\r\n"
      "total = BikeType.Price\r\n"
      "IF NOT FrameSize.ISEMPTY THEN\r\n"
      "IF FrameSize > 54 THEN\r\n"
      "total = total + 30\r\n"
      "ENDIF\r\n"
      "ENDIF\r\n"
      "IF NOT Electric.ISEMPTY THEN\r\n"
      "IF Electric THEN\r\n"
      "total = total + 800\r\n"
      "ENDIF\r\n"
      "ENDIF\r\n"
      "IF NOT Components.ISEMPTY THEN\r\n"
      "total = total + Components.Price\r\n"
      "ENDIF\r\n"
      "IF NOT GiftWrap.ISEMPTY THEN\r\n"
      "IF GiftWrap THEN\r\n"
      "total = total + 12\r\n"
      "ENDIF\r\n"
      "ENDIF\r\n"
      "RETURN total\r\n";
  app.AddBlock(10, kb::kBlockProcedure, prices.name, ProcedureBytes(prices));

  kb::tCommands reset;
  reset.kind = kb::kProcedureCommands;
  reset.name = "ResetFrame";
  reset.constraintFlag = 1;
  reset.constraintItems = {{0, 20, 0}};
  reset.source = "@ASSIGN FrameSize = 54\r\n";
  app.AddBlock(11, kb::kBlockProcedure, reset.name, ProcedureBytes(reset));

  kb::TArrayRecord sizes;
  kb::InitArrayRecord(sizes);
  sizes.name = "FrameSizes";
  sizes.rows = 3;
  sizes.columns = 2;
  sizes.decimals = 1;
  app.AddBlock(12, kb::kBlockArray, sizes.name, ArrayBytes(sizes), 1);  // numbers

  kb::TReportBlock parts;
  parts.name = "PartsList";
  // An unknown WheelSize lists the sizes still valid ("26 inch or 28 inch").
  parts.reportText =
      "Frame: {FrameSize}\r\nWheels: {WheelSize}\r\nBrakes: {Brakes}\r\nComponent: "
      "{Components}\r\nColour: {FrameColour}\r\nDelivery: {DeliveryDate}\r\nPrice: "
      "{ComputePrice}\r\n";
  // The example ships no help file: its parts list offers no Help button.
  parts.options[6] = 1;
  app.AddBlock(13, kb::kBlockReport, parts.name, ReportBytes(parts));

  kb::THierarchyDefinition bike;
  bike.name = "BikeParts";
  bike.root = {0, 20, 0};
  app.AddBlock(14, kb::kBlockHierarchy, bike.name, HierarchyBytes(bike));

  AddDialogBlock(app, 15, ExampleFrameDialog());

  for (ExampleObject& e : ExampleObjects()) {
    // The Frame dialog may leave the frame size open: the type decides it.
    if (e.id == kFrameSize.b) SetObjectBool(e.object, kAllowBlank, true);
    app.AddBlock(e.id, kb::kBlockObject, e.name, ObjectRecordBytes(e.object), e.subKind);
  }
  AddExtras(app);
  AddBrakes(app);
  // Further dialogs of the configurator and the items they show, one call
  // each; each lives in a file of its own (example_*.cpp).
  AddExampleDelivery(app);
  AddExampleWhen(app);
  AddExampleParts(app);
  AddExampleSizes(app);
  AddExampleLook(app);
  h.exposedItems = {kBikeType, {0, kAccessoriesId, 0},  kFrameSize,
                    kElectric, {0, kDeliveryDateId, 0}, {0, 12, 0}};
  // The bike type is what the configurator asks first: the default item.
  for (kb::tDirEntry& e : app.entries())
    if (e.id == 21) e.subKind |= 0x1000;
  return app.Build();
}

}  // namespace kq::testing
