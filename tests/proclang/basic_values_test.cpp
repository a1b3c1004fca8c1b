// The variant rules of Basic values: conversions, the arithmetic and text
// operators, comparisons and the logical operators, over every pair of value
// kinds that matters, and the clock functions with a fixed clock.
#include "server/proclang/basic_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/locale_settings.h"
#include "server/engine/instance.h"
#include "server/proclang/basic_evaluator.h"
#include "server/proclang/basic_parser.h"
#include "server/proclang/basic_tokeniser.h"
#include "tests/proclang/basic_test_support.h"

namespace kq::proclang {
namespace {

// Kind and text of a value, or the message it raised.
std::string Describe(const std::function<BasicValue()>& fn) {
  // Declared outside the try so that the formatting below runs on the finished value. An exception
  // thrown while formatting would leave this function instead of being reported as one that the
  // tested call raised.
  BasicValue v;
  try {
    // The tested call runs here and not in the caller's argument list, so its exception becomes
    // ordinary text and a table row can expect an error in the same column as a value.
    v = fn();
  } catch (const std::exception& e) {
    return std::string("raises ") + e.what();
  }
  return DescribeBasicValue(v);
}

// These one-letter builders keep a table row on one line. A default-constructed value has the
// empty kind, which is why a plain {} can also stand for an operand further down.
BasicValue Empty() {
  return BasicValue();
}
BasicValue B(bool b) {
  return BasicValue::Boolean(b);
}
BasicValue I(int32_t i) {
  return BasicValue::Integer(i);
}
BasicValue N(double d) {
  return BasicValue::Number(d);
}
BasicValue D(double d) {
  return BasicValue::Date(d);
}
BasicValue S(std::string s) {
  return BasicValue::Text(std::move(s));
}
// The smallest valid array: bounds 1..1 and one empty cell. The number of cells has to agree with
// the bounds, high1 - low1 + 1. It is there to show which operations refuse arrays.
BasicValue Arr() {
  BasicValue v;
  v.kind = BasicValue::kArray;
  v.array = std::make_unique<BasicArray>();
  v.array->low1 = 1;
  v.array->high1 = 1;
  v.array->cells.resize(1);
  return v;
}

// These messages carry the "raises " prefix that Describe adds, so they can be used directly as
// expected results and recognised by that prefix.
const char* kTextToNumber = "raises Could not convert variant of type (String) into type (Double)";
const char* kArrayMismatch = "raises Invalid variant type conversion";
const char* kDivideByZero = "raises EXECUTION : Number cannot be divided by zero";
// Day 45000 is 15 March 2023.
constexpr double kMarch15 = 45000;

// The current locale is global state. It is set to the default settings before each test, so that
// decimal signs and date formats in the expected texts hold, and again afterwards, so that a test
// that changes it does not affect the next.
class BasicValuesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetCurrentLocale(platform::LocaleSettings()); }
  void TearDown() override { platform::SetCurrentLocale(platform::LocaleSettings()); }
};

