/*
 * Checks how an application file is opened and how its header and directory are read across the
 * format versions. The tests build files with the support writers, put them in a temporary
 * directory, open them into a tKqinstance and compare kq.app with what was written. Fields that a
 * version does not store have to come back with their defaults. A header read too short or too
 * long shows in the entries, since they follow it directly. One old layout is composed byte by
 * byte, so the reader is not tested against the support writers alone. A failed open has to leave
 * no store, directory or options behind.
 */
#include "server/kb/store/app_directory.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "server/engine/instance.h"
#include "server/kb/store/app_header.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/store/record_reader.h"
#include "tests/support/block_writer.h"
#include "tests/support/example_app.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

using testing::ApplicationWriter;
using testing::ByteWriter;
using testing::TempDir;

bool SameId(const TItemId& x, const TItemId& y) {
  return x.a == y.a && x.b == y.b && x.c == y.c;
}

// A header with a value in every field that differs from its default.
tAppHeader FullHeader(uint16_t version) {
  tAppHeader h;
  h.version = version;
  h.text24 = "T24";
  h.twoBytes = {1, 2};
  h.title = "Title";
  h.text100 = "T100";
  h.text30 = "T30";
  h.identity1 = {7, 0x50000, 9};  // B with a zero low half survives the old form
  // The old form keeps only the high half of b, so b is 3 * 65536 here. a and c keep both halves:
  // 0x10002 goes out as the words 2 and 1.
  h.identity2 = {0x10002, 0x30000, 0x40005};
  h.block80.fill(0xAB);
  h.defaultItemRecord = 11;
  h.record2 = 12;
  h.value3 = 13;
  h.value4 = 14;
  h.flagByte = 15;
  h.value5 = {16, 17};
  h.block8.fill(0xCD);
  h.names = {"N1", "N2"};
  h.mainAgendaText = "@REM agenda\r\n";
  // AddAppOption returns the option inside the list, so the colour is set in place. It stays the
  // only option here, and the count of 8 expected after loading a stored list rests on that.
  tAppOption& color = AddAppOption(h.options, kOptInvalidColor, "InvalidColor", kOptionColor);
  color.number = 0x123456;
  h.exposedItems = {{0, 30, 0}};
  h.exposedFlag = 0;
  h.modules = {{0, 100, 0}};
  h.mainAgendaKind = kProcedureBasic;
  // One list, for module 100, with two items; the field table below checks for exactly these two.
  h.moduleLists = {{{0, 100, 0}, {{0, 30, 0}, {0, 31, 0}}}};
  h.name40 = "N40";
  h.tailValues = {18, 19};
  return h;
}

// Writes an application with the header, a preferences record with its own
// colours that a header from version 257 names, and one procedure entry
// after the header.
std::string WriteApp(const TempDir& dir, tAppHeader& header, const char* name = "app.kqa") {
  ApplicationWriter app;
  tAppPreferences prefs;
  prefs.version = 260;
  prefs.colors[0] = 0x111111;
  prefs.colors[1] = 0x222222;
  // The record has to be added before the header is copied into the writer, because the header
  // must carry its number by then.
  int32_t prefsRecord = app.AddRecord(testing::PreferencesBytes(prefs));
  // The number goes into the caller's header, so that a later comparison expects the value really
  // written. For version 256 the record is in the file but no header field names it.
  if (header.version >= 257) header.preferencesRecord = prefsRecord;
  app.header() = header;
  app.AddBlock(40, kBlockProcedure, "Proc", testing::ProcedureBytes(tCommands()));
  return dir.Write(name, app.Build().Build());
}

// One row of the version table: the field's name for messages, the first header version that
// stores it, and a comparison of the header read with the expected one.
struct HeaderField {
  const char* name;
  uint16_t from;
  std::function<bool(const tAppHeader&, const tAppHeader&)> same;
};

