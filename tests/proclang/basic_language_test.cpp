// The Basic-like language without a knowledge base: tokens, grouping and
// control structures, and the evaluator's operators and built-in functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "platform/notifier.h"
#include "server/engine/instance.h"
#include "server/proclang/basic_evaluator.h"
#include "server/proclang/basic_keywords.h"
#include "server/proclang/basic_parser.h"
#include "server/proclang/basic_tokeniser.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/basic_variables.h"
#include "tests/proclang/basic_test_support.h"

namespace kq::proclang {
namespace {

// Ends every line with CR LF, the last one too, so a test that needs an unfinished last line has
// to write its source as a plain literal.
std::string Join(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (std::string_view l : lines) out += std::string(l) + "\r\n";
  return out;
}

// Renders a token so that its kind shows in the expected strings: a literal gets quotes, a number
// gets a leading #, and a name stands bare. Quotes inside a literal are not doubled again, so a
// text holding say "hi" prints as "say "hi"".
std::string TokenText(const tToken& t) {
  switch (t.kind) {
    case kTokText:
      return "\"" + t.text + "\"";
    case kTokNumber:
      return "#" + ToText(BasicValue::Number(t.number));
    case kTokKeyword:
      return std::string(KeywordText(t.code));
    case kTokOperator: {
      // Indexed directly by the operator's code, with an empty entry for code 0. The order must
      // follow the codes and the index is not checked, so a new operator needs its entry at
      // exactly its own position.
      static const char* kOps[] = {"",   "*",   "+",  "-",   "/", "=", "^", "<", ">",  "<=",  ">=",
                                   "<>", "AND", "OR", "NOT", "(", ")", "&", ",", "TO", "STEP"};
      return kOps[t.code];
    }
    default:
      return t.text;
  }
}

// The tokens of each tokenised line, prefixed by its line number.
std::vector<std::string> Lines(const tTokenisation& rec) {
  // The list is flat: a header entry holds the source line number and, in value, a count n, and
  // the n entries after it hold token numbers. For "X = 1" the header's value is 3, three
  // references follow, and the next header is 4 entries further on.
  std::vector<std::string> out;
  for (size_t e = 0; e < rec.lines.size();) {
    std::string line = std::to_string(rec.lines[e].line) + ":";
    int32_t n = rec.lines[e].value;
    // References are counted from 1, hence the - 1 when indexing the token table.
    for (int32_t k = 1; k <= n; ++k)
      line += " " + TokenText(rec.tokens[rec.lines[e + k].value - 1]);
    out.push_back(line);
    e += 1 + n;
  }
  return out;
}

// Each test gets a new fixture and so a new instance and procedure. The locale is not part of the
// fixture, which is why it is reset both before and after a test.
class BasicTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetCurrentLocale(platform::LocaleSettings()); }
  void TearDown() override { platform::SetCurrentLocale(platform::LocaleSettings()); }

