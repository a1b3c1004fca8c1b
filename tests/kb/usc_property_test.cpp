// Properties, groups and enumerations, typed access and the text form.
#include "server/kb/model/usc_property.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "platform/locale_settings.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"

namespace kq::kb {
namespace {

// An object with group 1 and no system properties, so ids and value offsets in these tests start
// from the beginning and can be worked out by hand.
TUSCObject Bare() {
  TUSCObject obj;
  ClearUSCObject(obj);
  AddPropertyGroup(obj, "G", "Group", 0, 1, 0, 1);
  return obj;
}

// Puts the property in group 1, which the object must already have. An id of 0 asks for the next
// free one. The reference points into the object's property vector, so it must not be used after
// another property has been added.
TUSCProperty& AddProp(TUSCObject& obj, const std::string& name, uint8_t type,
                      const TPropertyTypeInfo& detail = {}, int32_t id = 0) {
  return AddObjectProperty(obj, name, "", id, 0, 0, 0, type, detail, 1, 0, 0);
}

// Returns the exception's text, or an empty string if nothing was thrown. A comparison with an
// expected message therefore also fails when the call wrongly succeeds.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(PropertyListTest, EmptyNamesTakeTheFirstFreePropNumber) {
  std::vector<TUSCProperty> list;
  TPropertyTypeInfo t;
  AddUSCProperty(list, "Prop_1", "", 0, 0, kPropInteger, t, 0, 0, 0, false, false, 1, false, 0, 0);
  AddUSCProperty(list, "Prop_3", "", 0, 0, kPropInteger, t, 0, 0, 0, false, false, 1, false, 0, 0);
  TUSCProperty& p =
      AddUSCProperty(list, "  ", "", 0, 0, kPropInteger, t, 0, 0, 0, false, false, 1, false, 0, 0);
  // Prop_1 and Prop_3 are taken, so the gap at 2 is filled. A name of blanks counts as empty.
  EXPECT_EQ(p.name, "Prop_2");
  // The id does not follow the name: the first two properties took 1 and 2, so this one gets 3.
  EXPECT_EQ(p.id, 3);
  // Two integers of four bytes each lie in front of it.
  EXPECT_EQ(p.valueOffset, 8);
}

TEST(PropertyListTest, BaseClassMovesNumberingTo5001) {
  TUSCObject obj = Bare();
  // Any item id that is not empty will do as a base class here.
  obj.baseClass = {0, 9, 0};
  EXPECT_EQ(AddProp(obj, "Weight", kPropFloat).id, 5001);
  // Groups follow the same rule: the number is 5001 although group 1 is the only one so far.
  EXPECT_EQ(AddPropertyGroup(obj, "x", "y", 0, 1, 0, 0).number, 5001);
  obj.baseClass = {};
  // Without a base class the numbering returns to the low range. Group 5001 still exists, yet the
  // next number is 2, not 5002.
  EXPECT_EQ(AddPropertyGroup(obj, "x", "y", 0, 1, 0, 0).number, 2);
}

TEST(PropertyListTest, ObjectPropertiesStaySortedByGroupAndName) {
  TUSCObject obj = Bare();
  AddPropertyGroup(obj, "H", "Other", 0, 1, 0, 2);
  // Group 0 is accepted although the object has no such group; it stands for no group at all.
  AddObjectProperty(obj, "zeta", "", 0, 0, 0, 0, kPropBoolean, {}, 0, 0, 0);
  AddObjectProperty(obj, "beta", "", 0, 0, 0, 0, kPropBoolean, {}, 2, 0, 0);
  AddObjectProperty(obj, "Alpha", "", 0, 0, 0, 0, kPropBoolean, {}, 2, 0, 0);
  std::vector<std::string> names;
  for (const auto& p : obj.objectProps) names.push_back(p.name);
  // zeta comes first because group 0 sorts before group 2, whatever the names are. Within group 2
  // the names decide, not the order of adding.
  EXPECT_EQ(names, (std::vector<std::string>{"zeta", "Alpha", "beta"}));
}

TEST(PropertyListTest, DeletingAMiddlePropertyMovesLaterValuesDown) {
  TUSCObject obj = Bare();
  AddProp(obj, "a", kPropInteger, {}, 1);
  AddProp(obj, "b", kPropString, StringType(10), 2);
  AddProp(obj, "c", kPropFloat, {}, 3);
  SetUSCInt(ObjectBlock(obj), *FindUSCProperty(obj, 1), 42);
  SetUSCString(ObjectBlock(obj), *FindUSCProperty(obj, 2), "middle");
  SetUSCFloat(ObjectBlock(obj), *FindUSCProperty(obj, 3), 2.5);
  DeleteUSCProperty(obj, 2);
  // The integer takes 4 bytes and the float 8, so 12 remain once the string's slot is cut out.
  EXPECT_EQ(obj.objectValues.size(), 12u);
  // The float moves down to directly behind the integer. Its offset and its bytes must move
  // together, or the value read below would be wrong.
  EXPECT_EQ(FindUSCProperty(obj, 3)->valueOffset, 4);
  EXPECT_EQ(GetUSCInt(ObjectBlock(obj), *FindUSCProperty(obj, 1)), 42);
  EXPECT_EQ(GetUSCFloat(ObjectBlock(obj), *FindUSCProperty(obj, 3)), 2.5);
  EXPECT_EQ(Message([&] { DeleteUSCProperty(obj, 2); }), "Unknown flat property ID (2)");
}

TEST(PropertyListTest, UnknownGroupRaisesAndAddsNothing) {
  TUSCObject obj = Bare();
  EXPECT_EQ(
      Message([&] { AddObjectProperty(obj, "x", "", 0, 0, 0, 0, kPropInteger, {}, 4, 0, 0); }),
      "Unknown sub-group ID (4)");
  // The group is checked before anything is changed, so a failed call leaves neither a property
  // without a slot nor a slot without a property.
  EXPECT_TRUE(obj.objectProps.empty());
  EXPECT_TRUE(obj.objectValues.empty());
}

TEST(PropertyListTest, FindByIdNameAndQuestionTextAlias) {
  TUSCObject obj;
  ClearUSCObject(obj);
  CreateSystemProperties(obj, kValueList, 0, false);
  int32_t index = 0;
  // The alias is no property of its own. It leads to whichever property kPropQuestionTextProp
  // refers to, which is the description in a new object.
  TUSCProperty* p = FindUSCProperty(obj, kQuestionTextPropertyAlias, &index);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "description");
  // The index handed back counts from 1, so that 0 can mean not found.
  EXPECT_EQ(&obj.objectProps[index - 1], p);
  // Lookup by name ignores case and surrounding blanks.
  EXPECT_EQ(FindUSCPropertyByName(obj, "  SORTDIRECTION "), FindUSCProperty(obj, -210));
  // With the reference set to 0 the alias has no target, so the search gives null.
  SetUSCPropRef(ObjectBlock(obj), *FindUSCProperty(obj, kPropQuestionTextProp), 0);
  EXPECT_EQ(FindUSCProperty(obj, kQuestionTextPropertyAlias), nullptr);
  EXPECT_EQ(FindUSCProperty(obj, 12345, &index), nullptr);
  // A failed search must reset the index, which still holds the position found earlier.
  EXPECT_EQ(index, 0);
}

