// Goal-driven evaluation over small applications written by our writer: the
// Loan example and its HOW records, knowledge cycles, the edge cases of the
// tree walk, of case tables and of pattern matching. The fake client answers
// the dialog and error stops.
#include "server/inference/goal_evaluation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/com/app_loader.h"
#include "server/commands/upcalls.h"
#include "server/dialogs/watchdog.h"
#include "server/engine/instance.h"
#include "server/inference/back_stack.h"
#include "server/inference/how_records.h"
#include "server/inference/inference_state.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/case_table.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "tests/support/example_app.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/loan_app.h"
#include "tests/support/network_writer.h"
#include "tests/support/object_writer.h"

namespace kq::inference {
namespace {

using namespace kq::testing;

// What one evaluation did: its result, status and the stops the client saw.
struct Evaluation {
  bool ok = false;
  int16_t status = -1;
  std::vector<std::string> stops;
  bool Stopped(std::string_view prefix, std::string_view text) const {
    for (const std::string& s : stops)
      if (s.rfind(prefix, 0) == 0 && s.find(text) != std::string::npos) return true;
    return false;
  }
};

class Consultation {
 public:
  explicit Consultation(const ApplicationWriter& app) : app_(app) {}
  explicit Consultation(const AppFileWriter& app) : app_(app) {}
  ~Consultation() { kb::StopEngineThread(kq()); }
  tKqinstance& kq() { return app_.kq(); }
  int16_t loadStatus() const { return app_.status(); }

  kb::TItemRef Ref(int32_t id) {
    kb::TItemRef ref;
    EXPECT_TRUE(kb::FindItemById(kq(), {0, id, 0}, ref)) << id;
    return ref;
  }
  void Select(int32_t id, int32_t valueId) {
    kb::SetUSCValue(kq(), Ref(id), {}, valueId, true, nullptr);
  }
  void SetNumber(int32_t id, double x) { kb::SetNumericValue(kq(), Ref(id), true, false, x); }
  // The selected value id; 0 without one.
  int32_t Selected(int32_t id) {
    std::string name;
    int32_t value = 0;
    return kb::GetSelectedValue(kq(), Ref(id), name, value) ? value : 0;
  }
  std::vector<int32_t> SelectedIds(int32_t id) {
    kb::TValueList list;
    std::vector<int32_t> ids;
    if (kb::GetSelectedValues(kq(), Ref(id), list))
      for (const auto& e : list.entries) ids.push_back(e.id);
    return ids;
  }
  bool Known(int32_t id) { return !kb::GetPromptForFlag(kq(), Ref(id)); }

  Evaluation Infer(int32_t id, bool noAsk = false, std::vector<std::string> replies = {},
                   bool* replay = nullptr) {
    Evaluation run;
    const PassOutcome pass = RunOnEngine(
        kq(),
        [&](tKqinstance& k) {
          // As at the start of a run: the client has just answered.
          dialogs::ResetWatchdogTimer(k);
          run.ok = InferAttribute(k, Ref(id), noAsk, replay, run.status);
        },
        std::move(replies));
    run.stops = pass.stops;
    return run;
  }

 private:
  LoadedApplication app_;
};

// ---- Loan ---------------------------------------------------------------------

TEST(LoanTest, TheWalkLeavesTheHowRecordsOfTheExample) {
  Consultation c(LoanApplication());
  ASSERT_EQ(c.loadStatus(), com::kLoadOk);
  c.SetNumber(kLoanIncome, 45000);
  c.Select(kLoanJobTitle, kEngineer);
  const Evaluation run = c.Infer(kLoanLoan);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.stops.empty()) << run.stops[0];
  EXPECT_EQ(c.Selected(kLoanLoan), kApprove);
  EXPECT_EQ(c.Selected(kLoanEmployment), kEmployed);

