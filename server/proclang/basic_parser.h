// The parser of the Basic-like language: one statement tree per line of the
// line list, then control structures turned into jumps. Raises
// eExpressionError at the first error; what was built stays attached.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/proclang/basic_types.h"

namespace kq::proclang {

// Operator sub-codes of class-0 nodes.
enum : int32_t {
  kAdd = 0,
  kSubtract = 1,
  kMultiply = 2,
  kDivide = 3,
  kAnd = 4,
  kOr = 5,
  kNot = 6,
  kConcat = 7,
  kEqual = 8,
  kNotEqual = 9,
  kGreater = 10,
  kLess = 11,
  kGreaterEqual = 12,
  kLessEqual = 13,
  // The loop test of a FOR whose step is known only at run time: children
  // variable, limit and step; v <= limit for a step of 0 or more, v >= limit below.
  kForTest = 14,
};

// Function codes of class-1 nodes.
enum : int32_t {
  kFnLen = 0,
  kFnAssign = 1,
  kFnIf = 2,
  kFnElse = 3,
  kFnElseIf = 4,
  kFnEndIf = 5,
  kFnFor = 6,
  kFnNext = 7,
  kFnDate = 8,
  kFnTime = 9,
  kFnNow = 10,
  kFnLeft = 11,
  kFnMid = 12,
  kFnRight = 13,
  kFnLTrim = 14,
  kFnRTrim = 15,
  kFnTrim = 16,
  kFnMsgBox = 17,
  kFnReturn = 18,
  kFnAbs = 20,
  kFnInt = 21,
  kFnSgn = 22,
  kFnFix = 23,
  kFnInstr = 24,
  kFnUCase = 25,
  kFnWeekday = 27,
  kFnTimeText = 28,
  kFnDateText = 29,
  kFnDateSerial = 30,
  kFnTimeSerial = 31,
  kFnFormat = 38,
  kFnFormatText = 39,
  kFnDay = 40,
  kFnMonth = 41,
  kFnYear = 42,
  kFnHour = 43,
  kFnMinute = 44,
  kFnSecond = 45,
  kFnHex = 46,
  kFnLCase = 47,
  kFnSqr = 48,
  kFnRnd = 49,
  kFnRandomize = 50,
  kFnChr = 51,
  kFnAsc = 52,
};

// Nesting of brackets and operators within one statement; deeper input is
// refused so that parsing, running and freeing never exhaust the stack.
inline constexpr int kMaxExpressionDepth = 200;

void ParseProcedure(tTokenisation& rec);

// Names in the diagnostic text; empty for a code without one.
std::string_view FunctionName(int32_t code);
std::string_view OperatorName(int32_t code);

NodePtr CopyStatementTree(const tStatementNode* node);
void FreeStatementTree(NodePtr& node);

}  // namespace kq::proclang
