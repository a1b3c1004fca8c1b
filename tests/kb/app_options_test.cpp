/*
 * Checks the option list of an application: loading it from bytes, completing and sorting it, and
 * reaching its values by type. The lists are written with the support writer or composed byte by
 * byte and loaded from memory, without a file. The last two tests open whole files, because the
 * colours of older headers come from a separate preferences record. Throughout, a cut-off list is
 * reported by a false result, while an unknown type or access by the wrong type raises an
 * exception.
 */
#include "server/kb/store/app_options.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "server/engine/instance.h"
#include "server/kb/store/app_directory.h"
#include "tests/support/block_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

using testing::ByteWriter;

// The source is given only a pointer and a size, so the bytes have to live until the load is done;
// here the caller's string does.
bool LoadFromBytes(const std::string& bytes, tAppOptions& options) {
  TRecordSource src = TRecordSource::FromMemory(bytes.data(), bytes.size());
  return LoadAppOptions(src, options);
}

// Two options are stored, ids 5 and 2. Loading adds the missing ones among 7 to 13, which makes
// nine, and sorts them by name. Others, such as 3 (IncompleteColor), are not added to a stored
// list.
TEST(AppOptionsTest, StoredListIsCompletedAndSortedByName) {
  tAppOptions stored;
  AddAppOption(stored, kOptInvalidColor, "InvalidColor", kOptionColor).number = 0x00FF00;
  AddAppOption(stored, kOptCloseConfirmationText, "CloseConfirmationText", kOptionString).text =
      "Really?";
  tAppOptions options;
  ASSERT_TRUE(LoadFromBytes(testing::AppOptionsBytes(stored), options));

  std::vector<int32_t> ids;
  for (const tAppOption& o : options) ids.push_back(o.id);
  // CloseConfirmationText, DebugMode, FinalURL, InvalidColor, RaiseUnassignedErrors,
  // ShowLastSelectionMarkers, SilentODBCconnections, Use decimal precision for, VersionInfo
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 12, 11, 2, 7, 8, 9, 13, 10}));
  // The stored options keep their values, and the added ones bring their defaults.
  EXPECT_EQ(GetOptionString(*FindAppOption(options, 5)), "Really?");
  EXPECT_EQ(GetOptionColor(*FindAppOption(options, 2)), 0x00FF00);
  EXPECT_TRUE(GetOptionBoolean(*FindAppOption(options, 7)));
  EXPECT_EQ(GetOptionString(*FindAppOption(options, 10)), "1,0,0,0");
  EXPECT_EQ(GetOptionEnumText(*FindAppOption(options, 12)), "Standard");
  EXPECT_EQ(GetPrecisionOption(options), "Calculate & Display");
}

// Upper-cased, the names are BETA, ALPHA, BETA, ALPHA. Both ALPHA come first, in the order they
// were added (2, 4), then both BETA (1, 3); an unstable sort could swap them within a pair.
TEST(AppOptionsTest, SortComparesUpperCasedAndKeepsEqualNamesInOrder) {
  tAppOptions options;
  AddAppOption(options, 1, "beta", kOptionInteger);
  AddAppOption(options, 2, "ALPHA", kOptionInteger);
  AddAppOption(options, 3, "Beta", kOptionInteger);
  AddAppOption(options, 4, "alpha", kOptionInteger);
  SortAppOptions(options);
  std::vector<int32_t> ids;
  for (const tAppOption& o : options) ids.push_back(o.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{2, 4, 1, 3}));
}

