// The HOW explanation over records pushed by the recorders, on a small
// application written by our writer: the Loan consultation as golden full and
// brief text, then one table of the line forms (every kind and comparison
// word, blocks, skipped records, phrases the application words itself,
// numbers with decimals, dates, deep levels), and the memory guard.
#include "server/inference/how_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/locale_settings.h"
#include "platform/paths.h"
#include "server/inference/how_records.h"
#include "server/inference/testing.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_object.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/object_writer.h"
#include "tests/support/temp_dir.h"

namespace kq::inference {
namespace {

namespace support = kq::testing;
using support::NewObject;
using support::ObjectSubKind;

// Builds an application with a handful of objects, pushes HOW records straight into its instance
// without running any inference, and compares what BuildHowText returns with exact strings. The
// records collect in the instance in the order they are pushed, and that order together with each
// record's level decides indentation, opening words and where a block ends. For this reason the
// tables free the records before each case. Most tests explain the records alone; the held-values
// test also gives the items values, because there the text depends on both. The guard tests
// redirect the drive root so that the error log can be read back.
enum : int32_t {
  kIncome = 200,      // numeric, no decimals
  kJobTitle = 201,    // Engineer 70001, Teacher 70002
  kEmployment = 202,  // Employed 11, Self-employed 12, Unemployed 13
  kLoan = 203,        // Approve 1, Decline 2
  kColours = 204,     // multi-select Red 1, Green 2, Blue 3
  kAmount = 205,      // numeric, 2 decimals
  kStart = 206,       // date
  kAdvice = 207,      // "Our advice"; Buy 1 "buy now", Wait 2 (blank HOW text)
  kMissing = 999,
};

// Value ids need to be unique only within one object: kApprove, kRed and kBuy are all 1. The Job
// Title ids are above 65535, so they come out right only if the full 32-bit id is kept from the
// record to the text.
enum : int32_t {
  kEngineer = 70001,
  kTeacher = 70002,
  kEmployed = 11,
  kSelfEmployed = 12,
  kUnemployed = 13,
  kApprove = 1,
  kRed = 1,
  kGreen = 2,
  kBlue = 3,
  kBuy = 1,
  kWait = 2,
};

// A date is a count of days from 30 December 1899, and 1 January 2024 is day 45292. Adding 30 days
// for the rest of January, 29 for February and 15 for March gives 45366.
constexpr double kMarch15th2024 = 45366;

kb::TItemId Id(int32_t id) {
  return {0, id, 0};
}

// The caller chooses the value ids because HOW records refer to values by id; the names come back
// only when the text is built.
kb::TUSCObject List(const std::string& name, std::vector<std::pair<std::string, int32_t>> values) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  for (const auto& [value, id] : values) kb::AddUSCValue(obj, value, id);
  return obj;
}

// Set up by hand instead of through NewObject, since the object needs kSysOptionHowText to have a
// HOW text property on its values. The text set on property -2 stands in the explanation where the
// object name would, so lines begin with "Our advice" and not "Advice".
kb::TUSCObject Advice() {
  kb::TUSCObject obj;
  kb::ClearUSCObject(obj);
  obj.name = "Advice";
  kb::CreateSystemProperties(obj, kb::kValueList, kb::kSysOptionHowText, false);
  kb::SetUSCString(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, -2), "Our advice");
  // Looked up before the values are added and used after, so this relies on AddUSCValue leaving
  // the object's properties where they are.
  kb::TUSCProperty& how = *kb::FindUSCValueProperty(obj, kb::kHowTextPropertyAlias);
  // The returned number, not the id kBuy, is what GetUSCValueRecord takes to reach the value's
  // record.
  const int32_t buy = kb::AddUSCValue(obj, "Buy", kBuy);
  const int32_t wait = kb::AddUSCValue(obj, "Wait", kWait);
  kb::SetUSCString(kb::GetUSCValueRecord(obj, buy), how, "buy now");
  // A text of blanks only counts as no wording: the line for this value falls back to its name,
  // "Our advice is Wait".
  kb::SetUSCString(kb::GetUSCValueRecord(obj, wait), how, "   ");
  return obj;
}