TEST(EnumerationTest, EntriesAndSelectionSets) {
  TEnumeration e;
  EXPECT_EQ(AddEnumEntry(e, "a", 0, 0), 1);
  EXPECT_EQ(AddEnumEntry(e, "b", 5, 0), 5);
  // An id of 0 takes the lowest free number: 1 and 5 are in use, so the result is 2 and not 6. The
  // name of 50 characters is cut to 40.
  EXPECT_EQ(AddEnumEntry(e, std::string(50, 'n'), 0, 0), 2);
  EXPECT_EQ(e.entries.back().name.size(), 40u);
  EXPECT_EQ(e.entries.back().entryOption2, 1);
  DeleteEnumEntry(e, 5);
  // Deleting an id that does not exist does nothing, so two of the three entries remain.
  DeleteEnumEntry(e, 99);
  EXPECT_EQ(e.entries.size(), 2u);

  TUSCObject obj;
  ClearUSCObject(obj);
  EXPECT_EQ(AddEnumSelection(obj), 1);
  obj.selectionSets.back().id = 7;
  // Selection sets are numbered differently from entries: one above the highest id, so 7 is
  // followed by 8 even though lower numbers are free.
  EXPECT_EQ(AddEnumSelection(obj), 8);
}

// ---- typed access -------------------------------------------------------