// Each row goes through ToNumber, ToWhole and ToText. Whole numbers round halves to the even
// neighbour: 2.5 gives 2, 3.5 gives 4, and 45000.5 gives 45000. The empty value counts as 0, but
// an empty text is not a number and raises.
TEST_F(BasicValuesTest, ConversionsOfEveryKind) {
  struct Case {
    const char* what;
    BasicValue value;
    std::string number, whole, text;
  } cases[] = {
      {"empty", Empty(), "0", "0", ""},
      {"true", B(true), "-1", "-1", "True"},
      {"false", B(false), "0", "0", "False"},
      {"integer", I(-12), "-12", "-12", "-12"},
      {"half to even down", N(2.5), "2.5", "2", "2.5"},
      {"half to even up", N(3.5), "3.5", "4", "3.5"},
      {"negative half", N(-2.5), "-2.5", "-2", "-2.5"},
      {"below half", N(-1.4), "-1.4", "-1", "-1.4"},
      {"fifteen digits", N(1.0 / 3), "0.333333333333333", "0", "0.333333333333333"},
      {"binary fraction", N(0.1 + 0.2), "0.3", "0", "0.3"},
      {"date", D(kMarch15), "45000", "45000", "15/03/2023"},
      {"date and time", D(kMarch15 + 0.5), "45000.5", "45000", "15/03/2023 12:00:00"},
      {"time only", D(0.25), "0.25", "0", "06:00:00"},
      {"numeric text", S("2.5"), "2.5", "2", "2.5"},
      {"text no number", S("abc"), kTextToNumber, kTextToNumber, "abc"},
      {"empty text", S(""), kTextToNumber, kTextToNumber, ""},
      {"array", Arr(), kArrayMismatch, kArrayMismatch, kArrayMismatch},
  };
  // Puts the kind before an expected value and leaves an expected error as it is. The inner
  // parentheses matter: kind + " " would try to add two character pointers, while " " + s is
  // already a std::string.
  auto expected = [](const char* kind, const std::string& s) {
    return s.rfind("raises", 0) == 0 ? s : kind + (" " + s);
  };
  for (const Case& c : cases) {
    // The result is wrapped in a value again, so the comparison is between texts of at most
    // fifteen digits and not between exact doubles. That is why 0.1 + 0.2 can be expected as 0.3.
    EXPECT_EQ(Describe([&] { return N(ToNumber(c.value)); }), expected("num", c.number)) << c.what;
    EXPECT_EQ(Describe([&] { return I(ToWhole(c.value)); }), expected("int", c.whole)) << c.what;
    EXPECT_EQ(Describe([&] { return S(ToText(c.value)); }),
              c.text.rfind("raises", 0) == 0 ? c.text : "text '" + c.text + "'")
        << c.what;
  }
}

// Number and date conversions read the locale at the time of the call, in both directions: "1,5"
// is read as 1.5, and 2.5 is written as "2,5". Add parses its text operand by the same settings,
// so 1,5 plus 1 prints as 2,5.
TEST_F(BasicValuesTest, ConversionsFollowTheLocale) {
  platform::LocaleSettings local;
  local.decimalSeparator = ',';
  local.thousandSeparator = '.';
  local.shortDateFormat = "yyyy-MM-dd";
  local.longTimeFormat = "hh.nn";
  platform::SetCurrentLocale(local);
  EXPECT_EQ(ToText(N(2.5)), "2,5");
  EXPECT_EQ(ToNumber(S("1,5")), 1.5);
  EXPECT_EQ(ToText(D(kMarch15 + 0.5)), "2023-03-15 12.00");
  BasicValue sum;
  Add(S("1,5"), N(1), sum);
  EXPECT_EQ(ToText(sum), "2,5");
}

