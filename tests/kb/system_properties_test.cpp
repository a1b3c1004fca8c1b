// The system vocabulary of new objects per kind, events with their default
// code, and the boolean display words.
#include "server/kb/model/system_properties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <tuple>

#include "platform/clock.h"
#include "platform/host_info.h"
#include "platform/text_case.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "tests/support/temp_dir.h"

namespace kq::kb {
namespace {

// The object is cleared first because CreateSystemProperties works on what the caller hands in: a
// base class set beforehand changes the ids it gives, as the test of the options shows.
TUSCObject NewObject(uint8_t kind, uint32_t options = 0) {
  TUSCObject obj;
  ClearUSCObject(obj);
  CreateSystemProperties(obj, kind, options, false);
  return obj;
}

// One bit per kind, tested below as 1 << kind, so the masks are right only while list is kind 0,
// numeric 1, date 2 and boolean 3. L | B is 9 and matches shifts 0 and 3.
constexpr int L = 1, N = 2, D = 4, B = 8, All = 15;

// An id may stand in two rows when their kinds do not overlap: -500 has flags 4 for lists and
// booleans but 5 for numbers and dates. The name "default" goes the other way, with a separate id
// and type for each kind.
struct Row {
  int32_t id;
  const char* name;
  int32_t group;
  uint8_t type;
  int flags;
  int kinds;
};

// The object-level system properties: id, name, group, type, flags, kinds.
const Row kObjectLevel[] = {
    {-5, "description", 0, kPropString, 4, All},
    {-2, "howText", 0, kPropString, 12, All},
    {-4, "howTextProp", 0, kPropPropRef, 12, All},
    {-700, "decPlaces", 1, kPropInteger, 4, N},
    {-701, "multiSelect", 1, kPropBoolean, 4, L},
    {-800, "defaultMode", 2, kPropEnum, 4, All},
    {-801, "default", 2, kPropString, 4, L},
    {-802, "default", 2, kPropFloat, 4, N},
    {-803, "default", 2, kPropDate, 4, D},
    {-804, "default", 2, kPropBoolean, 4, B},
    {-500, "hasCases", 3, kPropBoolean, 4, L | B},
    {-500, "hasCases", 3, kPropBoolean, 5, N | D},
    {-501, "hasTree", 3, kPropBoolean, 4, All},
    {-502, "hasEvents", 3, kPropBoolean, 4, All},
    {-105, "knowledgeMode", 3, kPropEnum, 4, All},
    {-100, "isDynamic", 4, kPropBoolean, 4, All},
    {-102, "isPause", 4, kPropBoolean, 4, All},
    {-101, "tiedFwdTask", 4, kPropTiedItem, 12, All},
    {-401, "constraintMode", 4, kPropEnum, 4, All},
    {-402, "oneWayConstraint", 4, kPropBoolean, 4, All},
    {-104, "selectionMode", 4, kPropEnum, 4, All},
    {-200, "tiedDialog", 5, kPropTiedItem, 4, All},
    {-204, "isEnabled", 5, kPropBoolean, 4, All},
    {-205, "isVisible", 5, kPropBoolean, 4, All},
    {-206, "allowBlank", 5, kPropBoolean, 4, All},
    {-207, "allowInvalid", 5, kPropBoolean, 4, L | B},
    {-209, "showInvalid", 5, kPropBoolean, 4, L | B},
    {-208, "sortInvalid", 5, kPropBoolean, 4, L | B},
    {-203, "sortProperty", 5, kPropPropRef, 4, L | B},
    {-210, "sortDirection", 5, kPropEnum, 4, L | B},
    {-211, "tiedWebPage", 5, kPropString, 4, L | B},
    {-201, "tiedReport", 5, kPropTiedItem, 4, All},
    {-202, "questionTextProp", 5, kPropPropRef, 4, All},
    {-300, "isSelected", 6, kPropEnum, 4, All},
    {-303, "setChildContexts", 6, kPropBoolean, 4, L | B},
    {-304, "hasChildren", 6, kPropBoolean, 4, L | B},
    {-603, "extendInstances", 7, kPropBoolean, 4, All},
    {-605, "instanceDBMode", 7, kPropEnum, 4, All},
    {-604, "caseDBMode", 7, kPropEnum, 4, All},
    {-900, "HelpJump", 8, kPropString, 4, All},
};

TEST(SystemPropertiesTest, EachKindGetsItsRowsOfTheTableSorted) {
  for (uint8_t kind : {kValueList, kValueNumeric, kValueDate, kValueBoolean}) {
    SCOPED_TRACE(int(kind));
    TUSCObject obj = NewObject(kind);
    using Key = std::tuple<int32_t, std::string, int32_t, int, int>;
    std::set<Key> expected, actual;
    for (const Row& r : kObjectLevel)
      if (r.kinds & (1 << kind)) expected.insert({r.id, r.name, r.group, r.type, r.flags});
    for (const auto& p : obj.objectProps) {
      actual.insert({p.id, p.name, p.group, p.propType, p.flags});
      EXPECT_EQ(p.mark, 1);
    }
    EXPECT_EQ(actual, expected);
    // A set swallows duplicates, so a property created twice would pass the comparison above; the
    // equal sizes rule that out.
    EXPECT_EQ(actual.size(), obj.objectProps.size());
    for (size_t i = 1; i < obj.objectProps.size(); ++i) {
      const auto& a = obj.objectProps[i - 1];
      const auto& b = obj.objectProps[i];
      // Groups ascend, and inside a group the names ascend without regard to case. Group 3 thus
      // runs hasCases, hasEvents, hasTree, knowledgeMode, although the table above lists hasTree
      // before hasEvents.
      EXPECT_TRUE(a.group < b.group || (a.group == b.group &&
                                        platform::UpperCase(a.name) <= platform::UpperCase(b.name)))
          << a.name << " before " << b.name;
    }
    std::set<int32_t> groups;
    for (const auto& g : obj.groups) groups.insert(g.number);
    // Only lists and numbers have rows in group 1 (multiSelect and decPlaces), so the other two
    // kinds must not carry the group empty.
    EXPECT_EQ(groups.count(1), kind == kValueList || kind == kValueNumeric ? 1u : 0u);
    EXPECT_EQ(obj.groups.back().number, 8);
    EXPECT_EQ(obj.groups.back().groupOption3, 1);
    // Properties find their default through a valueOffset into this block, so its length has to
    // agree with the size worked out from the property list.
    EXPECT_EQ(static_cast<int64_t>(obj.objectValues.size()),
              PropertyListValueSize(obj.objectProps));
  }
}

TEST(SystemPropertiesTest, DefaultValues) {
  auto block = [](TUSCObject& o) { return ObjectBlock(o); };
  // The lookup result is dereferenced at once, so ask only for ids that the object's kind has:
  // -801 fits a list, -802 a number.
  auto p = [](TUSCObject& o, int32_t id) -> TUSCProperty& { return *FindUSCProperty(o, id); };
  TUSCObject list = NewObject(kValueList);
  EXPECT_EQ(GetUSCEnum(list, block(list), p(list, -104)), 1);
  EXPECT_EQ(GetUSCEnum(list, block(list), p(list, -210)), 2);
  EXPECT_EQ(GetUSCEnum(list, block(list), p(list, -300)), 3);
  EXPECT_EQ(GetUSCEnum(list, block(list), p(list, -800)), 0);
  EXPECT_EQ(GetUSCEnum(list, block(list), p(list, -605)), 0);
  EXPECT_EQ(GetUSCPropRef(block(list), p(list, -202)), -5);
  EXPECT_TRUE(GetUSCBool(block(list), p(list, -502)));
  EXPECT_TRUE(GetUSCBool(block(list), p(list, -209)));
  EXPECT_FALSE(GetUSCBool(block(list), p(list, -701)));
  EXPECT_EQ(p(list, -801).extraWord, 0x80000007u);
  EXPECT_EQ(p(list, -210).enumeration.flags, 2);

  TUSCObject numeric = NewObject(kValueNumeric);
  EXPECT_EQ(p(numeric, -802).decimals, 0);
  // Property -300 exists for both kinds with different defaults: a number has two entries and
  // starts at 1, while the list above starts at 3.
  EXPECT_EQ(p(numeric, -300).enumeration.entries.size(), 2u);
  EXPECT_EQ(GetUSCEnum(numeric, block(numeric), p(numeric, -300)), 1);
  EXPECT_TRUE(numeric.valueProps.empty());
  EXPECT_EQ(numeric.valueCount, 0);

  TUSCObject date = NewObject(kValueDate);
  double stored;
  // The double lies among raw bytes at an offset that need not be aligned, so it is copied out
  // rather than read through a cast pointer.
  std::memcpy(&stored, date.objectValues.data() + p(date, -803).valueOffset, 8);
  EXPECT_EQ(stored, std::trunc(platform::Now()));

  TUSCObject boolean = NewObject(kValueBoolean);
  EXPECT_TRUE(GetUSCBool(block(boolean), p(boolean, -804)));
}

TEST(SystemPropertiesTest, ValueLevelPropertiesAndOptions) {
  auto ids = [](const TUSCObject& o) {
    std::vector<std::pair<int32_t, std::string>> out;
    for (const auto& p : o.valueProps) out.push_back({p.id, p.name});
    return out;
  };
  using V = std::vector<std::pair<int32_t, std::string>>;
  TUSCObject list = NewObject(kValueList);
  EXPECT_EQ(ids(list), (V{{-1, "ValueID"},
                          {-2, "ItemName"},
                          {-8, "InvalidOutcome"},
                          {-5, "TiedProc"},
                          {-6, "TiedReport"},
                          {-7, "TiedTask"}}));
  EXPECT_EQ(list.valueProps[1].logFlag, 1);
  EXPECT_EQ(list.valueCount, 0);

  TUSCObject how = NewObject(kValueList, kSysOptionHowText);
  EXPECT_EQ(FindUSCValueProperty(how, kHowTextPropertyAlias)->id, 1);

  TUSCObject based;
  ClearUSCObject(based);
  // The base class has to be set before the call, which is why NewObject, with its clearing, does
  // not serve here. With this one the first added id is 5001 instead of 1.
  based.baseClass = {0, 4, 0};
  CreateSystemProperties(based, kValueList, kSysOptionHowText, false);
  EXPECT_EQ(FindUSCValueProperty(based, kHowTextPropertyAlias)->id, 5001);

  // With both options RuntimeText takes id 1 and HowText 2, so the id of HowText is not fixed and
  // howTextProp (-4) has to record it.
  TUSCObject both = NewObject(kValueBoolean, kSysOptionHowText | kSysOptionRuntimeText);
  EXPECT_EQ(ids(both), (V{{-1, "ValueID"},
                          {-2, "Value"},
                          {-8, "InvalidOutcome"},
                          {1, "RuntimeText"},
                          {-5, "TiedProc"},
                          {2, "HowText"},
                          {-6, "TiedReport"},
                          {-7, "TiedTask"}}));
  EXPECT_EQ(both.valueProps[1].logFlag, 0);
  EXPECT_EQ(GetUSCPropRef(ObjectBlock(both), *FindUSCProperty(both, -4)), 2);
}

TEST(EventsTest, NewObjectsHaveTheFiveEventsWithDefaultCode) {
  TUSCObject obj = NewObject(kValueNumeric);
  std::vector<int> numbers;
  for (const auto& e : obj.events) {
    numbers.push_back(e.eventNumber);
    // A new event already holds its default code and still counts as empty; setting different
    // code, as done below for event 2, ends that.
    EXPECT_EQ(e.code, DefaultEventCode(e.eventNumber));
    EXPECT_TRUE(e.eventText.empty());
    EXPECT_TRUE(IsEventCodeEmpty(e));
  }
  EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2, 4, 5}));
  EXPECT_EQ(obj.events[3].name, "OnHierarchyEnter");
  EXPECT_EQ(FindUSCEvent(obj, 3), nullptr);
  // Number 3 is missing from the object, so there is nothing to set; the call must pass quietly
  // and leave event 2 reachable.
  SetUSCEventCode(obj, 3, "x");
  SetUSCEventCode(obj, 2, "@MESSAGE hi");
  EXPECT_EQ(FindUSCEvent(obj, 2)->code, "@MESSAGE hi");
  EXPECT_FALSE(IsEventCodeEmpty(*FindUSCEvent(obj, 2)));
}

