// The memo of constraint-procedure outcomes: used only for procedures that
// run on their variables alone, and never visible in the marks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/inference/testing.h"
#include "server/inference/valid_values.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/store/procedure_record.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/basic_compile.h"
#include "server/proclang/basic_purity.h"
#include "tests/support/block_writer.h"
#include "tests/support/config_generator.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/network_writer.h"
#include "tests/support/object_writer.h"
#include "tests/support/valid_values_fixtures.h"

namespace kq::testing {
namespace {

// These numbers are both the block ids in the written file and the item ids used for lookups, so
// they must stay distinct.
enum : int32_t { kColour = 71, kMaterial = 72, kMode = 73, kRule = 74, kStrict = 75 };

// Ids count from 1 in list order, and the tests rely on that: Red, Carbon and On are each 1, Blue,
// Steel and Off each 2.
kb::TUSCObject NamedList(const std::string& name, const std::vector<std::string>& values) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  int32_t id = 1;
  for (const std::string& v : values) kb::AddUSCValue(obj, v, id++);
  return obj;
}

// An empty constraintItems makes a plain procedure, which other code can call but which constrains
// nothing. A filled list sets the constraint flag and ties the listed items together.
void AddProcedure(ApplicationWriter& app, int32_t id, const std::string& name,
                  const std::vector<int32_t>& constraintItems, const std::string& source) {
  kb::tCommands p;
  p.name = name;
  p.kind = kb::kProcedureBasic;
  p.constraintFlag = constraintItems.empty() ? 0 : 1;
  for (int32_t item : constraintItems) p.constraintItems.push_back({0, item, 0});
  p.source = source;
  app.AddBlock(id, kb::kBlockProcedure, p.name, ProcedureBytes(p), constraintItems.empty() ? 0 : 4);
}

// Colour and Material constrained by Rule, whose body is `body` after
// "RETURN 1"; Strict (a plain procedure) answers 1 when Mode is On.
AppFileWriter RuleApplication(const std::string& body) {
  ApplicationWriter app;
  AddObjectBlock(app, kColour, NamedList("Colour", {"Red", "Blue"}));
  AddObjectBlock(app, kMaterial, NamedList("Material", {"Carbon", "Steel"}));
  AddObjectBlock(app, kMode, NamedList("Mode", {"On", "Off"}));
  // RETURN sets the result without leaving the function. Strict therefore starts from 0 and a
  // later RETURN 1 replaces it, just as a body given to Rule can turn its leading RETURN 1 into 0.
  AddProcedure(app, kStrict, "Strict", {},
               "FUNCTION ():N\r\nRETURN 0\r\nIF Mode = \"On\" THEN\r\nRETURN 1\r\nENDIF\r\n");
  AddProcedure(app, kRule, "Rule", {kColour, kMaterial}, "FUNCTION ():N\r\nRETURN 1\r\n" + body);
  return app.Build();
}

// The value is chosen by its id. A missing item fails the test but ends only this helper, so the
// caller carries on.
void Answer(tKqinstance& kq, int32_t item, int32_t id) {
  kb::TItemRef ref;
  ASSERT_TRUE(kb::FindItemById(kq, {0, item, 0}, ref));
  kb::SetUSCValue(kq, ref, "", id, true, nullptr);
}

// Real runs of Rule during one computation of Colour's group, and the
// invalid values of Material afterwards.
size_t ComputeCountingRuns(tKqinstance& kq, std::vector<int32_t>* materialInvalid = nullptr) {
  // The observer reports real runs only, so an outcome taken from the memo leaves the count
  // unchanged. Zero runs means that every outcome needed came from the memo.
  size_t runs = 0;
  inference::testing::ScopedConstraintRunObserver observer(
      [&](tKqinstance&, const kb::TItemId&) { ++runs; });
  // Colour is the only goal. Material gets its marks because Rule names both items, which is why
  // its invalid values can be read afterwards.
  kb::TItemIdList goals{{0, kColour, 0}};
  inference::ComputeValidValues(kq, {}, nullptr, &goals);
  if (materialInvalid) *materialInvalid = InvalidValueIds(kq, kMaterial);
  return runs;
}

// On false, pure is left as it was, so callers must check the result first. Compiling comes before
// the purity test because that test reads the tokenised form.
bool Compiled(tKqinstance& kq, int32_t id, bool& pure) {
  kb::tCommands* p = kb::GetProcedureById(kq, {0, id, 0});
  if (!p || !proclang::CompileProcedureRecord(kq, *p)) return false;
  pure = proclang::RunsOnVariablesAlone(*p->tokenisation);
  return true;
}

// What counts as running on its variables alone, read from the compiled form.
TEST(ProcedureMemoTest, PurityFromTheCompiledForm) {
  // The bodies are compiled but never run, so it doesn't matter whether their conditions can hold.
  // Built-ins such as Len, UCase and Abs keep a rule pure. Calling another procedure, assigning an
  // item, or using Rnd, Now or Format does not.
  struct Case {
    const char* body;
    bool pure;
  } cases[] = {
      {"IF Colour = \"Red\" AND Material = \"Carbon\" THEN\r\nRETURN 0\r\nENDIF\r\n", true},
      {"IF Len(UCase(Colour)) + Abs(-1) > 9 THEN\r\nRETURN 0\r\nENDIF\r\n", true},
      {"IF Colour = \"Red\" AND Strict(1) = 1 THEN\r\nRETURN 0\r\nENDIF\r\n", false},
      {"Mode = \"On\"\r\nIF Colour = \"Red\" THEN\r\nRETURN 0\r\nENDIF\r\n", false},
      {"IF Rnd() > 2 THEN\r\nRETURN 0\r\nENDIF\r\n", false},
      {"IF Now() < 0 THEN\r\nRETURN 0\r\nENDIF\r\n", false},
      {"IF Format(1, \"0.0\") = \"x\" THEN\r\nRETURN 0\r\nENDIF\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    LoadedApplication app(RuleApplication(c.body));
    ASSERT_EQ(app.status(), 0);
    bool pure = false;
    ASSERT_TRUE(Compiled(app.kq(), kRule, pure));
    EXPECT_EQ(pure, c.pure);
  }
}

// A pure rule is answered from the memo when the same combinations come
// again; one that calls a procedure reading Mode runs every time, and a
// change of Mode shows in the marks.
TEST(ProcedureMemoTest, OnlyPureProceduresAreAnsweredFromTheMemo) {
  {
    LoadedApplication app(
        RuleApplication("IF Colour = \"Red\" AND Material = \"Carbon\" THEN\r\nRETURN 0\r\n"
                        "ENDIF\r\n"));
    ASSERT_EQ(app.status(), 0);
    tKqinstance& kq = app.kq();
    Answer(kq, kColour, 1);
    std::vector<int32_t> invalid;
    // Nothing has been computed in this application yet, so the rule has to run. With Colour Red
    // it returns 0 for Carbon, which makes Material's value 1 invalid and leaves Steel.
    EXPECT_GT(ComputeCountingRuns(kq, &invalid), 0u);
    EXPECT_EQ(invalid, std::vector<int32_t>{1});
    // The same answers ask for the same combinations, so no run is needed, yet the marks must come
    // out as before.
    EXPECT_EQ(ComputeCountingRuns(kq, &invalid), 0u);
    EXPECT_EQ(invalid, std::vector<int32_t>{1});
    {
      // With the memo switched off the rule runs again although its outcomes were already known,
      // and the marks still agree.
      inference::testing::ScopedProcedureMemo off(false);
      EXPECT_GT(ComputeCountingRuns(kq, &invalid), 0u);
      EXPECT_EQ(invalid, std::vector<int32_t>{1});
    }
  }
  {
    LoadedApplication app(RuleApplication(
        "IF Colour = \"Red\" AND Material = \"Carbon\" AND Strict(1) = 1 THEN\r\nRETURN 0\r\n"
        "ENDIF\r\n"));
    ASSERT_EQ(app.status(), 0);
    tKqinstance& kq = app.kq();
    Answer(kq, kColour, 1);
    std::vector<int32_t> invalid;
    const size_t first = ComputeCountingRuns(kq, &invalid);
    EXPECT_GT(first, 0u);
    // Mode has no answer yet, so Strict gives 0, the condition fails and Rule keeps its 1. Nothing
    // is ruled out.
    EXPECT_TRUE(invalid.empty());
    // The count must equal the first one, not merely exceed zero: a smaller number would mean that
    // some outcomes were remembered.
    EXPECT_EQ(ComputeCountingRuns(kq, &invalid), first);
    // Neither Colour nor Material changes here, only Mode, which Rule sees through Strict alone.
    // Outcomes remembered from before would keep Carbon valid, whereas a fresh run returns 0 for
    // Red with Carbon.
    Answer(kq, kMode, 1);
    EXPECT_GT(ComputeCountingRuns(kq, &invalid), 0u);
    EXPECT_EQ(invalid, std::vector<int32_t>{1});
  }
  {
    // Assigning an item: runs every time.
    LoadedApplication app(RuleApplication(
        "Mode = \"On\"\r\nIF Colour = \"Red\" AND Material = \"Carbon\" THEN\r\nRETURN 0\r\n"
        "ENDIF\r\n"));
    ASSERT_EQ(app.status(), 0);
    tKqinstance& kq = app.kq();
    Answer(kq, kColour, 1);
    const size_t first = ComputeCountingRuns(kq);
    EXPECT_GT(first, 0u);
    // Skipping a run would also skip its assignment to Mode, so the second computation must run
    // the rule as often as the first.
    EXPECT_EQ(ComputeCountingRuns(kq), first);
  }
}

// Generated configurators with constraint procedures: every group's marks
// are the same with and without the memo, answer after answer.
TEST(ProcedureMemoTest, MarksAreTheSameWithAndWithoutTheMemo) {
  for (uint32_t seed : {3u, 11u, 29u}) {
    SCOPED_TRACE(seed);
    ConfiguratorOptions o;
    o.seed = seed;
    o.attributes = 30;
    o.maxValues = 5;
    o.treeShare = 0.2;
    o.tableShare = 0.1;
    o.procedures = 6;
    o.answers = 6;
    const ConfiguratorModel m = GenerateConfigurator(o);
    auto marksOf = [&](bool memo) {
      // The switch is set before the application is loaded and lasts until the lambda returns, so
      // a whole sequence of answers runs in one mode on a fresh instance.
      inference::testing::ScopedProcedureMemo scope(memo);
      LoadedApplication app(ConfiguratorApplication(m));
      // This can't be an ASSERT, which needs a function returning void, and the lambda returns the
      // marks.
      EXPECT_EQ(app.status(), 0);
      tKqinstance& kq = app.kq();
      kb::TItemIdList all;
      for (const ConfigAttribute& a : m.attributes) all.push_back({0, a.itemId, 0});
      std::vector<std::vector<std::vector<uint8_t>>> marks;
      inference::testing::ScopedGroupMarksObserver observer(
          [&](tKqinstance&, const inference::testing::GroupMarks& g) {
            // Only the states are kept, one row per value in entry order. The two runs are thus
            // compared by position, with group boundaries preserved but not item or value ids.
            std::vector<std::vector<uint8_t>> group;
            for (const auto& e : g.entries)
              for (const auto& v : e.values) group.push_back(v.states);
            marks.push_back(std::move(group));
          });
      inference::ComputeValidValues(kq, {}, nullptr, &all);
      for (const ConfigAnswer& answer : m.answers) {
        ApplyConfigAnswer(kq, m, answer);
        const ConfigAttribute& a = m.attributes[static_cast<size_t>(answer.attribute)];
        // Each answer is followed by a computation for its attribute alone and then one for all
        // attributes, so outcomes remembered in one call can be used in the next.
        inference::ComputeValidValues(kq, {0, a.itemId, 0}, nullptr, nullptr);
        inference::ComputeValidValues(kq, {}, nullptr, &all);
      }
      return marks;
    };
    const auto with = marksOf(true);
    // Two empty results would compare equal, so this makes sure that the observer saw some groups.
    EXPECT_FALSE(with.empty());
    EXPECT_EQ(with, marksOf(false));
  }
}

}  // namespace
}  // namespace kq::testing
