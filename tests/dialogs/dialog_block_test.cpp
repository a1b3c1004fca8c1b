// Dialog definition blocks: our writer and the engine's reader against each
// other for every block version, hand-written bytes, the load fix-up, and
// damaged blocks, which must fail cleanly.
#include "server/dialogs/dialog_block.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/dialogs/dialog_def.h"
#include "server/dialogs/dialog_picture.h"
#include "server/dialogs/dialog_props.h"
#include "tests/support/dialog_writer.h"

namespace kq::dialogs {
namespace {

using kq::testing::ByteWriter;
using kq::testing::DialogBlockBytes;
using kq::testing::SampleDialog;

// Tests pass the same def in again after earlier loads and then look at props[0], so loading has
// to replace the old content, not add to it.
bool Load(const std::string& bytes, TDialogDef& def) {
  auto src = kb::TRecordSource::FromMemory(bytes.data(), bytes.size());
  return LoadDialogBlock(def, src);
}

// What a block of `version` keeps of a definition.
void AsStoredIn(uint32_t version, TDialogPropList& list);

// Calls the property-list overload for the properties of each control, and that one calls back for
// the controls inside a property. Together they reach every nested control, which is why one of
// the two is declared ahead.
void AsStoredIn(uint32_t version, std::vector<TDialogControl>& controls) {
  for (TDialogControl& c : controls) {
    if (version < kDialogBlockNames) c.name.clear();
    AsStoredIn(version, c.props);
  }
}

void AsStoredIn(uint32_t version, TDialogPropList& list) {
  for (TDialogProp& p : list) {
    // A field the version lacks takes the value the reader gives it: not an event here, and a page
    // flag of 1 below.
    if (version < kDialogBlockEvents) p.isEvent = 0;
    AsStoredIn(version, p.controls);
    for (TDialogTabPage& page : p.pages) {
      if (version < kDialogBlockPageFlag) page.pageFlag = 1;
      if (version < kDialogBlockPageProps) {
        // Older blocks have no page properties, so the reader supplies defaults. Taking them from
        // a page made by AddTabPage keeps the expectation in step with those defaults.
        std::vector<TDialogTabPage> fresh;
        AddTabPage(fresh, "");
        page.props = fresh[0].props;
      }
      AsStoredIn(version, page.controls);
    }
  }
}

// Each block is compared with a fresh sample reduced to what its version stores, so the loss of
// one field too many or too few fails. The number 999, far above 260, must load as well.
TEST(DialogBlockTest, WrittenDefinitionsReadBackEqualInEveryVersion) {
  for (uint32_t version : {256u, 257u, 258u, 259u, 260u, 999u}) {
    TDialogDef def = SampleDialog();
    def.changed = true;  // not stored: 0 after loading
    TDialogDef loaded;
    ASSERT_TRUE(Load(DialogBlockBytes(def, version), loaded)) << version;
    TDialogDef expected = SampleDialog();
    AsStoredIn(version, expected.props);
    EXPECT_TRUE(loaded == expected) << version;
    EXPECT_FALSE(loaded.changed);
  }
}

// Checks reader and writer against bytes spelled out by hand; a round trip alone would miss a
// mistake that both of them share.
TEST(DialogBlockTest, HandWrittenBlockOfVersion260) {
  // Integers take four bytes, lowest first: 04 01 00 00 is 0x104, or 260. A text is its length
  // followed by its characters. The explicit lengths are needed because a string built from a
  // plain literal would end at the first zero byte.
  std::string bytes = std::string("\x04\x01\x00\x00", 4)          // version 260
                      + std::string("\x01\x00\x00\x00", 4) + "D"  // name
                      + std::string("\x00\x00\x00\x00", 4)        // description
                      + std::string("\x01\x00\x00\x00", 4)        // one property
                      + std::string("\x09\x00\x00\x00", 4)        // id 9
                      + std::string("\x04\x00\x00\x00", 4) + "Left" +
                      std::string("\x00\x00\x00\x00", 4)     // key 0
                      + std::string("\x00\x00\x00\x00", 4)   // integer
                      + std::string("\x04\x00\x00\x00", 4)   // value size
                      + std::string("\x01\x00", 2)           // shown, not an event
                      + std::string("\xBF\x01\x00\x00", 4)   // kind mask 0x1BF
                      + std::string("\xF6\xFF\xFF\xFF", 4);  // -10
  TDialogDef def;
  ASSERT_TRUE(Load(bytes, def));
  EXPECT_EQ(def.name, "D");
  ASSERT_EQ(def.props.size(), 3u);  // InitialUpdates and WebPage added
  const TDialogProp& left = def.props[0];
  EXPECT_EQ(left.id, 9u);
  EXPECT_EQ(left.name, "Left");
  EXPECT_EQ(left.integer, -10);
  EXPECT_EQ(left.shown, 1);
  // The stored mask 0x1BF has eight bits set, all of the lowest nine but bit 6, and they load as
  // one full byte. The byte comparison at the end also needs the writer to turn 0xFF back into
  // 0x1BF.
  EXPECT_EQ(left.kindMask, 0xFF);
  // The fallback is false, so a missing property could not pass for true.
  EXPECT_TRUE(GetBooleanProp(def.props, kKeyInitialUpdates, false));
  EXPECT_EQ(FindProperty(def.props, kKeyWebPage)->type, kDlgPropString);
  // Our writer gives the same bytes for what was read, less the fix-up.
  def.props.resize(1);
  EXPECT_EQ(DialogBlockBytes(def), bytes);
}

// One property of the dialog's own list, stored with the given value bytes.
std::string OneProperty(uint32_t key, uint32_t type, const std::string& value, uint32_t mask = 0) {
  ByteWriter w;
  w.U32(260).Text("D").Text("").U32(1);
  w.U32(0).Text("P").U32(key).U32(type).U32(0).U8(1).U8(0).U32(mask).Raw(value);
  return w.bytes();
}

TEST(DialogBlockTest, StoredFieldsAreNormalised) {
  TDialogDef def;
  // The bytes are 0x8000000F, a system colour with 0x80 on top. Loading changes the top byte to
  // 0xFF and keeps the index 0x0F.
  ASSERT_TRUE(Load(OneProperty(6, kDlgPropColour, std::string("\x0F\x00\x00\x80", 4)), def));
  EXPECT_EQ(static_cast<uint32_t>(def.props[0].integer), 0xFF00000Fu);

  ASSERT_TRUE(Load(
      OneProperty(15, kDlgPropTiedItem, ByteWriter().U32(7).U32(1).U32(0).bytes(), 0x40), def));
  EXPECT_EQ(def.props[0].tiedItem.a, 1);
  EXPECT_EQ(def.props[0].tiedItem.b, 7);
  EXPECT_EQ(def.props[0].tiedItem.c, 0);
  EXPECT_EQ(def.props[0].kindMask, 0);

  // A font is five integers, eight fields that are bytes in memory but take four bytes each in the
  // block, and the face name. 0x1FF must come down to 0xFF, and 40 characters are cut to 31.
  ByteWriter font;
  for (int i = 0; i < 5; ++i) font.U32(1);
  for (int i = 0; i < 8; ++i) font.U32(0x1FF);
  font.Text(std::string(40, 'F'));
  ASSERT_TRUE(Load(OneProperty(14, kDlgPropFont, font.bytes()), def));
  EXPECT_EQ(def.props[0].font.faceName, std::string(31, 'F'));
  EXPECT_EQ(def.props[0].font.pitchAndFamily, 0xFF);

  // An unknown type has no stored value: the next bytes are the next field.
  ASSERT_TRUE(Load(OneProperty(99, 42, ""), def));
  EXPECT_EQ(def.props[0].type, 42);
  EXPECT_EQ(def.props[0].valueSize, 0u);
}

// Loading drops some of the keys 16, 17 and 18 depending on the control's kind: kind 2 loses all
// three, kind 5 loses 16, and kinds 7 and 0 keep them.
TEST(DialogBlockTest, FixUpByKind) {
  TDialogDef def;
  AddProperty(def.props, "InitialUpdates", kKeyInitialUpdates, kDlgPropBoolean, true, false);
  AddProperty(def.props, "WebPage", kKeyWebPage, kDlgPropString, true, false);
  SetStringProp(def.props, kKeyWebPage, "x.htm");  // kept, and InitialUpdates stays false
  AddProperty(def.props, "Controls", kKeyControls, kDlgPropControlList, false, false);
  auto& controls = *GetControlListProp(def.props, kKeyControls);
  for (uint8_t kind : {2, 5, 7, 0}) {
    // The id is kind + 1 because kind 0 would otherwise ask for id 0, which AddControl takes as a
    // request to generate one and a block may not contain.
    AddControl(nullptr, controls, kind + 1, "c", kind);
    for (uint8_t key : {16, 17, 18})
      AddProperty(controls.back().props, "k", key, kDlgPropBoolean, true, false);
  }
  TDialogDef loaded;
  ASSERT_TRUE(Load(DialogBlockBytes(def), loaded));
  // Here the fallback is true, the opposite of the expected value, so the test also fails if the
  // property got lost.
  EXPECT_FALSE(GetBooleanProp(loaded.props, kKeyInitialUpdates, true));
  std::string page;
  GetStringProp(loaded.props, kKeyWebPage, page);
  EXPECT_EQ(page, "x.htm");
  // Collects the keys in list order, so the comparisons below cover the order of the remaining
  // properties too.
  auto keys = [&](int32_t id) {
    std::vector<int> k;
    for (auto& p : FindControlRecord(*GetControlListProp(loaded.props, kKeyControls), id)->props)
      k.push_back(p.key);
    return k;
  };
  EXPECT_EQ(keys(3), std::vector<int>{});              // list control
  EXPECT_EQ(keys(6), (std::vector<int>{17, 18}));      // numeric entry
  EXPECT_EQ(keys(8), (std::vector<int>{16, 17, 18}));  // check box
  EXPECT_EQ(keys(1), (std::vector<int>{16, 17, 18}));  // kind 0 is no dialog
}

std::string Nested(int depth) {
  // A tab control holding a page holding a tab control ... `depth` deep.
  TDialogDef def;
  AddProperty(def.props, "Controls", kKeyControls, kDlgPropControlList, false, false);
  std::vector<TDialogControl>* list = GetControlListProp(def.props, kKeyControls);
  // Ids run from 1 to depth and are passed in, so no root list is needed to generate them. At the
  // end of each pass, list moves to the page just added, and the next control goes one level
  // deeper.
  for (int i = 1; i <= depth; ++i) {
    AddControl(nullptr, *list, i, "t", kControlKindTab);
    TDialogPropList& props = list->back().props;
    AddProperty(props, "TabSheets", kKeyTabSheets, kDlgPropTabPages, true, false);
    auto& pages = *GetTabSheetsProp(props, kKeyTabSheets);
    AddTabPage(pages, "p");
    list = &pages[0].controls;
  }
  return DialogBlockBytes(def);
}

TEST(DialogBlockTest, DamagedBlocksFailCleanly) {
  // Every shorter prefix of this block must be refused; the version test above shows that the
  // sample loads when complete.
  const std::string good = DialogBlockBytes(SampleDialog());
  TDialogDef def;
  // Cut anywhere: every prefix falls short somewhere.
  for (size_t n = 0; n < good.size(); ++n)
    EXPECT_FALSE(Load(good.substr(0, n), def)) << "cut at " << n;

  // Reads as 0x7FFFFFFF, the largest positive signed count. No bytes follow to back it, so the
  // load has to fail wherever a count or length stands.
  const std::string huge = std::string("\xFF\xFF\xFF\x7F", 4);
  ByteWriter header;
  header.U32(260).Text("D").Text("");
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case breaks one thing in an otherwise valid block. Text writes a length and then the
  // bytes, which is also how a picture is stored, so it serves for the picture cases. The cut
  // bitmap keeps 56 bytes: the 54 bytes of its headers, but not everything after them.
  const Case cases[] = {
      {"huge property count", header.bytes() + huge},
      {"huge name length", ByteWriter().U32(260).Raw(huge).bytes()},
      {"huge choice count", OneProperty(9, kDlgPropChoice, huge)},
      {"huge picture size", OneProperty(35, kDlgPropImage, huge)},
      {"huge control count", OneProperty(56, kDlgPropControlList, huge)},
      {"huge page count", OneProperty(59, kDlgPropTabPages, huge)},
      {"control id 0", OneProperty(56, kDlgPropControlList,
                                   ByteWriter().U32(1).U32(0).Text("c").U32(1).U32(0).bytes())},
      {"not a bitmap", OneProperty(35, kDlgPropImage, ByteWriter().Text("GIF89a....").bytes())},
      {"bitmap pixels cut",
       OneProperty(35, kDlgPropImage, ByteWriter().Text(BlankPicture().bmp.substr(0, 56)).bytes())},
      {"nesting too deep", Nested(kMaxControlNesting + 1)},
  };
  for (const Case& c : cases) EXPECT_FALSE(Load(c.bytes, def)) << c.what;
  // Half the limit must still load, so the refusal above comes from the depth and not from nesting
  // as such.
  EXPECT_TRUE(Load(Nested(kMaxControlNesting / 2), def));
}

TEST(DialogPictureTest, HeadersAreCheckedAgainstTheBytes) {
  TDialogPicture picture;
  std::string error;
  const std::string blank = BlankPicture().bmp;
  ASSERT_TRUE(LoadPicture(blank, picture, error));
  EXPECT_EQ(picture.width, 1);
  EXPECT_EQ(picture.height, 1);
  // Changes one byte of a copy of the valid picture, so each refusal can be put down to that
  // field. The offsets are those of the BMP headers: 2 is the file size, 10 the pixel offset, 18
  // the width and 28 the bits per pixel.
  auto with = [&](size_t at, uint8_t byte) {
    std::string b = blank;
    b[at] = static_cast<char>(byte);
    return b;
  };
  const std::pair<const char*, std::string> bad[] = {
      {"signature", with(0, 'X')},
      {"info header size", with(14, 41)},
      {"bits per pixel", with(28, 7)},
      {"compression", with(30, 9)},
      {"width 0", with(18, 0)},
      {"file size beyond the bytes", with(2, 200)},
      {"pixel offset beyond the bytes", with(10, 200)},
      {"short", blank.substr(0, 20)},
  };
  for (const auto& [what, bytes] : bad) {
    // Starts out equal to the valid picture; a failed load must leave its output argument as it
    // was.
    TDialogPicture kept = picture;
    EXPECT_FALSE(LoadPicture(bytes, kept, error)) << what;
    EXPECT_EQ(kept, picture) << what;
  }
}

}  // namespace
}  // namespace kq::dialogs

