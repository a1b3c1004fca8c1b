// The hierarchy log's records: finding and refilling properties, dropping the
// tail of the log, the value texts and XML type words, and the two display
// requests with their BACK replay.
#include "server/inference/hierarchy_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "server/com/app_loader.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/kb/runtime/engine_thread.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"

namespace kq::inference {
namespace {

using namespace kq::testing;

class HierarchyLogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(app_.status(), com::kLoadOk); }
  // The display test runs code on the engine, so the engine thread is stopped before app_ is
  // destroyed.
  void TearDown() override { kb::StopEngineThread(kq()); }
  tKqinstance& kq() { return app_.kq(); }

  // An entry with a text and a list record, so that dropping it frees both.
  int32_t AddFilledEntry(const std::string& name) {
    // The entry is reached by its position, counted from 1, but the helper returns the serial,
    // because truncation goes by serials and positions change when entries are dropped.
    tHierarchyLogEntry& e = GetHierarchyLog(kq()).entries[AddHierarchyLogEntry(kq()) - 1];
    e.nodeName = name;
    tLoggedProperty& text = FindOrAddLoggedProperty(e, "Note", 0);
    text.type = kLoggedText;
    text.text = std::string(100, 'n');
    tLoggedProperty& list = FindOrAddLoggedProperty(e, "Tags", 1);
    list.type = kLoggedList;
    list.list = {"Light", "Cheap"};
    return e.serial;
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const tHierarchyLogEntry& e : GetHierarchyLog(kq()).entries) names.push_back(e.nodeName);
    return names;
  }

  LoadedApplication app_;
};