// Each accessor checks the option's type first and raises with the option's name and the type it
// wanted.
TEST(AppOptionsTest, WrongTypeAccessRaisesWithTheOptionName) {
  tAppOptions options;
  SetDefaultAppOptions(options);
  // The id must be in the list, since the result of the search is dereferenced unchecked. The
  // defaults set above hold each id used here.
  auto option = [&](int32_t id) -> tAppOption& { return *FindAppOption(options, id); };
  const struct {
    const char* what;
    std::function<void()> call;
    const char* message;
  } cases[] = {
      {"GetOptionBoolean", [&] { GetOptionBoolean(option(5)); },
       "CloseConfirmationText is not a boolean"},
      {"SetOptionBoolean", [&] { SetOptionBoolean(option(2), true); },
       "InvalidColor is not a boolean"},
      {"GetOptionString", [&] { GetOptionString(option(2)); }, "InvalidColor is not a string"},
      {"SetOptionString", [&] { SetOptionString(option(12), "x"); }, "DebugMode is not a string"},
      {"GetOptionColor", [&] { GetOptionColor(option(4)); },
       "ShowCloseConfirmation is not a color"},
      {"GetOptionEnum", [&] { GetOptionEnum(option(10)); }, "VersionInfo is not an enum"},
      {"GetOptionEnumText", [&] { GetOptionEnumText(option(3)); },
       "IncompleteColor is not an enum"},
      {"AddEnumChoice", [&] { AddEnumChoice(option(6), "x", 1); }, "HelpFile is not an enum"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.call();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // SetOptionBoolean was called on this option, so its type check has to come before the write.
  EXPECT_EQ(GetOptionColor(option(2)), 255);  // nothing was changed
}

TEST(AppOptionsTest, EnumerationText) {
  tAppOptions options;
  SetDefaultAppOptions(options);
  tAppOption& debug = *FindAppOption(options, kOptDebugMode);
  SetOptionEnum(debug, 2);
  EXPECT_EQ(GetOptionEnumText(debug), "Windowed");
  // The id decides, not the text: "Other" is dropped because 2 is taken, so the three choices and
  // the text for 2 stay as they were.
  AddEnumChoice(debug, "Other", 2);  // an existing id is not added again
  EXPECT_EQ(debug.enumValue.choices.size(), 3u);
  EXPECT_EQ(GetOptionEnumText(debug), "Windowed");

  // SetOptionEnum accepts the 7 without raising; the value only shows in the text that the
  // precision lookup returns.
  SetOptionEnum(*FindAppOption(options, kOptDecimalPrecision), 7);
  EXPECT_EQ(GetPrecisionOption(options), "<None>");
  SetOptionEnum(*FindAppOption(options, kOptDecimalPrecision), 2);
  EXPECT_EQ(GetPrecisionOption(options), "Display Only");
}

// One enumeration option with one choice, composed byte by byte.
TEST(AppOptionsTest, HandWrittenFixture) {
  // The number of options, then for each its id, its name after a four-byte length, its type and
  // its value. For an enumeration, type 4, the value is the current id 3, followed by the number
  // of choices and each choice's id and text.
  ByteWriter bytes;
  bytes.U32(1);
  bytes.U32(12).U32(9).Raw("DebugMode").U32(4);
  bytes.U32(3).U32(1).U32(3).U32(4).Raw("None");
  tAppOptions written;
  tAppOption& o = AddAppOption(written, 12, "DebugMode", kOptionEnum);
  AddEnumChoice(o, "None", 3);
  SetOptionEnum(o, 3);
  // The writer is held against the hand-made bytes before the reader gets them, so the two cannot
  // agree on a wrong layout.
  EXPECT_EQ(testing::AppOptionsBytes(written), bytes.bytes());

  tAppOptions options;
  ASSERT_TRUE(LoadFromBytes(bytes.bytes(), options));
  EXPECT_EQ(options.size(), 7u);  // 12 and the added 7 to 11, 13
  const tAppOption& debug = *FindAppOption(options, kOptDebugMode);
  EXPECT_EQ(GetOptionEnumText(debug), "None");
  EXPECT_EQ(debug.enumValue.choices.size(), 1u);  // the stored choices, not the defaults
}

TEST(AppOptionsTest, DamagedLists) {
  tAppOptions options;
  try {
    // The type is read before the value, so an unknown one raises even though nothing follows it.
    LoadFromBytes(ByteWriter().U32(1).U32(40).Text("Odd").U32(5).bytes(), options);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown option type : 5");
  }

  // A cut-off list keeps what was read and is not completed.
  tAppOptions cut;
  // The count says 3, but only HelpFile is whole: id 6, type 0 for a string and its text. The
  // second option ends after its id 7.
  std::string bytes =
      ByteWriter().U32(3).U32(6).Text("HelpFile").U32(0).Text("h.chm").U32(7).bytes();
  EXPECT_FALSE(LoadFromBytes(bytes, cut));
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].text, "h.chm");

  // Counts and lengths beyond the data fail without allocating for them.
  tAppOptions huge;
  // In turn an option count, a name length and a number of choices that the data cannot hold.
  EXPECT_FALSE(LoadFromBytes(ByteWriter().U32(0xFFFFFFFF).U32(6).bytes(), huge));
  EXPECT_FALSE(LoadFromBytes(ByteWriter().U32(1).U32(6).U32(0xFFFFFFF0).bytes(), huge));
  EXPECT_FALSE(LoadFromBytes(
      ByteWriter().U32(1).U32(12).Text("E").U32(4).U32(1).U32(0xFFFFFFFF).bytes(), huge));

  // Names and choice texts are cut to their widths.
  tAppOptions longer;
  // The name has 60 characters for a width of 40, the choice text 300 for 255. The whole name must
  // still be consumed, or the type would be read from its last 20 characters.
  ASSERT_TRUE(LoadFromBytes(ByteWriter()
                                .U32(1)
                                .U32(50)
                                .Text(std::string(60, 'n'))
                                .U32(4)
                                .U32(1)
                                .U32(1)
                                .U32(1)
                                .Text(std::string(300, 'c'))
                                .bytes(),
                            longer));
  const tAppOption& o = *FindAppOption(longer, 50);
  EXPECT_EQ(o.name.size(), 40u);
  EXPECT_EQ(GetOptionEnumText(o).size(), 255u);
}

