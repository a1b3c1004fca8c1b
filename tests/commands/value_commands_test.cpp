// The value, text, date and list commands over the expression application.
#include "server/commands/value_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/locale_settings.h"
#include "server/inference/hierarchy_log.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/random_source.h"
#include "tests/commands/command_handler_fixture.h"

namespace kq::commands {
namespace {

using testing::Expect;
using testing::Handler;

// Runs the command handlers on argument strings and checks both the error they report and what
// they stored. Most tests walk a table: a row gives the arguments, the error number and the part
// of the arguments it points at, and the targets are read back afterwards, so a refused command is
// also seen to leave them alone. Some tables set the start value anew for each row, while in
// others a row builds on the one before, so their order counts. The locale is shared by the whole
// process, so the fixture saves it before each test and puts it back afterwards.
class ValueCommandsTest : public testing::CommandHandlerTest {
 protected:
  void SetUp() override {
    CommandHandlerTest::SetUp();
    saved_ = platform::CurrentLocale();
  }
  void TearDown() override {
    platform::SetCurrentLocale(saved_);
    CommandHandlerTest::TearDown();
  }
  void UseLocale(char decimal, const std::string& timeFormat = "hh:nn:ss") {
    // Starts from the saved locale, not the current one, so a second call in a test inherits
    // nothing from the first.
    platform::LocaleSettings l = saved_;
    l.decimalSeparator = decimal;
    // The two separators must differ, so a decimal comma takes the point for thousands and any
    // other decimal sign takes the comma.
    l.thousandSeparator = decimal == ',' ? '.' : ',';
    l.longTimeFormat = timeFormat;
    l.shortDateFormat = "dd/MM/yyyy";
    platform::SetCurrentLocale(l);
  }
  bool Known(const std::string& name) { return kb::IsItemKnown(kq(), Ref(name)); }