// Writes the same full header at each version and goes through the field table. A field counts as
// stored from its version on, so one list of rows covers both what must be read and what must stay
// at its default.
TEST(AppHeaderTest, EachVersionReadsItsFieldsAndDefaultsTheRest) {
  const tAppHeader defaults;
  const std::vector<HeaderField> fields = {
      {"title", 256, [](auto& x, auto& y) { return x.title == y.title; }},
      {"text24", 256, [](auto& x, auto& y) { return x.text24 == y.text24; }},
      {"identity1", 256, [](auto& x, auto& y) { return SameId(x.identity1, y.identity1); }},
      {"identity2", 256, [](auto& x, auto& y) { return SameId(x.identity2, y.identity2); }},
      {"block80", 256, [](auto& x, auto& y) { return x.block80 == y.block80; }},
      {"record2", 256, [](auto& x, auto& y) { return x.record2 == y.record2; }},
      {"preferencesRecord", 257,
       [](auto& x, auto& y) { return x.preferencesRecord == y.preferencesRecord; }},
      {"value3", 258, [](auto& x, auto& y) { return x.value3 == y.value3; }},
      {"value4", 259, [](auto& x, auto& y) { return x.value4 == y.value4; }},
      {"flagByte", 261, [](auto& x, auto& y) { return x.flagByte == y.flagByte; }},
      {"value5", 261, [](auto& x, auto& y) { return x.value5 == y.value5; }},
      {"block8", 262, [](auto& x, auto& y) { return x.block8 == y.block8; }},
      {"names", 263, [](auto& x, auto& y) { return x.names == y.names; }},
      {"mainAgendaText", 264,
       [](auto& x, auto& y) { return x.mainAgendaText == y.mainAgendaText; }},
      {"exposed", 272,
       [](auto& x, auto& y) {
         // The items are compared by their number, the flag by its value.
         return x.exposedItems.size() == y.exposedItems.size() && x.exposedFlag == y.exposedFlag;
       }},
      {"modules", 273, [](auto& x, auto& y) { return x.modules.size() == y.modules.size(); }},
      {"mainAgendaKind", 274,
       [](auto& x, auto& y) { return x.mainAgendaKind == y.mainAgendaKind; }},
      {"moduleLists", 274,
       [](auto& x, auto& y) {
         // The inner list is looked at only when a list was read. Versions before 274 expect no
         // lists and would otherwise index an empty vector.
         return x.moduleLists.size() == y.moduleLists.size() &&
                (x.moduleLists.empty() || x.moduleLists[0].list.size() == 2);
       }},
      {"name40", 275, [](auto& x, auto& y) { return x.name40 == y.name40; }},
      {"tailValues", 275, [](auto& x, auto& y) { return x.tailValues == y.tailValues; }},
  };
  TempDir dir;
  // The versions on both sides of each change: 260 adds no row of the table, 264 is the last
  // without a stored option list and 265 the first with one.
  for (uint16_t v : {256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 272, 273, 274, 275}) {
    SCOPED_TRACE("header version " + std::to_string(v));
    tAppHeader written = FullHeader(v);
    tKqinstance kq;
    ASSERT_EQ(OpenApplicationFile(kq, WriteApp(dir, written), true), kAppFileOpened);
    const tAppHeader& read = kq.app.header;
    EXPECT_EQ(read.version, v);
    for (const HeaderField& f : fields) {
      // At version 260, for example, value4 (from 259) must equal the written 14, while flagByte
      // (from 261) must equal the default and not the written 15.
      const tAppHeader& expected = v >= f.from ? written : defaults;
      EXPECT_TRUE(f.same(read, expected)) << f.name;
    }
    // The entry after the header is found whatever the header's length, also
    // when an old header sent the reader to its preferences record.
    ASSERT_EQ(kq.app.directory.size(), 1u);
    EXPECT_EQ(kq.app.directory[0].name, "Proc");
    tCommands proc;
    EXPECT_TRUE(LoadProcedureRecord(kq, 40, proc));

    // The options have three sources: the stored list from version 265, the defaults with two
    // colours from the preferences record for 257 to 264, and the plain defaults for 256.
    const tAppOption* invalid = FindAppOption(read.options, kOptInvalidColor);
    const tAppOption* incomplete = FindAppOption(read.options, kOptIncompleteColor);
    ASSERT_NE(invalid, nullptr);
    if (v >= 265) {
      EXPECT_EQ(invalid->number, 0x123456);  // the stored list
      EXPECT_EQ(incomplete, nullptr);        // 3 is not among the options added
      // The stored InvalidColor and the seven options that loading adds to a stored list, ids 7 to
      // 13.
      EXPECT_EQ(read.options.size(), 8u);
    } else if (v >= 257) {
      EXPECT_EQ(invalid->number, 0x111111);  // the preferences' colours
      EXPECT_EQ(incomplete->number, 0x222222);
      EXPECT_EQ(read.options.size(), 12u);
    } else {
      EXPECT_EQ(invalid->number, 255);  // no preferences record: the plain defaults
      EXPECT_EQ(incomplete->number, 0xFF0000);
      EXPECT_EQ(read.options.size(), 12u);
    }
  }
}

