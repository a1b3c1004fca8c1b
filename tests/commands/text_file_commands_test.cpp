// FOPEN, FCLOSE, FRESET, FREAD, FWRITE and READLN over the expression
// application, with files in a temporary folder.
#include "server/commands/text_file_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "server/commands/text_files.h"
#include "tests/commands/command_handler_fixture.h"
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
  EXPECT_EQ(error_.message, "Cannot open file : " + dir_.File("missing.txt"));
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

}  // namespace
}  // namespace kq::commands
