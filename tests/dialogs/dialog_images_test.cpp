// Pictures of a dialog written as JPEG files and decoded again with libjpeg.
#include "server/dialogs/dialog_images.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "server/dialogs/control_kinds.h"
#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/jpeg_reader.h"
#include "tests/support/temp_dir.h"

namespace kq::dialogs {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A picture whose colour changes across it, so the mean says which one it is.
TDialogPicture Gradient(int32_t width, int32_t height, uint32_t base) {
  std::vector<uint32_t> rgb;
  // Green grows from left to right and blue from top to bottom, each by at most 95. In a picture
  // 24 wide, the last column adds 23 * 96 / 24 = 92 to green.
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      rgb.push_back(base + (uint32_t(x * 96 / width) << 8) + uint32_t(y * 96 / height));
  TDialogPicture picture;
  std::string error;
  // LoadPicture fills `picture` through a reference, so a failure is only reported here; an ASSERT
  // would not compile in a function that returns a value.
  EXPECT_TRUE(LoadPicture(testing::WriteRgbBmp(width, height, rgb), picture, error)) << error;
  return picture;
}

// Adds an image control at the bounds holding the picture.
void AddImage(TDialogDef& def, TDialogPropList& parent, std::vector<TDialogControl>& list,
              int32_t left, int32_t top, int32_t width, int32_t height,
              const TDialogPicture& picture) {
  // A failed ASSERT leaves only this helper, and the calling test goes on without the picture.
  ASSERT_GT(CreateControl(def.props, parent, list, kControlKindImage, 0, left, top, width, height),
            0);
  // This relies on CreateControl appending the new control at the end of `list`. The reference is
  // good until the list grows again.
  TDialogPropList& props = list.back().props;
  // The expected file names are built from these numbers, so a position shifted by CreateControl
  // must show up here and not as a puzzling missing file later.
  ASSERT_EQ(GetIntegerProp(props, kKeyLeft), left);  // not moved to fit
  ASSERT_EQ(GetIntegerProp(props, kKeyTop), top);
  *GetImageProp(props, kKeyImage) = picture;
}

// Lists files and subfolders of one level by bare name. The set makes the comparison independent
// of the order in which the file system returns them.
std::set<std::string> FilesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// JPEG loses detail, so single pixels are not compared: the size must match exactly and the mean
// of each colour channel to within 6.
void ExpectSamePicture(const std::string& path, const TDialogPicture& picture) {
  SCOPED_TRACE(path);
  testing::DecodedJpeg d = testing::DecodeJpegFile(path);
  ASSERT_EQ(d.width, uint32_t(picture.width));
  ASSERT_EQ(d.height, uint32_t(picture.height));
  // Both pixel buffers go through the same MeanChannel call with `d.width`, which holds for the
  // source as well because the widths were asserted equal above.
  const std::vector<uint8_t>& source = picture.image->Pixels();
  for (int channel = 0; channel < 3; ++channel)
    EXPECT_NEAR(testing::MeanChannel(d.rgb, d.width, 0, d.width, channel),
                testing::MeanChannel(source, d.width, 0, d.width, channel), 6)
        << "channel " << channel;
}

TEST(DialogImagesTest, ImageControlIsNamedByTheDialogAndItsBounds) {
  TDialogDef def;
  InitDialogDefinition(def);
  SetIntegerProp(def.props, kKeyWidth, 400);
  SetIntegerProp(def.props, kKeyHeight, 300);
  auto& controls = *GetControlListProp(def.props, kKeyControls);
  const TDialogPicture picture = Gradient(24, 16, 0xC00000);
  AddImage(def, def.props, controls, 10, 20, 40, 30, picture);
  AddImage(def, def.props, controls, 100, 100, 0, 0, BlankPicture());  // 1 x 1: no file

  TempDir dir;
  // The text put in beforehand shows that a successful save empties the error string.
  std::string error = "stale";
  ASSERT_TRUE(SaveDialogImagesAsJpeg(def, "Main", dir.path(), &error)) << error;
  EXPECT_EQ(error, "");
  // Comparing the whole folder also proves that the second control left no file.
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"Main_10_20_40_30.jpg"});
  ExpectSamePicture(dir.File("Main_10_20_40_30.jpg"), picture);
}

TEST(DialogImagesTest, WindowsFolderOnADriveRoot) {
  TempDir root;
  fs::create_directory(root.File("Tmp"));
  // The drive root is a setting outside the test, so its old value is kept and put back for the
  // tests that run afterwards.
  const std::string before = platform::DriveRoot();
  platform::SetDriveRoot(root.path());
  TDialogDef def;
  InitDialogDefinition(def);
  AddImage(def, def.props, *GetControlListProp(def.props, kKeyControls), 10, 20, 40, 30,
           Gradient(8, 8, 0x0000C0));
  // The result is stored and checked only after the drive root is restored, so that no failing
  // check can leave the changed root behind.
  const bool ok = SaveDialogImagesAsJpeg(def, "Main", "C:\\Tmp");
  platform::SetDriveRoot(before);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(fs::exists(root.File("Tmp/Main_10_20_40_30.jpg")));
}

