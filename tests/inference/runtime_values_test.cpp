// The invalid marks of runtime values: marking, unmarking, clearing and asking
// over the object kinds, by value id against by value number, the
// InvalidOutcome value property, value-level properties, the VALID member of a
// value, and the journal line that each change writes before it is applied.
#include "server/inference/runtime_values.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "server/engine/instance.h"
#include "server/inference/change_journal.h"
#include "server/inference/testing.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"

namespace kq::inference {
namespace {

using kq::testing::LoadedApplication;

// These ids become the middle field of a TItemId, as in {0, kPaint, 0}, and the expected journal
// lines repeat 90 and 91 as literal text, so a changed id means changed strings too.
enum : int32_t {
  kPaint = 90,   // list: Red 10, Blue 20, Green 30, Black 40 (InvalidOutcome); value prop Finish
  kHybrid = 91,  // boolean
  kDiesel = 92,  // boolean whose false value has InvalidOutcome set
  kLength = 93,  // numeric
  kMade = 94,    // date
};

// Takes the value's number, counted from 1, and not its id: Black of Paint is number 4 although
// its id is 40. The property must already be on the object, since the lookup's result is
// dereferenced.
void SetInvalidOutcome(kb::TUSCObject& obj, int32_t n) {
  kb::SetUSCBool(kb::GetUSCValueRecord(obj, n),
                 *kb::FindUSCValueProperty(obj, kb::kPropInvalidOutcome), true);
}

// Adds the two values only if NewObject has supplied none, as they would otherwise be there twice.
// The tests rely on 1 being true and 2 being false.
kb::TUSCObject Logical(const char* name) {
  kb::TUSCObject obj = kq::testing::NewObject(name, kb::kValueBoolean);
  if (obj.valueCount == 0) {
    kb::AddUSCValue(obj, "Yes", 1);
    kb::AddUSCValue(obj, "No", 2);
  }
  return obj;
}

kq::testing::ApplicationWriter MarksApplication() {
  kq::testing::ApplicationWriter app;
  auto add = [&](int32_t id, const kb::TUSCObject& obj) {
    app.AddBlock(id, kb::kBlockObject, obj.name, kq::testing::ObjectRecordBytes(obj),
                 kq::testing::ObjectSubKind(obj.valueKind));
  };
  kb::TUSCObject paint = kq::testing::NewObject("Paint", kb::kValueList);
  // The ids are ten times the numbers, so a mix-up of the two shows: 3 is Green as a number and
  // nothing as an id, 20 is Blue as an id and out of range as a number.
  const std::pair<const char*, int32_t> values[] = {
      {"Red", 10}, {"Blue", 20}, {"Green", 30}, {"Black", 40}};
  for (const auto& [name, id] : values) kb::AddUSCValue(paint, name, id);
  SetInvalidOutcome(paint, 4);
  kb::AddUSCValueProperty(paint, "Finish", "", 0, 0, 0, 0, kb::kPropEnum,
                          kb::EnumType({{1, "Matt"}, {2, "Gloss"}, {3, "Satin"}}), 0, 0, false, 1);
  add(kPaint, paint);
  add(kHybrid, Logical("Hybrid"));
  kb::TUSCObject diesel = Logical("Diesel");
  SetInvalidOutcome(diesel, 2);
  add(kDiesel, diesel);
  add(kLength, kq::testing::NewObject("Length", kb::kValueNumeric));
  add(kMade, kq::testing::NewObject("Made", kb::kValueDate));
  return app;
}

// Turns the journal off on every way out of the scope, including an ASSERT that returns early. The
// destructor sets it off and does not restore an earlier state, so a nested guard would end
// journalling for the outer one.
class JournalOn {
 public:
  JournalOn() { SetJournalEnabled(true); }
  ~JournalOn() { SetJournalEnabled(false); }
};

class RuntimeValuesTest : public ::testing::Test {
 protected:
  RuntimeValuesTest() : app_(MarksApplication()) {}
  tKqinstance& kq() { return app_.kq(); }

  kb::TItemRef Ref(const kb::TItemId& id) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(kq(), id, ref)) << id.b << "," << id.c;
    return ref;
  }
  // For items known to exist, as the pointer is dereferenced unchecked. The reference is to the
  // live runtime value, so tests can also write the marks directly.
  kb::tRuntimeValue& Runtime(const kb::TItemId& id) { return *kb::GetRuntimeValue(kq(), Ref(id)); }
  int32_t FinishId() {
    kb::ScopedObjectData obj(kq(), Ref({0, kPaint, 0}));
    for (const kb::TUSCProperty& p : obj->valueProps)
      if (p.name == "Finish") return p.id;
    ADD_FAILURE() << "no Finish";
    return 0;
  }