  // Starts from an empty record, so nothing carries over from an earlier source. The tokeniser
  // must run first because the parser works on its tokens, and compiled is set only when neither
  // step has thrown. The returned reference is to rec_, which the next call overwrites.
  tTokenisation& Compile(const std::string& source) {
    rec_ = tTokenisation();
    rec_.owner = &kq_;
    TokeniseProcedure(rec_, source);
    ParseProcedure(rec_);
    rec_.compiled = true;
    return rec_;
  }
  // Stops before the parser, so a test can look at the tokens of lines that make no valid
  // statement, such as X = < 1.
  tTokenisation& Tokenise(const std::string& source) {
    rec_ = tTokenisation();
    rec_.owner = &kq_;
    TokeniseProcedure(rec_, source);
    return rec_;
  }
  // Returns an empty string when the source compiles. It catches std::exception, so errors from
  // the tokeniser, the parser and the conversions they call are all compared by their text.
  std::string CompileError(const std::string& source) {
    try {
      Compile(source);
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }
  // Compiles again on each call and then executes. The result stays in rec_ afterwards, so a test
  // can also inspect it there.
  BasicValue Run(const std::string& source, bool inference = false) {
    Compile(source);
    ExecuteStatements(kq_, rec_, inference);
    return rec_.result;
  }
  std::string RunText(const std::string& source) { return ToText(Run(source)); }
  // Only eRuntimeError is turned into text. An exception of another type leaves the helper and
  // fails the test, so a compile error of such a type is not mistaken for a run-time one.
  std::string RunError(const std::string& source) {
    try {
      Run(source);
    } catch (const eRuntimeError& e) {
      return e.what();
    }
    return "";
  }

  // Declared before rec_, which keeps a pointer to it as owner. Members are destroyed in reverse
  // order, so the instance outlives the record.
  kq::tKqinstance kq_;
  tTokenisation rec_;
};

// Checks how characters are cut into words and that spelling is normalised. Spaces around an
// operator make no difference, "<>" is one operator while "=<" stays two, and a name in any case
// or in brackets takes the spelling of its declaration. Declaration lines leave no tokenised line
// behind but still advance the line number.
TEST_F(BasicTest, WordsBecomeSharedTokens) {
  struct Case {
    std::string source;
    std::vector<std::string> lines;
  } cases[] = {
      {Join({"DIM A, B", "A = B-1", "A = B - 1"}), {"2: A = B - #1", "3: A = B - #1"}},
      {Join({"DIM X", "IF X<>1 THEN", "X=<1", "ENDIF"}),
       {"2: IF X <> #1 THEN", "3: X = < #1", "4: ENDIF"}},
      {Join({"DIM X", "X = \"say \"\"hi\"\"\" ' a comment", "' only a comment"}),
       {"2: X = \"say \"hi\"\""}},
      // A blank line and a DIM line count; the Java block's lines do not.
      {Join({"DIM X", "", "@JAVA_START", "code", "JAVA_END", "X = 1"}), {"3: X = #1"}},
      {"DIMENSIONALL\r\nX = 1", {"2: X = #1"}},  // a last line without a break
      {Join({"DIM Total", "TOTAL = [total] + 1"}), {"2: Total = Total + #1"}},
  };
  for (const Case& c : cases) {
    Tokenise(c.source);
    EXPECT_EQ(Lines(rec_), c.lines) << c.source;
  }
  // Literals are never shared, numbers are.
  Compile(Join({"DIM X", "X = \"a\" & \"a\" & 3.5 + 3.5"}));
  // The expression holds "a" twice and 3.5 twice, so two text tokens but one number token are
  // expected.
  int texts = 0, numbers = 0;
  for (const tToken& t : rec_.tokens) {
    texts += t.kind == kTokText;
    numbers += t.kind == kTokNumber;
  }
  EXPECT_EQ(texts, 2);
  EXPECT_EQ(numbers, 1);
  // a&b is one word, and no declared name.
  EXPECT_EQ(CompileError("DIMENSIONALL\r\nX = a&b"),
            "MAIN TOKENISER : Invalid implicit identifier name \"a&b\"");
}

// Covers the less usual cutting rules. Keywords come out in their table spelling whatever the
// source used, while names keep their case, and 2E3 is read as a number with an exponent.
TEST_F(BasicTest, TokeniserWordAndLineRules) {
  struct Case {
    std::string source;
    std::vector<std::string> lines;
  } cases[] = {
      // A lone line feed is a blank inside the line, not a line break.
      {"DIMENSIONALL\r\nX = 1\nY = 2", {"2: X = #1 Y = #2"}},
      // Without JAVA_END only the 8 characters after the marker are skipped.
      {Join({"DIMENSIONALL", "X = 1", "@java_start"}) + "abcdef\r\nY = 2",
       {"2: X = #1", "4: Y = #2"}},
      {"DIMENSIONALL\r\nX = 2E3 + 1.25", {"2: X = #2000 + #1.25"}},
      {"DIMENSIONALL\r\nreturn x and not y or x", {"2: RETURN x AND NOT y OR x"}},
      {"DIMENSIONALL X = 1", {"1: X = #1"}},  // the rest of the line is tokenised
      // Bracketed names may hold blanks; "]]" stands for "]"; an unknown one is dropped.
      {Join({"FUNCTION (my qty:N, a]b:N)", "RETURN [my qty] * [a]]b] + [Other]"}),
       {"2: RETURN my qty * a]b +"}},
      // A word whose index names a variable is an element variable of its own.
      {Join({"DIM i", "i = Price[i] + Price[I]"}), {"2: i = Price[i] + Price[I]"}},
  };
  for (const Case& c : cases) {
    Tokenise(c.source);
    EXPECT_EQ(Lines(rec_), c.lines) << c.source;
  }
  // The two Price[2] cases belong together. Words are checked from left to right, so an undeclared
  // X is reported first; once X is declared, Price[2] is reported itself, because its index is a
  // number and not the name of a variable.
  const struct {
    std::string source;
    std::string error;
  } errors[] = {
      {"DIMENSIONALL\r\nX = x^2", "MAIN TOKENISER : Invalid implicit identifier name \"x^2\""},
      {"DIMENSIONALL\r\nX = 1.2.3", "'1.2.3' is not a valid floating point value"},
      // A comma inside quotes does not split a DIM list.
      {"DIM A, \"B,C\"", "MAIN TOKENISER : DIM \"\"B,C\"\" Invalid identifier name"},
      {"DIM i\r\nX = Price[2]",
       "MAIN TOKENISER : Undeclared identifier : \"X\".  If a variable, DIM command does not "
       "exist"},
      {"DIM X\r\nX = Price[2]",
       "MAIN TOKENISER : Undeclared identifier : \"Price[2]\".  If a variable, DIM command "
       "does not exist"},
      {"DIM X\r\nX = " + std::string(41, 'q'),
       "MAIN TOKENISER : Implicit identifier \"" + std::string(41, 'q') + "\" too Long"},
  };
  // None of these sources gets as far as the parser: each expected message comes from the
  // tokeniser or from its number conversion.
  for (const auto& e : errors) EXPECT_EQ(CompileError(e.source), e.error) << e.source;
}

// Program text uses the point as decimal separator whatever the user's settings are. Under a
// locale with a decimal comma, 1.5 must still be one number, and 1,5 must be the number 1, a comma
// operator and the number 5.
TEST_F(BasicTest, NumbersIgnoreTheLocale) {
  platform::LocaleSettings comma;
  comma.decimalSeparator = ',';
  comma.thousandSeparator = '.';
  platform::SetCurrentLocale(comma);
  EXPECT_DOUBLE_EQ(ToNumber(Run("DIMENSIONALL\r\nRETURN 1.5")), 1.5);
  Tokenise("DIM X\r\nX = 1,5");
  EXPECT_EQ(Lines(rec_), std::vector<std::string>{"2: X = #1 , #5"});
  // A word that starts with a digit is read as a number, so 1x fails in the conversion and is not
  // reported as an undeclared name.
  EXPECT_EQ(CompileError("DIM X\r\nX = 1x"), "'1x' is not a valid floating point value");
}

// The first part lists sources that must be refused, the second the variables that accepted
// declarations leave behind.
TEST_F(BasicTest, DeclarationsAndTheirErrors) {
  struct Case {
    std::string source;
    std::string error;
  } cases[] = {
      {"DIM A(10)", "MAIN TOKENISER : DIM -- TO expected..."},
      {"DIM A(1 TO 10", "MAIN TOKENISER : DIM -- Array not correctly instantiated..."},
      {"DIM 1A", "MAIN TOKENISER : DIM \"1A\" Invalid identifier name"},
      {"DIM " + std::string(41, 'A'), "MAIN TOKENISER : Identifier Too Long"},
      {"DIM A(5 TO 1)", "Error creating variant or safe array"},
      {"DIM A(1 TO 2000000000)", "Error creating variant or safe array"},  // capped
      {"X = 1",
       "MAIN TOKENISER : Undeclared identifier : \"X\".  If a variable, DIM command does "
       "not exist"},
      {"DIM X\r\nX = \"open", "MAIN TOKENISER : Unmatched doublequote in \" \"open\""},
      {"DIM X\r\nX = [abc", "MAIN TOKENISER : Unmatched field delimiter in \" [abc\""},
      {"DIMENSIONALL\r\n" + std::string(41, 'x') + " = 1",
       "MAIN TOKENISER : Implicit identifier \"" + std::string(41, 'x') + "\" too Long"},
  };
  for (const Case& c : cases) EXPECT_EQ(CompileError(c.source), c.error) << c.source;

  // The bounds of H show that 0x and $ both introduce hexadecimal numbers. P has a name as its
  // lower bound and does not become an array. E runs from 2 to 1, which gives 1 - 2 + 1 = 0 cells
  // and is accepted as empty, whereas 5 TO 1 above would give -3 and is an error.
  Compile(Join({"DIM Total, A(1 TO 3), H(0x1 TO $3), P(N TO 5), E(2 TO 1), G(1 TO 2)",
                "DIM TOTAL(1 TO 5)"}));
  // Six names are declared, since the second line adds no variable of its own. Their order is
  // Total, A, H, P, E, G.
  ASSERT_EQ(rec_.variables.size(), 6u);
  EXPECT_EQ(rec_.variables[0].name, "Total");
  EXPECT_FALSE(IsArrayVariable(rec_, 1));  // the later DIM TOTAL(...) reused it
  // IsArrayVariable counts variables from 1, while the vector is indexed from 0, so 2 and 3 are A
  // and H.
  for (int i : {2, 3}) {
    // Has to be an ASSERT: the next line dereferences the array pointer, which may only be done
    // once the variable is known to hold an array.
    ASSERT_TRUE(IsArrayVariable(rec_, i));
    const BasicArray& a = *rec_.variables[i - 1].value.array;
    EXPECT_EQ(a.low1, 1);
    EXPECT_EQ(a.high1, 3);
    EXPECT_EQ(a.cells.size(), 3u);
  }
  EXPECT_FALSE(IsArrayVariable(rec_, 4));
  EXPECT_TRUE(rec_.variables[4].value.array->cells.empty());
  // Numbers 0 and 7 lie just outside the valid range of 1 to 6 and must be answered with false.
  EXPECT_FALSE(IsArrayVariable(rec_, 0));
  EXPECT_FALSE(IsArrayVariable(rec_, 7));
}

// Parameters are found through their token kinds, because the header produces no tokenised line. A
// parameter without a type is not declared, and a header with a name before the bracket declares
// neither parameters nor a result type.
TEST_F(BasicTest, FunctionHeaderDeclaresParameters) {
  struct Case {
    std::string header;
    std::vector<std::pair<std::string, uint8_t>> params;
    int16_t resultType;
  } cases[] = {
      {"FUNCTION (Qty:N, Name:S):N", {{"Qty", kTokNumberParam}, {"Name", kTokTextParam}}, 100},
      {"FUNCTION (Qty:Number):S", {{"Qty", kTokNumberParam}}, 101},
      {"FUNCTION (Qty):N", {}, 100},
      {"FUNCTION Name(Qty:N)", {}, 0},
  };
  for (const Case& c : cases) {
    Compile(c.header + "\r\nRETURN 1");
    std::vector<std::pair<std::string, uint8_t>> params;
    for (const tToken& t : rec_.tokens) {
      if (t.kind == kTokNumberParam || t.kind == kTokTextParam) params.emplace_back(t.text, t.kind);
    }
    EXPECT_EQ(params, c.params) << c.header;
    EXPECT_EQ(rec_.resultType, c.resultType) << c.header;
    EXPECT_EQ(Lines(rec_), std::vector<std::string>{"2: RETURN #1"});
  }
}

// A chain of the same operator groups from the right: 10 - 4 - 3 is 10 - (4 - 3) = 9, and 24 / 4 /
// 2 is 24 / (4 / 2) = 12. With different operators, 10 - 4 + 3 splits at the plus first and gives
// (10 - 4) + 3 = 9. Conventional left-to-right grouping would give 3 for each of the first two, so
// a change of the split rules shows up here.
TEST_F(BasicTest, OperatorsGroupByTheirSplitRules) {
  struct Case {
    std::string expression;
    double value;
  } cases[] = {
      {"10 - 4 - 3", 9}, {"24 / 4 / 2", 12}, {"10 - 4 + 3", 9}, {"2 * 3 / 4", 1.5},
      {"-2 * 3", -6},    {"4 * -2", -8},     {"7 / 2", 3.5},    {"1 + 2", 3},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ToNumber(Run("DIMENSIONALL\r\nX = " + c.expression + "\r\nRETURN X")), c.value)
        << c.expression;
  }
  // AND and OR group from the right: A > 1 AND (B > 1 OR C > 1).
  std::string prog = Join({"DIMENSIONALL", "A = 0", "B = 0", "C = 2", "R = 0",
                           "IF A > 1 AND B > 1 OR C > 1 THEN", "R = 1", "ENDIF", "RETURN R"});
  // A is 0, so the AND fails whatever follows it. Grouped from the left, C > 1 alone would satisfy
  // the condition and R would be 1.
  EXPECT_EQ(ToNumber(Run(prog)), 0);
  // With two texts, + joins them instead of adding, even when both look like numbers. The &
  // operator joins a text and a number as well.
  EXPECT_EQ(RunText(Join({"DIMENSIONALL", "X = \"1\" + \"2\"", "RETURN X"})), "12");
  EXPECT_EQ(RunText(Join({"DIMENSIONALL", "X = \"1\" & 2", "RETURN X"})), "12");
}

