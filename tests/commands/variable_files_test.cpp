// WRITEVARIABLES and READVARIABLES: the line format byte for byte, round
// trips of awkward texts, and the status item's outcomes.
#include "server/commands/variable_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "server/kb/values/item_operations.h"
#include "tests/commands/command_handler_fixture.h"
#include "tests/support/temp_dir.h"

namespace kq::commands {
namespace {

// Binary mode keeps CR and LF as they are on disk, which the byte comparisons below depend on. A
// file that cannot be opened gives an empty string instead of an error, so it shows up as a
// mismatch in the caller.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(VariableFileFormat, TypeWordsAndCodes) {
  // The argument is a mask in which several bits may be set; the list bit wins over the object and
  // numeric bits beside it. A mask with just the variable bit has no word, and such items are
  // written with empty parentheses.
  EXPECT_EQ(VariableTypeName(kb::kTypeObject | kb::kTypeList | kb::kTypeNumeric), "LIST");
  EXPECT_EQ(VariableTypeName(kb::kTypeArray | kb::kTypeTextArray), "STRING_ARRAY");
  EXPECT_EQ(VariableTypeName(kb::kTypeVariable), "");
  // A code is a bit position, so shifting 1 by it must give a mask that maps back to the same
  // word.
  for (const char* word : {"LIST", "BOOLEAN", "NUMERIC", "DATE", "NUMERIC_ARRAY", "STRING_ARRAY"})
    EXPECT_EQ(VariableTypeName(1u << VariableTypeCode(word)), word);
  // Code 0 means the word is unknown. The match is case-sensitive, so "list" does not pass for
  // "LIST".
  EXPECT_EQ(VariableTypeCode("list"), 0);
  EXPECT_EQ(VariableTypeCode(""), 0);
}

TEST(VariableFileFormat, EscapesKeepEveryLineBreakAndBackslash) {
  // CR LF, a lone CR and a lone LF need three different escapes, or the reader could not tell
  // which break stood in the text. Pairs are matched from the left: LF CR LF becomes \l then \n.
  // Doubling the backslash keeps a literal backslash followed by n apart from an escaped break.
  struct Case {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a\\b", "a\\\\b"},
      {"one\r\ntwo", "one\\ntwo"},
      {"cr\ronly", "cr\\ronly"},
      {"lf\nonly", "lf\\lonly"},
      {"\n\r\n", "\\l\\n"},
      {"\\n is not a break", "\\\\n is not a break"},
      {"(x, \"y\")", "(x, \"y\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeVariableText(c.text), c.escaped) << c.text;
    EXPECT_EQ(UnescapeVariableText(c.escaped), c.text) << c.text;
  }
  // Backslashes the writer never makes stay as they are.
  EXPECT_EQ(UnescapeVariableText("a\\qb\\"), "a\\qb\\");
}

TEST(VariableFileFormat, TheTypePartIsOnlyTrailingAndOutsideQuotes) {
  // A comma inside brackets does not end the name, so Grid[1,2] stays whole. The type part needs
  // its own comma, parentheses at the very end and a word without blanks. Counting quotes is not
  // enough: the third quote in "5" pipe" stands right before the comma and ends the value, while
  // "open,(LIST) is never closed and keeps the parentheses as value. With an empty value one comma
  // serves both parts, as in Size,(NUMERIC).
  struct Case {
    const char* line;
    bool split;
    const char* name;
    const char* value;
    bool typed;
    const char* word;
  } cases[] = {
      {"Size,3.00,(NUMERIC)", true, "Size", "3.00", true, "NUMERIC"},
      {"Note,\"a (b) c\",()", true, "Note", "\"a (b) c\"", true, ""},
      {"Note,\"x,(LIST)\"", true, "Note", "\"x,(LIST)\"", false, ""},
      {"Note,\"open,(LIST)", true, "Note", "\"open,(LIST)", false, ""},
      {"Note,\"5\" pipe\",(STRING_ARRAY)", true, "Note", "\"5\" pipe\"", true, "STRING_ARRAY"},
      {"Grid[1,2],1.5,(NUMERIC_ARRAY)", true, "Grid[1,2]", "1.5", true, "NUMERIC_ARRAY"},
      {"Extras,\"Roof\",\"Tow\"", true, "Extras", "\"Roof\",\"Tow\"", false, ""},
      {"Extras,", true, "Extras", "", false, ""},
      {"Size,(NUMERIC)", true, "Size", "", true, "NUMERIC"},
      {"Size,f(x)", true, "Size", "f(x)", false, ""},
      {"Size,1,(A B)", true, "Size", "1,(A B)", false, ""},
      {"NoComma", false, "", "", false, ""},
      {"NoComma(LIST)", false, "", "", false, ""},
  };
  for (const Case& c : cases) {
    VariableLine parts;
    EXPECT_EQ(SplitVariableLine(c.line, parts), c.split) << c.line;
    // After a failed split the contents of parts are not specified here, so the row ends.
    if (!c.split) continue;
    EXPECT_EQ(parts.name, c.name) << c.line;
    EXPECT_EQ(parts.value, c.value) << c.line;
    EXPECT_EQ(parts.typed, c.typed) << c.line;
    EXPECT_EQ(parts.typeWord, c.word) << c.line;
  }
}

TEST(VariableFileFormat, SelectedValuesSplitOnlyOutsideQuotes) {
  using V = std::vector<std::string_view>;
  // Pieces keep their quotes and outer blanks; taking those off is the job of
  // UnquoteVariableValue. Either quote character protects the commas inside it.
  EXPECT_EQ(SplitSelectedValues("\"a\",\"b, c\",'d,e', f"),
            (V{"\"a\"", "\"b, c\"", "'d,e'", " f"}));
  // Empty text gives one empty piece, not an empty vector.
  EXPECT_EQ(SplitSelectedValues(""), V{""});
  EXPECT_EQ(UnquoteVariableValue("  \" x \" "), " x ");  // blanks inside quotes are the value's
  // Quotes come off as a matching pair; a value that opens with one kind and ends with the other
  // is left alone.
  EXPECT_EQ(UnquoteVariableValue("'y\""), "'y\"");
}

// Runs both commands against one file, vars.txt, in a directory that belongs to the fixture.
// GoogleTest builds a new fixture object for each test, so no file carries over from one test to
// the next.
class VariableFilesTest : public testing::CommandHandlerTest {
 protected:
  // The date format is fixed because dates are written in the current locale's short form, and the
  // expected bytes contain one. The old settings are saved before the change so that TearDown can
  // put them back.
  void SetUp() override {
    CommandHandlerTest::SetUp();
    saved_ = platform::CurrentLocale();
    platform::LocaleSettings l = saved_;
    l.shortDateFormat = "dd/MM/yyyy";
    platform::SetCurrentLocale(l);
    Declare("st", kb::kVarNumber);
    Declare("n", kb::kVarNumber);
    Declare("memo", kb::kVarText);
  }
  void TearDown() override {
    platform::SetCurrentLocale(saved_);
    CommandHandlerTest::TearDown();
  }
  std::string File() { return "'" + dir_.File("vars.txt") + "'"; }
  bool Write(const std::string& items) { return Run(WriteVariablesCommand, File() + ", " + items); }
  // Replaces the file with the given bytes and reads it. With st as status item a bad line is
  // reported there and the command succeeds; without it the same line makes the command fail.
  bool Read(const std::string& bytes, bool withStatus = true) {
    dir_.Write("vars.txt", bytes);
    return Run(ReadVariablesCommand, File() + (withStatus ? ", st" : ""));
  }
  std::string Written() { return ReadAll(dir_.File("vars.txt")); }

  kq::testing::TempDir dir_;
  platform::LocaleSettings saved_;
};

TEST_F(VariableFilesTest, LinesOfEveryKindByteForByte) {
  SetNumber("Size", 3);
  Select("Car", "Red");
  kb::SetNumericValue(kq(), Ref("When"), true, false, 45657);  // 31/12/2024
  SetText("Note[1,1]", "abc");
  SetNumber("Grid[2,1]", 1.5);
  SetNumber("Nums[3,1]", -2);
  SetText("memo", "say \"hi\"");
  SetNumber("n", 0.125);
  ASSERT_TRUE(Write("Size, Car, Extras, When, Note[1,1], Grid[2,1], Nums[3,1], memo, n"))
      << error_.message;
  // Decimals depend on the item: 3 in Size gives 3.00, -2 in Nums gives -2.0 and 0.125 in the
  // plain variable n gives eight places. Extras has nothing selected and gets neither value nor
  // type part. Quotes inside memo are not escaped, so the reader has to find the outer pair by
  // position.
  EXPECT_EQ(Written(),
            "Size,3.00,(NUMERIC)\r\n"
            "Car,\"Red\",(LIST)\r\n"
            "Extras,\r\n"
            "When,31/12/2024,(DATE)\r\n"
            "Note[1,1],\"abc\",(STRING_ARRAY)\r\n"
            "Grid[2,1],1.5,(NUMERIC_ARRAY)\r\n"
            "Nums[3,1],-2.0,(NUMERIC_ARRAY)\r\n"
            "memo,\"say \"hi\"\",()\r\n"
            "n,0.12500000,()\r\n");

  kb::TValueList list;
  list.mode = kb::kValueListNames;
  kb::AddToValueList(list, 0, "Roof", 0);
  kb::AddToValueList(list, 0, "Rack", 0);
  // The list is freed before the write, so the selected values must not depend on it any more. The
  // write then replaces the earlier nine lines instead of adding to them.
  kb::AssignUSCValues(kq(), Ref("Extras"), list, true);
  kb::FreeValueList(list);
  ASSERT_TRUE(Write("Extras"));
  EXPECT_EQ(Written(), "Extras,\"Roof\",\"Rack\"\r\n");
}

TEST_F(VariableFilesTest, WrittenValuesReadBackUnchanged) {
  const std::string awkward = "back\\slash\r\nline (two)\rcr\nlf, \"q\" \\n";
  SetText("memo", awkward);
  SetText("Note[1,1]", "f(x), y\r\nz\\");
  SetNumber("Size", 12.5);
  Select("Car", "Blue");
  kb::TValueList list;
  list.mode = kb::kValueListNames;
  kb::AddToValueList(list, 0, "Tow", 0);
  kb::AddToValueList(list, 0, "Rack", 0);
  kb::AssignUSCValues(kq(), Ref("Extras"), list, true);
  kb::FreeValueList(list);
  SetNumber("Grid[1,2]", 7.5);
  ASSERT_TRUE(Write("memo, Note[1,1], Size, Car, Extras, Grid[1,2]")) << error_.message;
  const std::string file = Written();
  // Six items make six line feeds. The breaks inside memo and Note[1,1] must be escaped, otherwise
  // the count would be higher and the reader would see broken lines.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 6) << file;

  // Old values are wiped or overwritten with different ones, so an item the reader skips cannot
  // pass by still holding its value.
  kb::ClearAllValues(kq(), false);
  SetText("memo", "");
  SetText("Note[1,1]", "");
  SetNumber("Grid[1,2]", 0);
  // Calls the command directly because Read would overwrite the file that was just written.
  ASSERT_TRUE(Run(ReadVariablesCommand, File() + ", st")) << error_.message;
  EXPECT_EQ(Number("st"), 0);
  EXPECT_EQ(Text("memo"), awkward);
  EXPECT_EQ(Text("Note[1,1]"), "f(x), y\r\nz\\");
  EXPECT_EQ(Number("Size"), 12.5);
  EXPECT_EQ(Text("Car"), "Blue");
  EXPECT_EQ(Selected("Extras"), "Tow,Rack");
  EXPECT_EQ(Number("Grid[1,2]"), 7.5);
}

TEST_F(VariableFilesTest, BlanksInsideQuotesReadBackAsWritten) {
  // The writer quotes texts as they are; the reader must not trim what the
  // quotes hold.
  for (const char* text : {"  a b  ", " caf\xE9 ", "x  ", "\t\tindent", " ", "\"  \""}) {
    // The same text goes through a plain variable and an array element, whose lines end in
    // different type parts. The last text is itself quoted, so its line holds two quotes on either
    // side, and the reader may strip just the outer pair.
    SetText("memo", text);
    SetText("Note[1,1]", text);
    ASSERT_TRUE(Write("memo, Note[1,1]")) << error_.message;
    SetText("memo", "");
    SetText("Note[1,1]", "");
    ASSERT_TRUE(Run(ReadVariablesCommand, File() + ", st")) << error_.message;
    EXPECT_EQ(Number("st"), 0) << text;
    EXPECT_EQ(Text("memo"), text) << Written();
    EXPECT_EQ(Text("Note[1,1]"), text) << Written();
  }
}

TEST_F(VariableFilesTest, TheStatusItemTellsTheLineThatFailed) {
  struct Case {
    const char* what;
    const char* bytes;
    double status;  // with a status item
    int32_t error;  // without one
    const char* message;
  } cases[] = {
      {"all read", "Size,1.00,(NUMERIC)\r\n\r\nCar,\"Green\",(LIST)\r\n", 0, 0, ""},
      {"unknown name", "Nope,1\r\nSize,2\r\n", 1, 250, "Error in input file data"},
      {"type mismatch", "Size,3,(LIST)\r\n", 1, 250, "Error in input file data"},
      {"unknown word", "Size,3,(WHATEVER)\r\n", 1, 250, "Error in input file data"},
      {"no number", "Size,x1\r\n", 1, 250, "Error in input file data"},
      {"unknown value", "Car,\"Mauve\"\r\n", 1, 250, "Error in input file data"},
      {"no comma", "Size,4\r\n\r\nSize\r\nSize,9\r\n", 3, 245, "Invalid entry in file (field 3)"},
      {"too long", "Size,1234567890123456789012345678901234567890123\r\n", 1, 245,
       "Invalid entry in file (field 1)"},
      {"outside the array", "Grid[9,9],1\r\n", 1, 245, "Invalid entry in file (field 1)"},
      {"LF lines", "Size,5\nCar,Red\n\nNope,1\n", 4, 250, "Error in input file data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A value no case expects, so a status that was never stored is noticed.
    SetNumber("st", -9);
    EXPECT_TRUE(Read(c.bytes)) << error_.message;
    EXPECT_EQ(Number("st"), c.status);
    // The same bytes without a status item: the command now fails exactly when the row has an
    // error number.
    const bool ok = Read(c.bytes, false);
    EXPECT_EQ(ok, c.error == 0);
    if (!ok) {
      EXPECT_EQ(error_.errorNumber, c.error);
      EXPECT_EQ(error_.message, c.message);
    }
  }
}

TEST_F(VariableFilesTest, RecoverableErrorsStillStoreWhatConverts) {
  ASSERT_TRUE(Read("Nope,1\r\nSize,3,(LIST)\r\nCar,'Green'\r\nmemo,x\\ny\r\nExtras,\r\n"));
  EXPECT_EQ(Number("st"), 2);
  EXPECT_EQ(Number("Size"), 3);  // stored despite the wrong type word
  EXPECT_EQ(Text("Car"), "Green");
  EXPECT_EQ(Text("memo"), "x\r\ny");
  // A line cut short by a stop keeps what came before it.
  ASSERT_TRUE(Read("Size,8\r\nGrid[9,9],1\r\nSize,9\r\n"));
  EXPECT_EQ(Number("st"), 2);
  EXPECT_EQ(Number("Size"), 8);
  // A line longer than the reader takes is an error of that line only.
  ASSERT_TRUE(Read("memo,\"" + std::string(kVariableLineMax, 'x') + "\"\r\nSize,4\r\n"));
  EXPECT_EQ(Number("st"), 1);
  EXPECT_EQ(Number("Size"), 4);
}

TEST_F(VariableFilesTest, FilesAndItemsThatCannotBeUsed) {
  const std::string missing = "'" + dir_.File("none.txt") + "'";
  // With a status item a file that cannot be opened is reported as -1, which no line number can
  // be, and the command succeeds.
  EXPECT_TRUE(Run(ReadVariablesCommand, missing + ", st"));
  EXPECT_EQ(Number("st"), -1);
  Check(ReadVariablesCommand, {(missing).c_str(), 172, ""});
  EXPECT_EQ(error_.message,
            "Cannot open file : " + dir_.File("none.txt") + " (no such file or directory)");
  // The status item is checked before the file is opened: although the file is missing, a text
  // variable gives 242 and an undeclared name 199, not 172. The concatenated strings live until
  // the end of the full expression, so their c_str() pointers hold during the call.
  Check(ReadVariablesCommand, {(missing + ", memo").c_str(), 242, "memo"});
  Check(ReadVariablesCommand, {(missing + ", nope").c_str(), 199, "nope"});

  const std::string file = File();
  Check(WriteVariablesCommand, {"'x.txt'", 198, ""});
  Check(WriteVariablesCommand, {("'" + dir_.path() + "/no/such/x.txt', Size").c_str(), 246, ""});
  // Items are resolved one by one while writing, so the bad second name is found after the line
  // for Size is out. Size has no value yet, which leaves the value empty but keeps the type word.
  Check(WriteVariablesCommand, {(file + ", Size, nope").c_str(), 199, "nope"});
  EXPECT_EQ(Written(), "Size,,(NUMERIC)\r\n");  // lines before the failure stay
  Check(WriteVariablesCommand, {(file + ", Twice").c_str(), 223, "Twice"});
  Check(WriteVariablesCommand, {(file + ", Grid[3,1]").c_str(), 197, "Grid[3,1]"});
  // A blank separates the file from a single item.
  SetNumber("Size", 2);
  EXPECT_TRUE(Run(WriteVariablesCommand, file + " Size")) << error_.message;
  EXPECT_EQ(Written(), "Size,2.00,(NUMERIC)\r\n");
}

}  // namespace
}  // namespace kq::commands