  struct Expected {
    uint32_t kind;
    int16_t level;
    int32_t item;
    uint32_t comparison;
    std::vector<uint32_t> values;
    double number;
  };
  const Expected expected[] = {
      {kHowKindNumberTest, 0, kLoanIncome, 5, {}, 30000},
      {kHowKindBranchValues, 1, kLoanJobTitle, 2, {kEngineer}, 0},
      {kHowKindOutcomeValue, 1, kLoanEmployment, 0, {}, kEmployed},
      {kHowKindBranchValues, 0, kLoanEmployment, 2, {kEmployed, kSelfEmployed}, 0},
      {kHowKindOutcomeValue, 0, kLoanLoan, 0, {}, kApprove},
  };
  const auto& records = HowRecords(c.kq());
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(HowKind(records[i].flags), expected[i].kind);
    EXPECT_EQ(records[i].level, expected[i].level);
    EXPECT_EQ(records[i].item.b, expected[i].item);
    EXPECT_EQ(HowComparison(records[i].flags), expected[i].comparison);
    EXPECT_EQ(records[i].values, expected[i].values);
    EXPECT_EQ(records[i].number, expected[i].number);
  }
}

TEST(LoanTest, Consultations) {
  struct Case {
    const char* name;
    double income;     // < 0: unknown
    int32_t jobTitle;  // 0: unknown
    bool noAsk;
    std::vector<std::string> replies;
    bool ok;
    int16_t status;
    int32_t loan;
    int32_t employment;
    const char* stop;  // a stop the client must have seen, or empty
  };
  const Case cases[] = {
      {"approved", 45000, kEngineer, false, {}, true, 0, kApprove, kEmployed, ""},
      {"self-employed", 30000, kTeacher, false, {}, true, 0, kApprove, kSelfEmployed, ""},
      {"unemployed", 50000, kStudent, false, {}, true, 0, kDecline, kUnemployed, ""},
      // A low income decides without Employment, which stays unknown.
      {"low income", 20000, 0, false, {}, true, 0, kDecline, 0, ""},
      // Not allowed to ask: Income is left without a value and so is Loan.
      {"no asking", -1, kEngineer, true, {}, true, 0, 0, 0, ""},
      // Asked through Income's own dialog; an OK without a value has no branch.
      {"asked, no answer", -1, kEngineer, false, {}, false, 1, 0, 0, "DIALOG,"},
      {"exit at the dialog", -1, kEngineer, false, {"ACTION=EXIT"}, false, 11, 0, 0, "DIALOG,"},
      // Job Title asked one level down, during Employment's inference.
      {"nested exit", 45000, 0, false, {"ACTION=EXIT"}, false, 11, 0, 0, "Job Title"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Consultation c(LoanApplication());
    if (k.income >= 0) c.SetNumber(kLoanIncome, k.income);
    if (k.jobTitle) c.Select(kLoanJobTitle, k.jobTitle);
    const Evaluation run = c.Infer(kLoanLoan, k.noAsk, k.replies);
    EXPECT_EQ(run.ok, k.ok);
    EXPECT_EQ(run.status, k.status);
    EXPECT_EQ(c.Selected(kLoanLoan), k.loan);
    EXPECT_EQ(c.Selected(kLoanEmployment), k.employment);
    if (*k.stop) {
      EXPECT_TRUE(run.Stopped("DIALOG,", k.stop)) << (run.stops.empty() ? "" : run.stops[0]);
    } else {
      EXPECT_TRUE(run.stops.empty()) << run.stops[0];
    }
    if (k.status == 1) {
      EXPECT_TRUE(run.Stopped("Error,", "No value for object"));
    }
  }
}

// ---- knowledge cycles -------------------------------------------------------

// A's tree tests B and B's tests A: A met again below itself is asked for, not
// inferred again.
TEST(CycleTest, AnAttributeMetAgainBelowItselfIsAsked) {
  enum : int32_t { kA = 401, kB = 402 };
  auto app = [] {
    ApplicationWriter w;
    kb::TUSCObject a = ListObject("A");
    TestNode(a.tree, kB);
    Outcome(OtherwiseBranch(a.tree), {1});
    MakeTreeKnowledge(a);
    kb::TUSCObject b = ListObject("B");
    TestNode(b.tree, kA);
    Outcome(ValueBranch(b.tree, {1}), {2});
    Outcome(OtherwiseBranch(b.tree), {1});
    MakeTreeKnowledge(b);
    AddObjectBlock(w, kA, a);
    AddObjectBlock(w, kB, b);
    return w;
  };
  {
    Consultation c(app());
    const Evaluation run = c.Infer(kA, false, {"ACTION=EXIT"});
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.status, 11);
    ASSERT_EQ(run.stops.size(), 1u);
    EXPECT_TRUE(run.Stopped("DIALOG,", "A,A,NORMAL")) << run.stops[0];
  }
  {
    // Not allowed to ask: A stays unknown inside, B's walk ends, A's ends.
    Consultation c(app());
    const Evaluation run = c.Infer(kA, true);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.stops.empty());
    EXPECT_TRUE(Inference(c.kq()).inferring.empty());
  }
}

