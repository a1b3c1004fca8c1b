// The simple definition blocks: procedures, arrays, database tables, reports,
// hierarchies and kind-32 records, each at its versions, against our writer
// and against one hand-written fixture per kind.
#include <gtest/gtest.h>

#include <functional>

#include "server/engine/instance.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/array_record.h"
#include "server/kb/store/db_table.h"
#include "server/kb/store/hierarchy_def.h"
#include "server/kb/store/kind32_def.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/store/report_block.h"
#include "tests/support/block_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

using testing::ByteWriter;

// Definition blocks are written to bytes, read back and compared field by field, which pins down
// what a reader reports for fields that older versions lack. Hand-written bytes check the writer
// as well as the reader, since a mistake made alike in both would pass a plain round trip.
// ReadFrom serves these tests: Record is deduced from the read function, whose result is passed
// on, and leftover bytes do not count as failure. AllBlocks gives one sample per kind to the tests
// for cut-off input and loading by id.
template <typename Record>
bool ReadFrom(const std::string& bytes, bool (*read)(TRecordSource&, Record&), Record& record) {
  TRecordSource src = TRecordSource::FromMemory(bytes.data(), bytes.size());
  return read(src, record);
}

// The array reader fills this in as the code of the OnUpdate event when the stored version is
// below 258 and has no event data.
const char* const kDefaultUpdateCode =
    "@REM This code is executed when the Object selection is changed via a dialog";

// ---- Procedures

tCommands FullProcedure(uint16_t version) {
  tCommands r;
  r.version = version;
  r.byte1 = 9;
  r.constraintFlag = 1;
  r.kind = kProcedureBasic;
  r.constraintItems = {{0, 5, 0}, {0, 8, 0}};
  r.name = "Price";
  r.text100 = "Computes the price";
  // The explicit length 16 is 8 + 1 + 7; without it the string would stop at the embedded NUL and
  // hold only Sub Main.
  r.source = std::string("Sub Main\0End Sub", 16);
  return r;
}

TEST(ProcedureRecordTest, EachVersion) {
  for (uint16_t v : {256, 257, 258, 259}) {
    SCOPED_TRACE("version " + std::to_string(v));
    tCommands r;
    ASSERT_TRUE(ReadFrom(testing::ProcedureBytes(FullProcedure(v)), ReadProcedureRecord, r));
    EXPECT_EQ(r.version, v);
    EXPECT_EQ(r.byte1, 9);
    // Constraint flag and items begin at version 257, the kind at 258. Older data reads as flag 0,
    // no items and kProcedureCommands, so version 257 gives two items but still
    // kProcedureCommands.
    EXPECT_EQ(r.constraintFlag, v >= 257 ? 1 : 0);
    EXPECT_EQ(r.kind, v >= 258 ? kProcedureBasic : kProcedureCommands);
    EXPECT_EQ(r.constraintItems.size(), v >= 257 ? 2u : 0u);
    EXPECT_EQ(r.name, "Price");
    EXPECT_EQ(r.text100, "Computes the price");
    EXPECT_EQ(r.source, FullProcedure(v).source);  // kept whole, NUL included
  }
}

TEST(ProcedureRecordTest, EdgeCases) {
  // Two constraint ids 5 and 5 give one item 0,5,0.
  tCommands r;
  ByteWriter twice;
  // The order at version 257 is byte1, constraint flag, a two-byte id count, then the ids at four
  // bytes each. No kind byte is present, which is why kind reads as 0 below.
  twice.U16(257).U8(0).U8(1).U16(2).U32(5).U32(5);
  testing::WriteCounted(twice, "P", 40);
  testing::WriteCounted(twice, "", 100);
  twice.U32(0);
  ASSERT_TRUE(ReadFrom(twice.bytes(), ReadProcedureRecord, r));
  ASSERT_EQ(r.constraintItems.size(), 1u);
  EXPECT_EQ(r.constraintItems[0].a, 0);
  EXPECT_EQ(r.constraintItems[0].b, 5);
  EXPECT_EQ(r.constraintItems[0].c, 0);
  EXPECT_EQ(r.kind, 0);
  EXPECT_TRUE(r.source.empty());  // source length 0 reads

  // Cut off inside the source: false, the name stays.
  std::string full = testing::ProcedureBytes(FullProcedure(259));
  // r still holds P from the read above, so finding Price shows that fields read before the
  // failure are overwritten. After false the record may be partly new and partly old.
  EXPECT_FALSE(ReadFrom(full.substr(0, full.size() - 3), ReadProcedureRecord, r));
  EXPECT_EQ(r.name, "Price");
}