TEST_F(BasicValuesTest, ArithmeticOverEveryKind) {
  using Op = void (*)(const BasicValue&, const BasicValue&, BasicValue&);
  // The expected kind matters as much as the number. Two integers stay an integer until the result
  // leaves 32 bits: 65536 * 65536 becomes the number 4294967296. True counts as -1, so True + 3 is
  // 2. A date minus a date is a plain count of days, while a date minus an integer is still a
  // date.
  struct Case {
    const char* op;
    BasicValue a, b;
    std::string result;
  } cases[] = {
      // "+" joins two texts and adds everything else as numbers.
      {"+", S("1"), S("2"), "text '12'"},
      {"+", S("a"), Empty(), "text 'a'"},
      {"+", Empty(), S("a"), "text 'a'"},
      {"+", Empty(), Empty(), "int 0"},
      {"+", I(1), I(2), "int 3"},
      {"+", I(3), N(2.5), "num 5.5"},
      {"+", B(true), I(3), "int 2"},
      {"+", B(true), B(true), "int -2"},
      {"+", S("1"), I(2), "num 3"},
      {"+", S("abc"), I(2), kTextToNumber},
      {"+", D(kMarch15), I(1), "date 16/03/2023"},
      {"+", N(0.5), D(kMarch15), "date 15/03/2023 12:00:00"},
      {"+", I(2147483647), I(1), "num 2147483648"},
      {"+", Arr(), I(1), kArrayMismatch},
      // "-" and "*" work on numbers only.
      {"-", I(3), N(0.5), "num 2.5"},
      {"-", Empty(), I(3), "int -3"},
      {"-", S("5"), S("2"), "num 3"},
      {"-", S("x"), S("2"), kTextToNumber},
      {"-", D(kMarch15 + 10), D(kMarch15), "num 10"},
      {"-", D(kMarch15), I(1), "date 14/03/2023"},
      {"*", I(3), I(3), "int 9"},
      {"*", N(2.5), I(3), "num 7.5"},
      {"*", B(true), I(3), "int -3"},
      {"*", S("2"), S("2"), "num 4"},
      {"*", I(65536), I(65536), "num 4294967296"},
      {"*", S("two"), I(2), kTextToNumber},
      // "/" always gives a floating-point quotient.
      {"/", I(7), I(2), "num 3.5"},
      {"/", I(6), I(3), "num 2"},
      {"/", S("7"), S("2"), "num 3.5"},
      {"/", B(true), N(0.5), "num -2"},
      {"/", I(1), I(0), kDivideByZero},
      {"/", I(1), Empty(), kDivideByZero},
      {"/", I(1), B(false), kDivideByZero},
      {"/", I(1), S("0"), kDivideByZero},
      {"/", S("x"), I(1), kTextToNumber},
      // "&" joins the texts of both sides.
      {"&", I(1), I(2), "text '12'"},
      {"&", B(true), S("x"), "text 'Truex'"},
      {"&", Empty(), S("x"), "text 'x'"},
      {"&", N(2.5), Empty(), "text '2.5'"},
      {"&", D(kMarch15), S("!"), "text '15/03/2023!'"},
      {"&", Arr(), S("x"), kArrayMismatch},
  };
  for (const Case& c : cases) {
    std::string op = c.op;
    // Whatever is not one of the four arithmetic signs ends up at Concat, so a new operator in the
    // table needs its own branch here.
    Op f = op == "+"   ? Add
           : op == "-" ? Subtract
           : op == "*" ? Multiply
           : op == "/" ? Divide
                       : Concat;
    // Each row gets a fresh result, so nothing left by an earlier row can pass for an answer.
    EXPECT_EQ(Describe([&] {
                BasicValue r;
                f(c.a, c.b, r);
                return r;
              }),
              c.result)
        << Describe([&] { return c.a; }) << " " << op << " " << Describe([&] { return c.b; });
  }
}