namespace kq::dialogs {
namespace {

// Id 0 asks for a generated id, and an empty name for a generated name. With ids 1 and 3 taken the
// next is 2. Names are compared without regard to case or surrounding blanks, so "CONTROL3 " takes
// control3.
TEST(DialogDefinitionTest, GeneratedIdsAndNamesAreUnusedInTheWholeDialog) {
  TDialogPropList root;
  AddProperty(root, "Controls", kKeyControls, kDlgPropControlList, false, false);
  auto& controls = *GetControlListProp(root, kKeyControls);
  AddControl(&root, controls, 1, "control1", 1);
  AddControl(&root, controls, 3, "CONTROL3 ", 1);
  EXPECT_EQ(AddControl(&root, controls, 0, "", 2), 2);
  EXPECT_EQ(controls.back().name, "control2");
  // Ids and names on tab pages count too.
  AddControl(&root, controls, 4, "Tabs", kControlKindTab);
  AddProperty(controls.back().props, "TabSheets", kKeyTabSheets, kDlgPropTabPages, true, false);
  auto& pages = *GetTabSheetsProp(controls.back().props, kKeyTabSheets);
  AddTabPage(pages, "Page 1");
  AddControl(&root, pages[0].controls, 5, " Control4", 1);
  // The control goes into a page, but root lets the search cover the whole dialog: ids 1 to 5 are
  // taken, which gives 6, and " Control4" on the same page pushes the name to control5.
  EXPECT_EQ(AddControl(&root, pages[0].controls, 0, "", 1), 6);
  EXPECT_EQ(pages[0].controls.back().name, "control5");
  // The search starts in the outer list and goes down into tab pages, where it finds id 5. An
  // empty name matches nothing and gives -1.
  EXPECT_EQ(FindControlIdByNameInList(controls, "control4\t"), 5);
  EXPECT_EQ(FindControlIdByNameInList(controls, ""), -1);
  EXPECT_TRUE(ControlIdExists(controls, 6));

  std::vector<TDialogControl> loose;
  // Without a root there is no dialog to search for a free id, so asking for one throws. A root
  // that has no control list gives -1 instead.
  EXPECT_THROW(AddControl(nullptr, loose, 0, "x", 1), std::invalid_argument);
  TDialogPropList noControls;
  EXPECT_EQ(AddControl(&noControls, loose, 0, "x", 1), -1);
  EXPECT_TRUE(loose.empty());  // nothing half-added
}

TEST(DialogDefinitionTest, PropertyListEdgeCases) {
  TDialogPropList list;
  AddProperty(list, "A", 8, kDlgPropInteger, true, false);
  AddProperty(list, "B", 8, kDlgPropInteger, true, false);
  SetIntegerProp(list, 8, 5);  // the first of two with the key
  EXPECT_EQ(list[0].integer, 5);
  EXPECT_EQ(list[1].integer, 0);
  // Removes the first match alone, so B with the same key stays.
  DeleteProperty(list, 8);
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "B");