TEST(DialogImagesTest, PicturesOfTheDialogAndOnTabPagesInOrder) {
  TDialogDef def;
  InitDialogDefinition(def);
  SetIntegerProp(def.props, kKeyWidth, 500);
  SetIntegerProp(def.props, kKeyHeight, 400);
  // The dialog's own picture takes the dialog's bounds.
  AddProperty(def.props, "Image", kKeyImage, kDlgPropImage, true, false);
  const TDialogPicture own = Gradient(20, 10, 0x404040);
  *GetImageProp(def.props, kKeyImage) = own;

  auto& controls = *GetControlListProp(def.props, kKeyControls);
  ASSERT_GT(CreateControl(def.props, def.props, controls, kControlKindTab, 0, 5, 5, 300, 200), 0);
  // `tab` and `pages` point into `controls`, so nothing more may be added to the top-level list
  // while they are in use.
  TDialogPropList& tab = controls.back().props;
  auto& pages = *GetTabSheetsProp(tab, kKeyTabSheets);
  // The new tab control already has one page, so this one becomes pages[1]. Page references are
  // taken only afterwards, because growing the vector can move its elements.
  AddTabPage(pages, "Second");
  const TDialogPicture first = Gradient(12, 12, 0x00A000);
  const TDialogPicture second = Gradient(30, 18, 0x0000A0);
  const TDialogPicture later = Gradient(16, 16, 0xA0A000);
  // The bounds in the file name are relative to the page: the tab control stands at 5, 5, yet the
  // file is called 1_2_50_40.
  AddImage(def, tab, pages[0].controls, 1, 2, 50, 40, first);
  AddImage(def, tab, pages[1].controls, 3, 4, 60, 30, second);
  // Same bounds as the first page's picture: written to the same file, last.
  AddImage(def, tab, pages[1].controls, 1, 2, 50, 40, later);

  TempDir dir;
  std::string error;
  ASSERT_TRUE(SaveDialogImagesAsJpeg(def, "Tabbed", dir.path(), &error)) << error;
  // Four pictures give three files, since two of them share a name.
  EXPECT_EQ(FilesIn(dir.path()),
            (std::set<std::string>{"Tabbed_0_0_500_400.jpg", "Tabbed_1_2_50_40.jpg",
                                   "Tabbed_3_4_60_30.jpg"}));
  ExpectSamePicture(dir.File("Tabbed_0_0_500_400.jpg"), own);
  ExpectSamePicture(dir.File("Tabbed_3_4_60_30.jpg"), second);
  // The two candidates differ by 160 in red (0x00A000 against 0xA0A000), far beyond the tolerance
  // of 6, so the mean tells which was written last.
  ExpectSamePicture(dir.File("Tabbed_1_2_50_40.jpg"), later);
}

TEST(DialogImagesTest, NamesThatWouldLeaveTheFolderAreRefused) {
  TDialogDef def;
  InitDialogDefinition(def);
  AddImage(def, def.props, *GetControlListProp(def.props, kKeyControls), 10, 20, 40, 30,
           Gradient(8, 8, 0x808080));
  // The last name is given with its length of 5, because a plain literal would end at the zero
  // byte and become the valid name "Ma".
  const std::string names[] = {
      "", "a/b", "a\\b", "C:Main", "..", "a..b", "../x", "x..", std::string("Ma\0in", 5)};
  TempDir dir;
  // The target is a subfolder, so a file written one level up by "../x" would land in the
  // temporary folder, whose listing is checked below.
  const std::string folder = dir.File("sub");
  fs::create_directory(folder);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(SaveDialogImagesAsJpeg(def, name, folder, &error));
    EXPECT_NE(error, "");
  }
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"sub"});
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_TRUE(SaveDialogImagesAsJpeg(def, "Main.v2", folder));  // one dot is fine
}

TEST(DialogImagesTest, AFailedWriteGivesFalse) {
  TDialogDef def;
  InitDialogDefinition(def);
  AddImage(def, def.props, *GetControlListProp(def.props, kKeyControls), 10, 20, 40, 30,
           Gradient(8, 8, 0x808080));
  TempDir dir;
  std::string error;
  // The folder does not exist and is not created by the save, so the write fails, and the error
  // names the file concerned.
  EXPECT_FALSE(SaveDialogImagesAsJpeg(def, "Main", dir.File("missing"), &error));
  EXPECT_NE(error.find("Main_10_20_40_30.jpg"), std::string::npos) << error;
  // The first failure ends the walk: the second picture is not written.
  AddImage(def, def.props, *GetControlListProp(def.props, kKeyControls), 60, 20, 40, 30,
           Gradient(8, 8, 0x808080));
  // A folder that already has the picture's file name makes that one write fail while the target
  // folder itself is usable.
  fs::create_directory(dir.File("Main_10_20_40_30.jpg"));
  EXPECT_FALSE(SaveDialogImagesAsJpeg(def, "Main", dir.path(), &error));
  EXPECT_EQ(FilesIn(dir.path()), std::set<std::string>{"Main_10_20_40_30.jpg"});
  // A dialog without pictures writes nothing and succeeds, wherever.
  TDialogDef empty;
  InitDialogDefinition(empty);
  EXPECT_TRUE(SaveDialogImagesAsJpeg(empty, "Main", dir.File("missing")));
}

}  // namespace
}  // namespace kq::dialogs