// ---- the tree walk ----------------------------------------------------------

enum : int32_t {
  kColour = 501,  // V1 (Red), V2 (Blue)
  kSize = 502,    // numeric
  kNotIn = 510,
  kNoBranch = 511,
  kBadJump = 512,
  kJump = 513,
  kEmpty = 514,
  kInvalidOnly = 515,
  kClash = 516,
  kTiedEmpty = 517,
  kOnlyNotIn = 518,
};

ApplicationWriter TreeEdgeApplication() {
  ApplicationWriter w;
  AddObjectBlock(w, kColour, ListObject("Colour"));
  kb::TUSCObject size = NewObject("Size", kb::kValueNumeric);
  kb::SetUSCInt(kb::ObjectBlock(size), *kb::FindUSCProperty(size, kb::kPropDecPlaces), 2);
  AddObjectBlock(w, kSize, size);
  auto add = [&](int32_t id, const char* name, const std::function<void(kb::TTreeNode&)>& build,
                 bool tiedToSelf = false) {
    kb::TUSCObject obj = ListObject(name);
    build(obj.tree);
    MakeTreeKnowledge(obj);
    if (tiedToSelf)
      kb::SetUSCTiedItem(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, -200), {0, id, 0});
    AddObjectBlock(w, id, obj);
  };
  add(kNotIn, "NotIn", [](kb::TTreeNode& root) {
    TestNode(root, kColour);
    Outcome(ValueBranch(root, {1}, kb::kCompareNotEqual), {1});
    Outcome(OtherwiseBranch(root), {2});
  });
  // No otherwise-branch: the value the "<>" list names matches no branch.
  add(kOnlyNotIn, "OnlyNotIn", [](kb::TTreeNode& root) {
    TestNode(root, kColour);
    Outcome(ValueBranch(root, {1}, kb::kCompareNotEqual), {1});
  });
  add(kNoBranch, "NoBranch", [](kb::TTreeNode& root) {
    TestNode(root, kSize);
    Outcome(NumberBranch(root, kb::kCompareGreaterEqual, 100), {1});
  });
  add(kBadJump, "BadJump", [](kb::TTreeNode& root) {
    Outcome(root, {99});
    root.outcomeFlag = 1;
  });
  add(kJump, "Jump", [](kb::TTreeNode& root) {
    TestNode(root, kColour);
    kb::TTreeNode& jump = ValueBranch(root, {1});
    Outcome(jump, {7});
    jump.outcomeFlag = 1;
    kb::TTreeNode& label = OtherwiseBranch(root);
    label.outcomeKind = 3;
    label.outcomeWord = 7;
    Outcome(OtherwiseBranch(label), {2});
  });
  add(kEmpty, "Empty", [](kb::TTreeNode& root) { Outcome(root, {}); });
  add(kInvalidOnly, "InvalidOnly", [](kb::TTreeNode& root) { Outcome(root, {0x7FFFFFFD}); });
  add(kClash, "Clash", [](kb::TTreeNode& root) { Outcome(root, {1, 2}); });
  add(
      kTiedEmpty, "TiedEmpty", [](kb::TTreeNode& root) { Outcome(root, {}); }, true);
  return w;
}