  AddProperty(list, "Color", 6, kDlgPropColour, true, false);
  // Setting a colour follows the rule used on loading: a top byte of 0x80 becomes 0xFF, an already
  // converted colour stays the same, and a plain colour is left alone.
  for (auto [given, stored] : {std::pair{0x8000000Fu, 0xFF00000Fu},
                               {0xFF00000Fu, 0xFF00000Fu},
                               {0x00FF0000u, 0x00FF0000u}}) {
    SetColourProp(list, 6, static_cast<int32_t>(given));
    EXPECT_EQ(static_cast<uint32_t>(GetColourProp(list, 6)), stored);
  }

  AddProperty(list, "Style", 9, kDlgPropChoice, true, false);
  for (const char* c : {"One", "Two", "Three"}) AddChoice(*GetChoiceProp(list, 9), c);
  // Indexes count from 0, so 2 is Three. The refused call after it leaves this selection in place.
  SetChoiceIndex(list, 9, 2);
  SetChoiceIndex(list, 9, 3);  // the count itself: refused
  EXPECT_EQ(GetChoiceIndex(list, 9), 2u);
  std::string text;
  // The match ignores case, and ChoiceText then returns the spelling held in the list.
  ASSERT_TRUE(SelectChoiceByText(list, 9, "THREE"));
  ASSERT_TRUE(ChoiceText(list, 9, text));
  EXPECT_EQ(text, "Three");
  EXPECT_FALSE(SelectChoiceByText(list, 9, "Four"));
  // With three choices, index 7 points past the end; ChoiceText still succeeds and gives an empty
  // text.
  GetChoiceProp(list, 9)->selectedChoice = 7;  // as a block may store it
  ASSERT_TRUE(ChoiceText(list, 9, text));
  EXPECT_EQ(text, "");