// Headers older than the stored list take two colours from the preferences
// record: their own from version 259, the defaults before.
TEST(AppOptionsTest, OldPreferencesRecordColours) {
  testing::TempDir dir;
  for (uint16_t v : {256, 257, 258, 259, 260}) {
    SCOPED_TRACE("preferences version " + std::to_string(v));
    tAppPreferences prefs;
    prefs.version = v;
    prefs.values[4] = 5;
    prefs.name = "Prefs";
    prefs.flag = 1;
    prefs.colors[0] = 0x0000AA;
    prefs.colors[1] = 0x00BB00;
    prefs.colors[2] = 0xCC0000;
    testing::ApplicationWriter app;
    // Version 264 is the last header without a stored option list, so the colours have to come
    // from the record.
    app.header().version = 264;
    app.header().preferencesRecord = app.AddRecord(testing::PreferencesBytes(prefs));
    tKqinstance kq;
    ASSERT_EQ(OpenApplicationFile(kq, dir.Write("p.kqa", app.Build().Build()), true),
              kAppFileOpened);
    const tAppOptions& options = kq.app.header.options;
    // The first two colours of the record become options 2 and 3.
    EXPECT_EQ(GetOptionColor(*FindAppOption(options, 2)), v >= 259 ? 0x0000AA : 255);
    EXPECT_EQ(GetOptionColor(*FindAppOption(options, 3)), v >= 259 ? 0x00BB00 : 0xFF0000);

    tAppPreferences read;
    ASSERT_TRUE(ReadAppPreferences(kq, kq.app.header.preferencesRecord, read));
    // The values are in each version; the name comes with 257, the flag with 258, the first two
    // colours with 259 and the third with 260. A field that is not stored keeps its default.
    EXPECT_EQ(read.values[4], 5u);
    EXPECT_EQ(read.name, v >= 257 ? "Prefs" : "");
    EXPECT_EQ(read.flag, v >= 258 ? 1 : 0);
    EXPECT_EQ(read.colors[2], v >= 260 ? 0xCC0000 : 0xFF0000);
  }
}

// A record number that is not in the store and the number zero differ. The first makes the read
// fail, yet the file still opens with the default colours; zero means no record, and the read
// succeeds with the defaults.
TEST(AppOptionsTest, PreferencesRecordZeroOrMissing) {
  testing::TempDir dir;
  testing::ApplicationWriter app;
  app.header().version = 264;
  app.header().preferencesRecord = 77;  // not in the store
  tKqinstance kq;
  ASSERT_EQ(OpenApplicationFile(kq, dir.Write("p.kqa", app.Build().Build()), true), kAppFileOpened);
  EXPECT_EQ(GetOptionColor(*FindAppOption(kq.app.header.options, 2)), 255);
  tAppPreferences prefs;
  EXPECT_FALSE(ReadAppPreferences(kq, 77, prefs));
  ASSERT_TRUE(ReadAppPreferences(kq, 0, prefs));
  EXPECT_EQ(prefs.version, 256);
  EXPECT_EQ(prefs.colors[0], 255);
  EXPECT_EQ(prefs.colors[1], 0xFF0000);
  EXPECT_EQ(prefs.colors[2], 0x800000);
}

}  // namespace
}  // namespace kq::kb
