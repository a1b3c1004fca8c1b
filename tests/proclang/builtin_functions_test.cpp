// Built-in functions of command-language expressions (the recogniser, the
// argument reader, every numeric and text function), numeric terms and the
// result types declared in procedure headers.
#include "server/proclang/builtin_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/calendar.h"
#include "platform/class_registry.h"
#include "platform/clock.h"
#include "platform/dispatch.h"
#include "platform/locale_settings.h"
#include "server/inference/hierarchy_log.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/error_reporting.h"
#include "tests/proclang/expression_test_support.h"
#include "tests/support/fake_automation.h"

namespace kq::proclang::testing {
namespace {

// Runs written terms of the command language and compares the value, or the error number and the
// place in the text where the error is reported. The recogniser turns a term into a code, argument
// limits and a view of the arguments; the argument reader fills typed arrays from that view;
// numeric and display evaluation build on such terms. Many tests are tables run by CheckNumbers or
// CheckTexts, which share error_, so a message check right after a table relies on a failing last
// row. Exposed items, selected values, the hierarchy log and the locale must be set up before the
// terms that read them.
struct NumberCase {
  std::string text;
  bool ok;
  double value = 0;        // when ok
  int32_t error = 0;       // when not ok
  std::string place = "";  // when not ok; "-" for no place at all
};

// The counterpart of NumberCase for terms evaluated as display text. An empty place in a failing
// row means that the place is not checked.
struct TextCase {
  std::string text;
  bool ok;
  std::string value = "";  // when ok
  int32_t error = 0;       // when not ok
  std::string place = "";  // when not ok; "-" for no place at all
};

class BuiltinTest : public ExpressionTest {
 protected:
  // The locale set by a test would outlast it, so the default is put back before the base class
  // tears down.
  void TearDown() override {
    platform::SetCurrentLocale(platform::LocaleSettings());
    ExpressionTest::TearDown();
  }
  // Tells three expectations apart: a dash demands that no place was reported, an empty place
  // skips that check, and other text must match the reported place exactly.
  void CheckError(const std::string& text, int32_t number, const std::string& place) {
    EXPECT_EQ(error_.errorNumber, number) << text;
    if (place == "-") {
      EXPECT_EQ(Place(), "") << text << ": reported without a place";
    } else if (!place.empty()) {
      EXPECT_EQ(Place(), place) << text;
    }
  }
  // With terms set, a row is read as a single numeric term by Term, otherwise as a whole
  // expression by Num. Rows are independent, and a wrong one does not stop the table.
  void CheckNumbers(const std::vector<NumberCase>& cases, bool terms = false) {
    for (const NumberCase& c : cases) {
      // A value no row expects, so a failing evaluation that writes to its result is noticed.
      double v = -999;
      const bool ok = terms ? Term(c.text, v) : Num(c.text, v);
      EXPECT_EQ(ok, c.ok) << c.text;
      if (c.ok) {
        // The tolerance is 1e-12 for values up to 1 in size and grows with larger ones. EXP(88.02)
        // is about 1.7e38, so a fixed 1e-12 would demand more digits than a double holds.
        EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.text;
      } else {
        EXPECT_EQ(v, -999) << c.text << ": the value is set only on success";
        CheckError(c.text, c.error, c.place);
      }
    }
  }
  void CheckTexts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
      // A fresh string for each row, so that text left by an earlier row cannot hide a write on
      // failure.
      std::string s;
      const bool ok = Display(c.text, s);
      EXPECT_EQ(ok, c.ok) << c.text;
      if (c.ok) {
        EXPECT_EQ(s, c.value) << c.text;
      } else {
        EXPECT_EQ(s, "") << c.text << ": the text is set only on success";
        CheckError(c.text, c.error, c.place);
      }
    }
  }
  kb::TItemId Id(const std::string& name) {
    kb::TItemId id;
    kb::GetRefItemId(kq(), Ref(name), id);
    return id;
  }
};

// ---- RecogniseBuiltinFunction ----------------------------------------------