TEST(ProcedureRecordTest, HandWrittenFixture) {
  ByteWriter b;
  // The constraint id 7 is stored alone and comes back as the item 0,7,0. The two ones before the
  // count are the constraint flag and the kind.
  b.U16(258).U8(0).U8(1).U8(1).U16(1).U32(7);
  // Fixed-width texts have a length byte, the characters, then zeros up to the width. Calc takes 4
  // of 40, leaving 36; the empty text100 still takes its length byte and 100 zeros.
  b.U8(4).Raw("Calc").Zeros(36).U8(0).Zeros(100);
  b.U32(5).Raw("x = 1");
  tCommands r;
  r.version = 258;
  r.constraintFlag = 1;
  r.kind = kProcedureBasic;
  r.constraintItems = {{0, 7, 0}};
  r.name = "Calc";
  r.source = "x = 1";
  EXPECT_EQ(testing::ProcedureBytes(r), b.bytes());
  tCommands read;
  ASSERT_TRUE(ReadFrom(b.bytes(), ReadProcedureRecord, read));
  EXPECT_EQ(read.kind, kProcedureBasic);
  EXPECT_EQ(read.name, "Calc");
  EXPECT_EQ(read.source, "x = 1");
}

// ---- Arrays

TEST(ArrayRecordTest, EachVersion) {
  TArrayRecord written;
  // events[0] is used below without adding an event, so one must be present after this call.
  InitArrayRecord(written);
  written.name = "Grid";
  written.text100 = "Sizes";
  written.rows = 3;
  written.columns = 4;
  written.elementType = 1;
  written.decimals = 2;
  written.textLength = 20;
  written.events[0].code = "@ASSIGN X = 1";
  written.events[0].eventText = "first";
  written.events[0].language = 1;
  for (uint16_t v : {256, 257, 258}) {
    SCOPED_TRACE("version " + std::to_string(v));
    written.version = v;
    TArrayRecord r;
    ASSERT_TRUE(ReadFrom(testing::ArrayBytes(written), ReadArrayRecord, r));
    EXPECT_EQ(r.name, "Grid");
    EXPECT_EQ(r.text100, "Sizes");
    EXPECT_EQ(r.rows, 3);
    EXPECT_EQ(r.columns, 4);
    EXPECT_EQ(r.decimals, 2);
    EXPECT_EQ(r.textLength, 20);
    ASSERT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.events[0].name, "OnUpdate");
    EXPECT_EQ(r.events[0].eventNumber, 2);
    // Events are stored from version 258 on. Older data gets a single OnUpdate event, number 2,
    // with the default code and language 0, so the written code does not come back there.
    EXPECT_EQ(r.events[0].code, v >= 258 ? "@ASSIGN X = 1" : kDefaultUpdateCode);
    EXPECT_EQ(r.events[0].language, v >= 258 ? 1 : 0);
  }
  // At version 258 an empty event list stays empty: the default event is for older data only.
  written.version = 258;
  written.events.clear();
  TArrayRecord none;
  ASSERT_TRUE(ReadFrom(testing::ArrayBytes(written), ReadArrayRecord, none));
  EXPECT_TRUE(none.events.empty());
}