// Each body breaks one rule. Among them: THEN must end its line, NEXT with another variable's name
// does not close the loop, nothing but ENDIF may follow an ELSE at the same level, and bracket
// nesting has a limit, so 300 levels give an error message.
TEST_F(BasicTest, ParserErrors) {
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {"X = * 3", "Invalid unary operator"},
      {"X = 3 +", "Value expected after operator"},
      {"IF (A + B) > C THEN\r\nENDIF", "Close bracket expected"},
      {"IF A > 1 THEN X = 2", "THEN expected"},
      {"X = LEN X", "Parameters expected"},
      {"X = LEFT(A)", "Parameter expected"},
      {"X = LEFT(A, 1, 2)", "Parameter found but ) expected"},
      {"FOR I = 1 + 1 TO 5\r\nNEXT", "FOR syntax error (from value)"},
      {"FOR I = 1 TO 5 STEP\r\nNEXT", "FOR syntax error (STEP value)"},
      {"FOR I 1 TO 5\r\nNEXT", "invalid control variable"},
      {"FOR I = 1 5\r\nNEXT", "FOR syntax error (TO expected)"},
      {"FOR I = 1 TO 3\r\nNEXT J", "Unterminated FOR"},
      {"FOR I = 1 TO 3", "Unterminated FOR"},
      {"NEXT", "No matching FOR for NEXT statement"},
      {"IF A THEN\r\nX = 1", "Unterminated IF"},
      {"IF A THEN\r\nELSE\r\nELSEIF B THEN\r\nENDIF", "Redundant ELSEIF"},
      {"IF A THEN\r\nELSE\r\nELSE\r\nENDIF", "Redundant ELSE"},
      {"X = A ^ 2", "Trailing Characters found after variable A"},
      {"X = 2 ^ 3", "Value expected"},
      {"X = (1 + 2", "Close bracket expected"},
      {"X = 1 + 2)", "Bracket mismatch"},
      {"X", "Unknown command line"},
      {"X = THEN", "Unknown function"},
      {"X = " + std::string(300, '(') + "1" + std::string(300, ')'),
       "Expression nested too deeply"},
  };
  // The names used in the bodies are assigned beforehand. The prefix "PARSER : " shows that the
  // tokeniser accepted the source and the parser refused it.
  for (const Case& c : cases) {
    EXPECT_EQ(
        CompileError(Join({"DIMENSIONALL", "A = 1", "B = 1", "C = 1", "I = 1", "J = 1", c.body})),
        "PARSER : " + c.error)
        << c.body;
  }
  // The counterpart to "IF (A + B) > C": brackets may enclose a whole comparison or stand on its
  // right side, but a condition cannot open with a bracketed sum. DATE is accepted with and
  // without empty brackets.
  EXPECT_EQ(CompileError(Join({"DIMENSIONALL", "X = DATE + DATE()", "IF (A > B) THEN",
                               "ELSEIF A > (B + C) THEN", "ENDIF"})),
            "");
}

