/*
 * Checks how an application store is opened, validated, read, reopened and closed. A store is a
 * magic, a version byte and an index block number, followed by 1024-byte blocks and an index.
 * Tests build such bytes with AppFileWriter, damage or extend them where needed, and write them to
 * a temporary folder for OpenAppStore. IsWholeFileName picks from the file name whether the store
 * is held in memory or read through its handle, and several tests run the same bytes through both
 * modes because the answers must agree. Reading needs an open store and a successful SeekRecord
 * first.
 */
#include "server/kb/store/app_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "server/kb/store/record_reader.h"
#include "tests/support/app_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

using testing::AppFileWriter;
using testing::ByteWriter;
using testing::TempDir;

// SeekRecord must come first: it positions the store, and the source made from the store takes no
// id of its own. The two marker texts keep a failed lookup apart from a record that was found but
// could not be read, and tests below rely on the difference.
std::string ReadRecordText(TAppStore& store, int32_t id) {
  if (!SeekRecord(store, id)) return "<no record>";
  auto src = TRecordSource::FromStore(store);
  std::string text;
  if (!ReadLongText(src, text)) return "<short read>";
  return text;
}

// Returns the writer and not its bytes, so that a test can still set a version, modules or a debug
// header before Build. The ids leave gaps for lookups that must fail. Record 4 takes 2504 bytes, a
// 4-byte length and 2500 letters, which fill two blocks and 456 bytes of a third.
AppFileWriter ThreeRecords() {
  AppFileWriter w;
  w.AddRecord(1, ByteWriter().Text("directory").bytes());
  w.AddRecord(4, ByteWriter().Text(std::string(2500, 'q')).bytes());  // spans three blocks
  w.AddRecord(9, ByteWriter().Text("last").bytes());
  return w;
}

TEST(AppStoreTest, ResultCodes) {
  TempDir dir;
  std::string good = ThreeRecords().Build();
  AppFileWriter v1 = ThreeRecords();
  v1.SetVersion(1);
  std::string version1 = v1.Build();
  std::string badIndexBlock = good;
  // Byte 5 is the low byte of the little-endian index block number, after four magic bytes and the
  // version. Block 127 would start at 9 + 127 * 1024 = 130057, while the whole file is only about
  // 13 KB.
  badIndexBlock[5] = '\x7F';  // index block number far past the end

  struct Case {
    const char* name;
    std::string bytes;
    bool acceptVersion1;
    int expected;
  } cases[] = {
      {"empty file", "", true, kStoreBadMagic},
      {"four correct bytes", std::string("\x01\x4A\x43\xFF", 4), true, kStoreBadIndex},
      {"wrong magic", std::string("\x01\x4A\x43\xFE\x02", 5) + good.substr(5), true,
       kStoreBadMagic},
      {"version 2", good, false, kStoreOpened},
      {"version 1 accepted", version1, true, kStoreOpened},
      {"version 1 refused", version1, false, kStoreVersionRefused},
      {"index block past the end", badIndexBlock, true, kStoreBadIndex},
      {"index cut short", good.substr(0, good.size() - 5), true, kStoreBadIndex},
  };
  // The checks run in order: four right bytes pass the magic test and fail only at the index,
  // whereas one wrong byte among them is reported as bad magic even though a usable file follows.
  for (const Case& c : cases) {
    // The two extensions make IsWholeFileName choose a different mode for the same bytes, so each
    // result code must hold in both.
    for (const char* ext : {".kqa", ".kqam"}) {
      std::string path = dir.Write(std::string("f") + ext, c.bytes);
      TAppStore store;
      EXPECT_EQ(OpenAppStore(store, path, c.acceptVersion1, IsWholeFileName(path)), c.expected)
          << c.name << ext;
      // A refused file must leave the store closed, whatever the reason for the refusal.
      EXPECT_EQ(store.isOpen, c.expected == kStoreOpened) << c.name << ext;
    }
  }
  TAppStore store;
  EXPECT_EQ(OpenAppStore(store, dir.File("missing.kqa"), true, false), kStoreCannotOpen);
  EXPECT_FALSE(store.isOpen);
}

