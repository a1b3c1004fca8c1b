// The flat steps a memo runs without the evaluator give a value only where
// they leave exactly one: an empty range (a side of a comparison with no
// steps) or steps that leave two values hand back to the evaluator instead
// of answering with a value nobody computed.
#include <gtest/gtest.h>

#include <vector>

#include "server/proclang/expression_evaluators.h"

namespace kq::proclang {
namespace {

using Step = tFlatCode::Step;

Step Constant(double value) {
  Step s;
  s.kind = tFlatCode::kConstant;
  s.constant = value;
  return s;
}

Step Apply(char op) {
  Step s;
  s.kind = tFlatCode::kApply;
  s.op = op;
  return s;
}

TEST(FlatSteps, GiveAValueOnlyWhereTheyLeaveOne) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    bool answers;
    double value;
  };
  const Case cases[] = {
      {"no steps", {}, false, 0},
      {"one constant", {Constant(7)}, true, 7},
      {"2 + 3", {Constant(2), Constant(3), Apply('+')}, true, 5},
      {"two values left", {Constant(2), Constant(3)}, false, 0},
  };
  const auto noVariables = [](const Step&, double&) { return false; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Steps in a larger code, run from 1 to the end, as a comparison's right
    // side is.
    std::vector<Step> code{Constant(41)};
    code.insert(code.end(), c.steps.begin(), c.steps.end());
    double result = -1;
    EXPECT_EQ(detail::RunFlatSteps(code.data(), 1, static_cast<uint32_t>(code.size()), noVariables,
                                   result),
              c.answers);
    EXPECT_EQ(result, c.answers ? c.value : -1) << "the result is set only on an answer";
  }
}

}  // namespace
}  // namespace kq::proclang