TEST_F(BasicValuesTest, ComparisonsAndLogic) {
  // Two texts compare character by character, so "10" comes before "9", but "10" against the
  // integer 9 compares as numbers and is greater. The empty value equals both 0 and the empty
  // text.
  struct Compared {
    BasicValue a, b;
    int sign;
  } compared[] = {
      {I(3), N(3.0), 0},          {I(10), I(9), 1},
      {S("10"), S("9"), -1},  // texts as texts
      {S("abc"), S("abd"), -1},   {S("abc"), S("abc"), 0},
      {B(true), I(-1), 0},        {B(false), Empty(), 0},
      {Empty(), I(0), 0},         {Empty(), S(""), 0},
      {D(kMarch15), I(45000), 0}, {D(kMarch15), N(45000.5), -1},
      {S("10"), I(9), 1},  // a text that reads as a number meets a number by value
  };
  for (const Compared& c : compared) {
    // Only the sign of the result is checked; the expression below reduces any positive or
    // negative number to 1 or -1.
    int r = Compare(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign)
        << Describe([&] { return c.a; }) << " vs " << Describe([&] { return c.b; });
  }
  EXPECT_EQ(Describe([&] { return I(Compare(Arr(), I(1))); }), kArrayMismatch);

  // Two Booleans give a Boolean. Other pairs are turned into whole numbers and combined bit by
  // bit: 12 AND 10 is 1100 and 1010 in binary, which leaves 1000, or 8. True is -1, all bits set,
  // so True AND 6 is 6. NOT rows leave b empty because it is not used.
  struct Logic {
    const char* op;
    BasicValue a, b;
    std::string result;
  } logic[] = {
      {"AND", B(true), B(false), "bool False"},
      {"AND", B(true), B(true), "bool True"},
      {"OR", B(false), B(true), "bool True"},
      {"OR", B(false), B(false), "bool False"},
      {"NOT", B(true), {}, "bool False"},
      {"NOT", B(false), {}, "bool True"},
      {"AND", I(12), I(10), "int 8"},
      {"OR", I(12), I(3), "int 15"},
      {"NOT", I(0), {}, "int -1"},
      {"NOT", I(5), {}, "int -6"},
      {"NOT", Empty(), {}, "int -1"},
      {"AND", B(true), I(6), "int 6"},
      {"OR", B(false), I(6), "int 6"},
      {"AND", N(2.5), I(3), "int 2"},  // whole numbers: 2.5 rounds to 2
      {"AND", I(7), N(3.5), "int 4"},  // 3.5 rounds to 4
      {"OR", S("8"), I(1), "int 9"},
      {"AND", S("x"), I(1), kTextToNumber},
  };
  for (const Logic& c : logic) {
    std::string op = c.op;
    auto f = [&] {
      BasicValue r;
      if (op == "AND")
        LogicalAnd(c.a, c.b, r);
      else if (op == "OR")
        LogicalOr(c.a, c.b, r);
      else
        LogicalNot(c.a, r);
      return r;
    };
    EXPECT_EQ(Describe(f), c.result)
        << op << " " << Describe([&] { return c.a; }) << " " << Describe([&] { return c.b; });
  }
}

// Time stands still at 45000.75, which is 18:00 on 15 March 2023 since 0.75 * 24 = 18. The clock
// functions can then be compared with exact texts.
class FixedClock : public platform::Clock {
 public:
  uint32_t TickCount() const override { return 1234; }
  double Now() const override { return kMarch15 + 0.75; }
};

// Runs a whole procedure from its source text and hands back what it returned. It builds on the
// values fixture for the locale reset.
class BasicRunTest : public BasicValuesTest {
 protected:
  BasicValue Run(const std::string& source) {
    // A fresh record drops the variables and result of the previous run, so one test can run many
    // procedures. The owner is lost with it and has to be set again before the stages below.
    rec_ = tTokenisation();
    rec_.owner = &kq_;
    // The three stages depend on this order, as each works on what the one before left in rec_. An
    // exception from any of them passes through to the caller's Describe.
    TokeniseProcedure(rec_, source);
    ParseProcedure(rec_);
    ExecuteStatements(kq_, rec_, false);
    return rec_.result;
  }
  // Declared before rec_, and so destroyed after it, because rec_ keeps a pointer to this
  // instance.
  kq::tKqinstance kq_;
  tTokenisation rec_;
};

// Conditions are false when they equal the Boolean false by the variant
// comparison: a number 0 too.
TEST_F(BasicRunTest, ConditionsAndOperatorsInProcedures) {
  struct Case {
    const char* condition;
    std::string result;
  } cases[] = {
      {"0", "else"},
      {"1", "then"},
      {"-1", "then"},
      {"0.4", "then"},
      {"\"0\"", "else"},
      {"1 = 2", "else"},
      {"2 > 1", "then"},
      {"\"b\" > \"a\"", "then"},
      {"\"10\" < \"9\"", "then"},  // texts compare as texts
      {"10 < 9", "else"},
      {"1 <> 1", "else"},
      {"2 >= 2 AND 1 <= 1", "then"},
      {"NOT (1 = 1)", "else"},
  };
  for (const Case& c : cases) {
    // A condition without a comparison must be a variable.
    std::string condition = c.condition;
    // Looks for comparison signs anywhere in the text, so NOT (1 = 1) is written straight into the
    // IF. The bare values, such as 0 or "0", are first assigned to C.
    bool compares = condition.find_first_of("<>=") != std::string::npos;
    std::string source = "DIMENSIONALL\r\n" + (compares ? "" : "C = " + condition + "\r\n") +
                         "IF " + (compares ? condition : "C") +
                         " THEN\r\nR = \"then\"\r\nELSE\r\nR = \"else\"\r\nENDIF\r\nRETURN R";
    EXPECT_EQ(Describe([&] { return Run(source); }), "text '" + c.result + "'") << condition;
  }
  // Unary minus and plus take 0 as their left side.
  EXPECT_EQ(Describe([&] { return Run("DIMENSIONALL\r\nRETURN -\"3\""); }), "num -3");
  EXPECT_EQ(Describe([&] { return Run("DIMENSIONALL\r\nRETURN +\"x\""); }),
            std::string(kTextToNumber) +
                ".\r\nError is on line 2\r\n\r\nExecCode = \"RETURN + <nil tree!> \"x\"\"");
}