// Pins the statements a FOR loop is lowered to. Trees are numbered from 1: tree 3 is the test, 4
// the body, 5 the increment and 6 the jump back to 3. The GOTO of the IF is taken when its
// condition fails, here to tree 7 behind the loop.
TEST_F(BasicTest, ForLoopLayout) {
  Compile(Join({"DIMENSIONALL", "S = 0", "FOR I = 1 TO 3", "S = S + I", "NEXT", "RETURN S"}));
  std::vector<std::string> dumps;
  for (const auto& s : rec_.statements) {
    // Both are reset for each statement, so that every dump stands alone.
    int32_t line = -1;
    std::string text;
    DumpTree(rec_, s.get(), line, text);
    dumps.push_back(text);
  }
  EXPECT_EQ(dumps, (std::vector<std::string>{"ASSIGN S 0.00", "ASSIGN I 1.00",
                                             "IF <= I 3.00 GOTO tree #7", "ASSIGN S + S I",
                                             "ASSIGN I + I 1.00", "GOTO tree #3", "RETURN S"}));
  EXPECT_EQ(ToNumber(Run(rec_.statements.empty() ? ""
                                                 : Join({"DIMENSIONALL", "S = 0", "FOR I = 1 TO 3",
                                                         "S = S + I", "NEXT", "RETURN S"}))),
            6);
}