TEST(ArrayRecordTest, HandWrittenFixture) {
  ByteWriter b;
  b.U16(256).U8(1).U8(2);
  b.U8(3).Raw("Arr").Zeros(37).U8(0).Zeros(100);
  // These are rows 2, columns 5, element type 0, decimals 3 and text length 80. The test sets
  // neither element type nor text length, so 0 and 80 must be what the record holds after
  // InitArrayRecord.
  b.U16(2).U16(5).U8(0).U8(3).U16(80);
  TArrayRecord r;
  InitArrayRecord(r);
  r.version = 256;
  r.byte1 = 1;
  r.byte2 = 2;
  r.name = "Arr";
  r.rows = 2;
  r.columns = 5;
  r.decimals = 3;
  EXPECT_EQ(testing::ArrayBytes(r), b.bytes());
  TArrayRecord read;
  ASSERT_TRUE(ReadFrom(b.bytes(), ReadArrayRecord, read));
  EXPECT_EQ(read.name, "Arr");
  EXPECT_EQ(read.rows, 2);
  EXPECT_EQ(read.columns, 5);
  ASSERT_EQ(read.events.size(), 1u);
  EXPECT_EQ(read.events[0].code, kDefaultUpdateCode);
}

// ---- Database tables

TDBTable FullTable(uint16_t version) {
  TDBTable t;
  t.version = version;
  t.name = "Parts";
  t.text100 = "Parts table";
  t.value1 = 0x1122334455667788ull;
  t.name2 = "N2";
  t.value2 = 7;
  t.name3 = "N3";
  t.tableName = "PARTS";
  t.quoteOpen = '[';
  t.quoteClose = ']';
  t.connection = "DSN=parts";
  t.sql = "PartNo > 10";
  t.dsnFlag = 1;
  t.notAtLoad = true;
  t.completeStatement = true;
  return t;
}

TEST(DBTableTest, EachVersion) {
  for (uint16_t v : {256, 257, 258, 259, 260}) {
    SCOPED_TRACE("version " + std::to_string(v));
    TDBTable t;
    ASSERT_TRUE(ReadFrom(testing::DBTableBytes(FullTable(v)), ReadDBTableBlock, t));
    EXPECT_EQ(t.name, "Parts");
    EXPECT_EQ(t.value1, 0x1122334455667788ull);
    EXPECT_EQ(t.tableName, "PARTS");
    EXPECT_EQ(t.quoteOpen, '[');
    EXPECT_EQ(t.quoteClose, ']');
    EXPECT_EQ(GetDBTableDSN(t), "DSN=parts");
    // One field joins per version: dsnFlag at 257, notAtLoad at 258, the SQL text at 259 and
    // completeStatement at 260. A version 258 table thus keeps the first two and reads back an
    // empty SQL text and completeStatement false.
    EXPECT_EQ(t.dsnFlag, v >= 257 ? 1 : 0);
    EXPECT_EQ(t.notAtLoad, v >= 258);
    EXPECT_EQ(GetDBTableSQL(t), v >= 259 ? "PartNo > 10" : "");
    EXPECT_EQ(t.completeStatement, v >= 260);
  }
}

TEST(DBTableTest, ConnectionTextIsBounded) {
  // A long DSN is cut to 1023 characters, "DSN=" counted, with the flag set.
  const std::string value(1500, 'd');
  TDBTable t;
  SetDBTableDSN(t, value);
  EXPECT_EQ(GetDBTableDSN(t), value.substr(0, 1023));
  // With the flag set, 4 characters of prefix plus 1019 of the value make 1023, so four fewer
  // characters of the value survive than above.
  t.dsnFlag = 1;
  SetDBTableDSN(t, value);
  EXPECT_EQ(GetDBTableDSN(t), "DSN=" + value.substr(0, 1019));
  SetDBTableSQL(t, "SELECT 1");
  EXPECT_EQ(GetDBTableSQL(t), "SELECT 1");

  // A stored connection field of 1024 characters without a terminator.
  std::string bytes = testing::DBTableBytes(FullTable(256));
  // The sample's connection text marks where the fixed 1024-byte field starts. Replacing exactly
  // that many bytes keeps the fields after it in place.
  size_t at = bytes.find("DSN=parts");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 1024, std::string(1024, 'c'));
  TDBTable read;
  ASSERT_TRUE(ReadFrom(bytes, ReadDBTableBlock, read));
  EXPECT_EQ(read.connection, std::string(1023, 'c'));
}

