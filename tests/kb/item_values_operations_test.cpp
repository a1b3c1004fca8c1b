/*
 * Runs the clearing, resetting and prompt-flag operations on a loaded sample application, and the
 * object queries on objects built in memory. In ItemOperationsTest an id goes through FindItemById
 * to a ref, and the ref leads to the table entry or its object, whose runtime state is checked
 * after an operation. The journal switch belongs to no application object, so the test that turns
 * it on must turn it off again. The ObjectQuestionsTest cases need no application.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/engine/instance.h"
#include "server/inference/change_journal.h"
#include "server/inference/testing.h"
#include "server/kb/items/hierarchy_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/value_fixture.h"

namespace kq::kb {
namespace {

using namespace kq::testing;

class ItemOperationsTest : public ::testing::Test {
 protected:
  ItemOperationsTest() : app_(ValueApplication()) {}
  tKqinstance& kq() { return app_.kq(); }
  // An unknown id is a non-fatal failure that prints the id, so the test runs on with the ref as
  // the lookup left it.
  TItemRef Ref(int32_t id) {
    TItemRef ref;
    EXPECT_TRUE(FindItemById(kq(), {0, id, 0}, ref)) << id;
    return ref;
  }
  TItemEntry& Entry(int32_t id) { return *GetItemEntry(kq(), Ref(id).item); }
  TUSCObject& Obj(int32_t id) { return *GetObjectData(kq(), Ref(id)); }

  LoadedApplication app_;
};

TEST_F(ItemOperationsTest, ClearingObjectsAndTheirValueProperties) {
  SetUSCValue(kq(), Ref(kVxCar), "Green", 0, true, nullptr);
  SetUSCValue(kq(), Ref(kVxExtras), "Tow", 0, true, nullptr);
  TUSCObject& car = Obj(kVxCar);
  // Adds up the bools to show that selecting Green made at least one property known; without that
  // the checks after the clear would prove nothing.
  int knownProps = 0;
  for (const TUSCProperty& p : car.valueProps) knownProps += p.runtime.known;
  ASSERT_GT(knownProps, 0);

  ClearItemValue(kq(), Ref(kVxCar));
  ClearItemValue(kq(), Ref(kVxExtras));
  EXPECT_FALSE(car.runtime.known);
  EXPECT_TRUE(car.runtime.promptFor);
  EXPECT_EQ(car.runtime.selectedValue, 3);  // left in place, but no longer a value
  for (const TUSCProperty& p : car.valueProps) {
    EXPECT_FALSE(p.runtime.known) << p.name;
    EXPECT_TRUE(p.runtime.promptFor) << p.name;
  }
  EXPECT_FALSE(Obj(kVxExtras).runtime.known);
  EXPECT_TRUE(Obj(kVxExtras).runtime.selection.empty());
}

TEST_F(ItemOperationsTest, ClearingArraysAndHierarchies) {
  TItemRef cell = Ref(kVxLabels);
  SetRefArrayCell(cell, 2, 3);
  SetValueFromText(kq(), cell, "abcde", true);
  SetValueFromText(kq(), Ref(kVxNote), "long text", true);
  ClearItemValue(kq(), Ref(kVxLabels));
  // All 36 bytes must be zero, not just the cell that was written, since the ref names the whole
  // array and no cell.
  EXPECT_EQ(Entry(kVxLabels).data.texts, std::vector<char>(36, '\0'));
  ClearItemValue(kq(), Ref(kVxNote));
  EXPECT_FALSE(Entry(kVxNote).data.singleText.has_value());

  // Each clear of the tree raises Car's instance count by one, even with nothing entered in
  // between: from a count of 1, two clears give 3. The root is then Car again with the newest
  // number.
  const int32_t before = Entry(kVxCar).instanceCount;
  ClearItemValue(kq(), Ref(kVxTree));
  ClearItemValue(kq(), Ref(kVxTree));
  EXPECT_EQ(Entry(kVxCar).instanceCount, before + 2);
  THierarchyNode* root = GetHierarchyById(kq(), {0, kVxTree, 0});
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->item.b, kVxCar);
  EXPECT_EQ(root->instance, before + 2);
}

TEST_F(ItemOperationsTest, ClearAllValuesAndResetAllItems) {
  TItemRef grid = Ref(kVxGrid);
  SetNumericValue(kq(), grid, true, false, 5);
  SetUSCValue(kq(), Ref(kVxCar), "Red", 0, true, nullptr);
  ClearAllValues(kq(), true);
  EXPECT_FALSE(Obj(kVxCar).runtime.known);
  EXPECT_EQ(Entry(kVxGrid).data.numbers[0], 5);  // arrays left alone
  ClearAllValues(kq(), false);
  EXPECT_EQ(Entry(kVxGrid).data.numbers[0], 0);

  // A changed item is read again from the file; the others are cleared.
  TItemRef pause = Ref(kVxCar);
  SetPauseItem(kq(), pause, true);
  EXPECT_TRUE(IsPauseItem(kq(), pause));
  // Extras gets a value but no pause mark, so it stands for the items that ResetAllItems clears in
  // place while Car is dropped for reloading.
  SetUSCValue(kq(), Ref(kVxExtras), "Roof", 0, true, nullptr);
  ResetAllItems(kq());
  EXPECT_FALSE(Entry(kVxCar).changed);
  EXPECT_FALSE(Entry(kVxCar).data.loaded);
  EXPECT_FALSE(IsPauseItem(kq(), pause));
  EXPECT_TRUE(Entry(kVxExtras).data.loaded);
  EXPECT_FALSE(Obj(kVxExtras).runtime.known);

  SetAllPromptForFlags(kq(), false);
  EXPECT_FALSE(GetPromptForFlag(kq(), Ref(kVxExtras)));
  EXPECT_FALSE(GetPromptForFlag(kq(), Ref(kVxCar)));
}

TEST_F(ItemOperationsTest, ClearsAreJournalledItemByItem) {
  // Brings the object into memory before the journal is on, so that the clear alone accounts for
  // the lines counted below.
  Obj(kVxCar);
  inference::SetJournalEnabled(true);
  std::vector<std::string> events;
  {
    // Keeps the code before the first tab; a line with no tab is kept whole, as find gives npos.
    inference::testing::ScopedJournalObserver observer([&](tKqinstance&, std::string_view line) {
      events.emplace_back(line.substr(0, line.find('\t')));
    });
    ClearItemValue(kq(), Ref(kVxCar));
  }
  inference::SetJournalEnabled(false);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0], "11");
  EXPECT_EQ(events[1], "5");
  // One clear and one prompt-for line for the object and for each value-level property.
  EXPECT_EQ(events.size(), 2 * (1 + Obj(kVxCar).valueProps.size()));
}

TEST(ObjectQuestionsTest, InferenceMethodAndConstraintSources) {
  struct Case {
    uint8_t kind;
    int32_t selection, knowledge, constraint;
    bool tree, cases;
    int32_t method;
    uint8_t sources;
  };
  // The first two rows differ only in selection, 2 or 1, and give method 2 or 3. The third row
  // drops the tree, so the method is 0 and sources falls from 3 to 1. The last row has both tree
  // and cases; knowledge 2 picks the cases, giving method 4 and sources 5. The numeric row gets a
  // method but no sources.
  const Case table[] = {
      {kValueList, 2, 1, 1, true, false, 2, 3},    {kValueList, 1, 1, 1, true, false, 3, 3},
      {kValueList, 1, 1, 1, false, false, 0, 1},   {kValueList, 1, 2, 1, false, true, 4, 5},
      {kValueList, 1, 2, 2, false, false, 0, 0},   {kValueList, 0, 1, 3, true, true, 0, 1},
      {kValueNumeric, 1, 1, 3, true, false, 3, 0}, {kValueBoolean, 1, 2, 1, true, true, 4, 5},
  };
  for (const Case& c : table) {
    TUSCObject obj = NewObject("O", c.kind);
    SetObjectEnum(obj, kPropSelectionMode, c.selection);
    SetObjectEnum(obj, kPropKnowledgeMode, c.knowledge);
    SetObjectEnum(obj, kPropConstraintMode, c.constraint);
    SetObjectBool(obj, kPropHasTree, c.tree);
    SetObjectBool(obj, kPropHasCases, c.cases);
    EXPECT_EQ(GetInferenceMethod(obj), c.method) << &c - table;
    EXPECT_EQ(GetUSCConstraintSources(obj), c.sources) << &c - table;
  }
  TUSCObject bare;
  EXPECT_EQ(GetInferenceMethod(bare), 0);
  EXPECT_EQ(GetUSCConstraintSources(bare), 0);
  EXPECT_FALSE(IsOneWayConstraint(bare));
}

TEST(ObjectQuestionsTest, ValuesByNameAndIdAndDistinctNumbers) {
  TUSCObject obj = NewObject("O", kValueList);
  for (const char* n : {"a", "b", "c", "d"}) AddUSCValue(obj, n, -1);
  const int32_t id = AddUSCValueProperty(obj, "Weight", "", 0, 0, 0, 0, kPropInteger,
                                         TPropertyTypeInfo(), 0, 0, false, 1)
                         .id;
  const int32_t values[] = {3, 1, 3, 2};
  // Value numbers start at 1 and the array at 0: value 3 gets values[2], the second 3.
  for (int32_t n = 1; n <= 4; ++n)
    SetUSCInt(GetUSCValueRecord(obj, n), *FindUSCValueProperty(obj, id), values[n - 1]);
  EXPECT_EQ(FindUSCValueByName(obj, "c"), 3);
  EXPECT_EQ(FindUSCValueByName(obj, "C"), 0);
  EXPECT_EQ(FindUSCValueById(obj, GetUSCValueId(obj, 4)), 4);
  EXPECT_EQ(FindUSCValueById(obj, 999), 0);
  TNumberList list;
  ASSERT_TRUE(CollectPropertyNumbers(obj, id, list));
  // The repeated 3 is dropped and the order of first appearance kept, not sorted.
  EXPECT_EQ(list.numbers, (std::vector<double>{3, 1, 2}));
  EXPECT_FALSE(CollectPropertyNumbers(obj, kPropValueName, list));  // a string
  // The failed call also empties the list, which still held three numbers.
  EXPECT_EQ(list.count(), 0);
  FreeNumberList(list);
}

}  // namespace
}  // namespace kq::kb