// The flag follows the item list even when the list is empty. If the reader skipped it along with
// the items, the rest of the directory would be read from the wrong position and entry 40 would
// not come out.
TEST(AppHeaderTest, ExposedCountZeroStillReadsTheFlag) {
  TempDir dir;
  tAppHeader h = FullHeader(272);
  h.exposedItems.clear();
  h.exposedFlag = 0;
  tKqinstance kq;
  ASSERT_EQ(OpenApplicationFile(kq, WriteApp(dir, h), true), kAppFileOpened);
  EXPECT_TRUE(kq.app.header.exposedItems.empty());
  EXPECT_EQ(kq.app.header.exposedFlag, 0);
  ASSERT_EQ(kq.app.directory.size(), 1u);
  EXPECT_EQ(kq.app.directory[0].id, 40);
}

// Directory version 259 with a version-256 header, composed byte by byte.
TEST(AppHeaderTest, HandWrittenOldDirectory) {
  // Texts are a length byte, the characters and padding up to the width: 1 + 2 + 22 bytes for a
  // width of 24, and 1 + 5 + 35 for the title's width of 40.
  ByteWriter header;
  header.U16(0).U16(256);
  header.U8(2).Raw("AB").Zeros(22);           // text (24)
  header.U8(7).U8(8);                         // two bytes
  header.U8(5).Raw("Bikes").Zeros(35);        // title
  header.Zeros(101).Zeros(31);                // text (100), text (30)
  // Five words make an id in the old form: low and high half of a, the high half of b, low and
  // high half of c. So 1, 0, 3, 4, 0 reads as {1, 3 * 65536, 4}.
  header.U16(1).U16(0).U16(3).U16(4).U16(0);  // identity 1, old form
  header.U16(0).U16(1).U16(0).U16(0).U16(2);  // identity 2, old form
  header.Zeros(80).U32(9).U32(10);
  ByteWriter dir;
  // The directory's version, the header, a four-byte value and the number of entries. The entry
  // follows with its id, kind, name in a width of 40, sub-kind and record number.
  dir.U16(259).Raw(header.bytes()).U32(0).U16(1);
  dir.U32(5).U16(7).U8(4).Raw("Proc").Zeros(36).U16(3).U32(2);
  // value1, flagByte, and one byte that holds both flags as bits: 3 sets flag1 and flag2.
  dir.U32(77).U8(1).U8(3);
  dir.U16(0).U16(0).U16(6).U16(8).U16(0);  // linked id, old form

  tAppHeader h;
  h.version = 256;
  h.text24 = "AB";
  h.twoBytes = {7, 8};
  h.title = "Bikes";
  h.identity1 = {1, 3 * 65536, 4};
  h.identity2 = {65536, 0, 2 * 65536};
  h.defaultItemRecord = 9;
  h.record2 = 10;
  tDirEntry e;
  e.id = 5;
  e.kind = kBlockProcedure;
  e.name = "Proc";
  e.subKind = 3;
  e.record = 2;
  e.value1 = 77;
  e.flagByte = 1;
  e.flag1 = e.flag2 = 1;
  e.linkedId = {0, 6 * 65536, 8};
  // First the support writer must produce these same bytes, then the reader must take them apart
  // again. An error shared by writer and reader would otherwise go unnoticed.
  EXPECT_EQ(testing::DirectoryBytes(259, h, 0, {e}), dir.bytes());

  TempDir tmp;
  testing::AppFileWriter file;
  // The directory is record 1, and the entry's record field points to record 2.
  file.AddRecord(1, dir.bytes());
  file.AddRecord(2, testing::ProcedureBytes(tCommands()));
  tKqinstance kq;
  ASSERT_EQ(OpenApplicationFile(kq, tmp.Write("old.kqa", file.Build()), true), kAppFileOpened);
  EXPECT_EQ(kq.app.header.title, "Bikes");
  EXPECT_TRUE(SameId(kq.app.header.identity1, h.identity1));
  EXPECT_TRUE(SameId(kq.app.header.identity2, h.identity2));
  ASSERT_EQ(kq.app.directory.size(), 1u);
  const tDirEntry& r = kq.app.directory[0];
  EXPECT_EQ(r.name, "Proc");
  EXPECT_EQ(r.subKind, 3);
  EXPECT_EQ(r.value1, 77u);
  EXPECT_EQ(r.flag1, 1);
  EXPECT_EQ(r.flag2, 1);
  EXPECT_TRUE(SameId(r.linkedId, e.linkedId));
  // Directory version 259 does not store value2, so it stays zero.
  EXPECT_EQ(r.value2, 0u);
}