TEST(BuiltinRecogniser, KnowsEveryFunctionOfTheTable) {
  // args is the largest number of arguments and min the smallest. EXPOSED.GETVALUE has 2 and 1, so
  // its second argument is optional.
  struct Case {
    std::string term;
    int32_t code, args, min;
    std::vector<uint8_t> types;
    uint8_t result;
  };
  // Codes and types are written as plain numbers, so renumbering either in the table of functions
  // shows up here. The limits come from the function and not from the term: ROLLUP(a, b) is
  // written with two arguments but has a limit of three.
  const Case cases[] = {
      {"PI", 1, 0, 0, {}, 1},
      {"SIN(1)", 2, 1, 1, {1}, 1},
      {"COS(1)", 3, 1, 1, {1}, 1},
      {"INT(1)", 4, 1, 1, {1}, 1},
      {"FRAC(1)", 5, 1, 1, {1}, 1},
      {"SQRT(1)", 6, 1, 1, {1}, 1},
      {"RND(1)", 7, 1, 1, {1}, 1},
      {"ABS(1)", 8, 1, 1, {1}, 1},
      {"ARCTAN(1)", 9, 1, 1, {1}, 1},
      {"EXP(1)", 10, 1, 1, {1}, 1},
      {"LN(1)", 11, 1, 1, {1}, 1},
      {"SQR(1)", 12, 1, 1, {1}, 1},
      {"ROUND(1)", 13, 1, 1, {1}, 1},
      {"ENCODEDATE(1,2,3)", 14, 3, 3, {1, 1, 1}, 3},
      {"DATE", 15, 0, 0, {}, 3},
      {"EXPOSED.COUNT", 16, 0, 0, {}, 0},
      {"EXPOSED.INDEXOF('a')", 17, 1, 1, {4}, 0},
      {"EXPOSED.NAME(1)", 18, 1, 1, {0}, 4},
      {"EXPOSED.NSELECTED(1)", 19, 1, 1, {0}, 0},
      {"EXPOSED.GETVALUE(1)", 20, 2, 1, {0, 0}, 4},
      {"EXPOSED.NPROPS(1)", 21, 1, 1, {0}, 0},
      {"EXPOSED.PROPNAME(1,1)", 22, 2, 2, {0, 0}, 4},
      {"EXPOSED.GETPROPVALUE(1,1)", 23, 3, 2, {0, 0, 0}, 4},
      {"COPY('a',1,1)", 24, 3, 3, {4, 0, 0}, 4},
      {"HIERARCHY.COUNT", 25, 0, 0, {}, 0},
      {"HIERARCHY.NAME(1)", 26, 1, 1, {0}, 4},
      {"HIERARCHY.NSELECTED(1)", 27, 1, 1, {0}, 0},
      {"HIERARCHY.GETVALUE(1)", 28, 2, 1, {0, 0}, 4},
      {"HIERARCHY.NPROPS(1)", 29, 1, 1, {0}, 0},
      {"HIERARCHY.PROPNAME(1,1)", 30, 2, 2, {0, 0}, 4},
      {"HIERARCHY.GETPROPVALUE(1,1)", 31, 3, 2, {0, 0, 0}, 4},
      {"CREATEOLEOBJECT('a')", 32, 1, 1, {4}, 6},
      {"ROLLUP(a, b)", 33, 3, 2, {6, 7, 7}, 1},
      {"RGB(1,2,3)", 34, 3, 3, {1, 1, 1}, 1},
      {"LENGTH('a')", 35, 1, 1, {4}, 0},
      {"HIERARCHY.INDENT(1)", 36, 1, 1, {0}, 0},
      {"HIERARCHY.BASECLASS(1)", 37, 1, 1, {0}, 4},
      {"HIERARCHY.HIERARCHYNAME(1)", 38, 1, 1, {0}, 4},
  };
  for (const Case& c : cases) {
    TFunctionCall call;
    // The recogniser gets a pointer and a length, so a term can be part of a longer text.
    ASSERT_EQ(RecogniseBuiltinFunction(c.term.data(), static_cast<uint16_t>(c.term.size()), call),
              c.code)
        << c.term;
    EXPECT_EQ(call.code, c.code) << c.term;
    EXPECT_EQ(call.argCount, c.args) << c.term;
    EXPECT_EQ(call.minArgs, c.min) << c.term;
    EXPECT_EQ(call.resultType, c.result) << c.term;
    for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(call.argTypes[i], c.types[i]) << c.term;
  }
}

TEST(BuiltinRecogniser, NamesMembersAndTheArgumentView) {
  // The name part may be 40 characters long, blanks included. SIN with 37 blanks just fits; with
  // 38 it has 41 and is no longer recognised.
  const std::string padded40 = "SIN" + std::string(37, ' ');
  const std::string padded41 = "SIN" + std::string(38, ' ');
  struct Case {
    std::string term;
    int32_t code;
    const char* args;  // nullptr: no "(" in the term
  } cases[] = {
      {"sin(0.5)", kFnSin, "0.5"},
      {"  Sin  (0.5)", kFnSin, "0.5"},
      {padded40 + "(1)", kFnSin, "1"},
      {padded41 + "(1)", kFnNone, nullptr},
      {"SIN.ANYTHING(1)", kFnSin, "1"},
      {"hierarchy . getValue (1, 2)", kFnHierarchyGetValue, "1, 2"},
      {"Exposed.Count", kFnExposedCount, nullptr},
      {"COPY('a(b', 1, 2)", kFnCopy, "'a(b', 1, 2"},
      {"EXPOSED(1)", kFnNone, nullptr},
      {"EXPOSED.BOGUS(1)", kFnNone, nullptr},
      {"HIERARCHY.INDEXOF('a')", kFnNone, nullptr},
      {"SINE(1)", kFnNone, nullptr},
      {"Size", kFnNone, nullptr},
  };
  // Names match in either letter case and with blanks around the dot. A suffix after SIN is
  // ignored, while EXPOSED and HIERARCHY need a member of their own: INDEXOF belongs to EXPOSED,
  // so HIERARCHY.INDEXOF is not recognised. The argument view starts after the first parenthesis,
  // which is why the one inside 'a(b' does no harm.
  for (const Case& c : cases) {
    TFunctionCall call;
    EXPECT_EQ(RecogniseBuiltinFunction(c.term.data(), static_cast<uint16_t>(c.term.size()), call),
              c.code)
        << c.term;
    if (c.args) {
      ASSERT_NE(call.args, nullptr) << c.term;
      EXPECT_EQ(std::string(call.args, call.argsLength), c.args) << c.term;
    } else {
      // An unrecognised term leaves the view null even when it has a parenthesis, as SINE(1) does.
      EXPECT_EQ(call.args, nullptr) << c.term;
    }
  }
}

// ---- ParseFunctionArguments ------------------------------------------------

