// The numbered text files of procedures and the record reader under them.
#include "server/commands/text_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "server/engine/instance.h"
#include "server/engine/lifecycle.h"
#include "server/kb/store/error_log.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

// Exercises text files at two levels: as a record reader on one opened path, and as entries in a
// table of the engine instance that callers reach by number. The reader tests write known bytes to
// a temporary folder and compare the records that come back. The table tests open, check, rewind
// and close files by number, then look at the result on disk. Written text may wait in a buffer,
// so a file's content is read back only after it has been closed, directly or by the engine reset.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Asks for the end before each read, so an empty file gives no records and a final line end adds
// no empty one. The checks are EXPECT because gtest's ASSERT macros cannot be used in a function
// that returns a value.
std::vector<std::string> Records(const std::string& path, size_t max = kTextRecordMax) {
  TextFile file;
  EXPECT_TRUE(file.Open(path, kTextFileRead));
  std::vector<std::string> records;
  for (;;) {
    bool atEnd = false;
    EXPECT_TRUE(file.AtEnd(atEnd));
    if (atEnd) break;
    std::string record;
    EXPECT_TRUE(file.ReadRecord(record, max));
    records.push_back(record);
  }
  return records;
}

TEST(TextFileRecords, EndAtCrLfLfOrCrAndAtTheEndOfTheFile) {
  testing::TempDir dir;
  using R = std::vector<std::string>;
  struct Case {
    const char* bytes;
    R records;
  } cases[] = {
      {"", R{}},
      {"a\r\nb\r\n", R{"a", "b"}},
      {"a\nb\n", R{"a", "b"}},  // LF only
      {"a\rb\r", R{"a", "b"}},  // CR only
      {"a\r\n\r\nb", R{"a", "", "b"}},
      {"a\n\rb", R{"a", "", "b"}},  // LF then CR: two line ends
      {"\r\n", R{""}},
      {"a\r", R{"a"}},
      {"x,y", R{"x,y"}},
  };
  // PrintToString escapes the control characters, so a failure shows which line ends the row had.
  for (const Case& c : cases)
    EXPECT_EQ(Records(dir.Write("f.txt", c.bytes)), c.records) << ::testing::PrintToString(c.bytes);
}

TEST(TextFileRecords, ALongLineGoesOnAsTheNextRecordAndTheBufferRefills) {
  testing::TempDir dir;
  // With a limit of 3, the seven letters come as abc, def and g; only g is ended by the CR LF, and
  // hi starts afresh.
  EXPECT_EQ(Records(dir.Write("f.txt", "abcdefg\r\nhi\r\n"), 3),
            (std::vector<std::string>{"abc", "def", "g", "hi"}));
  // A line end right after a full record belongs to it.
  EXPECT_EQ(Records(dir.Write("f.txt", "abc\r\nd"), 3), (std::vector<std::string>{"abc", "d"}));
  // Records across the 64 KiB buffer, a CR LF split by the refill.
  std::string bytes;
  std::vector<std::string> expected;
  // The run of x grows from 0 to 96 and starts over, so line ends fall at shifting offsets. The
  // number at the end makes every record unique, so a lost or repeated one shows.
  for (int i = 0; bytes.size() < 200000; ++i) {
    expected.push_back(std::string(static_cast<size_t>(i % 97), 'x') + std::to_string(i));
    bytes += expected.back() + "\r\n";
  }
  EXPECT_EQ(Records(dir.Write("big.txt", bytes)), expected);
  const std::string line(70000, 'q');
  const auto records = Records(dir.Write("long.txt", line + "\n"));
  // No limit is passed, so kTextRecordMax applies. Exactly two records require it to be at least
  // 35000 and below 70000; the ASSERT also protects the indexing below.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].size(), kTextRecordMax);
  EXPECT_EQ(records[1].size(), 70000 - kTextRecordMax);
}

class TextFileTableTest : public ::testing::Test {
 protected:
  tKqinstance& kq() { return app_.kq(); }
  uint16_t Open(const std::string& name, uint16_t mode, uint16_t& number) {
    return OpenTextFile(kq(), dir_.File(name), mode, number);
  }
  // Drops the file pointer that CheckTextFile can hand back, as these tests need only the result
  // code.
  uint16_t Check(uint16_t number, uint16_t direction) {
    TextFile* file = nullptr;
    return CheckTextFile(kq(), number, direction, file);
  }
  size_t OpenCount() { return kq().backends.textFiles.files.size(); }

  // Declared before app_ and so destroyed after it: the folder outlives the application that has
  // files open in it.
  testing::TempDir dir_;
  testing::LoadedApplication app_;
};