TEST(EventsTest, DefaultCodeTest) {
  const std::string standard(DefaultEventCode(1));
  std::string changed = standard;
  // Index 10 needs a default code of at least 11 characters, with something other than X in that
  // place.
  changed[10] = 'X';
  struct Case {
    uint8_t number;
    std::string code;
    bool isDefault;
  };
  // Blanks and line ends around the default are ignored, but a changed character or another letter
  // case is not. Default code belongs to its event number: that of event 1 is no default for event
  // 0. For event 3 the default is blank.
  const Case kCases[] = {
      {1, standard, true},    {1, "  " + standard + " \r\n", true},
      {1, changed, false},    {1, platform::UpperCase(standard), false},
      {0, standard, false},   {3, "", true},
      {3, " \t", true},       {3, "@REM x", false},
      {6, "anything", false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(IsDefaultEventCode(c.number, c.code), c.isDefault) << c.code;
}

class FolderHost : public platform::HostInfo {
 public:
  explicit FolderHost(std::string folder) : folder_(std::move(folder)) {}
  std::string ProgramFolder() const override { return folder_; }

 private:
  std::string folder_;
};

TEST(BooleanWordsTest, ComeFromTheIniBesideTheHostProgram) {
  testing::TempDir dir;
  FolderHost host(dir.path());
  platform::SetHostInfo(&host);
  EXPECT_EQ(GetBooleanWord(true), "Yes");
  EXPECT_EQ(GetBooleanWord(false), "No");
  // The words are looked up again once the file exists, so the built-in Yes and No of the calls
  // above do not stick. TRUE under [Other] must be passed over, and keys count in either letter
  // case and with blanks around the equals sign.
  dir.Write("KqKB.INI", "[Other]\nTRUE=Wrong\n[boolean_values]\ntrue = Ja\nFALSE=Nein\n");
  TUSCObject obj = NewObject(kValueBoolean);
  // The reset stands before ASSERT_EQ, which leaves the test at once on failure: host is a local,
  // and the global pointer must not outlive it. The names read below are already stored in obj.
  platform::SetHostInfo(nullptr);
  ASSERT_EQ(obj.valueCount, 2);
  EXPECT_EQ(GetUSCValueName(obj, 1), "Ja");
  EXPECT_EQ(GetUSCValueId(obj, 1), 1);
  EXPECT_EQ(GetUSCValueName(obj, 2), "Nein");
  EXPECT_EQ(GetUSCValueId(obj, 2), 2);
}

}  // namespace
}  // namespace kq::kb
