// The Loan example of goal-driven inference: Loan is decided by a tree on
// Income (numeric, no decimals) and Employment, and Employment by its own tree
// on Job Title, so asking for Loan infers Employment one level down.
#pragma once

#include <cstdint>

#include "server/kb/model/usc_types.h"
#include "tests/support/block_writer.h"

namespace kq::testing {

enum : int32_t {
  kLoanIncome = 301,      // numeric
  kLoanJobTitle = 302,    // list: Engineer, Teacher, Student
  kLoanEmployment = 303,  // list by tree on Job Title: Employed, Self-employed, Unemployed
  kLoanLoan = 304,        // list by tree on Income, then Employment: Approve, Decline
  kLoanDecision = 305,    // report "Loan: {Loan}", tied to Loan in LoanRunApplication
};

// Value ids.
enum : int32_t {
  kEngineer = 11,
  kTeacher = 12,
  kStudent = 13,
  kEmployed = 21,
  kSelfEmployed = 22,
  kUnemployed = 23,
  kApprove = 31,
  kDecline = 32,
};

// Job Title: Engineer gives Employed, Teacher Self-employed, Student
// Unemployed. Loan: Income < 30000 gives Decline; otherwise Employed or
// Self-employed gives Approve and Unemployed Decline.
ApplicationWriter LoanApplication();

// The same as a run: its MainAgenda is "@DO Loan", and Loan's tied report
// LoanDecision shows the outcome, so the run stops once Loan is decided, with
// the steps that decided it still recorded.
ApplicationWriter LoanRunApplication();

// Helpers for writing small decision trees: a node that tests `item`, a
// branch of value ids (comparison 4, or 5 for "not in"), a numeric branch,
// an otherwise-branch, and an outcome of value ids.
void MakeTreeKnowledge(kb::TUSCObject& obj);
void TestNode(kb::TTreeNode& node, int32_t item);
kb::TTreeNode& ValueBranch(kb::TTreeNode& node, std::initializer_list<int32_t> ids,
                           uint8_t comparison = 4);
kb::TTreeNode& NumberBranch(kb::TTreeNode& node, uint8_t comparison, double number);
kb::TTreeNode& OtherwiseBranch(kb::TTreeNode& node);
void Outcome(kb::TTreeNode& node, std::initializer_list<int32_t> ids);

}  // namespace kq::testing