// S starts at 0, which is why the joined results begin with that digit. In the first case the
// inner loop appends 11 and 12, then 21 and 22, then 31 and 32.
TEST_F(BasicTest, LoopsAndBranchesRun) {
  // STEP K takes its direction from the value at run time: with K = -2 the loop visits 6, 4 and 2
  // and ends when 0 has passed the limit 1. In the nested IF case the ELSE belongs to the inner
  // IF, so S becomes 2 and then 12.
  struct Case {
    std::vector<std::string_view> body;
    std::string result;
  } cases[] = {
      // Nested loops close by name or by depth; NEXT i closes FOR I.
      {{"FOR I = 1 TO 3", "FOR J = 1 TO 2", "S = S & I & J", "NEXT J", "NEXT i"}, "0111221223132"},
      {{"FOR I = 1 TO 2", "FOR J = 1 TO 2", "S = S & J", "NEXT", "NEXT"}, "01212"},
      // A negative step counts down and ends.
      {{"FOR I = 3 TO 1 STEP -1", "S = S & I", "NEXT"}, "0321"},
      {{"K = -2", "FOR I = 6 TO 1 STEP K", "S = S & I", "NEXT"}, "0642"},
      {{"FOR I = 1 TO 0", "S = 9", "NEXT"}, "0"},
      {{"X = 2", "IF X = 1 THEN", "S = \"one\"", "ELSEIF X = 2 THEN", "S = \"two\"", "ELSE",
        "S = \"many\"", "ENDIF"},
       "two"},
      {{"X = 5", "IF X = 1 THEN", "S = \"one\"", "ELSEIF X = 2 THEN", "S = \"two\"", "ELSE",
        "S = \"many\"", "ENDIF"},
       "many"},
      {{"IF 1 = 1 THEN", "IF 1 = 2 THEN", "S = 1", "ELSE", "S = 2", "ENDIF", "S = S + 10", "ENDIF"},
       "12"},
      {{"S += 5", "S *= 2"}, "10"},
      {{"S = \"a\"", "S &= \"b\""}, "ab"},
      {{"RETURN 5", "RETURN 6", "S = 7"}, "6"},
  };
  for (const Case& c : cases) {
    std::string src = "DIMENSIONALL\r\nS = 0\r\n";
    for (std::string_view l : c.body) src += std::string(l) + "\r\n";
    // RETURN sets the result without ending the procedure, so a later one replaces it. The body
    // that begins with RETURN therefore gets no RETURN S, which would turn its expected 6 into 7.
    if (c.body.front().substr(0, 6) != "RETURN" && c.result != "6") src += "RETURN S\r\n";
    EXPECT_EQ(RunText(src), c.result) << src;
  }
}