TEST(TypedAccessTest, WrongTypeRaisesTheExactMessage) {
  TUSCObject obj = Bare();
  // A property reference is the wrong type for each accessor in the table, so one property serves
  // them all.
  TUSCProperty& p = AddProp(obj, "Colour", kPropPropRef);
  auto b = ObjectBlock(obj);
  const std::pair<std::function<void()>, const char*> kCases[] = {
      {[&] { GetUSCInt(b, p); }, "Property \"Colour\" is not integer"},
      {[&] { SetUSCFloat(b, p, 1); }, "Property \"Colour\" is not float"},
      {[&] { GetUSCBool(b, p); }, "Property \"Colour\" is not boolean"},
      {[&] { GetUSCDate(b, p); }, "Property \"Colour\" is not date"},
      {[&] { SetUSCString(b, p, "x"); }, "Property \"Colour\" is not string"},
      {[&] { GetUSCTiedItem(b, p); }, "Property \"Colour\" is not tied item"},
      {[&] {
         bool single;
         GetUSCEnumRaw(b, p, single);
       },
       "Property \"Colour\" is not an enum"},
      {[&] { SetUSCEnumSelection(obj, b, p, {1}); }, "Property \"Colour\" is not enum"},
  };
  // The calls were only stored above and run here, one at a time, with their exceptions turned
  // into text.
  for (const auto& [call, message] : kCases) EXPECT_EQ(Message(call), message);
  // This addition can move the first property, so from here on only the new reference and a
  // freshly taken block are used.
  TUSCProperty& i = AddProp(obj, "Count", kPropInteger);
  EXPECT_EQ(Message([&] { GetUSCPropRef(ObjectBlock(obj), i); }),
            "Property \"Count\" is not property reference");
  // Unlike GetUSCEnumRaw, this getter answers a wrong type with 0.
  EXPECT_EQ(GetUSCEnum(obj, ObjectBlock(obj), i), 0);  // no exception
}

// The day of a date value is kept; rounding would move afternoons to the
// next day.
TEST(TypedAccessTest, DateReadKeepsTheDay) {
  TUSCObject obj = Bare();
  TUSCProperty& p = AddProp(obj, "When", kPropDate);
  // Rounding would turn 11.5 and 11.99 into 12. The whole number 12.0 checks that an exact day is
  // not moved down.
  for (auto [stored, day] : {std::pair{10.5, 10.0}, {11.5, 11.0}, {11.99, 11.0}, {12.0, 12.0}}) {
    SetUSCDate(ObjectBlock(obj), p, stored);
    EXPECT_EQ(GetUSCDate(ObjectBlock(obj), p), day) << stored;
  }
}

TEST(TypedAccessTest, StringsAreCutToTheirMaximum) {
  TUSCObject obj = Bare();
  TUSCProperty& p = AddProp(obj, "Code", kPropString, StringType(4));
  SetUSCString(ObjectBlock(obj), p, "ABCDEFG");
  EXPECT_EQ(GetUSCString(ObjectBlock(obj), p), "ABCD");
}

TEST(TypedAccessTest, EnumerationMovesBetweenSingleValueAndSet) {
  TUSCObject obj = Bare();
  TUSCProperty& p = AddProp(obj, "Extras", kPropEnum, EnumType({{1, "Bell"}, {2, "Lamp"}}, 1));
  auto b = ObjectBlock(obj);
  // Occupies set id 1, so the property's own set must get another id and must be told apart from
  // this one when it is released.
  AddEnumSelection(obj);  // an unrelated set with id 1
  SetUSCEnumSelection(obj, b, p, {2});
  bool single = false;
  // A selection of one entry is stored directly as the entry's id, without a set.
  EXPECT_EQ(GetUSCEnumRaw(b, p, single), 2);
  EXPECT_TRUE(single);
  EXPECT_EQ(GetUSCEnum(obj, b, p), 2);

  SetUSCEnumSelection(obj, b, p, {2, 1});
  // The raw number is 2 as before, but now it names a set and not entry 2. Only the single flag
  // tells the two apart.
  EXPECT_EQ(GetUSCEnumRaw(b, p, single), 2);  // a new set, one above the highest id
  EXPECT_FALSE(single);
  // Several entries cannot be given as one id, so the plain getter returns 0.
  EXPECT_EQ(GetUSCEnum(obj, b, p), 0);
  auto got = GetUSCEnumSelection(obj, b, p);
  ASSERT_TRUE(got.has_value());
  // The order in which the entries were chosen is kept.
  EXPECT_EQ(got->ids, (std::vector<int32_t>{2, 1}));

  SetUSCEnumSelection(obj, b, p, {1});
  // Going back to one entry frees the property's set and leaves only the unrelated one.
  EXPECT_EQ(obj.selectionSets.size(), 1u);  // the set was released
  EXPECT_EQ(GetUSCEnum(obj, b, p), 1);
  SetUSCEnum(obj, b, p, 0);
  // A stored 0 means that nothing is chosen, which is reported as no selection, not as an empty
  // one.
  EXPECT_FALSE(GetUSCEnumSelection(obj, b, p).has_value());

  SetUSCEnumRaw(b, p, 9, false);  // a set id the object lacks
  EXPECT_EQ(Message([&] { SetUSCEnumSelection(obj, b, p, {1, 2}); }), "Invalid enum prop ID : 9");
}

