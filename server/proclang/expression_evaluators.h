// The four evaluators of command-language expressions, one per kind of
// result: text, number, true or false, and a list of value names. They work
// on views of the procedure text (never changing it) in the call context of
// the running procedure, and fill the error record when they fail.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/model/value_list.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/proc_context.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

struct ExpressionTree;

// What a caller that evaluates one expression text over and over (a command
// of a parsed procedure) keeps between evaluations: the parsed form found the
// last time, used again while the cache that holds it has let go of nothing
// since. The caller hands over the same text (content and length) each time;
// a memo that another evaluator filled is looked up anew.
struct tExpressionMemo {
  ExpressionTree* tree = nullptr;
  uint64_t cacheSerial = 0;
};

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

// One comparison ("<", "<=", "=", ">=", ">", "<>", "IN"), or operands joined
// by AND and OR of equal precedence from left to right, each optionally
// negated by NOT.
bool EvaluateBooleanExpression(tKqinstance& kq, const char* text, uint16_t length,
                               tProcContext& context, bool& result, kb::tError& error,
                               tExpressionMemo* memo = nullptr);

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