TEST(DBTableTest, HandWrittenFixture) {
  ByteWriter b;
  b.U16(257).U32(1).Raw("T").U32(0).U64(0).U32(0).U64(0).U32(0).U32(3).Raw("TAB");
  b.Raw("DSN=x").Zeros(1019).U8('"').U8('"').U32(0x101);
  TDBTable t;
  t.version = 257;
  t.name = "T";
  t.tableName = "TAB";
  t.connection = "DSN=x";
  t.quoteOpen = t.quoteClose = '"';
  t.dsnFlag = 1;
  std::string written = testing::DBTableBytes(t);
  // The last four bytes hold dsnFlag, low byte first, as 01 00 00 00. Index size - 3 is the second
  // of them, and setting it gives 01 01 00 00, the 0x101 above.
  written[written.size() - 3] = 1;  // a set byte above the low one is ignored
  EXPECT_EQ(written, b.bytes());
  TDBTable read;
  ASSERT_TRUE(ReadFrom(b.bytes(), ReadDBTableBlock, read));
  EXPECT_EQ(read.tableName, "TAB");
  EXPECT_EQ(read.connection, "DSN=x");
  EXPECT_EQ(read.dsnFlag, 1);
  EXPECT_FALSE(read.notAtLoad);
  EXPECT_TRUE(read.sql.empty());
}

// ---- Reports

TEST(ReportBlockTest, EachVersion) {
  TReportBlock written;
  written.byte1 = 1;
  written.byte2 = 2;
  written.name = "Summary";
  written.text100 = "The summary";
  written.reportText = "Total: <<Price>>";
  written.value1 = 3;
  written.options = {1, 0, 1, 0, 0, 0, 0, 1};
  written.value2 = 4;
  for (uint16_t v : {256, 257}) {
    SCOPED_TRACE("version " + std::to_string(v));
    written.version = v;
    TReportBlock r;
    ASSERT_TRUE(ReadFrom(testing::ReportBytes(written), ReadReportBlock, r));
    EXPECT_EQ(r.version, v);
    EXPECT_EQ(r.name, "Summary");
    EXPECT_EQ(r.text100, "The summary");
    EXPECT_EQ(r.reportText, "Total: <<Price>>");
    // The length counts the characters alone: 7 up to and including the space, and 9 for the
    // bracketed name, give 16.
    EXPECT_EQ(r.reportLength, 16u);
    EXPECT_EQ(r.options, written.options);
    EXPECT_EQ(r.value2, 4u);
  }
  // The version is still 257 from the last pass. value2 reading 4 shows that the fields behind an
  // empty text do not shift.
  written.reportText.clear();
  TReportBlock empty;
  ASSERT_TRUE(ReadFrom(testing::ReportBytes(written), ReadReportBlock, empty));
  EXPECT_EQ(empty.reportLength, 0u);
  EXPECT_TRUE(empty.reportText.empty());
  EXPECT_EQ(empty.value2, 4u);
}

TEST(ReportBlockTest, HandWrittenFixture) {
  ByteWriter b;
  // Texts here carry a four-byte length and no padding, unlike the fixed-width texts in the
  // procedure and array fixtures. The zero after Hi is value1.
  b.U16(257).U8(0).U8(0).U32(3).Raw("Rep").U32(0).U32(2).Raw("Hi").U32(0);
  b.U8(1).Zeros(7).U32(9);
  // No version is set, so the comparison holds only if a new TReportBlock starts at 257.
  TReportBlock r;
  r.name = "Rep";
  r.reportText = "Hi";
  r.options[0] = 1;
  r.value2 = 9;
  EXPECT_EQ(testing::ReportBytes(r), b.bytes());
  TReportBlock read;
  ASSERT_TRUE(ReadFrom(b.bytes(), ReadReportBlock, read));
  EXPECT_EQ(read.name, "Rep");
  EXPECT_EQ(read.reportText, "Hi");
  EXPECT_EQ(read.options[0], 1);
  EXPECT_EQ(read.value2, 9u);
}

// ---- Hierarchies

