// Expansion of embedded "{...}" expressions and "{@FOR}" loops.
#include "server/proclang/embedded_text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/proclang/expression_test_support.h"

namespace kq::proclang::testing {
namespace {

class EmbeddedTest : public ExpressionTest {
 protected:
  void SetUp() override {
    ExpressionTest::SetUp();
    kq().language.raiseUnassigned = false;
    SetNumber("Size", 12.5);
  }
  std::string Expand(const std::string& text) { return ExpandEmbeddedText(kq(), text.c_str()); }
  double Value(const std::string& name) {
    double v = 0;
    kb::GetNumericValue(kq(), Ref(name), v);
    return v;
  }
};

TEST_F(EmbeddedTest, PartsAndBraces) {
  struct {
    std::string source;
    std::string expanded;
  } cases[] = {
      {"no braces at all", "no braces at all"},
      {"Total: {Size}", "Total: 12.50"},
      {"[{Size:8:1}]", "[    12.5]"},
      {"{{Size}", "{Size}"},  // the text after "{{" is not a part
      {"a { lone brace", "a { lone brace"},
      {"{}x{Nowhere}y", "xy"},
      {"{@REM note}", "{@REM note}"},
      {"{@FOR X}", "{@FOR X}"},
      {"{@REM a {Size}}", "{@REM a 12.50}"},
      {"{'a{b'}", "a{b"},
      {"{@NEXT}", "{@NEXT}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Expand(c.source), c.expanded) << c.source;
  EXPECT_EQ(ExpandEmbeddedText(kq(), nullptr), "");
}

TEST_F(EmbeddedTest, ForLoops) {
  EXPECT_EQ(Expand("{@FOR Grid[1,1] = 1 TO 3}x{Grid[1,1]:0} {@NEXT}."), "x1 x2 x3 .");
  EXPECT_EQ(Value("Grid[1,1]"), 4);
  EXPECT_EQ(Expand("{@FOR Grid[1,1] = 3 TO 1}x{@NEXT}"), "x");
  EXPECT_EQ(Value("Grid[1,1]"), 4);
  EXPECT_EQ(Expand("{@for Grid[1,1] = 3 to 1 step -1}{Grid[1,1]:0}{@next Grid[1,1]}"), "321");
  EXPECT_EQ(
      Expand("{@FOR Grid[1,1] = 1 TO 2}<{@FOR Grid[2,2] = 1 TO 3}{Grid[2,2]:0}{@NEXT}>{@NEXT}"),
      "<123><123>");
  EXPECT_EQ(Expand("{@FOR Car = 1 TO 2}x{@NEXT}"), "{@FOR Car = 1 TO 2}x{@NEXT}");
}

TEST_F(EmbeddedTest, AStepThatNeverReachesTheLimitIsBounded) {
  const std::string out = Expand("{@FOR Grid[1,1] = 1 TO 1 STEP 0}x{@NEXT}");
  EXPECT_EQ(out.size(), static_cast<size_t>(kEmbeddedLoopRepeatMax) + 1);
}

// An impossible date is an error of its expression, not an exception out of
// the expansion; the sanitizer build checks that the expansion's loop stack
// is released all the same.
TEST_F(EmbeddedTest, AnImpossibleDateFailsWithoutLeaking) {
  EXPECT_NO_THROW(Expand("{@FOR Grid[1,1] = 1 TO 2}{ENCODEDATE(2025, 2, 30)}{@NEXT}"));
  EXPECT_EQ(Expand("{Size}"), "12.50");
}

// In an HTML report the values are plain text: their "<", ">", "&" and
// quotes are written as character references, so "<None>" shows and is not
// taken for a tag; the report's own markup and a plain report stay as written.
TEST_F(EmbeddedTest, ValuesInHtmlReportsAreEscaped) {
  kb::TValueList none;  // the multiple selection is known: nothing chosen
  none.mode = kb::kValueListNames;
  kb::AssignUSCValues(kq(), Ref("Extras"), none, true);
  struct {
    std::string source;
    std::string expanded;
  } cases[] = {
      {"<HTML>Extras: {Extras}</HTML>", "<HTML>Extras: &lt;None&gt;</HTML>"},
      {"<html><b>{'a < b & c'}</b></html>", "<html><b>a &lt; b &amp; c</b></html>"},
      {"\r\n<Html>{'R&D'} &amp; {{x}", "\r\n<Html>R&amp;D &amp; {x}"},
      {"<HTML><a title=\"{'say \"hi\"'}\">{Size}</a>",
       "<HTML><a title=\"say &quot;hi&quot;\">12.50</a>"},
      // A value that looks like a character reference is still text.
      {"<HTML>{'&amp;'}", "<HTML>&amp;amp;"},

      // Not HTML: the client shows the text as it is.
      {"Extras: {Extras}, {'R&D'}", "Extras: <None>, R&D"},
      {"<HTM>{'a<b'}", "<HTM>a<b"},
      {"x<HTML>{'a<b'}", "x<HTML>a<b"},
      {" <HTML>{'a<b'}", " <HTML>a<b"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandReportText(kq(), c.source), c.expanded) << c.source;
  EXPECT_EQ(Expand("<HTML>{Extras}"), "<HTML><None>") << "other expansions stay as they were";
  // A value's line breaks (a memo's lines) show as breaks in an HTML report
  // and stay in its text; a plain report keeps them as they are.
  struct {
    std::string value, html;
  } memos[] = {
      {"line one\r\nline two", "<HTML><p>line one<br>\r\nline two</p>"},
      {"one\ntwo\rthree", "<HTML><p>one<br>\ntwo<br>\rthree</p>"},
      {"one\r\n\r\n<two>", "<HTML><p>one<br>\r\n<br>\r\n&lt;two&gt;</p>"},
  };
  for (const auto& m : memos) {
    SetText("Note", m.value);
    EXPECT_EQ(ExpandReportText(kq(), "<HTML><p>{Note}</p>"), m.html);
    EXPECT_EQ(ExpandReportText(kq(), "Note: {Note}"), "Note: " + m.value);
  }
}

TEST_F(EmbeddedTest, ShortStringsAreCutTo100) {
  std::string out;
  ExpandEmbeddedShortString(kq(), "{@FOR Grid[1,1] = 1 TO 30}abcd{@NEXT}", out);
  EXPECT_EQ(out, std::string(100, ' ').replace(0, 100, [] {
    std::string s;
    for (int i = 0; i < 25; ++i) s += "abcd";
    return s;
  }()));
  ExpandEmbeddedShortString(kq(), "Size {Size}", out);
  EXPECT_EQ(out, "Size 12.50");
}

}  // namespace
}  // namespace kq::proclang::testing