TEST_F(TextFileTableTest, NumbersAreTheLowestFreeFromOne) {
  uint16_t a = 0, b = 0, c = 0;
  ASSERT_EQ(Open("a.txt", kTextFileWrite, a), kTextFileDone);
  ASSERT_EQ(Open("b.txt", kTextFileWrite, b), kTextFileDone);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  // Frees 1 while 2 stays open, so the next open must fill the gap with 1 instead of going on to
  // 3.
  EXPECT_EQ(CloseTextFile(kq(), 1), kTextFileDone);
  ASSERT_EQ(Open("c.txt", kTextFileWrite, c), kTextFileDone);
  EXPECT_EQ(c, 1);
}

TEST_F(TextFileTableTest, FailedOpensKeepNothing) {
  struct Case {
    const char* name;
    uint16_t mode;
    uint16_t result;
  } cases[] = {
      {"missing.txt", kTextFileRead, kTextFileOpenFailed},
      {"missing.txt", kTextFileAppend, kTextFileOpenFailed},
      {"any.txt", 0, kTextFileWrongMode},
      {"any.txt", 4, kTextFileWrongMode},
      {"", kTextFileRead, kTextFileOpenFailed},  // the folder itself
      {"no/such/dir.txt", kTextFileWrite, kTextFileOpenFailed},
  };
  for (const Case& c : cases) {
    // 77 is a marker: a failed open must leave the caller's number as it was and add no entry to
    // the table.
    uint16_t number = 77;
    EXPECT_EQ(Open(c.name, c.mode, number), c.result) << c.name << " " << c.mode;
    EXPECT_EQ(number, 77);
    EXPECT_EQ(OpenCount(), 0u);
  }
  // ReadAll also returns an empty string for a missing file, so this holds whether or not any.txt
  // exists.
  EXPECT_EQ(ReadAll(dir_.File("any.txt")), "");
  uint16_t number = 0;
  EXPECT_EQ(Open("made.txt", kTextFileWrite, number), kTextFileDone);  // writing creates it
  // Still 1 after six failed opens, so none of them used up a number.
  EXPECT_EQ(number, 1);
}