TEST_F(BasicRunTest, FunctionsOfTheClockAndDates) {
  FixedClock clock;
  // Installs a pointer to a local object for the whole program, so it has to be withdrawn before
  // this test returns.
  platform::SetClock(&clock);
  // A few rows need working out. One minute is 1 / 1440 of a day, so MINUTE gives 1. 500
  // milliseconds times 86400 seconds a day is 0.5. CHR(-191) wraps by 256 to 65, the letter A. SQR
  // squares its argument: -1.5 gives 2.25.
  struct Case {
    const char* expression;
    std::string result;
  } cases[] = {
      {"DATE", "num 45000"},
      {"TIME", "date 18:00:00"},
      {"NOW", "num 45000.75"},
      {"DATE$(NOW)", "text '15/03/2023'"},
      {"TIME$(NOW)", "text '18:00:00'"},
      {"DAY(NOW) & \"/\" & MONTH(NOW) & \"/\" & YEAR(NOW)", "text '15/3/2023'"},
      {"HOUR(NOW) & \":\" & MINUTE(NOW + 1 / 1440) & \":\" & SECOND(TIMESERIAL(0, 0, 7, 0))",
       "text '18:1:7'"},
      {"WEEKDAY(NOW)", "int 4"},  // a Wednesday
      {"DATESERIAL(2023, 3, 15)", "date 15/03/2023"},
      {"TIMESERIAL(6, 0, 0, 0)", "date 06:00:00"},
      {"TIMESERIAL(0, 0, 0, 500) * 86400", "num 0.5"},
      {"TIMESERIAL(24, 0, 0, 0)", "raises Invalid argument to time encode"},
      {"DATESERIAL(2023, 13, 1)", "raises Invalid argument to date encode"},
      {"LEN(12.5)", "int 4"},
      {"ABS(-2)", "num 2"},
      {"INT(\"2.7\")", "int 2"},
      {"FIX(2.7)", "int 2"},
      {"SGN(0)", "int 0"},
      {"SGN(\"3\")", "int 1"},
      {"HEX(\"16\")", "text '00000010'"},
      {"CHR(-191)", "text 'A'"},
      {"RTRIM(\" a \" & CHR(9))", "text ' a'"},
      {"MID(\"abc\", 4, 1)", "text ''"},
      {"MID(\"abc\", 2, 0)", "text ''"},
      {"SQR(-1.5)", "num 2.25"},
  };
  for (const Case& c : cases) {
    std::string got =
        Describe([&] { return Run(std::string("DIMENSIONALL\r\nRETURN ") + c.expression); });
    // Errors raised while a procedure runs carry a tail with the line and the code after ".\r\n",
    // which is cut off here. Without that mark, find gives npos and substr keeps the whole text.
    EXPECT_EQ(got.substr(0, got.find(".\r\n")), c.result) << c.expression;
  }
  // Reached even when rows fail, because EXPECT does not leave the function. An ASSERT above would
  // return early and leave the global pointer aimed at a destroyed clock.
  platform::SetClock(nullptr);
}

}  // namespace
}  // namespace kq::proclang
