#include "tests/support/example_app.h"

#include <algorithm>
#include <cmath>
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
// The functions of what each part adds to the price.
constexpr int32_t kElectricPriceId = 16, kGiftWrapPriceId = 17, kTypePriceId = 27,
                  kFramePriceId = 28, kComponentPriceId = 29;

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

// The picture beside the Frame dialog's answers: a bicycle, side on, drawn
// here line by line. Each pixel blends the frame, the wheels and the white
// ground by how much of it they cover (4 x 4 samples), so the lines are
// smooth at the picture's own size.
constexpr int32_t kBikeWidth = 80, kBikeHeight = 56;

TDialogPicture FramePicture() {
  struct Stroke {
    float x1, y1, x2, y2, width;
    uint32_t rgb;
  };
  struct Ring {
    float x, y, radius, width;
    uint32_t rgb;
  };
  constexpr uint32_t kTyre = 0x303030, kFrame = 0x1F4E9A, kParts = 0x505050;
  // Rear hub, bottom bracket, seat cluster, head tube and front hub.
  const float rx = 18, ry = 38, bx = 38, by = 38, sx = 32, sy = 20, hx = 56, hy = 20, fx = 62,
              fy = 38;
  const Stroke strokes[] = {{rx, ry, bx, by, 2.5f, kFrame},
                            {rx, ry, sx, sy, 2.0f, kFrame},
                            {bx, by, sx, sy, 2.5f, kFrame},
                            {sx, sy, hx, hy, 2.5f, kFrame},
                            {bx, by, hx, hy + 3, 2.5f, kFrame},
                            {hx, hy, fx, fy, 2.0f, kParts},
                            {sx, sy, sx - 1, 14, 1.5f, kParts},
                            {sx - 6, 13, sx + 3, 13, 2.5f, kParts},
                            {hx, hy, hx - 1, 13, 1.5f, kParts},
                            {hx - 5, 12, hx + 2, 12, 2.0f, kParts},
                            {bx - 4, by + 3, bx + 4, by - 3, 1.5f, kParts}};
  const Ring rings[] = {{rx, ry, 14, 2.5f, kTyre},
                        {fx, fy, 14, 2.5f, kTyre},
                        {rx, ry, 1.5f, 1.5f, kParts},
                        {fx, fy, 1.5f, 1.5f, kParts},
                        {bx, by, 3, 1.5f, kParts}};
  auto onStroke = [](const Stroke& s, float x, float y) {
    const float dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    const float t =
        std::clamp(((x - s.x1) * dx + (y - s.y1) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    return std::hypot(x - s.x1 - t * dx, y - s.y1 - t * dy) <= s.width / 2;
  };
  auto onRing = [](const Ring& r, float x, float y) {
    return std::fabs(std::hypot(x - r.x, y - r.y) - r.radius) <= r.width / 2;
  };
  std::vector<uint32_t> rgb;
  for (int32_t y = 0; y < kBikeHeight; ++y)
    for (int32_t x = 0; x < kBikeWidth; ++x) {
      float sum[3] = {0, 0, 0};
      for (int sub = 0; sub < 16; ++sub) {
        const float px = x + (sub % 4 + 0.5f) / 4, py = y + (sub / 4 + 0.5f) / 4;
        uint32_t c = 0xFFFFFF;
        for (const Ring& r : rings)
          if (onRing(r, px, py)) c = r.rgb;
        for (const Stroke& s : strokes)
          if (onStroke(s, px, py)) c = s.rgb;
        for (int k = 0; k < 3; ++k) sum[k] += static_cast<float>((c >> (16 - 8 * k)) & 0xFF);
      }
      uint32_t pixel = 0;
      for (int k = 0; k < 3; ++k)
        pixel = pixel << 8 | static_cast<uint32_t>(std::lround(sum[k] / 16));
      rgb.push_back(pixel);
    }
  TDialogPicture picture;
  std::string error;
  LoadPicture(WriteRgbBmp(kBikeWidth, kBikeHeight, rgb), picture, error);
  return picture;
}

// Sets the question an item asks (its description): the Why Invalid window
// names every item taking part by it.
void SetQuestion(kb::TUSCObject& obj, const char* question) {
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDescription), question);
}