TEST_F(TextFileTableTest, ChecksGiveDirectionEndAndUnknownCodes) {
  dir_.Write("empty.txt", "");
  dir_.Write("one.txt", "x\r\n");
  dir_.Write("log.txt", "old\r\n");
  uint16_t empty = 0, one = 0, log = 0, out = 0;
  ASSERT_EQ(Open("empty.txt", kTextFileRead, empty), kTextFileDone);
  ASSERT_EQ(Open("one.txt", kTextFileRead, one), kTextFileDone);
  ASSERT_EQ(Open("log.txt", kTextFileAppend, log), kTextFileDone);
  ASSERT_EQ(Open("out.txt", kTextFileWrite, out), kTextFileDone);
  // An append file counts as one for writing, and an empty read file reports its end before
  // anything is read. Four files are open, as 1 to 4, so 9 names none.
  struct Case {
    uint16_t number, direction, result;
  } cases[] = {
      {empty, kTextFileRead, kTextFileAtEnd},    {one, kTextFileRead, kTextFileDone},
      {one, kTextFileWrite, kTextFileWrongMode}, {log, kTextFileWrite, kTextFileDone},
      {log, kTextFileRead, kTextFileWrongMode},  {out, kTextFileRead, kTextFileWrongMode},
      {9, kTextFileRead, kTextFileUnknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Check(c.number, c.direction), c.result) << c.number << " " << c.direction;
  EXPECT_EQ(ResetTextFile(kq(), 9), kTextFileUnknown);
  EXPECT_EQ(CloseTextFile(kq(), 9), kTextFileUnknown);
  // A file opened for append refuses the rewind that read and write files accept.
  EXPECT_EQ(ResetTextFile(kq(), log), kTextFileWrongMode);

  // Append writes plainly after what was there, a Ctrl+Z included.
  dir_.Write("z.txt", std::string("keep\x1Atail\r\n"));
  uint16_t z = 0;
  ASSERT_EQ(Open("z.txt", kTextFileAppend, z), kTextFileDone);
  ASSERT_TRUE(FindTextFile(kq(), z)->Write("new\r\n"));
  EXPECT_EQ(CloseTextFile(kq(), z), kTextFileDone);
  // A hex escape takes in every hex digit that follows, so it ends before the t of tail; a word
  // starting with a to f would change the character.
  EXPECT_EQ(ReadAll(dir_.File("z.txt")), std::string("keep\x1Atail\r\nnew\r\n"));
}

TEST_F(TextFileTableTest, RewindRestartsAReadFileAndEmptiesAWriteFile) {
  dir_.Write("in.txt", "a\r\nb\r\n");
  uint16_t in = 0, out = 0;
  ASSERT_EQ(Open("in.txt", kTextFileRead, in), kTextFileDone);
  ASSERT_EQ(Open("out.txt", kTextFileWrite, out), kTextFileDone);
  std::string record;
  // This pointer is used again after the reset, which rewinds the same TextFile object in place.
  TextFile* reader = FindTextFile(kq(), in);
  ASSERT_TRUE(reader->ReadRecord(record));
  ASSERT_TRUE(reader->ReadRecord(record));
  EXPECT_EQ(Check(in, kTextFileRead), kTextFileAtEnd);
  EXPECT_EQ(ResetTextFile(kq(), in), kTextFileDone);
  ASSERT_TRUE(reader->ReadRecord(record));
  EXPECT_EQ(record, "a");

  TextFile* writer = FindTextFile(kq(), out);
  // The flush puts the first line on disk, so the reset has to empty the file itself and not just
  // a buffer.
  ASSERT_TRUE(writer->Write("first\r\n") && writer->Flush());
  EXPECT_EQ(ResetTextFile(kq(), out), kTextFileDone);
  ASSERT_TRUE(writer->Write("second\r\n"));
  EXPECT_EQ(CloseTextFile(kq(), out), kTextFileDone);
  EXPECT_EQ(ReadAll(dir_.File("out.txt")), "second\r\n");
}

TEST_F(TextFileTableTest, ResetClosesEveryFileWithItsDataOnDisk) {
  uint16_t a = 0, b = 0;
  ASSERT_EQ(Open("a.txt", kTextFileWrite, a), kTextFileDone);
  ASSERT_EQ(Open("b.txt", kTextFileWrite, b), kTextFileDone);
  // The test neither flushes nor closes these files, so the text found on disk afterwards was put
  // there by the reset.
  ASSERT_TRUE(FindTextFile(kq(), a)->Write("one\r\n"));
  ASSERT_TRUE(FindTextFile(kq(), b)->Write("two\r\n"));
  ResetEngineModules(kq());
  EXPECT_EQ(OpenCount(), 0u);
  EXPECT_EQ(ReadAll(dir_.File("a.txt")), "one\r\n");
  EXPECT_EQ(ReadAll(dir_.File("b.txt")), "two\r\n");
}

TEST_F(TextFileTableTest, AFailedFlushIsReportedOnCloseAndLoggedAtReset) {
  const std::string savedRoot = platform::DriveRoot();
  platform::SetDriveRoot(dir_.path());
  uint16_t number = 0;
  // On Linux /dev/full can be opened but refuses every write for lack of space. The small Write
  // succeeds because it is buffered, and the error appears at the flush.
  ASSERT_EQ(OpenTextFile(kq(), "/dev/full", kTextFileWrite, number), kTextFileDone);
  EXPECT_TRUE(FindTextFile(kq(), number)->Write("buffered\r\n"));
  EXPECT_EQ(CloseTextFile(kq(), number), kTextFileIoError);
  // A close that fails still removes the entry, which is why the next open gets 1 again.
  EXPECT_EQ(OpenCount(), 0u);

  ASSERT_EQ(OpenTextFile(kq(), "/dev/full", kTextFileWrite, number), kTextFileDone);
  EXPECT_TRUE(FindTextFile(kq(), number)->Write("lost\r\n"));
  ResetEngineModules(kq());
  EXPECT_EQ(OpenCount(), 0u);
  // The whole log is compared: it holds the failure at reset only, as the earlier one went back to
  // the caller of CloseTextFile.
  EXPECT_EQ(ReadAll(kb::ErrorLogPath()), "Text file 1 (/dev/full) : File write error\r\n");
  platform::SetDriveRoot(savedRoot);
}

TEST(TextFileNumbers, TruncateTowardZeroAndRefuseWhatNamesNoFile) {
  struct Case {
    double value;
    bool ok;
    uint16_t number;
  } cases[] = {{1, true, 1},   {2.9, true, 2},    {65535, true, 65535},    {0.5, false, 0},
               {-1, false, 0}, {65536, false, 0}, {std::nan(""), false, 0}};
  // 2.9 is cut to 2, but 0.5 would become 0 and numbers start at 1. 65536 would wrap to 0 in a
  // uint16_t, so it has to be refused before the conversion.
  for (const Case& c : cases) {
    uint16_t number = 0;
    EXPECT_EQ(TextFileNumber(c.value, number), c.ok) << c.value;
    EXPECT_EQ(number, c.number) << c.value;
  }
}

}  // namespace
}  // namespace kq::commands
