// FOPEN, FCLOSE, FRESET, FREAD, FWRITE and READLN over the expression
// application, with files in a temporary folder.
#include "server/commands/text_file_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "server/commands/backend_state.h"
#include "server/commands/handler_arguments.h"
#include "server/commands/text_files.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/scoped_drive_root.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

using testing::Expect;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A case whose arguments are built at run time.
struct Owned {
  std::string arguments;
  int32_t error;
  const char* place;
};

class TextFileCommandsTest : public testing::CommandHandlerTest {
 protected:
  void SetUp() override {
    CommandHandlerTest::SetUp();
    Declare("f", kb::kVarNumber);
    Declare("e", kb::kVarNumber);
    Declare("a", kb::kVarNumber);
    Declare("b", kb::kVarNumber);
    Declare("s", kb::kVarText);
    Declare("t", kb::kVarText);
  }
  void TearDown() override {
    CloseAllTextFiles(kq());
    CommandHandlerTest::TearDown();
  }
  std::string Quoted(const std::string& name) { return "'" + dir_.File(name) + "'"; }
  // Opens the file and leaves its number in f.
  void OpenAs(const std::string& name, int mode) {
    ASSERT_TRUE(Run(FopenCommand, Quoted(name) + ", " + std::to_string(mode) + ", f"))
        << error_.message;
  }

  kq::testing::TempDir dir_;
  // A failed close is logged, also the one at the end of a test; made after
  // the folder it names.
  kq::testing::ScopedDriveRoot logFolder_{dir_.path()};
};

TEST_F(TextFileCommandsTest, FopenGivesLowestFreeNumbers) {
  OpenAs("out.txt", 2);
  EXPECT_EQ(Number("f"), 1);
  OpenAs("out2.txt", 2);
  EXPECT_EQ(Number("f"), 2);
  EXPECT_TRUE(Run(FcloseCommand, "1"));
  OpenAs("out3.txt", 2);
  EXPECT_EQ(Number("f"), 1);
}

TEST_F(TextFileCommandsTest, FwriteWritesItsArgumentsAsOneCrLfLine) {
  OpenAs("out.txt", 2);
  EXPECT_TRUE(Run(FwriteCommand, "f, 'a', ',', 'b'")) << error_.message;
  EXPECT_TRUE(Run(FwriteCommand, "f"));
  EXPECT_TRUE(Run(FwriteCommand, "f, (1 + 2),  'x'   "));
  EXPECT_TRUE(Run(FcloseCommand, "f"));
  EXPECT_EQ(ReadAll(dir_.File("out.txt")), "a,b\r\n\r\n3x\r\n");
}

TEST_F(TextFileCommandsTest, FreadSplitsAtCommasOutsideQuotesAndTheLastNameTakesTheRest) {
  dir_.Write("in.txt", "1,'x, y',3\r\n1,'x, y',3\r\n");
  OpenAs("in.txt", 1);
  EXPECT_TRUE(Run(FreadCommand, "f, e, a, s, b")) << error_.message;
  EXPECT_EQ(Number("e"), 0);
  EXPECT_EQ(Number("a"), 1);
  EXPECT_EQ(Text("s"), "x, y");
  EXPECT_EQ(Number("b"), 3);
  EXPECT_TRUE(Run(FreadCommand, "f, e, a, t")) << error_.message;
  EXPECT_EQ(Text("t"), "'x, y',3");
}

TEST_F(TextFileCommandsTest, FreadFieldsByTypeTabsAndEmptyNames) {
  dir_.Write("in.txt", " 2.5 \t\"Blue\"\tskip\t 'q' \r\n7\r\n");
  OpenAs("in.txt", 1);
  // Car is a list object: the field selects its value.
  EXPECT_TRUE(Run(FreadCommand, "f, e, a, Car, , s ")) << error_.message;
  EXPECT_EQ(Number("a"), 2.5);
  EXPECT_EQ(Text("Car"), "Blue");
  EXPECT_EQ(Text("s"), "q");
  // Names left over receive empty fields: a text becomes empty.
  SetText("t", "old");
  EXPECT_TRUE(Run(FreadCommand, "f, e, b, t")) << error_.message;
  EXPECT_EQ(Number("b"), 7);
  EXPECT_EQ(Text("t"), "");
}

