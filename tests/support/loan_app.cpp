/*
 * Assembles a small loan knowledge base as object blocks in an application writer. BuildLoan does
 * the work for both public variants and takes the id of a tied report, with 0 for none; the run
 * variant adds a report block and a main agenda afterwards. Trees are written by nesting calls:
 * each branch helper returns the child node it made, and the caller turns that node into a test or
 * an outcome.
 */
#include "tests/support/loan_app.h"

#include "server/kb/model/decision_tree.h"
#include "server/kb/model/system_properties.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/model/usc_property.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/store/report_block.h"
#include "tests/support/network_writer.h"
#include "tests/support/object_writer.h"

namespace kq::testing {

namespace {

constexpr int32_t kKnowledgeTree = 1;
constexpr int32_t kPropTiedReport = -201;

kb::TUSCObject List(const std::string& name,
                    std::initializer_list<std::pair<const char*, int32_t>> values) {
  kb::TUSCObject obj = NewObject(name, kb::kValueList);
  for (const auto& [value, id] : values) kb::AddUSCValue(obj, value, id);
  return obj;
}

}  // namespace

void MakeTreeKnowledge(kb::TUSCObject& obj) {
  SetObjectBool(obj, kb::kPropHasTree, true);
  SetObjectEnum(obj, kb::kPropKnowledgeMode, kKnowledgeTree);
}

// Kind 0 makes the node test an item, so the result comes from its branches; a node meant as a
// result needs Outcome instead.
void TestNode(kb::TTreeNode& node, int32_t item) {
  node.outcomeKind = 0;
  node.nodeItem = {0, item, 0};
}

kb::TTreeNode& ValueBranch(kb::TTreeNode& node, std::initializer_list<int32_t> ids,
                           uint8_t comparison) {
  kb::TTreeBranch& b = kb::AddTreeBranch(node, 3);
  b.compareKind = comparison;
  for (int32_t id : ids) kb::AddBranchValue(b, id);
  return *b.child;
}

kb::TTreeNode& NumberBranch(kb::TTreeNode& node, uint8_t comparison, double number) {
  kb::TTreeBranch& b = kb::AddTreeBranch(node, 4);
  b.compareKind = comparison;
  // Only the low bound is filled: a one-sided comparison needs a single number.
  b.low = number;
  return *b.child;
}

kb::TTreeNode& OtherwiseBranch(kb::TTreeNode& node) {
  return *kb::AddTreeBranch(node, 0).child;
}

void Outcome(kb::TTreeNode& node, std::initializer_list<int32_t> ids) {
  node.outcomeKind = 1;
  // Ids are appended, so a second call on the same node adds to its outcome instead of replacing
  // it.
  for (int32_t id : ids) node.outcomes.push_back({id, 0});
}

namespace {

// `tiedReport` (0: none) is shown when Loan has been decided.
ApplicationWriter BuildLoan(int32_t tiedReport) {
  ApplicationWriter app;
  AddObjectBlock(app, kLoanIncome, NewObject("Income", kb::kValueNumeric));
  AddObjectBlock(
      app, kLoanJobTitle,
      List("Job Title", {{"Engineer", kEngineer}, {"Teacher", kTeacher}, {"Student", kStudent}}));

  kb::TUSCObject employment = List(
      "Employment",
      {{"Employed", kEmployed}, {"Self-employed", kSelfEmployed}, {"Unemployed", kUnemployed}});
  TestNode(employment.tree, kLoanJobTitle);
  Outcome(ValueBranch(employment.tree, {kEngineer}), {kEmployed});
  Outcome(ValueBranch(employment.tree, {kTeacher}), {kSelfEmployed});
  Outcome(ValueBranch(employment.tree, {kStudent}), {kUnemployed});
  MakeTreeKnowledge(employment);
  AddObjectBlock(app, kLoanEmployment, employment);

  kb::TUSCObject loan = List("Loan", {{"Approve", kApprove}, {"Decline", kDecline}});
  TestNode(loan.tree, kLoanIncome);
  // An income of 30000 takes this branch and goes on to Employment; 29999 takes the other one and
  // is declined without Employment being needed. With 30000 and Teacher, Employment becomes
  // Self-employed (22) and Loan becomes Approve (31).
  kb::TTreeNode& enough = NumberBranch(loan.tree, kb::kCompareGreaterEqual, 30000);
  Outcome(NumberBranch(loan.tree, kb::kCompareLess, 30000), {kDecline});
  TestNode(enough, kLoanEmployment);
  Outcome(ValueBranch(enough, {kEmployed, kSelfEmployed}), {kApprove});
  Outcome(ValueBranch(enough, {kUnemployed}), {kDecline});
  MakeTreeKnowledge(loan);
  // The tie has to be set before AddObjectBlock, which turns the object into bytes at once; a
  // later change to loan would not reach the application.
  if (tiedReport != 0)
    kb::SetUSCTiedItem(kb::ObjectBlock(loan), *kb::FindUSCProperty(loan, kPropTiedReport),
                       {0, tiedReport, 0});
  AddObjectBlock(app, kLoanLoan, loan);
  return app;
}

}  // namespace

ApplicationWriter LoanApplication() {
  return BuildLoan(0);
}

ApplicationWriter LoanRunApplication() {
  // The tie stores just the report's id, so it can be set before the report block itself is added
  // below.
  ApplicationWriter app = BuildLoan(kLoanDecision);
  app.header().mainAgendaText = "@DO Loan\r\n";
  app.header().mainAgendaKind = kb::kProcedureCommands;
  kb::TReportBlock decision;
  decision.name = "LoanDecision";
  decision.reportText = "Loan: {Loan}\r\n";
  app.AddBlock(kLoanDecision, kb::kBlockReport, decision.name, ReportBytes(decision));
  return app;
}

}  // namespace kq::testing