TEST_F(BuiltinTest, ArgumentsAreReadByTheirDeclaredTypes) {
  // Recognises and then reads a term in the order the evaluator needs, since the reader works from
  // the call the recogniser filled. The term is copied to text_ because the argument view points
  // into it and the error place is looked up after the lambda returns.
  auto parse = [&](const std::string& term, TFunctionArgs& args) {
    error_ = kb::tError();
    text_ = term;
    TFunctionCall call;
    EXPECT_NE(RecogniseBuiltinFunction(text_.data(), static_cast<uint16_t>(text_.size()), call),
              kFnNone)
        << term;
    return ParseFunctionArguments(kq(), context_, text_.data(), static_cast<uint16_t>(text_.size()),
                                  call, args, error_);
  };
  TFunctionArgs args;
  ASSERT_TRUE(parse("COPY('ab' + 'c', 1.5, 2 * 3)", args));
  EXPECT_EQ(args.count, 3);
  // The arrays are indexed from 1 by argument position, whatever the type. The second argument is
  // therefore in numbers[2], not in numbers[1].
  EXPECT_EQ(args.texts[1], "abc");
  EXPECT_DOUBLE_EQ(args.numbers[2], 1.5);
  EXPECT_DOUBLE_EQ(args.numbers[3], 6);

  // ROLLUP: an item reference, then the written texts, trimmed.
  args = TFunctionArgs();
  ASSERT_TRUE(parse("ROLLUP( Build ,  Price Each ,  'Qty' )", args));
  EXPECT_EQ(args.count, 3);
  EXPECT_TRUE(kb::IsItemRefSet(args.refs[1]));
  // These arguments are not evaluated: the inner blank stays in the first and the quotes stay in
  // the second.
  EXPECT_EQ(args.texts[2], "Price Each");
  EXPECT_EQ(args.texts[3], "'Qty'");

  // More arguments than the table names are read as numbers.
  args = TFunctionArgs();
  ASSERT_TRUE(parse("SIN(1, 2 + 3, 4)", args));
  EXPECT_EQ(args.count, 3);
  EXPECT_DOUBLE_EQ(args.numbers[2], 5);
  args = TFunctionArgs();
  // Empty parentheses count as no arguments, which suits PI but makes SIN() fail below.
  ASSERT_TRUE(parse("PI()", args));
  EXPECT_EQ(args.count, 0);
  args = TFunctionArgs();
  // Eight arguments are the most that can be read; the ninth in the first failing term gives 198.
  ASSERT_TRUE(parse("SIN(1,2,3,4,5,6,7,8)", args));
  EXPECT_EQ(args.count, 8);

  const struct {
    std::string term;
    int32_t error;  // 0: fails without an error record
  } failures[] = {
      {"SIN(1,2,3,4,5,6,7,8,9)", 198},
      {"SIN()", 198},
      {"COPY('a', 1)", 198},
      {"EXPOSED.GETVALUE()", 198},
      {"EXPOSED.GETPROPVALUE(1)", 198},
      {"ROLLUP(Build)", 198},
      {"SIN(Nowhere)", 359},
      {"ROLLUP(Nowhere, Price)", 0},
  };
  for (const auto& f : failures) {
    args = TFunctionArgs();
    EXPECT_FALSE(parse(f.term, args)) << f.term;
    if (f.error == 0) {
      // ROLLUP with an unknown item fails without setting an error, so the return value has to be
      // checked and not just error_.
      EXPECT_FALSE(error_.isSet) << f.term;
    } else {
      EXPECT_EQ(error_.errorNumber, f.error) << f.term;
      if (f.error == 198) {
        EXPECT_EQ(Place(), f.term) << "placed on the whole term";
        EXPECT_EQ(error_.message, "Syntax error");
      }
    }
  }
}

// ---- Numeric functions -----------------------------------------------------

TEST_F(BuiltinTest, MathematicalFunctions) {
  const double pi = std::acos(-1.0);
  // INT cuts towards zero and FRAC keeps the sign, so -2.7 gives -2 and -2.25 gives -0.25. ROUND
  // takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. RGB instead takes halves to even,
  // so 0.5, 1.5 and 2.5 become 0, 2 and 2, and it keeps the low byte, so -1 becomes 255. The limit
  // of EXP lies between 88.02 and 88.03. Values outside a function's range are reported on the
  // argument, not on the whole term.
  CheckNumbers({
      {"PI", true, pi},
      {"SIN(PI / 2)", true, 1},
      {"COS(0)", true, 1},
      {"cos (PI)", true, -1},
      {"INT(2.7)", true, 2},
      {"INT(-2.7)", true, -2},
      {"FRAC(2.25)", true, 0.25},
      {"FRAC(-2.25)", true, -0.25},
      {"SQRT(6.25)", true, 2.5},
      {"SQRT(0)", true, 0},
      {"ABS(0 - 3.5)", true, 3.5},
      {"ABS(4)", true, 4},
      {"ARCTAN(1)", true, pi / 4},
      {"EXP(0)", true, 1},
      {"EXP(88.02)", true, std::exp(88.02)},
      {"LN(1)", true, 0},
      {"LN(EXP(2))", true, 2},
      {"SQR(0 - 4)", true, 16},
      {"ROUND(2.5)", true, 3},
      {"ROUND(3.5)", true, 4},
      {"ROUND(-2.5)", true, -3},
      {"ROUND(-2.4)", true, -2},
      {"ROUND(2.49)", true, 2},
      {"RGB(255, 128, 1)", true, 255 + 128 * 256 + 65536},
      {"RGB(0 - 1, 0, 0)", true, 255},
      {"RGB(0.5, 1.5, 2.5)", true, 0 + 2 * 256 + 2 * 65536},
      {"LENGTH('')", true, 0},
      {"LENGTH('it''s')", true, 4},
      {"LENGTH(COPY('abcdef', 2, 3))", true, 3},
      {"SQRT(0 - 1)", false, 0, 197, "0 - 1"},
      {"LN(0 - 2)", false, 0, 197, "0 - 2"},
      {"EXP(88.03)", false, 0, 197, "88.03"},
      // Functions with a text result are no numeric operands.
      {"EXPOSED.NAME(1)", false, 0, 359},
  });
  // The message names the function without its arguments.
  EXPECT_EQ(error_.message, "Invalid numeric/date value (EXPOSED.NAME)");

  // The result is random, so its range is tested by repeated draws: 0 may occur, the argument
  // itself may not.
  for (int i = 0; i < 50; ++i) {
    double v = -1;
    ASSERT_TRUE(Num("RND(3)", v));
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 3);
  }
  double v = 0;
  ASSERT_TRUE(Num("RND(0)", v));
  EXPECT_EQ(v, 0);
  ASSERT_TRUE(Num("DATE", v));
  EXPECT_EQ(v, platform::Today());
  EXPECT_EQ(v, std::floor(v)) << "today without a time";
  // The arguments are day, month and year, the reverse of EncodeOleDate. 2.5 becomes day 2 and 3.5
  // becomes month 4, which gives 2 April 2021.
  ASSERT_TRUE(Num("ENCODEDATE(2.5, 3.5, 2021)", v));
  EXPECT_EQ(v, platform::EncodeOleDate(2021, 4, 2)) << "each argument rounded, halves to even";
}