  // The value ids of the item that read invalid by id, and the value numbers
  // (0 to one past the last) that read invalid by number.
  std::vector<int32_t> InvalidIds(const kb::TItemId& id) {
    const kb::TItemRef ref = Ref(id);
    // For a value-level property such as Finish these data list the property's own values, so ids
    // 1 to 3 are asked and not Paint's 10 to 40.
    kb::ScopedObjectData obj(kq(), ref);
    const kb::tRuntimeValue* rv = kb::GetRuntimeValue(kq(), ref);
    std::vector<int32_t> out;
    // Walking by number gives the order of the values, not of the marking: marks on 30 and then on
    // 10 read as {10, 30, 40}.
    for (int32_t n = 1; n <= obj->valueCount; ++n) {
      const int32_t valueId = kb::GetUSCValueId(*obj.get(), n);
      if (IsValueInvalid(*obj.get(), rv, valueId)) out.push_back(valueId);
    }
    return out;
  }
  std::vector<int32_t> InvalidNumbers(const kb::TItemId& id) {
    const kb::TItemRef ref = Ref(id);
    kb::ScopedObjectData obj(kq(), ref);
    const kb::tRuntimeValue* rv = kb::GetRuntimeValue(kq(), ref);
    std::vector<int32_t> out;
    // Runs from 0 to valueCount + 1, which is 0 to 5 for Paint, so a number outside the values
    // that read as invalid would appear in the result.
    for (int32_t n = 0; n <= obj->valueCount + 1; ++n)
      if (IsIndexInvalid(*obj.get(), rv, n)) out.push_back(n);
    return out;
  }

  LoadedApplication app_;
};

using Ids = std::vector<int32_t>;

TEST_F(RuntimeValuesTest, MarkingOneValueOverTheKinds) {
  struct Case {
    const char* what;
    int32_t item;
    int32_t value;
    bool byIndex;
    Ids invalidIds;
    Ids invalidNumbers;
  };
  // Black's 40 and 4 appear in every list row because InvalidOutcome makes a value read invalid
  // without a mark. Booleans give nothing by number even when both ids read invalid, and numeric
  // and date objects take no mark from this routine.
  const Case cases[] = {
      {"list, by id", kPaint, 20, false, {20, 40}, {2, 4}},
      {"list, by number", kPaint, 3, true, {30, 40}, {3, 4}},
      {"list, a number is no id", kPaint, 3, false, {40}, {4}},
      {"list, an id is no number", kPaint, 20, true, {40}, {4}},
      {"list, number past the last", kPaint, 5, true, {40}, {4}},
      {"list, number 0", kPaint, 0, true, {40}, {4}},
      {"list, the InvalidOutcome value", kPaint, 40, false, {40}, {4}},
      {"boolean, true", kHybrid, 1, false, {1}, {}},
      {"boolean, false", kHybrid, 2, false, {2}, {}},
      {"boolean, no such value", kHybrid, 3, false, {}, {}},
      {"boolean with InvalidOutcome on false", kDiesel, 1, false, {1, 2}, {}},
      {"numeric", kLength, 1, false, {}, {}},
      {"date", kMade, 1, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const kb::TItemId id{0, c.item, 0};
    RuntimeValue_AddLogicalInvalid(kq(), id, c.value, c.byIndex);
    EXPECT_EQ(InvalidIds(id), c.invalidIds);
    EXPECT_EQ(InvalidNumbers(id), c.invalidNumbers);
    EXPECT_EQ(Runtime(id).numberInvalid, 0);
    // The rows share one application; without this reset the second row would still find 20 and 2
    // marked.
    ResetRuntimeValue(kq(), id);
  }
}

// Marks are stored as value numbers in the order they were set. Id 20 becomes 2, its repeats by id
// and by number add nothing, and id 10 appends 1, giving {2, 1}.
TEST_F(RuntimeValuesTest, AValueIsMarkedOnce) {
  const kb::TItemId paint{0, kPaint, 0};
  RuntimeValue_AddLogicalInvalid(kq(), paint, 20, false);
  RuntimeValue_AddLogicalInvalid(kq(), paint, 20, false);
  RuntimeValue_AddLogicalInvalid(kq(), paint, 2, true);
  RuntimeValue_AddLogicalInvalid(kq(), paint, 10, false);
  EXPECT_EQ(Runtime(paint).invalid, (Ids{2, 1}));
}

TEST_F(RuntimeValuesTest, RemovingMarks) {
  const kb::TItemId paint{0, kPaint, 0};
  for (int32_t id : {10, 20, 30}) RuntimeValue_AddLogicalInvalid(kq(), paint, id, false);
  struct Case {
    const char* what;
    kb::TItemId item;
    int32_t valueId;
    Ids invalidIds;
  };
  // The steps build on each other. Paint starts with marks 1, 2 and 3; removing id 20 leaves 1 and
  // 3, id 2 matches no value although a number 2 exists, and removing id 10 leaves the 3 that is
  // checked after the loop.
  const Case steps[] = {
      {"the middle one; the others keep their order", paint, 20, {10, 30, 40}},
      {"InvalidOutcome stays", paint, 40, {10, 30, 40}},
      {"an id the object lacks", paint, 2, {10, 30, 40}},
      {"the first one", paint, 10, {30, 40}},
      {"boolean true", {0, kHybrid, 0}, 1, {2}},
      {"boolean, no such value", {0, kHybrid, 0}, 3, {2}},
      {"boolean InvalidOutcome stays", {0, kDiesel, 0}, 2, {2}},
      {"numeric", {0, kLength, 0}, 1, {}},
  };
  RuntimeValue_AddLogicalInvalid(kq(), {0, kHybrid, 0}, 1, false);
  RuntimeValue_AddLogicalInvalid(kq(), {0, kHybrid, 0}, 2, false);
  for (const Case& c : steps) {
    SCOPED_TRACE(c.what);
    RuntimeValue_RemoveInvalid(kq(), c.item, c.valueId);
    EXPECT_EQ(InvalidIds(c.item), c.invalidIds);
  }
  EXPECT_EQ(Runtime(paint).invalid, (Ids{3}));

  // Every occurrence goes, should one have got in twice.
  Runtime(paint).invalid = {3, 1, 3, 2};
  RuntimeValue_RemoveInvalid(kq(), paint, 30);
  EXPECT_EQ(Runtime(paint).invalid, (Ids{1, 2}));
}

TEST_F(RuntimeValuesTest, ABooleanRefusesAMarkByNumber) {
  const kb::TItemId hybrid{0, kHybrid, 0};
  JournalOn on;
  std::vector<std::string> heard;
  testing::ScopedJournalObserver listen(
      [&](tKqinstance&, std::string_view line) { heard.emplace_back(line); });
  try {
    RuntimeValue_AddLogicalInvalid(kq(), hybrid, 2, true);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "RuntimeValue_AddLogicalInvalid : Index invalids not allowed on booleans");
  }
  // The line is written although the call then throws, so journalling comes before the check of
  // the kind. The literal is split after \x0B because a hex escape takes in all hex digits that
  // follow, and the 0 would become part of it.
  EXPECT_EQ(heard, std::vector<std::string>{"13\t91\x0B"
                                            "0\t2\t1"});
  EXPECT_EQ(InvalidIds(hybrid), Ids{});
}