// Opens the same entry under several directory versions. value1 and flagByte come with 257, the
// flags with 258, the linked id with 259 and value2 with 263; before that each reads as zero.
TEST(AppDirectoryTest, EntryFieldsByDirectoryVersion) {
  tDirEntry e;
  e.id = 5;
  e.kind = kBlockArray;
  e.name = "Sizes";
  e.subKind = 2;
  e.value1 = 21;
  e.flagByte = 22;
  // Only one of the two flags is set, so a reader that swapped their bits would fail.
  e.flag2 = 1;
  // b has a zero low half, because version 259 still writes the old form, which drops that half.
  e.linkedId = {3, 0x40000, 5};
  e.value2 = 23;
  TempDir dir;
  for (uint16_t v : {256, 257, 258, 259, 260, 263}) {
    SCOPED_TRACE("directory version " + std::to_string(v));
    ApplicationWriter app;
    app.SetDirectoryVersion(v);
    // The entry goes in without a block of its own; opening the file reads the directory and does
    // not need the entry's contents.
    app.entries().push_back(e);
    tKqinstance kq;
    ASSERT_EQ(OpenApplicationFile(kq, dir.Write("d.kqa", app.Build().Build()), true),
              kAppFileOpened);
    ASSERT_EQ(kq.app.directory.size(), 1u);
    const tDirEntry& r = kq.app.directory[0];
    EXPECT_EQ(r.name, "Sizes");
    EXPECT_EQ(r.subKind, 2);
    EXPECT_EQ(r.value1, v >= 257 ? 21u : 0u);
    EXPECT_EQ(r.flagByte, v >= 257 ? 22 : 0);
    EXPECT_EQ(r.flag1, 0);
    EXPECT_EQ(r.flag2, v >= 258 ? 1 : 0);
    EXPECT_TRUE(SameId(r.linkedId, v >= 259 ? e.linkedId : TItemId{}));
    EXPECT_EQ(r.value2, v >= 263 ? 23u : 0u);
  }
}

// A directory that ends before its announced number of entries is refused completely: the two
// entries that could be read are not kept either.
TEST(AppDirectoryTest, CountBeyondTheEntriesFailsAsAWhole) {
  ApplicationWriter app;
  app.entries().resize(2);
  app.entries()[0].id = 1;
  app.entries()[1].id = 2;
  testing::AppFileWriter file = app.Build();
  // The directory is the file's last bytes, and its count says 3.
  std::string bytes = testing::DirectoryBytes(263, app.header(), 0, app.entries());
  // The count comes after the directory version (2 bytes), the header and a four-byte value. Its
  // low byte comes first, so changing this one byte turns 2 into 3.
  size_t countAt = 2 + testing::AppHeaderBytes(app.header()).size() + 4;
  bytes[countAt] = 3;
  file.AddRecord(kDirectoryRecord, bytes);
  // With the index in front, nothing follows the directory. The read of a third entry then meets
  // the end of the file and not the bytes of an index that could pass for an entry.
  file.SetIndexFirst(true);
  TempDir dir;
  tKqinstance kq;
  EXPECT_EQ(OpenApplicationFile(kq, dir.Write("short.kqa", file.Build()), true),
            kAppFileBadDirectory);
  EXPECT_EQ(kq.app.store, nullptr);
  EXPECT_TRUE(kq.app.directory.empty());
  EXPECT_TRUE(kq.app.header.options.empty());

  bytes[countAt] = 2;  // the same file with its true count opens
  file.AddRecord(kDirectoryRecord, bytes);
  // The same instance is used again, so this also shows that a failed open does not stand in the
  // way of the next one.
  EXPECT_EQ(OpenApplicationFile(kq, dir.Write("short.kqa", file.Build()), true), kAppFileOpened);
  EXPECT_EQ(kq.app.directory.size(), 2u);
}

// With two entries of one id the first in directory order wins. The last argument asks to position
// the store at the entry's record as well, and the lookup then fails if that record is missing.
TEST(AppDirectoryTest, FindDirectoryEntry) {
  ApplicationWriter app;
  app.AddBlock(5, kBlockProcedure, "First", ByteWriter().U16(1111).bytes());
  app.AddBlock(5, kBlockArray, "Second", ByteWriter().U16(2222).bytes());
  app.AddBlock(6, kBlockReport, "Lost", "");
  app.entries().back().record = 999;  // no such record in the store
  TempDir dir;
  tKqinstance kq;
  ASSERT_EQ(OpenApplicationFile(kq, dir.Write("dup.kqa", app.Build().Build()), true),
            kAppFileOpened);

  const tDirEntry* e = FindDirectoryEntry(kq, 5, true);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->name, "First");
  // The source reads on from where the lookup left the store, so the value tells which record was
  // chosen: 1111 for the first entry, 2222 for the second.
  TRecordSource src = TRecordSource::FromStore(*kq.app.store);
  uint16_t first;
  ASSERT_TRUE(ReadU16(src, first));
  EXPECT_EQ(first, 1111);  // positioned at the first entry's record

  EXPECT_EQ(FindDirectoryEntry(kq, 7, false), nullptr);
  EXPECT_NE(FindDirectoryEntry(kq, 6, false), nullptr);
  EXPECT_EQ(FindDirectoryEntry(kq, 6, true), nullptr);  // cannot be positioned
}