TEST(TreeWalkTest, EdgeCases) {
  struct Case {
    const char* name;
    int32_t goal;
    int32_t colour;  // 0: unknown
    double size;     // < 0: unknown
    bool noAsk;
    bool ok;
    int16_t status;
    int32_t value;      // the goal's value afterwards; 0 none
    const char* error;  // the error stop's text, or empty for no stop
  };
  const Case cases[] = {
      {"not-in branch, value outside", kNotIn, 2, -1, false, true, 0, 1, ""},
      {"not-in branch, value inside", kNotIn, 1, -1, false, true, 0, 2, ""},
      {"only a not-in branch, value outside", kOnlyNotIn, 2, -1, false, true, 0, 1, ""},
      {"only a not-in branch, value inside", kOnlyNotIn, 1, -1, false, false, 1, 0,
       "Object: Colour:V1"},
      {"only a not-in branch, value inside, no asking", kOnlyNotIn, 1, -1, true, true, 0, 0, ""},
      {"numeric without a branch", kNoBranch, 0, 12.5, false, false, 1, 0, "Object: Size:12.50"},
      {"numeric without a branch, no asking", kNoBranch, 0, 12.5, true, true, 0, 0, ""},
      {"jump to a missing label", kBadJump, 0, -1, false, false, 1, 0, "Invalid tree label"},
      {"jump to a label", kJump, 1, -1, false, true, 0, 2, ""},
      {"empty outcome without a dialog", kEmpty, 0, -1, false, true, 0, 0, ""},
      {"only the INVALID outcome", kInvalidOnly, 0, -1, false, false, 1, 0, ""},
      {"two outcomes of a single-select", kClash, 0, -1, false, false, 1, 0,
       "Tree has hit a CLASH outcome"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Consultation c(TreeEdgeApplication());
    if (k.colour) c.Select(kColour, k.colour);
    if (k.size >= 0) c.SetNumber(kSize, k.size);
    const Evaluation run = c.Infer(k.goal, k.noAsk);
    EXPECT_EQ(run.ok, k.ok);
    EXPECT_EQ(run.status, k.status);
    EXPECT_EQ(c.Selected(k.goal), k.value);
    if (*k.error) {
      ASSERT_EQ(run.stops.size(), 1u);
      EXPECT_TRUE(run.Stopped("Error,", k.error)) << run.stops[0];
    } else {
      EXPECT_TRUE(run.stops.empty()) << run.stops[0];
    }
  }
}

// At an empty outcome the tied dialog asks for the attribute alone; what it
// answered stands, where the empty outcome would have cleared it. Here a
// BACK replay gives the answers: OK at the dialog before the walk, V2 at the
// one after it.
TEST(TreeWalkTest, AnAnswerAtAnEmptyOutcomeStands) {
  Consultation c(TreeEdgeApplication());
  PushBackStackOK(c.kq());
  PushBackStackValue(c.kq(), {0, kTiedEmpty, 0}, "V2", 2);
  PushBackStackOK(c.kq());
  RewindBackStack(c.kq());
  bool replay = true;
  const Evaluation run = c.Infer(kTiedEmpty, false, {}, &replay);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.stops.empty());
  EXPECT_EQ(c.Selected(kTiedEmpty), 2);
  // No outcome was recorded: the answer, not the tree, gave the value.
  for (const tHowRecord& r : HowRecords(c.kq())) EXPECT_NE(HowKind(r.flags), kHowKindOutcomeValue);
}

