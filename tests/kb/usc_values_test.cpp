// Object values, value-level properties, their ordering and property objects.
#include "server/kb/model/usc_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"

namespace kq::kb {
namespace {

// Gives a test a fresh list object that has its system properties but no values yet. The name
// matters to the property object tests below, which expect it as the first part of a built name,
// as in "Colour.Extras". The options go straight to CreateSystemProperties; kSysOptionHowText, for
// one, adds the HowText property.
TUSCObject ListObject(uint32_t options = 0) {
  TUSCObject obj;
  ClearUSCObject(obj);
  obj.name = "Colour";
  CreateSystemProperties(obj, kValueList, options, false);
  return obj;
}

// Turns a throw into its message so that a test can compare it. When f returns normally the result
// is "", so a call that wrongly succeeds fails the comparison with an expected message. Something
// thrown that is not a std::exception passes through.
std::string What(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(ObjectValuesTest, NewValuesTakeFreeNamesAndIds) {
  TUSCObject obj = ListObject();
  AddUSCValue(obj, "Value_1", 1);
  AddUSCValue(obj, "Value_2", 2);
  AddUSCValue(obj, "Four", 4);
  // A blank name and the id -1 both ask for a free one. The names Value_1 and Value_2 and the ids
  // 1, 2 and 4 are taken, so the new value becomes Value_3 with id 3: the gap is filled, rather
  // than going on from the highest id to 5. The result is the value's index, counted from 1.
  int32_t n = AddUSCValue(obj, "  ", -1);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(GetUSCValueName(obj, n), "Value_3");
  EXPECT_EQ(GetUSCValueId(obj, n), 3);
  EXPECT_EQ(obj.valuesAdded, 4);
  // The records lie end to end in one block, so its size has to be the number of values times
  // recordSize.
  EXPECT_EQ(obj.values.size(), static_cast<size_t>(4 * obj.recordSize));
}

// The count of values ever added comes from the file; at its largest it
// stays there instead of overflowing.
TEST(ObjectValuesTest, ValuesAddedStopsAtItsLargestValue) {
  TUSCObject obj = ListObject();
  obj.valuesAdded = INT32_MAX;
  const int32_t n = AddUSCValue(obj, "x", -1);
  EXPECT_EQ(obj.valuesAdded, INT32_MAX);
  // The limit holds back the running total alone; the value itself is still added and can be read.
  EXPECT_EQ(obj.valueCount, 1);
  EXPECT_EQ(GetUSCValueName(obj, n), "x");
}

TEST(ObjectValuesTest, DeletingRenumbersSelectionAndKeepsValuesAdded) {
  TUSCObject obj = ListObject();
  for (const char* name : {"a", "b", "c"}) AddUSCValue(obj, name, -1);
  obj.runtime.known = 1;
  // The selection holds value indexes counted from 1, not ids, so a deletion has to drop the
  // deleted index and move the later ones down: {2, 3} becomes {2} once value 2 is gone.
  obj.runtime.selection = {2, 3};
  DeleteUSCValue(obj, 2);
  EXPECT_EQ(obj.valueCount, 2);
  EXPECT_EQ(GetUSCValueName(obj, 2), "c");
  // Former value 3 is now value 2 and stays selected.
  EXPECT_EQ(obj.runtime.selection, std::vector<int32_t>{2});
  EXPECT_EQ(obj.runtime.known, 1);
  DeleteUSCValue(obj, 2);
  // Deleting the last selected value leaves nothing selected, and known falls back to 0 with it.
  // After the first deletion one selected value was left, so known stayed 1.
  EXPECT_TRUE(obj.runtime.selection.empty());
  EXPECT_EQ(obj.runtime.known, 0);
  // Three values were added and two deleted. valuesAdded counts additions, so it does not go down
  // with valueCount.
  EXPECT_EQ(obj.valuesAdded, 3);
  // One value is left, so index 2 is now past the end and is refused with the index in the
  // message.
  EXPECT_EQ(What([&] { DeleteUSCValue(obj, 2); }), "Invalid value index (2)");
}

TEST(ObjectValuesTest, DeletingAValueReleasesItsSelectionSet) {
  TUSCObject obj = ListObject();
  TUSCProperty& extras = AddUSCValueProperty(obj, "Extras", "", 0, 0, 0, 0, kPropEnum,
                                             EnumType({{1, "x"}, {2, "y"}}, 1), 0, 0, false, 1);
  const int32_t id = extras.id;
  AddUSCValue(obj, "a", -1);
  SetUSCEnumSelection(obj, GetUSCValueRecord(obj, 1), *FindUSCValueProperty(obj, id), {1, 2});
  // The chosen ids {1, 2} are kept in obj.selectionSets, outside the value's record. Removing the
  // record alone would leave the set behind with nothing referring to it, so DeleteUSCValue has to
  // release it as well.
  ASSERT_EQ(obj.selectionSets.size(), 1u);
  DeleteUSCValue(obj, 1);
  EXPECT_TRUE(obj.selectionSets.empty());
}

TEST(ObjectValuesTest, AddingAValuePropertyGrowsEveryRecord) {
  TUSCObject obj = ListObject();
  AddUSCValue(obj, "a", 10);
  AddUSCValue(obj, "b", 20);
  const int32_t oldSize = obj.recordSize;
  int32_t id =
      AddUSCValueProperty(obj, "Weight", "", 0, 0, 0, 0, kPropFloat, FloatType(1), 0, 0, false, 1)
          .id;
  // A float takes 8 more bytes in each record. The records already there must be laid out again at
  // the new size, which is why the name and id of value 2 are read back next: with the old spacing
  // they would come from the wrong place.
  EXPECT_EQ(obj.recordSize, oldSize + 8);
  EXPECT_EQ(GetUSCValueName(obj, 2), "b");
  EXPECT_EQ(GetUSCValueId(obj, 2), 20);
  // The property keeps one decimal, so the text "2.26" is rounded to 2.3 as it is stored, not
  // merely when it is shown.
  EXPECT_TRUE(SetUSCValueFromText(obj, "2.26", 2, id));
  EXPECT_EQ(GetUSCFloat(GetUSCValueRecord(obj, 2), *FindUSCValueProperty(obj, id)), 2.3);
  // Value 1 was there before the property and was never given a weight. It reads as zero, written
  // with the property's one decimal.
  EXPECT_EQ(GetUSCValueText(obj, id, 1), "0.0");
  // Each call has one bad argument, so the two messages show which check failed: first an unknown
  // property with a good index, then a good property with an index past the two values.
  EXPECT_EQ(What([&] { GetUSCValueText(obj, 777, 1); }), "Invalid value property ID (777)");
  EXPECT_EQ(What([&] { GetUSCValueText(obj, id, 3); }), "Invalid value index (3)");
}

// The ids read at once are those read one by one, after the records grew
// and a value went; a block shorter than its count says so as one read does.
TEST(ObjectValuesTest, AllIdsReadAtOnceAreTheOnesReadOneByOne) {
  TUSCObject obj = ListObject();
  // The ids are deliberately out of order, so a result that came back sorted would be noticed.
  // Deleting index 2 takes away id 3 and leaves 107, 250012, 9 in record order.
  for (int32_t id : {107, 3, 250012, 9}) AddUSCValue(obj, "v" + std::to_string(id), id);
  AddUSCValueProperty(obj, "Weight", "", 0, 0, 0, 0, kPropFloat, FloatType(1), 0, 0, false, 1);
  DeleteUSCValue(obj, 2);
  std::vector<int32_t> ids;
  GetUSCValueIds(obj, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{107, 250012, 9}));

  TUSCObject none = ListObject();
  // ids still holds three entries from the call before, so an empty result shows that the vector
  // is replaced and not added to.
  GetUSCValueIds(none, ids);
  EXPECT_TRUE(ids.empty());

  // The count still says 3, but the last record is now cut short. Both ways of reading must name
  // value 3 as invalid instead of reading past the end of the block.
  obj.values.resize(obj.values.size() - 1);
  EXPECT_EQ(What([&] { GetUSCValueIds(obj, ids); }), What([&] { GetUSCValueId(obj, 3); }));
  EXPECT_EQ(What([&] { GetUSCValueIds(obj, ids); }), "Invalid value index (3)");
}

TEST(ObjectValuesTest, ValuePropertyAliases) {
  TUSCObject obj = ListObject(kSysOptionHowText);
  TUSCProperty* how = FindUSCValueProperty(obj, kHowTextPropertyAlias);
  ASSERT_NE(how, nullptr);
  EXPECT_EQ(how->name, "HowText");
  // No value property has a display order yet, so there is no first displayed string to find and
  // the lookup gives null.
  EXPECT_EQ(FindUSCValueProperty(obj, kFirstDisplayedStringAlias), nullptr);
  // valueNameIndex counts from 1 while valueProps counts from 0, hence the subtraction.
  obj.valueProps[obj.valueNameIndex - 1].displayOrder = 1;
  EXPECT_EQ(FindUSCValueProperty(obj, kFirstDisplayedStringAlias)->id, kPropValueName);
}

TEST(ObjectValuesTest, RenumberingMakesRoomForTheGivenProperty) {
  TUSCObject obj;
  ClearUSCObject(obj);
  for (const char* name : {"one", "two", "three"})
    AddUSCValueProperty(obj, name, "", 0, 0, 0, 0, kPropInteger, {}, 0, 0, false, 1);
  for (int i = 0; i < 3; ++i) obj.valueProps[i].displayOrder = i + 1;
  // The orders are now 1, 2, 1, a tie between "one" and "three". The property whose id is passed
  // wins it, so "three" keeps 1 while "one" and "two" move down to 2 and 3.
  obj.valueProps[2].displayOrder = 1;
  RenumberValuePropertyOrders(obj, obj.valueProps[2].id);
  EXPECT_EQ(obj.valueProps[2].displayOrder, 1);
  EXPECT_EQ(obj.valueProps[0].displayOrder, 2);
  EXPECT_EQ(obj.valueProps[1].displayOrder, 3);
  // Pattern orders of properties with the pattern flag are compacted too.
  EXPECT_EQ(obj.valueProps[0].patternSortOrder, 1);
  // Pattern orders are numbered apart from display orders: "three" is first on display yet still
  // third here.
  EXPECT_EQ(obj.valueProps[2].patternSortOrder, 3);
}

TEST(ObjectValuesTest, InstancePropertiesNeedABaseClass) {
  TUSCObject obj = ListObject();
  TUSCProperty& weight =
      AddUSCValueProperty(obj, "Weight", "", 0, 0, 0, 0, kPropFloat, {}, 0, 0, false, 1);
  // The checks are made on a copy, so the answer has to come from what the property holds and not
  // from its place in obj.valueProps.
  const TUSCProperty copy = weight;
  EXPECT_FALSE(IsInstanceProperty(obj, copy));
  obj.baseClass = {0, 3, 0};
  EXPECT_TRUE(IsInstanceProperty(obj, copy));
  // Having a base class is not enough: a system property is no instance property even then.
  EXPECT_FALSE(IsInstanceProperty(obj, obj.valueProps[0]));  // ValueID: system
}

TEST(PropertyObjectTest, EnumerationPropertyBecomesAListObject) {
  TUSCObject obj = ListObject();
  const int32_t id = AddUSCValueProperty(obj, "Extras", "", 0, 0, 0, 0, kPropEnum,
                                         EnumType({{5, "Bell"}, {7, "Lamp"}}, 1), 0, 0, false, 1)
                         .id;
  TUSCObject out;
  ASSERT_TRUE(BuildPropertyObject(obj, id, out));
  EXPECT_EQ(out.name, "Colour.Extras");
  EXPECT_EQ(out.valueKind, kValueList);
  ASSERT_EQ(out.valueCount, 2);
  // The ids of the enumeration's entries become the ids of the values, in the same order. Index 2
  // is therefore "Lamp" with id 7, not id 2.
  EXPECT_EQ(GetUSCValueId(out, 2), 7);
  EXPECT_EQ(GetUSCValueName(out, 2), "Lamp");
  EXPECT_TRUE(GetUSCBool(ObjectBlock(out), *FindUSCProperty(out, kPropMultiSelect)));
  EXPECT_FALSE(GetUSCBool(ObjectBlock(out), *FindUSCProperty(out, kPropHasEvents)));
}

TEST(PropertyObjectTest, StringPropertiesAndMissingIdsBuildNothing) {
  TUSCObject obj = ListObject();
  TUSCObject out;
  EXPECT_FALSE(BuildPropertyObject(obj, kPropValueName, out));
  // A refused build leaves out as it was, here without any properties.
  EXPECT_TRUE(out.objectProps.empty());
  // An unknown id is answered with false, where GetUSCValueText throws for one.
  EXPECT_FALSE(BuildPropertyObject(obj, 4242, out));
}

TEST(PropertyObjectTest, FloatPropertyCarriesItsDecimals) {
  TUSCObject obj = ListObject();
  const int32_t id =
      AddUSCValueProperty(obj, "Price", "", 0, 0, 0, 0, kPropFloat, FloatType(2), 0, 0, false, 1)
          .id;
  TUSCObject out;
  ASSERT_TRUE(BuildPropertyObject(obj, id, out));
  EXPECT_EQ(out.valueKind, kValueNumeric);
  // The decimals are part of the property's type in obj but an object property in the built
  // object, so they are read from its object block.
  EXPECT_EQ(GetUSCInt(ObjectBlock(out), *FindUSCProperty(out, kPropDecPlaces)), 2);
}

}  // namespace
}  // namespace kq::kb