// Expressions are resolved once, but each pass sees the values as they are
// then: a variable that turns from a number into a text, whole numbers that
// stay whole or outgrow their range.
TEST_F(BasicTest, EachPassSeesTheValuesAsTheyAreThen) {
  // In the first case the passes add 1 * 2, then 5 * 2 twice, once X has become the text "5": 2,
  // 12, 22. A product of two whole numbers stays "int", but 2147483647 doubled exceeds 32 bits and
  // becomes "num". NOT applies to the whole comparison X > 5, so it is true for X = 2.
  struct Case {
    std::vector<std::string_view> body;
    std::string result;
  } cases[] = {
      {{"X = 1", "FOR I = 1 TO 3", "IF I = 2 THEN", "X = \"5\"", "ENDIF", "S = S + X * 2", "NEXT"},
       "num 22"},
      {{"X = 10", "FOR I = 1 TO 2", "IF X > 9 THEN", "S = S + 1", "ENDIF", "X = \"9\"", "NEXT"},
       "num 1"},
      {{"X = 1", "FOR I = 1 TO 2", "S = X", "X = \"a\"", "NEXT"}, "text 'a'"},
      {{"X = 1", "FOR I = 1 TO 2", "S = X * 2", "X = \"a\"", "NEXT"},
       "raises Could not convert variant of type (String) into type (Double)"},
      {{"X = LEN(\"ab\")", "Y = LEN(\"abc\")", "S = X * Y"}, "int 6"},
      {{"X = INT(2147483647)", "S = X + X"}, "num 4294967294"},
      {{"X = 2", "IF NOT X > 5 THEN", "S = 1", "ENDIF"}, "num 1"},
  };
  for (const Case& c : cases) {
    std::string src = "DIMENSIONALL\r\nS = 0\r\n";
    for (std::string_view l : c.body) src += std::string(l) + "\r\n";
    src += "RETURN S\r\n";
    // Used to run the program as well as to catch its error; if none came, the result is read from
    // rec_. The description names the kind of value, so "int 6" and "num 6" differ. An error is
    // cut at its first full stop, which drops the details after the message.
    std::string error = RunError(src);
    std::string got = error.empty() ? DescribeBasicValue(rec_.result)
                                    : "raises " + error.substr(0, error.find('.'));
    EXPECT_EQ(got, c.result) << src;
  }
}