// Adds the objects to the shared item table application, which brings the procedure, dialog,
// report and grid (the kFx ids) that some rows record.
support::ApplicationWriter LoanApplication() {
  support::ApplicationWriter app = support::ItemTableApplication();
  auto add = [&](int32_t id, const kb::TUSCObject& obj, uint16_t subKind) {
    app.AddBlock(id, kb::kBlockObject, obj.name, support::ObjectRecordBytes(obj), subKind);
  };
  const uint16_t list = ObjectSubKind(kb::kValueList);
  add(kIncome, NewObject("Income", kb::kValueNumeric), ObjectSubKind(kb::kValueNumeric));
  add(kJobTitle, List("Job Title", {{"Engineer", kEngineer}, {"Teacher", kTeacher}}), list);
  add(kEmployment,
      List(
          "Employment",
          {{"Employed", kEmployed}, {"Self-employed", kSelfEmployed}, {"Unemployed", kUnemployed}}),
      list);
  add(kLoan, List("Loan", {{"Approve", kApprove}, {"Decline", 2}}), list);
  kb::TUSCObject colours = List("Colours", {{"Red", kRed}, {"Green", kGreen}, {"Blue", kBlue}});
  // Multi-select is stated twice, as a property of the object and in the block's sub kind below;
  // keep the two in step.
  support::SetObjectBool(colours, kb::kPropMultiSelect, true);
  add(kColours, colours, ObjectSubKind(kb::kValueList, true));
  kb::TUSCObject amount = NewObject("Amount", kb::kValueNumeric);
  // Two decimals make 12.5 print as 12.50, while Income, left as NewObject makes it, prints
  // 30000.4 as 30000.
  kb::SetUSCInt(kb::ObjectBlock(amount), *kb::FindUSCProperty(amount, kb::kPropDecPlaces), 2);
  add(kAmount, amount, ObjectSubKind(kb::kValueNumeric));
  add(kStart, NewObject("Start", kb::kValueDate), ObjectSubKind(kb::kValueDate));
  add(kAdvice, Advice(), list);
  return app;
}

// A value-list branch of a tree.
kb::TTreeBranch ListBranch(std::vector<int32_t> ids) {
  kb::TTreeBranch b;
  b.conditionKind = 3;
  b.conditionValues = std::move(ids);
  return b;
}

// Keeps the ids in the order given and leaves the names empty. The mode is not set here, so a
// caller that assigns the list to an item must set kValueListIds itself.
kb::TValueList Values(std::vector<int32_t> ids) {
  kb::TValueList list;
  for (int32_t id : ids) list.entries.push_back({id, "", 0});
  return list;
}

// The recording of the Loan consultation: Income >= 30000 holds, Employment
// is inferred one level down from Job Title, and the outcome is Approve.
void RecordLoan(tKqinstance& kq) {
  // The argument after the item is the level. Employment's own steps sit at level 1 and are pushed
  // before the level 0 test that uses Employment, which is why they appear indented above it.
  RecordHowNumberTest(kq, Id(kIncome), 0, kb::kCompareGreaterEqual, 30000);
  RecordHowBranchValues(kq, Id(kJobTitle), 1, ListBranch({kEngineer}), kb::kCompareEqual);
  RecordHowOutcomeValue(kq, Id(kEmployment), 1, kEmployed);
  RecordHowBranchValues(kq, Id(kEmployment), 0, ListBranch({kEmployed, kSelfEmployed}),
                        kb::kCompareEqual);
  RecordHowOutcomeValue(kq, Id(kLoan), 0, kApprove);
}

// The leading colons are needed: inside kq the plain name testing finds a namespace of this
// program before GoogleTest's. The fixture swaps in default locale settings so that the expected
// dates and decimals do not depend on the machine, and puts the old ones back afterwards.
class HowTextTest : public ::testing::Test {
 protected:
  HowTextTest() : loaded_(LoanApplication()) {
    savedLocale_ = platform::CurrentLocale();
    platform::SetCurrentLocale(platform::LocaleSettings{});
  }
  ~HowTextTest() override { platform::SetCurrentLocale(savedLocale_); }

  tKqinstance& kq() { return loaded_.kq(); }

  std::string Text(bool brief) {
    // Seeded with a word so that a build which left the string alone would show up; with no
    // records the result must be empty, not "unchanged".
    std::string text = "unchanged";
    BuildHowText(kq(), brief, text, HowRecordsShown::kEvery);
    return text;
  }

  support::LoadedApplication loaded_;
  platform::LocaleSettings savedLocale_;
};