TEST_F(RuntimeValuesTest, ResetClearsEachKindsMarks) {
  RuntimeValue_AddLogicalInvalid(kq(), {0, kPaint, 0}, 10, false);
  RuntimeValue_AddLogicalInvalid(kq(), {0, kHybrid, 0}, 1, false);
  RuntimeValue_AddLogicalInvalid(kq(), {0, kHybrid, 0}, 2, false);
  // AddLogicalInvalid leaves numeric and date objects alone, so their flag is set directly.
  Runtime({0, kLength, 0}).numberInvalid = 1;
  Runtime({0, kMade, 0}).numberInvalid = 1;
  for (int32_t item : {kPaint, kHybrid, kLength, kMade}) ResetRuntimeValue(kq(), {0, item, 0});
  EXPECT_TRUE(Runtime({0, kPaint, 0}).invalid.empty());
  EXPECT_EQ(InvalidIds({0, kPaint, 0}), Ids{40}) << "InvalidOutcome is no mark";
  EXPECT_EQ(InvalidIds({0, kHybrid, 0}), Ids{});
  EXPECT_EQ(Runtime({0, kLength, 0}).numberInvalid, 0);
  EXPECT_EQ(Runtime({0, kMade, 0}).numberInvalid, 0);

  // Items without a runtime value: nothing happens.
  ResetRuntimeValue(kq(), {0, 999, 0});
  // Here the object exists but has no property 12345, whereas 999 is no object at all. These calls
  // pass by returning without an exception.
  ResetRuntimeValue(kq(), {0, kPaint, 12345});
  RuntimeValue_AddLogicalInvalid(kq(), {0, 999, 0}, 1, false);
  RuntimeValue_RemoveInvalid(kq(), {0, kPaint, 12345}, 1);
  ResetRuntimeValueById(kq(), {0, 999, 0});
}

