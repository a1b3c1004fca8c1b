/*
 * Checks the one-line text form of configuration data from both sides. The writer tests build
 * lists by hand and compare the exact string, for a whole list, a single entry or selected array
 * cells. The reader tests load an application, because names, value types and array sizes come
 * from its items, and then look at the entry a text leaves in the list. In between, the helpers
 * for tokens, quotes, booleans, numbers and dates are tried alone. Both directions rely on arrays
 * being written row by row but held column by column.
 */
#include "server/dialogs/cud_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "server/kb/store/app_file_state.h"
#include "tests/dialogs/cud_test_lists.h"
#include "tests/support/cud_fixture.h"
#include "tests/support/item_table_fixture.h"

namespace kq::dialogs {
namespace {

// Grid holds 1, 2, 3, 4 by columns, so its rows are 1, 3 and 2, 4 and the text runs (1,3,2,4).
// Notes has no value but is still named, with empty quotes.
TEST(CudTextWriterTest, TheExampleLine) {
  std::string out;
  WriteCudText("", ExampleCudList(), 0, nullptr, out);
  EXPECT_EQ(out,
            "Colour='Red',Colour.Price=10,Options=['A','B'],Rush=TRUE,Qty=2.5,"
            "Delivery=2024/03/15,Notes='',Grid=(1,3,2,4)");
}

// Index 0 writes the whole list with names; an index from 1 writes the bare value of that entry,
// with a text left unquoted and its apostrophe undoubled.
TEST(CudTextWriterTest, OneValueAloneAndSameNames) {
  TCudList list;
  AddCudEntry(list, "Notes", 0, TextValue("x"));
  AddCudEntry(list, "Text", 0, TextValue("It's", cvText));
  std::string out;
  WriteCudText("", list, 2, nullptr, out);
  EXPECT_EQ(out, "It's");
  // Both lie outside a list of two entries. The output must come back empty instead of keeping the
  // "It's" of the previous call.
  for (int32_t index : {-1, 3}) {
    WriteCudText("", list, index, nullptr, out);
    EXPECT_EQ(out, "") << index;
  }
  WriteCudText("", ExampleCudList(), 2, nullptr, out);
  EXPECT_EQ(out, "[A,B]");
  WriteCudText("", ExampleCudList(), 6, nullptr, out);
  EXPECT_EQ(out, "''");
  WriteCudText("", ExampleCudList(), 7, nullptr, out);
  EXPECT_EQ(out, "(1,3,2,4)");

  TCudList colour;
  const int32_t at = AddCudEntry(colour, "Colour", 0, TextValue("Red"));
  AddCudEntry(colour.entries[at - 1].properties, "Price", 1, NumberValue(10));
  // A second Price makes both of them carry a suffix; a single one is written as plain
  // Colour.Price.
  AddCudEntry(colour.entries[at - 1].properties, "Price", 2, NumberValue(12));
  TCudValue qty = NumberValue(1);
  // The flag decides, not the number: Qty is written as '' although it still holds 1.
  qty.hasValue = false;
  AddCudEntry(colour, "Qty", 0, qty);
  WriteCudText("", colour, 0, nullptr, out);
  EXPECT_EQ(out, "Colour='Red',Colour.Price[1]=10,Colour.Price[2]=12,Qty=''");
}

// Numbers have up to 15 significant digits. Plain notation reaches from 0.0001 up to below 1E15,
// and values outside that range switch to an exponent without plus sign or padding zeros.
TEST(CudTextWriterTest, NumbersAndDatesUseFixedConventions) {
  struct Case {
    double x;
    const char* text;
  } cases[] = {
      {0, "0"},
      {2.5, "2.5"},
      {-5, "-5"},
      {1e-5, "1E-5"},
      {1.5e20, "1.5E20"},
      {123456789012345, "123456789012345"},
      {1e15, "1E15"},
      {0.0001, "0.0001"},
      {1.0 / 3, "0.333333333333333"},
      {-12345678901.2345, "-12345678901.2345"},
  };
  // The fallback "none" turns a missing result into a readable mismatch instead of an access to an
  // empty optional.
  for (const Case& c : cases) EXPECT_EQ(FormatCudNumber(c.x).value_or("none"), c.text) << c.x;
  // Not finite: no value [sound form]
  EXPECT_FALSE(FormatCudNumber(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(FormatCudNumber(std::nan("")));
  // The fraction is the time of day and is dropped; rounding would give 16 March.
  EXPECT_EQ(FormatCudDate(45366.75, '/').value_or(""), "2024/03/15");
  EXPECT_EQ(FormatCudDate(0, '-').value_or(""), "1899-12-30");
  // the earliest day a date value holds; before it, no value [sound form]
  EXPECT_EQ(FormatCudDate(-657434, '/').value_or(""), "0100/01/01");
  EXPECT_FALSE(FormatCudDate(-657435, '/'));
  // Day 2958465 is the last one with a four-digit year, so the next day gives no text.
  EXPECT_EQ(FormatCudDate(2958465, '/').value_or(""), "9999/12/31");
  EXPECT_FALSE(FormatCudDate(2958466, '/'));
  EXPECT_FALSE(FormatCudDate(std::nan(""), '/'));
}

// The lines pick among arrays, and Qty, being no array, is written in every case. The order and
// repetition of the lines carry over to the output. A single subscript means column 1, so Grid[2]
// is Grid[2,1]: with two rows that is the second stored cell, 2.
TEST(CudTextWriterTest, CellsListChoosesArraysAndCells) {
  TCudList list;
  AddCudEntry(list, "Qty", 0, NumberValue(2.5));
  const std::vector<double> cells = {1, 2, 3, 4};
  AddCudEntry(list, "Grid", 0, NumberArray(2, 2, cells));
  struct Case {
    std::vector<std::string> lines;
    const char* text;
  } cases[] = {
      {{"Grid"}, "Qty=2.5,Grid=(1,3,2,4)"},
      {{"Grid[2,1]"}, "Qty=2.5,Grid[2,1]=(2)"},
      {{"Grid[2]"}, "Qty=2.5,Grid[2,1]=(2)"},
      {{"Grid[1,2]", "Grid[2,2]"}, "Qty=2.5,Grid[1,2]=(3),Grid[2,2]=(4)"},
      {{"Grid", "Grid"}, "Qty=2.5,Grid=(1,3,2,4),Grid=(1,3,2,4)"},
      {{"Grid", "Grid[2,2]"}, "Qty=2.5,Grid=(1,3,2,4),Grid[2,2]=(4)"},
      // cells outside the array write nothing [sound form]
      {{"Grid[3,1]"}, "Qty=2.5"},
      {{"Grid[x,1]"}, "Qty=2.5"},
      // an array the list does not name is written whole
      {{"Other"}, "Qty=2.5,Grid=(1,3,2,4)"},
  };
  for (const Case& c : cases) {
    std::string out;
    WriteCudText("", list, 0, &c.lines, out);
    EXPECT_EQ(out, c.text) << c.lines[0];
  }
}

// Each call cuts one token off the front of rest, without its surrounding blanks and quotes, until
// rest is empty.
TEST(CudTextTokenTest, TokensQuotesAndBooleans) {
  std::string rest = " 'a,b' , (1,2),[x,y],z";
  EXPECT_EQ(NextCudToken(rest, true), "a,b");
  EXPECT_EQ(NextCudToken(rest, true), "(1,2)");
  EXPECT_EQ(NextCudToken(rest, true), "[x,y]");
  EXPECT_EQ(NextCudToken(rest, true), "z");
  EXPECT_EQ(rest, "");
  rest = "(1,2)";
  // With false, brackets do not hold a token together, so the comma inside them ends it.
  EXPECT_EQ(NextCudToken(rest, false), "(1");
  // A doubled apostrophe inside a text becomes one, but a pair that stands for an empty text
  // disappears, also between brackets.
  EXPECT_EQ(UndoubleQuotes("It''s"), "It's");
  EXPECT_EQ(UndoubleQuotes("''"), "");
  EXPECT_EQ(UndoubleQuotes("('')"), "()");
  EXPECT_EQ(QuoteCudText("It's"), "'It''s'");
  for (const char* t : {"1", "TRUE", "yes", "On"}) EXPECT_TRUE(ParseCudBoolean(t)) << t;
  for (const char* t : {"0", "false", "no", "off", "maybe", ""})
    EXPECT_FALSE(ParseCudBoolean(t)) << t;
}

class CudTextReaderTest : public ::testing::Test {
 protected:
  testing::LoadedApplication app{testing::CudApplication()};
  tKqinstance& kq() { return app.kq(); }
  const kb::TItemIdList& exposed() { return kb::AppFile(kq()).header.exposedItems; }
};

// One row of the reader's table: the text, whether it reads whole, and what
// the named entry holds afterwards.
struct ReadRow {
  const char* text;
  bool whole;
  // An empty name means that the list must stay empty after reading.
  const char* entry;
  uint8_t hasValue;
  std::string value;  // text, or value names joined by "|"
  double number;
  // Cells in stored order, column by column. An empty vector here or in texts means the cells are
  // not compared.
  std::vector<double> numbers;
  std::vector<std::string> texts;
  const char* errorText;
};

void CheckRow(tKqinstance& kq, const kb::TItemIdList& ids, bool restrict, const ReadRow& row) {
  TCudList list;
  // Starts with leftover text to show that the reader resets it; the XML reader appends instead.
  std::string errorText = "stale";
  EXPECT_EQ(ReadCudText(kq, list, ids, row.text, errorText, restrict), row.whole) << row.text;
  EXPECT_EQ(errorText, row.errorText) << row.text;
  if (!*row.entry) {
    EXPECT_EQ(list.count(), 0) << row.text;
    return;
  }
  const TCudEntry* e = GetCudEntry(list, row.entry, -1);
  ASSERT_NE(e, nullptr) << row.text;
  EXPECT_EQ(e->hasValue, row.hasValue) << row.text;
  EXPECT_EQ(e->valueType == cvValues ? ValueNames(*e) : e->text, row.value) << row.text;
  EXPECT_EQ(e->number, row.number) << row.text;
  if (!row.numbers.empty()) {
    EXPECT_EQ(e->numberCells, row.numbers) << row.text;
  }
  if (!row.texts.empty()) {
    EXPECT_EQ(e->textCells, row.texts) << row.text;
  }
}

// Reading fails for a name without "=", for 1.2.3 and for an impossible date, yet text such as abc
// is kept as text with the number 0. Unknown names are collected while reading goes on. Grid=(1,2)
// fills the first row and leaves the second at 0, which is {1,0,2,0} in stored order. The six
// Labels cells likewise fill two rows of three.
TEST_F(CudTextReaderTest, EdgeCases) {
  const ReadRow rows[] = {
      {"", true, "", 0, "", 0, {}, {}, ""},
      {"Qty", false, "", 0, "", 0, {}, {}, ""},
      {"Colour='It''s red'", true, "Colour", 1, "It's red", 0, {}, {}, ""},
      {"Colour=''", true, "Colour", 1, "", 0, {}, {}, ""},
      {"Colour=", true, "Colour", 1, "", 0, {}, {}, ""},
      {" Colour = 'Red' \"", true, "Colour", 1, "Red", 0, {}, {}, ""},
      {"Options=['A','B','A']", true, "Options", 1, "A|B", 0, {}, {}, ""},
      {"Rush=yes", true, "Rush", 1, "", 0, {}, {}, ""},
      {"Rush=maybe", true, "Rush", 1, "MAYBE", 0, {}, {}, ""},
      // a boolean written without value reads as none, not false [sound form]
      {"Rush=''", true, "Rush", 0, "", 0, {}, {}, ""},
      // a readable number keeps no text, so applying it reports nothing [sound form]
      {"Qty=-5", true, "Qty", 1, "", -5, {}, {}, ""},
      {"Qty=1E5", true, "Qty", 1, "", 100000, {}, {}, ""},
      {"Qty=abc", true, "Qty", 1, "abc", 0, {}, {}, ""},
      {"Qty=1.2.3", false, "Qty", 0, "", 0, {}, {}, ""},
      {"Delivery=1899/12/30", true, "Delivery", 0, "", 0, {}, {}, ""},
      {"Delivery=2024/03/15", true, "Delivery", 1, "", 45366, {}, {}, ""},
      {"Delivery=2024/02/30", false, "Delivery", 0, "", 0, {}, {}, ""},
      {"Delivery=soon", true, "Delivery", 1, "soon", 0, {}, {}, ""},
      {"Grid=(1,2)", true, "Grid", 1, "", 0, {1, 0, 2, 0}, {}, ""},
      {"Grid=", true, "Grid", 1, "", 0, {0, 0, 0, 0}, {}, ""},
      {"Labels=('a','b''c','(d)','e,f','','')",
       true,
       "Labels",
       1,
       "",
       0,
       {},
       {"a", "e,f", "b'c", "", "(d)", ""},
       ""},
      {"Memo=('It''s, all')", true, "Memo", 1, "", 0, {}, {"It's, all"}, ""},
      {"One=(-0.5)", true, "One", 1, "", 0, {-0.5}, {}, ""},
      {"Nope=1,Qty=2,Gone=3", true, "Qty", 1, "", 2, {}, {}, "Nope,Gone"},
      // restricted to the exposed items: Hidden is an item but not exposed
      {"Hidden=3", true, "", 0, "", 0, {}, {}, "Hidden"},
  };
  for (const ReadRow& row : rows) CheckRow(kq(), exposed(), true, row);
}

TEST_F(CudTextReaderTest, OneCellKeepsTheOthers) {
  TCudList list;
  std::string errorText;
  kb::TItemRef grid;
  ASSERT_TRUE(kb::FindItemByName(kq(), nullptr, "Grid", grid));
  // Must come before the read: the cells a subscript does not name are taken from the engine.
  // Grid's second stored cell, 0 until then, becomes 7 and the other three keep the filled values.
  testing::FillCudValues(kq());
  ASSERT_TRUE(ReadCudText(kq(), list, exposed(), "Grid[2,1]=(7)", errorText, true));
  EXPECT_EQ(GetCudEntry(list, "Grid", 0)->numberCells,
            (std::vector<double>{123456789012.345, 7, -1.5, 2}));
  // outside the array: passed over [sound form]
  ASSERT_TRUE(ReadCudText(kq(), list, exposed(), "Grid[3,1]=(9),Grid[0,1]=(9)", errorText, true));
  // The 7 was not applied to the engine, so it survives because the second read works on the entry
  // already in the list.
  EXPECT_EQ(GetCudEntry(list, "Grid", 0)->numberCells,
            (std::vector<double>{123456789012.345, 7, -1.5, 2}));
  EXPECT_FALSE(ReadCudText(kq(), list, exposed(), "Grid[a]=(9)", errorText, true));
}

// The id list is empty, so Hidden can be found only through the application's own items. A name
// the application lacks is still reported.
TEST_F(CudTextReaderTest, WithoutRestrictAnyItemIsTaken) {
  CheckRow(kq(), {}, false, {"Hidden=3,Nope=1", true, "Hidden", 1, "", 3, {}, {}, "Nope"});
}

}  // namespace
}  // namespace kq::dialogs
