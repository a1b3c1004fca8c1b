/*
 * Checks how item values are read, written, defaulted, rounded and journalled in a loaded sample
 * application. The helpers turn an item id into a TItemRef and narrow it to a value property, an
 * array cell, an object member or one numbered value; the same Get and Set functions take these
 * refs and act by what the ref names. A write changes runtime state, which the tests read back
 * through a reader or look at directly. Asking can change state as well, because IsItemKnown
 * applies a default. The journal switch is shared and must be turned off after use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/engine/instance.h"
#include "server/inference/change_journal.h"
#include "server/inference/testing.h"
#include "server/kb/items/dialog_definition_model.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/store/app_options.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/value_fixture.h"

namespace kq::kb {
namespace {

using namespace kq::testing;

class ItemValuesTest : public ::testing::Test {
 protected:
  ItemValuesTest() : app_(ValueApplication()) {}
  tKqinstance& kq() { return app_.kq(); }

  TItemRef Ref(int32_t id) {
    TItemRef ref;
    EXPECT_TRUE(FindItemById(kq(), {0, id, 0}, ref)) << id;
    return ref;
  }
  TUSCObject& Obj(int32_t id) { return *GetObjectData(kq(), Ref(id)); }
  TItemRef ValueProp(int32_t id, const std::string& name) {
    TItemRef ref = Ref(id);
    TUSCObject& obj = Obj(id);
    // No match leaves the ref at the whole item, and the kind check below then fails with the
    // missing name. The comparison is case-sensitive.
    for (const TUSCProperty& p : obj.valueProps)
      if (p.name == name) SetRefValueProperty(kq(), ref, p.id);
    EXPECT_EQ(ref.kind, kRefValueProperty) << name;
    return ref;
  }
  TItemRef Cell(int32_t id, int32_t row, int32_t column) {
    TItemRef ref = Ref(id);
    SetRefArrayCell(ref, row, column);
    return ref;
  }
  TItemRef Member(int32_t id, int32_t code) {
    TItemRef ref = Ref(id);
    SetRefObjectProperty(kq(), ref, code);
    return ref;
  }
  // Aims at one numbered value of an object: the code is set first, then the number it applies to.
  // For codes such as kPropCodePropName, v is the number of a property instead.
  TItemRef OfValue(int32_t id, int32_t code, int32_t v) {
    TItemRef ref = Ref(id);
    SetRefValueProperty(kq(), ref, code);
    SetRefPropertyValue(kq(), ref, v, 0);
    return ref;
  }
  // Sets the default mode and, where the object has property -801, the default text. An object
  // without that property gets only the mode.
  void SetDefault(int32_t id, int32_t mode, const std::string& text) {
    TUSCObject& obj = Obj(id);
    SetUSCEnum(obj, ObjectBlock(obj), *FindUSCProperty(obj, kPropDefaultMode), mode);
    if (TUSCProperty* p = FindUSCProperty(obj, -801)) SetUSCString(ObjectBlock(obj), *p, text);
  }
  std::string Selected(int32_t id) {
    std::string name;
    int32_t valueId = 0;
    return GetSelectedValue(kq(), Ref(id), name, valueId) ? name : "<none>";
  }

  LoadedApplication app_;
};

// ---- readers ---------------------------------------------------------------

TEST_F(ItemValuesTest, ReadersAnswerPerKind) {
  SetUSCValue(kq(), Ref(kVxCar), "Blue", 0, true, nullptr);
  SetNumericValue(kq(), Ref(kVxSize), true, false, 4.5);
  SetBooleanValue(kq(), Ref(kVxElectric), true, true);
  SetValueFromText(kq(), Cell(kVxLabels, 2, 3), "abc", true);
  // The ref is made from the address of var, so var has to outlive varRef.
  kb::tLocalVariable var;
  var.name = "v";
  var.varType = kb::kVarNumber;
  var.number = 7;
  TItemRef varRef;
  MakeVariableRef(&var, varRef);

  double number = 0;
  bool flag = false;
  std::string text;
  EXPECT_TRUE(GetNumericValue(kq(), Ref(kVxSize), number));
  EXPECT_EQ(number, 4.5);
  EXPECT_FALSE(GetNumericValue(kq(), Ref(kVxCar), number));  // a list has no number
  EXPECT_TRUE(GetBooleanValue(kq(), Ref(kVxElectric), flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(GetBooleanValue(kq(), Ref(kVxSize), flag));
  EXPECT_TRUE(GetValueText(kq(), Cell(kVxLabels, 2, 3), text));
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE(GetValueText(kq(), Cell(kVxLabels, 3, 1), text));  // out of range
  EXPECT_EQ(Selected(kVxCar), "Blue");
  EXPECT_EQ(Selected(kVxElectric), "Yes");
  EXPECT_TRUE(GetNumericValue(kq(), varRef, number));
  EXPECT_EQ(number, 7);
  // Selecting Blue carried its properties into the runtime values.
  EXPECT_TRUE(GetNumericValue(kq(), ValueProp(kVxCar, "Price"), number));
  EXPECT_EQ(number, 1);
  EXPECT_TRUE(GetBooleanValue(kq(), ValueProp(kVxCar, "Light"), flag));
  EXPECT_TRUE(flag);
  // A string property reads as its text in the selected value.
  EXPECT_TRUE(GetValueText(kq(), ValueProp(kVxCar, "Colour"), text));
  EXPECT_EQ(text, "navy");

  EXPECT_TRUE(IsItemKnown(kq(), Ref(kVxCar)));
  EXPECT_FALSE(IsItemKnown(kq(), Ref(kVxExtras)));
  EXPECT_TRUE(IsItemKnown(kq(), Cell(kVxGrid, 1, 1)));
  EXPECT_FALSE(IsItemKnown(kq(), Ref(kVxParts)));
  EXPECT_FALSE(GetPromptForFlag(kq(), Ref(kVxCar)));
  EXPECT_TRUE(GetPromptForFlag(kq(), Ref(kVxExtras)));
  EXPECT_FALSE(GetPromptForFlag(kq(), Cell(kVxGrid, 1, 1)));
}

TEST_F(ItemValuesTest, NamesLengthsAndDecimals) {
  std::string name;
  TItemRef colour = ValueProp(kVxCar, "Colour");
  SetRefPropertyValue(kq(), colour, 3, 0);
  GetItemName(kq(), colour, name);
  EXPECT_EQ(name, "Car.Colour[3]");
  // The full name is cut at 40 characters: 38 for the object, the dot and one letter of Colour.
  // The rest of the property name and the [3] are lost.
  Obj(kVxCar).name = std::string(38, 'C');
  GetItemName(kq(), colour, name);
  EXPECT_EQ(name, std::string(38, 'C') + ".C");
  GetItemName(kq(), Member(kVxCar, kPropCodeName), name);  // a member names no property
  EXPECT_EQ(name, "");

  EXPECT_EQ(GetItemMaxLength(kq(), Ref(kVxCar)), 40);
  EXPECT_EQ(GetItemMaxLength(kq(), Ref(kVxNote)), 1000000);
  EXPECT_EQ(GetItemMaxLength(kq(), Ref(kVxLabels)), 5);
  EXPECT_EQ(GetItemMaxLength(kq(), Ref(kVxGrid)), 0);
  EXPECT_EQ(GetItemMaxLength(kq(), ValueProp(kVxCar, "Colour")), 20);
  EXPECT_EQ(GetDecimalPlaces(kq(), Ref(kVxSize)), 2);
  EXPECT_EQ(GetDecimalPlaces(kq(), Ref(kVxGrid)), 1);
  EXPECT_EQ(GetDecimalPlaces(kq(), ValueProp(kVxCar, "Price")), 2);
  EXPECT_EQ(GetDecimalPlaces(kq(), ValueProp(kVxCar, "Colour")), 0);
}

TEST_F(ItemValuesTest, DefaultsSetOrUseAndNeverInventAValue) {
  SetDefault(kVxCar, 2, " Green ");  // SetDefault
  // Asking is what applies the default: nothing selects Green between setting the default and this
  // call. The spaces around the name are ignored.
  EXPECT_TRUE(IsItemKnown(kq(), Ref(kVxCar)));
  EXPECT_EQ(Selected(kVxCar), "Green");
  EXPECT_FALSE(Obj(kVxCar).runtime.promptFor);

  ClearItemValue(kq(), Ref(kVxCar));
  SetDefault(kVxCar, 1, "Red");  // UseDefault gives the value and still lets it be asked
  EXPECT_TRUE(IsItemKnown(kq(), Ref(kVxCar)));
  EXPECT_EQ(Selected(kVxCar), "Red");
  EXPECT_TRUE(GetPromptForFlag(kq(), Ref(kVxCar)));

  ClearItemValue(kq(), Ref(kVxCar));
  SetDefault(kVxCar, 2, "Purple");  // names no value: no value, and not known
  EXPECT_FALSE(IsItemKnown(kq(), Ref(kVxCar)));
  EXPECT_FALSE(Obj(kVxCar).runtime.known);

  // Brackets hold several names. Spaces around a name are dropped and the second Roof is ignored;
  // the order of the text is kept, so Roof, Rack, Tow give 1, 3, 2.
  SetDefault(kVxExtras, 2, "[Roof, Rack ,Tow,Roof]");
  EXPECT_TRUE(IsItemKnown(kq(), Ref(kVxExtras)));
  EXPECT_EQ(Obj(kVxExtras).runtime.selection, (std::vector<int32_t>{1, 3, 2}));

  // A numeric object whose default property is missing stays unknown.
  DeleteUSCProperty(Obj(kVxSize), -802);
  SetDefault(kVxSize, 2, "");
  EXPECT_FALSE(IsItemKnown(kq(), Ref(kVxSize)));
}

TEST_F(ItemValuesTest, CountingMembers) {
  SetUSCValue(kq(), Ref(kVxExtras), "Tow", 0, true, nullptr);
  // Switches value 3 on in addition to Tow, so Extras has two values selected in the counts below.
  SetBooleanValue(kq(), OfValue(kVxExtras, kPropCodeSelected, 3), true, true);
  SetUSCValue(kq(), Ref(kVxCar), "Green", 0, true, nullptr);
  SetBooleanValue(kq(), Ref(kVxElectric), false, true);
  struct Case {
    int32_t item;
    int32_t code;
    bool answered;
    double expected;
  };
  // With two values selected, Extras answers index 0 while its count is 2. Electric is false,
  // which is the second of its two values, hence index 2. Size has no values: its index is
  // answered with 0, but its count of selected values is refused.
  const Case cases[] = {
      {kVxCar, kPropCodeNValues, true, 3},        {kVxElectric, kPropCodeNValues, true, 2},
      {kVxSize, kPropCodeNValues, true, 0},       {kVxExtras, kPropCodeNSelected, true, 2},
      {kVxCar, kPropCodeNSelected, true, 1},      {kVxElectric, kPropCodeNSelected, true, 1},
      {kVxSize, kPropCodeNSelected, false, 0},    {kVxExtras, kPropCodeSelectedIndex, true, 0},
      {kVxCar, kPropCodeSelectedIndex, true, 3},  {kVxElectric, kPropCodeSelectedIndex, true, 2},
      {kVxSize, kPropCodeSelectedIndex, true, 0}, {kVxCar, kPropCodeNValid, true, 3},
      {kVxCar, kPropCodeNProps, true, 5},  // the value name counts, hidden ones not
  };
  for (const Case& c : cases) {
    // Starts at -1, which no row expects, so a call that reports success without writing a number
    // is caught.
    double number = -1;
    EXPECT_EQ(GetNumericValue(kq(), Member(c.item, c.code), number), c.answered)
        << c.item << " " << c.code;
    if (c.answered) {
      EXPECT_EQ(number, c.expected) << c.item << " " << c.code;
    }
  }
}

TEST_F(ItemValuesTest, ValueMembersReadPropertiesByVisibleNumber) {
  std::string text = "unchanged";
  ASSERT_TRUE(GetValueText(kq(), OfValue(kVxCar, kPropCodePropName, 1), text));
  EXPECT_EQ(text, "ItemName");
  ASSERT_TRUE(GetValueText(kq(), OfValue(kVxCar, kPropCodePropName, 4), text));
  EXPECT_EQ(text, "Light");
  ASSERT_TRUE(GetValueText(kq(), OfValue(kVxCar, kPropCodePropType, 4), text));
  EXPECT_EQ(text, "Boolean");
  // Here 4 is the number of the property, Light, and extra is the number of the value: 2 is Blue,
  // where Light is true.
  TItemRef value = OfValue(kVxCar, kPropCodeGetPropValue, 4);
  value.extra = 2;
  ASSERT_TRUE(GetValueText(kq(), value, text));
  EXPECT_EQ(text, "TRUE");
  // With value number 0 the call still succeeds but leaves text as it was, so a caller cannot take
  // true to mean that text was filled.
  value.extra = 0;
  text = "unchanged";
  EXPECT_TRUE(GetValueText(kq(), value, text));
  EXPECT_EQ(text, "unchanged");
  EXPECT_FALSE(GetValueText(kq(), OfValue(kVxCar, kPropCodePropName, 9), text));
}

TEST_F(ItemValuesTest, SelectedValuesReaderChangesNothing) {
  TItemRef light = ValueProp(kVxCar, "Light");
  tRuntimeValue* rv = GetRuntimeValue(kq(), light);
  ASSERT_NE(rv, nullptr);
  // Puts the property in a state with the known flag set but no selected number. The reader
  // answers value 2, Blue, and must not store that number back.
  rv->known = true;
  rv->selectedValue = 0;
  TValueList list;
  ASSERT_TRUE(GetSelectedValues(kq(), light, list));
  ASSERT_EQ(list.count(), 1);
  EXPECT_EQ(list.entries[0].number, 2);
  EXPECT_EQ(list.entries[0].name, "Blue");
  EXPECT_EQ(list.mode, kValueListAll);
  EXPECT_EQ(rv->selectedValue, 0);

  EXPECT_THROW(GetSelectedValues(kq(), OfValue(kVxCar, kPropCodeSelected, 1), list),
               std::runtime_error);
}

// ---- writers ---------------------------------------------------------------

TEST_F(ItemValuesTest, WriterErrorTexts) {
  auto message = [](auto fn) {
    try {
      fn();
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("<no raise>");
  };
  TValueList three;
  three.mode = kValueListNames;
  for (const char* n : {"Red", "Blue", "Green"}) AddToValueList(three, 0, n, 0);
  TValueList empty;
  TValueList unknownName;
  unknownName.mode = kValueListNames;
  AddToValueList(unknownName, 0, "Pink", 0);
  TValueList unknownId;
  unknownId.mode = kValueListIds;
  AddToValueList(unknownId, 99, "", 0);
  std::string err;
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  // The texts are compared exactly, and the two assign functions differ in case: AssignUSCValues
  // writes "Values" where AssignUSCValuesWithErrors writes "values". The second one still raises
  // for Car when the list is too long, empty or names an unknown value; for Extras, an unknown
  // name goes to err instead.
  const Case cases[] = {
      {[&] { SetUSCValue(kq(), Ref(kVxCar), "", 42, true, nullptr); }, "Unknown logical ID (42)"},
      {[&] { SetUSCValue(kq(), Ref(kVxCar), "Pink", 0, true, nullptr); },
       "Unknown logical value \"Pink\""},
      {[&] { SetUSCValue(kq(), ValueProp(kVxCar, "Tags"), "", 0, true, nullptr); },
       "Cannot set USC value as name and ID are blank"},
      {[&] { AssignUSCValues(kq(), Ref(kVxCar), three, true); },
       "Cannot assign multiple Values to this object : Car"},
      {[&] { AssignUSCValues(kq(), Ref(kVxExtras), empty, true); },
       "Cannot assign Value to this object, no data : Extras"},
      {[&] { AssignUSCValues(kq(), Ref(kVxExtras), unknownName, true); },
       "Unknown logical Value (Pink)"},
      {[&] { AssignUSCValues(kq(), Ref(kVxExtras), unknownId, true); }, "Unknown logical ID (99)"},
      {[&] { AssignUSCValuesWithErrors(kq(), Ref(kVxCar), three, true, err); },
       "Cannot assign multiple values to this object : Car"},
      {[&] { AssignUSCValuesWithErrors(kq(), Ref(kVxCar), empty, true, err); },
       "Cannot assign value to this object, no data : Car"},
      {[&] { AssignUSCValuesWithErrors(kq(), Ref(kVxCar), unknownName, true, err); },
       "Unknown logical value (Pink)"},
      {[&] { AssignUSCValues(kq(), Member(kVxCar, kPropCodeName), three, true); },
       "Not yet implemented"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.call), c.text);
}

TEST_F(ItemValuesTest, SelectingClearsOnEmptyNameAndReportsUnknownNames) {
  SetUSCValue(kq(), Ref(kVxCar), "Red", 0, true, nullptr);
  // An empty name with ID 0 clears a whole object, whereas the same arguments on the Tags value
  // property raise an error.
  EXPECT_TRUE(SetUSCValue(kq(), Ref(kVxCar), "", 0, true, nullptr));
  EXPECT_FALSE(Obj(kVxCar).runtime.known);
  EXPECT_TRUE(Obj(kVxCar).runtime.promptFor);

  SetUSCValue(kq(), Ref(kVxCar), "Blue", 0, true, nullptr);
  // Given a flag to report to, an unknown name returns false and keeps Blue; with nullptr the call
  // raises instead.
  bool notFound = false;
  EXPECT_FALSE(SetUSCValue(kq(), Ref(kVxCar), "blue", 0, true, &notFound));  // case counts
  EXPECT_TRUE(notFound);
  EXPECT_EQ(Selected(kVxCar), "Blue");

  std::string err;
  // The failed name goes to err as item, tab, name. The object becomes unknown, yet selectedValue
  // stays at 2, the number of Blue, so that number counts only together with known.
  SetUSCValueWithErrors(kq(), Ref(kVxCar), "Pink", 0, true, nullptr, err);
  EXPECT_EQ(err, "Car\tPink");
  EXPECT_FALSE(Obj(kVxCar).runtime.known);
  EXPECT_EQ(Obj(kVxCar).runtime.selectedValue, 2);

  TValueList list;
  list.mode = kValueListNames;
  for (const char* n : {"Roof", "Pink", "Rack"}) AddToValueList(list, 0, n, 0);
  // One unknown name does not stop the rest: Roof and Rack are selected as 1 and 3, but the object
  // is left unknown. The old text in err is replaced, not added to.
  AssignUSCValuesWithErrors(kq(), Ref(kVxExtras), list, true, err);
  EXPECT_EQ(err, "Extras\tPink");
  EXPECT_EQ(Obj(kVxExtras).runtime.selection, (std::vector<int32_t>{1, 3}));
  EXPECT_FALSE(Obj(kVxExtras).runtime.known);
}

TEST_F(ItemValuesTest, AssignSelectsEachValueOnce) {
  TValueList list;
  list.mode = kValueListNumbers;
  // Built by hand: AddToValueList itself refuses the double.
  list.entries = {{0, "", 2}, {0, "", 2}, {0, "", 1}};
  AssignUSCValues(kq(), Ref(kVxExtras), list, true);
  EXPECT_EQ(Obj(kVxExtras).runtime.selection, (std::vector<int32_t>{2, 1}));
  EXPECT_TRUE(Obj(kVxExtras).runtime.known);

  TValueList none;
  // An empty list in this mode clears the object, while an empty list whose mode was left at its
  // default raises an error.
  none.mode = kValueListAll;
  SetUSCValue(kq(), Ref(kVxCar), "Red", 0, true, nullptr);
  AssignUSCValues(kq(), Ref(kVxCar), none, true);
  EXPECT_FALSE(Obj(kVxCar).runtime.known);
}

TEST_F(ItemValuesTest, RoundToDecimalsRoundsHalvesAwayFromZero) {
  struct Case {
    int32_t d;
    double x;
    double expected;
  };
  // At 2 decimals 2.125 and -2.125 go to 2.13 and -2.13, away from zero on both sides. The sum 0.1
  // + 0.2 is held slightly above 0.3 and comes back to it. 0.49999999999999 must not be taken for
  // a half and gives 0.
  const Case cases[] = {
      {0, 1.5, 2},
      {0, -1.5, -2},
      {0, -2.7, -3},
      {0, 2.4, 2},
      {2, 1.25, 1.25},
      {2, 2.125, 2.13},
      {2, -2.125, -2.13},
      {1, 0.05, 0.1},
      {2, 1e300, 1e300},
      {12, 1e10 + 0.5, 1e10 + 0.5},
      // Halves as written, whatever their binary neighbour (1.005 is held
      // as 1.00499999...).
      {2, 1.005, 1.01},
      {2, 1.015, 1.02},
      {2, 0.285, 0.29},
      {2, -1.005, -1.01},
      {2, 1.045, 1.05},
      {2, 2.675, 2.68},
      {2, 9.995, 10},
      {3, 0.0005, 0.001},
      {2, 0.1 + 0.2, 0.3},
      {0, 0.49999999999999, 0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(RoundToDecimals(c.d, c.x), c.expected) << c.x;
  // What rounds to zero has no sign.
  for (double x : {-0.0, -0.004, -1e-300}) EXPECT_FALSE(std::signbit(RoundToDecimals(2, x))) << x;
}

TEST_F(ItemValuesTest, RoundDecimalTextDecidesOnTheTypedDigits) {
  struct Case {
    int32_t d;
    const char* text;
    bool read;
    double expected;
  };
  // The texts 1.005 and 1.0049999999999999 convert to the same double, so only their digits can
  // tell them apart: the third decimal is 5 in one and 4 in the other, giving 1.01 and 1.00.
  // Twelve decimals are accepted and 13 refused, as are exponents, a second point and a sign with
  // no digits.
  const Case cases[] = {
      {2, "1.005", true, 1.01},
      {2, " -1.005", true, -1.01},
      {2, "1.0049999999999999", true, 1.0},
      {2, "+2.675", true, 2.68},
      {2, "9.995", true, 10},
      {0, ".5", true, 1},
      {0, ".4", true, 0},
      {2, "12", true, 12},
      {2, "3.", true, 3},
      {2, "-0.004", true, 0},
      {12, "0.0000000000005", true, 1e-12},
      {2, "1e3", false, 0},
      {2, "1..2", false, 0},
      {2, "-", false, 0},
      {2, "abc", false, 0},
      {13, "1.5", false, 0},
  };
  for (const Case& c : cases) {
    double x = -7;
    EXPECT_EQ(RoundDecimalText(c.d, c.text, x), c.read) << c.text;
    if (c.read) {
      EXPECT_DOUBLE_EQ(x, c.expected) << c.text;
      // Negative zero equals 0 in the check above, so the sign is tested apart; the row with
      // -0.004 would show it.
      EXPECT_FALSE(x == 0 && std::signbit(x)) << c.text;
    }
  }
}

TEST_F(ItemValuesTest, NumbersRoundUnlessOptionSaysDisplayOnly) {
  tAppOption* precision = FindAppOption(kq().app.header.options, kOptDecimalPrecision);
  ASSERT_NE(precision, nullptr);
  TItemRef price = ValueProp(kVxCar, "Price");
  double number = 0;
  // Under choice 1 the number reads back rounded, under choice 2 as given: with 1 decimal, 0.25 in
  // the grid becomes 0.3 or stays 0.25.
  for (int32_t choice : {1, 2}) {
    SetOptionEnum(*precision, choice);
    const double expected = choice == 1 ? 2.13 : 2.125;
    SetNumericValue(kq(), Ref(kVxSize), true, false, 2.125);
    ASSERT_TRUE(GetNumericValue(kq(), Ref(kVxSize), number));
    EXPECT_DOUBLE_EQ(number, expected);
    SetNumericValue(kq(), Cell(kVxGrid, 2, 2), true, false, 0.25);
    ASSERT_TRUE(GetNumericValue(kq(), Cell(kVxGrid, 2, 2), number));
    EXPECT_DOUBLE_EQ(number, choice == 1 ? 0.3 : 0.25);
    SetUSCValue(kq(), Ref(kVxCar), "Red", 0, true, nullptr);  // the property is known
    SetNumericValue(kq(), price, true, false, 2.125);
    ASSERT_TRUE(GetNumericValue(kq(), price, number));
    EXPECT_DOUBLE_EQ(number, 2.13);  // value-level properties always round
  }
  // With the second flag true the item ends up unknown, so the 9 cannot be read back.
  SetNumericValue(kq(), Ref(kVxSize), true, true, 9);
  EXPECT_FALSE(GetNumericValue(kq(), Ref(kVxSize), number));  // left unknown
}

TEST_F(ItemValuesTest, BooleanFalseAppliesTheSecondValuesProperties) {
  TItemRef range = ValueProp(kVxElectric, "Range");
  double number = -1;
  SetBooleanValue(kq(), Ref(kVxElectric), true, true);
  ASSERT_TRUE(GetNumericValue(kq(), range, number));
  EXPECT_EQ(number, 300);
  // False selects the second value, whose Range of 0 has to replace the 300 left by the first.
  SetBooleanValue(kq(), Ref(kVxElectric), false, true);
  ASSERT_TRUE(GetNumericValue(kq(), range, number));
  EXPECT_EQ(number, 0);
}

TEST_F(ItemValuesTest, TextsAreCutToTheirStorage) {
  std::string text;
  SetValueFromText(kq(), Cell(kVxLabels, 1, 2), std::string(30, 'x'), true);
  ASSERT_TRUE(GetValueText(kq(), Cell(kVxLabels, 1, 2), text));
  EXPECT_EQ(text, "xxxxx");
  ASSERT_TRUE(GetValueText(kq(), Cell(kVxLabels, 2, 2), text));
  EXPECT_EQ(text, "");  // the neighbour cell is untouched
  // Far more than the 5 characters of a Labels cell, yet below the note's limit of 1000000, so
  // nothing is cut.
  SetValueFromText(kq(), Ref(kVxNote), std::string(5000, 'n'), true);
  ASSERT_TRUE(GetValueText(kq(), Ref(kVxNote), text));
  EXPECT_EQ(text.size(), 5000u);

  TItemRef dsn = Ref(kVxParts);
  SetRefTableMember(dsn, kTableMemberDsn);
  SetValueFromText(kq(), dsn, "Orders", true);
  ASSERT_TRUE(GetValueText(kq(), dsn, text));
  EXPECT_EQ(text, "DSN=Orders");
  // The text is held to 1023 characters with its prefix: 4 for DSN= and 1019 of the 1500 given.
  SetValueFromText(kq(), dsn, std::string(1500, 'd'), true);
  ASSERT_TRUE(GetValueText(kq(), dsn, text));
  EXPECT_EQ(text, "DSN=" + std::string(1019, 'd'));
}

TEST_F(ItemValuesTest, JournalHearsEveryChangeFirst) {
  inference::SetJournalEnabled(true);
  std::vector<std::string> heard;
  std::vector<bool> knownWhenHeard;
  {
    inference::testing::ScopedJournalObserver observer([&](tKqinstance& k, std::string_view line) {
      heard.emplace_back(line.substr(0, line.find('\t')));
      TItemRef ref;
      FindItemById(k, {0, kVxCar, 0}, ref);
      // The observer runs inside the writer, so this records the state at the moment of the line.
      // It reads the entry's object directly, which is why Car must be loaded before the first
      // line arrives.
      knownWhenHeard.push_back(GetItemEntry(k, ref.item)->data.object->runtime.known);
    });
    Obj(kVxCar);  // loaded before listening
    SetUSCValue(kq(), Ref(kVxCar), "Red", 0, true, nullptr);
    TValueList list;
    list.mode = kValueListNames;
    AddToValueList(list, 0, "Blue", 0);
    // Clearing first makes known false, so the assign line can show that it was written before the
    // new value took effect.
    ClearItemValue(kq(), Ref(kVxCar));
    AssignUSCValues(kq(), Ref(kVxCar), list, true);
  }
  inference::SetJournalEnabled(false);

  ASSERT_GE(heard.size(), 4u);
  EXPECT_EQ(heard[0], "6");  // select, before anything changed
  EXPECT_FALSE(knownWhenHeard[0]);
  EXPECT_NE(std::find(heard.begin(), heard.end(), "11"), heard.end());
  auto assign = std::find(heard.begin(), heard.end(), "8");
  ASSERT_NE(assign, heard.end());
  // The two vectors grow together, so the position of the line in heard is also its index in
  // knownWhenHeard.
  EXPECT_FALSE(knownWhenHeard[assign - heard.begin()]);  // cleared, not yet assigned
  EXPECT_TRUE(Obj(kVxCar).runtime.known);
}

TEST_F(ItemValuesTest, ChoiceByTextReachesTheLastChoice) {
  // The Form dialog's Pick control offers "One", "Two" and "Three".
  TItemRef ref = Ref(kVxForm);
  SetRefDialogControl(ref, kFxPick);
  SetRefDialogPropertyKey(ref, kFxChoiceKey);
  std::string text;
  // Choices match without regard to case and the stored spelling is read back, unlike value names,
  // where case counts. Three is the last choice and One the first, so both ends of the list are
  // reached.
  SetValueFromText(kq(), ref, "three", true);
  EXPECT_TRUE(GetValueText(kq(), ref, text));
  EXPECT_EQ(text, "Three");
  SetValueFromText(kq(), ref, "one", true);
  EXPECT_TRUE(GetValueText(kq(), ref, text));
  EXPECT_EQ(text, "One");
}

}  // namespace
}  // namespace kq::kb