TEST_F(TextFileCommandsTest, FreadStoresTheEndItemAndReadsNothingAtTheEnd) {
  for (const char* bytes : {"one\r\ntwo\r\n", "one\ntwo\n", "one\rtwo\r", "one\r\ntwo"}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    dir_.Write("in.txt", bytes);
    OpenAs("in.txt", 1);
    const std::string read = std::to_string(static_cast<int>(Number("f"))) + ", e, s";
    EXPECT_TRUE(Run(FreadCommand, read));
    EXPECT_EQ(Number("e"), 0);
    EXPECT_EQ(Text("s"), "one");
    EXPECT_TRUE(Run(FreadCommand, read));
    EXPECT_EQ(Number("e"), 0);
    EXPECT_EQ(Text("s"), "two");
    EXPECT_TRUE(Run(FreadCommand, read));
    EXPECT_EQ(Number("e"), 1);
    EXPECT_EQ(Text("s"), "two");
    // FRESET starts again at the beginning.
    EXPECT_TRUE(Run(FresetCommand, "f"));
    EXPECT_TRUE(Run(FreadCommand, read));
    EXPECT_EQ(Text("s"), "one");
    EXPECT_TRUE(Run(FcloseCommand, "f"));
  }
}

TEST_F(TextFileCommandsTest, ErrorsOfTheFileCommands) {
  dir_.Write("in.txt", "abc,1\r\n");
  dir_.Write("log.txt", "");
  OpenAs("in.txt", 1);   // 1
  OpenAs("log.txt", 3);  // 2
  OpenAs("out.txt", 2);  // 3
  const std::string missing = Quoted("missing.txt");
  const Expect cases[] =
      {
          {"2, e, a", 248, ""},  // reading an append file
          {"3, e, a", 248, ""},  // reading a write file
          {"9, e, a", 247, ""},  {"-1, e, a", 247, ""}, {"1", 198, ""},
          {"1, e", 198, ""},     {"1, s, a", 242, "s"}, {"1, nope, a", 199, "nope"},
          {"1, e, a", 250, "a"},  // abc is no number
      };
  for (const Expect& c : cases) Check(FreadCommand, c);
  const Expect writes[] = {{"1, 'x'", 248, ""}, {"9, 'x'", 247, ""}, {"2, 'x'", 0, ""}};
  for (const Expect& c : writes) Check(FwriteCommand, c);
  const Owned opens[] = {
      {"'x.txt'", 198, ""},
      {"'x.txt', 2", 198, ""},
      {Quoted("x.txt") + ", 4, f", 198, ""},
      {Quoted("x.txt") + ", 2, s", 242, "s"},
      {missing + ", 1, f", 172, ""},
      {missing + ", 3, f", 172, ""},
  };
  for (const Owned& c : opens) Check(FopenCommand, {c.arguments.c_str(), c.error, c.place});
  EXPECT_EQ(error_.message,
            "Cannot open file : " + dir_.File("missing.txt") + " (no such file or directory)");
  Check(FresetCommand, {"2", 248, ""});
  Check(FresetCommand, {"9", 247, ""});
  Check(FcloseCommand, {"9", 247, ""});
}

TEST_F(TextFileCommandsTest, AFailedFlushOnCloseIsAWriteError) {
  ASSERT_TRUE(Run(FopenCommand, "'/dev/full', 2, f"));
  EXPECT_TRUE(Run(FwriteCommand, "f, 'held in the buffer'"));
  Check(FcloseCommand, {"f", 251, ""});
  // The file is gone all the same.
  Check(FcloseCommand, {"f", 247, ""});
  // A line larger than the buffer fails at once.
  ASSERT_TRUE(Run(FopenCommand, "'/dev/full', 2, f"));
  Declare("big", kb::kVarText);
  SetText("big", std::string(70000, 'x'));
  Check(FwriteCommand, {"f, big", 251, ""});
}