// Knowledge that tests itself through a long chain ends with a runtime error
// instead of running the stack out.
TEST(TreeWalkTest, ATooDeepChainOfGoalsIsARuntimeError) {
  ApplicationWriter w;
  constexpr int32_t kFirst = 1000, kCount = kMaxInferenceDepth + 5;
  for (int32_t i = 0; i < kCount; ++i) {
    kb::TUSCObject obj = ListObject("T" + std::to_string(i));
    TestNode(obj.tree, kFirst + i + 1);
    Outcome(OtherwiseBranch(obj.tree), {1});
    MakeTreeKnowledge(obj);
    AddObjectBlock(w, kFirst + i, obj);
  }
  AddObjectBlock(w, kFirst + kCount, ListObject("Last"));
  Consultation c(w);
  const Evaluation run = c.Infer(kFirst, true);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.status, 1);
  ASSERT_EQ(run.stops.size(), 1u);
  EXPECT_TRUE(run.Stopped("Error,", "Error capturing object")) << run.stops[0];
  EXPECT_TRUE(Inference(c.kq()).inferring.empty());
}

// ---- case tables ------------------------------------------------------------

enum : int32_t {
  kFrame = 601,  // V1, V2, V3
  kWidth = 602,  // numeric
  kLater = 603,  // V1, V2: asked for
  kGoal = 610,
};

kb::TCaseValueCell Ids(std::vector<int32_t> ids) {
  kb::TCaseValueCell cell;
  cell.isNull = false;
  cell.ids = std::move(ids);
  return cell;
}

kb::TCaseNumberCell Number(uint8_t kind, double x) {
  kb::TCaseNumberCell cell;
  cell.isNull = false;
  cell.compareKind = kind;
  cell.first = x;
  return cell;
}

// A case table on Frame and Width: each row gives its outcome cell; a row
// with nullopt in a condition is a don't-care there.
struct Row {
  std::optional<std::vector<int32_t>> frame;
  std::optional<double> widthAtLeast;
  std::vector<int32_t> outcome;
};

ApplicationWriter CaseApplication(const std::vector<Row>& rows, bool multi, bool flagOutcome,
                                  bool widthColumnOnFrame = false) {
  ApplicationWriter w;
  AddObjectBlock(w, kFrame, ListObject("Frame", 3));
  AddObjectBlock(w, kWidth, NewObject("Width", kb::kValueNumeric));
  AddObjectBlock(w, kLater, ListObject("Later"));
  kb::TUSCObject goal = ListObject("Goal");
  if (multi) SetObjectBool(goal, kb::kPropMultiSelect, true);
  kb::AddCaseColumn(goal, kb::MakePropertyColumnId(), flagOutcome ? 3 : kb::kValueList, 0);
  kb::AddCaseColumn(goal, {0, kFrame, 0}, kb::kValueList, 0);
  kb::AddCaseColumn(goal, {0, widthColumnOnFrame ? kFrame : kWidth, 0}, kb::kValueNumeric, 0);
  for (const Row& row : rows) {
    const int32_t r = kb::AddCaseRow(goal);
    if (flagOutcome) {
      kb::TCaseFlagCell flag;
      flag.isNull = false;
      flag.value = row.outcome.front() == 1;
      kb::WriteCaseCellFlag(goal, 1, r, flag, false);
    } else {
      kb::WriteCaseCellValues(goal, 1, r, Ids(row.outcome), false);
    }
    kb::WriteCaseCellValues(goal, 2, r, row.frame ? Ids(*row.frame) : kb::TCaseValueCell{}, false);
    kb::WriteCaseCellNumber(goal, 3, r,
                            row.widthAtLeast ? Number(kb::kCompareGreaterEqual, *row.widthAtLeast)
                                             : kb::TCaseNumberCell{},
                            false);
  }
  SetObjectBool(goal, kb::kPropHasCases, true);
  SetObjectEnum(goal, kb::kPropKnowledgeMode, 2);
  AddObjectBlock(w, kGoal, goal, multi);
  return w;
}