TEST_F(BuiltinTest, ExposedFunctions) {
  // The order here fixes the numbers used below: Car is 1, Extras 2 and Bike 3.
  kq().app.header.exposedItems = {Id("Car"), Id("Extras"), Id("Bike")};
  {
    // Bike's properties become part of the configuration data.
    kb::ScopedObjectData bike(kq(), Ref("Bike"));
    ASSERT_TRUE(bike);
    // Flagged properties are numbered among themselves, so Price is property 1 and Qty property 2
    // whatever else Bike has.
    for (kb::TUSCProperty& p : bike->objectProps)
      p.extraPropFlag = p.name == "Price" || p.name == "Qty";
  }
  Select("Car", "Blue");
  kb::TValueList list;
  kb::AddToValueList(list, 0, "Roof", 0);
  kb::AddToValueList(list, 0, "Rack", 0);
  // The entries carry names and zeros, so the mode must say that the names identify the values.
  list.mode = kb::kValueListNames;
  kb::AssignUSCValues(kq(), Ref("Extras"), list, true);

  // INDEXOF compares letter case and gives 0 for an unknown name instead of an error.
  // NSELECTED(1.5) is rounded to item 2, Extras, which has two selected values. The counting
  // functions report an item number outside 1 to 3 on the argument.
  CheckNumbers({
      {"EXPOSED.COUNT", true, 3},
      {"EXPOSED.INDEXOF('Bike')", true, 3},
      {"EXPOSED.INDEXOF('bike')", true, 0},
      {"EXPOSED.INDEXOF('Boat')", true, 0},
      {"EXPOSED.NSELECTED(1)", true, 1},
      {"EXPOSED.NSELECTED(2)", true, 2},
      {"EXPOSED.NSELECTED(1.5)", true, 2},
      {"EXPOSED.NPROPS(3)", true, 2},
      {"EXPOSED.NPROPS(1)", true, 0},
      {"EXPOSED.NSELECTED(4)", false, 0, 197, "4"},
      {"EXPOSED.NPROPS(0)", false, 0, 197, "0"},
  });
  EXPECT_EQ(error_.message, "Out of range");

  // NAME gives an empty text for a number out of range, while GETVALUE and the property functions
  // fail with 197. Without a second argument GETVALUE shows several values as a bracketed list;
  // with one it picks a single value and checks its range. Bike's property values come out the
  // same when a third argument is given, even 5. The 197 errors carry no place here, unlike the
  // 198 for a missing argument.
  CheckTexts({
      {"EXPOSED.NAME(1)", true, "Car"},
      {"EXPOSED.NAME(3)", true, "Bike"},
      {"EXPOSED.NAME(0)", true, ""},
      {"EXPOSED.NAME(4)", true, ""},
      {"EXPOSED.GETVALUE(1)", true, "Blue"},
      {"EXPOSED.GETVALUE(1, 1)", true, "Blue"},
      {"EXPOSED.GETVALUE(2)", true, "[Roof,Rack]"},
      {"EXPOSED.GETVALUE(2, 1)", true, "Roof"},
      {"EXPOSED.GETVALUE(2, 2)", true, "Rack"},
      {"EXPOSED.PROPNAME(3, 1)", true, "Price"},
      {"EXPOSED.PROPNAME(3, 2)", true, "Qty"},
      {"EXPOSED.GETPROPVALUE(3, 1)", true, "10"},
      {"EXPOSED.GETPROPVALUE(3, 2)", true, "2"},
      {"EXPOSED.GETPROPVALUE(3, 2, 1)", true, "2"},
      {"EXPOSED.GETPROPVALUE(3, 2, 5)", true, "2"},
      {"EXPOSED.GETVALUE(1, 2)", false, "", 197, "-"},
      {"EXPOSED.GETVALUE(2, 0)", false, "", 197, "-"},
      {"EXPOSED.GETVALUE(2, 3)", false, "", 197, "-"},
      {"EXPOSED.GETVALUE(0)", false, "", 197, "-"},
      {"EXPOSED.GETVALUE(4, 1)", false, "", 197, "-"},
      {"EXPOSED.PROPNAME(3, 3)", false, "", 197, "-"},
      {"EXPOSED.PROPNAME(1, 1)", false, "", 197, "-"},
      {"EXPOSED.GETPROPVALUE(3, 0)", false, "", 197, "-"},
      {"EXPOSED.GETVALUE()", false, "", 198, "EXPOSED.GETVALUE()"},
  });

  // The list is rebuilt at each call.
  Select("Car", "Red");
  std::string s;
  ASSERT_TRUE(Display("EXPOSED.GETVALUE(1)", s));
  EXPECT_EQ(s, "Red");
}