TEST_F(TextFileCommandsTest, ReadLnLooksARecordUpByNumberOrText) {
  dir_.Write("prices.txt", "1,Apple,2.5\r\n 2 ,Pear,3\n'k3',Plum,4\rshort\r\n");
  const std::string file = Quoted("prices.txt");
  EXPECT_TRUE(Run(ReadLnCommand, file + ", 1, 2, a, s, b")) << error_.message;
  EXPECT_EQ(Number("a"), 2);
  EXPECT_EQ(Text("s"), "Pear");
  EXPECT_EQ(Number("b"), 3);
  EXPECT_TRUE(Run(ReadLnCommand, file + ", 2, 'Apple', a, s")) << error_.message;
  EXPECT_EQ(Number("a"), 1);
  EXPECT_EQ(Text("s"), "Apple,2.5");
  EXPECT_TRUE(Run(ReadLnCommand, file + ", 1.9, 'k3', t")) << error_.message;
  EXPECT_EQ(Text("t"), "'k3',Plum,4");
  // No match: nothing stored, no error.
  dir_.Write("fruit.txt", "1,Apple\r\n2,Pear\r\n");
  SetText("t", "kept");
  EXPECT_TRUE(Run(ReadLnCommand, Quoted("fruit.txt") + ", 2, 'Kiwi', t")) << error_.message;
  EXPECT_EQ(Text("t"), "kept");
  const Owned cases[] = {
      {file + ", 0, 1, t", 272, ""},
      {file + ", 1000, 1, t", 272, ""},
      {file + ", 3, 9, t", 272, ""},  // "short" has one field
      {Quoted("none.txt") + ", 1, 1, t", 172, ""},
      {"'  ', 1, 1, t", 172, ""},
      {file + ", 1", 198, ""},
  };
  for (const Owned& c : cases) Check(ReadLnCommand, {c.arguments.c_str(), c.error, c.place});
}

// Files from Linux tools are UTF-8, often with a byte order mark; files in
// Windows-1252 (FWRITE's own among them) stay as they are.
TEST_F(TextFileCommandsTest, FreadReadsUtf8AndWindows1252Records) {
  const struct {
    const char* bytes;
    double number;
    const char* text;  // engine text
  } cases[] = {
      {"1,Anna M\xC3\xBCller\r\n", 1, "Anna M\xFCller"},
      {"\xEF\xBB\xBF"
       "2,caf\xC3\xA9 \xE2\x82\xAC\r\n",
       2, "caf\xE9 \x80"},
      {"\xEF\xBB\xBF"
       "3,plain\r\n",
       3, "plain"},
      {"4,Anna M\xFCller \x80\r\n", 4, "Anna M\xFCller \x80"},
  };
  for (const auto& c : cases) {
    dir_.Write("in.txt", c.bytes);
    OpenAs("in.txt", 1);
    EXPECT_TRUE(Run(FreadCommand, "f, e, a, s")) << c.bytes << ": " << error_.message;
    EXPECT_EQ(Number("a"), c.number) << c.bytes;
    EXPECT_EQ(Text("s"), c.text) << c.bytes;
    EXPECT_TRUE(Run(FcloseCommand, "f"));
  }
}

TEST_F(TextFileCommandsTest, FreadRefusesAUtf8CharacterWithoutAWindows1252FormByName) {
  const struct {
    const char* bytes;
    const char* name;
  } cases[] = {
      {"1,\xD0\x96ukov\r\n", "U+0416"},
      {"\xEF\xBB\xBF"
       "1,smile \xF0\x9F\x98\x80\r\n",
       "U+1F600"},
  };
  for (const auto& c : cases) {
    dir_.Write("in.txt", c.bytes);
    OpenAs("in.txt", 1);
    SetText("s", "kept");
    EXPECT_FALSE(Run(FreadCommand, "f, e, a, s"));
    EXPECT_EQ(error_.errorNumber, 250) << c.name;
    EXPECT_NE(error_.message.find(c.name), std::string::npos) << error_.message;
    EXPECT_EQ(Text("s"), "kept");
    EXPECT_TRUE(Run(FcloseCommand, "f"));
  }
}