// The extension decides whether the store keeps a copy of the whole file. Case does not matter,
// but it must be the last extension, and a bare "kqam" without a dot does not count.
TEST(AppDirectoryTest, WholeFileModeByExtension) {
  const struct {
    const char* name;
    bool whole;
  } cases[] = {
      {"app.kqam", true}, {"APP.KQAM", true},      {"app.KqAm", true},
      {"app.KQA", false}, {"app.kqam.bak", false}, {"kqam", false},
  };
  TempDir dir;
  std::string bytes = testing::ExampleApplication().Build();
  // Both modes read the whole directory; the example grows with its dialogs.
  tKqinstance plain;
  ASSERT_EQ(OpenApplicationFile(plain, dir.Write("plain.kqa", bytes), true), kAppFileOpened);
  // A lower bound, so that the comparison of the counts below cannot pass with two empty
  // directories.
  ASSERT_GE(plain.app.directory.size(), 12u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsWholeFileName(c.name), c.whole);
    tKqinstance kq;
    ASSERT_EQ(OpenApplicationFile(kq, dir.Write(c.name, bytes), true), kAppFileOpened);
    EXPECT_EQ(kq.app.store->hasCopy, c.whole);
    EXPECT_EQ(kq.app.directory.size(), plain.app.directory.size());
  }
}

// Each way an open can end, with its code. Errors of the store and errors of the directory have
// separate codes, but the instance has to be equally empty after all of them.
TEST(AppDirectoryTest, OpenResultCodes) {
  TempDir dir;
  testing::AppFileWriter noDirectory;
  noDirectory.AddRecord(2, "x");
  testing::AppFileWriter version1 = testing::ApplicationWriter().Build();
  version1.SetVersion(1);
  testing::AppFileWriter shortHeader;
  // Directory version 256, then a header that stops right after its version 275. The index goes in
  // front here too, so that no later bytes can stand in for the absent fields.
  shortHeader.AddRecord(1, ByteWriter().U16(256).U16(0).U16(275).bytes());
  shortHeader.SetIndexFirst(true);
  const struct {
    const char* what;
    std::string path;
    bool acceptVersion1;
    int code;
  } cases[] = {
      {"opens", dir.Write("ok.kqa", testing::ExampleApplication().Build()), true, kAppFileOpened},
      {"missing file", dir.File("none.kqa"), true, kStoreCannotOpen},
      {"not a store", dir.Write("text.kqa", "just some text"), true, kStoreBadMagic},
      {"version 1 refused", dir.Write("v1.kqa", version1.Build()), false, kStoreVersionRefused},
      {"no record 1", dir.Write("nodir.kqa", noDirectory.Build()), true, kAppFileBadDirectory},
      {"header cut off", dir.Write("cut.kqa", shortHeader.Build()), true, kAppFileBadDirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tKqinstance kq;
    EXPECT_EQ(OpenApplicationFile(kq, c.path, c.acceptVersion1), c.code);
    EXPECT_EQ(kq.app.store != nullptr, c.code == kAppFileOpened);
    // Closing reports whether a file was open, and may be called after a failed open too.
    EXPECT_EQ(CloseApplicationFile(kq), c.code == kAppFileOpened);
    EXPECT_EQ(kq.app.store, nullptr);
    EXPECT_TRUE(kq.app.directory.empty());
    EXPECT_TRUE(kq.app.header.options.empty());
  }
}

// An unknown option type ends the open with an exception and not with a result code, as the
// damaged directories above do. The instance must still be left empty.
TEST(AppDirectoryTest, UnknownOptionTypeRaisesAndLeavesNothingOpen) {
  ApplicationWriter app;
  tAppOption& bad = AddAppOption(app.header().options, 99, "Odd", kOptionString);
  bad.type = 5;
  TempDir dir;
  tKqinstance kq;
  try {
    OpenApplicationFile(kq, dir.Write("bad.kqa", app.Build().Build()), true);
    // Reached only if the open returns; the macro then leaves the test at once.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Unknown option type : 5");
  }
  EXPECT_EQ(kq.app.store, nullptr);
  EXPECT_TRUE(kq.app.header.options.empty());
}

}  // namespace
}  // namespace kq::kb