  AddProperty(list, "Tied", 15, kDlgPropTiedItem, true, false);
  AddProperty(list, "Value", kKeyValue, kDlgPropValue, true, false);
  SetValueProp(list, kKeyValue, "Red", 3);
  // Setting the tied item also passes b and c on to the Value property. That property was filled
  // first, to show that its text and integer survive.
  SetTiedItemProp(list, 15, {0, 30, 2});
  const TDialogProp& value = *GetValuePropRecord(list, kKeyValue);
  EXPECT_EQ(value.tiedItem.b, 30);
  EXPECT_EQ(value.tiedItem.c, 2);
  EXPECT_EQ(value.text, "Red");
  EXPECT_EQ(value.integer, 3);

  AddProperty(list, "Event", 63, kDlgPropTiedItem, true, true);
  // AddProperty sets the mask itself; nothing in between assigns the 32.
  EXPECT_EQ(FindProperty(list, 63)->kindMask, 32);
  // Asking for a picture from a property of another type gives null, so callers have to check. A
  // new image property starts with a picture one pixel wide.
  EXPECT_EQ(GetImageProp(list, 63), nullptr);
  AddProperty(list, "Image", kKeyImage, kDlgPropImage, true, false);
  EXPECT_EQ(GetImageProp(list, kKeyImage)->width, 1);
}

}  // namespace
}  // namespace kq::dialogs