TEST_F(TextFileCommandsTest, ReadLnLooksUpUtf8RecordsByEngineText) {
  dir_.Write("names.txt",
             "\xEF\xBB\xBF"
             "1,Anna M\xC3\xBCller\r\n2,Ren\xC3\xA9\r\n");
  const std::string file = Quoted("names.txt");
  EXPECT_TRUE(Run(ReadLnCommand, file + ", 1, 1, a, s")) << error_.message;
  EXPECT_EQ(Number("a"), 1);
  EXPECT_EQ(Text("s"), "Anna M\xFCller");
  EXPECT_TRUE(Run(ReadLnCommand, file + ", 2, 'Ren\xE9', a, s")) << error_.message;
  EXPECT_EQ(Number("a"), 2);
  EXPECT_EQ(Text("s"), "Ren\xE9");
}

// FWRITE writes engine text as it is, in Windows-1252, which FREAD reads back.
TEST_F(TextFileCommandsTest, FwriteWritesWindows1252ThatFreadReadsBack) {
  OpenAs("out.txt", 2);
  EXPECT_TRUE(Run(FwriteCommand, "f, 'Anna M\xFCller \x80'")) << error_.message;
  EXPECT_TRUE(Run(FcloseCommand, "f"));
  EXPECT_EQ(ReadAll(dir_.File("out.txt")), "Anna M\xFCller \x80\r\n");
  OpenAs("out.txt", 1);
  EXPECT_TRUE(Run(FreadCommand, "f, e, s")) << error_.message;
  EXPECT_EQ(Text("s"), "Anna M\xFCller \x80");
}

// READLN keeps an index of a file from its first look-up. Every answer
// through it must be the answer of the scan from the start, which
// ReadTextFileRecord gives when handed the file itself.
class ReadLnIndexTest : public TextFileCommandsTest {
 protected:
  struct Key {
    int field;
    std::optional<double> number;  // else `text`
    std::string text;
    const char* names = "a, s, t";
  };
  struct Outcome {
    bool ok;
    int32_t error;
    double a;
    std::string s, t;
    bool operator==(const Outcome&) const = default;
  };
  friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << (o.ok ? "ok" : "failed ") << o.error << " a=" << o.a << " s=" << o.s
               << " t=" << o.t.substr(0, 40);
  }

  void SetUp() override {
    TextFileCommandsTest::SetUp();
    // The fixtures are written moments before they are read: count them as
    // settled so that the index is built, unless a test says otherwise.
    Indexes().settleNs = INT64_MIN / 2;
  }
  TextKeyIndexes& Indexes() { return Backends(kq()).textFiles.keyIndexes; }

  void Reset() {
    SetNumber("a", -1);
    SetText("s", "-");
    SetText("t", "-");
  }
  Outcome Result(bool ok) {
    return {ok, ok ? 0 : error_.errorNumber, Number("a"), Text("s"), Text("t")};
  }
  static std::string Literal(const Key& k) {
    if (k.number) {
      std::ostringstream n;
      n.precision(17);
      n << *k.number;
      return n.str();
    }
    std::string literal(1, '\'');
    literal += k.text;
    literal += '\'';
    return literal;
  }
  Outcome Indexed(const std::string& name, const Key& k) {
    Reset();
    // Appended piece by piece: g++ 12 warns falsely on "'" + ... when inlined.
    std::string arguments(1, '\'');
    arguments += dir_.File(name);
    arguments += "', ";
    arguments += std::to_string(k.field);
    arguments += ", ";
    arguments += Literal(k);
    arguments += ", ";
    arguments += k.names;
    return Result(Run(ReadLnCommand, arguments));
  }
  Outcome Scanned(const std::string& name, const Key& k) {
    Reset();
    // The key as READLN takes it: a number when the literal evaluates as one.
    const std::string literal = Literal(k);
    const ArgView keyArg{literal.data(), static_cast<uint16_t>(literal.size())};
    double number = 0;
    std::string text;
    error_ = kb::tError();
    const bool numeric = EvaluateNumber(kq(), keyArg, context_, number, error_);
    EXPECT_TRUE(numeric || EvaluateText(kq(), keyArg, context_, text, error_));
    error_ = kb::tError();
    TextFile file;
    EXPECT_TRUE(file.Open(dir_.File(name), kTextFileRead));
    const std::string names = k.names;
    const bool ok = ReadTextFileRecord(kq(), names.data(), static_cast<uint16_t>(names.size()),
                                       context_, error_, file, static_cast<uint16_t>(k.field),
                                       number, numeric ? nullptr : &text);
    return Result(ok);
  }
  void ExpectSameAnswers(const std::string& name, const std::vector<Key>& keys) {
    for (const Key& k : keys) {
      SCOPED_TRACE(std::to_string(k.field) + ", " + Literal(k));
      const Outcome scanned = Scanned(name, k);
      EXPECT_EQ(Indexed(name, k), scanned);
      // Asked again, now from the index that the first look-up left.
      EXPECT_EQ(Indexed(name, k), scanned);
    }
  }
  // A text key's record, or a number key's.
  static Key T(int field, std::string text) { return {field, std::nullopt, std::move(text)}; }
  static Key N(int field, double number) { return {field, number, ""}; }
};

