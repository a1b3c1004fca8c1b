// The example's "Look" dialog: the frame colour chosen on a picture of the
// colours through hot spots, with a text box that names the choice. A chosen
// colour is framed, never inverted, so it keeps its own colour; a colour must
// be chosen before OK goes on. A racing bicycle does not come in green, so
// that hot spot shows as invalid.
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
#include "server/kb/store/app_directory.h"
#include "tests/support/block_writer.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/dialog_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

using namespace dialogs;

namespace {

constexpr int32_t kLookDialogId = 70;
constexpr int32_t kBikeTypeId = 21;
constexpr uint32_t kColours[] = {0xD01010, 0x10A020, 0x1040D0, 0x202020};
constexpr const char* kColourNames[] = {"Red", "Green", "Blue", "Black"};
constexpr int32_t kStripe = 40;
// The object-level system property that lets a dialog leave an item open.
constexpr int32_t kAllowBlank = -206;

// The four colours side by side, each a stripe with a lighter band.
TDialogPicture ColourPicture() {
  std::vector<uint32_t> rgb;
  for (int32_t y = 0; y < kStripe; ++y)
    for (int32_t x = 0; x < 4 * kStripe; ++x) {
      uint32_t c = kColours[x / kStripe];
      rgb.push_back(y >= 16 && y < 24 ? (c | 0x606060) : c);
    }
  TDialogPicture picture;
  std::string error;
  LoadPicture(WriteRgbBmp(4 * kStripe, kStripe, rgb), picture, error);
  return picture;
}

// Racing bicycles come in red, blue and black; the others in every colour.
// The tree is a constraint, so the colours it rules out show as invalid.
kb::TUSCObject FrameColour() {
  kb::TUSCObject obj = NewObject("FrameColour", kb::kValueList);
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, kb::kPropDescription),
                   "Which frame colour?");
  for (int32_t n = 1; n <= 4; ++n) kb::AddUSCValue(obj, kColourNames[n - 1], n);
  obj.tree.outcomeKind = 0;
  obj.tree.nodeItem = {0, kBikeTypeId, 0};
  const std::pair<std::vector<int32_t>, std::vector<int32_t>> kBranches[] = {{{1, 2}, {1, 2, 3, 4}},
                                                                             {{3}, {1, 3, 4}}};
  for (const auto& [types, colours] : kBranches) {
    kb::TTreeBranch& b = kb::AddTreeBranch(obj.tree, 3);
    for (int32_t t : types) kb::AddBranchValue(b, t);
    for (int32_t c : colours) b.child->outcomes.push_back({c, 0});
  }
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, 1);
  SetObjectEnum(obj, kb::kPropConstraintMode, 2);
  // A colour must be chosen: the dialog refuses OK without one.
  SetObjectBool(obj, kAllowBlank, false);
  return obj;
}

TDialogPropList& AddLookControl(TDialogDef& def, uint8_t kind, const char* name, int32_t left,
                                int32_t top, int32_t width, int32_t height) {
  std::vector<TDialogControl>& top_ = *GetControlListProp(def.props, kKeyControls);
  CreateControl(def.props, def.props, top_, kind, 0, left, top, width, height);
  top_.back().name = name;
  return top_.back().props;
}

}  // namespace

TDialogDef ExampleLookDialog() {
  TDialogDef def;
  InitDialogDefinition(def);
  def.name = "Look";
  def.description = "The colour of the frame";
  SetStringProp(def.props, kKeyCaption, "Look");
  SetIntegerProp(def.props, kKeyWidth, 300);
  SetIntegerProp(def.props, kKeyHeight, 180);

  SetStringProp(AddLookControl(def, kControlKindLabel, "Title", 10, 10, 220, 20), kKeyCaption,
                "Choose the colour of the frame");
  *GetImageProp(AddLookControl(def, kControlKindImage, "Colours", 10, 36, 4 * kStripe, kStripe),
                kKeyImage) = ColourPicture();
  for (int32_t n = 1; n <= 4; ++n) {
    TDialogPropList& spot = AddLookControl(def, kControlKindHotSpot, kColourNames[n - 1],
                                           10 + (n - 1) * kStripe, 36, kStripe, kStripe);
    SetTiedItemProp(spot, kKeyTiedItem, {0, kFrameColourId, 0});
    SetValueProp(spot, kKeyValue, kColourNames[n - 1], n);
    // Framed with its outline (hsBorderYes): the swatch shows its own colour.
    SetBooleanProp(spot, kKeyShowOutline, true);
    SetBooleanProp(spot, kKeyShowBorder, true);
  }
  SetStringProp(AddLookControl(def, kControlKindLabel, "Chosen", 10, 90, 220, 20), kKeyCaption,
                "Frame colour: {FrameColour}");
  TDialogPropList& ok = AddLookControl(def, kControlKindButton, "OK", 210, 130, 70, 24);
  SetStringProp(ok, kKeyCaption, "OK");
  SetChoiceIndex(ok, kKeyButtonType, 1);
  TDialogPropList& back = AddLookControl(def, kControlKindButton, "Back", 130, 130, 70, 24);
  SetStringProp(back, kKeyCaption, "Back");
  SetChoiceIndex(back, kKeyButtonType, 2);
  return def;
}

void AddExampleLook(ApplicationWriter& app) {
  AddDialogBlock(app, kLookDialogId, ExampleLookDialog());
  kb::TUSCObject colour = FrameColour();
  app.AddBlock(kFrameColourId, kb::kBlockObject, colour.name, ObjectRecordBytes(colour),
               static_cast<uint16_t>(kb::kValueList + 1));
}

}  // namespace kq::testing