TEST_F(HowTextTest, LoanConsultationFullAndBrief) {
  ASSERT_EQ(loaded_.status(), 0);
  RecordLoan(kq());
  const std::string expected =
      "Given that Income >= 30000\r\n"
      "     Given that Job Title is Engineer\r\n"
      "     The outcome of Employment is Employed\r\n"
      "And Employment is Employed or Self-employed\r\n"
      "The outcome of Loan is Approve";
  EXPECT_EQ(Text(false), expected);
  // None of these steps is one that the brief form leaves out.
  EXPECT_EQ(Text(true), expected);
  // Building reads the records without changing them.
  EXPECT_EQ(HowRecords(kq()).size(), 5u);
  EXPECT_EQ(Text(false), expected);
}

// Explaining only what the run holds: an outcome whose value was replaced
// after it was recorded goes with the steps that led to it, a replaced
// sub-goal only with its own steps; outcomes still held stay.
TEST_F(HowTextTest, HeldValuesLeaveOutReplacedOutcomesWithTheirSteps) {
  ASSERT_EQ(loaded_.status(), 0);
  auto ref = [&](int32_t id) {
    kb::TItemRef r;
    EXPECT_TRUE(kb::FindItemById(kq(), Id(id), r));
    return r;
  };
  auto select = [&](int32_t id, int32_t valueId) {
    // Chooses by id, with an empty name. On the single-choice lists this replaces the value; on
    // Colours it adds to the selection.
    kb::SetUSCValue(kq(), ref(id), {}, valueId, true, nullptr);
  };
  const std::string loan =
      "Given that Income >= 30000\r\n"
      "     Given that Job Title is Engineer\r\n"
      "     The outcome of Employment is Employed\r\n"
      "And Employment is Employed or Self-employed\r\n"
      "The outcome of Loan is Approve";
  const std::string amount = "The outcome of Amount is 1234.50";
  const std::string colours = "The outcome of Colours is Red And Blue";
  // Each change breaks one recorded outcome. Answering Loan with Decline drops all five loan
  // lines, the nested Employment block included. Changing Employment drops only its two level 1
  // lines; the level 0 test "Employment is Employed or Self-employed" stays although it no longer
  // holds, because tests are not compared with the held values, only outcomes are.
  const struct {
    const char* what;
    std::function<void()> change;
    std::string expected;
  } cases[] = {
      {"every outcome held", [] {}, loan + "\r\n" + amount + "\r\n" + colours},
      {"the goal answered otherwise", [&] { select(kLoan, 2); }, amount + "\r\n" + colours},
      {"a sub-goal answered otherwise", [&] { select(kEmployment, kUnemployed); },
       "Given that Income >= 30000\r\n"
       "And Employment is Employed or Self-employed\r\n"
       "The outcome of Loan is Approve\r\n" +
           amount + "\r\n" + colours},
      {"a number replaced", [&] { kb::SetNumericValue(kq(), ref(kAmount), true, false, 99); },
       loan + "\r\n" + colours},
      {"a selection grown", [&] { select(kColours, kGreen); }, loan + "\r\n" + amount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases share one application, so records and values are set up afresh each time to undo
    // the previous change.
    FreeHowRecords(kq());
    RecordLoan(kq());
    RecordHowOutcomeNumber(kq(), Id(kAmount), 0, 1234.5);
    // No colour has id 77. It is left out of the text and does not count against the outcome,
    // which still matches a selection of Red and Blue. Adding Green does break the match: the held
    // selection must equal the recorded one, not just contain it.
    RecordHowOutcomeValues(kq(), Id(kColours), 0, {{kRed, 0}, {kBlue, 0}, {77, 0}});
    select(kEmployment, kEmployed);
    select(kLoan, kApprove);
    kb::SetNumericValue(kq(), ref(kAmount), true, false, 1234.5);
    kb::TValueList held = Values({kRed, kBlue});
    held.mode = kb::kValueListIds;
    kb::AssignUSCValues(kq(), ref(kColours), held, true);
    c.change();
    std::string text = "unchanged";
    BuildHowText(kq(), false, text, HowRecordsShown::kHeldValues);
    EXPECT_EQ(text, c.expected);
    // Every record stays; only the text leaves the replaced ones out.
    EXPECT_EQ(HowRecords(kq()).size(), 7u);
  }
}

struct Row {
  const char* what;
  std::function<void(tKqinstance&)> record;
  std::string full;
  std::string brief;  // "=" for the same as full
};

// Rules the expected texts share: five spaces per level, "Given that" for the first step of a
// block, "And" for later steps at that level. An outcome closes the block, and so does returning
// to a shallower level; going deeper leaves the outer block open.
std::vector<Row> Rows() {
  using K = tKqinstance;
  const std::string deepIndent(200, ' ');
  return {
      {"no records: empty text", [](K&) {}, "", "="},
      {"the next goal at the outcome's level starts a new block",
       [](K& kq) {
         RecordHowOutcomeValue(kq, Id(kLoan), 0, kApprove);
         RecordHowNumberTest(kq, Id(kIncome), 0, kb::kCompareLess, 100);
         RecordHowNumberTest(kq, Id(kIncome), 0, kb::kCompareGreater, 10);
       },
       "The outcome of Loan is Approve\r\nGiven that Income < 100\r\nAnd Income > 10", "="},
      {"a deeper block ends when the walk returns",
       [](K& kq) {
         RecordHowNumberTest(kq, Id(kIncome), 1, kb::kCompareLess, 1);
         RecordHowNumberTest(kq, Id(kIncome), 0, kb::kCompareLess, 2);
         RecordHowNumberTest(kq, Id(kIncome), 1, kb::kCompareLess, 3);
       },
       "     Given that Income < 1\r\nGiven that Income < 2\r\n     Given that Income < 3", "="},
      {"a condition without values",
       [](K& kq) { RecordHowCondition(kq, Id(kColours), Values({}), 0, false, 4); },
       "Given that Colours is equal to <None>", "="},
      {"condition words",
       [](K& kq) {
         // The last argument picks the wording (4 equal, 7 sub-set, 8 super-set, 9 overlaps, 3 a
         // plain "is") and the flag before it adds "Not". Values keep the order given, so Blue
         // comes before Red. Unknown ids are skipped, yet a list of nothing but unknown ids does
         // not become "<None>" as an empty list does.
         RecordHowCondition(kq, Id(kColours), Values({kBlue, kRed}), 0, false, 4);
         RecordHowCondition(kq, Id(kColours), Values({kRed, 77, kBlue}), 0, true, 7);
         RecordHowCondition(kq, Id(kColours), Values({kGreen}), 0, false, 8);
         RecordHowCondition(kq, Id(kColours), Values({kGreen}), 0, true, 9);
         RecordHowCondition(kq, Id(kColours), Values({kGreen}), 0, false, 3);
         RecordHowCondition(kq, Id(kColours), Values({77}), 0, false, 4);
       },
       "Given that Colours is equal to Blue And Red\r\n"
       "And Colours is Not a sub-set of Red And Blue\r\n"
       "And Colours is a super-set of Green\r\n"
       "And Colours is Not overlaps Green\r\n"
       "And Colours is Green\r\n"
       "And Colours is equal to",
       "="},
      {"brief leaves out processed, executed and displayed, and their levels",
       [](K& kq) {
         // In the full text Income continues the level 0 block with "And". In the brief text the
         // records before it are gone and opened no block, so the same step starts with "Given
         // that".
         RecordHowProcessed(kq, Id(kIncome), 0);
         RecordHowExecuted(kq, Id(support::kFxProcedure), 1);
         RecordHowDisplayed(kq, Id(support::kFxDialog), 0);
         RecordHowDisplayed(kq, Id(support::kFxReport), 2);
         RecordHowNumberTest(kq, Id(kIncome), 0, kb::kCompareGreaterEqual, 30000);
       },
       "Given that Income has been processed\r\n"
       "     Given that Recalculate has been executed\r\n"
       "And Order has been displayed\r\n"
       "          Given that Summary has been displayed\r\n"
       "And Income >= 30000",
       "Given that Income >= 30000"},
      {"records of a missing item, a non-object or an unknown kind give no line",
       [](K& kq) {
         RecordHowNumberTest(kq, Id(kMissing), 0, kb::kCompareLess, 1);
         RecordHowNumberTest(kq, Id(support::kFxGrid), 0, kb::kCompareLess, 1);
         RecordHowOutcomeNumber(kq, Id(support::kFxProcedure), 0, 1);
         RecordHowExecuted(kq, Id(kMissing), 0);
         // Kinds 14 and 0 have no line form. The closing Income test still reads "Given that",
         // which shows that skipped records do not open a block either.
         PushHowRecord(kq, 0, Id(kIncome), 14, {}, 0);
         PushHowRecord(kq, 0, Id(kIncome), 0, {}, 0);
         RecordHowNumberTest(kq, Id(kIncome), 0, kb::kCompareLess, 1);
       },
       "Given that Income < 1", "="},
      {"value branches, any-branches and their negations",
       [](K& kq) {
         RecordHowBranchValues(kq, Id(kEmployment), 0, ListBranch({kUnemployed, 77, kEmployed}),
                               kb::kCompareEqual);
         RecordHowBranchValues(kq, Id(kEmployment), 0, ListBranch({kEmployed}),
                               kb::kCompareNotEqual);
         // The default-made branch in the middle is the "any" branch. Its text lists the values
         // that no other branch names: of ids 11, 12 and 13, the branches take 11 and 13, leaving
         // Self-employed.
         kb::TTreeNode node;
         node.branches.push_back(ListBranch({kEmployed}));
         node.branches.push_back(kb::TTreeBranch{});
         node.branches.push_back(ListBranch({kUnemployed}));
         RecordHowOtherwise(kq, Id(kEmployment), 0, node, kb::kCompareEqual);
         RecordHowOtherwise(kq, Id(kEmployment), 0, node, kb::kCompareNotEqual);
         RecordHowBranchValues(kq, Id(kEmployment), 0, ListBranch({77}), kb::kCompareEqual);
       },
       "Given that Employment is Unemployed or Employed\r\n"
       "And Employment is Not Employed\r\n"
       "And Employment is Self-employed\r\n"
       "And Employment is Not Self-employed\r\n"
       "And Employment ",
       "="},
      {"comparisons with another object",
       [](K& kq) {
         RecordHowItemEqual(kq, Id(kEmployment), 0, Id(kJobTitle), kb::kCompareEqual);
         RecordHowItemEqual(kq, Id(kEmployment), 0, Id(kJobTitle), kb::kCompareNotEqual);
         RecordHowItemCompare(kq, Id(kIncome), 0, Id(kAmount), kb::kCompareGreater);
       },
       "Given that Employment is equal to \r\n"
       "And Employment is Not equal to \r\n"
       "And Income > ",
       "="},
      {"every operator word, numbers with the item's decimals",
       [](K& kq) {
         // Relies on the six operators being consecutive numbers in the order <, >=, <=, >, =, <>,
         // which is the order of the expected lines.
         for (uint8_t op = kb::kCompareLess; op <= kb::kCompareNotEqual; ++op)
           RecordHowNumberTest(kq, Id(kIncome), 0, op, 30000.4);
         RecordHowNumberTest(kq, Id(kAmount), 0, kb::kCompareEqual, 12.5);
         RecordHowNumberTest(kq, Id(kAmount), 0, kb::kCompareEqual, -0.126);
         // Operator 9 lies outside that range, so its word is empty and two blanks remain between
         // name and number.
         RecordHowNumberTest(kq, Id(kAmount), 0, 9, 1);
       },
       "Given that Income < 30000\r\n"
       "And Income >= 30000\r\n"
       "And Income <= 30000\r\n"
       "And Income > 30000\r\n"
       "And Income = 30000\r\n"
       "And Income <> 30000\r\n"
       "And Amount = 12.50\r\n"
       "And Amount = -0.13\r\n"
       "And Amount  1.00",
       "="},
      {"dates in the short date format",
       [](K& kq) {
         RecordHowDateTest(kq, Id(kStart), 0, kb::kCompareLessEqual, kMarch15th2024);
         // The fraction 0.75 is a time of day, 18:00, and does not appear in the text.
         RecordHowOutcomeDate(kq, Id(kStart), 0, kMarch15th2024 + 0.75);
       },
       "Given that Start <= 15/03/2024\r\nThe outcome of Start is 15/03/2024", "="},
      {"outcomes of every kind",
       [](K& kq) {
         // Unlike a condition, an outcome lists its values in the object's own order and each one
         // once: Blue, Red, Blue, 77 becomes "Red And Blue".
         RecordHowOutcomeValues(kq, Id(kColours), 0, {{kBlue, 0}, {kRed, 0}, {kBlue, 0}, {77, 0}});
         RecordHowOutcomeNumber(kq, Id(kAmount), 0, 1234.5);
         RecordHowOutcomeNumber(kq, Id(kIncome), 0, 45000);
         RecordHowOutcomeValue(kq, Id(kLoan), 0, 77);
         RecordHowOutcomeValues(kq, Id(kColours), 0, {});
       },
       "The outcome of Colours is Red And Blue\r\n"
       "The outcome of Amount is 1234.50\r\n"
       "The outcome of Income is 45000\r\n"
       "The outcome of Loan \r\n"
       "The outcome of Colours is ",
       "="},
      {"the application's own wording of objects and values",
       [](K& kq) {
         RecordHowBranchValues(kq, Id(kAdvice), 0, ListBranch({kWait, kBuy}), kb::kCompareEqual);
         // A value with its own HOW text replaces the whole "The outcome of ... is" phrase, giving
         // "Our advice buy now". Inside a condition it only takes the place of the value name.
         RecordHowOutcomeValue(kq, Id(kAdvice), 0, kBuy);
         RecordHowOutcomeValue(kq, Id(kAdvice), 0, kWait);
       },
       "Given that Our advice is Wait or buy now\r\nOur advice buy now\r\nOur advice is Wait", "="},
      {"deep levels: indentation, and one block table entry beyond level 29",
       [](K& kq) {
         // Levels 40 and 31 indent by 200 and 155 blanks but share one block entry. The step at 40
         // opens it, so the one at 31 reads "And", where separate entries would give "Given that".
         RecordHowNumberTest(kq, Id(kIncome), 40, kb::kCompareLess, 1);
         RecordHowNumberTest(kq, Id(kIncome), 31, kb::kCompareLess, 2);
       },
       deepIndent + "Given that Income < 1\r\n" + std::string(155, ' ') + "And Income < 2", "="},
      {"a line is cut at 1024 characters",
       [](K& kq) { RecordHowNumberTest(kq, Id(kIncome), 300, kb::kCompareLess, 1); },
       std::string(1024, ' '), "="},
  };
}

TEST_F(HowTextTest, LineForms) {
  ASSERT_EQ(loaded_.status(), 0);
  for (const Row& row : Rows()) {
    FreeHowRecords(kq());
    row.record(kq());
    EXPECT_EQ(Text(false), row.full) << row.what;
    EXPECT_EQ(Text(true), row.brief == "=" ? row.full : row.brief) << row.what << " (brief)";
  }
}

TEST_F(HowTextTest, ALongLineOfValuesIsCut) {
  // Repeated ids are not merged in a branch, so 300 of them would need over 5000 characters, well
  // past kHowLineMax.
  std::vector<int32_t> ids(300, kSelfEmployed);
  RecordHowBranchValues(kq(), Id(kEmployment), 0, ListBranch(ids), kb::kCompareEqual);
  const std::string text = Text(false);
  ASSERT_EQ(text.size(), kHowLineMax);
  EXPECT_EQ(text.substr(0, 41), "Given that Employment is Self-employed or");
}

// The guard on the number of records, lowered so that it is quick to reach.
class HowRecordGuardTest : public HowTextTest {
 protected:
  // The base constructor has already loaded the application, so only what is logged after this
  // point lands in the temporary folder. The destructor restores the root before logDir_ is
  // destroyed.
  HowRecordGuardTest() {
    savedRoot_ = platform::DriveRoot();
    platform::SetDriveRoot(logDir_.path());
  }
  ~HowRecordGuardTest() override { platform::SetDriveRoot(savedRoot_); }

  // Gives an empty string when no log was written. Binary mode keeps the "\r\n" that the test
  // compares.
  std::string ErrorLog() {
    std::ifstream f(logDir_.File("KqKB.log"), std::ios::binary);
    std::stringstream content;
    content << f.rdbuf();
    return content.str();
  }

  support::TempDir logDir_;
  std::string savedRoot_;
};

TEST_F(HowRecordGuardTest, StepsBeyondTheGuardAreDroppedAndLoggedOnce) {
  testing::ScopedHowRecordLimit limit(3);
  FreeHowRecords(kq());
  // Steps 1 to 3 fill the list; 4 and 5 are both dropped, but only the first drop writes a log
  // line.
  for (int i = 1; i <= 5; ++i) RecordHowNumberTest(kq(), Id(kIncome), 0, kb::kCompareLess, i);
  EXPECT_EQ(HowRecords(kq()).size(), 3u);
  EXPECT_EQ(Text(false), "Given that Income < 1\r\nAnd Income < 2\r\nAnd Income < 3");
  const std::string line = "HOW records full: further steps are not explained (3 records)\r\n";
  EXPECT_EQ(ErrorLog(), line);

  // Freed on reset: recording starts again, and a full list is told again.
  FreeHowRecords(kq());
  // Four steps are just enough to overflow once more. Freeing the records also resets the "already
  // told" state but leaves the log file alone, so the same line is there twice.
  for (int i = 1; i <= 4; ++i) RecordHowNumberTest(kq(), Id(kIncome), 0, kb::kCompareLess, i);
  EXPECT_EQ(HowRecords(kq()).size(), 3u);
  EXPECT_EQ(ErrorLog(), line + line);
}

}  // namespace
}  // namespace kq::inference