// INT rounds down and FIX towards zero, and SQR squares its argument. INSTR ignores case unless
// its fourth argument is 0, and counts from the start position: from character 3 of "abcabc" the
// rest is "cabc", so "a" is at 2.
TEST_F(BasicTest, BuiltInFunctions) {
  // CHR keeps the low byte: 321 - 256 = 65, the letter A. WEEKDAY repeats every 7 days, so -5
  // gives the same as 2. In FORMAT, % multiplies by 100 without printing a sign, each trailing
  // comma divides by 1000, and semicolons separate the sections for positive, negative and zero
  // values.
  struct Case {
    std::string expression;
    std::string result;
  } cases[] = {
      {"INT(-2.5)", "-3"},
      {"INT(2.5)", "2"},
      {"FIX(-2.5)", "-2"},
      {"SGN(-0.1)", "-1"},
      {"SQR(3)", "9"},
      {"ABS(-1.5)", "1.5"},
      {"LEN(\"abc\")", "3"},
      {"INSTR(\"abcabc\", \"C\")", "3"},
      {"INSTR(3, \"abcabc\", \"a\")", "2"},
      {"INSTR(1, \"abc\", \"B\", 0)", "0"},
      {"INSTR(1, \"abc\", \"B\", 1)", "2"},
      {"INSTR(9, \"abc\", \"c\")", "1"},
      {"INSTR(1, \"\", \"c\")", "0"},
      {"LEFT(\"abc\", 5)", "abc"},
      {"LEFT(\"abc\", 0)", ""},
      {"RIGHT(\"abc\", 2)", "bc"},
      {"RIGHT(\"abc\", -1)", ""},
      {"MID(\"abcdef\", 0, 2)", "ab"},
      {"MID(\"abcdef\", 5, 9)", "ef"},
      {"TRIM(\"  a b  \")", "a b"},
      {"LTRIM(\"  a \")", "a "},
      {"UCASE(\"aBc\") & LCASE(\"AbC\")", "ABCabc"},
      {"HEX(255)", "000000FF"},
      {"HEX(-1)", "FFFFFFFF"},
      {"CHR(65) & CHR(321)", "AA"},
      {"ASC(\"A\")", "65"},
      {"ASC(\"\")", "0"},
      {"WEEKDAY(1)", "1"},  // 31 December 1899 was a Sunday
      {"WEEKDAY(DATESERIAL(2024, 6, 15))", "7"},
      {"WEEKDAY(-5)", "2"},  // day numbers before the epoch keep the week's cycle
      {"WEEKDAY(100000000000000000000)", "3"},  // beyond any date: still a weekday
      {"YEAR(DATESERIAL(2024, 2, 29)) & MONTH(DATESERIAL(2024, 2, 29))", "20242"},
      {"DATE$(DATESERIAL(2024, 3, 5))", "05/03/2024"},
      {"TIME$(TIMESERIAL(13, 4, 5, 0))", "13:04:05"},
      {"HOUR(TIMESERIAL(13, 4, 5, 0)) & MINUTE(TIMESERIAL(13, 4, 5, 0))", "134"},
      {"FORMAT(0.256, \"0.0%\")", "25.6"},
      {"FORMAT(1234567, \"0.0,,\")", "1.2"},
      {"FORMAT(1234.5, \"#,##0.00\")", "1,234.50"},
      {"FORMAT(-3, \"0;(0)\")", "(3)"},
      {"FORMAT(0, \"0;(0);zero\")", "zero"},
      {"FORMAT(7, \"\"\"No. \"\"000\")", "No. 007"},
      {"FORMAT$(\"12345\", \"@@@-@@\")", " 1245"},
      {"FORMAT$(\"\", \"@@@;none\")", ""},
      {"FORMAT$(\"ab\", \"!@@@@\")", "ab  "},
      {"FORMAT$(\"ab\", \">&&&\")", "AB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunText("DIMENSIONALL\r\nRETURN " + c.expression), c.result) << c.expression;
  }
  // The value is random, so only its range can be checked: 0 is allowed, 1 is not.
  double rnd = ToNumber(Run("DIMENSIONALL\r\nRANDOMIZE\r\nRETURN RND"));
  EXPECT_GE(rnd, 0);
  EXPECT_LT(rnd, 1);
}

TEST_F(BasicTest, RunTimeErrorsNameTheLine) {
  EXPECT_EQ(RunError(Join({"DIMENSIONALL", "", "Y = 2", "X = 7 / 0"})),
            "EXECUTION : Number cannot be divided by zero.\r\nError is on line 4\r\n\r\n"
            "ExecCode = \"ASSIGN X / 7.00 0.00\"");
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {"X = INSTR(0, \"a\", \"a\")", "EXECUTION : Instr cannot start at position 0"},
      {"X = FORMAT(1, \"0%0\")",
       "EXECUTION : Percentage ( % ) should appear only at the end in format string \"0%0\""},
      {"X = FORMAT(1, \"0,,0\")", " EXECUTION : Syntax error in Format string "},
      {"X = Y + 1", "UNKNOWN VALUE for variable Y"},
      {"X = DATESERIAL(2023, 2, 29)", "Invalid argument to date encode"},
      {"DIM A(1 TO 2)\r\nX = A(3)", "Variant or safe array index out of bounds"},
  };
  for (const Case& c : cases) {
    std::string error = RunError("DIMENSIONALL\r\nY = 1\r\n" + c.body);
    // This case needs Y to have no value, so it is run again without the assignment the other
    // cases start with.
    if (c.body.rfind("X = Y", 0) == 0) error = RunError("DIMENSIONALL\r\n" + c.body);
    // Compares only the message itself, leaving out the line number and statement dump that follow
    // the first full stop and line break.
    EXPECT_EQ(error.substr(0, error.find(".\r\n")), c.message) << c.body;
  }
}