TEST(CaseTableTest, Rows) {
  struct Case {
    const char* name;
    std::vector<Row> rows;
    bool multi = false;
    bool flag = false;
    bool ok = true;
    int16_t status = 0;
    std::vector<int32_t> value = {1};
    const char* error = "";
  };
  // Frame is V2 and Width 50 in every case.
  const Case cases[] = {
      {"one row", {{{{2}}, 10, {1}}}, false, false, true, 0, {1}},
      {"no row holds", {{{{1}}, 10, {1}}, {{{2}}, 60, {2}}}, false, false, true, 0, {}},
      {"same nulls, different outcomes",
       {{{{2}}, std::nullopt, {1}}, {std::nullopt, 10, {2}}},
       false,
       false,
       false,
       1,
       {},
       "Tree has hit a CLASH outcome"},
      {"same nulls, same outcome", {{{{2}}, std::nullopt, {1}}, {std::nullopt, 10, {1}}}},
      {"fewer nulls later wins",
       {{std::nullopt, std::nullopt, {1}}, {{{2}}, 10, {2}}},
       false,
       false,
       true,
       0,
       {2}},
      {"fewer nulls first wins",
       {{{{2}}, 10, {2}}, {std::nullopt, std::nullopt, {1}}},
       false,
       false,
       true,
       0,
       {2}},
      {"a multi-select gets the union",
       {{{{2}}, std::nullopt, {1}}, {std::nullopt, 10, {2}}},
       true,
       false,
       true,
       0,
       {1, 2}},
      {"a set flag outcome is value 1", {{{{2}}, 10, {1}}}, false, true, true, 0, {1}},
      {"a clear flag outcome is value 2", {{{{2}}, 10, {0}}}, false, true, true, 0, {2}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Consultation c(CaseApplication(k.rows, k.multi, k.flag));
    c.Select(kFrame, 2);
    c.SetNumber(kWidth, 50);
    const Evaluation run = c.Infer(kGoal);
    EXPECT_EQ(run.ok, k.ok);
    EXPECT_EQ(run.status, k.status);
    if (k.ok) {
      EXPECT_EQ(c.SelectedIds(kGoal), k.value);
    }
    if (*k.error) {
      EXPECT_TRUE(run.Stopped("Error,", k.error)) << (run.stops.empty() ? "" : run.stops[0]);
    } else {
      EXPECT_TRUE(run.stops.empty()) << run.stops[0];
    }
  }
}

// A row that fails on its first column still evaluates its later columns:
// Width is asked for although Frame already ruled the row out.
TEST(CaseTableTest, ALaterColumnIsEvaluatedAfterAFailedOne) {
  Consultation c(CaseApplication({{{{1}}, 10, {1}}}, false, false));
  c.Select(kFrame, 2);
  const Evaluation run = c.Infer(kGoal, false, {"ACTION=EXIT"});
  EXPECT_EQ(run.status, 11);
  EXPECT_TRUE(run.Stopped("DIALOG,", "Width"));
}

// A condition whose value cannot be read as its cell needs is a reported
// error with the item, not a silent failure.
TEST(CaseTableTest, AnUnreadableConditionIsReported) {
  Consultation c(CaseApplication({{{{2}}, 10, {1}}}, false, false, true));
  c.Select(kFrame, 2);
  const Evaluation run = c.Infer(kGoal);
  EXPECT_FALSE(run.ok);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.Stopped("Error,", "No value for object")) << run.stops[0];
  EXPECT_TRUE(run.Stopped("Error,", "Object: Frame")) << run.stops[0];
}

