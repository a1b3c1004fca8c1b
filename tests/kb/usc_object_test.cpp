// The object loader: round trips through our writer at every record version,
// a hand-written record, the upgrade of old records, and damaged records.
#include "server/kb/model/usc_object.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "server/kb/model/case_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/app_writer.h"
#include "tests/support/object_writer.h"

namespace kq::kb {
namespace {

using testing::ByteWriter;
using testing::ObjectRecordBytes;

// The result is the loader's own success flag. A record that cannot be upgraded may throw instead,
// as MissingGroupRaises expects, so callers have two kinds of failure to consider.
bool ReadBytes(const std::string& bytes, TUSCObject& obj) {
  auto src = TRecordSource::FromMemory(bytes.data(), bytes.size());
  return ReadUSCObject(src, obj);
}

// Builds an object of the current layout in memory: cleared first, then named, then given the
// system properties of its value kind. Tests that need an object from before the upgrade start
// from OldListObject instead.
TUSCObject NewObject(uint8_t kind, const std::string& name = "Thing") {
  TUSCObject obj;
  ClearUSCObject(obj);
  obj.name = name;
  CreateSystemProperties(obj, kind, 0, false);
  return obj;
}

// Reduces a property list to its ids in list order, so one comparison covers both the count and
// the order and a failure prints the ids.
std::vector<int32_t> Ids(const std::vector<TUSCProperty>& list) {
  std::vector<int32_t> ids;
  for (const auto& p : list) ids.push_back(p.id);
  return ids;
}

// Compares in two depths: values, cells and object-level property details by content, but groups,
// columns, events, branches and children by count alone. A caller that must notice a change inside
// those also compares the written bytes, as the round-trip test does.
void ExpectSameObject(const TUSCObject& a, const TUSCObject& b) {
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.valueKind, b.valueKind);
  EXPECT_EQ(Ids(a.objectProps), Ids(b.objectProps));
  EXPECT_EQ(Ids(a.valueProps), Ids(b.valueProps));
  // The bound on both sizes keeps a length mismatch, already reported by the id check, from
  // indexing past the shorter list.
  for (size_t i = 0; i < a.objectProps.size() && i < b.objectProps.size(); ++i) {
    EXPECT_EQ(a.objectProps[i].name, b.objectProps[i].name);
    EXPECT_EQ(a.objectProps[i].valueOffset, b.objectProps[i].valueOffset);
    EXPECT_EQ(a.objectProps[i].flags, b.objectProps[i].flags);
    EXPECT_EQ(a.objectProps[i].enumeration.entries.size(),
              b.objectProps[i].enumeration.entries.size());
  }
  // The raw blocks are compared byte for byte, so a value that landed in another slot shows up
  // even if the property lists agree.
  EXPECT_EQ(a.objectValues, b.objectValues);
  EXPECT_EQ(a.valueCount, b.valueCount);
  EXPECT_EQ(a.values, b.values);
  EXPECT_EQ(a.groups.size(), b.groups.size());
  EXPECT_EQ(a.columns.size(), b.columns.size());
  EXPECT_EQ(a.cellOffsets, b.cellOffsets);
  EXPECT_EQ(a.cellData, b.cellData);
  EXPECT_EQ(a.events.size(), b.events.size());
  EXPECT_EQ(a.tree.branches.size(), b.tree.branches.size());
  EXPECT_EQ(a.children.size(), b.children.size());
}

TEST(ObjectRecordTest, ExampleObjectsSurviveARoundTripAtTheNewestVersion) {
  for (auto& e : testing::ExampleObjects()) {
    SCOPED_TRACE(e.name);
    TUSCObject back;
    // An ASSERT leaves the whole test, so a failed read is not followed by comparisons on a
    // half-filled object.
    ASSERT_TRUE(ReadBytes(ObjectRecordBytes(e.object), back));
    ExpectSameObject(e.object, back);
    // Writing the object back covers whatever the record holds that ExpectSameObject only counts,
    // such as the contents of groups and events.
    EXPECT_EQ(ObjectRecordBytes(back), ObjectRecordBytes(e.object));
  }
}

// Every version reads what the writer wrote for it; the system properties of
// a current object survive the upgrade unchanged.
TEST(ObjectRecordTest, EveryVersionReadsBack) {
  TUSCObject source = NewObject(kValueList);
  AddUSCValue(source, "Red", 1);
  AddUSCValue(source, "Blue", 2);
  source.children = {{0, 7, 0}};
  SetUSCBool(ObjectBlock(source), *FindUSCProperty(source, kPropHasChildren), true);
  // The versions include neighbours on both sides of a layout change, such as 262, 263 and 264, or
  // 267 and 268. They also include 300, which lies above the 282 that the hand-written record uses
  // and must still be readable.
  for (int32_t v :
       {256, 257, 258, 259, 261, 262, 263, 264, 267, 268, 270, 275, 278, 280, 282, 300}) {
    SCOPED_TRACE(v);
    TUSCObject back;
    ASSERT_TRUE(ReadBytes(ObjectRecordBytes(source, v), back));
    EXPECT_EQ(Ids(back.objectProps), Ids(source.objectProps));
    EXPECT_EQ(back.valueCount, 2);
    // Value numbers start at 1, so 2 is the second value added.
    EXPECT_EQ(GetUSCValueName(back, 2), "Blue");
    // Children are expected back from version 268 on. At 267 the same source must load with an
    // empty list, not fail.
    EXPECT_EQ(back.children.size(), v >= 268 ? 1u : 0u);
  }
}

TEST(ObjectRecordTest, Version263AloneCarries264BytesPerGroupAndProperty) {
  TUSCObject source = NewObject(kValueNumeric);
  // One 264-byte block is expected for each group, object-level property and value-level property.
  // With 2 groups and 3 properties, for example, that is 5 blocks, or 1320 bytes.
  const size_t blocks = source.groups.size() + source.objectProps.size() + source.valueProps.size();
  size_t at262 = ObjectRecordBytes(source, 262).size();
  size_t at263 = ObjectRecordBytes(source, 263).size();
  size_t at264 = ObjectRecordBytes(source, 264).size();
  // Both differences are checked because the blocks must appear at 263 and be gone again at 264.
  // Sizes are unsigned, so a record that shrank would wrap to a huge number and fail too.
  EXPECT_EQ(at263 - at262, 264 * blocks);
  EXPECT_EQ(at263 - at264, 264 * blocks);
}

// A tiny record written byte by byte: one boolean object-level property, no
// groups, two values of one integer property, one event, one method, a tree
// with a single leaf, one child.
std::string TinyRecord() {
  // The fields must be written in exactly the order the loader takes them. Counts come before
  // their items, and a single missing byte shifts everything after it.
  ByteWriter w;
  w.I32(282).Text("Tiny").I32(2);                         // version, name, valuesAdded
  w.I32(0).I32(0).I32(0);                                 // baseClass (second, first, third)
  w.U8(kValueList);                                       // valueKind
  w.U32(0);                                               // selection sets
  w.U32(1);                                               // object-level properties
  w.Text("flag").Text("a flag").Text("");                 // name, description, altName
  w.I32(-5000).U32(0).U8(1).U32(2);                       // id, extraWord, mark, flags (system)
  w.I32(0).I32(0).I32(0).U8(kPropBoolean);                // displayOrder, offset, group, type
  w.U32(0).U8(0).U8(1).U8(0).U32(0).I32(0).U32(0).U8(0);  // idList .. instanceFlag
  w.U32(0);                                               // groups
  // The block carries no length of its own. The single boolean property above takes one byte, so
  // one byte is written here.
  w.U8(1);                                                // object-level value block: true
  w.U32(1);                                               // value-level properties
  w.Text("ValueID").Text("").Text("");
  w.I32(-1).U32(0).U8(0).U32(3);  // id -1, flags: no instance, system
  w.I32(0).I32(0).I32(0).U8(kPropInteger);
  w.U32(0).U8(0).U8(0).U8(0).U32(0).I32(0).U32(0).U8(1);
  // The count is followed directly by the value records. The only value-level property is a
  // four-byte integer at offset 0, so each record is just its id and the two take eight bytes.
  w.I32(2).I32(7).I32(9);  // two values, ids 7 and 9
  w.I32(0).I32(0).I32(0);  // instanceTable
  w.U8(1).U8(0);           // extraFlag1, extraFlag2
  w.U32(0).U32(0).U32(0);  // case table: columns, rows, data size
  w.I32(0).I32(0).I32(0);  // caseTable
  w.U32(1).Text("OnUpdate").U8(2).U8(1).Text("").Text("x = 1");
  // The method name fills a fixed field of 40 bytes: three letters and 37 zeros. A longer name
  // here needs correspondingly fewer zeros.
  w.U32(1).U8(3).Raw("Run").Zeros(37).Text("@REM run");
  w.U32(257).U32(0).U8(1).U8(0).U32(1).I32(9).I32(0).U64(0);  // tree: one leaf, outcome 9
  w.I32(135);                                                 // extraNumber
  // The first number written ends up in the second member of the item id. A nonzero 44 makes that
  // order visible, which the all-zero ids above cannot do.
  w.U32(1).I32(44).I32(0).I32(0);                             // one child: item 44
  return w.bytes();
}

// Checks the loader against bytes that did not come from the writer, so a mistake shared by reader
// and writer cannot cancel itself out.
TEST(ObjectRecordTest, HandWrittenTinyRecordReadsAndWritesBackByteForByte) {
  TUSCObject obj;
  ASSERT_TRUE(ReadBytes(TinyRecord(), obj));
  EXPECT_EQ(obj.name, "Tiny");
  EXPECT_EQ(obj.valuesAdded, 2);
  ASSERT_EQ(obj.objectProps.size(), 1u);
  EXPECT_EQ(obj.objectProps[0].description, "a flag");
  EXPECT_EQ(obj.objectProps[0].flags, kPropFlagSystem);
  EXPECT_TRUE(GetUSCBool(ObjectBlock(obj), obj.objectProps[0]));
  // Both indexes count from 1. The only value-level property holds the id, hence 1, and 0 says
  // that there is no name property.
  EXPECT_EQ(obj.valueIdIndex, 1);
  EXPECT_EQ(obj.valueNameIndex, 0);
  EXPECT_EQ(obj.recordSize, 4);
  EXPECT_EQ(GetUSCValueId(obj, 1), 7);
  EXPECT_EQ(GetUSCValueId(obj, 2), 9);
  // The record stores 0 here, while the upgrade from version 256 yields 1, so this shows that the
  // stored flag was kept.
  EXPECT_EQ(obj.extraFlag2, 0);
  ASSERT_EQ(obj.events.size(), 1u);
  // The event's two bytes are 2 and 1, so reading 1 shows that the language comes from the second.
  EXPECT_EQ(obj.events[0].language, 1);
  EXPECT_EQ(obj.events[0].code, "x = 1");
  ASSERT_EQ(obj.methods.size(), 1u);
  // The 37 padding zeros must not become part of the name.
  EXPECT_EQ(obj.methods[0].name, "Run");
  EXPECT_EQ(GetTreeOutcome(obj.tree), 9);
  ASSERT_EQ(obj.children.size(), 1u);
  EXPECT_EQ(obj.children[0].b, 44);  // stored second, first, third
  EXPECT_EQ(obj.hierarchyState, 2);
  // Version 282 is not upgraded: no system properties were added.
  EXPECT_EQ(FindUSCProperty(obj, -303), nullptr);
  // The writer must give back the same bytes, which also covers the fields not checked one by one
  // above.
  EXPECT_EQ(ObjectRecordBytes(obj), TinyRecord());
}

// An old object: all eight groups, none of the properties the upgrade adds.
TUSCObject OldListObject(bool withGroup6 = true) {
  // Builds the starting point for the upgrade tests. Without group 6 the numbers run 1 to 5, 7 and
  // 8, which leaves the upgrade with no place for a property that belongs in that group.
  TUSCObject obj;
  ClearUSCObject(obj);
  obj.name = "Old";
  for (int32_t g = 1; g <= 8; ++g)
    if (g != 6 || withGroup6) AddPropertyGroup(obj, "G", "Group", 0, 1, 0, g);
  // The groups are created before these properties, because adding a property to a group the
  // object lacks raises an error. Both flags are left unset, and tests that need a tree switch
  // hasTree on themselves.
  AddSystemProperty(obj, kPropHasTree, "hasTree", 3, kPropBoolean, {});
  AddSystemProperty(obj, kPropHasCases, "hasCases", 3, kPropBoolean, {});
  return obj;
}

TEST(ObjectUpgradeTest, Version256RecordGainsTheEightPropertiesAndDefaults) {
  TUSCObject old = OldListObject();
  // These three values differ from the ones expected after loading (0, 135 and 0), so a pass
  // cannot come from the source object's settings slipping through.
  old.valuesAdded = 5;
  old.extraNumber = 7;
  old.groups[0].groupOption3 = 3;
  TUSCObject obj;
  ASSERT_TRUE(ReadBytes(ObjectRecordBytes(old, 256), obj));
  EXPECT_EQ(obj.valuesAdded, 0);
  EXPECT_EQ(obj.extraNumber, 135);
  EXPECT_EQ(obj.extraFlag1, 1);
  EXPECT_EQ(obj.extraFlag2, 1);
  EXPECT_TRUE(IsEmptyItemId(obj.instanceTable));
  EXPECT_TRUE(IsEmptyItemId(obj.caseTable));
  for (const auto& g : obj.groups) EXPECT_EQ(g.groupOption3, 0);
  for (int32_t id : {-303, -304, -104, -401, -402, -105, -210, -211}) {
    SCOPED_TRACE(id);
    TUSCProperty* p = FindUSCProperty(obj, id);
    // The ASSERT stops the test before the null pointer would be used below.
    ASSERT_NE(p, nullptr);
    // Compares the whole flag word, so an extra bit beside the system flag fails as well.
    EXPECT_EQ(p->flags, kPropFlagSystem);
    EXPECT_EQ(p->mark, 1);
  }
  EXPECT_EQ(GetUSCEnum(obj, ObjectBlock(obj), *FindUSCProperty(obj, kPropSortDirection)), 2);
  EXPECT_EQ(FindUSCProperty(obj, -211)->maxLength, 255);
  // Neither tree nor cases: no knowledge mode.
  EXPECT_EQ(GetUSCEnum(obj, ObjectBlock(obj), *FindUSCProperty(obj, kPropKnowledgeMode)), 0);
  // The value block still matches the properties after all the additions.
  EXPECT_EQ(static_cast<int64_t>(obj.objectValues.size()), PropertyListValueSize(obj.objectProps));
}

TEST(ObjectUpgradeTest, MissingGroupRaises) {
  TUSCObject obj;
  std::string bytes = ObjectRecordBytes(OldListObject(false), 256);
  try {
    // The return value is ignored on purpose: the missing group has to surface as an exception,
    // not as false.
    ReadBytes(bytes, obj);
    // FAIL returns from the test and does not throw, so the handler below never sees it.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // An exception of another type is not caught here, and the test framework reports it as a
    // failure.
    EXPECT_STREQ(e.what(), "Unknown sub-group ID (6)");
  }
}

TEST(ObjectUpgradeTest, NewestVersionIsNotUpgraded) {
  TUSCObject old = OldListObject();
  // Gives -211 an earlier name, so one property shows whether the upgrade ran: 282 keeps
  // "defaultWebPage", 281 turns it into "tiedWebPage".
  AddSystemProperty(old, -211, "defaultWebPage", 5, kPropString, StringType(255));
  TUSCObject obj;
  ASSERT_TRUE(ReadBytes(ObjectRecordBytes(old, 282), obj));
  EXPECT_EQ(FindUSCProperty(obj, -211)->name, "defaultWebPage");
  EXPECT_EQ(FindUSCProperty(obj, -303), nullptr);
  // Reads into the object that already holds the first result, so the loader has to replace the
  // old contents and not add to them.
  ASSERT_TRUE(ReadBytes(ObjectRecordBytes(old, 281), obj));
  EXPECT_EQ(FindUSCProperty(obj, -211)->name, "tiedWebPage");
}

TEST(ObjectUpgradeTest, OldBooleanValueIdsBecomeOneTwoAndZero) {
  TUSCObject old = NewObject(kValueBoolean);
  // The object already has two values, so "Maybe" becomes the third, with id 40.
  AddUSCValue(old, "Maybe", 40);
  // Changes the first value's id to 17. valueIdIndex counts from 1, hence the minus one for the
  // vector.
  SetUSCInt(GetUSCValueRecord(old, 1), old.valueProps[old.valueIdIndex - 1], 17);
  TUSCObject obj;
  ASSERT_TRUE(ReadBytes(ObjectRecordBytes(old, 270), obj));
  ASSERT_EQ(obj.valueCount, 3);
  // The new ids follow the position and not the old id: the first goes from 17 to 1, the second
  // becomes 2, and the third goes from 40 to 0.
  EXPECT_EQ(GetUSCValueId(obj, 1), 1);
  EXPECT_EQ(GetUSCValueId(obj, 2), 2);
  EXPECT_EQ(GetUSCValueId(obj, 3), 0);
}

TEST(ObjectUpgradeTest, OldSelectionBooleansBecomeTheIsSelectedEnumeration) {
  struct Case {
    bool selected, byKnowledge;
    int32_t expected;
  };
  // The two booleans fold into one number: selected alone gives 1, selected by knowledge gives 3,
  // and neither gives 2.
  for (Case c : {Case{true, false, 1}, Case{true, true, 3}, Case{false, false, 2}}) {
    SCOPED_TRACE(c.expected);
    // A fresh object for each case, since the two properties must be added once and a second
    // property of the same id makes a record unreadable.
    TUSCObject old = OldListObject();
    AddSystemProperty(old, kPropIsSelected, "isSelected", 6, kPropBoolean, {});
    AddSystemProperty(old, -302, "selectByKnowledge", 6, kPropBoolean, {});
    SetUSCBool(ObjectBlock(old), *FindUSCProperty(old, kPropIsSelected), c.selected);
    SetUSCBool(ObjectBlock(old), *FindUSCProperty(old, -302), c.byKnowledge);
    TUSCObject obj;
    ASSERT_TRUE(ReadBytes(ObjectRecordBytes(old, 260), obj));
    // The second boolean must disappear, because its meaning now lives in the enumeration value.
    EXPECT_EQ(FindUSCProperty(obj, -302), nullptr);
    TUSCProperty* p = FindUSCProperty(obj, kPropIsSelected);
    // The type is asserted first, as the checks below make sense only for an enumeration.
    ASSERT_EQ(p->propType, kPropEnum);
    EXPECT_EQ(p->enumeration.entries.size(), 3u);
    EXPECT_EQ(GetUSCEnum(obj, ObjectBlock(obj), *p), c.expected);
  }
}

TEST(ObjectUpgradeTest, OldModeBooleansBecomeKnowledgeAndConstraintModes) {
  TUSCObject old = OldListObject();
  // Properties are looked up again by id for each setting, because adding one can move the others
  // within the vector.
  SetUSCBool(ObjectBlock(old), *FindUSCProperty(old, kPropHasTree), true);
  AddSystemProperty(old, -103, "useCases", 3, kPropBoolean, {});
  AddSystemProperty(old, -400, "constrained", 4, kPropBoolean, {});
  SetUSCBool(ObjectBlock(old), *FindUSCProperty(old, -103), true);
  SetUSCBool(ObjectBlock(old), *FindUSCProperty(old, -400), true);
  // This enumeration starts with two entries and an earlier name. The upgrade is expected to
  // rename it and add entry 3, "Cut".
  AddSystemProperty(old, kPropCaseDBMode, "casemode", 7, kPropEnum,
                    EnumType({{1, "Manual"}, {2, "Live"}}));
  TUSCObject obj;
  ASSERT_TRUE(ReadBytes(ObjectRecordBytes(old, 265), obj));
  // Dereferences the lookup without a check, so it may be used only for ids the upgraded object is
  // sure to have.
  auto value = [&](int32_t id) {
    return GetUSCEnum(obj, ObjectBlock(obj), *FindUSCProperty(obj, id));
  };
  EXPECT_EQ(FindUSCProperty(obj, -103), nullptr);
  EXPECT_EQ(FindUSCProperty(obj, -400), nullptr);
  // The tree flag is set as well, so this also shows that -103 outweighs it.
  EXPECT_EQ(value(kPropKnowledgeMode), 2);  // -103 true: cases
  EXPECT_EQ(value(kPropSelectionMode), 1);
  EXPECT_EQ(value(kPropConstraintMode), 1);  // list object with a knowledge mode
  TUSCProperty* caseMode = FindUSCProperty(obj, kPropCaseDBMode);
  EXPECT_EQ(caseMode->name, "caseDBMode");
  ASSERT_NE(FindEnumEntry(caseMode->enumeration, 3), nullptr);
  EXPECT_EQ(FindEnumEntry(caseMode->enumeration, 3)->name, "Cut");
}

TEST(ObjectUpgradeTest, NumericObjectsLoseListDisplayProperties) {
  TUSCObject old = OldListObject();
  // Only the kind is changed. The properties stay those of a list object, which gives the upgrade
  // something to remove.
  old.valueKind = kValueNumeric;
  for (int32_t id : {-207, -209, -208})
    AddSystemProperty(old, id, "p" + std::to_string(-id), 5, kPropBoolean, {});
  TUSCObject obj;
  ASSERT_TRUE(ReadBytes(ObjectRecordBytes(old, 270), obj));
  // The list also names -210, which the upgrade adds to a list object, so it must not be left on a
  // numeric one.
  for (int32_t id : {-207, -209, -208, -203, -210}) EXPECT_EQ(FindUSCProperty(obj, id), nullptr);
}

TEST(ObjectRecordTest, DatabaseModesAreSetApart) {
  TUSCObject obj = NewObject(kValueList);
  // The two modes get different values, so if both were kept in one place the second call would
  // overwrite the first and show up below.
  SetInstanceDBMode(obj, kDBModeLive);
  SetCaseDBMode(obj, kDBModeManual);
  EXPECT_EQ(GetInstanceDBMode(obj), kDBModeLive);
  EXPECT_EQ(GetCaseDBMode(obj), kDBModeManual);
}

TEST(ObjectRecordTest, KnowledgeFlagsFollowTheSystemProperties) {
  TUSCObject obj = NewObject(kValueList);
  SetUSCBool(ObjectBlock(obj), *FindUSCProperty(obj, kPropHasTree), true);
  SetUSCBool(ObjectBlock(obj), *FindUSCProperty(obj, kPropMultiSelect), true);
  // The results start out as the opposite of what is expected, so a call that wrote nothing would
  // fail.
  int32_t knowledge = 0;
  bool multi = false;
  GetUSCKnowledgeFlags(obj, knowledge, multi);
  EXPECT_EQ(knowledge, 2 | 4);  // tree, events
  EXPECT_TRUE(multi);
}

TEST(ObjectRecordTest, ReadsFromTheStoreByRecordId) {
  testing::AppFileWriter w;
  auto objects = testing::ExampleObjects();
  w.AddRecord(5, ObjectRecordBytes(objects[0].object));
  std::string path = ::testing::TempDir() + "usc_object_store.kqa";
  ASSERT_TRUE(w.WriteFile(path));
  TAppStore store;
  ASSERT_EQ(OpenAppStore(store, path, true, false), kStoreOpened);
  TUSCObject obj;
  EXPECT_TRUE(ReadUSCObjectRecord(store, 5, obj));
  EXPECT_EQ(obj.name, objects[0].name);
  // An id the store does not hold gives false, not an exception.
  EXPECT_FALSE(ReadUSCObjectRecord(store, 6, obj));
}

// ---- damaged records ------------------------------------------------------

TEST(DamagedObjectTest, EveryTruncationFails) {
  std::vector<testing::ExampleObject> objects = testing::ExampleObjects();
  // Adds an object with a case table, so that cuts inside the cell data are tried too.
  objects.push_back({0, "FrameSize with a case table", 0, testing::FrameSizeCaseTable()});
  for (auto& e : objects) {
    std::string bytes = ObjectRecordBytes(e.object);
    // Runs from the empty record to one byte short of the full one. Each of these must fail, so
    // the loader may not treat any trailing field of these records as optional.
    for (size_t n = 0; n < bytes.size(); ++n) {
      TUSCObject obj;
      ASSERT_FALSE(ReadBytes(bytes.substr(0, n), obj)) << e.name << " cut at " << n;
    }
  }
}

// Every property list must lay its slots out inside the block, without
// overlap and with one id a property: an overlapping slot or a second
// property of one id let the upgrade's deletions and additions move slots past
// the end of the block or cut the block short.
TEST(DamagedObjectTest, DamagedPropertyListsFail) {
  struct Damage {
    const char* what;
    void (*apply)(TUSCObject&);
  };
  const Damage kDamages[] = {
      {"object slot past the block",
       [](TUSCObject& o) {
         // An offset equal to the block size is the smallest one that lies wholly outside. For a
         // block of 100 bytes, the last valid byte is 99.
         o.objectProps.back().valueOffset = static_cast<int32_t>(o.objectValues.size());
       }},
      {"negative value slot", [](TUSCObject& o) { o.valueProps[0].valueOffset = -4; }},
      {"overlapping slots",
       [](TUSCObject& o) { o.objectProps[1].valueOffset = o.objectProps[0].valueOffset; }},
      {"two properties of one id",
       [](TUSCObject& o) { o.objectProps[1].id = o.objectProps[0].id; }},
  };
  TUSCObject obj;
  // The undamaged object has to load first, or the failures below would prove nothing about the
  // damage.
  ASSERT_TRUE(ReadBytes(ObjectRecordBytes(NewObject(kValueList)), obj));
  for (const Damage& d : kDamages) {
    // Each damage gets its own object, so that one cannot hide the effect of the next.
    TUSCObject source = NewObject(kValueList);
    ASSERT_GE(source.objectProps.size(), 2u);
    d.apply(source);
    EXPECT_FALSE(ReadBytes(ObjectRecordBytes(source), obj)) << d.what;
    // The old version takes the path with the upgrade, where properties are added and removed. The
    // bad layout has to be refused there as well.
    EXPECT_FALSE(ReadBytes(ObjectRecordBytes(source, 263), obj)) << d.what << ", old record";
  }
}

TEST(DamagedObjectTest, CaseTableThatDoesNotFitFails) {
  const TUSCObject good = testing::FrameSizeCaseTable();
  ASSERT_GT(good.rowCount, 0);
  struct Damage {
    const char* what;
    void (*apply)(TUSCObject&);
  };
  const Damage kDamages[] = {
      {"offset past the data",
       [](TUSCObject& o) { o.cellOffsets[1] = static_cast<uint32_t>(o.cellData.size()); }},
      {"value count past the data",
       [](TUSCObject& o) {
         // Column 2 holds value ids; make its first cell claim many.
         uint32_t at = o.cellOffsets[1];
         // Overwrites the second byte of the cell, which belongs to its count, so the cell claims
         // far more ids than the data holds.
         o.cellData[at + 1] = 0xFF;
       }},
      {"unknown cell kind", [](TUSCObject& o) { o.columns[0].cellKind = 9; }},
      {"more rows than offsets", [](TUSCObject& o) { o.rowCount += 1000; }},
  };
  for (const auto& d : kDamages) {
    SCOPED_TRACE(d.what);
    TUSCObject damaged;
    // Takes the object from the good record, which also proves that the record loads before the
    // damage is applied.
    ASSERT_TRUE(ReadBytes(ObjectRecordBytes(good), damaged));
    d.apply(damaged);
    TUSCObject obj;
    EXPECT_FALSE(ReadBytes(ObjectRecordBytes(damaged), obj));
  }
}

TEST(DamagedObjectTest, TooDeepTreeFails) {
  TUSCObject source = NewObject(kValueList);
  TTreeNode* node = &source.tree;
  // Each branch's child becomes the next node, so the tree is a single chain that grows one level
  // a step.
  for (int i = 0; i < kMaxTreeDepth + 5; ++i) node = AddTreeBranch(*node, 0).child.get();
  TUSCObject obj;
  EXPECT_FALSE(ReadBytes(ObjectRecordBytes(source), obj));

  source = NewObject(kValueList);
  // The assignment above replaced the old tree, so the pointer must be set to the new root before
  // it is used again.
  node = &source.tree;
  // With the root, this makes exactly kMaxTreeDepth nodes on the path, a depth that must still
  // load.
  for (int i = 0; i < kMaxTreeDepth - 1; ++i) node = AddTreeBranch(*node, 0).child.get();
  EXPECT_TRUE(ReadBytes(ObjectRecordBytes(source), obj));
}

TEST(ObjectRecordTest, FreeingAClearedObjectLeavesItCleared) {
  TUSCObject obj;
  ClearUSCObject(obj);
  FreeUSCObject(obj);
  EXPECT_TRUE(obj.name.empty());
  EXPECT_TRUE(obj.objectProps.empty());
  // Freeing must restore the starting values, several of which are not zero, and not merely empty
  // the lists.
  EXPECT_EQ(obj.extraNumber, 135);
  EXPECT_EQ(obj.hierarchyState, 2);
  EXPECT_EQ(obj.extraFlag1, 1);
  EXPECT_EQ(obj.runtime.selectedValue, -1);
  EXPECT_EQ(obj.tree.outcomeKind, 1);
}

}  // namespace
}  // namespace kq::kb