// In inference mode an unknown variable stops the run without an exception and sets the result to
// 1. That value replaces the earlier RETURN 5, and RETURN 7 is not reached.
TEST_F(BasicTest, UnknownValueInInferenceModeEndsQuietlyWithOne) {
  std::string prog = Join({"DIMENSIONALL", "RETURN 5", "X = Y + 1", "RETURN 7"});
  EXPECT_EQ(ToNumber(Run(prog, true)), 1);
  // RunError runs the same program with inference off, where the unknown value is raised as an
  // error.
  EXPECT_NE(RunError(prog).find("UNKNOWN VALUE for variable Y"), std::string::npos);
}

// Stands in for the message box: it records what would be shown and returns the answer the test
// has set, so no user is needed.
class ScriptedNotifier : public platform::Notifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override {
    // Copies the text, because a string_view need not stay valid after the call.
    shown.emplace_back(text);
    lastFlags = flags;
    return answer;
  }
  int answer = platform::IDOK;
  uint32_t lastFlags = 0;
  std::vector<std::string> shown;
};

// The second argument of MSGBOX selects the buttons, here OK and Cancel. OK lets the program
// continue to its RETURN, while Cancel ends the run with an error.
TEST_F(BasicTest, MsgBoxWithTwoArgumentsAsksTheNotifier) {
  ScriptedNotifier notifier;
  platform::SetNotifier(&notifier);
  std::string prog = Join({"DIMENSIONALL", "MSGBOX(\"Go on?\", 1)", "RETURN 3"});
  EXPECT_EQ(ToNumber(Run(prog)), 3);
  notifier.answer = platform::IDCANCEL;
  std::string error = RunError(prog);
  // The notifier is a local object registered globally, so it must be taken out again before the
  // test returns and its pointer dangles.
  platform::SetNotifier(nullptr);
  EXPECT_EQ(error.substr(0, error.find("\r\n")), "KqMEngine terminated by user.");
  // One entry for each of the two runs.
  EXPECT_EQ(notifier.shown, (std::vector<std::string>{"Go on?", "Go on?"}));
  EXPECT_EQ(notifier.lastFlags, platform::MB_OKCANCEL);
}

}  // namespace
}  // namespace kq::proclang
