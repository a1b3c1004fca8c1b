// The dialog "Frame" of the example application, read back by the engine.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_images.h"
#include "server/dialogs/dialog_props.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::dialogs {
namespace {

using testing::LoadedApplication;

std::vector<uint8_t> KindsOf(const std::vector<TDialogControl>& controls) {
  std::vector<uint8_t> kinds;
  for (const TDialogControl& c : controls) kinds.push_back(c.kind);
  return kinds;
}

// The name of the item a control property is tied to; empty when none.
std::string TiedName(tKqinstance& kq, TDialogPropList& props, uint8_t key) {
  kb::TItemId id;
  GetTiedItemProp(props, key, id);
  kb::TItemRef ref;
  if (!kb::FindItemById(kq, id, ref)) return "";
  const kb::TItemEntry* entry = kb::GetItemEntry(kq, ref.item);
  return entry ? entry->name : "";
}

TEST(ExampleDialogTest, FrameDialogHasItsControlsTiedToTheExampleItems) {
  LoadedApplication app(testing::ExampleApplication());
  ASSERT_EQ(app.status(), com::kLoadOk);
  tKqinstance& kq = app.kq();
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemByName(kq, nullptr, "Frame", ref));
  const kb::TItemEntry& entry = *kb::GetItemEntry(kq, ref.item);
  EXPECT_NE(entry.typeFlags & kb::kTypeDialog, 0u);
  TDialogDef* def = kb::GetDialogById(kq, entry.id);
  ASSERT_NE(def, nullptr);
  // The loader keeps what the writer wrote (the item table marks a dialog
  // changed when it first reads it).
  TDialogDef written = testing::ExampleFrameDialog();
  written.changed = def->changed;
  EXPECT_EQ(*def, written);

  std::string caption;
  GetStringProp(def->props, kKeyCaption, caption);
  EXPECT_EQ(caption, "Frame");
  std::vector<TDialogControl>& top = *GetControlListProp(def->props, kKeyControls);
  ASSERT_EQ(KindsOf(top),
            (std::vector<uint8_t>{kControlKindLabel, kControlKindList, kControlKindLabel,
                                  kControlKindList, kControlKindLabel, kControlKindRadio,
                                  kControlKindRadio, kControlKindRadio, kControlKindImage,
                                  kControlKindTab, kControlKindButton, kControlKindButton,
                                  kControlKindButton}));
  GetStringProp(top[0].props, kKeyCaption, caption);
  EXPECT_EQ(caption, "Choose your frame");
  EXPECT_EQ(TiedName(kq, top[1].props, kKeyTiedItem), "BikeType");
  EXPECT_EQ(TiedName(kq, top[3].props, kKeyTiedItem), "WheelSize");
  EXPECT_EQ(GetChoiceIndex(top[3].props, kKeyStyle), uint32_t{kListStyleDropDownList});
  // One radio button per brake, each standing for its value.
  const char* brakes[] = {"Rim brakes", "Disc brakes", "Coaster brake"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(TiedName(kq, top[5 + i].props, kKeyTiedItem), "Brakes");
    std::string value;
    GetValueTextProp(top[5 + i].props, kKeyValue, value);
    EXPECT_EQ(value, brakes[i]);
    EXPECT_EQ(GetValueNumberProp(top[5 + i].props, kKeyValue), i + 1);
  }

  // The picture is a bicycle drawn on white: white corners and ground
  // between the wheels, dark tyres at the bottom of each wheel, and a frame
  // of colour between them (no gradient: each corner the same white).
  const TDialogPicture& picture = *GetImageProp(top[8].props, kKeyImage);
  EXPECT_EQ(picture.width, 80);
  EXPECT_EQ(picture.height, 56);
  ASSERT_NE(picture.image, nullptr);
  ASSERT_EQ(picture.image->Width(), 80u);
  ASSERT_EQ(picture.image->Height(), 56u);
  auto rgb = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = picture.image->Row(y) + 3 * x;
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  for (auto [x, y] : {std::pair{0u, 0u}, {79u, 0u}, {0u, 55u}, {79u, 55u}, {40u, 50u}})
    EXPECT_EQ(rgb(x, y), (std::array<int, 3>{255, 255, 255})) << x << "," << y;
  for (uint32_t hub : {18u, 62u}) {
    const std::array<int, 3> tyre = rgb(hub, 52);  // the bottom of the wheel
    EXPECT_LT(tyre[0] + tyre[1] + tyre[2], 3 * 110) << hub;
  }
  const std::array<int, 3> tube = rgb(44, 20);  // the top tube
  EXPECT_GT(tube[2], tube[0] + 60);

  std::vector<TDialogTabPage>* pages = TabPagesOf(top[9]);
  ASSERT_NE(pages, nullptr);
  ASSERT_EQ(pages->size(), 2u);
  EXPECT_EQ((*pages)[0].caption, "Frame");
  EXPECT_EQ((*pages)[1].caption, "Extras");
  std::vector<TDialogControl>& framePage = (*pages)[0].controls;
  ASSERT_EQ(KindsOf(framePage), (std::vector<uint8_t>{kControlKindLabel, kControlKindNumeric}));
  EXPECT_EQ(TiedName(kq, framePage[1].props, kKeyNumericTiedItem), "FrameSize");
  std::vector<TDialogControl>& extrasPage = (*pages)[1].controls;
  ASSERT_EQ(KindsOf(extrasPage), std::vector<uint8_t>{kControlKindCheckBox});
  EXPECT_EQ(TiedName(kq, extrasPage[0].props, kKeyTiedItem), "Electric");

  const char* buttons[] = {"Ok", "Back", "Exit"};
  for (int i = 0; i < 3; ++i) {
    std::string type;
    EXPECT_TRUE(ChoiceText(top[10 + i].props, kKeyButtonType, type));
    EXPECT_EQ(type, buttons[i]);
  }

  // Every control has its own id and name across the pages.
  for (const char* name :
       {"Title", "BikeTypes", "WheelLabel", "WheelSizes", "BrakeLabel", "Rim brakes", "Disc brakes",
        "Coaster brake", "Picture", "Pages", "SizeLabel", "Size", "Electric", "OK", "Back", "Exit"})
    EXPECT_GT(FindControlIdByName(*def, name), 0) << name;
  for (int32_t id = 1; id <= 16; ++id) EXPECT_NE(FindControl(*def, id), nullptr) << id;

  testing::TempDir dir;
  ASSERT_TRUE(SaveDialogImagesAsJpeg(*def, "Frame", dir.path()));
  EXPECT_TRUE(std::filesystem::exists(dir.File("Frame_350_36_80_56.jpg")));
}

}  // namespace
}  // namespace kq::dialogs