  platform::LocaleSettings saved_;
};

TEST(DecimalConversion, GivesTheFirstPositionThatIsNoPartOfANumber) {
  // Position 0 means the whole text was read. Otherwise it counts from 1 and may lie one past the
  // end: "12x" stops at 3 with 12 read, and "-" gives 2 with nothing read. An exponent without
  // digits leaves the number before it, so "1e" gives 1 at position 3.
  struct Case {
    const char* text;
    int32_t position;
    double value;
  } cases[] = {
      {"12", 0, 12},    {"12x", 3, 12}, {"-2.5", 0, -2.5}, {".5", 0, 0.5}, {"5.", 0, 5},
      {"1E3", 0, 1000}, {"1e", 3, 1},   {"1e+", 4, 1},     {"", 1, 0},     {"-", 2, 0},
      {"x1", 1, 0},     {"1 2", 2, 1},  {"2,5", 2, 2},
  };
  for (const Case& c : cases) {
    // No row expects -1, so the rows that expect 0 show that the value is written even when
    // nothing could be read.
    double value = -1;
    EXPECT_EQ(ConvertDecimal(c.text, value), c.position) << c.text;
    EXPECT_DOUBLE_EQ(value, c.value) << c.text;
  }
}

TEST_F(ValueCommandsTest, ValReportsTheErrorPositionOrFails) {
  Declare("n", kb::kVarNumber);
  Declare("e", kb::kVarNumber);
  Declare("s", kb::kVarText);
  // With a third argument a bad text is no error, and its position goes to e; without one the same
  // text fails with 202. In "'1', n, s" the wrong type of s leaves n at -1, so both targets are
  // checked before anything is stored. "'7' + '5'" is joined to 75 before it is converted.
  struct Case {
    Expect expect;
    double number;    // n afterwards
    double position;  // e afterwards (-1: not touched)
  } cases[] = {
      {{"'12x', n, e", 0, ""}, 12, 3},
      {{"'12x', n", 202, "'12x'"}, 12, -1},  // the number stays stored
      {{"'  7.25 ', n, e", 0, ""}, 7.25, 0},
      {{"'7' + '5', n", 0, ""}, 75, -1},
      {{"'1', s", 242, "s"}, -1, -1},
      {{"'1', n, s", 242, "s"}, -1, -1},
      {{"'1'", 198, ""}, -1, -1},
  };
  for (const Case& c : cases) {
    // -1 marks a variable as untouched, since no row stores that value.
    SetNumber("n", -1);
    SetNumber("e", -1);
    Check(ValCommand, c.expect);
    EXPECT_DOUBLE_EQ(Number("n"), c.number) << c.expect.arguments;
    EXPECT_DOUBLE_EQ(Number("e"), c.position) << c.expect.arguments;
  }
}

TEST_F(ValueCommandsTest, CommaLocaleValAcceptsBothAndStrWritesAPoint) {
  UseLocale(',');
  Declare("n", kb::kVarNumber);
  Declare("s", kb::kVarText);
  for (const char* args : {"'2,5', n", "'2.5', n"}) {
    // Cleared each time, so the second spelling cannot pass on the 2.5 left by the first.
    SetNumber("n", 0);
    ASSERT_TRUE(Run(ValCommand, args)) << args << ": " << error_.message;
    EXPECT_DOUBLE_EQ(Number("n"), 2.5) << args;
  }
  SetNumber("Size", 2.5);
  std::string shown;
  ASSERT_TRUE(Str("Size", shown));
  // Makes sure the item is really shown with a comma; otherwise the replacement below would change
  // nothing and the comparison with STR would prove little.
  ASSERT_NE(shown.find(','), std::string::npos) << shown;
  ASSERT_TRUE(Run(StrCommand, "Size, s")) << error_.message;
  // The expected text is made from the shown one, so the test does not depend on how many decimals
  // Size displays.
  std::replace(shown.begin(), shown.end(), ',', '.');
  EXPECT_EQ(Text("s"), shown);
  EXPECT_FALSE(Run(StrCommand, "1, n"));
  EXPECT_EQ(error_.errorNumber, 241);
}

TEST_F(ValueCommandsTest, TextEditing) {
  Declare("s", kb::kVarText);
  Declare("n", kb::kVarNumber);
  // PAD cuts its length, so 4.9 pads to 4, while COPY rounds its start: 2.5 becomes 2 and 3.5
  // becomes 4. A COPY start below 1 counts as 1 with the length kept, so -3, 2 gives "ab", and a
  // start past the end stores an empty text. Numbers too large to convert fail with 197 and leave
  // s alone.
  struct Case {
    const char* start;  // s before
    Handler handler;
    Expect expect;
    const char* after;  // s afterwards
  } cases[] = {
      {"abc", PadCommand, {"s, 5", 0, ""}, "abc  "},
      {"abc", PadCommand, {"s, 2", 0, ""}, "abc"},
      {"abc", PadCommand, {"s, 4.9", 0, ""}, "abc "},  // truncated
      {"abc", PadCommand, {"s, 1e300", 197, "1e300"}, "abc"},
      {"abc", PadCommand, {"n, 5", 241, "n"}, "abc"},
      {"abc", CopyCommand, {"'abcdef', 2.5, 2, s", 0, ""}, "bc"},  // halves to even
      {"abc", CopyCommand, {"'abcdef', 3.5, 2, s", 0, ""}, "de"},
      {"abc", CopyCommand, {"'abcdef', -3, 2, s", 0, ""}, "ab"},
      {"abc", CopyCommand, {"'abcdef', 5, 10, s", 0, ""}, "ef"},
      {"abc", CopyCommand, {"'abcdef', 9, 1, s", 0, ""}, ""},
      {"abc", CopyCommand, {"'abcdef', 1e20, 1, s", 197, "1e20"}, "abc"},
      {"abc", CopyCommand, {"'abcdef', 1, 2", 198, ""}, "abc"},
      {"Mixed ä 1", UpcaseCommand, {"s", 0, ""}, "MIXED ä 1"},  // a-z only
      {" \t x y \r\n", UnpadCommand, {" s ", 0, ""}, "x y"},
      {"old", ConcatCommand, {"s, 'a', 2, 'c'", 0, ""}, "a2c"},
      {"old", ConcatCommand, {"s 'a' + 'b'", 0, ""}, "ab"},  // blank after the variable
      {"old", ConcatCommand, {"n, 'a'", 241, "n"}, "old"},
  };
  for (const Case& c : cases) {
    // Set anew for every row, also where the target is n, so a refused command can be seen to
    // leave s as it was.
    SetText("s", c.start);
    Check(c.handler, c.expect);
    EXPECT_EQ(Text("s"), c.after) << c.expect.arguments;
  }
  // A text array cell holds at most its length: PAD beyond it is refused.
  SetText("Labels[1,1]", "ab");
  // The cells hold five characters: 6 is refused outright, while 5 adds three blanks to "ab".
  Check(PadCommand, {"Labels[1,1], 6", 197, "6"});
  Check(PadCommand, {"Labels[1,1], 5", 0, ""});
  EXPECT_EQ(Text("Labels[1,1]"), "ab   ");
}

TEST_F(ValueCommandsTest, LengthAndPosition) {
  Declare("n", kb::kVarNumber);
  Declare("s", kb::kVarText);
  // POS counts from 1 and stores 0 both for a text not found and for an empty search text. LENGTH
  // evaluates its expression first, so 'abc' + 'de' gives 5.
  struct Case {
    Handler handler;
    Expect expect;
    double stored;
  } cases[] = {
      {PosCommand, {"'x', 'abc', n", 0, ""}, 0},    {PosCommand, {"'b', 'abc', n", 0, ""}, 2},
      {PosCommand, {"'B', 'abc', n", 0, ""}, 0},  // letter case counts
      {PosCommand, {"'', 'abc', n", 0, ""}, 0},     {PosCommand, {"'b', 'abc', s", 242, "s"}, -1},
      {PosCommand, {"'b' 'abc' n", 0, ""}, 2},  // blanks separate as well
      {PosCommand, {"'b'", 198, ""}, -1},           {LengthCommand, {"'abc' + 'de', n", 0, ""}, 5},
      {LengthCommand, {"'', n", 0, ""}, 0},         {GetDistOptModeCommand, {"n", 0, ""}, 1},
      {GetDistOptModeCommand, {"s", 242, "s"}, -1},
  };
  for (const Case& c : cases) {
    // Tells a stored 0 from a variable that was never written, as in the refused rows.
    SetNumber("n", -1);
    Check(c.handler, c.expect);
    EXPECT_DOUBLE_EQ(Number("n"), c.stored) << c.expect.arguments;
  }
}

TEST_F(ValueCommandsTest, TimeAndDateReadTheClock) {
  // 31 December 2020, five minutes and three seconds past nine.
  const double day = 44196;
  // The whole part is the day and the fraction the time: 9:05:03 is 32703 of the 86400 seconds of
  // a day.
  testing::FixedClock clock(day + (9 * 3600 + 5 * 60 + 3) / 86400.0);
  Declare("s", kb::kVarText);
  Declare("n", kb::kVarNumber);
  // Sets the formats explicitly, so the expected texts do not depend on the machine's own
  // settings.
  UseLocale('.');
  ASSERT_TRUE(Run(TimeCommand, "s")) << error_.message;
  EXPECT_EQ(Text("s"), "09:05:03");
  UseLocale(',', "hh.nn.ss");
  ASSERT_TRUE(Run(TimeCommand, "s"));
  EXPECT_EQ(Text("s"), "09.05.03");
  Check(TimeCommand, {"n", 241, "n"});

  ASSERT_TRUE(Run(DateCommand, "n"));
  // A number variable gets the day alone; the clock's time fraction is dropped.
  EXPECT_DOUBLE_EQ(Number("n"), day);
  ASSERT_TRUE(Run(DateCommand, "s"));
  EXPECT_EQ(Text("s"), "31/12/2020");
  Check(DateCommand, {"Car", 201, "Car"});
}

TEST_F(ValueCommandsTest, InitArrayFillsEveryCellOrClearsAllArrays) {
  // One cell of each array gets a value beforehand, so the fill has something old to replace.
  SetText("Ten[4]", "x");
  SetNumber("Nums[2]", 5);
  // Without a value the cells are filled with empty text, which counts as known and so differs
  // from a cleared cell.
  ASSERT_TRUE(Run(InitArrayCommand, "Ten"));
  for (int row = 1; row <= 10; ++row) {
    const std::string cell = "Ten[" + std::to_string(row) + "]";
    EXPECT_TRUE(Known(cell)) << cell;
    EXPECT_EQ(Text(cell), "") << cell;
  }
  // A text array takes the value cut to its cells' length, over both
  // dimensions.
  ASSERT_TRUE(Run(InitArrayCommand, "Labels, 'abc' + 'defgh'")) << error_.message;
  for (int row = 1; row <= 2; ++row)
    for (int column = 1; column <= 3; ++column)
      EXPECT_EQ(Text("Labels[" + std::to_string(row) + "," + std::to_string(column) + "]"),
                "abcde");
  ASSERT_TRUE(Run(InitArrayCommand, "Nums, 2 * 3"));
  EXPECT_DOUBLE_EQ(Number("Nums[10]"), 6);

  // An array must be named as a whole: one of its cells fails with 198, an item that is no array
  // with 243 and an unknown name with 199.
  Check(InitArrayCommand, {"Ten[2], 'x'", 198, "Ten[2]"});
  Check(InitArrayCommand, {"Size", 243, "Size"});
  Check(InitArrayCommand, {"Gone", 199, "Gone"});

  // Blank arguments mean all arrays. The checks ask only that the old values are gone, not what a
  // cleared cell reads as.
  ASSERT_TRUE(Run(InitArrayCommand, "  "));
  EXPECT_NE(Number("Nums[10]"), 6);
  EXPECT_NE(Text("Labels[1,1]"), "abcde");
}

TEST_F(ValueCommandsTest, NumberToListValueAndBack) {
  Declare("s", kb::kVarText)->text = "unchanged";
  Declare("n", kb::kVarNumber);
  // With two arguments the number selects a value of Car, and one outside the list, such as 0 or
  // 7, leaves it without a value and without an error. With three the name goes to s and Car is
  // not changed; there 0 and 4 fail with 237.
  struct Case {
    Expect expect;
    const char* car;   // Car's value afterwards
    const char* text;  // s afterwards
  } cases[] = {
      {{"2, Car", 0, ""}, "Blue", "unchanged"},
      {{"0, Car", 0, ""}, "", "unchanged"},  // no value
      {{"3, Car", 0, ""}, "Green", "unchanged"},
      {{"7, Car", 0, ""}, "", "unchanged"},
      {{"2.5, Car", 0, ""}, "Blue", "unchanged"},  // halves to even
      {{"3, s, Car", 0, ""}, "Blue", "Green"},
      {{"0, s, Car", 237, "0"}, "Blue", "Green"},
      {{"4, s, Car", 237, "4"}, "Blue", "Green"},
      {{"1e300, s, Car", 237, "1e300"}, "Blue", "Green"},
      {{"1, Size", 244, "Size"}, "Blue", "Green"},
      {{"1, n, Car", 241, "n"}, "Blue", "Green"},
  };
  for (const Case& c : cases) {
    // Car is put back to Blue where the row must not change it. s is not reset, so the Green of
    // the one successful row with s has to last through the refused rows after it.
    if (std::string(c.expect.arguments).find(" s,") != std::string::npos || c.expect.error != 0)
      Select("Car", "Blue");
    Check(NumToLogCommand, c.expect);
    EXPECT_EQ(Text("Car"), c.car) << c.expect.arguments;
    EXPECT_EQ(Text("s"), c.text) << c.expect.arguments;
  }

  // Two values of Twins are called Same, so the name alone does not settle the number.
  Select("Twins", "Same");
  ASSERT_TRUE(Run(LogToNumCommand, "Twins, n"));
  EXPECT_DOUBLE_EQ(Number("n"), 3);  // the last of equal names
  Select("Car", "Green");
  ASSERT_TRUE(Run(LogToNumCommand, "Car, n"));
  EXPECT_DOUBLE_EQ(Number("n"), 3);
  // n still holds 3 from the line before, so the 0 below shows that LOGTONUM writes a number for
  // an item without a value as well.
  ASSERT_TRUE(Run(NumToLogCommand, "0, Car"));
  ASSERT_TRUE(Run(LogToNumCommand, "Car, n"));
  EXPECT_DOUBLE_EQ(Number("n"), 0);
  Check(LogToNumCommand, {"Car, s", 242, "s"});
  Check(LogToNumCommand, {"Size, n", 244, "Size"});
}

TEST_F(ValueCommandsTest, ListOperationsEditTheSelection) {
  // The selection is carried from row to row: Roof, then Rack added, Roof deleted, all replaced by
  // Tow. The refused rows must keep Tow, and the last one empties the selection. The operation
  // word may have blanks around it and any letter case but must match in full, so AD and ADDS
  // fail.
  struct Case {
    Expect expect;
    const char* selected;
  } cases[] = {
      {{"Extras, Add, 'Roof'", 0, ""}, "Roof"},
      {{"Extras, ADD, ' Rack '", 0, ""}, "Roof,Rack"},
      {{"Extras,  add , ''", 0, ""}, "Roof,Rack"},
      {{"Extras, del, 'Roof'", 0, ""}, "Rack"},
      {{"Extras, SET, 'Tow'", 0, ""}, "Tow"},
      {{"Extras, ADDS, 'Roof'", 198, "ADDS"}, "Tow"},
      {{"Extras, AD, 'Roof'", 198, "AD"}, "Tow"},
      {{"Extras, ADD, 'Pink'", 252, "'Pink'"}, "Tow"},
      {{"Extras, ADD, 'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'", 252,
        "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'"},
       "Tow"},  // 41 characters
      {{"Car, ADD, 'Red'", 203, "Car"}, "Tow"},
      {{"Extras, ADD", 198, ""}, "Tow"},
      {{"Extras, SET, ''", 0, ""}, ""},
  };
  for (const Case& c : cases) {
    Check(ListOpCommand, c.expect);
    EXPECT_EQ(Selected("Extras"), c.selected) << c.expect.arguments;
  }
}

TEST_F(ValueCommandsTest, EvaluateAndClear) {
  Select("Car", "Red");
  SetNumber("Size", 4);
  ASSERT_TRUE(Run(EvaluateCommand, "Car"));
  EXPECT_TRUE(kb::GetPromptForFlag(kq(), Ref("Car")));
  // Naming Car marks that item alone; the empty argument that follows reaches Size too.
  EXPECT_FALSE(kb::GetPromptForFlag(kq(), Ref("Size")));
  ASSERT_TRUE(Run(EvaluateCommand, ""));
  EXPECT_TRUE(kb::GetPromptForFlag(kq(), Ref("Size")));
  Check(EvaluateCommand, {"Ten", 223, "Ten"});

  // The word HIERARCHY in any letter case frees the hierarchy log.
  inference::AddHierarchyLogEntry(kq());
  inference::AddHierarchyLogEntry(kq());
  ASSERT_EQ(inference::GetHierarchyLog(kq()).count(), 2);
  ASSERT_TRUE(Run(ClearCommand, " hierarchy "));
  EXPECT_EQ(inference::GetHierarchyLog(kq()).count(), 0);
  // Freeing the log must not touch the items: Car keeps its value until it is cleared by name.
  EXPECT_TRUE(Known("Car"));

  ASSERT_TRUE(Run(ClearCommand, "Car"));
  EXPECT_FALSE(Known("Car"));
  EXPECT_TRUE(Known("Size"));
  ASSERT_TRUE(Run(ClearCommand, "Tree"));  // a hierarchy is accepted too
  Check(ClearCommand, {"Ten", 223, "Ten"});
  // An empty argument clears the items that the named calls left, Size among them.
  ASSERT_TRUE(Run(ClearCommand, ""));
  EXPECT_FALSE(Known("Size"));
}

TEST_F(ValueCommandsTest, RandSeedMakesRndRepeatable) {
  double a[3], b[3];
  // 41.5 lies halfway between 41 and 42 and goes to the even 42, so this seed and the next start
  // the same sequence.
  ASSERT_TRUE(Run(RandSeedCommand, "41.5"));  // halves to even: 42
  for (double& v : a) ASSERT_TRUE(Num("RND(1)", v));
  ASSERT_TRUE(Run(RandSeedCommand, "42"));
  for (double& v : b) ASSERT_TRUE(Num("RND(1)", v));
  for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(a[i], b[i]);
  // The Basic-like language draws on the same generator.
  proclang::SeedRandom(kq(), 42);
  // Equal to the first RND(1) after the same seed, so either side can reseed the other's sequence.
  EXPECT_DOUBLE_EQ(proclang::NextRandom(kq()), a[0]);

  // A seed from the clock gives no values that could be predicted, so only success is checked.
  ASSERT_TRUE(Run(RandSeedCommand, "-1"));  // from the clock
  Check(RandSeedCommand, {"1e20", 197, "1e20"});
  EXPECT_FALSE(Run(RandSeedCommand, "'x'"));
}

}  // namespace
}  // namespace kq::commands