// Two attributes whose case tables always decide, each tied on to the other:
// the chain comes back to the first with no stop in between and ends there,
// where it would otherwise go round for ever (each pass sets a value again).
TEST(TiedChainTest, AChainBackWithoutAStopEnds) {
  enum : int32_t { kFirst = 801, kSecond = 802 };
  ApplicationWriter w;
  AddObjectBlock(w, kFrame, ListObject("Frame", 3));
  auto add = [&](int32_t id, const char* name, int32_t next) {
    kb::TUSCObject obj = ListObject(name);
    kb::AddCaseColumn(obj, kb::MakePropertyColumnId(), kb::kValueList, 0);
    kb::AddCaseColumn(obj, {0, kFrame, 0}, kb::kValueList, 0);
    const int32_t r = kb::AddCaseRow(obj);
    kb::WriteCaseCellValues(obj, 1, r, Ids({1}), false);
    kb::WriteCaseCellValues(obj, 2, r, kb::TCaseValueCell{}, false);
    SetObjectBool(obj, kb::kPropHasCases, true);
    SetObjectEnum(obj, kb::kPropKnowledgeMode, 2);
    kb::SetUSCTiedItem(kb::ObjectBlock(obj), *kb::FindUSCProperty(obj, -101), {0, next, 0});
    AddObjectBlock(w, id, obj);
  };
  add(kFirst, "First", kSecond);
  add(kSecond, "Second", kFirst);
  Consultation c(w);
  const Evaluation run = c.Infer(kFirst);
  EXPECT_TRUE(run.ok);
  EXPECT_EQ(run.status, 0);
  EXPECT_TRUE(run.stops.empty()) << run.stops[0];
  EXPECT_EQ(c.Selected(kFirst), 1);
  EXPECT_EQ(c.Selected(kSecond), 1);
}

// ---- pattern matching -------------------------------------------------------

enum : int32_t { kBike = 701 };

// Bike: values A, B, C with Weight (integer), Grip (float), Style (enumeration
// Road 1, Trail 2) and Light (boolean).
struct BikeValue {
  int32_t weight;
  double grip;
  int32_t style;
  bool light;
};

ApplicationWriter PatternApplication(const std::vector<BikeValue>& values, int32_t weightOrder,
                                     uint8_t weightDirection, int32_t gripOrder) {
  ApplicationWriter w;
  kb::TUSCObject bike = NewObject("Bike", kb::kValueList);
  SetObjectEnum(bike, kb::kPropSelectionMode, 2);
  auto add = [&](const char* name, int32_t id, uint8_t type, kb::TPropertyTypeInfo detail) {
    return &kb::AddUSCValueProperty(bike, name, "", id, 0, 0, 0, type, detail, 0, 0, false, 0);
  };
  add("Weight", 1, kb::kPropInteger, {});
  kb::TPropertyTypeInfo real;
  real.decimals = 5;
  add("Grip", 2, kb::kPropFloat, real);
  add("Style", 3, kb::kPropEnum, kb::EnumType({{1, "Road"}, {2, "Trail"}}));
  add("Light", 4, kb::kPropBoolean, {});
  for (size_t i = 0; i < values.size(); ++i)
    kb::AddUSCValue(bike, std::string(1, static_cast<char>('A' + i)), static_cast<int32_t>(i + 1));
  for (size_t i = 0; i < values.size(); ++i) {
    kb::TValueBlock block = kb::GetUSCValueRecord(bike, static_cast<int32_t>(i + 1));
    kb::SetUSCInt(block, *kb::FindUSCValueProperty(bike, 1), values[i].weight);
    kb::SetUSCFloat(block, *kb::FindUSCValueProperty(bike, 2), values[i].grip);
    kb::SetUSCEnum(bike, block, *kb::FindUSCValueProperty(bike, 3), values[i].style);
    kb::SetUSCBool(block, *kb::FindUSCValueProperty(bike, 4), values[i].light);
  }
  for (kb::TUSCProperty& p : bike.valueProps) p.patternSortOrder = 0;
  kb::FindUSCValueProperty(bike, 1)->patternSortOrder = weightOrder;
  kb::FindUSCValueProperty(bike, 1)->patternOption = weightDirection;
  kb::FindUSCValueProperty(bike, 2)->patternSortOrder = gripOrder;
  AddObjectBlock(w, kBike, bike);
  return w;
}

// The pattern: a property's runtime value, known or not.
struct Pattern {
  std::optional<double> weight = {}, grip = {};
  std::optional<int32_t> style = {};  // the entry's position
  std::optional<bool> light = {};
};

