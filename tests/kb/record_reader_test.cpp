/*
 * Checks the readers that take numbers, identities and texts from a stored record. ByteWriter
 * builds the bytes, a TRecordSource over memory or an open file hands them out, and each reader
 * moves the source forward by what it consumed. The data carries no type marks, so reads must
 * follow the order of the writes. A reader returns false when too few bytes are left.
 */
#include "server/kb/store/record_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "tests/support/app_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

using testing::ByteWriter;

// Only a pointer and a length are passed on, so the tests keep the bytes in a named string that
// lives as long as the source.
TRecordSource Mem(const std::string& bytes) {
  return TRecordSource::FromMemory(bytes.data(), bytes.size());
}

TEST(RecordReaderTest, ReadsWhatTheWriterWrote) {
  ByteWriter w;
  w.U8(0xAB)
      .U16(0xBEEF)
      .I16(-2)
      .U32(0xDEADBEEF)
      .I32(-7)
      .U64(0x0123456789ABCDEFull)
      .F64(-2.5)
      .Bool32(true)
      .Id({1, -2, 3})
      .Text("name")
      .Text(std::string("a\0b", 3));
  std::string bytes = w.bytes();
  auto src = Mem(bytes);
  uint8_t u8;
  uint16_t u16;
  int16_t i16;
  uint32_t u32;
  int32_t i32;
  uint64_t u64;
  double f64;
  bool b;
  TItemId id;
  std::string text, cut;
  // The && chain runs from left to right and stops at the first failure, so the reads happen in
  // exactly the order of the writes above.
  ASSERT_TRUE(ReadU8(src, u8) && ReadU16(src, u16) && ReadI16(src, i16) && ReadU32(src, u32) &&
              ReadI32(src, i32) && ReadU64(src, u64) && ReadF64(src, f64) && ReadBool32(src, b) &&
              ReadItemId(src, id) && ReadShortText(src, text, 40) && ReadLongText(src, cut));
  EXPECT_EQ(u8, 0xAB);
  EXPECT_EQ(u16, 0xBEEF);
  EXPECT_EQ(i16, -2);
  EXPECT_EQ(u32, 0xDEADBEEFu);
  EXPECT_EQ(i32, -7);
  EXPECT_EQ(u64, 0x0123456789ABCDEFull);
  EXPECT_EQ(f64, -2.5);
  EXPECT_TRUE(b);
  EXPECT_EQ(ItemIdToText(id), "1,-2,3");
  EXPECT_EQ(text, "name");
  EXPECT_EQ(cut, "a");  // up to the first NUL
  // The last text was stored with three characters and returned as "a", yet nothing remains: the
  // part after the NUL is consumed too.
  EXPECT_EQ(src.Remaining(), 0u);
  EXPECT_FALSE(ReadU8(src, u8));
}

TEST(RecordReaderTest, ShortReadsGiveFalse) {
  using Reader = std::function<bool(TRecordSource&)>;
  struct Case {
    const char* name;
    Reader read;
    // The smallest number of bytes with which the read succeeds; for the text that is a 4-byte
    // length and three characters, 7 in all.
    size_t needs;
  } cases[] = {
      {"U8",
       [](TRecordSource& s) {
         uint8_t v;
         return ReadU8(s, v);
       },
       1},
      {"U16",
       [](TRecordSource& s) {
         uint16_t v;
         return ReadU16(s, v);
       },
       2},
      {"U32",
       [](TRecordSource& s) {
         uint32_t v;
         return ReadU32(s, v);
       },
       4},
      {"U64",
       [](TRecordSource& s) {
         uint64_t v;
         return ReadU64(s, v);
       },
       8},
      {"Bool32",
       [](TRecordSource& s) {
         bool v;
         return ReadBool32(s, v);
       },
       4},
      {"ItemId",
       [](TRecordSource& s) {
         TItemId v;
         return ReadItemId(s, v);
       },
       12},
      {"ShortText",
       [](TRecordSource& s) {
         std::string v;
         return ReadShortText(s, v, 40);
       },
       7},
  };
  // The text takes 7 bytes and the filler 8, so the 15 bytes cover the longest need, the 12 of an
  // identity.
  std::string full = ByteWriter().Text("abc").bytes() + std::string(8, '\x01');
  for (const Case& c : cases) {
    // Every shorter length must fail, including none at all and, for the text, a complete length
    // followed by too few characters.
    for (size_t n = 0; n < c.needs; ++n) {
      std::string part = full.substr(0, n);
      auto src = Mem(part);
      EXPECT_FALSE(c.read(src)) << c.name << " with " << n << " bytes";
    }
    std::string exact = full.substr(0, c.needs);
    auto src = Mem(exact);
    EXPECT_TRUE(c.read(src)) << c.name;
  }
}

TEST(RecordReaderTest, TextsAreCutAndBounded) {
  std::string sixty(60, 'x');
  {
    std::string bytes = ByteWriter().Text(sixty).bytes();
    auto src = Mem(bytes);
    std::string text;
    ASSERT_TRUE(ReadShortText(src, text, 40));
    EXPECT_EQ(text, std::string(40, 'x'));
    // If only the 40 characters kept were consumed, the next read would start in the middle of
    // this text.
    EXPECT_EQ(src.Remaining(), 0u);  // the whole stored text is consumed
  }
  {
    // A length that runs past the data: false, and no huge allocation.
    std::string bytes = ByteWriter().U32(0xFFFFFFF0u).Raw("abc").bytes();
    // The stored length claims almost 4 GB while three bytes follow, so it has to be checked
    // against what remains before any memory is taken.
    auto src = Mem(bytes);
    std::string text = "unchanged";
    EXPECT_FALSE(ReadLongText(src, text));
    EXPECT_EQ(text, "unchanged");
  }
}

TEST(RecordReaderTest, Bool32IsTrueForAnyNonZeroValue) {
  // The explicit length of 4 is needed because the bytes contain NULs. The values 2 and 0x80000000
  // show that neither the lowest bit nor a comparison with 1 decides.
  for (auto [bytes, expected] : {std::pair{std::string("\x02\x00\x00\x00", 4), true},
                                 std::pair{std::string("\x00\x00\x00\x80", 4), true},
                                 std::pair{std::string(4, '\0'), false}}) {
    auto src = Mem(bytes);
    // Starts as the opposite of the expected value, so a reader that did not write it would fail.
    bool value = !expected;
    ASSERT_TRUE(ReadBool32(src, value));
    EXPECT_EQ(value, expected);
  }
}

TEST(RecordReaderTest, FileSourceReadsFromTheCurrentPosition) {
  testing::TempDir dir;
  std::string path = dir.Write("v.dat", "skip" + ByteWriter().Text("from file").U32(9).bytes());
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Moves past the four bytes of "skip"; reading from the start would take them for the length of
  // the text.
  std::fseek(f, 4, SEEK_SET);
  auto src = TRecordSource::FromFile(f);
  std::string text;
  uint32_t n;
  EXPECT_TRUE(ReadLongText(src, text));
  EXPECT_EQ(text, "from file");
  EXPECT_TRUE(ReadU32(src, n));
  EXPECT_EQ(n, 9u);
  EXPECT_FALSE(ReadU32(src, n));
  // The test closes the file while the source still exists, so the source must not close it as
  // well.
  std::fclose(f);
}

}  // namespace
}  // namespace kq::kb