// Each caller gets its own selection: a second read does not change the
// first one's.
TEST(TypedAccessTest, EnumSelectionIsNotShared) {
  TUSCObject obj = Bare();
  // Keeps the id and not the reference, since adding the second property can move the first.
  const int32_t a = AddProp(obj, "A", kPropEnum, EnumType({{1, "x"}, {2, "y"}})).id;
  const int32_t b = AddProp(obj, "B", kPropEnum, EnumType({{1, "x"}, {2, "y"}})).id;
  SetUSCEnum(obj, ObjectBlock(obj), *FindUSCProperty(obj, a), 1);
  SetUSCEnum(obj, ObjectBlock(obj), *FindUSCProperty(obj, b), 2);
  auto first = GetUSCEnumSelection(obj, ObjectBlock(obj), *FindUSCProperty(obj, a));
  auto second = GetUSCEnumSelection(obj, ObjectBlock(obj), *FindUSCProperty(obj, b));
  // Checked only after the second read, which is when a shared buffer would have been overwritten
  // with 2.
  EXPECT_EQ(first->ids, std::vector<int32_t>{1});
  EXPECT_EQ(second->ids, std::vector<int32_t>{2});
}

// ---- text form ------------------------------------------------------------

class TextFormTest : public ::testing::Test {
 protected:
  // Number and date texts depend on the process-wide locale. It is saved and then fixed to a
  // decimal comma and dotted dates, so the expected strings hold on any machine.
  void SetUp() override {
    saved_ = platform::CurrentLocale();
    platform::LocaleSettings l;
    l.decimalSeparator = ',';
    l.shortDateFormat = "dd.MM.yyyy";
    platform::SetCurrentLocale(l);
    obj_ = Bare();
  }
  // Puts the locale back, so that tests running later in the same process are not affected.
  void TearDown() override { platform::SetCurrentLocale(saved_); }

  // Names the properties P0, P1 and so on by the current count, which keeps them distinct. As with
  // AddProp, the reference holds only until the next property is added.
  TUSCProperty& Prop(uint8_t type, const TPropertyTypeInfo& t = {}) {
    return AddProp(obj_, "P" + std::to_string(obj_.objectProps.size()), type, t);
  }
  bool Set(TUSCProperty& p, const std::string& text) {
    return SetUSCPropertyFromText(obj_, ObjectBlock(obj_), text, p);
  }
  std::string Format(TUSCProperty& p) { return FormatUSCProperty(obj_, ObjectBlock(obj_), p); }

  platform::LocaleSettings saved_;
  TUSCObject obj_;
};

TEST_F(TextFormTest, ScalarTypesRoundTripThroughText) {
  struct Case {
    uint8_t type;
    TPropertyTypeInfo detail;
    const char* input;
    bool ok;
    const char* shown;
  };
  const Case kCases[] = {
      {kPropInteger, {}, " 42 ", true, "42"},
      {kPropInteger, {}, "2,5", true, "2"},  // nearest, halves to even
      {kPropInteger, {}, "3,5", true, "4"},
      {kPropInteger, {}, "lots", true, "0"},
      {kPropFloat, FloatType(2), "3,14159", true, "3,14"},
      {kPropFloat, FloatType(0), "-2,7", true, "-3"},
      {kPropFloat, FloatType(1), "abc", true, "0,0"},
      {kPropBoolean, {}, "true", true, "True"},
      {kPropBoolean, {}, "yes", true, "False"},
      {kPropDate, {}, "24.12.2023", true, "24.12.2023"},
      {kPropString, StringType(3), "  abcdef ", true, "abc"},
      {kPropTiedItem, TiedType(1), "anything", true, "(none)"},
  };
  // All cases share one object that gains a property each time round. That works because each
  // reference is finished with before the next is made.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.input);
    TUSCProperty& p = Prop(c.type, c.detail);
    // Text that is no number still succeeds and stores 0, and a word other than true gives False.
    // Dates are stricter, as the next test shows.
    EXPECT_EQ(Set(p, c.input), c.ok);
    EXPECT_EQ(Format(p), c.shown);
  }
}

