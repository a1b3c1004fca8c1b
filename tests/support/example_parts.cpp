// The example's "Parts" dialog: the one component a customer upgrades on the
// bicycle, shown as an object grid with their kind, brand, weight and price.
// Which components fit depends on the bicycle type: a decision tree over
// BikeType that is also a constraint, so the engine marks the components
// that do not fit as invalid.
#include <string>
#include <vector>

#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_props.h"
#include "server/kb/model/decision_tree.h"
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

using namespace dialogs;

namespace {

constexpr int32_t kBikeTypeId = 21;
// BikeType's value ids.
constexpr int32_t kCity = 1, kMountain = 2, kRacing = 3;
// The display flags the grid reads (object-level system properties).
constexpr int32_t kAllowBlank = -206, kAllowInvalid = -207, kSortInvalid = -208;

struct Component {
  const char* name;
  const char* kind;
  const char* brand;
  double weight;
  double price;
  std::vector<int32_t> fits;  // the bicycle types it fits
};

const std::vector<Component>& Catalogue() {
  static const std::vector<Component> parts = {
      {"Carbon fork", "Fork", "Velox", 0.45, 320, {kRacing}},
      {"Suspension fork", "Fork", "TrailPro", 1.90, 450, {kMountain}},
      {"Steel fork", "Fork", "Urbana", 1.10, 90, {kCity, kMountain}},
      {"Chain", "Drive", "Linkor", 0.25, 35, {kCity, kMountain, kRacing}},
      {"Gel saddle", "Seat", "Comfi", 0.38, 60, {kCity, kMountain, kRacing}},
      {"Road tyres", "Wheels", "Grip", 0.50, 70, {kCity, kRacing}},
      {"Knobby tyres", "Wheels", "Grip", 0.95, 80, {kMountain}},
  };
  return parts;
}

kb::TUSCObject Components() {
  kb::TUSCObject obj = NewObject("Components", kb::kValueList);
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDescription),
                   "Which component?");
  auto add = [&obj](const char* name, const char* description, uint8_t type,
                    const kb::TPropertyTypeInfo& detail) {
    return kb::AddUSCValueProperty(obj, name, description, 0, 0, 0, 0, type, detail, 0, 0, false, 1)
        .id;
  };
  kb::FindUSCValueProperty(obj, kb::kPropValueName)->description = "Component";
  const int32_t kind = add("Kind", "Kind", kb::kPropString, kb::StringType(40));
  const int32_t brand = add("Brand", "Brand", kb::kPropString, kb::StringType(40));
  const int32_t weight = add("Weight", "Weight (kg)", kb::kPropFloat, kb::FloatType(2));
  const int32_t price = add("Price", "Price (EUR)", kb::kPropFloat, kb::FloatType(2));
  int32_t id = 1;
  for (const Component& c : Catalogue()) {
    const int32_t n = kb::AddUSCValue(obj, c.name, id++);
    kb::TValueBlock record = kb::GetUSCValueRecord(obj, n);
    kb::SetUSCString(record, *kb::FindUSCValueProperty(obj, kind), c.kind);
    kb::SetUSCString(record, *kb::FindUSCValueProperty(obj, brand), c.brand);
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(obj, weight), c.weight);
    kb::SetUSCFloat(record, *kb::FindUSCValueProperty(obj, price), c.price);
  }
  // One branch per bicycle type; its outcomes are the components that fit.
  obj.tree.outcomeKind = 0;
  obj.tree.nodeItem = {0, kBikeTypeId, 0};
  for (int32_t type : {kCity, kMountain, kRacing}) {
    kb::TTreeBranch& b = kb::AddTreeBranch(obj.tree, 3);
    kb::AddBranchValue(b, type);
    int32_t value = 1;
    for (const Component& c : Catalogue()) {
      for (int32_t fit : c.fits)
        if (fit == type) b.child->outcomes.push_back({value, 0});
      ++value;
    }
  }
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  SetObjectEnum(obj, kb::kPropConstraintMode, 2);
  // A component that does not fit may not be chosen, and shows below the
  // others; a choice is asked for.
  SetObjectBool(obj, kAllowInvalid, false);
  SetObjectBool(obj, kSortInvalid, true);
  SetObjectBool(obj, kAllowBlank, false);
  return obj;
}

TDialogDef PartsDialog() {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Parts";
  def.description = "The components of the bicycle";
  TDialogPropList& d = def.props;
  SetStringProp(d, kKeyCaption, "Parts");
  SetIntegerProp(d, kKeyWidth, 480);
  SetIntegerProp(d, kKeyHeight, 250);
  std::vector<TDialogControl>& top = *GetControlListProp(d, kKeyControls);

  CreateControl(d, d, top, kControlKindLabel, 0, 10, 8, 300, 20);
  top.back().name = "Title";
  // One pick: the question says so.
  SetStringProp(top.back().props, kKeyCaption, "Choose one component to upgrade");

  CreateControl(d, d, top, kControlKindUSCList, 0, 10, 32, 450, 150);
  top.back().name = "ComponentGrid";
  SetTiedItemProp(top.back().props, kKeyGridTiedItem, {0, kExampleComponentsId, 0});
  SetBooleanProp(top.back().props, kKeyHasCaption, true);
  SetBooleanProp(top.back().props, kKeyDynamicVals, true);

  CreateControl(d, d, top, kControlKindButton, 0, 390, 192, 70, 24);
  top.back().name = "OK";
  SetStringProp(top.back().props, kKeyCaption, "OK");
  SetChoiceIndex(top.back().props, kKeyButtonType, 1);  // OK
  // Back after OK, so that Tab from the grid reaches OK first.
  CreateControl(d, d, top, kControlKindButton, 0, 310, 192, 70, 24);
  top.back().name = "Back";
  SetStringProp(top.back().props, kKeyCaption, "Back");
  SetChoiceIndex(top.back().props, kKeyButtonType, 2);  // Back
  return def;
}

}  // namespace

void AddExampleParts(ApplicationWriter& app) {
  kb::TUSCObject components = Components();
  app.AddBlock(kExampleComponentsId, kb::kBlockObject, components.name,
               ObjectRecordBytes(components), ObjectSubKind(kb::kValueList, false));
  AddDialogBlock(app, kExamplePartsDialogId, PartsDialog());
}

}  // namespace kq::testing
