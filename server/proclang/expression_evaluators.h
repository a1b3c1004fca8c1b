// The four evaluators of command-language expressions, one per kind of
// result: text, number, true or false, and a list of value names. They work
// on views of the procedure text (never changing it) in the call context of
// the running procedure, and fill the error record when they fail.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/kb/model/value_list.h"
#include "server/kb/store/error_record.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/proc_context.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

struct ExpressionTree;

// A number expression made only of numbers written out, plain names and
// + - * / ^ (or both sides of such a comparison), as straight-line code over
// a small stack: the parsed form's walk without its recursion. A copy kept in
// a memo lets a command run it without entering the evaluator; it depends on
// the text alone, so the cache letting go of the parsed form leaves it valid.
struct tFlatCode {
  enum Kind : uint8_t { kConstant, kVariable, kApply, kApplyConstant };
  struct Step {
    Kind kind = kConstant;
    char op = 0;  // kApply, kApplyConstant: the operator
    // kVariable: its name in `names` and its memo in `variables`; in the
    // parsed form's own flat code, the name's node.
    uint32_t variable = 0;
    double constant = 0;  // kConstant, kApplyConstant
  };
  static constexpr size_t kStackMax = 16;
  bool comparison = false;  // both sides of a comparison, the right from `right`
  int op = 0;               // the comparison
  uint16_t length = 0;      // the length of the text it was made from
  int depth = 0;            // the most levels the walk enters, which the nesting limit must allow
  uint32_t right = 0;
  std::vector<Step> steps;
  std::vector<std::string> names;
  std::vector<kb::tVariableMemo> variables;  // what each name found in the run's variables
};

// What a caller that evaluates one expression text over and over (a command
// of a parsed procedure) keeps between evaluations: the parsed form found the
// last time, used again while the cache that holds it has let go of nothing
// since, and that form's flat code, if it has one. The caller hands over the
// same text (content and length) each time; a memo that another evaluator
// filled is looked up anew.
struct tExpressionMemo {
  ExpressionTree* tree = nullptr;
  uint64_t cacheSerial = 0;
  std::unique_ptr<tFlatCode> flat;
};