// The extras a customer may add, each with its price (a value-level property
// the configuration data carry), and the delivery date: with the objects of
// AddExampleObjects and the FrameSizes array they give the exposed items one
// of every value type.
void AddExtras(ApplicationWriter& app) {
  kb::TUSCObject extras = NewObject("Accessories", kb::kValueList);
  const double prices[] = {25, 40, 8.5};
  SetQuestion(extras, "Which accessories?");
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
  SetQuestion(obj, "Which brakes?");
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

// What each part adds to the price. Reading an answer not given yet would
// end a function without a price, so each is read only once known
// (ISEMPTY): mid-consultation a part not answered adds nothing, and the
// price counts what is answered so far.
void AddPriceParts(ApplicationWriter& app) {
  const struct {
    int32_t id;
    const char *name, *body;
  } parts[] = {
      {kTypePriceId, "TypePrice",
       "IF NOT BikeType.ISEMPTY THEN\r\nprice = BikeType.Price\r\nENDIF\r\n"},
      {kFramePriceId, "FramePrice",
       "IF NOT FrameSize.ISEMPTY THEN\r\nIF FrameSize > 54 THEN\r\nprice = 30\r\nENDIF\r\n"
       "ENDIF\r\n"},
      {kElectricPriceId, "ElectricPrice",
       "IF NOT Electric.ISEMPTY THEN\r\nIF Electric THEN\r\nprice = 800\r\nENDIF\r\nENDIF\r\n"},
      {kComponentPriceId, "ComponentPrice",
       "IF NOT Components.ISEMPTY THEN\r\nprice = Components.Price\r\nENDIF\r\n"},
      {kGiftWrapPriceId, "GiftWrapPrice",
       "IF NOT GiftWrap.ISEMPTY THEN\r\nIF GiftWrap THEN\r\nprice = 12\r\nENDIF\r\nENDIF\r\n"},
  };
  for (const auto& p : parts)
    AddProcedureBlock(
        app, p.id, p.name, kb::kProcedureBasic,
        std::string("FUNCTION ():N\r\nDIM price\r\nprice = 0\r\n") + p.body + "RETURN price\r\n");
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
  *GetImageProp(
      AddNamed(def, d, top, kControlKindImage, "Picture", 350, 36, kBikeWidth, kBikeHeight),
      kKeyImage) = FramePicture();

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
    "WheelSize + ' wheels: ' + total + ' EUR'\r\n"
    "@DO PartsList\r\n";

AppFileWriter ExampleApplication() {
  return ExampleApplication(kExampleMainAgenda);
}

namespace {
AppFileWriter BuildExample(const char* mainAgenda, bool itemQuestions);
}  // namespace

AppFileWriter ExampleApplication(const char* mainAgenda) {
  return BuildExample(mainAgenda, true);
}

AppFileWriter ExampleApplicationWithoutQuestions() {
  return BuildExample(kExampleMainAgenda, false);
}

namespace {

AppFileWriter BuildExample(const char* mainAgenda, bool itemQuestions) {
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
  // chosen component and the gift wrapping, each a function of its own that
  // the parts list shows beside its line, so that the list adds up to the
  // price (AddPriceParts).
  prices.source =
      "FUNCTION ():N\r\n"
      "RETURN TypePrice + FramePrice + ElectricPrice + ComponentPrice + GiftWrapPrice\r\n";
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
  // Each part the price counts is named with what it adds.
  parts.reportText =
      "Bicycle: {BikeType}, {TypePrice} EUR\r\nFrame: {FrameSize} cm, {FramePrice} EUR\r\n"
      "Wheels: {WheelSize}\r\nBrakes: {Brakes}\r\nElectric drive: {Electric}, {ElectricPrice} "
      "EUR\r\nComponent: {Components}, {ComponentPrice} EUR\r\nColour: {FrameColour}\r\nGift "
      "wrapping: {GiftWrap}, {GiftWrapPrice} EUR\r\nDelivery: {DeliveryDate}\r\nPrice: "
      "{ComputePrice} EUR\r\n";
  // The example ships no help file: its parts list offers no Help button.
  parts.options[6] = 1;
  app.AddBlock(13, kb::kBlockReport, parts.name, ReportBytes(parts));

  kb::THierarchyDefinition bike;
  bike.name = "BikeParts";
  bike.root = {0, 20, 0};
  app.AddBlock(14, kb::kBlockHierarchy, bike.name, HierarchyBytes(bike));

  AddDialogBlock(app, 15, ExampleFrameDialog());

  // Every item asks its question in the customer's words (the type has its
  // own already).
  const std::pair<int32_t, const char*> kQuestions[] = {{kFrameSize.b, "Which frame size (cm)?"},
                                                        {kWheelSize.b, "Which wheel size?"},
                                                        {kElectric.b, "With an electric drive?"}};
  for (ExampleObject& e : ExampleObjects()) {
    // The Frame dialog may leave the frame size open: the type decides it.
    if (e.id == kFrameSize.b) SetObjectBool(e.object, kAllowBlank, true);
    for (const auto& [id, question] : kQuestions)
      if (itemQuestions && e.id == id) SetQuestion(e.object, question);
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
  AddPriceParts(app);
  AddExampleWhenCheck(app);
  h.exposedItems = {kBikeType, {0, kAccessoriesId, 0},  kFrameSize,
                    kElectric, {0, kDeliveryDateId, 0}, {0, 12, 0}};
  // The bike type is what the configurator asks first: the default item.
  for (kb::tDirEntry& e : app.entries())
    if (e.id == 21) e.subKind |= 0x1000;
  return app.Build();
}

}  // namespace

}  // namespace kq::testing