TEST_F(BuiltinTest, HierarchyFunctions) {
  {
    // The braces end this access to Frame's data before the functions read it. Frame is the one
    // logged item here that is given a base class.
    kb::ScopedObjectData frame(kq(), Ref("Frame"));
    ASSERT_TRUE(frame);
    frame->baseClass = Id("Bike");
  }
  inference::tHierarchyLog& log = inference::GetHierarchyLog(kq());
  // AddHierarchyLogEntry returns a number counted from 1, hence the - 1 for the index. The count
  // after adding is the number of the new entry, which is the number the functions take.
  auto add = [&](const std::string& node, const kb::TItemId& item, int32_t depth) {
    inference::tHierarchyLogEntry& e = log.entries[inference::AddHierarchyLogEntry(kq()) - 1];
    e.hierarchyName = "Build";
    e.nodeName = node;
    e.nodeItem = item;
    e.depth = depth;
    e.baseClassName = "Vehicle";
    return log.count();
  };
  // Appends a whole-number property to a logged entry. An empty name marks a selected value, while
  // a filled one marks a property of the value with that number.
  auto record = [&](int32_t entry, int32_t valueNumber, const std::string& name, int32_t n) {
    inference::tHierarchyLogEntry& e = log.entries[entry - 1];
    inference::tLoggedProperty& p = e.props[inference::AddLoggedProperty(e, valueNumber, name) - 1];
    p.type = inference::kLoggedInt;
    p.intValue = n;
    // The caller must finish with this pointer before the next call of record, since that adds to
    // the same props.
    return &p;
  };
  const int32_t frame = add("Frame", Id("Frame"), 1);
  add("Bike", Id("Bike"), 0);
  add("Gone", kb::TItemId{}, 2);

  inference::tLoggedProperty* red = record(frame, 1, "", 0);
  red->type = inference::kLoggedText;
  red->text = "Red";
  inference::tLoggedProperty* half = record(frame, 2, "", 0);
  half->type = inference::kLoggedFloat;
  half->decimals = 1;
  half->number = 2.5;
  // A second record for value number 2. GETVALUE(1) lists both in the order logged, as Red,2.5,9,
  // but GETVALUE(1, 2) gives the later one, 9.
  record(frame, 2, "", 9);
  record(frame, 0, "Weight", 7);
  // A named property counts for NPROPS and PROPNAME under value number 0 or 1. Colour exists for
  // value 2 alone and is left out, so Weight is property 1 and Size property 2.
  record(frame, 2, "Colour", 4);
  record(frame, 1, "Size", 3);
  record(frame, 3, "Weight", 8);

  // NSELECTED counts the three unnamed records of Frame. 3.6 is rounded to 4, past the last entry,
  // so it fails where cutting it to 3 would have succeeded.
  CheckNumbers({
      {"HIERARCHY.COUNT", true, 3},
      {"HIERARCHY.INDENT(1)", true, 1},
      {"HIERARCHY.INDENT(3)", true, 2},
      {"HIERARCHY.NSELECTED(1)", true, 3},
      {"HIERARCHY.NSELECTED(2)", true, 0},
      {"HIERARCHY.NPROPS(1)", true, 2},
      {"HIERARCHY.NPROPS(2)", true, 0},
      {"HIERARCHY.INDENT(4)", false, 0, 197, "4"},
      {"HIERARCHY.NSELECTED(0)", false, 0, 197, "0"},
      {"HIERARCHY.NPROPS(3.6)", false, 0, 197, "3.6"},
  });

  // BASECLASS reads the item itself when it has one: Frame gives Bike, not the logged Vehicle, and
  // Bike gives an empty text. The logged name serves the entry without an item. GETPROPVALUE(1, 1,
  // 3) finds Weight recorded for value 3 and gives 8; value 6 has no record, so the result falls
  // back to 7. A value number without a record gives an empty text in GETVALUE, not an error.
  CheckTexts({
      {"HIERARCHY.NAME(1)", true, "Frame"},
      {"HIERARCHY.HIERARCHYNAME(2)", true, "Build"},
      {"HIERARCHY.BASECLASS(1)", true, "Bike"},
      {"HIERARCHY.BASECLASS(2)", true, ""},
      {"HIERARCHY.BASECLASS(3)", true, "Vehicle"},
      {"HIERARCHY.GETVALUE(1)", true, "Red,2.5,9"},
      {"HIERARCHY.GETVALUE(1, 2)", true, "9"},
      {"HIERARCHY.GETVALUE(1, 1)", true, "Red"},
      {"HIERARCHY.GETVALUE(1, 5)", true, ""},
      {"HIERARCHY.GETVALUE(2)", true, ""},
      {"HIERARCHY.PROPNAME(1, 1)", true, "Weight"},
      {"HIERARCHY.PROPNAME(1, 2)", true, "Size"},
      {"HIERARCHY.GETPROPVALUE(1, 1)", true, "7"},
      {"HIERARCHY.GETPROPVALUE(1, 2)", true, "3"},
      {"HIERARCHY.GETPROPVALUE(1, 1, 3)", true, "8"},
      {"HIERARCHY.GETPROPVALUE(1, 1, 0)", true, "7"},
      {"HIERARCHY.GETPROPVALUE(1, 1, 6)", true, "7"},
      {"HIERARCHY.NAME(0)", false, "", 197, "-"},
      {"HIERARCHY.NAME(4)", false, "", 197, "-"},
      {"HIERARCHY.PROPNAME(1, 3)", false, "", 197, "-"},
      {"HIERARCHY.PROPNAME(2, 1)", false, "", 197, "-"},
      {"HIERARCHY.GETPROPVALUE(1, 3)", false, "", 197, "-"},
      {"HIERARCHY.GETPROPVALUE(1, 0)", false, "", 197, "-"},
      {"HIERARCHY.GETVALUE()", false, "", 198, "HIERARCHY.GETVALUE()"},
  });
  EXPECT_EQ(error_.message, "Syntax error");
}

TEST_F(BuiltinTest, CopyTakesAPartOfTheText) {
  // A start below 1 counts as 1 without shortening the length, so -5 with length 2 still gives ab.
  // A start past the end or a length below 1 gives an empty text. Positions and lengths are
  // rounded with halves to even: 2.5 becomes 2, while 3.5 and 1.5 become 4 and 2 and select de.
  CheckTexts({
      {"COPY('abcdef', 2, 3)", true, "bcd"},
      {"COPY('abcdef', 0, 2)", true, "ab"},
      {"COPY('abcdef', 0 - 5, 2)", true, "ab"},
      {"COPY('abcdef', 6, 10)", true, "f"},
      {"COPY('abcdef', 7, 1)", true, ""},
      {"COPY('abcdef', 2, 0 - 1)", true, ""},
      {"COPY('abcdef', 2, 0)", true, ""},
      {"COPY('abcdef', 2.5, 2)", true, "bc"},
      {"COPY('abcdef', 3.5, 1.5)", true, "de"},
      {"copy ('a,b' + 'c', 2, 9)", true, ",bc"},
      {"COPY('abc', 1)", false, "", 198, "COPY('abc', 1)"},
      {"COPY(Nowhere, 1, 1)", false, "", 199},
  });
}