TEST_F(RuntimeValuesTest, AskingWithoutARuntimeValue) {
  kb::ScopedObjectData paint(kq(), Ref({0, kPaint, 0}));
  // The object does hold a mark on Red, yet passing null gives false: the answer depends on the
  // pointer handed in, not on the object's own runtime value. The same question with that runtime
  // value finds the mark.
  paint->runtime.invalid = {1};
  EXPECT_FALSE(IsValueInvalid(*paint.get(), nullptr, 10));
  EXPECT_FALSE(IsValueInvalid(*paint.get(), nullptr, 40)) << "not even by InvalidOutcome";
  EXPECT_FALSE(IsIndexInvalid(*paint.get(), nullptr, 4));
  EXPECT_TRUE(IsValueInvalid(*paint.get(), &paint->runtime, 10));
  EXPECT_FALSE(IsValueInvalid(*paint.get(), &paint->runtime, 1)) << "1 is a number, not an id";
}

TEST_F(RuntimeValuesTest, AValueLevelPropertyHasMarksOfItsOwn) {
  const kb::TItemId paint{0, kPaint, 0};
  const kb::TItemId finish{0, kPaint, FinishId()};
  RuntimeValue_AddLogicalInvalid(kq(), finish, 2, false);
  RuntimeValue_AddLogicalInvalid(kq(), finish, 3, true);
  EXPECT_EQ(Runtime(finish).invalid, (Ids{2, 3}));
  EXPECT_TRUE(Runtime(paint).invalid.empty());
  EXPECT_EQ(InvalidIds(finish), (Ids{2, 3}));
  RuntimeValue_RemoveInvalid(kq(), finish, 3);
  EXPECT_EQ(InvalidIds(finish), Ids{2});
  ResetRuntimeValue(kq(), finish);
  EXPECT_EQ(InvalidIds(finish), Ids{});
}

TEST_F(RuntimeValuesTest, ClearingAllTakesEveryMarkAndLoadsNothing) {
  const kb::TItemId finish{0, kPaint, FinishId()};
  RuntimeValue_AddLogicalInvalid(kq(), {0, kPaint, 0}, 10, false);
  RuntimeValue_AddLogicalInvalid(kq(), finish, 1, false);
  RuntimeValue_AddLogicalInvalid(kq(), {0, kDiesel, 0}, 1, false);
  // The flags are copied after the marks are set, so any loading done by the setup is not counted
  // against the clearing.
  std::vector<bool> loaded;
  for (const kb::TItemEntry& e : kb::Items(kq()).items) loaded.push_back(e.data.loaded);

  ClearAllRuntimeInvalids(kq());

  EXPECT_EQ(InvalidIds({0, kPaint, 0}), Ids{40});
  EXPECT_EQ(InvalidIds(finish), Ids{});
  EXPECT_EQ(InvalidIds({0, kDiesel, 0}), Ids{2});
  std::vector<bool> after;
  for (const kb::TItemEntry& e : kb::Items(kq()).items) after.push_back(e.data.loaded);
  EXPECT_EQ(after, loaded);
}

TEST_F(RuntimeValuesTest, EachChangeIsJournalledBeforeItIsApplied) {
  const kb::TItemId paint{0, kPaint, 0};
  struct Heard {
    std::string line;
    Ids marks;  // Paint's invalid array when the line was written
  };
  std::vector<Heard> heard;
  JournalOn on;
  {
    // The observer runs while the line is being written, inside the routine under test, so it
    // copies the array from before the change: the second call sees {2}, the third {2, 3} and the
    // reset {3}.
    testing::ScopedJournalObserver listen([&](tKqinstance&, std::string_view line) {
      heard.push_back({std::string(line), Runtime(paint).invalid});
    });
    RuntimeValue_AddLogicalInvalid(kq(), paint, 20, false);
    RuntimeValue_AddLogicalInvalid(kq(), paint, 3, true);
    RuntimeValue_RemoveInvalid(kq(), paint, 20);
    ResetRuntimeValue(kq(), paint);
  }
  ASSERT_EQ(heard.size(), 4u);
  // A mark line holds 13, the item id as 90 and 0, the value as it was passed, and the by-number
  // flag: 20 with 0 here, 3 with 1 in the next. A removal is 14 with the value id, a reset 12 with
  // the item alone.
  EXPECT_EQ(heard[0].line,
            "13\t90\x0B"
            "0\t20\t0");
  EXPECT_EQ(heard[0].marks, Ids{});
  EXPECT_EQ(heard[1].line,
            "13\t90\x0B"
            "0\t3\t1");
  EXPECT_EQ(heard[1].marks, Ids{2});
  EXPECT_EQ(heard[2].line,
            "14\t90\x0B"
            "0\t20");
  EXPECT_EQ(heard[2].marks, (Ids{2, 3}));
  EXPECT_EQ(heard[3].line,
            "12\t90\x0B"
            "0");
  EXPECT_EQ(heard[3].marks, Ids{3});
  EXPECT_TRUE(Runtime(paint).invalid.empty());

  // Clearing all: one reset line per item, from the last to the first, then
  // one per value-level property of a loaded object.
  heard.clear();
  {
    testing::ScopedJournalObserver listen([&](tKqinstance&, std::string_view line) {
      heard.push_back({std::string(line), {}});
    });
    ClearAllRuntimeInvalids(kq());
  }
  const auto& items = kb::Items(kq()).items;
  ASSERT_GE(heard.size(), items.size());
  EXPECT_EQ(heard.front().line, "12\t" + FormatJournalItemId(items.back().id));
  for (const Heard& h : heard) EXPECT_EQ(h.line.substr(0, 3), "12\t");
}