TEST_F(TextFormTest, BadDateFailsAndKeepsTheValue) {
  TUSCProperty& p = Prop(kPropDate);
  ASSERT_TRUE(Set(p, "01.02.2000"));
  // The text has the right form, but February has no 31st day. Both this and plain words must be
  // refused before the stored value is touched.
  EXPECT_FALSE(Set(p, "31.02.2000"));
  EXPECT_FALSE(Set(p, "soon"));
  EXPECT_EQ(Format(p), "01.02.2000");
}

TEST_F(TextFormTest, EnumerationTextAddsUnknownEntriesAndSelectsAll) {
  TUSCProperty& p = Prop(kPropEnum, EnumType({{1, "Bell"}}, 1));
  EXPECT_TRUE(Set(p, "Bell\tBasket"));
  // Bell matches the existing entry 1, while Basket is unknown and is added with the next free id,
  // 2. Setting a value from text can therefore change the property's definition too.
  ASSERT_EQ(p.enumeration.entries.size(), 2u);
  EXPECT_EQ(p.enumeration.entries[1].id, 2);
  EXPECT_EQ(Format(p), "Bell\tBasket");
  // The word for no selection is recognised in any case, unlike entry names, and is shown in lower
  // case.
  EXPECT_TRUE(Set(p, "(NONE)"));
  EXPECT_EQ(Format(p), "(none)");
  EXPECT_TRUE(Set(p, "bell"));  // names compare exactly: a third entry
  EXPECT_EQ(p.enumeration.entries.size(), 3u);
}

TEST_F(TextFormTest, EnumerationFormatsMissingEntriesAsErr) {
  TUSCProperty& p = Prop(kPropEnum, EnumType({{1, "Bell"}}));
  // Entry 8 does not exist. This selection is stored as a set and the one below as a single value,
  // so both ways of formatting are covered.
  SetUSCEnumSelection(obj_, ObjectBlock(obj_), p, {1, 8});
  EXPECT_EQ(Format(p), "Bell\t<err>");
  SetUSCEnumSelection(obj_, ObjectBlock(obj_), p, {8});
  EXPECT_EQ(Format(p), "<err>");
}

TEST_F(TextFormTest, PropertyReferencesByName) {
  TUSCProperty& target = Prop(kPropInteger);
  // The name and id are copied now, because the next property added may move this one and leave
  // the reference dangling.
  const std::string targetName = target.name;
  const int32_t targetId = target.id;
  TUSCProperty& p = Prop(kPropPropRef, RefType(0, 0));
  const int32_t refId = p.id;
  EXPECT_EQ(Format(*FindUSCProperty(obj_, refId)), "(none)");
  EXPECT_TRUE(Set(*FindUSCProperty(obj_, refId), targetName));
  EXPECT_EQ(GetUSCPropRef(ObjectBlock(obj_), *FindUSCProperty(obj_, refId)), targetId);
  EXPECT_EQ(Format(*FindUSCProperty(obj_, refId)), targetName);
  // A name that matches no property is refused; no property is created for it, unlike an unknown
  // enumeration entry.
  EXPECT_FALSE(Set(*FindUSCProperty(obj_, refId), "nothing"));
  // Stores the id directly, without a lookup by name, which is how a reference to a property that
  // does not exist comes about.
  SetUSCPropRef(ObjectBlock(obj_), *FindUSCProperty(obj_, refId), 999);
  EXPECT_EQ(Format(*FindUSCProperty(obj_, refId)), "Unknown property");
}

TEST(TakeTabFieldTest, SplitsTrimmedFields) {
  std::string text = "  one \t two\t\tthree  ";
  std::string field;
  std::vector<std::string> fields;
  while (TakeTabField(text, field)) fields.push_back(field);
  // The two tabs in a row would enclose an empty field, but none is reported, and the blanks
  // around each word are gone.
  EXPECT_EQ(fields, (std::vector<std::string>{"one", "two", "three"}));
  // The call that ends the loop also empties the field, so the last word is not left behind in it.
  EXPECT_TRUE(field.empty());
}

}  // namespace
}  // namespace kq::kb