// ---- Numeric terms ---------------------------------------------------------

TEST_F(BuiltinTest, NumericTermForms) {
  // The short date format decides that 03/04/2021 is 3 April and that 31/02/2021 is no date.
  platform::LocaleSettings locale;
  locale.shortDateFormat = "dd/MM/yyyy";
  platform::SetCurrentLocale(locale);
  SetNumber("Size", 2.5);
  const std::string long50(50, 'Q');
  // The hexadecimal prefix must be a lower-case 0x, though the digits may have either case; seven
  // digits are accepted and eight are refused. A call with the wrong kind of result gives 340, and
  // an item that holds no number gives 201. For the unknown Nowhere(1, 2) the place is the name
  // alone.
  CheckNumbers(
      {
          {" 12 ", true, 12},
          {".5", true, 0.5},
          {"1.5e3", true, 1500},
          {"0x1F", true, 31},
          {"0x1f", true, 31},
          {"0x 1F ", true, 31},
          {"0x1234567", true, 0x1234567},
          {"'03/04/2021'", true, platform::EncodeOleDate(2021, 4, 3)},
          {"Size", true, 2.5},
          {"!('Size')", true, 2.5},
          {"Twice(4)", true, 8},
          {"0X1F", false, 0, 359, "0X1F"},
          {"0x12345678", false, 0, 359, "0x12345678"},
          {"0xZZ", false, 0, 359, "0xZZ"},
          {"''", false, 0, 359, "''"},
          {"'31/02/2021'", false, 0, 359, "'31/02/2021'"},
          {"Nowhere(1, 2)", false, 0, 359, "Nowhere"},
          {long50, false, 0, 359, long50},
          {"Plain(1)", false, 0, 340, "Plain(1)"},
          {"Greet('a')", false, 0, 340, "Greet('a')"},
          {"IsBig(1)", false, 0, 340, "IsBig(1)"},
          {"Liar(1)", false, 0, 340, "Liar(1)"},
          {"Car", false, 0, 201, "Car"},
          {"Build", false, 0, 201, "Build"},
      },
      true);
  double v = 0;
  EXPECT_FALSE(Term("0xZZ", v));
  EXPECT_EQ(error_.message, "Invalid numeric/date value (0xZZ)");
  EXPECT_FALSE(Term(long50, v));
  // The message quotes the first 40 characters, while the reported place covers the whole term of
  // 50.
  EXPECT_EQ(error_.message, "Invalid numeric/date value (" + std::string(40, 'Q') + ")");
  EXPECT_FALSE(Term("Fails(1)", v)) << "a call that does not end with status 0 fails";
  EXPECT_FALSE(Term("Liar(1)", v));
  EXPECT_EQ(error_.message, "Invalid return value");

  // When has no value yet. Reading it is an error with this switch on and gives 0 with it off.
  kq().language.raiseUnassigned = true;
  EXPECT_FALSE(Term("When", v));
  CheckError("When", 200, "When");
  EXPECT_EQ(error_.message, "Uninitialized parameter");
  kq().language.raiseUnassigned = false;
  v = -1;
  ASSERT_TRUE(Term("When", v));
  EXPECT_EQ(v, 0);
}

TEST_F(BuiltinTest, NumericTermsFromTextValues) {
  platform::LocaleSettings locale;
  locale.shortDateFormat = "dd/MM/yyyy";
  platform::SetCurrentLocale(locale);
  struct {
    std::string value;
    bool ok;
    double number;
    int32_t error;
  } cases[] = {
      {"12", true, 12, 0},
      {" 2.5 ", true, 2.5, 0},
      {"03/04/2021", true, platform::EncodeOleDate(2021, 4, 3), 0},
      // Only the first 40 characters of a text are read.
      {std::string(40, '1') + "9", true, std::stod(std::string(40, '1')), 0},
      {"twelve", false, 0, 202},
  };
  for (const auto& c : cases) {
    SetText("Note", c.value);
    // The same text is read twice, with texts allowed and then refused. The second reading gives
    // 201 even for 12, because the type of the item decides and not its content.
    double v = -1;
    EXPECT_EQ(Term("Note", v, true), c.ok) << c.value;
    if (c.ok)
      EXPECT_DOUBLE_EQ(v, c.number) << c.value;
    else
      CheckError(c.value, c.error, "Note");
    EXPECT_FALSE(Term("Note", v, false)) << "texts only when allowed";
    CheckError(c.value, 201, "Note");
  }
  EXPECT_EQ(error_.message, "Invalid type");

  // A selected value's name.
  double v = 0;
  // The switch is tested before the text is looked at: without a selection the result is 200 when
  // it is on, and 202 for the empty text when it is off.
  kq().language.raiseUnassigned = true;
  EXPECT_FALSE(Term("Code", v, true));
  CheckError("Code", 200, "Code");
  kq().language.raiseUnassigned = false;
  EXPECT_FALSE(Term("Code", v, true)) << "no value: an empty text";
  CheckError("Code", 202, "Code");
  // The name of the selected value is what gets converted, so the value named 12 yields the number
  // 12.
  Select("Code", "12");
  ASSERT_TRUE(Term("Code", v, true));
  EXPECT_EQ(v, 12);
  EXPECT_FALSE(Term("Code", v, false));
  CheckError("Code", 201, "Code");
  Select("Code", "x");
  EXPECT_FALSE(Term("Code", v, true));
  CheckError("Code", 202, "Code");
  EXPECT_EQ(error_.message, "Does not contain numeric data");
  // A multiple selection is no single value.
  EXPECT_FALSE(Term("Extras", v, true));
  CheckError("Extras", 201, "Extras");

  // An empty text is no number.
  EXPECT_FALSE(Term("Labels[2,3]", v, true));
  CheckError("Labels", 202, "Labels[2,3]");
}

