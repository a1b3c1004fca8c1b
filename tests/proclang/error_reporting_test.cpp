#include "server/proclang/error_reporting.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kq::proclang {
namespace {

TEST(SetErrorTest, PlaceIsKeptWhenNoneIsGiven) {
  const char* text = "@ASSIGN X = 1/0";
  kb::tError e;
  SetError(e, text + 12, 3, "Division by zero", 179);
  EXPECT_TRUE(e.isSet);
  EXPECT_EQ(e.errorStart, text + 12);
  EXPECT_EQ(e.errorEnd, text + 14);
  SetError(e, nullptr, 0, "Syntax error", 198);
  EXPECT_EQ(e.errorStart, text + 12);
  EXPECT_EQ(e.errorEnd, text + 14);
  EXPECT_EQ(e.message, "Syntax error");
  EXPECT_EQ(e.errorNumber, 198);
  SetError(e, text + 1, 0, "Out of range", 197, 5);  // zero length: no place either
  EXPECT_EQ(e.errorStart, text + 12);
  EXPECT_EQ(e.errorCode, 5);
  SetError(e, text + 8, 1, "= expected", 252);
  EXPECT_EQ(e.errorStart, e.errorEnd);
}

TEST(TextViewTest, BlanksAndTrims) {
  const char* tabs = "\t\r\n \t";
  EXPECT_TRUE(IsBlankText(tabs, 5));
  EXPECT_TRUE(IsBlankText("x", 0));
  EXPECT_FALSE(IsBlankText("  x ", 4));

  const char* p = "  ab  ";
  uint16_t n = 6;
  TrimLeadingBlanks(p, n);
  EXPECT_EQ(std::string(p, n), "ab  ");
  TrimTrailingBlanks(p, n);
  EXPECT_EQ(std::string(p, n), "ab");

  const char* blanks = "    ";
  uint16_t m = 4;
  TrimTrailingBlanks(blanks, m);
  EXPECT_EQ(m, 0);
  uint32_t m32 = 4;
  TrimLeadingBlanks32(blanks, m32);
  EXPECT_EQ(m32, 0u);
  const char* q = " x\n";
  uint32_t k = 3;
  TrimLeadingBlanks32(q, k);
  TrimTrailingBlanks32(q, k);
  EXPECT_EQ(std::string(q, k), "x");
}

TEST(ScannerTest, TakeIdentifierListElementAndBracketed) {
  struct Case {
    char kind;  // I identifier, L list element, ( or [ bracketed
    const char* input;
    const char* piece;
    const char* rest;
  } cases[] = {
      {'I', "Car_1.Colour", "Car_1", ".Colour"},
      {'I', "2abc_d rest", "2abc_d", "rest"},
      {'I', " x", "", "x"},
      {'I', "[1]", "", "[1]"},
      {'L', "1, 2", "1", "2"},
      {'L', "f(a,b), c", "f(a,b)", "c"},
      {'L', "x[1,2];y", "x[1,2]", "y"},
      {'L', "'a,b'", "'a", "b'"},
      {'L', "last ", "last", ""},
      {'(', "(a(b)c) tail", "a(b)c", "tail"},
      {'(', "( [x) y", "[x", "y"},
      {'(', "(open (never", "open (never", ""},
      {'(', "no bracket", "", "no bracket"},
      {'[', "[3][4]", "3", "[4]"},
      {'[', "", "", ""},
  };
  for (const Case& c : cases) {
    std::string rest = c.input, piece = "junk";
    switch (c.kind) {
      case 'I': TakeIdentifier(rest, piece); break;
      case 'L': TakeListElement(rest, piece); break;
      case '(': TakeBracketed(rest, piece, '(', ')'); break;
      case '[': TakeBracketed(rest, piece, '[', ']'); break;
    }
    EXPECT_EQ(piece, c.piece) << c.kind << " " << c.input;
    EXPECT_EQ(rest, c.rest) << c.kind << " " << c.input;
  }
}

TEST(ProcResultTest, FreeReleasesOnlyATextResult) {
  tProcResult text{true, kResultText, 0, false, std::string("abc")};
  FreeProcResultText(text);
  EXPECT_FALSE(text.text.has_value());
  EXPECT_TRUE(text.hasValue);
  EXPECT_EQ(text.type, kResultText);

  tProcResult number{true, kResultNumber, 4.5, false, std::string("keep")};
  FreeProcResultText(number);
  EXPECT_EQ(number.number, 4.5);
  EXPECT_TRUE(number.text.has_value());

  tProcResult noValue{false, kResultText, 0, false, std::string("keep")};
  FreeProcResultText(noValue);
  EXPECT_TRUE(noValue.text.has_value());
}

}  // namespace
}  // namespace kq::proclang