TEST_F(ReadLnIndexTest, AnswersAsTheScanDoesForEveryKindOfLine) {
  const std::string lines =
      "1,Apple,2.5\r\n"
      " 2 ,Pear,3\n"
      "'k3',Plum,4\r"
      "2,Second pear,5\r\n"  // a second 2: the first one is found
      "\"Pear\",q,6\r\n"
      "pear,lower,7\r\n"
      "2.0,float two,8\r\n"
      "-0,minus zero,9\r\n"
      "0,zero,10\r\n"
      "\t 3\t,tabbed,11\n\r"  // LF then CR: an empty line follows
      "'a,b',quoted comma,12\r\n"
      "a,b,unquoted\r\n" +
      std::string(kTextRecordMax, 'x') + "yy,cut,13\r\n" +  // read as two records
      "1e3,exponent,14\r\n"
      "  ,blank,15\r\n"
      "short\r\n"
      "9,after short,16\r\n"
      "last,no line end";
  dir_.Write("keys.txt", lines);
  ExpectSameAnswers("keys.txt", {
                                    N(1, 2),
                                    N(1, 2.0),
                                    T(1, "2"),
                                    T(1, "2.0"),
                                    T(1, "k3"),

                                    T(1, "Pear"),
                                    T(1, "pear"),
                                    T(1, "PEAR"),
                                    N(1, 0),
                                    N(1, -0.0),
                                    T(1, "-0"),
                                    T(1, ""),
                                    T(1, "a,b"),
                                    T(1, "a"),
                                    T(1, "yy"),
                                    T(1, "x"),
                                    N(1, 1000),
                                    T(1, "1e3"),
                                    N(1, 9),
                                    T(1, "last"),
                                    N(1, 99),
                                    T(1, "Kiwi"),
                                    T(2, "Pear"),
                                    T(2, "Plum"),
                                    T(2, " 3"),
                                    T(2, "3"),
                                    N(2, 3),
                                    T(2, "cut"),
                                    T(2, "after short"),
                                    T(2, "no line end"),
                                    T(2, "none"),
                                    N(3, 3),
                                    N(3, 2.5),
                                    N(3, 12),
                                    N(3, 16),
                                    {1, 2, "", "a, s"},
                                    {1, std::nullopt, "k3", "a"},  // 'k3' is no number: 250
                                });
}

TEST_F(ReadLnIndexTest, AnswersFollowTheFileWhenItChanges) {
  const std::vector<Key> keys = {N(1, 1), N(1, 2), N(1, 3), T(2, "b"), T(2, "c"), N(1, 4)};
  dir_.Write("f.txt", "1,a\r\n2,b\r\n3,c\r\n");
  ExpectSameAnswers("f.txt", keys);
  // Rewritten with the same size: the record at an indexed offset no longer
  // holds its key.
  dir_.Write("f.txt", "3,a\r\n1,c\r\n2,b\r\n");
  ExpectSameAnswers("f.txt", keys);
  // Rewritten with another size, and appended to.
  dir_.Write("f.txt", "2,x\r\n1,y\r\n");
  ExpectSameAnswers("f.txt", keys);
  { std::ofstream(dir_.File("f.txt"), std::ios::app | std::ios::binary) << "4,d\r\n2,b\r\n"; }
  ExpectSameAnswers("f.txt", keys);
  // The same size again, the change only in records before the indexed
  // ones: only the stamp can tell, so it changes after a clock tick.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  dir_.Write("f.txt", "1,b\r\n2,y\r\n4,d\r\n2,b\r\n");
  ExpectSameAnswers("f.txt", keys);
}