TEST_F(BuiltinTest, VariantMembersNeedAnObject) {
  // The variable exists but holds no object. Naming it alone fails for want of a member, and
  // naming a member fails for want of an object, reported on the variable and not on the member.
  Declare("Obj", kb::kVarVariant);
  double v = 0;
  EXPECT_FALSE(Term("Obj", v));
  CheckError("Obj", 357, "Obj");
  EXPECT_EQ(error_.message, ". expected");
  EXPECT_FALSE(Term("Obj.Name", v));
  CheckError("Obj.Name", 358, "Obj");
  EXPECT_EQ(error_.message, "Uninitialised interface");
  std::string s;
  EXPECT_FALSE(Display("Obj", s));
  CheckError("Obj", 357, "Obj");
  EXPECT_FALSE(Display("Obj.Name", s));
  CheckError("Obj.Name", 358, "Obj");

  // An object: the member path (trimmed) is read on the object and its value
  // converted.
  kq::testing::ScopedFakeAutomationClasses classes;
  kb::tLocalVariable* obj = Declare("Obj", kb::kVarVariant);
  platform::Ref<platform::IDispatch> created;
  ASSERT_EQ(platform::CreateObjectByProgID(kq::testing::kFakeProgId, created), platform::S_OK);
  // The variable is given the object directly, which the member calls below then reach by the name
  // Obj.
  ASSERT_TRUE(kb::SetVariantVariable(kq(), *obj, platform::Variant::FromDispatch(created.get())));
  ASSERT_TRUE(Term("Obj . Add(40, 2.5) ", v)) << error_.message;
  EXPECT_EQ(v, 42);  // 2.5 goes as the integer 2
  ASSERT_TRUE(Display("Obj.Name", s));
  EXPECT_EQ(s, "fake");
  // Name gives a text, and Term is called here without allowing texts, so reading the member works
  // but its value is refused.
  EXPECT_FALSE(Term("Obj.Name", v));
  CheckError("Obj.Name", 201, "Obj.Name");
  // A failure raised by the object keeps the object's own message under 335. A member the object
  // does not know is a different error, 355, with the member's name added.
  EXPECT_FALSE(Term("Obj.Fail()", v));
  EXPECT_EQ(error_.errorNumber, 335);
  EXPECT_EQ(error_.message, "The object refused");
  EXPECT_FALSE(Display("Obj.Nothing", s));
  EXPECT_EQ(error_.errorNumber, 355);
  EXPECT_EQ(error_.message, "Unknown method / property(Nothing)");
  // A member that gives an object is no number or text.
  EXPECT_FALSE(Term("Obj.Workbooks", v));
  EXPECT_EQ(error_.errorNumber, 201);
}

// ---- Procedure headers -----------------------------------------------------

TEST_F(BuiltinTest, FunctionHeaderTypes) {
  // Columns of this table: 99 stands for a type left untouched, which is the case for a blank line
  // and for a header without a colon.
  struct {
    std::string line;
    bool ok;
    int16_t type;       // when ok; 99 when no type is set
    std::string place;  // when not ok
  } cases[] = {
      {"", true, 99, ""},
      {"   ", true, 99, ""},
      {"FUNCTION Twice(x):N", true, 100, ""},
      {"function twice(x) : n", true, 100, ""},
      {"Function F(a, b) :s", true, 101, ""},
      {"FUNCTION F():  B ", true, 4, ""},
      {"FUNCTION F(x)", true, 99, ""},
      {"FUNCTION F(x)  ", true, 99, ""},
      {"FUNCTION(x):N", true, 100, ""},
      {"FUNCTION F(g(x)):N", true, 100, ""},
      {"FUNCTION(a b):N", true, 100, ""},
      {"FUNCTIONX(a b):N", false, 0, "FUNCTIONX"},
      {"PROCEDURE F(x):N", false, 0, "PROCEDURE"},
      {"FUNCTIONS F(x):N", false, 0, "FUNCTIONS"},
      {"FUNCTION", false, 0, "FUNCTION"},
      {"FUNCTION F", false, 0, "FUNCTION F"},
      {"FUNCTION F(x):X", false, 0, ":X"},
      {"FUNCTION F(x):NN", false, 0, ":NN"},
      {"FUNCTION F(x) N", false, 0, "N"},
      {"FUNCTION F(x):", false, 0, ":"},
      {"FUNCTION F(x): " + std::string(41, 'N'), false, 0, ": " + std::string(41, 'N')},
  };
  // The keyword and the type letter are read in either case, and the function's name may be
  // missing. The type follows the parenthesis that closes the whole list, so F(g(x)):N is a number
  // function like F(x):N. A bad type is reported from the colon on, a missing colon on the text
  // found in its place, and a wrong keyword on that word.
  for (const auto& c : cases) {
    error_ = kb::tError();
    text_ = c.line;
    int16_t type = 99;
    EXPECT_EQ(ReadFunctionHeaderType(kq(), text_.data(), static_cast<uint16_t>(text_.size()),
                                     error_, type),
              c.ok)
        << c.line;
    if (c.ok) {
      EXPECT_EQ(type, c.type) << c.line;
    } else {
      // A refused header must leave the type as the caller had it.
      EXPECT_EQ(type, 99) << c.line;
      CheckError(c.line, 198, c.place);
    }
  }
}

// ---- Display terms beyond the item values ----------------------------------