TEST(HierarchyDefinitionTest, HandWrittenFixture) {
  ByteWriter b;
  b.U16(256).U32(4).Raw("Bike").U32(0).U64(1).U32(0).U64(2).U32(0);
  // The root item is stored with its three parts, 0, 17 and 0, where a procedure constraint stores
  // only the middle one. The last byte is the flag.
  b.U32(0).U32(17).U32(0).U8(1);
  THierarchyDefinition d;
  d.name = "Bike";
  d.value1 = 1;
  d.value2 = 2;
  d.root = {0, 17, 0};
  d.flag = 1;
  EXPECT_EQ(testing::HierarchyBytes(d), b.bytes());
  THierarchyDefinition read;
  ASSERT_TRUE(ReadFrom(b.bytes(), ReadHierarchyDefinition, read));
  EXPECT_EQ(read.name, "Bike");
  EXPECT_EQ(read.root.b, 17);
  EXPECT_EQ(read.flag, 1);
  EXPECT_EQ(read.value2, 2u);
}

// ---- Kind-32 records

TEST(Kind32DefinitionTest, EveryEntryKind) {
  TKind32Definition d;
  d.name = "Rules";
  d.listA.resize(4);
  // The kind decides which data an entry stores: kind 0 has the flag and text, kind 1 a text100
  // and sub-entries, kind 2 a text100 only.
  d.listA[0] = {0, true, "text a", "", {}};
  d.listA[1].kind = 1;
  d.listA[1].text100 = "group";
  // Sub-entries have kinds of their own: 0 carries a text, 1 a triple, and 9 nothing beyond its
  // text100.
  d.listA[1].subEntries = {{"s0", 0, "sub text", {}}, {"s1", 1, "", {1, 2, 3}}, {"s9", 9, "", {}}};
  d.listA[2].kind = 2;
  d.listA[2].text100 = "only text";
  d.listA[3].kind = 7;  // no further data
  d.listB.resize(2);
  // List B gives kinds its own meaning: 0 has values and a text, 1 a name and two operands.
  d.listB[0].values = {5, 6};
  d.listB[0].text = "b text";
  d.listB[1].kind = 1;
  d.listB[1].name = "cmp";
  d.listB[1].operands[0] = {0, {42, 0, 0}};
  d.listB[1].operands[1] = {1, {7, 8, 9}};
  TKind32Definition r;
  ASSERT_TRUE(ReadFrom(testing::Kind32Bytes(d), ReadKind32Definition, r));
  ASSERT_EQ(r.listA.size(), 4u);
  EXPECT_TRUE(r.listA[0].flag);
  EXPECT_EQ(r.listA[0].text, "text a");
  ASSERT_EQ(r.listA[1].subEntries.size(), 3u);
  EXPECT_EQ(r.listA[1].subEntries[0].text, "sub text");
  EXPECT_EQ(r.listA[1].subEntries[1].triple, (std::array<int32_t, 3>{1, 2, 3}));
  EXPECT_EQ(r.listA[1].subEntries[2].text100, "s9");
  EXPECT_EQ(r.listA[2].text100, "only text");
  EXPECT_EQ(r.listA[3].kind, 7);
  ASSERT_EQ(r.listB.size(), 2u);
  EXPECT_EQ(r.listB[0].values[1], 6u);
  EXPECT_EQ(r.listB[0].text, "b text");
  EXPECT_EQ(r.listB[1].name, "cmp");
  EXPECT_EQ(r.listB[1].operands[0].values[0], 42);
  EXPECT_EQ(r.listB[1].operands[1].values, (std::array<int32_t, 3>{7, 8, 9}));
}

