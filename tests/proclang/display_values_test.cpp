// Display values: literals, character codes, numbers as written, selected
// values, logical values and formatted numbers.
#include "server/proclang/display_values.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/locale_settings.h"
#include "server/inference/runtime_values.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_options.h"
#include "tests/proclang/expression_test_support.h"

namespace kq::proclang::testing {
namespace {

// Checks how EvaluateDisplayTerm turns one term into the text shown for it, or into an error
// number and the place of the failure. Each test prepares items, variables, options or the locale,
// then calls Show, which evaluates the term in the fixture's context and leaves the error in
// error_ for the test and Place to read. Settings such as raiseUnassigned and the precision option
// persist between calls within a test, so the order of steps matters.
class DisplayTest : public ExpressionTest {
 protected:
  // The locale is set without reference to an engine, so it would outlast the test; the default
  // goes back before the base class cleans up.
  void TearDown() override {
    platform::SetCurrentLocale(platform::LocaleSettings());
    ExpressionTest::TearDown();
  }
  bool Show(const std::string& term, std::string& text, bool possible = false) {
    // Clearing the error first keeps an earlier failure from satisfying a later check. The term is
    // copied into a member so that the characters given to the evaluator outlive the caller's
    // string.
    error_ = kb::tError();
    text_ = term;
    text.clear();
    return EvaluateDisplayTerm(kq(), text_.data(), static_cast<uint16_t>(text_.size()), context_,
                               text, error_, possible);
  }
  // Adds a new option on each call, so a caller that switches choices clears the option list in
  // between. Text other than "Display Only" selects choice 1.
  void SetPrecision(const std::string& choice) {
    kb::tAppOption& option = kb::AddAppOption(kq().app.header.options, kb::kOptDecimalPrecision,
                                              "Use decimal precision for", kb::kOptionEnum);
    kb::AddEnumChoice(option, "Calculate & Display", 1);
    kb::AddEnumChoice(option, "Display Only", 2);
    kb::SetOptionEnum(option, choice == "Display Only" ? 2 : 1);
  }
};

struct DisplayCase {
  std::string term;
  bool ok;
  std::string text;
  int32_t error = 0;
  std::string place = "";
};

// The text is compared only on success and the error number only on failure. An empty place in the
// case means that the position is not checked.
void Check(DisplayTest& t, const DisplayCase& c, std::string& text, bool ok,
           const kb::tError& error, const std::string& place) {
  EXPECT_EQ(ok, c.ok) << c.term;
  if (c.ok) {
    EXPECT_EQ(text, c.text) << c.term;
  } else {
    EXPECT_EQ(error.errorNumber, c.error) << c.term;
    if (!c.place.empty()) {
      EXPECT_EQ(place, c.place) << c.term;
    }
  }
  (void)t;
}

TEST_F(DisplayTest, LiteralsCodesAndNumbersAsWritten) {
  // A doubled quote stands for one, and a literal left open runs to the end. A code drops its
  // fraction, so #65.9 gives character 65, "A", while 256 and -1 are refused. A plain number keeps
  // its spelling, as 007 does, but brackets force a calculation: 2*3 fails where (2 * 3) gives 6.
  // The expected place runs up to the point of failure, so it includes the blank in "'a' ".
  const DisplayCase cases[] = {
      {"'it''s'", true, "it's"},
      {"'a''b'", true, "a'b"},
      {"  'open", true, "open"},
      {"''''", true, "'"},
      {"'a' 'b'", false, "", 198, "'a' "},
      {"'a\tb'", false, "", 198, "'a\t"},
      {"#65", true, "A"},
      {"#65.9", true, "A"},
      {"#256", false, "", 198, "#256"},
      {"#-1", false, "", 198},
      {"007", true, "007"},
      {"1E3", true, "1E3"},
      {"2.50", true, "2.50"},
      {"-0.5", true, "-0.5"},
      {"+7", true, "+7"},
      {"2*3", false, "", 198, "2*3"},
      {"-Size", false, "", 198},
      {"(2 * 3)", true, "6"},
      {"(1 / 3)", true, "0.333333333333333"},
      {"Nowhere", false, "", 199, "Nowhere"},
  };
  for (const DisplayCase& c : cases) {
    std::string text;
    const bool ok = Show(c.term, text);
    Check(*this, c, text, ok, error_, Place());
  }
  std::string text;
  EXPECT_FALSE(Show("#" + std::string(300, '1'), text));
  EXPECT_FALSE(error_.isSet) << "an over-long code fails without an error record";
}

TEST_F(DisplayTest, SelectedValues) {
  std::string text;
  kq().language.raiseUnassigned = false;
  ASSERT_TRUE(Show("Extras", text));
  EXPECT_EQ(text, "<None>");
  const char* names[] = {"Roof", "Tow", "Rack"};
  const char* expected[] = {"Roof", "Roof And Tow", "Roof, Tow And Rack"};
  kb::TValueList list;
  list.mode = kb::kValueListNames;
  for (int i = 0; i < 3; ++i) {
    // The list is not emptied between passes, so one, two and then three names are assigned, which
    // covers the single name, the "And" pair and the comma form.
    kb::AddToValueList(list, 0, names[i], 0);
    kb::AssignUSCValues(kq(), Ref("Extras"), list, true);
    ASSERT_TRUE(Show("Extras", text));
    EXPECT_EQ(text, expected[i]);
  }

  // Unset single selections by the option.
  kq().language.raiseUnassigned = false;
  ASSERT_TRUE(Show("Car", text));
  EXPECT_EQ(text, "");
  ASSERT_TRUE(Show("Electric", text));
  EXPECT_EQ(text, "");
  kq().language.raiseUnassigned = true;
  EXPECT_FALSE(Show("Car", text));
  EXPECT_EQ(error_.errorNumber, 200);
  EXPECT_EQ(Place(), "Car");

  Select("Car", "Blue");
  Select("Electric", "No");
  ASSERT_TRUE(Show("Car", text));
  EXPECT_EQ(text, "Blue");
  ASSERT_TRUE(Show("Electric", text));
  EXPECT_EQ(text, "No") << "a logical object shows its value's name";

  kb::tLocalVariable* flag = Declare("Flag", kb::kVarBoolean);
  // raiseUnassigned is still true here, yet a Boolean variable that was declared but not set shows
  // FALSE instead of failing.
  ASSERT_TRUE(Show("Flag", text));
  EXPECT_EQ(text, "FALSE");
  kb::SetBooleanVariable(*flag, true);
  ASSERT_TRUE(Show("Flag", text));
  EXPECT_EQ(text, "TRUE");
  SetText("Labels[1,2]", "abc");
  ASSERT_TRUE(Show("Labels[1,2]", text));
  EXPECT_EQ(text, "abc");
}

TEST_F(DisplayTest, PossibleValuesOfAnUnknownItem) {
  {
    // The block releases the object data before Show evaluates the same item.
    kb::ScopedObjectData car(kq(), Ref("Car"));
    ASSERT_TRUE(car);
    car->runtime.invalid = {2};
  }
  std::string text;
  ASSERT_TRUE(Show("Car", text, true));
  EXPECT_EQ(text, "Red or Green");
  // Once a value is selected, asking for possible values gives that selection, not the list of
  // those still open.
  Select("Car", "Red");
  ASSERT_TRUE(Show("Car", text, true));
  EXPECT_EQ(text, "Red");
}

// The display asks by value id: an object whose ids are not its value numbers
// shows the values that are really marked, and a value invalid through its
// InvalidOutcome property is left out as well.
TEST_F(DisplayTest, InvalidValuesAreAskedById) {
  const kb::TItemRef extras = Ref("Extras");
  {
    kb::ScopedObjectData obj(kq(), extras);
    ASSERT_TRUE(obj);
    // Roof, Tow, Rack get the ids 30, 20, 10.
    for (int32_t n = 1; n <= 3; ++n)
      kb::SetUSCInt(kb::GetUSCValueRecord(*obj.get(), n),
                    *kb::FindUSCValueProperty(*obj.get(), kb::kPropValueId), 40 - 10 * n);
  }
  const kb::TItemId extrasId = {0, kq::testing::kVxExtras, 0};
  // The 10 is a value id. Read as a value number it would match none of 1 to 3, and Rack would
  // still be listed.
  inference::RuntimeValue_AddLogicalInvalid(kq(), extrasId, 10, false);  // Rack
  std::string text;
  ASSERT_TRUE(Show("Extras", text, true));
  EXPECT_EQ(text, "Roof or Tow");

  {
    kb::ScopedObjectData obj(kq(), extras);
    kb::SetUSCBool(kb::GetUSCValueRecord(*obj.get(), 1),
                   *kb::FindUSCValueProperty(*obj.get(), kb::kPropInvalidOutcome), true);
  }
  ASSERT_TRUE(Show("Extras", text, true));
  EXPECT_EQ(text, "Tow");

  // A selection shows its valid values only.
  kb::TValueList list;
  list.mode = kb::kValueListNames;
  for (const char* name : {"Roof", "Tow", "Rack"}) kb::AddToValueList(list, 0, name, 0);
  // All three names are assigned, but Rack is still marked invalid by id and Roof by its property,
  // so only Tow remains, even without asking for possible values.
  kb::AssignUSCValues(kq(), extras, list, true);
  ASSERT_TRUE(Show("Extras", text));
  EXPECT_EQ(text, "Tow");
}

TEST_F(DisplayTest, NumbersUnderBothPrecisionChoices) {
  // Size keeps two decimal places: pi is stored as 3.14.
  SetNumber("Size", 3.14159265358979);
  kb::tLocalVariable* third = Declare("Third", kb::kVarNumber);
  kb::SetNumberVariable(*third, 1.0 / 3);
  // One number after the term gives the decimals; two give width, then decimals. Size:10:2 under
  // the first choice pads "3.14" with six blanks to 10 characters. Under "Display Only" these
  // formats widen to nine decimals: the 11 characters of "3.140000000" overflow a width of 10 and
  // get one blank in a width of 12. Zero decimals, a request for 12 and a bracketed term are not
  // changed to nine.
  struct {
    std::string term;
    std::string calculate;
    std::string displayOnly;
  } cases[] = {
      {"Size", "3.14", "3.140000000"},
      {"Size:0", "3", "3"},
      {"Size:4", "3.1400", "3.140000000"},
      {"Size:12", "3.140000000000", "3.140000000000"},
      {"Size:10:2", "      3.14", "3.140000000"},
      {"Size : 12 : 1", "         3.1", " 3.140000000"},
      {"Third:3", "0.333", "0.333333333"},
      {"Size * 2", "6.28", "6.280000000"},
      {"(Size * 2)", "6.28", "6.28"},
  };
  for (const char* choice : {"Calculate & Display", "Display Only"}) {
    SetPrecision(choice);
    for (const auto& c : cases) {
      std::string text;
      ASSERT_TRUE(Show(c.term, text)) << c.term;
      EXPECT_EQ(text, std::string(choice) == "Display Only" ? c.displayOnly : c.calculate)
          << choice << ": " << c.term;
    }
    // Removes the option just added, so that the next SetPrecision call does not leave two under
    // the same name.
    kq().app.header.options.clear();
  }
  std::string text;
  // 81 decimals are refused, and the place names the number itself, not the whole term.
  EXPECT_FALSE(Show("Size:81", text));
  EXPECT_EQ(error_.errorNumber, 197);
  EXPECT_EQ(Place(), "81");
  // A format number may come from a variable; -1 is refused as a count of decimals, with the
  // variable's name as the place.
  kb::SetNumberVariable(*third, -1);
  EXPECT_FALSE(Show("Size:1:Third", text));
  EXPECT_EQ(error_.errorNumber, 197);
  EXPECT_EQ(Place(), "Third");

  platform::LocaleSettings comma;
  comma.decimalSeparator = ',';
  platform::SetCurrentLocale(comma);
  ASSERT_TRUE(Show("Size", text));
  EXPECT_EQ(text, "3,14");
}

TEST_F(DisplayTest, DatesUnsetNumbersAndTypes) {
  std::string text;
  kq().language.raiseUnassigned = false;
  ASSERT_TRUE(Show("Size", text));
  EXPECT_EQ(text, "0.00");
  kq().language.raiseUnassigned = true;
  // With raiseUnassigned on, the unset item fails before any formatting, so the place is "Size"
  // without its ":2".
  EXPECT_FALSE(Show("Size:2", text));
  EXPECT_EQ(error_.errorNumber, 200);
  EXPECT_EQ(Place(), "Size");
  EXPECT_FALSE(Show("Build", text));
  EXPECT_EQ(error_.errorNumber, 201);
}

}  // namespace
}  // namespace kq::proclang::testing
