// The variable stack of Basic-like procedures over a loaded application:
// declaring and binding, reading and writing every kind of bound item,
// reloading, and the candidate values that inference loads.
#include "server/proclang/basic_variables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/basic_values.h"
#include "tests/proclang/basic_test_support.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/value_fixture.h"

namespace kq::proclang {
namespace {

using namespace kq::testing;

std::string Describe(const BasicValue& v) {
  return DescribeBasicValue(v);
}

// Gives the bare message, without the "raises " prefix used in the value tests. An empty result
// means that nothing was raised, so tests compare with "" to require success.
std::string Raised(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Holds a loaded application and one variable stack that grows through a test. Entries stay in
// order of first declaration, and several tests rely on those positions.
class BasicVariablesTest : public ::testing::Test {
 protected:
  BasicVariablesTest() : app_(ValueApplication()) {
    platform::SetCurrentLocale(platform::LocaleSettings());
    rec_.owner = &kq();
  }
  kq::tKqinstance& kq() { return app_.kq(); }

  kb::TItemRef Ref(int32_t id) {
    kb::TItemRef ref;
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value. After a failure the caller still gets a ref, but not one to the wanted item.
    EXPECT_TRUE(kb::FindItemById(kq(), {0, id, 0}, ref)) << id;
    return ref;
  }
  // The entry of `name`, declared (and bound) on first use.
  tVariableStack& Var(const std::string& name, std::string_view lo1 = {}, std::string_view hi1 = {},
                      std::string_view lo2 = {}, std::string_view hi2 = {}) {
    // Indexes given out by AddStackVariable start at 1, hence the - 1 below. The reference
    // returned is to the entry inside the stack, so take it again after declaring further
    // variables.
    int32_t index = -1;
    EXPECT_TRUE(AddStackVariable(rec_, name, index, lo1, hi1, lo2, hi2));
    return rec_.variables[index - 1];
  }
  std::string Read(const std::string& name) {
    tVariableStack& v = Var(name);
    EXPECT_TRUE(v.boundItem) << name;
    // A marker that no item holds. If the read left its output alone, the result would be this
    // text and not "empty", so the two cases can be told apart.
    BasicValue value = BasicValue::Text("untouched");
    // Reads the item itself and not the value kept in the entry, so it shows what is stored even
    // when the entry has not been reloaded. The check repeats the one above because EXPECT does
    // not stop the function.
    if (v.boundItem) ReadBoundItemValue(kq(), *v.boundItem, value);
    return Describe(value);
  }
  // Stores into the item without going through a variable or passing rec_. A test that needs the
  // entries to follow calls RefreshBoundVariables afterwards.
  void Select(int32_t id, const std::string& value) {
    kb::SetUSCValue(kq(), Ref(id), value, 0, true, nullptr);
  }

  // Has to come before rec_, whose owner points into this application: members are destroyed in
  // reverse order.
  LoadedApplication app_;
  tTokenisation rec_;
};

TEST_F(BasicVariablesTest, DeclaringAndBinding) {
  // Bounds may be decimal, signed, or hexadecimal after 0x, x or $, and a leading blank is
  // accepted. Anything after the digits, as in "1 " or "5-", makes the bound invalid and the
  // variable plain. An upper bound one below the lower gives an array with no cells. All rows
  // share one stack, so Total becomes entry 1 and A entry 3.
  struct Case {
    const char* name;
    const char *lo1, *hi1, *lo2, *hi2;
    bool bound;
    std::string shape;  // "plain", or the bounds of the array
  } cases[] = {
      {"Total", "", "", "", "", false, "plain"},
      {"Size", "", "", "", "", true, "plain"},
      {"A", "1", "3", "", "", false, "1..3"},
      {"H", "0x1", "$3", "", "", false, "1..3"},
      {"X", " x2", "+4", "", "", false, "2..4"},
      {"Neg", "-2", "0X0", "", "", false, "-2..0"},
      {"Two", "1", "2", "0", "3", false, "1..2,0..3"},
      {"Half", "1", "2", "0", "N", false, "1..2"},  // a second dimension needs both bounds
      {"P", "N", "5", "", "", false, "plain"},
      {"Blank", "1 ", "5", "", "", false, "plain"},
      {"Sign", "1", "5-", "", "", false, "plain"},
      {"Empty", "2", "1", "", "", false, "2..1"},
      {"Grid", "1", "2", "1", "2", true, "1..2,1..2"},
  };
  for (const Case& c : cases) {
    tVariableStack& v = Var(c.name, c.lo1, c.hi1, c.lo2, c.hi2);
    EXPECT_EQ(v.name, c.name);
    EXPECT_EQ(static_cast<bool>(v.boundItem), c.bound) << c.name;
    std::string shape = "plain";
    if (v.array) {
      const BasicArray& a = *v.value.array;
      shape = std::to_string(a.low1) + ".." + std::to_string(a.high1);
      if (a.twoDims) shape += "," + std::to_string(a.low2) + ".." + std::to_string(a.high2);
      // The product of both extents: 1..2 by 0..3 gives 2 * 4 = 8 cells, and 2..1 gives 0.
      size_t count = static_cast<size_t>(a.high1 - a.low1 + 1) *
                     (a.twoDims ? static_cast<size_t>(a.high2 - a.low2 + 1) : 1);
      EXPECT_EQ(a.cells.size(), count) << c.name;
      // Holds for the bound Grid too: declaring a variable ties it to its item but does not load
      // any values.
      for (const BasicValue& cell : a.cells) EXPECT_TRUE(cell.IsEmpty()) << c.name;
    } else {
      EXPECT_TRUE(v.value.IsEmpty()) << c.name;
    }
    EXPECT_EQ(shape, c.shape) << c.name;
  }
  // A later declaration in another case finds the first entry unchanged.
  size_t count = rec_.variables.size();
  int32_t index = -1;
  // The bounds given here are ignored because the name already exists, so the entry stays plain,
  // as the check on IsArrayVariable shows.
  ASSERT_TRUE(AddStackVariable(rec_, "TOTAL", index, "1", "5"));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(rec_.variables.size(), count);
  EXPECT_FALSE(IsArrayVariable(rec_, index));
  ASSERT_TRUE(AddStackVariable(rec_, "a", index));
  EXPECT_EQ(index, 3);
  EXPECT_TRUE(IsArrayVariable(rec_, index));
  // Zero, a negative index and one past the end all answer false and raise nothing.
  for (int32_t bad : {0, -1, static_cast<int32_t>(count) + 1}) {
    EXPECT_FALSE(IsArrayVariable(rec_, bad)) << bad;
  }
  // Bounds more than one apart the wrong way, and beyond the element cap.
  EXPECT_EQ(Raised([&] { Var("Bad", "5", "1"); }), "Error creating variant or safe array");
  EXPECT_EQ(Raised([&] { Var("Wide", "1", "2", "3", "1"); }),
            "Error creating variant or safe array");
  // 1001 rows of 1000 columns make 1001000 cells, although each dimension taken alone is ordinary.
  EXPECT_EQ(Raised([&] { Var("Huge", "1", "1001", "1", "1000"); }),
            "Error creating variant or safe array");
  // A declaration that raises must not leave a half-made entry behind.
  EXPECT_EQ(rec_.variables.size(), count);

  FreeVariableStack(rec_);
  EXPECT_TRUE(rec_.variables.empty());
  // Index 1 was valid until the stack was freed.
  EXPECT_FALSE(IsArrayVariable(rec_, 1));
}

TEST_F(BasicVariablesTest, ReadingFollowsTheItemClasses) {
  kb::TItemRef labels = Ref(kVxLabels), grid = Ref(kVxGrid);
  // Rows run in order on the same application and stored values stay, so the row that expects an
  // item to be empty has to come before the one that fills it. The Boat rows store nothing because
  // the application comes with values for them.
  struct Case {
    const char* name;
    std::function<void()> store;  // nothing: the item has no value
    std::string value;
  } cases[] = {
      {"Car", nullptr, "empty"},
      {"Car", [&] { Select(kVxCar, "Blue"); }, "text 'Blue'"},
      {"Electric", nullptr, "empty"},
      {"Electric", [&] { Select(kVxElectric, "Yes"); }, "bool True"},  // boolean comes first
      {"Electric", [&] { Select(kVxElectric, "No"); }, "bool False"},
      {"Size", nullptr, "empty"},
      {"Size", [&] { kb::SetNumericValue(kq(), Ref(kVxSize), true, false, 2.5); }, "num 2.5"},
      {"Note", [&] { kb::SetValueFromText(kq(), Ref(kVxNote), "hello", true); }, "text 'hello'"},
      {"Labels[2,3]",
       [&] {
         // Works on a copy, since choosing a cell changes the ref. The name Labels[2,3] leads to
         // the same cell when it is declared.
         kb::TItemRef cell = labels;
         kb::SetRefArrayCell(cell, 2, 3);
         kb::SetValueFromText(kq(), cell, "abc", true);
       },
       "text 'abc'"},
      {"Grid[2,1]",
       [&] {
         kb::TItemRef cell = grid;
         kb::SetRefArrayCell(cell, 2, 1);
         kb::SetNumericValue(kq(), cell, true, false, 1.5);
       },
       "num 1.5"},
      {"Boat.Weight", nullptr, "num 1200"},
      {"Boat.Ratio", nullptr, "num 0.125"},
      {"Boat.Maker", nullptr, "text 'Acme'"},
      {"Boat.Sold", nullptr, "bool True"},
      {"Boat.Hull[2]", nullptr, "text 'steel'"},
      {"Boat.Length[3]", nullptr, "num 10"},
  };
  for (const Case& c : cases) {
    // A null entry in the table makes an empty std::function, and calling one would throw.
    if (c.store) c.store();
    EXPECT_EQ(Read(c.name), c.value) << c.name;
  }
}

TEST_F(BasicVariablesTest, WritingFollowsTheItemClasses) {
  // Later rows build on earlier ones. After a write that raises, readBack is the value from the
  // row before: "abc" leaves Size at -1, which True had stored.
  struct Case {
    const char* name;
    BasicValue value;
    bool written;
    std::string readBack;  // the item's value afterwards, read through the variable
    std::string error;
  } cases[] = {
      {"Car", BasicValue::Text("Green"), true, "text 'Green'", ""},
      {"Car", BasicValue::Text(std::string(300, 'x')), true, "text 'Green'",
       "Unknown logical value"},
      {"Size", BasicValue::Number(2.456), true, "num 2.46", ""},  // two decimal places
      {"Size", BasicValue::Text("3"), true, "num 3", ""},
      {"Size", BasicValue::Boolean(true), true, "num -1", ""},
      {"Size", BasicValue::Text("abc"), true, "num -1",
       "Could not convert variant of type (String) into type (Double)"},
      {"Note", BasicValue::Number(7.5), true, "text '7.5'", ""},
      {"Boat.Weight", BasicValue::Text("1300"), true, "num 1300", ""},
      {"Boat.Maker", BasicValue::Integer(42), true, "text '42'", ""},
      {"Electric", BasicValue::Text("No"), true, "bool False", ""},
      {"Electric", BasicValue::Boolean(true), true, "bool True", ""},
      // Only boolean: not written.
      {"Boat.Sold", BasicValue::Boolean(false), false, "bool True", ""},
  };
  for (const Case& c : cases) {
    tVariableStack& v = Var(c.name);
    ASSERT_TRUE(v.boundItem) << c.name;
    // Starts as the opposite of the expected answer, so the comparison can only succeed if the
    // call really returned. When the call raises, this flag is not checked.
    bool written = !c.written;
    std::string error =
        Raised([&] { written = WriteBoundVariable(kq(), *v.boundItem, c.value, rec_); });
    if (!c.error.empty()) {
      // Looks for the message as a part of the whole, so text added around it does not matter.
      EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, "") << c.name;
      EXPECT_EQ(written, c.written) << c.name;
    }
    EXPECT_EQ(Read(c.name), c.readBack) << c.name;
  }
}

// A date takes the days of the calendar only: beyond it the write raises and
// the item keeps its day.
TEST(BasicDateVariables, DaysOutsideTheCalendarRaise) {
  LoadedApplication app;  // the item-table fixture, with the date Delivery
  tTokenisation rec;
  rec.owner = &app.kq();
  int32_t index = -1;
  ASSERT_TRUE(AddStackVariable(rec, "Delivery", index, {}, {}, {}, {}));
  const kb::TItemRef ref = *rec.variables[index - 1].boundItem;
  // Stores a valid day, 15 March 2024, so that the rejected writes below have something to leave
  // unchanged.
  ASSERT_TRUE(WriteBoundVariable(app.kq(), ref, BasicValue::Number(45366), rec));
  // Day 2958465 is 31 December 9999, so the first value is one day too late. -693594 is the day
  // before 1 January of year 1, and 1E300 is far beyond any integer type.
  for (double day : {2958466.0, 1E300, -693594.0}) {
    EXPECT_EQ(Raised([&] { WriteBoundVariable(app.kq(), ref, BasicValue::Number(day), rec); }),
              "Out of range for variable Delivery")
        << day;
    double held = 0;
    ASSERT_TRUE(kb::GetNumericValue(app.kq(), ref, held));
    EXPECT_EQ(held, 45366) << day;
  }
  // The last day of the calendar itself is still accepted, which fixes the upper limit exactly.
  EXPECT_EQ(Raised([&] { WriteBoundVariable(app.kq(), ref, BasicValue::Number(2958465), rec); }),
            "");
}

TEST_F(BasicVariablesTest, SelectingAValueReloadsItsValueLevelMembers) {
  tVariableStack* hull = &Var("Boat.Hull");
  Var("Boat.Length");
  Var("Car.Colour");
  tVariableStack& boat = Var("Boat");
  // Taken again because the declarations since then may have moved the entries. The positions are
  // now 0 Boat.Hull, 1 Boat.Length, 2 Car.Colour and 3 Boat.
  hull = &rec_.variables[0];
  Select(kVxCar, "Red");
  // A default id stands for no particular item and reloads every bound entry.
  RefreshBoundVariables(rec_, kb::TItemId{});
  std::string carColour = Describe(rec_.variables[2].value);
  EXPECT_EQ(carColour, Read("Car.Colour"));
  // Plants a value that the item does not have. If the write to Boat reloaded this entry as well,
  // the text would disappear.
  rec_.variables[2].value = BasicValue::Text("stale");

  // Choosing a value of Boat changes what its value-level members mean, so the write itself
  // reloads Boat.Hull and Boat.Length, with no separate refresh.
  ASSERT_TRUE(WriteBoundVariable(kq(), *boat.boundItem, BasicValue::Text("Cat"), rec_));
  EXPECT_EQ(Describe(hull->value), "text 'glass'");
  EXPECT_EQ(Describe(rec_.variables[1].value), "num 10");
  EXPECT_EQ(Describe(rec_.variables[2].value), "text 'stale'");  // another object
  EXPECT_EQ(Describe(boat.value), "empty");  // the object's own entry is not reloaded
}

TEST_F(BasicVariablesTest, ReloadingEntriesAndArrays) {
  kb::TItemRef grid = Ref(kVxGrid);
  for (int32_t i = 1; i <= 2; ++i) {
    for (int32_t j = 1; j <= 2; ++j) {
      kb::TItemRef cell = grid;
      kb::SetRefArrayCell(cell, i, j);
      // Each number spells its own cell, row then column: 21 is row 2, column 1. A mix-up of
      // indexes would show in the values read back.
      kb::SetNumericValue(kq(), cell, true, false, i * 10 + j);
    }
  }
  kb::SetNumericValue(kq(), Ref(kVxSize), true, false, 4);
  tVariableStack& two = Var("Grid", "1", "2", "1", "2");
  ASSERT_TRUE(two.boundItem);
  // A one-dimensional view reads column 1; a second entry bound to Size.
  rec_.variables.push_back(tVariableStack());
  rec_.variables.back().name = "Column";
  rec_.variables.back().array = true;
  // The copy has an array of its own. Cutting it to one dimension and two cells leaves the entry
  // for Grid with all four, as the check on the cells confirms.
  rec_.variables.back().value = rec_.variables[0].value;
  rec_.variables.back().value.array->twoDims = false;
  rec_.variables.back().value.array->cells.resize(2);
  rec_.variables.back().boundItem = std::make_unique<kb::TItemRef>(grid);
  Var("Size");
  // Built by hand because its name does not lead to Size. The stack is now 0 Grid, 1 Column, 2
  // Size, 3 Size again and 4 Unbound.
  rec_.variables.push_back(tVariableStack());
  rec_.variables.back().name = "Size again";
  rec_.variables.back().boundItem = std::make_unique<kb::TItemRef>(Ref(kVxSize));
  // Has no item behind it, so a full reload must leave this text alone.
  Var("Unbound").value = BasicValue::Text("kept");

  // Only the first entry bound to Size is reloaded.
  RefreshBoundVariables(rec_, {0, kVxSize, 0});
  EXPECT_EQ(Describe(rec_.variables[2].value), "num 4");
  EXPECT_EQ(Describe(rec_.variables[3].value), "empty");
  EXPECT_EQ(Describe(ArrayElement(*rec_.variables[0].value.array, 1, 1)), "empty");
  // An id that no entry is bound to changes nothing; it is not treated like the default id, which
  // reloads all of them.
  RefreshBoundVariables(rec_, {0, kVxCar, 0});  // nothing bound to it
  EXPECT_EQ(Describe(ArrayElement(*rec_.variables[0].value.array, 1, 1)), "empty");

  RefreshBoundVariables(rec_, kb::TItemId{});
  std::vector<std::string> cells;
  // Cells lie row by row with the second index running fastest, hence 11, 12, 21, 22.
  for (const BasicValue& v : rec_.variables[0].value.array->cells) cells.push_back(Describe(v));
  EXPECT_EQ(cells, (std::vector<std::string>{"num 11", "num 12", "num 21", "num 22"}));
  EXPECT_EQ(Describe(ArrayElement(*rec_.variables[1].value.array, 2)), "num 21");
  EXPECT_EQ(Describe(rec_.variables[3].value), "num 4");
  EXPECT_EQ(Describe(rec_.variables[4].value), "text 'kept'");

  // Declared from 2: reloaded from its lower bound on, element 1 never asked for.
  tTokenisation low;
  // A separate stack is needed, since declaring Grid again in rec_ would return the existing entry
  // with its old bounds.
  low.owner = &kq();
  int32_t index = -1;
  ASSERT_TRUE(AddStackVariable(low, "Grid", index, "2", "3"));
  RefreshBoundVariables(low, kb::TItemId{});
  const BasicArray& a = *low.variables[0].value.array;
  // ArrayElement wants a reference it could change. The cast is allowed because the array itself
  // is not const, only this reference to it.
  EXPECT_EQ(Describe(ArrayElement(const_cast<BasicArray&>(a), 2)), "num 21");
  EXPECT_EQ(Describe(ArrayElement(const_cast<BasicArray&>(a), 3)), "empty");  // no row 3
}

TEST_F(BasicVariablesTest, CandidateValuesReachTheObjectAndItsValueProperties) {
  // The order fixes the positions in the lists below: Boat.Speed is 2 and Boat.Sails is 4.
  const char* names[] = {"Boat",      "Boat.Length", "Boat.Speed", "Boat.Launched", "Boat.Sails",
                         "Boat.Hull", "Boat.Rig",    "Boat.Maker", "Car",           "Car.Price"};
  for (const char* n : names) {
    tVariableStack& v = Var(n);
    ASSERT_TRUE(v.boundItem) << n;
    // A marker that shows which entries the load left alone.
    v.value = BasicValue::Text("before");
  }
  // Collects the values held in the entries, not those stored in the items, because the load under
  // test fills the entries.
  auto values = [&] {
    std::vector<std::string> out;
    for (const tVariableStack& v : rec_.variables) out.push_back(Describe(v.value));
    return out;
  };
  // The candidate is passed in and is not selected for Boat first. The object's entry takes the
  // candidate, its value-level members take what belongs to that value, and the entries for Car
  // keep their marker.
  LoadValuePropertyVariables(kq(), rec_, {0, kVxBoat, 0}, BasicValue::Text("Ann"));
  EXPECT_EQ(values(),
            (std::vector<std::string>{"text 'Ann'", "int 10", "num 1.5",
                                      "date 06/07/2009",  // the day 40000.75 falls on
                                      "bool True", "text 'wood'",
                                      "text 'before'",  // an enumeration is not loaded
                                      "text 'Ann'",  // object-level members take the value itself
                                      "text 'before'", "text 'before'"}));

  // Loading a second candidate replaces what the first one left, so candidates can be tried one
  // after another on the same stack.
  LoadValuePropertyVariables(kq(), rec_, {0, kVxBoat, 0}, BasicValue::Text("Bea"));
  EXPECT_EQ(values()[4], "bool False");
  EXPECT_EQ(values()[2], "num 2.25");

  // A name the object lacks leaves the value-level entries as they were.
  LoadValuePropertyVariables(kq(), rec_, {0, kVxBoat, 0}, BasicValue::Text("Zed"));
  EXPECT_EQ(values(),
            (std::vector<std::string>{"text 'Zed'", "int 20", "num 2.25", "date 07/07/2009",
                                      "bool False", "text 'steel'", "text 'before'", "text 'Zed'",
                                      "text 'before'", "text 'before'"}));
  // A number for a numeric object.
  Var("Size").value = BasicValue::Text("before");
  LoadValuePropertyVariables(kq(), rec_, {0, kVxSize, 0}, BasicValue::Number(7));
  // Size was declared last in this test, so it is the entry at the back.
  EXPECT_EQ(Describe(rec_.variables.back().value), "num 7");
}

}  // namespace
}  // namespace kq::proclang