TEST(Kind32DefinitionTest, HandWrittenFixture) {
  ByteWriter b;
  b.U16(256).U32(1).Raw("K").U32(0).U64(0).U32(0).U64(0).U32(0);
  b.U32(1).U32(0x302).U32(4).Raw("note");  // list A: one kind-2 entry (low byte 2)
  b.U32(0);                                // list B: empty
  TKind32Definition read;
  ASSERT_TRUE(ReadFrom(b.bytes(), ReadKind32Definition, read));
  EXPECT_EQ(read.name, "K");
  ASSERT_EQ(read.listA.size(), 1u);
  EXPECT_EQ(read.listA[0].kind, 2);
  EXPECT_EQ(read.listA[0].text100, "note");
  EXPECT_TRUE(read.listB.empty());

  TKind32Definition d;
  d.name = "K";
  d.listA.resize(1);
  d.listA[0].kind = 2;
  d.listA[0].text100 = "note";
  std::string written = testing::Kind32Bytes(d);
  // Counting from the end, list B's count, the characters of note, their length and the kind take
  // 4 bytes each, 16 together. Index size - 16 is therefore the kind's low byte, 2, and size - 15
  // the next one, which turns the value into 0x302.
  written[written.size() - 15] = 3;  // the kind's second byte
  EXPECT_EQ(written, b.bytes());

  TKind32Definition empty;
  ASSERT_TRUE(ReadFrom(testing::Kind32Bytes(TKind32Definition()), ReadKind32Definition, empty));
  EXPECT_TRUE(empty.listA.empty());
  EXPECT_TRUE(empty.listB.empty());
}

// ---- All kinds: damaged input and loading through the directory

struct BlockCase {
  const char* kind;
  uint16_t directoryKind;
  std::string bytes;
  // read and load fill a throwaway record and hand back only success, so blocks with different
  // record types fit in one list.
  std::function<bool(TRecordSource&)> read;
  std::function<bool(tKqinstance&, int32_t)> load;
};

// The order matters: LoadByIdThroughTheDirectory numbers the entries from 100 in this order, so
// the procedure is 100 and the hierarchy 104. A kind inserted before the hierarchy would shift
// those ids.
std::vector<BlockCase> AllBlocks() {
  TArrayRecord array;
  InitArrayRecord(array);
  TKind32Definition k32;
  // An entry with a sub-entry and a list B entry with operands let the cut-off test stop inside
  // nested data, not just in the leading fields.
  k32.listA.resize(2);
  k32.listA[1].kind = 1;
  k32.listA[1].subEntries.resize(1);
  k32.listB.resize(1);
  k32.listB[0].kind = 1;
  TReportBlock report;
  report.reportText = "text";
  return {
      {"procedure", kBlockProcedure, testing::ProcedureBytes(FullProcedure(259)),
       [](TRecordSource& s) {
         tCommands r;
         return ReadProcedureRecord(s, r);
       },
       [](tKqinstance& kq, int32_t id) {
         tCommands r;
         return LoadProcedureRecord(kq, id, r);
       }},
      {"array", kBlockArray, testing::ArrayBytes(array),
       [](TRecordSource& s) {
         TArrayRecord r;
         return ReadArrayRecord(s, r);
       },
       [](tKqinstance& kq, int32_t id) {
         TArrayRecord r;
         return LoadArrayRecord(kq, id, r);
       }},
      {"database table", kBlockDBTable, testing::DBTableBytes(FullTable(260)),
       [](TRecordSource& s) {
         TDBTable r;
         return ReadDBTableBlock(s, r);
       },
       [](tKqinstance& kq, int32_t id) {
         TDBTable r;
         return LoadDBTableBlock(kq, id, r);
       }},
      {"report", kBlockReport, testing::ReportBytes(report),
       [](TRecordSource& s) {
         TReportBlock r;
         return ReadReportBlock(s, r);
       },
       [](tKqinstance& kq, int32_t id) {
         TReportBlock r;
         return LoadReportBlock(kq, id, r);
       }},
      {"hierarchy", kBlockHierarchy, testing::HierarchyBytes(THierarchyDefinition()),
       [](TRecordSource& s) {
         THierarchyDefinition r;
         return ReadHierarchyDefinition(s, r);
       },
       [](tKqinstance& kq, int32_t id) {
         THierarchyDefinition r;
         return LoadHierarchyDefinition(kq, id, r);
       }},
      {"kind 32", kBlockKind32, testing::Kind32Bytes(k32),
       [](TRecordSource& s) {
         TKind32Definition r;
         return ReadKind32Definition(s, r);
       },
       [](tKqinstance& kq, int32_t id) {
         TKind32Definition r;
         return LoadKind32Definition(kq, id, r);
       }},
  };
}