namespace detail {

// The evaluators' nesting count and the reference scopes alive on this thread
// (the evaluators below read them inline).
inline constexpr int kExpressionNestingMax = 200;
extern thread_local constinit int tExpressionNesting;
extern thread_local constinit int tReferenceScopes;

// Two numbers compared as their nine-decimal roundings ("<", "<=", "=",
// ">=", ">", anything else "<>").
[[gnu::always_inline]] inline bool CompareNumbers(int op, double a, double b) {
  return CompareRoundedTo9(a, b, [op](double x, double y) {
    switch (op) {
      case 0:
        return x < y;
      case 1:
        return x <= y;
      case 2:
        return x == y;
      case 3:
        return x >= y;
      case 4:
        return x > y;
      default:
        return x != y;
    }
  });
}

// a = a op b as the evaluator combines two numbers; false where it would fail
// or the operator is none of the five.
[[gnu::always_inline]] inline bool ApplyFlat(char op, double& a, double b) {
  double r;
  switch (op) {
    case '+':
      r = a + b;
      break;
    case '-':
      r = a - b;
      break;
    case '*':
      r = a * b;
      break;
    case '/':
      if (b == 0) return false;
      r = a / b;
      break;
    case '^':
      r = std::pow(a, b);
      break;
    default:
      return false;
  }
  if (!std::isfinite(r)) return false;
  a = r;
  return true;
}

// Whether the code may run at nesting `nesting`: the levels it enters stay
// within the limit, and its names are read as the name resolver and the term
// reader would read them (a list of the run's own, resolution not as deep as
// it may go). These do not change while it runs.
[[gnu::always_inline]] inline bool FlatCodeMayRun(const tFlatCode& code,
                                                  const tProcContext& context, int nesting) {
  if (nesting + code.depth > kExpressionNestingMax) return false;
  const kb::tLocalVariable* list = context.variables;
  return code.names.empty() || (list && list->serial != 0 && !NameResolutionAtLimit());
}

// The steps from `begin` to `end`, with `read`(step, value) reading a
// variable's number: the walk's value, or false where a variable could not
// be read, a step had no finite answer or the steps left no single value.
template <class ReadVariable>
[[gnu::always_inline]] inline bool RunFlatSteps(const tFlatCode::Step* steps, uint32_t begin,
                                                uint32_t end, ReadVariable&& read, double& result) {
  double stack[tFlatCode::kStackMax];
  size_t top = 0;
  for (uint32_t i = begin; i < end; ++i) {
    const tFlatCode::Step& step = steps[i];
    switch (step.kind) {
      case tFlatCode::kConstant:
        stack[top++] = step.constant;
        break;
      case tFlatCode::kVariable:
        if (!read(step, stack[top])) return false;
        ++top;
        break;
      case tFlatCode::kApply:
      case tFlatCode::kApplyConstant: {
        const double b = step.kind == tFlatCode::kApply ? stack[--top] : step.constant;
        if (!ApplyFlat(step.op, stack[top - 1], b)) return false;
        break;
      }
    }
  }
  // No steps (or steps that leave no single value) give no value: the
  // evaluator answers.
  if (top != 1) return false;
  result = stack[0];
  return true;
}

// The memo's steps from `begin` to `end`, once FlatCodeMayRun said yes: the
// walk's value, or false where the evaluator has to answer (a name that is no
// number variable of the run, a division by zero, a result that is not
// finite). It reads variables and changes nothing, so the evaluator may then
// start over.
[[gnu::always_inline]] inline bool RunFlatCode(tFlatCode& code, const tProcContext& context,
                                               uint32_t begin, uint32_t end, double& result) {
  const auto read = [&](const tFlatCode::Step& step, double& value) {
    const kb::tLocalVariable* variable = kb::FindRememberedVariable(
        context.variables, code.names[step.variable], code.variables[step.variable]);
    if (!variable || variable->varType != kb::kVarNumber) return false;
    value = variable->number;
    return true;
  };
  return RunFlatSteps(code.steps.data(), begin, end, read, result);
}

// The memo's flat code for a text of `length`, when it is of the kind asked
// for and the evaluators would take the parsed form (no reference scope).
[[gnu::always_inline]] inline tFlatCode* FlatCodeFor(tExpressionMemo* memo, uint16_t length,
                                                     bool comparison) {
  if (!memo || !memo->flat) return nullptr;
  tFlatCode* code = memo->flat.get();
  if (code->comparison != comparison || code->length != length || tReferenceScopes > 0)
    return nullptr;
  return code;
}

bool EvaluateNumericExpressionParsed(tKqinstance& kq, const char* text, uint16_t length,
                                     tProcContext& context, double& result, bool allowText,
                                     kb::tError& error, tExpressionMemo* memo);
bool EvaluateBooleanExpressionParsed(tKqinstance& kq, const char* text, uint16_t length,
                                     tProcContext& context, bool& result, kb::tError& error,
                                     tExpressionMemo* memo);

}  // namespace detail

// Joins the display texts of the terms between "+" and "&". A failed term
// adds nothing but does not stop the others; the result is stored even then
// and false returned. `maxLength` is not used; callers pass 65530 or 3.
bool EvaluateStringExpression(tKqinstance& kq, const char* text, uint16_t length,
                              tProcContext& context, std::string& result, uint16_t maxLength,
                              kb::tError& error);

// "+" "-", then "*" "/", then "^", each level from left to right. With
// `allowText`, an operand may be a list or text item whose value reads as a
// number or a date. The result is set only on success.
bool EvaluateNumericExpression(tKqinstance& kq, const char* text, uint16_t length,
                               tProcContext& context, double& result, bool allowText,
                               kb::tError& error, tExpressionMemo* memo = nullptr);