TEST_F(HierarchyLogTest, TruncatingDropsTheEntryAndEveryLaterOne) {
  std::vector<int32_t> serials;
  for (const char* name : {"A", "B", "C", "D", "E"}) serials.push_back(AddFilledEntry(name));
  // No entry has the serial: nothing happens.
  TruncateHierarchyLog(kq(), serials.back() + 1);
  TruncateHierarchyLog(kq(), 0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  // The serial is B's. With serials n to n+4 for A to E, dropping from n+1 leaves A alone.
  TruncateHierarchyLog(kq(), serials[1]);
  EXPECT_EQ(Names(), (std::vector<std::string>{"A"}));
  // Serials keep rising after a truncation.
  EXPECT_EQ(AddFilledEntry("F"), serials.back() + 1);
  // A is the first entry, so F goes with it and the log is empty.
  TruncateHierarchyLog(kq(), serials[0]);
  EXPECT_TRUE(Names().empty());
}

TEST_F(HierarchyLogTest, FindOrAddReusesARecordAndEmptiesItsPayload) {
  tHierarchyLogEntry entry;
  tLoggedProperty& note = FindOrAddLoggedProperty(entry, "Note", 1);
  note.type = kLoggedText;
  note.text = "old";
  // The type is not set here; the list alone is enough to see whether its payload is emptied
  // later.
  FindOrAddLoggedProperty(entry, "Tags", 1).list = {"a", "b"};
  // Another value number or another letter case is another record.
  FindOrAddLoggedProperty(entry, "Note", 2);
  FindOrAddLoggedProperty(entry, "note", 1);
  ASSERT_EQ(entry.props.size(), 4u);
  tLoggedProperty& again = FindOrAddLoggedProperty(entry, "Note", 1);
  // The same address shows that the record was reused in place and not replaced by a new one at
  // the end.
  EXPECT_EQ(&again, &entry.props[0]);
  EXPECT_TRUE(again.text.empty());
  EXPECT_TRUE(FindOrAddLoggedProperty(entry, "Tags", 1).list.empty());
  EXPECT_EQ(entry.props.size(), 4u);
  // A name is kept to 40 characters.
  EXPECT_EQ(FindOrAddLoggedProperty(entry, std::string(50, 'x'), 0).name, std::string(40, 'x'));
}

TEST(LoggedValueTextTest, ValuesAndTypeAttributes) {
  // The saved settings are taken before the constructor body changes the locale, and the
  // destructor puts them back, so the comma and the date format do not reach later tests in the
  // same process.
  struct LocaleScope {
    platform::LocaleSettings saved = platform::CurrentLocale();
    LocaleScope() {
      platform::LocaleSettings s;
      s.decimalSeparator = ',';
      s.shortDateFormat = "dd.MM.yyyy";
      platform::SetCurrentLocale(s);
    }
    ~LocaleScope() { platform::SetCurrentLocale(saved); }
  } locale;
  struct Case {
    tLoggedProperty p;
    std::string canonical, local, attribute;
  };
  // Builds a record of the given type and lets the function passed in set just the fields that
  // type uses.
  auto make = [](uint8_t type, auto fill) {
    tLoggedProperty p;
    p.type = type;
    fill(p);
    return p;
  };
  // A row holds the record, its canonical text, its local text and its type attribute. The float
  // 1234.5 with two decimals gives "1234.50", or "1234,50" with the comma. A list gets brackets
  // from two elements on, and the unknown type 9 gives empty text. The attribute ends in a blank,
  // so another can follow it directly.
  const std::vector<Case> cases = {
      {make(kLoggedInt, [](tLoggedProperty& p) { p.intValue = -42; }), "-42", "-42",
       "type=\"int\" "},
      {make(kLoggedFloat,
            [](tLoggedProperty& p) {
              p.number = 1234.5;
              p.decimals = 2;
            }),
       "1234.50", "1234,50", "type=\"float\" "},
      {make(kLoggedBool, [](tLoggedProperty& p) { p.boolValue = true; }), "TRUE", "TRUE",
       "type=\"bool\" "},
      {make(kLoggedDate, [](tLoggedProperty& p) { p.number = 45358; }), "2024-03-07", "07.03.2024",
       "type=\"date\" "},
      {make(kLoggedText, [](tLoggedProperty& p) { p.text = "Alloy"; }), "Alloy", "Alloy",
       "type=\"str\" "},
      {make(kLoggedList, [](tLoggedProperty& p) { p.list = {"a"}; }), "a", "a", "type=\"list\" "},
      {make(kLoggedList,
            [](tLoggedProperty& p) {
              p.list = {"a", "b"};
            }),
       "[a,b]", "[a,b]", "type=\"list\" "},
      {make(kLoggedList, [](tLoggedProperty&) {}), "", "", "type=\"list\" "},
      {make(9, [](tLoggedProperty&) {}), "", "", "type=\"\" "},
  };
  for (const Case& c : cases) {
    std::string text;
    FormatLoggedValue(c.p, true, text);
    EXPECT_EQ(text, c.canonical) << int(c.p.type);
    // Rows with an empty local text are compared in the canonical form alone.
    if (!c.local.empty()) {
      FormatLoggedValue(c.p, false, text);
      EXPECT_EQ(text, c.local) << int(c.p.type);
    }
    LoggedValueTypeAttribute(c.p, text);
    EXPECT_EQ(text, c.attribute) << int(c.p.type);
  }
}

TEST_F(HierarchyLogTest, DisplaysAreAnsweredByTheReplayWhileItLasts) {
  // One OK is recorded and the stack rewound, so the replay holds exactly one answer for the two
  // displays below.
  PushBackStackOK(kq());
  RewindBackStack(kq());
  bool replaying = true;
  // Starts at a value neither display is expected to return, so the checks show that it was set.
  int16_t status = -1;
  PassOutcome pass = RunOnEngine(kq(), [&](tKqinstance& k) {
    status = ShowHierarchyDisplay(k, {0, kFxHierarchy, 0}, &replaying);
    ShowExposedDisplay(k, &replaying);
  });
  EXPECT_EQ(status, 0);
  // The first was answered by the recorded OK; the second caught up.
  EXPECT_FALSE(replaying);
  // The first display was answered without stopping for the client. The second found the replay
  // used up, cleared the flag and stopped, which makes one stop in all.
  ASSERT_EQ(pass.stops.size(), 1u);
  // A search backwards that may match only at position 0 tests whether the stop begins with this
  // word.
  EXPECT_EQ(pass.stops[0].rfind("DISPEXPOSED,", 0), 0u) << pass.stops[0];

  pass = RunOnEngine(kq(),
                     [&](tKqinstance& k) {
                       // Without a replay flag the display goes to the client, whose BACK comes
                       // back as status 5, where the replayed OK gave 0.
                       status = ShowHierarchyDisplay(k, {0, kFxHierarchy, 0}, nullptr);
                     },
                     {"ACTION=BACK"});
  ASSERT_EQ(pass.stops.size(), 1u);
  EXPECT_EQ(pass.stops[0].rfind("DISPCONFIG,", 0), 0u) << pass.stops[0];
  EXPECT_EQ(status, 5);
}

}  // namespace
}  // namespace kq::inference