TEST_F(ReadLnIndexTest, TheEnginesOwnWritesReachTheAnswers) {
  const std::vector<Key> keys = {N(1, 1), N(1, 2), N(1, 3), T(2, "b"), T(2, "z")};
  dir_.Write("f.txt", "1,a\r\n2,b\r\n");
  ExpectSameAnswers("f.txt", keys);
  // Appending: the line waits in the buffer until the close.
  OpenAs("f.txt", 3);
  ASSERT_TRUE(Run(FwriteCommand, "f, '3,b'"));
  ExpectSameAnswers("f.txt", keys);
  ASSERT_TRUE(Run(FcloseCommand, "f"));
  ExpectSameAnswers("f.txt", keys);
  // Rewritten through FOPEN at once, with the same size: a stamp taken from a
  // coarse clock may not change, the engine's own write still counts.
  OpenAs("f.txt", 2);
  ExpectSameAnswers("f.txt", keys);  // emptied
  ASSERT_TRUE(Run(FwriteCommand, "f, '2,z'"));
  ASSERT_TRUE(Run(FwriteCommand, "f, '1,b'"));
  ASSERT_TRUE(Run(FwriteCommand, "f, '3,a'"));
  ASSERT_TRUE(Run(FcloseCommand, "f"));
  ExpectSameAnswers("f.txt", keys);
  ASSERT_TRUE(Run(FopenCommand, Quoted("f.txt") + ", 2, f"));
  ASSERT_TRUE(Run(FwriteCommand, "f, '3,a'"));
  ASSERT_TRUE(Run(FresetCommand, "f"));
  // The record at b's indexed offset is unchanged; b now comes first before it.
  ASSERT_TRUE(Run(FwriteCommand, "f, '2,b'"));
  ASSERT_TRUE(Run(FwriteCommand, "f, '1,b'"));
  ASSERT_TRUE(Run(FwriteCommand, "f, '3,a'"));
  ASSERT_TRUE(Run(FcloseCommand, "f"));
  ExpectSameAnswers("f.txt", keys);
}

TEST_F(ReadLnIndexTest, KeepsIndexesOfSettledFilesWithinBounds) {
  dir_.Write("f.txt", "1,a\r\n2,b\r\n");
  // A file changed moments ago is scanned, not indexed: it may change again
  // within the same timestamp.
  Indexes().settleNs = 2'000'000'000;
  EXPECT_EQ(Indexed("f.txt", N(1, 2)).s, "b");
  EXPECT_TRUE(Indexes().indexes.empty());
  Indexes().settleNs = INT64_MIN / 2;
  EXPECT_EQ(Indexed("f.txt", N(1, 2)).s, "b");
  EXPECT_EQ(Indexed("f.txt", T(2, "a")).a, 1);  // another field, another index
  EXPECT_EQ(Indexes().indexes.size(), 2u);
  // One index a file per field and key kind; the least recently used go.
  for (size_t i = 0; i < kTextKeyIndexMaxFiles + 3; ++i) {
    const std::string name = std::to_string(i) + ".txt";
    dir_.Write(name, "1,a\r\n");
    EXPECT_EQ(Indexed(name, N(1, 1)).s, "a");
  }
  EXPECT_EQ(Indexes().indexes.size(), kTextKeyIndexMaxFiles);
  EXPECT_EQ(Indexed("f.txt", N(1, 1)).s, "a");  // built again
  // A reset or unload drops them all.
  CloseAllTextFiles(kq());
  EXPECT_TRUE(Indexes().indexes.empty());
}

}  // namespace
}  // namespace kq::commands