// EvaluateNumericExpression for a caller with a memo, inline in the caller: a
// memo's flat code runs without entering the evaluator; whatever it cannot
// answer goes to the evaluator.
[[gnu::always_inline]] inline bool EvaluateNumericExpressionInline(
    tKqinstance& kq, const char* text, uint16_t length, tProcContext& context, double& result,
    bool allowText, kb::tError& error, tExpressionMemo* memo) {
  if (tFlatCode* code = detail::FlatCodeFor(memo, length, false);
      code && detail::FlatCodeMayRun(*code, context, detail::tExpressionNesting) &&
      detail::RunFlatCode(*code, context, 0, code->right, result))
    return true;
  return detail::EvaluateNumericExpressionParsed(kq, text, length, context, result, allowText,
                                                 error, memo);
}

// One comparison ("<", "<=", "=", ">=", ">", "<>", "IN"), or operands joined
// by AND and OR of equal precedence from left to right, each optionally
// negated by NOT.
bool EvaluateBooleanExpression(tKqinstance& kq, const char* text, uint16_t length,
                               tProcContext& context, bool& result, kb::tError& error,
                               tExpressionMemo* memo = nullptr);

// The same for EvaluateBooleanExpression; a comparison's flat code runs one
// level in, as the evaluator's nesting guard would put it.
[[gnu::always_inline]] inline bool EvaluateBooleanExpressionInline(
    tKqinstance& kq, const char* text, uint16_t length, tProcContext& context, bool& result,
    kb::tError& error, tExpressionMemo* memo) {
  if (tFlatCode* code = detail::FlatCodeFor(memo, length, true);
      code && detail::tExpressionNesting < detail::kExpressionNestingMax &&
      detail::FlatCodeMayRun(*code, context, detail::tExpressionNesting + 1)) {
    double a, b;
    if (detail::RunFlatCode(*code, context, 0, code->right, a) &&
        detail::RunFlatCode(*code, context, code->right, static_cast<uint32_t>(code->steps.size()),
                            b)) {
      result = detail::CompareNumbers(code->op, a, b);
      return true;
    }
  }
  return detail::EvaluateBooleanExpressionParsed(kq, text, length, context, result, error, memo);
}

// Union "+", difference "-" and intersection "*" of literal lists
// ("['a', 'b']") and multi-select items; operators bind from the right. The
// list is set up empty (mode 2) first; the caller frees it.
bool EvaluateListExpression(tKqinstance& kq, const char* text, uint16_t length,
                            tProcContext& context, kb::TValueList& result, kb::tError& error);

// The same four, walking the text at every call. The evaluators above give
// exactly their results, errors and error places from expressions split once
// into parts; these stay as the reference they are checked against.
bool EvaluateStringExpressionByText(tKqinstance& kq, const char* text, uint16_t length,
                                    tProcContext& context, std::string& result, uint16_t maxLength,
                                    kb::tError& error);
bool EvaluateNumericExpressionByText(tKqinstance& kq, const char* text, uint16_t length,
                                     tProcContext& context, double& result, bool allowText,
                                     kb::tError& error);
bool EvaluateBooleanExpressionByText(tKqinstance& kq, const char* text, uint16_t length,
                                     tProcContext& context, bool& result, kb::tError& error);
bool EvaluateListExpressionByText(tKqinstance& kq, const char* text, uint16_t length,
                                  tProcContext& context, kb::TValueList& result, kb::tError& error);

// While one is alive on a thread, every evaluation on it (nested ones too)
// walks the text.
class ReferenceEvaluatorScope {
 public:
  ReferenceEvaluatorScope();
  ~ReferenceEvaluatorScope();
  ReferenceEvaluatorScope(const ReferenceEvaluatorScope&) = delete;
  ReferenceEvaluatorScope& operator=(const ReferenceEvaluatorScope&) = delete;
  static bool Active();
};

}  // namespace kq::proclang