// Writing a value's VALID member marks and unmarks through the routines above:
// the same marks as ever, each write with its journal line after the boolean
// store's own; a write that names no value adds no line.
TEST_F(RuntimeValuesTest, TheValidMemberMarksThroughTheJournalledRoutines) {
  // Turns a reference to the item into one to the VALID member of one of its values, chosen by
  // number: 2 in a Paint row is Blue, whose id is 20.
  auto valid = [&](int32_t item, int32_t number) {
    kb::TItemRef ref = Ref({0, item, 0});
    kb::SetRefValueProperty(kq(), ref, kb::kPropCodeValid);
    kb::SetRefPropertyValue(kq(), ref, number, 0);
    return ref;
  };
  // The expected marks include what earlier rows left, so rows cannot be reordered or run alone.
  // False on a list journals the number with flag 1, on a boolean the id with flag 0, since
  // booleans refuse marks by number; true journals the value id for both. A repeated mark writes
  // its line again although the array stays the same.
  struct Case {
    const char* what;
    int32_t item, number;
    bool value;
    const char* line;  // after the store's line; "" when none is expected
    Ids paintMarks;    // Paint's invalid array afterwards
    Ids hybridIds;     // Hybrid's invalid value ids afterwards
  };
  // The journal writes an item id's fields apart with a vertical tab.
  const Case cases[] = {
      {"list, false marks the number", kPaint, 2, false, "13\t90\v0\t2\t1", {2}, {}},
      {"list, false again marks once", kPaint, 2, false, "13\t90\v0\t2\t1", {2}, {}},
      {"list, another value", kPaint, 3, false, "13\t90\v0\t3\t1", {2, 3}, {}},
      {"list, true unmarks by the value's id", kPaint, 2, true, "14\t90\v0\t20", {3}, {}},
      {"list, beyond the values", kPaint, 5, false, "", {3}, {}},
      {"boolean, false marks true", kHybrid, 1, false, "13\t91\v0\t1\t0", {3}, {1}},
      {"boolean, false marks false", kHybrid, 2, false, "13\t91\v0\t2\t0", {3}, {1, 2}},
      {"boolean, true unmarks", kHybrid, 1, true, "14\t91\v0\t1", {3}, {2}},
      {"boolean, no third value", kHybrid, 3, false, "", {3}, {2}},
      {"numeric: no marks", kLength, 1, false, "", {3}, {2}},
  };
  JournalOn on;
  for (const Case& c : cases) {
    std::vector<std::string> heard;
    {
      testing::ScopedJournalObserver listen(
          [&](tKqinstance&, std::string_view line) { heard.emplace_back(line); });
      kb::SetBooleanValue(kq(), valid(c.item, c.number), c.value, true);
    }
    // This has to stop the test on failure, because heard[0] and begin() + 1 below need at least
    // the store's own line.
    ASSERT_FALSE(heard.empty()) << c.what;
    EXPECT_EQ(heard[0].substr(0, 2), "7\t") << c.what;
    EXPECT_EQ(std::vector<std::string>(heard.begin() + 1, heard.end()),
              c.line[0] ? std::vector<std::string>{c.line} : std::vector<std::string>{})
        << c.what;
    EXPECT_EQ(Runtime({0, kPaint, 0}).invalid, c.paintMarks) << c.what;
    EXPECT_EQ(InvalidIds({0, kHybrid, 0}), c.hybridIds) << c.what;
  }
  EXPECT_EQ(Runtime({0, kLength, 0}).numberInvalid, 0);
}

}  // namespace
}  // namespace kq::inference