TEST(AppStoreTest, HugeRecordCountFailsWithoutAllocating) {
  TempDir dir;
  std::string bytes = ThreeRecords().Build();
  // The count sits 8193 bytes into the index block, which is the file's tail.
  size_t countAt = bytes.size() - 3 * 12 - 4;
  // Little-endian 2147483647. At 12 bytes an entry the index would need over 25 GB, so the count
  // has to be checked against the bytes present before space is reserved for it.
  bytes.replace(countAt, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  TAppStore store;
  EXPECT_EQ(OpenAppStore(store, dir.Write("big.kqa", bytes), true, false), kStoreBadIndex);
}

TEST(AppStoreTest, ReadsRecordsAcrossBlocksInBothModes) {
  TempDir dir;
  std::string bytes = ThreeRecords().Build();
  for (const char* name : {"a.kqa", "a.KQAM", "a.Kqam"}) {
    TAppStore store;
    std::string path = dir.Write(name, bytes);
    ASSERT_EQ(OpenAppStore(store, path, true, IsWholeFileName(path)), kStoreOpened) << name;
    EXPECT_EQ(store.version, 2);
    // The ids are read from last to first, so a read that carried on from where the previous one
    // stopped would return the wrong record.
    EXPECT_EQ(ReadRecordText(store, 9), "last");
    EXPECT_EQ(ReadRecordText(store, 4), std::string(2500, 'q'));
    EXPECT_EQ(ReadRecordText(store, 1), "directory");
  }
}

TEST(AppStoreTest, WholeFileModeServesReadsFromMemory) {
  TempDir dir;
  std::string path = dir.Write("m.kqam", ThreeRecords().Build());
  TAppStore store;
  ASSERT_EQ(OpenAppStore(store, path, true, true), kStoreOpened);
  ASSERT_TRUE(store.hasCopy);
  // From here the file cannot be opened again by name. An already open handle would survive the
  // removal on POSIX, which is why hasCopy is asserted before it.
  std::remove(path.c_str());
  EXPECT_EQ(ReadRecordText(store, 4), std::string(2500, 'q'));
}

// A file rewritten in place while it is open (another build saved over it)
// is no longer read: its offsets would find another application's bytes.
// One replaced by a rename is not this file and is still read as opened.
TEST(AppStoreTest, AFileRewrittenInPlaceSinceItWasOpenedIsNotRead) {
  TempDir dir;
  const std::string bytes = ThreeRecords().Build();
  const std::string path = dir.Write("a.kqa", bytes);
  TAppStore store;
  ASSERT_EQ(OpenAppStore(store, path, true, false), kStoreOpened);
  EXPECT_EQ(ReadRecordText(store, 9), "last");
  std::string renamed = dir.Write("b.kqa", "other");
  // The rename points the name at another inode, while the open handle keeps the old one with its
  // bytes unchanged, so reading goes on.
  ASSERT_EQ(std::rename(renamed.c_str(), path.c_str()), 0);
  EXPECT_EQ(ReadRecordText(store, 9), "last");
  EXPECT_FALSE(store.changedSinceOpen);

  TAppStore inPlace;
  ASSERT_EQ(OpenAppStore(inPlace, dir.Write("c.kqa", bytes), true, false), kStoreOpened);
  // The old bytes are still there as a prefix, so record 9 would be found at its old offset. The
  // refusal below can therefore come only from noticing the change, not from missing data.
  dir.Write("c.kqa", bytes + "more");  // truncated and written again, same inode
  EXPECT_EQ(ReadRecordText(inPlace, 9), "<no record>");
  EXPECT_TRUE(inPlace.changedSinceOpen);
}

// What is no regular file is no application, and is refused without waiting.
TEST(AppStoreTest, DevicesFifosAndFoldersAreRefusedAtOnce) {
  TempDir dir;
  const std::string fifo = dir.File("fifo.kqa");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Each path can trap a careless open: /dev/zero never reaches an end, a FIFO without a writer
  // blocks a plain open for reading, and a folder can be opened on some systems although it holds
  // no bytes to read.
  for (const std::string& path : {std::string("/dev/zero"), fifo, dir.path()}) {
    for (bool whole : {false, true}) {
      TAppStore store;
      EXPECT_EQ(OpenAppStore(store, path, true, whole), kStoreCannotOpen) << path;
    }
  }
}

// A file that cannot be an application is refused from its first bytes in
// either mode, never read into memory first; one too large to hold whole is
// read from the file as a .kqa is. Both sparse, as a hostile upload can be.
TEST(AppStoreTest, AHugeFileIsRefusedOrReadWithoutHoldingItInMemory) {
  TempDir dir;
  // 2 GiB is 2147483648, one more than a signed 32-bit integer holds; the off_t operand keeps the
  // shift itself from overflowing.
  constexpr off_t kHuge = off_t{2} << 30;
  const struct Case {
    const char* what;
    std::string bytes;  // the file's start; zeros to kHuge follow
    int expected;
  } cases[] = {
      {"zeros", "", kStoreBadMagic},
      {"an application followed by zeros", ThreeRecords().Build(), kStoreOpened},
  };
  for (const Case& c : cases) {
    for (const char* name : {"huge.kqa", "huge.KQAM"}) {
      SCOPED_TRACE(std::string(c.what) + " in " + name);
      const std::string path = dir.Write(name, c.bytes);
      // Extending by truncate leaves a hole that reads as zeros, so the test needs almost no disk
      // space. The zeros after the application do no harm because the index is found through the
      // block number in the header, not from the end of the file.
      ASSERT_EQ(::truncate(path.c_str(), kHuge), 0);
      TAppStore store;
      const auto started = std::chrono::steady_clock::now();
      ASSERT_EQ(OpenAppStore(store, path, true, IsWholeFileName(path)), c.expected);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
      EXPECT_FALSE(store.hasCopy);
      // Capacity, unlike size, also reveals a buffer that was reserved or filled and then cleared.
      EXPECT_LE(store.copy.capacity(), size_t{0});
      if (c.expected != kStoreOpened) continue;
      EXPECT_EQ(ReadRecordText(store, 9), "last");
      EXPECT_EQ(ReadRecordText(store, 4), std::string(2500, 'q'));
      // Reopening must make the same choice again and not load the file into memory on the second
      // try.
      EXPECT_EQ(ReopenAppStore(store), 0);
      EXPECT_FALSE(store.hasCopy);
      EXPECT_EQ(ReadRecordText(store, 1), "directory");
    }
  }
}

TEST(AppStoreTest, WholeFileNameSelection) {
  // Only a final extension counts, in any letter case: a bare "kqam" has no dot, ".bak" hides the
  // one before it, and in "dir.kqam/app" it belongs to the folder.
  struct {
    const char* name;
    bool whole;
  } cases[] = {{"app.kqam", true},     {"APP.KQAM", true},      {"c:\\x\\App.KqAm", true},
               {"app.kqa", false},     {"app.kqam.bak", false}, {"kqam", false},
               {"dir.kqam/app", false}};
  for (const auto& c : cases) EXPECT_EQ(IsWholeFileName(c.name), c.whole) << c.name;
}

TEST(AppStoreTest, ModuleDirectoryHeaderShiftsRecordsAndFillsModuleTable) {
  TempDir dir;
  AppFileWriter w = ThreeRecords();
  w.SetModules({{"Pricing", {1, 2, 3}}, {"Colours", {0, 77, 0}}});
  std::string bytes = w.Build();
  // The module directory takes the first 512 bytes, so the magic starts there and everything after
  // it moves by the same amount. Reading record 9 below works only if headerOffset is added to the
  // positions.
  ASSERT_EQ(bytes.substr(512, 4), std::string("\x01\x4A\x43\xFF", 4));
  for (const char* name : {"mod.kqa", "mod.kqam"}) {
    std::string path = dir.Write(name, bytes);
    TAppStore store;
    ASSERT_EQ(OpenAppStore(store, path, true, IsWholeFileName(path)), kStoreOpened) << name;
    EXPECT_EQ(store.headerOffset, 512);
    ASSERT_EQ(store.modules.size(), 2u);
    EXPECT_EQ(store.modules[0].name, "Pricing");
    EXPECT_EQ(ItemIdToText(store.modules[0].id), "1,2,3");
    EXPECT_EQ(store.modules[1].name, "Colours");
    EXPECT_EQ(ItemIdToText(store.modules[1].id), "0,77,0");
    EXPECT_FALSE(store.hasDebugHeader);
    EXPECT_EQ(ReadRecordText(store, 9), "last");
  }
}

TEST(AppStoreTest, DebugHeaderAloneAndAfterModuleHeader) {
  TempDir dir;
  for (bool withModules : {false, true}) {
    AppFileWriter w = ThreeRecords();
    if (withModules) w.SetModules({{"M", {0, 1, 0}}});
    w.SetDebugHeader("DBG:stop at Main");
    for (const char* name : {"d.kqa", "d.kqam"}) {
      std::string path = dir.Write(name, w.Build());
      TAppStore store;
      ASSERT_EQ(OpenAppStore(store, path, true, IsWholeFileName(path)), kStoreOpened);
      EXPECT_TRUE(store.hasDebugHeader);
      EXPECT_EQ(store.debugText, "DBG:stop at Main");
      // The debug header takes 1000 bytes and follows the 512 of the module directory when both
      // exist: 512 + 1000 = 1512.
      EXPECT_EQ(store.headerOffset, withModules ? 1512 : 1000);
      EXPECT_EQ(ReadRecordText(store, 1), "directory");
    }
  }
}

TEST(AppStoreTest, ModuleTableEdgeCases) {
  // The count limits the entries; a damaged entry ends the table.
  auto two = ParseModuleDirectory("RKM:1;A(0,1,0);B(0,2,0);");
  // The text promises one entry, so B is not read although it is well formed.
  ASSERT_EQ(two.size(), 1u);
  EXPECT_EQ(two[0].name, "A");
  // A name of 50 characters is cut to 40 and its entry kept, so the length alone does not count as
  // damage.
  auto longName = ParseModuleDirectory("RKM:1;" + std::string(50, 'N') + "(0,1,0);");
  ASSERT_EQ(longName.size(), 1u);
  EXPECT_EQ(longName[0].name.size(), 40u);
  EXPECT_TRUE(ParseModuleDirectory("RKM:3;A(0,1,0);Broken").size() == 1);
  // Unlike a damaged entry, which ends the table quietly, a count that is no number raises.
  EXPECT_THROW(ParseModuleDirectory("RKM:x;A(0,1,0);"), std::invalid_argument);

  TempDir dir;
  AppFileWriter w = ThreeRecords();
  w.SetModuleHeaderText("RKM:two;A(0,1,0);");
  TAppStore store;
  EXPECT_THROW(OpenAppStore(store, dir.Write("bad.kqa", w.Build()), true, false),
               std::invalid_argument);
  // The exception leaves OpenAppStore after the file was opened, so the handle must be closed and
  // cleared on that path too, or it would leak.
  EXPECT_FALSE(store.isOpen);
  EXPECT_EQ(store.file, nullptr);
}

TEST(AppStoreTest, SeekRecordOutsideTheIndexAndOnAClosedStore) {
  TempDir dir;
  TAppStore store;
  EXPECT_FALSE(SeekRecord(store, 1));
  ASSERT_EQ(OpenAppStore(store, dir.Write("s.kqa", ThreeRecords().Build()), true, false), 0);
  for (int32_t id : {1, 4, 9}) EXPECT_TRUE(SeekRecord(store, id)) << id;
  // Covers zero, a negative id, gaps inside the index (2 and 5), the id just past the last one and
  // the largest int32_t.
  for (int32_t id : {0, -5, 2, 5, 10, 2147483647}) EXPECT_FALSE(SeekRecord(store, id)) << id;
  EXPECT_TRUE(CloseAppStore(store));
  // The result tells whether there was an open store to close, so a second close is harmless and
  // returns false.
  EXPECT_FALSE(CloseAppStore(store));
  EXPECT_FALSE(SeekRecord(store, 1));
}

// A program that the process starts later must not inherit the file.
TEST(AppStoreTest, TheOpenFileIsCloseOnExec) {
  TempDir dir;
  TAppStore store;
  ASSERT_EQ(OpenAppStore(store, dir.Write("s.kqa", ThreeRecords().Build()), true, false), 0);
  ASSERT_NE(store.file, nullptr);
  const int flags = fcntl(fileno(store.file), F_GETFD);
  // Must precede the flag test: -1 has every bit set, so a failed fcntl would pass as FD_CLOEXEC.
  ASSERT_NE(flags, -1);
  EXPECT_TRUE(flags & FD_CLOEXEC);
  EXPECT_TRUE(CloseAppStore(store));
}

TEST(AppStoreTest, StoreWithoutRecordsOpensInBothModesAndFindsNothing) {
  TempDir dir;
  // An index with a count of zero is valid and must not be confused with a bad index.
  const std::string bytes = AppFileWriter().Build();
  for (const char* name : {"none.kqa", "none.kqam"}) {
    TAppStore store;
    ASSERT_EQ(OpenAppStore(store, dir.Write(name, bytes), true, IsWholeFileName(name)), 0) << name;
    EXPECT_TRUE(store.index.empty());
    EXPECT_FALSE(SeekRecord(store, 1));
    EXPECT_TRUE(CloseAppStore(store));
  }
}

TEST(AppStoreTest, ReopenAfterClosingTheFile) {
  TempDir dir;
  std::string path = dir.Write("r.kqam", ThreeRecords().Build());
  TAppStore store;
  ASSERT_EQ(OpenAppStore(store, path, true, true), 0);
  // The index survives this call, so the seek still succeeds and only the read fails, even though
  // the store was opened in whole-file mode.
  CloseStoreFile(store);
  EXPECT_EQ(ReadRecordText(store, 9), "<short read>");
  EXPECT_EQ(ReopenAppStore(store), 0);
  EXPECT_EQ(ReadRecordText(store, 9), "last");
  // Reopening goes by path, so it fails once the name is gone.
  std::remove(path.c_str());
  EXPECT_NE(ReopenAppStore(store), 0);
}

// A store written byte by byte: the writer must produce exactly these bytes and
// the reader must find the record in them.
TEST(AppStoreTest, HandWrittenFixtureMatchesWriterAndReader) {
  // The header is 9 bytes, so block 1 starts at 9 + 1024 = 1033. The entry count follows the
  // 8193-byte map at 9226, and one 12-byte entry ends the file at 9242.
  std::string expected;
  expected += std::string("\x01\x4A\x43\xFF", 4);  // magic
  expected += '\x02';                              // version
  expected += std::string("\x01\x00\x00\x00", 4);  // index in block 1
  std::string block0 = std::string("\x02\x00\x00\x00", 4) + "AB";
  block0.resize(1024, '\0');
  expected += block0;
  expected += std::string(8193, '\0');             // block map
  expected += std::string("\x01\x00\x00\x00", 4);  // one entry
  expected += std::string("\x05\x00\x00\x00", 4);  // id 5
  expected += std::string("\x00\x00\x00\x00", 4);  // first block 0
  // Six bytes are the 4-byte text length and "AB"; the padding of the block is not counted.
  expected += std::string("\x06\x00\x00\x00", 4);  // record length

  AppFileWriter w;
  w.AddRecord(5, ByteWriter().Text("AB").bytes());
  EXPECT_EQ(w.Build(), expected);

  TempDir dir;
  TAppStore store;
  ASSERT_EQ(OpenAppStore(store, dir.Write("h.kqa", expected), false, false), 0);
  ASSERT_EQ(store.index.size(), 1u);
  EXPECT_EQ(store.index[0].firstBlock, 0u);
  EXPECT_EQ(ReadRecordText(store, 5), "AB");
}

}  // namespace
}  // namespace kq::kb