TEST(PatternTest, Rows) {
  struct Case {
    const char* name;
    std::vector<BikeValue> values;
    Pattern pattern;
    int32_t weightOrder = 0;
    uint8_t weightDirection = 0;
    int32_t gripOrder = 0;
    std::vector<int32_t> invalid;
    int32_t chosen;
  };
  const std::vector<BikeValue> three = {{3, 1.0, 1, false}, {2, 1.0, 2, true}, {1, 2.0, 2, true}};
  const Case cases[] = {
      {"equally good values: the first", three, {{}, 1.0}, 0, 0, 0, {}, 1},
      {"a float within 0.0001", three, {{}, 1.00005}, 0, 0, 0, {}, 1},
      {"an integer pattern of 2.5 is 2", three, {2.5}, 0, 0, 0, {}, 2},
      {"an unknown pattern rules nothing out", three, {}, 0, 0, 0, {}, 1},
      {"an invalid value is never chosen", three, {{}, 1.0}, 0, 0, 0, {1}, 2},
      {"the enumeration", three, {{}, {}, 2}, 0, 0, 0, {}, 2},
      {"the boolean", three, {{}, {}, {}, true}, 0, 0, 0, {}, 2},
      {"sort order 1 ascending", three, {{}, {}, 2}, 1, 0, 0, {}, 3},
      {"sort order 1 descending", three, {{}, {}, 2}, 1, 1, 0, {}, 2},
      {"sort order 10000 is never used", three, {{}, {}, 2}, 10000, 0, 0, {}, 2},
      {"a later sort order decides a tie",
       {{1, 1.0, 2, true}, {1, 2.0, 2, true}},
       {{}, {}, 2},
       1,
       0,
       2,
       {},
       1},
      {"nothing fits", three, {7}, 0, 0, 0, {}, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Consultation c(PatternApplication(k.values, k.weightOrder, k.weightDirection, k.gripOrder));
    {
      kb::ScopedObjectData bike(c.kq(), c.Ref(kBike));
      ASSERT_TRUE(bike);
      auto set = [&](int32_t id, auto&& fill) {
        kb::tRuntimeValue& rv = kb::FindUSCValueProperty(*bike.get(), id)->runtime;
        rv.known = 1;
        fill(rv);
      };
      if (k.pattern.weight) set(1, [&](kb::tRuntimeValue& rv) { rv.number = *k.pattern.weight; });
      if (k.pattern.grip) set(2, [&](kb::tRuntimeValue& rv) { rv.number = *k.pattern.grip; });
      if (k.pattern.style)
        set(3, [&](kb::tRuntimeValue& rv) { rv.selectedValue = *k.pattern.style; });
      if (k.pattern.light) set(4, [&](kb::tRuntimeValue& rv) { rv.boolValue = *k.pattern.light; });
    }
    for (int32_t v : k.invalid) RuntimeValue_AddLogicalInvalid(c.kq(), {0, kBike, 0}, v, false);
    const Evaluation run = c.Infer(kBike);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(c.Selected(kBike), k.chosen);
  }
}

// ---- the bicycle example -----------------------------------------------------

TEST(ExampleTest, TheWheelSizeFollowsTheBikeType) {
  Consultation c(ExampleApplication());
  ASSERT_EQ(c.loadStatus(), com::kLoadOk);
  kb::TItemRef type, wheel;
  ASSERT_TRUE(kb::FindItemByName(c.kq(), nullptr, "BikeType", type));
  ASSERT_TRUE(kb::FindItemByName(c.kq(), nullptr, "WheelSize", wheel));
  kb::SetUSCValue(c.kq(), type, "Mountain", 0, true, nullptr);
  int16_t status = -1;
  bool ok = false;
  RunOnEngine(c.kq(),
              [&](tKqinstance& k) { ok = InferAttribute(k, wheel, false, nullptr, status); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(status, 0);
  std::string name;
  int32_t id = 0;
  ASSERT_TRUE(kb::GetSelectedValue(c.kq(), wheel, name, id));
  EXPECT_EQ(name, "26 inch");
}

}  // namespace
}  // namespace kq::inference