TEST_F(BuiltinTest, DisplayOfProceduresCodesAndFormats) {
  SetNumber("Size", 3.14159265358979);
  // The number after # is a decimal whole number, so #255 gives one character and #0x41 is
  // refused. A bad format is reported on the format alone, even as the second one in Size:2:80.5.
  // The format 5.9 is cut to 5 and not rounded to 6, as the five decimals of the result show.
  // Liar(1) is accepted as text here, although the same call is refused as a numeric term.
  CheckTexts({
      {"Greet('Ann')", true, "Hello Ann"},
      {"Twice(1.25)", true, "2.5"},
      {"#255", true, "\xFF"},
      {"#0x41", false, "", 198, "#0x41"},
      {"#255.5", false, "", 198, "#255.5"},
      {"#", false, "", 198, "#"},
      {"-", false, "", 198},
      {"IsBig(1)", false, "", 340, "IsBig(1)"},
      {"Plain(1)", false, "", 340, "Plain(1)"},
      // Its run reported its own error and ended: not reported again.
      {"Fails(1)", false, "", kErrAlreadyReported, "-"},
      {"Shifty(1)", false, "", 340, "Shifty(1)"},
      {"Liar(1)", true, "Hello "},
      {"Size:80.5", false, "", 197, "80.5"},
      {"Size:Car", false, "", 201, "Car"},
      {"Size:2:80.5", false, "", 197, "80.5"},
      {"Size:5.9", true, "3.14000"},
      {"Nowhere * 2", false, "", 199, "Nowhere * 2"},
      {"Nowhere(2)", false, "", 199, "Nowhere(2)"},
  });
}

}  // namespace
}  // namespace kq::proclang::testing

namespace kq::proclang::testing {
namespace {

TEST_F(BuiltinTest, RollupOverValueLevelProperties) {
  // Both trees are expanded before the first ROLLUP, which then finds their nodes in place.
  for (const char* tree : {"Build", "KitTree"}) {
    kb::THierarchyNode* root = kb::GetHierarchyById(kq(), Id(tree));
    ASSERT_NE(root, nullptr) << tree;
    kb::ExpandHierarchyNode(kq(), *root);
  }
  // Replaces the selection of Kit, so the rows that follow see just the names passed in.
  auto selectKit = [&](std::vector<std::string> names) {
    kb::TValueList list;
    for (const std::string& n : names) kb::AddToValueList(list, 0, n, 0);
    list.mode = kb::kValueListNames;
    kb::AssignUSCValues(kq(), Ref("Kit"), list, true);
  };
  // Nothing selected: no value-level contribution.
  CheckNumbers({{"ROLLUP(KitTree, Price, Qty)", true, 0}});
  // Several selected: the sum of price times quantity, the quantity of the
  // node itself being 1.
  selectKit({"A", "B"});
  // A has price 2 and quantity 1, B price 3 and quantity 2, so the sum is 2 + 6 = 8. Property
  // names match in either case, and an unknown quantity property counts as 1, which leaves 2 + 3 =
  // 5.
  CheckNumbers({
      {"ROLLUP(KitTree, Price, Qty)", true, 2 * 1 + 3 * 2},
      {"ROLLUP(KitTree, price)", true, 2 + 3},
      {"ROLLUP(KitTree, Price, Nothing)", true, 2 + 3},
  });
  // One selected: its price, multiplied by its quantity.
  selectKit({"C"});
  // C contributes 5 * 10 = 50. A price property that is not found adds nothing, so the Weight row
  // gives 0 and no error.
  CheckNumbers({
      {"ROLLUP(KitTree, Price, Qty)", true, 5 * 10},
      {"ROLLUP(KitTree, Price)", true, 5},
      {"ROLLUP(KitTree, Weight, Qty)", true, 0},
  });
  // A node reference starts at that node.
  CheckNumbers({
      {"ROLLUP(Build.Bike.Frame, Price, Qty)", true, 5 * 3},
      {"ROLLUP(Build.Bike, Price, Qty)", true, (10 + 5 * 3) * 2},
      {"ROLLUP(Size, Price)", false, 0, 197, "ROLLUP(Size, Price)"},
  });
  EXPECT_EQ(error_.message, "Full node referencing required");
}

TEST_F(BuiltinTest, DisplayOfItemKinds) {
  platform::LocaleSettings locale;
  locale.shortDateFormat = "dd/MM/yyyy";
  platform::SetCurrentLocale(locale);
  // The item is a date held as a number; the display follows the locale set above.
  SetNumber("When", platform::EncodeOleDate(2021, 4, 3));
  std::string s;
  ASSERT_TRUE(Display("When", s));
  EXPECT_EQ(s, "03/04/2021");
  ASSERT_TRUE(Display("Greet", s)) << "a procedure named without arguments";
  EXPECT_EQ(s, "Hello ");

  // Unset values under RaiseUnassignedErrors.
  kq().language.raiseUnassigned = true;
  // An unset item is an error for three different items, reported on the item's name.
  for (const char* name : {"Extras", "Electric", "Car"}) {
    EXPECT_FALSE(Display(name, s)) << name;
    CheckError(name, 200, name);
  }
  kq().language.raiseUnassigned = false;

  // Selected values that are invalid are left out while some value is valid.
  kb::TValueList list;
  // The order of selection is the order of display, and the last two names are joined by And.
  for (const char* n : {"Roof", "Tow", "Rack"}) kb::AddToValueList(list, 0, n, 0);
  list.mode = kb::kValueListNames;
  kb::AssignUSCValues(kq(), Ref("Extras"), list, true);
  {
    kb::ScopedObjectData extras(kq(), Ref("Extras"));
    ASSERT_TRUE(extras);
    // Invalid values are given by position counted from 1, so 2 stands for Tow. The braces end
    // this access before the item is displayed.
    extras->runtime.invalid = {2};
  }
  ASSERT_TRUE(Display("Extras", s));
  EXPECT_EQ(s, "Roof And Rack");
  {
    kb::ScopedObjectData extras(kq(), Ref("Extras"));
    extras->runtime.invalid = {1, 2, 3};
  }
  ASSERT_TRUE(Display("Extras", s));
  EXPECT_EQ(s, "Roof, Tow And Rack") << "with no valid value every selected value is shown";
}

}  // namespace
}  // namespace kq::proclang::testing
