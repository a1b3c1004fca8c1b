// The four evaluators of command-language expressions and the numeric
// built-in functions, over the values of a loaded application.
#include "server/proclang/expression_evaluators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/calendar.h"
#include "platform/locale_settings.h"
#include "platform/variant.h"
#include "server/inference/hierarchy_log.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/values/item_values_write.h"
#include "tests/proclang/expression_test_support.h"

namespace kq::proclang::testing {
namespace {

struct NumericCase {
  std::string text;
  bool ok;
  double value = 0;        // when ok
  int32_t error = 0;       // when not ok
  std::string place = "";  // when not ok and placed
};

// Numeric evaluation as a table: the value on success; on failure the error,
// its place when the case names one (a division by zero always has one), and
// the result left untouched.
class NumericExpressionTest : public ExpressionTest {
 protected:
  template <size_t N>
  void ExpectNumericCases(const NumericCase (&cases)[N]) {
    for (const NumericCase& c : cases) {
      double v = -999;
      EXPECT_EQ(Num(c.text, v), c.ok) << c.text;
      if (c.ok) {
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
      } else {
        EXPECT_EQ(error_.errorNumber, c.error) << c.text;
        EXPECT_EQ(v, -999) << c.text << ": the result is set only on success";
        if (!c.place.empty() || c.error == 342) {
          EXPECT_EQ(Place(), c.place) << c.text;
        }
      }
    }
  }
};

TEST_F(NumericExpressionTest, NumericOperatorsBindByLevelFromTheLeft) {
  const NumericCase cases[] = {
      {"1 - 2 - 3", true, -4},
      {"2 ^ 3 ^ 2", true, 64},
      {"8 / 2 / 2", true, 2},
      {"-5 + 2", true, -3},
      {"3 - -2", true, 1},
      {"2 + -3", true, -1},
      {"(4)", true, 4},
      {"((1 + 2) * 3)", true, 9},
      {"2 * (-3) + 1", true, -5},
      {"1 + 2 * 3 ^ 2", true, 19},
      {".5 + 0x1F", true, 31.5},
      {"2 * -3", false, 0, 359},
      {"2 * -3 + 1", false, 0, 359},
      {"((4))", false, 0, 359},
      {"1 / 0", false, 0, 342, ""},
      {"1 / 0 * 2", false, 0, 342, "*"},
      {"0X1F", false, 0, 359, "0X1F"},
      {"0x123456789", false, 0, 359},
      {"''", false, 0, 359, "''"},
      // Overflow must not leave an infinite number behind.
      {"1E300 * 1E300", false, 0, 197},
      {"10 ^ 400", false, 0, 197},
      {"(0 - 8) ^ 0.5", false, 0, 197},
  };
  ExpectNumericCases(cases);
}

TEST_F(NumericExpressionTest, NumericFunctions) {
  const NumericCase cases[] = {
      {"ROUND(2.5)", true, 3},
      {"ROUND(-2.5)", true, -3},
      {"ROUND(2.4)", true, 2},
      {"INT(-2.7)", true, -2},
      {"FRAC(-2.5)", true, -0.5},
      {"RGB(255, 0, 256)", true, 255},
      {"RGB(1, 2, 3)", true, 1 + 2 * 256 + 3 * 65536},
      {"sqr(3)", true, 9},
      {"Sin (0)", true, 0},
      {"SIN(0, 1)", true, 0},
      {"LENGTH('abc' + 'de')", true, 5},
      {"EXP(88) > 0", false, 0, 359},
      {"SQRT(-1)", false, 0, 197, "-1"},
      {"LN(0)", false, 0, 197, "0"},
      {"EXP(89)", false, 0, 197, "89"},
      {"SQR(1E200)", false, 0, 197},
      {"ENCODEDATE(1, 2)", false, 0, 198, "ENCODEDATE(1, 2)"},
      {"ENCODEDATE(29, 2, 2023)", false, 0, 197, "29, 2, 2023"},
      {"ENCODEDATE(1, 13, 2023)", false, 0, 197, "1, 13, 2023"},
      {"SIN(1,2,3,4,5,6,7,8,9)", false, 0, 198},
      {"COPY('abc', 1, 1)", false, 0, 359},
  };
  ExpectNumericCases(cases);
  double v = 0;
  EXPECT_TRUE(Num("EXP(88)", v));
  EXPECT_DOUBLE_EQ(v, std::exp(88.0));
  EXPECT_TRUE(Num("PI", v));
  EXPECT_DOUBLE_EQ(v, M_PI);
}

TEST_F(ExpressionTest, EncodeDateYearWindows) {
  struct {
    std::string text;
    int year, month, day;
  } cases[] = {
      {"ENCODEDATE(1, 2, 5)", 2005, 2, 1},      {"ENCODEDATE(1, 2, 19)", 2019, 2, 1},
      {"ENCODEDATE(1, 2, 20)", 1920, 2, 1},     {"ENCODEDATE(31, 12, 99)", 1999, 12, 31},
      {"ENCODEDATE(29, 2, 2024)", 2024, 2, 29},
  };
  for (const auto& c : cases) {
    double v = 0;
    ASSERT_TRUE(Num(c.text, v)) << c.text;
    EXPECT_DOUBLE_EQ(v, platform::EncodeOleDate(c.year, c.month, c.day)) << c.text;
  }
  double v = 0;
  // An impossible date is an error of the expression (197), which the
  // procedure's error handler can take, not an exception ending the run.
  EXPECT_FALSE(Num("ENCODEDATE(30, 2, 2021)", v));
}

TEST_F(ExpressionTest, NumericTermsReadItemsAndTexts) {
  SetNumber("Size", 2.5);
  SetNumber("Grid[2,1]", 4);
  double v = 0;
  ASSERT_TRUE(Num("Size * 2 + Grid[2,1]", v));
  EXPECT_DOUBLE_EQ(v, 9);

  // A list or text value that reads as a number only when texts are allowed.
  kb::TItemRef car = Ref("Car");
  SetText("Note", "12");
  EXPECT_TRUE(Num("Note + 1", v, true));
  EXPECT_DOUBLE_EQ(v, 13);
  EXPECT_FALSE(Num("Note + 1", v, false));
  EXPECT_EQ(error_.errorNumber, 201);
  Select("Car", "Red");
  EXPECT_FALSE(Num("Car", v, true));
  EXPECT_EQ(error_.errorNumber, 202);
  (void)car;

  // A quoted date in the short date format.
  platform::LocaleSettings locale;
  locale.shortDateFormat = "dd/MM/yyyy";
  platform::SetCurrentLocale(locale);
  ASSERT_TRUE(Num("'03/04/2021'", v));
  EXPECT_DOUBLE_EQ(v, platform::EncodeOleDate(2021, 4, 3));
  SetText("Note", "03/04/2021");
  ASSERT_TRUE(Num("Note", v, true));
  EXPECT_DOUBLE_EQ(v, platform::EncodeOleDate(2021, 4, 3));

  // Unknown names are cut to 40 characters in the message.
  const std::string longName(50, 'Q');
  EXPECT_FALSE(Num(longName + " + 1", v));
  EXPECT_EQ(error_.errorNumber, 359);
  EXPECT_EQ(error_.message, "Invalid numeric/date value (" + std::string(40, 'Q') + ")");
}

TEST_F(ExpressionTest, UnassignedValuesFollowTheOption) {
  double v = -1;
  kq().language.raiseUnassigned = false;
  ASSERT_TRUE(Num("Size + 1", v));
  EXPECT_DOUBLE_EQ(v, 1);
  kq().language.raiseUnassigned = true;
  EXPECT_FALSE(Num("Size + 1", v));
  EXPECT_EQ(error_.errorNumber, 200);
  EXPECT_EQ(Place(), "Size");
}

TEST_F(ExpressionTest, FunctionProceduresByDeclaredType) {
  double v = 0;
  ASSERT_TRUE(Num("Twice(4) + 1", v));
  EXPECT_DOUBLE_EQ(v, 9);
  EXPECT_FALSE(Num("Greet('x')", v));
  EXPECT_EQ(error_.errorNumber, 340);
  EXPECT_FALSE(Num("Plain(1)", v));
  EXPECT_EQ(error_.errorNumber, 340);

  std::string s;
  ASSERT_TRUE(Str("Greet('Ann') & '!'", s));
  EXPECT_EQ(s, "Hello Ann!");
  ASSERT_TRUE(Str("Twice(2)", s));
  EXPECT_EQ(s, "4");
  EXPECT_FALSE(Str("IsBig(1)", s));
  EXPECT_EQ(error_.errorNumber, 340);

  bool b = false;
  ASSERT_TRUE(Bool("IsBig(11)", b));
  EXPECT_TRUE(b);
  ASSERT_TRUE(Bool("NOT IsBig(11)", b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(Bool("Twice(1)", b));
  EXPECT_EQ(error_.errorNumber, 340);
}

TEST_F(ExpressionTest, StringExpressionsJoinTerms) {
  SetNumber("Size", 3.14159);
  struct {
    std::string text;
    bool ok;
    std::string value;
  } cases[] = {
      {"'a' + 'b' & 'c'", true, "abc"},
      {"2 + 3", true, "23"},
      {"(2 + 3)", true, "5"},
      {"'x' +", true, "x"},
      {"'a' + Nowhere + 'c'", false, "ac"},
      {"+ 'a'", false, "a"},
      {"'Size: ' + Size:1", true, "Size: 3.1"},
      {"COPY('abcdef', 0, 2) + COPY('abc', 5, 1) + COPY('abc', 2, -1)", true, "ab"},
  };
  for (const auto& c : cases) {
    std::string s = "stale";
    EXPECT_EQ(Str(c.text, s), c.ok) << c.text;
    EXPECT_EQ(s, c.value) << c.text;
  }
  std::string s;
  ASSERT_TRUE(Str("'a' + 'b' & 'c'", s));
  EXPECT_EQ(kq().language.stringResult, "c") << "the last term's text stays in the record";
}

TEST_F(ExpressionTest, BooleanComparisonsAndConnectives) {
  SetNumber("Size", 1);
  Select("Electric", "Yes");
  kb::AssignUSCValues(
      kq(), Ref("Extras"),
      [] {
        kb::TValueList l;
        kb::AddToValueList(l, 0, "Roof", 0);
        kb::AddToValueList(l, 0, "Rack", 0);
        l.mode = kb::kValueListNames;
        return l;
      }(),
      true);
  kb::tLocalVariable* t = Declare("T", kb::kVarBoolean);
  kb::tLocalVariable* f = Declare("F", kb::kVarBoolean);
  kb::SetBooleanVariable(*t, true);
  kb::SetBooleanVariable(*f, false);
  struct {
    std::string text;
    bool ok;
    bool value = false;
    int32_t error = 0;
    std::string message = "";
  } cases[] = {
      {"Size = 1", true, true},
      {"0.1 + 0.2 = 0.3", true, true},
      {"Size <> 1", true, false},
      {"Size >= 0.9999999999", true, true},
      {"Size < 1.000000001", true, true},
      {"'b' < 'a'", true, false},
      {"'abc' = 'abc'", true, true},
      {"'B' > 'a'", true, false},  // bytes, case counting
      {"T = F", true, false},
      {"T <> F", true, true},
      {"T < F", false, false, 200, "Invalid comparitor"},
      {"(Size = 1) AND (T)", true, true},
      {"(T) OR (F) AND (F)", true, false},
      {"(F) AND (F) OR (T)", true, true},
      {"NOT (F)", true, true},
      {"NOT T", true, false},
      {"TRUE", true, true},
      {"false", true, false},
      {"Electric", true, true},
      {"'Roof' IN Extras", true, true},
      {"'roof' IN Extras", true, false},
      {"'Tow' in Extras", true, false},
      {"'Red' IN Car", false, false, 203},
      {"Size = 1 AND T", false, false, 359},
      {"(T) ORDER (F)", false, false, 198},
      {"(T) OR", false, false, 198},
      {"NOTX", false, false, 199},
      {"   ", false, false, 205},
      {"Size", false, false, 201},
  };
  for (const auto& c : cases) {
    bool b = !c.value;
    EXPECT_EQ(Bool(c.text, b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(b, c.value) << c.text;
    }
    if (!c.ok) {
      EXPECT_EQ(error_.errorNumber, c.error) << c.text;
    }
    if (!c.message.empty()) {
      EXPECT_EQ(error_.message, c.message) << c.text;
    }
  }
  bool b = false;
  EXPECT_FALSE(Bool("(T) ORDER (F)", b));
  EXPECT_EQ(Place(), "ORDER");
}

TEST_F(ExpressionTest, ListOperatorsBindFromTheRight) {
  kb::TValueList l;
  kb::AddToValueList(l, 0, "Roof", 0);
  kb::AddToValueList(l, 0, "Tow", 0);
  l.mode = kb::kValueListNames;
  kb::AssignUSCValues(kq(), Ref("Extras"), l, true);
  struct {
    std::string text;
    bool ok;
    std::string value;
    int32_t error = 0;
  } cases[] = {
      {"[ 'a' , 'b', 'a' ]", true, "a,b"},
      {"[]", true, ""},
      {"Extras", true, "Roof,Tow"},
      {"Extras + ['x'] + ['x']", true, "Roof,Tow,x"},
      {"['a','b','c'] - ['b'] - ['b']", true, "a,b,c"},  // a,b,c minus (b minus b)
      {"['a','b'] + ['b','c'] - ['c']", true, "a,b"},    // a,b united with (b,c minus c)
      {"['a','b','c'] * ['c','a']", true, "a,c"},
      {"['A'] * ['a']", true, ""},
      {"Car", false, "", 203},
      {"  ", false, "", 198},
      {"['a', Nowhere]", false, "a", 199},
  };
  for (const auto& c : cases) {
    std::string joined;
    EXPECT_EQ(List(c.text, joined), c.ok) << c.text;
    EXPECT_EQ(joined, c.value) << c.text;
    if (!c.ok) {
      EXPECT_EQ(error_.errorNumber, c.error) << c.text;
    }
  }
}

TEST_F(ExpressionTest, RollupSumsOverTheHierarchy) {
  kb::TItemRef build = Ref("Build");
  kb::TItemId id;
  kb::GetRefItemId(kq(), build, id);
  kb::THierarchyNode* root = kb::GetHierarchyById(kq(), id);
  ASSERT_NE(root, nullptr);
  kb::ExpandHierarchyNode(kq(), *root);
  ASSERT_EQ(root->children.size(), 1u);

  double v = 0;
  ASSERT_TRUE(Num("ROLLUP(Build, Price, Qty)", v));
  EXPECT_DOUBLE_EQ(v, (10 + 5 * 3) * 2);
  ASSERT_TRUE(Num("rollup(Build, price)", v));
  EXPECT_DOUBLE_EQ(v, 15);
  ASSERT_TRUE(Num("ROLLUP(Build, 'Price', 'Qty')", v));
  EXPECT_DOUBLE_EQ(v, 0);
  EXPECT_FALSE(Num("ROLLUP(Bike, Price, Qty)", v));
  EXPECT_EQ(error_.errorNumber, 197);
  EXPECT_EQ(error_.message, "Full node referencing required");
}

TEST_F(ExpressionTest, NestingIsBounded) {
  std::string deep = "1";
  for (int i = 0; i < 5000; ++i) deep = "(1+" + deep + ")";
  double v = 0;
  EXPECT_FALSE(Num(deep, v));
  EXPECT_EQ(error_.errorNumber, 198);
  bool b = false;
  EXPECT_FALSE(Bool(std::string(5000, '(') + "TRUE" + std::string(5000, ')'), b));
  EXPECT_EQ(error_.errorNumber, 198);
}

}  // namespace
}  // namespace kq::proclang::testing

namespace kq::proclang::testing {
namespace {

TEST_F(ExpressionTest, HierarchyAndExposedFamilies) {
  inference::tHierarchyLog& log = inference::GetHierarchyLog(kq());
  const int32_t n = inference::AddHierarchyLogEntry(kq());
  inference::tHierarchyLogEntry& entry = log.entries[n - 1];
  entry.nodeName = "Front";
  entry.depth = 2;
  inference::tLoggedProperty& first = entry.props[inference::AddLoggedProperty(entry, 1, "") - 1];
  first.type = inference::kLoggedText;
  first.text = "Red";
  inference::tLoggedProperty& second = entry.props[inference::AddLoggedProperty(entry, 2, "") - 1];
  second.type = inference::kLoggedFloat;
  second.decimals = 1;
  second.number = 2.5;
  inference::tLoggedProperty& weight =
      entry.props[inference::AddLoggedProperty(entry, 0, "Weight") - 1];
  weight.type = inference::kLoggedInt;
  weight.intValue = 7;

  std::string s;
  double v = 0;
  ASSERT_TRUE(Str("HIERARCHY.GETVALUE(1)", s));
  EXPECT_EQ(s, "Red,2.5");
  ASSERT_TRUE(Str("hierarchy . getvalue(1, 2) + hierarchy.NAME(1)", s));
  EXPECT_EQ(s, "2.5Front");
  ASSERT_TRUE(Str("HIERARCHY.PROPNAME(1, 1) + '=' + HIERARCHY.GETPROPVALUE(1, 1)", s));
  EXPECT_EQ(s, "Weight=7");
  EXPECT_FALSE(Str("HIERARCHY.GETVALUE()", s));
  EXPECT_EQ(error_.errorNumber, 198);
  EXPECT_FALSE(Str("HIERARCHY.NAME(2)", s));
  EXPECT_EQ(error_.errorNumber, 197);
  EXPECT_FALSE(Str("HIERARCHY.INDEXOF(1)", s));
  ASSERT_TRUE(Num("HIERARCHY.COUNT + HIERARCHY.INDENT(1) * 10 + HIERARCHY.NSELECTED(1) * 100", v));
  EXPECT_DOUBLE_EQ(v, 1 + 20 + 200);

  kb::TItemId car, extras;
  kb::GetRefItemId(kq(), Ref("Car"), car);
  kb::GetRefItemId(kq(), Ref("Extras"), extras);
  kq().app.header.exposedItems = {car, extras};
  Select("Car", "Blue");
  kb::TValueList list;
  kb::AddToValueList(list, 0, "Roof", 0);
  kb::AddToValueList(list, 0, "Rack", 0);
  list.mode = kb::kValueListNames;
  kb::AssignUSCValues(kq(), Ref("Extras"), list, true);
  ASSERT_TRUE(Num("EXPOSED.COUNT * 10 + EXPOSED.INDEXOF('Extras')", v));
  EXPECT_DOUBLE_EQ(v, 22);
  ASSERT_TRUE(Num("EXPOSED.NSELECTED(2)", v));
  EXPECT_DOUBLE_EQ(v, 2);
  ASSERT_TRUE(Str("EXPOSED.GETVALUE(1) + ';' + EXPOSED.GETVALUE(1, 1)", s));
  EXPECT_EQ(s, "Blue;Blue");
  ASSERT_TRUE(Str("EXPOSED.GETVALUE(2, 2) + ';' + EXPOSED.NAME(3)", s));
  EXPECT_EQ(s, "Rack;");
  EXPECT_FALSE(Str("EXPOSED.GETVALUE(1, 2)", s));
  EXPECT_EQ(error_.errorNumber, 197);
}

}  // namespace
}  // namespace kq::proclang::testing
