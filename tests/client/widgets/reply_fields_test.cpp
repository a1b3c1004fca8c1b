/*
 * Checks the functions that take a server's reply apart from its front. A reader returns one field
 * and cuts it, with the separator behind it, off the caller's string, so the order of calls is the
 * order of fields; ReadPCharField moves a pointer instead, and ReplyIntOf and ReplyStringOf leave
 * the text as it was. The tables compare the value and the remaining text after one call, or
 * expect a ConversionError.
 */
#include "client/widgets/reply_fields.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <optional>
#include <string>

#include "client/widgets/system_colours.h"

namespace bremox::widgets {
namespace {

// One reader call: the value it gives (none: the conversion error) and the
// text it leaves.
struct IntCase {
  const char* reader;
  std::string input;
  std::optional<int32_t> value;
  // Not compared in the rows that expect an error, so the "" there says nothing about what a
  // failed read leaves.
  std::string rest;
};

int32_t CallIntReader(const std::string& reader, std::string& text) {
  if (reader == "ToColon") return ReadReplyIntToColon(text);
  return ReadReplyInt(text);
}

TEST(ReplyFieldsTest, IntegerReadersTable) {
  // A separator in front is skipped, so ",12:x" gives 12 and leaves "x". A number too large for 32
  // bits, such as 99999999999, is an error and does not wrap. An empty text is an error for
  // ReadReplyInt but -1 for ReadReplyIntToColon.
  const IntCase cases[] = {
      {"Int", "12,34", 12, "34"},
      {"Int", ",12:x", 12, "x"},
      {"Int", "-7", -7, ""},
      {"Int", "yes,1", 1, "1"},
      {"Int", "No:1", 0, "1"},
      {"Int", "5 ,6", 5, "6"},
      {"Int", "", std::nullopt, ""},
      {"Int", ",,", std::nullopt, ""},
      {"Int", "abc,1", std::nullopt, ""},
      {"Int", "5-3", std::nullopt, ""},
      {"Int", "5-3,1", std::nullopt, ""},
      {"Int", "YES", 1, ""},
      {"Int", "NO", 0, ""},
      {"Int", "$1F,2", 31, "2"},
      {"Int", "+8", 8, ""},
      {"Int", "0x10,1", 16, "1"},
      {"Int", "99999999999,1", std::nullopt, ""},
      // A field that is no number and no word YES or NO: the last field by
      // its start (YES first is 1, YES or NO anywhere 0), a field before a
      // comma by its end; in exact case.
      {"Int", "NONE", 0, ""},
      {"Int", "YESS", 1, ""},
      {"Int", "YESTERDAY", 1, ""},
      {"Int", "I SAY YES", 0, ""},
      {"Int", "xYES,2", 1, "2"},
      {"Int", "ab NO,3", 0, "3"},
      {"Int", "BYES,1", 1, "1"},
      {"Int", "CASINO,1", 0, "1"},
      {"Int", "YES it is,1", std::nullopt, ""},
      {"Int", "Casino,1", std::nullopt, ""},
      {"Int", "yess", std::nullopt, ""},
      {"Int", "xYES:2", 0, "2"},
      // The words themselves in any case, blanks around.
      {"Int", " yes ", 1, ""},
      {"Int", "yes ,2", 1, "2"},
      {"ToColon", "", -1, ""},
      {"ToColon", "YES:abc", 1, "abc"},
      {"ToColon", "3:abc", 3, "abc"},
      {"ToColon", "no:x", 0, "x"},
      {"ToColon", "42", 42, ""},
      {"ToColon", "BYES:x", 0, "x"},
      {"ToColon", "ab NO:x", 0, "x"},
      {"ToColon", "NOT:x", std::nullopt, ""},
      {"ToColon", "x:1", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " on [" + c.input + "]");
    std::string text = c.input;
    if (!c.value) {
      EXPECT_THROW(CallIntReader(c.reader, text), ConversionError);
      continue;
    }
    EXPECT_EQ(CallIntReader(c.reader, text), *c.value);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(ReplyFieldsTest, ConversionErrorNamesTheText) {
  std::string text = "abc,1";
  try {
    ReadReplyInt(text);
    FAIL() << "no error";
  } catch (const ConversionError& e) {
    EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
  }
}

TEST(ReplyFieldsTest, SuccessiveFieldsWalkADescription) {
  // The quoted field holds a comma and doubled quotes: the comma does not end it, and each pair
  // comes out as one quote. The closing yes is read as an integer and gives 1.
  std::string text = "V,1,7,2,0,10,\"Main, \"\"first\"\"\",yes";
  EXPECT_EQ(ReadReplyString(text), "V");
  EXPECT_EQ(ReadReplyInt(text), 1);
  EXPECT_EQ(ReadReplyInt(text), 7);
  EXPECT_EQ(ReadReplyInt(text), 2);
  EXPECT_EQ(ReadReplyInt(text), 0);
  EXPECT_EQ(ReadReplyInt(text), 10);
  EXPECT_EQ(ReadReplyString(text), "Main, \"first\"");
  EXPECT_EQ(ReadReplyInt(text), 1);
  EXPECT_EQ(text, "");
}

struct StringCase {
  const char* reader;
  std::string input;
  std::string value;
  std::string rest;
};

TEST(ReplyFieldsTest, StringReadersTable) {
  // ReadReplyString stops at whichever of colon and comma comes first, so "ab:cd,ef" gives "ab";
  // ReadReplyStringToComma passes over the colon and gives "ab:cd". Behind a closing quote it
  // takes a colon as the separator too. A missing closing quote is no error.
  const StringCase cases[] = {
      {"String", "ab:cd,ef", "ab", "cd,ef"},
      {"String", "ab,cd:ef", "ab", "cd:ef"},
      {"String", "\"x,y\",z", "x,y", "z"},
      {"String", "\"a\"\"b\",x", "a\"b", "x"},
      {"String", "\"a\"", "a", ""},
      {"String", "\"unterminated", "unterminated", ""},
      {"String", "last", "last", ""},
      {"String", "", "", ""},
      {"ToComma", "ab:cd,ef", "ab:cd", "ef"},
      {"ToComma", "\"q:1\":2", "q:1", "2"},
      {"Quoted", "\"a\"\"b\":x", "a\"b", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reader) + " on [" + c.input + "]");
    std::string text = c.input;
    std::string r = c.reader;
    std::string v = r == "String"    ? ReadReplyString(text)
                    : r == "ToComma" ? ReadReplyStringToComma(text)
                                     : ReadReplyQuoted(text);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(text, c.rest);
  }
}

TEST(ReplyFieldsTest, CopyVariantsLeaveTheTextAlone) {
  const std::string text = "7,8";
  EXPECT_EQ(ReplyIntOf(text), 7);
  EXPECT_EQ(ReplyStringOf("\"a,b\",c"), "a,b");
  EXPECT_EQ(text, "7,8");
}

TEST(ReplyFieldsTest, QuoteForServerDoublesEveryQuote) {
  EXPECT_EQ(QuoteForServer("a\"b"), "\"a\"\"b\"");
  // The quote inside is doubled and the closing one follows, hence three in a row at the end.
  EXPECT_EQ(QuoteForServer("ab\""), "\"ab\"\"\"");
  EXPECT_EQ(QuoteForServer(""), "\"\"");
  // What the server parses back is what was quoted.
  std::string quoted = QuoteForServer("x,\"y\":z") + ",next";
  EXPECT_EQ(ReadReplyString(quoted), "x,\"y\":z");
  EXPECT_EQ(quoted, "next");
}

TEST(ReplyFieldsTest, Colours) {
  std::string red = "255,0,0";
  EXPECT_EQ(ReadReplyColour(red), 255u);
  // A leading $ announces a fourth number, which lands in the top byte: 1 << 24 is 16777216. It
  // does not make the first number hexadecimal, so $15 below is 15.
  std::string high = "$0,0,0,1";
  EXPECT_EQ(ReadReplyColour(high), 16777216u);
  // Red is the lowest byte: 1 + 2 * 256 + 3 * 65536 is 0x030201.
  std::string mixed = "1,2,3,rest";
  EXPECT_EQ(ReadReplyColour(mixed), 0x030201u);
  EXPECT_EQ(mixed, "rest");
  // A negative colour names a system colour: window (5) and button face (15)
  // follow the running palette.
  std::string window = "$5,0,0,-1";
  EXPECT_EQ(ReadReplyColour(window),
            FromQColor(QApplication::palette().color(QPalette::Active, QPalette::Base)));
  std::string face = "$15,0,0,-128";
  EXPECT_EQ(ReadReplyColour(face),
            FromQColor(QApplication::palette().color(QPalette::Active, QPalette::Button)));
}

TEST(ReplyFieldsTest, PCharFields) {
  std::string longField(2000, 'x');
  std::string buffer = longField + ",next";
  const char* cursor = buffer.c_str();
  // Only 1024 of the 2000 characters are returned, yet the cursor moves past the whole field.
  EXPECT_EQ(ReadPCharField(cursor), std::string(1024, 'x'));
  EXPECT_STREQ(cursor, "next");

  // Inside the quotes four quotes in a row give one here, while ReadReplyString needs two. Blanks
  // outside the quotes are dropped.
  std::string quoted = "  \"a,b\"\"\"\"c\"  ,z";
  cursor = quoted.c_str();
  EXPECT_EQ(ReadPCharField(cursor), "a,b\"c");
  EXPECT_STREQ(cursor, "z");
  EXPECT_EQ(ReadPCharField(cursor), "z");
  EXPECT_STREQ(cursor, "");
  EXPECT_EQ(ReadPCharField(cursor), "");
}

TEST(ReplyFieldsTest, SelectedNode) {
  int32_t index = 0;
  EXPECT_TRUE(ParseSelectedNode("selectednode[4]", index));
  EXPECT_EQ(index, 4);
  EXPECT_TRUE(ParseSelectedNode("the SelectedNode", index));
  // -999 stands for a name without brackets; it also replaces the 4 of the call before.
  EXPECT_EQ(index, -999);
  EXPECT_FALSE(ParseSelectedNode("node[12]", index));
  // The index is set even when the result is false.
  EXPECT_EQ(index, 12);
  EXPECT_THROW(ParseSelectedNode("node[x]", index), ConversionError);
}

TEST(ReplyFieldsTest, NegativeZero) {
  // A minus counts only with nothing but zeros behind it: "-10" has another digit, and "0" has no
  // minus.
  for (const char* t : {"-0", "-0.00", "-00"}) EXPECT_FALSE(IsNotNegativeZero(t)) << t;
  for (const char* t : {"-0.5", "0", "12", "-10"}) EXPECT_TRUE(IsNotNegativeZero(t)) << t;
}

}  // namespace
}  // namespace bremox::widgets