TEST(DefinitionBlocksTest, EveryCutOffFails) {
  for (const BlockCase& c : AllBlocks()) {
    SCOPED_TRACE(c.kind);
    for (size_t n = 0; n < c.bytes.size(); ++n) {
      TRecordSource src = TRecordSource::FromMemory(c.bytes.data(), n);
      EXPECT_FALSE(c.read(src)) << "cut at " << n;
    }
    // Without this check a reader that always returned false would pass.
    TRecordSource whole = TRecordSource::FromMemory(c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(c.read(whole));
  }
}

TEST(DefinitionBlocksTest, HugeLengthsAndCountsFailWithoutAllocating) {
  // The cases claim far more data than they hold: the constraint count 0xFFFF, for example, would
  // need 65535 * 4 = 262140 bytes, and only 4 follow. A reader that sized its storage by such a
  // number could exhaust memory before noticing the end of the data.
  const struct {
    const char* what;
    std::string bytes;
    std::function<bool(TRecordSource&)> read;
  } cases[] = {
      {"procedure source",
       ByteWriter().U16(259).U8(0).U8(0).U8(0).U16(0).U32(0).U32(0).U32(0xFFFFFFF0).bytes(),
       [](TRecordSource& s) {
         tCommands r;
         return ReadProcedureRecord(s, r);
       }},
      {"procedure constraint count",
       ByteWriter().U16(259).U8(0).U8(0).U8(0).U16(0xFFFF).U32(1).bytes(),
       [](TRecordSource& s) {
         tCommands r;
         return ReadProcedureRecord(s, r);
       }},
      {"array event count",
       ByteWriter().U16(258).U8(0).U8(0).U32(0).U32(0).U32(0).U32(0).U32(0xFFFFFFFF).U32(0).bytes(),
       [](TRecordSource& s) {
         TArrayRecord r;
         return ReadArrayRecord(s, r);
       }},
      {"report text", ByteWriter().U16(257).U8(0).U8(0).U32(0).U32(0).U32(0x7FFFFFFF).bytes(),
       [](TRecordSource& s) {
         TReportBlock r;
         return ReadReportBlock(s, r);
       }},
      {"kind-32 list",
       ByteWriter()
           .U16(256)
           .U32(0)
           .U32(0)
           .U64(0)
           .U32(0)
           .U64(0)
           .U32(0)
           .U32(0xFFFFFFFF)
           .U32(9)
           .bytes(),
       [](TRecordSource& s) {
         TKind32Definition r;
         return ReadKind32Definition(s, r);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TRecordSource src = TRecordSource::FromMemory(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(c.read(src));
  }
}

TEST(DefinitionBlocksTest, LoadByIdThroughTheDirectory) {
  testing::ApplicationWriter app;
  std::vector<BlockCase> blocks = AllBlocks();
  int32_t id = 100;
  for (const BlockCase& c : blocks) app.AddBlock(id++, c.directoryKind, c.kind, c.bytes);
  // Declared before kq and so destroyed after it: the directory object outlives the instance that
  // opened the file.
  testing::TempDir dir;
  tKqinstance kq;
  ASSERT_EQ(OpenApplicationFile(kq, dir.Write("all.kqam", app.Build().Build()), true),
            kAppFileOpened);
  id = 100;
  for (const BlockCase& c : blocks) {
    SCOPED_TRACE(c.kind);
    EXPECT_TRUE(c.load(kq, id++));
    EXPECT_FALSE(c.load(kq, 99));  // no entry with that id
  }
  THierarchyDefinition hier;
  ASSERT_TRUE(LoadHierarchyDefinition(kq, 104, hier));
  tCommands proc;
  // Checking the name shows that the load filled the record from its own block, not merely that it
  // returned true.
  ASSERT_TRUE(LoadProcedureRecord(kq, 100, proc));
  EXPECT_EQ(proc.name, "Price");
}

}  // namespace
}  // namespace kq::kb
