#include "server/proclang/expression_evaluators.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/text_case.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/arguments.h"
#include "server/proclang/builtin_functions.h"
#include "server/proclang/display_values.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/language_state.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/numeric_terms.h"

namespace kq::proclang {

// Nested parentheses and sub-expressions recurse; procedure text comes from
// outside, so the nesting is bounded.
thread_local constinit int detail::tExpressionNesting = 0;
thread_local constinit int detail::tReferenceScopes = 0;

namespace {

using detail::tExpressionNesting;
using detail::tReferenceScopes;
constexpr int kNestingMax = detail::kExpressionNestingMax;

class NestingGuard {
 public:
  NestingGuard() { ++tExpressionNesting; }
  ~NestingGuard() { --tExpressionNesting; }
  bool TooDeep() const { return tExpressionNesting > kNestingMax; }
};

void Trim(const char*& text, uint16_t& length) {
  TrimLeadingBlanks(text, length);
  TrimTrailingBlanks(text, length);
}

// ---- numeric --------------------------------------------------------------

struct NumericRun {
  tKqinstance& kq;
  tProcContext& context;
  bool allowText;
  kb::tError& error;
};

bool StripEnclosingParentheses(const char*& text, uint16_t& length) {
  Trim(text, length);
  if (length == 0) return true;
  if (text[0] != '(' || text[length - 1] != ')') return false;
  int depth = 0;
  for (uint16_t i = 0; i < length; ++i) {
    const char c = text[i];
    if (c == '(')
      ++depth;
    else if (c == ')')
      --depth;
    else if (depth == 0)
      return false;
  }
  ++text;
  length = static_cast<uint16_t>(length - 2);
  return true;
}

bool EvaluateNumericOperand(NumericRun& run, const char* text, uint16_t length, double& value) {
  // A term that fails without naming a place (a function call whose run
  // says nothing) keeps the place the caller's record has: the command.
  kb::tError termError = run.error;
  if (EvaluateNumericTerm(run.kq, text, length, run.context, value, run.allowText, termError))
    return true;
  Trim(text, length);
  TFunctionCall call;
  if (RecogniseBuiltinFunction(text, length, call) == kFnNone ||
      (call.resultType != kFnTypeInteger && call.resultType != kFnTypeNumber &&
       call.resultType != kFnTypeDate)) {
    run.error = std::move(termError);
    return false;
  }
  TFunctionArgs args;
  if (!ParseFunctionArguments(run.kq, run.context, text, length, call, args, run.error))
    return false;
  return EvaluateNumericFunction(run.kq, text, length, call, args, value, run.error);
}

// Combines the accumulator with operand b; errors are placed on the operator
// that followed b, or nowhere when b was the last operand.
bool Combine(NumericRun& run, char op, double& accumulator, double b, const char* place) {
  const uint16_t placeLength = place ? 1 : 0;
  double r = 0;
  switch (op) {
    case '+':
      r = accumulator + b;
      break;
    case '-':
      r = accumulator - b;
      break;
    case '*':
      r = accumulator * b;
      break;
    case '/':
      if (b == 0)
        return FailWith(run.error, place, placeLength, kMsgDivisionByZero, kErrDivisionByZero);
      r = accumulator / b;
      break;
    case '^':
      r = std::pow(accumulator, b);
      break;
    default:
      r = b;
  }
  // Overflow and invalid operations must not leave an infinite or undefined
  // number behind.
  if (!std::isfinite(r))
    return FailWith(run.error, place, placeLength, kMsgOutOfRange, kErrOutOfRange);
  accumulator = r;
  return true;
}

// Combine for the plain cases, without the call; anything else (and any
// result that Combine refuses) goes to Combine, which computes the same.
inline bool CombineInline(NumericRun& run, char op, double& accumulator, double b,
                          const char* place) {
  return detail::ApplyFlat(op, accumulator, b) || Combine(run, op, accumulator, b, place);
}

std::string_view LevelOperators(int level) {
  switch (level) {
    case 1:
      return "+-";
    case 2:
      return "*/";
    case 3:
      return "^";
    default:
      return {};
  }
}

// Where an expression splits at a level: its first operator of that level
// outside brackets and quotes, -1 for none. A minus right after another
// operator is a sign: the split is then the first "+".
int32_t FindLevelSplit(const char* text, uint16_t length, int level) {
  const std::string_view operators = LevelOperators(level);
  int32_t split = operators.empty() ? -1 : FindOutside(text, length, operators);
  if (split > 0 && text[split] == '-') {
    const std::string_view before =
        kb::TrimRightBlanks(std::string_view(text, static_cast<size_t>(split)));
    if (!before.empty() && std::string_view("+-*/^").find(before.back()) != std::string_view::npos)
      split = FindOutside(text, length, "+");
  }
  return split;
}

bool EvaluateNumericLevel(NumericRun& run, const char* text, uint16_t length, int level,
                          double& result) {
  NestingGuard guard;
  if (guard.TooDeep()) return FailWith(run.error, text, length, kMsgSyntax, kErrSyntax);
  if (StripEnclosingParentheses(text, length)) level = 1;
  char pending = 0;
  double accumulator = 0;
  bool firstOperand = true;
  bool foundAtLevel = false;
  for (;;) {
    const int32_t split = FindLevelSplit(text, length, level);
    if (split < 0) {
      if (!foundAtLevel && level < 3) {
        ++level;
        continue;
      }
      break;
    }
    foundAtLevel = true;
    uint16_t leftLength = static_cast<uint16_t>(split);
    TrimTrailingBlanks(text, leftLength);
    double operand = 0;
    if (!(leftLength == 0 && text[split] == '-') &&
        !EvaluateNumericLevel(run, text, leftLength, level + 1, operand))
      return false;
    if (firstOperand) {
      accumulator = operand;
      firstOperand = false;
    } else if (!Combine(run, pending, accumulator, operand, text + split)) {
      return false;
    }
    pending = text[split];
    text += split + 1;
    length = static_cast<uint16_t>(length - split - 1);
    TrimLeadingBlanks(text, length);
  }
  double last = 0;
  if (level < 3) {
    if (!EvaluateNumericLevel(run, text, length, level + 1, last)) return false;
  } else if (!EvaluateNumericOperand(run, text, length, last)) {
    return false;
  }
  if (firstOperand)
    accumulator = last;
  else if (!Combine(run, pending, accumulator, last, nullptr))
    return false;
  result = accumulator;
  return true;
}

// ---- boolean --------------------------------------------------------------

bool StripNotPrefix(const char*& text, uint16_t& length) {
  if (length < 4 || platform::UpperCase(std::string_view(text, 3)) != "NOT") return false;
  const char next = text[3];
  if (next != '(' && !kb::IsBlankChar(next)) return false;
  text += 3;
  length = static_cast<uint16_t>(length - 3);
  TrimLeadingBlanks(text, length);
  return true;
}

// Position of the first "a", "A", "o" or "O" that begins a word, outside
// quotes and brackets; `length` when there is none.
uint16_t FindConnectiveStart(const char* text, uint16_t length) {
  const char* p =
      kb::ScanToDelimiter(text, kb::kScanMatchEqual | kb::kScanWordBoundary, "aAoO", length);
  if (!p || *p == '\0' || p >= text + length) return length;
  return static_cast<uint16_t>(p - text);
}

bool EvaluateBooleanOperand(tKqinstance& kq, const char* text, uint16_t length,
                            tProcContext& context, bool& value, kb::tError& error) {
  Trim(text, length);
  const std::string head =
      platform::UpperCase(kb::TrimBlanks(std::string_view(text, length < 10 ? length : 10)));
  if (head == "TRUE") {
    value = true;
    return true;
  }
  if (head == "FALSE") {
    value = false;
    return true;
  }
  uint16_t nameLength = length;
  if (length == 0 || text[0] != '!') {
    const int32_t open = FindOutside(text, length, "(");
    if (open >= 0) nameLength = static_cast<uint16_t>(open);
  }
  kb::TItemRef ref;
  if (ResolveItemName(kq, text, nameLength, context, ref) &&
      (kb::GetItemTypeFlags(kq, ref) & kb::kTypeProcedure)) {
    int16_t type = 0;
    kb::tError headerError;
    if (!ProcedureResultType(kq, ref, headerError, type) || type != kResultBoolean)
      return FailWith(error, text, length, kMsgInvalidReturn, kErrInvalidReturn);
    if (kb::TrimBlanks(std::string_view(text, nameLength)).size() > 40)
      return FailWith(error, text, length, kMsgUnknownVariable, kErrUnknownVariable);
    tProcResult result;
    result.type = kResultBoolean;
    const int16_t status = CallFunctionProcedure(kq, text, length, context, result, error);
    bool ok = status == 0;
    if (ok && result.hasValue && result.type == kResultBoolean)
      value = result.boolean;
    else if (ok)
      ok = FailWith(error, text, length, kMsgInvalidReturn, kErrInvalidReturn);
    FreeProcResultText(result);
    return ok;
  }
  if (!ResolveItemName(kq, text, length, context, ref))
    return FailWith(error, text, length, kMsgUnknownVariable, kErrUnknownVariable);
  if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeBoolean))
    return FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);
  bool b = false;
  if (!kb::GetBooleanValue(kq, ref, b))
    return FailWith(error, text, length, kMsgUninitialised, kErrUninitialised);
  value = b;
  return true;
}

enum : int {
  kCmpLess = 0,
  kCmpLessEqual,
  kCmpEqual,
  kCmpGreaterEqual,
  kCmpGreater,
  kCmpNotEqual,
  kCmpIn = 8
};

template <typename T>
bool Compare(int op, const T& a, const T& b) {
  switch (op) {
    case kCmpLess:
      return a < b;
    case kCmpLessEqual:
      return a <= b;
    case kCmpEqual:
      return a == b;
    case kCmpGreaterEqual:
      return a >= b;
    case kCmpGreater:
      return a > b;
    default:
      return a != b;
  }
}

using detail::CompareNumbers;

bool CompareAsBooleansOrTexts(tKqinstance& kq, const char* text, uint16_t length, int op,
                              const char* left, uint16_t leftLength, const char* right,
                              uint16_t rightLength, tProcContext& context, bool& value,
                              kb::tError& error);

// The comparison code at `position` and the characters it takes.
int ComparisonOperator(const char* text, uint16_t length, uint16_t position, uint16_t& opLength) {
  int op;
  opLength = 1;
  const char c = text[position];
  const char next = position + 1 < length ? text[position + 1] : '\0';
  if (c == '=') {
    op = kCmpEqual;
  } else if (c == '<') {
    op = next == '=' ? kCmpLessEqual : next == '>' ? kCmpNotEqual : kCmpLess;
    if (op != kCmpLess) opLength = 2;
  } else if (c == '>') {
    op = next == '=' ? kCmpGreaterEqual : kCmpGreater;
    if (op != kCmpGreater) opLength = 2;
  } else {
    op = kCmpIn;
    opLength = 2;
  }
  return op;
}

bool EvaluateComparison(tKqinstance& kq, const char* text, uint16_t length, uint16_t position,
                        tProcContext& context, bool& value, kb::tError& error) {
  uint16_t opLength = 1;
  const int op = ComparisonOperator(text, length, position, opLength);
  const char* left = text;
  const uint16_t leftLength = position;
  const char* right = text + position + opLength;
  const uint16_t rightLength = static_cast<uint16_t>(length - position - opLength);

  if (op == kCmpIn) {
    std::string name;
    if (!EvaluateStringExpression(kq, left, leftLength, context, name, 65530, error)) return false;
    kb::TItemRef ref;
    uint32_t flags = 0;
    const char* r = right;
    uint16_t rl = rightLength;
    Trim(r, rl);
    if (!ResolveVariable(kq, r, rl, context, ref, flags, error)) return false;
    if (!(flags & kb::kTypeMultiSelect))
      return FailWith(error, r, rl, kMsgNotMultiSelect, kErrNotMultiSelect);
    if (!kb::IsItemKnown(kq, ref))
      return FailWith(error, r, rl, kMsgUninitialised, kErrUninitialised);
    kb::TValueList selected;
    bool found = false;
    if (kb::GetSelectedValues(kq, ref, selected))
      for (const kb::TValueListEntry& e : selected.entries)
        if (e.name == name) found = true;
    value = found;
    return true;
  }

  double a = 0, b = 0;
  if (EvaluateNumericExpression(kq, left, leftLength, context, a, false, error)) {
    if (!EvaluateNumericExpression(kq, right, rightLength, context, b, false, error)) return false;
    value = Compare(op, RoundTo9(a), RoundTo9(b));
    return true;
  }
  return CompareAsBooleansOrTexts(kq, text, length, op, left, leftLength, right, rightLength,
                                  context, value, error);
}

// A comparison whose left side is not a number: Booleans, else texts.
bool CompareAsBooleansOrTexts(tKqinstance& kq, const char* text, uint16_t length, int op,
                              const char* left, uint16_t leftLength, const char* right,
                              uint16_t rightLength, tProcContext& context, bool& value,
                              kb::tError& error) {
  kb::tError local;
  SetError(local, left, leftLength, std::string(), 0);
  bool x = false, y = false;
  if (EvaluateBooleanExpression(kq, left, leftLength, context, x, local)) {
    error = local;
    if (!EvaluateBooleanExpression(kq, right, rightLength, context, y, error)) return false;
    if (op != kCmpEqual && op != kCmpNotEqual)
      return FailWith(error, text, length, kMsgInvalidComparitor, kErrUninitialised);
    value = op == kCmpEqual ? x == y : x != y;
    return true;
  }
  std::string s, t;
  if (!EvaluateStringExpression(kq, left, leftLength, context, s, 65530, local)) {
    if (local.errorNumber == kErrUninitialised && error.errorNumber != kErrUninitialised)
      error = local;
    return false;
  }
  error = local;
  if (!EvaluateStringExpression(kq, right, rightLength, context, t, 65530, error)) return false;
  // Byte by byte, letter case counting.
  value = Compare(op, std::string_view(s), std::string_view(t));
  return true;
}

// ---- list -----------------------------------------------------------------

bool HasName(const kb::TValueList& list, std::string_view name) {
  for (const kb::TValueListEntry& e : list.entries)
    if (e.name == name) return true;
  return false;
}

// ---- the text walkers, the reference ----------------------------------------

bool EvaluateStringExpressionText(tKqinstance& kq, const char* text, uint16_t length,
                                  tProcContext& context, std::string& result, uint16_t,
                                  kb::tError& error) {
  std::string out;
  bool ok = true;
  std::string& term = Language(kq).stringResult;
  while (text && length > 0) {
    const int32_t split = FindOutside(text, length, "+&");
    const uint16_t termLength = split < 0 ? length : static_cast<uint16_t>(split);
    term.clear();
    if (!EvaluateDisplayTerm(kq, text, termLength, context, term, error, false)) {
      ok = false;
      term.clear();
    }
    out += term;
    if (split < 0) break;
    text += split + 1;
    length = static_cast<uint16_t>(length - split - 1);
  }
  result = std::move(out);
  return ok;
}

bool EvaluateNumericExpressionText(tKqinstance& kq, const char* text, uint16_t length,
                                   tProcContext& context, double& result, bool allowText,
                                   kb::tError& error) {
  NumericRun run{kq, context, allowText, error};
  double value = 0;
  if (!EvaluateNumericLevel(run, text, length, 1, value)) return false;
  result = value;
  return true;
}

bool EvaluateBooleanExpressionText(tKqinstance& kq, const char* text, uint16_t length,
                                   tProcContext& context, bool& result, kb::tError& error) {
  NestingGuard guard;
  if (guard.TooDeep()) return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
  if (!text || IsBlankText(text, length))
    return FailWith(error, text, length, kMsgExpressionExpected, kErrExpressionExpected);
  Trim(text, length);
  const int32_t comparison = FindOutside(text, length, "=<>");
  if (comparison >= 0)
    return EvaluateComparison(kq, text, length, static_cast<uint16_t>(comparison), context, result,
                              error);
  const int32_t blank = FindOutside(text, length, " \t\r\n");
  if (blank >= 0) {
    const std::string_view rest =
        kb::TrimLeftBlanks(std::string_view(text, length).substr(static_cast<size_t>(blank)));
    const uint16_t k = static_cast<uint16_t>(length - rest.size());
    if (rest.size() > 2 && platform::UpperChar(rest[0]) == 'I' &&
        platform::UpperChar(rest[1]) == 'N' && kb::IsBlankChar(rest[2]))
      return EvaluateComparison(kq, text, length, k, context, result, error);
  }

  enum { kAssign, kAnd, kOr } pending = kAssign;
  bool value = false;
  for (;;) {
    Trim(text, length);
    const bool negate = StripNotPrefix(text, length);
    const uint16_t end = FindConnectiveStart(text, length);
    bool operand = false;
    if (length > 0 && text[0] == '(') {
      uint16_t operandLength = end;
      TrimTrailingBlanks(text, operandLength);
      if (operandLength < 2 || text[operandLength - 1] != ')')
        return FailWith(error, text, operandLength, kMsgSyntax, kErrSyntax);
      if (!EvaluateBooleanExpression(kq, text + 1, static_cast<uint16_t>(operandLength - 2),
                                     context, operand, error))
        return false;
      text += end;
      length = static_cast<uint16_t>(length - end);
    } else {
      if (!EvaluateBooleanOperand(kq, text, length, context, operand, error)) return false;
      length = 0;
    }
    if (negate) operand = !operand;
    value = pending == kAssign ? operand
            : pending == kAnd  ? (value && operand)
                               : (value || operand);
    result = value;
    TrimLeadingBlanks(text, length);
    if (length == 0) break;
    // The connective: letters, digits and "_", then blanks.
    uint16_t k = 0;
    while (k < length && (std::isalnum(static_cast<unsigned char>(text[k])) || text[k] == '_')) ++k;
    const uint16_t wordLength = k;
    const std::string_view next = kb::TrimLeftBlanks(std::string_view(text, length).substr(k));
    if (next.empty()) return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
    const std::string word = platform::UpperCase(std::string_view(text, wordLength));
    if (word == "OR")
      pending = kOr;
    else if (word == "AND")
      pending = kAnd;
    else
      return FailWith(error, text, wordLength, kMsgSyntax, kErrSyntax);
    text = next.data();
    length = static_cast<uint16_t>(next.size());
  }
  result = value;
  return true;
}

bool EvaluateListExpressionText(tKqinstance& kq, const char* text, uint16_t length,
                                tProcContext& context, kb::TValueList& result, kb::tError& error) {
  NestingGuard guard;
  kb::InitValueList(result);
  result.mode = kb::kValueListNames;
  if (guard.TooDeep()) return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
  for (const char op : {'+', '-', '*'}) {
    const char* rest = text;
    uint16_t restLength = length;
    const char* left = nullptr;
    uint16_t leftLength = 0;
    if (!rest || !NextArgument(rest, restLength, std::string_view(&op, 1), left, leftLength))
      continue;
    kb::TValueList first, second;
    bool ok = EvaluateListExpression(kq, left, leftLength, context, first, error) &&
              EvaluateListExpression(kq, rest, restLength, context, second, error);
    if (ok) {
      if (op == '+') {
        kb::CopyValueList(first, result);
        for (const kb::TValueListEntry& e : second.entries)
          if (!HasName(result, e.name)) kb::AddToValueList(result, 0, e.name, 0);
      } else if (op == '-') {
        kb::CopyValueList(first, result);
        for (const kb::TValueListEntry& e : second.entries)
          kb::RemoveFromValueListByName(result, e.name);
      } else {
        for (const kb::TValueListEntry& e : first.entries)
          if (HasName(second, e.name) && !HasName(result, e.name))
            kb::AddToValueList(result, 0, e.name, 0);
      }
      result.mode = kb::kValueListNames;
    }
    kb::FreeValueList(first);
    kb::FreeValueList(second);
    return ok;
  }
  if (text) Trim(text, length);
  if (!text || length == 0) return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
  if (length >= 2 && text[0] == '[' && text[length - 1] == ']') {
    const char* rest = text + 1;
    uint16_t restLength = static_cast<uint16_t>(length - 2);
    Trim(rest, restLength);
    while (restLength > 0) {
      const char* element = nullptr;
      uint16_t elementLength = 0;
      if (!NextArgument(rest, restLength, ",", element, elementLength)) {
        element = rest;
        elementLength = restLength;
        restLength = 0;
      }
      std::string name;
      if (!EvaluateStringExpression(kq, element, elementLength, context, name, 65530, error))
        return false;
      if (!HasName(result, name)) kb::AddToValueList(result, 0, name, 0);
    }
    return true;
  }
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!ResolveVariable(kq, text, length, context, ref, flags, error)) return false;
  if (!(flags & kb::kTypeMultiSelect))
    return FailWith(error, text, length, kMsgNotMultiSelect, kErrNotMultiSelect);
  kb::GetSelectedValues(kq, ref, result);
  result.mode = kb::kValueListNames;
  return true;
}

// ---- parsed forms -----------------------------------------------------------
//
// An expression is split into its parts once, by the same scans the text
// walkers make, and kept by its text. The splits depend on the text alone;
// what depends on values (items, variables, functions) is left to the same
// operand evaluators the text walkers call, on views rebuilt from the text in
// hand, so that results, errors and error places are theirs. Offsets, never
// pointers, are kept: the same text may sit elsewhere next time.

// Deeper splits than the evaluators allow are left to the text walkers, which
// fail them; a tree is then never deeper than the walk that fails.
constexpr int kParseDepthMax = kNestingMax + 8;
// Longer texts are walked every time; the cache forgets everything when full.
constexpr size_t kCachedTextMax = 1024;
constexpr size_t kCachedTreesMax = 2048;

struct NumericNode {
  enum Kind : uint8_t {
    kLevel,     // one EvaluateNumericLevel call: steps, then the last operand
    kOperand,   // EvaluateNumericOperand over the view
    kConstant,  // a number written out
    kVariable,  // a plain name: a number variable is read at once
  };
  struct Step {
    int32_t child;  // -1: the empty left side of a leading "-", which is 0
    char op;        // the operator after the child
    uint16_t place;
  };
  Kind kind = kOperand;
  uint16_t start = 0;
  uint16_t length = 0;
  std::vector<Step> steps;
  int32_t last = -1;
  double constant = 0;
  std::string name;
  kb::tVariableMemo variable;  // what the name found in the run's variables
};

// A numeric side whose operands are all numbers written out and plain names,
// as straight-line code for a small stack: the walk without its recursion.
// The parsed form's flat code: a step's `variable` is the name's node.
using FlatStep = tFlatCode::Step;
constexpr size_t kFlatStackMax = tFlatCode::kStackMax;

}  // namespace

enum class TreeKind : uint8_t { kNumeric, kBoolean, kString };

struct ExpressionTree {
  std::string text;  // the key: a tree is used only for this very text
  TreeKind kind = TreeKind::kNumeric;
  bool usable = true;
  // Evaluations under way; a tree the cache lets go of meanwhile is deleted
  // by the last of them.
  int uses = 0;
  bool dropped = false;
  std::vector<NumericNode> nodes;
  int32_t root = -1;  // numeric root, or the left side of a comparison
  // A comparison (the only Boolean form kept).
  int32_t rightRoot = -1;
  int op = 0;
  uint16_t start = 0, length = 0;  // the trimmed comparison
  uint16_t leftStart = 0, leftLength = 0, rightStart = 0, rightLength = 0;
  // A string expression: its terms.
  std::vector<std::pair<uint16_t, uint16_t>> terms;
  // The numeric root (and a comparison's right side, from `flatRight`) as
  // flat code, when `flatUsable`; `flatDepth` is the most levels the walk
  // enters, which the nesting limit must allow.
  std::vector<FlatStep> flat;
  uint32_t flatRight = 0;
  bool flatUsable = false;
  int flatDepth = 0;
};

namespace {

void DropTree(ExpressionTree* tree) {
  if (tree->uses > 0)
    tree->dropped = true;
  else
    delete tree;
}

class TreeInUse {
 public:
  explicit TreeInUse(ExpressionTree* tree) : tree_(tree) { ++tree_->uses; }
  ~TreeInUse() {
    if (--tree_->uses == 0 && tree_->dropped) delete tree_;
  }
  TreeInUse(const TreeInUse&) = delete;
  TreeInUse& operator=(const TreeInUse&) = delete;

 private:
  ExpressionTree* tree_;
};

// Keys are views of the trees' own texts.
using TreeMap = std::unordered_map<std::string_view, ExpressionTree*>;

// The last trees used, by the address and length of the text they were
// asked for: a command evaluates the same text in place again and again. A
// hit still compares the text itself.
struct RecentTree {
  const char* text = nullptr;
  uint16_t length = 0;
  TreeKind kind = TreeKind::kNumeric;
  ExpressionTree* tree = nullptr;
};
constexpr size_t kRecentTrees = 256;

// Unique to each cache and to each emptying of one: a memo of a tree taken
// under the serial the cache still has holds a tree the cache still holds.
uint64_t NextCacheSerial() {
  static std::atomic<uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

struct ExpressionTreeCache {
  TreeMap trees[3];
  RecentTree recent[kRecentTrees];
  uint64_t serial = NextCacheSerial();
  ~ExpressionTreeCache() {
    for (TreeMap& map : trees)
      for (auto& [text, tree] : map) DropTree(tree);
  }
};

namespace {

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsIdentChar(char c) {
  return IsIdentStart(c) || (c >= '0' && c <= '9');
}

uint16_t Offset(const char* base, const char* p) {
  return static_cast<uint16_t>(p - base);
}

int32_t ParseNumericOperand(ExpressionTree& tree, const char* base, const char* text,
                            uint16_t length) {
  NumericNode node;
  node.kind = NumericNode::kOperand;
  node.start = Offset(base, text);
  node.length = length;
  // The term reader's own first steps: a number, else a name.
  const char* t = text;
  uint16_t l = length;
  TrimLeadingBlanks(t, l);
  TrimTrailingBlanks(t, l);
  const std::string_view term(t, l);
  double value = 0;
  if (!term.empty() && ((term[0] >= '0' && term[0] <= '9') || term[0] == '.')) {
    if (ParseStandardNumber(term, value)) {
      node.kind = NumericNode::kConstant;
      node.constant = value;
    }
  } else if (!term.empty() && term.size() <= kb::kVariableNameMax && IsIdentStart(term[0]) &&
             std::all_of(term.begin(), term.end(), IsIdentChar) &&
             platform::UpperCase(term) != "SELF") {
    node.kind = NumericNode::kVariable;
    node.name = std::string(term);
  }
  tree.nodes.push_back(std::move(node));
  return static_cast<int32_t>(tree.nodes.size() - 1);
}

// EvaluateNumericLevel's splits, recorded.
int32_t ParseNumericLevel(ExpressionTree& tree, const char* base, const char* text, uint16_t length,
                          int level, int depth) {
  if (depth > kParseDepthMax) {
    tree.usable = false;
    return -1;
  }
  const int32_t index = static_cast<int32_t>(tree.nodes.size());
  {
    NumericNode node;
    node.kind = NumericNode::kLevel;
    node.start = Offset(base, text);
    node.length = length;
    tree.nodes.push_back(std::move(node));
  }
  if (StripEnclosingParentheses(text, length)) level = 1;
  bool foundAtLevel = false;
  for (;;) {
    const int32_t split = FindLevelSplit(text, length, level);
    if (split < 0) {
      if (!foundAtLevel && level < 3) {
        ++level;
        continue;
      }
      break;
    }
    foundAtLevel = true;
    uint16_t leftLength = static_cast<uint16_t>(split);
    TrimTrailingBlanks(text, leftLength);
    int32_t child = -1;
    if (!(leftLength == 0 && text[split] == '-')) {
      child = ParseNumericLevel(tree, base, text, leftLength, level + 1, depth + 1);
      if (!tree.usable) return -1;
    }
    tree.nodes[static_cast<size_t>(index)].steps.push_back(
        {child, text[split], Offset(base, text + split)});
    text += split + 1;
    length = static_cast<uint16_t>(length - split - 1);
    TrimLeadingBlanks(text, length);
  }
  const int32_t last = level < 3 ? ParseNumericLevel(tree, base, text, length, level + 1, depth + 1)
                                 : ParseNumericOperand(tree, base, text, length);
  if (!tree.usable) return -1;
  tree.nodes[static_cast<size_t>(index)].last = last;
  return index;
}

void ParseNumeric(ExpressionTree& tree, const char* text, uint16_t length) {
  tree.root = ParseNumericLevel(tree, text, text, length, 1, 0);
}

// The comparison form of EvaluateBooleanExpression; chains, membership tests
// and blank texts are walked as text.
void ParseBoolean(ExpressionTree& tree, const char* text, uint16_t length) {
  tree.usable = false;
  if (IsBlankText(text, length)) return;
  const char* t = text;
  uint16_t l = length;
  Trim(t, l);
  const int32_t comparison = FindOutside(t, l, "=<>");
  if (comparison < 0) return;
  const uint16_t position = static_cast<uint16_t>(comparison);
  uint16_t opLength = 1;
  tree.op = ComparisonOperator(t, l, position, opLength);
  tree.start = Offset(text, t);
  tree.length = l;
  tree.leftStart = tree.start;
  tree.leftLength = position;
  tree.rightStart = static_cast<uint16_t>(tree.start + position + opLength);
  tree.rightLength = static_cast<uint16_t>(l - position - opLength);
  tree.usable = true;
  tree.root = ParseNumericLevel(tree, text, t, tree.leftLength, 1, 0);
  if (!tree.usable) return;
  tree.rightRoot = ParseNumericLevel(tree, text, text + tree.rightStart, tree.rightLength, 1, 0);
}

void ParseString(ExpressionTree& tree, const char* text, uint16_t length) {
  const char* base = text;
  while (length > 0) {
    const int32_t split = FindOutside(text, length, "+&");
    const uint16_t termLength = split < 0 ? length : static_cast<uint16_t>(split);
    tree.terms.emplace_back(Offset(base, text), termLength);
    if (split < 0) break;
    text += split + 1;
    length = static_cast<uint16_t>(length - split - 1);
  }
}

// FlatStep code for node `index`, entered with `depth` levels around it, as
// the walk would evaluate it; false for what only the walk can do (an operand
// that is neither a number nor a plain name) and for a stack too deep.
bool FlattenNode(ExpressionTree& tree, int32_t index, int depth, size_t& height) {
  const NumericNode& node = tree.nodes[static_cast<size_t>(index)];
  const auto push = [&](FlatStep step) {
    if (++height > kFlatStackMax) return false;
    tree.flat.push_back(step);
    return true;
  };
  const auto apply = [&](char op) {
    --height;
    // A constant just pushed is the right-hand value: one step does both.
    if (FlatStep& last = tree.flat.back(); last.kind == tFlatCode::kConstant) {
      last.kind = tFlatCode::kApplyConstant;
      last.op = op;
      return;
    }
    tree.flat.push_back({tFlatCode::kApply, op, 0, 0});
  };
  switch (node.kind) {
    case NumericNode::kConstant:
      return push({tFlatCode::kConstant, 0, 0, node.constant});
    case NumericNode::kVariable:
      return push({tFlatCode::kVariable, 0, static_cast<uint32_t>(index), 0});
    case NumericNode::kOperand:
      return false;
    case NumericNode::kLevel:
      break;
  }
  ++depth;
  tree.flatDepth = std::max(tree.flatDepth, depth);
  bool first = true;
  char pending = 0;
  for (const NumericNode::Step& step : node.steps) {
    // No child: the empty left side of a leading "-", which is 0.
    if (step.child < 0 ? !push({tFlatCode::kConstant, 0, 0, 0})
                       : !FlattenNode(tree, step.child, depth, height))
      return false;
    if (!first) apply(pending);
    first = false;
    pending = step.op;
  }
  if (!FlattenNode(tree, node.last, depth, height)) return false;
  if (!first) apply(pending);
  return true;
}

// The flat code of a numeric tree or of both sides of a comparison.
void Flatten(ExpressionTree& tree) {
  if (!tree.usable || tree.root < 0) return;
  size_t height = 0;
  bool ok = FlattenNode(tree, tree.root, 0, height);
  tree.flatRight = static_cast<uint32_t>(tree.flat.size());
  if (ok && tree.kind == TreeKind::kBoolean) {
    height = 0;
    ok = tree.rightRoot >= 0 && FlattenNode(tree, tree.rightRoot, 0, height);
  }
  tree.flatUsable = ok;
  if (!ok) {
    tree.flat.clear();
    tree.flatDepth = 0;
  }
}

size_t RecentSlot(const char* text, uint16_t length, TreeKind kind) {
  const uintptr_t p = reinterpret_cast<uintptr_t>(text);
  return ((p >> 3) ^ (p >> 11) ^ length ^ (static_cast<size_t>(kind) << 7)) % kRecentTrees;
}

// TreeFor past the memo: by the text's address, then by the text. Kept out
// of line: the memo's path stays short.
[[gnu::noinline]] ExpressionTree* FindOrParseTree(
    tKqinstance& kq, TreeKind kind, const char* text, uint16_t length,
    void (*parse)(ExpressionTree&, const char*, uint16_t), tExpressionMemo* memo) {
  std::shared_ptr<ExpressionTreeCache>& cache = Language(kq).expressionTrees;
  if (!cache) cache = std::make_shared<ExpressionTreeCache>();
  ExpressionTree* tree = nullptr;
  RecentTree& recent = cache->recent[RecentSlot(text, length, kind)];
  if (recent.text == text && recent.length == length && recent.kind == kind &&
      std::memcmp(recent.tree->text.data(), text, length) == 0) {
    tree = recent.tree;
  } else {
    TreeMap& map = cache->trees[static_cast<size_t>(kind)];
    const std::string_view key(text, length);
    if (auto found = map.find(key); found != map.end()) {
      tree = found->second;
    } else {
      if (map.size() >= kCachedTreesMax) {
        for (RecentTree& r : cache->recent)
          if (r.tree && r.kind == kind) r = RecentTree{};
        for (auto& [text, old] : map) DropTree(old);
        map.clear();
        cache->serial = NextCacheSerial();
      }
      auto made = std::make_unique<ExpressionTree>();
      made->text = std::string(key);
      made->kind = kind;
      parse(*made, made->text.data(), length);
      if (kind != TreeKind::kString) Flatten(*made);
      tree = made.release();
      map.emplace(std::string_view(tree->text), tree);
    }
    recent = RecentTree{text, length, kind, tree};
  }
  if (memo) {
    memo->tree = tree;
    memo->cacheSerial = cache->serial;
  }
  return tree->usable ? tree : nullptr;
}

// The tree of the text, parsed on first sight; null when the text is walked
// every time. A memo that still holds answers without a look-up.
inline ExpressionTree* TreeFor(tKqinstance& kq, TreeKind kind, const char* text, uint16_t length,
                               void (*parse)(ExpressionTree&, const char*, uint16_t),
                               tExpressionMemo* memo = nullptr) {
  if (tReferenceScopes > 0 || !text || length > kCachedTextMax) return nullptr;
  if (memo && memo->tree) {
    const ExpressionTreeCache* cache = Language(kq).expressionTrees.get();
    ExpressionTree* tree = memo->tree;
    if (cache && memo->cacheSerial == cache->serial && tree->kind == kind &&
        tree->text.size() == length)
      return tree->usable ? tree : nullptr;
  }
  return FindOrParseTree(kq, kind, text, length, parse, memo);
}

struct TreeRun {
  NumericRun numeric;
  ExpressionTree& tree;
  const char* base;
  int nesting;  // the nesting count when the tree was entered
};

// Sets the nesting count to what the text walker would have at that point,
// for the operand evaluators that nest further and check it.
class NestingAt {
 public:
  explicit NestingAt(int count) : saved_(tExpressionNesting) { tExpressionNesting = count; }
  ~NestingAt() { tExpressionNesting = saved_; }
  NestingAt(const NestingAt&) = delete;
  NestingAt& operator=(const NestingAt&) = delete;

 private:
  int saved_;
};

// A plain name that is a number variable of the running procedure, read as
// the name resolver and the term reader would read it; false for anything
// else, which they then handle.
inline bool ReadNumberVariable(TreeRun& run, NumericNode& node, double& value) {
  const kb::tLocalVariable* list = run.numeric.context.variables;
  if (!list || list->serial == 0 || NameResolutionAtLimit()) return false;
  const kb::tLocalVariable* variable =
      kb::FindRememberedVariable(run.numeric.context.variables, node.name, node.variable);
  if (!variable || variable->varType != kb::kVarNumber) return false;
  value = variable->number;
  return true;
}

// `depth` counts the levels entered within the tree: each level of the text
// walker holds one nesting count.
bool EvaluateNumericNode(TreeRun& run, int32_t index, int depth, double& result);

// Most operands are a level holding a lone number or name; those are read
// here without the calls, after the level's own depth check. False when the
// node is something else or the name no number variable: the node's own
// evaluation then answers.
inline bool ReadLeafLevel(TreeRun& run, int32_t index, int depth, double& result) {
  const NumericNode& child = run.tree.nodes[static_cast<size_t>(index)];
  if (child.kind != NumericNode::kLevel || !child.steps.empty() ||
      run.nesting + depth + 1 > kNestingMax)
    return false;
  NumericNode& leaf = run.tree.nodes[static_cast<size_t>(child.last)];
  if (leaf.kind == NumericNode::kConstant) {
    result = leaf.constant;
    return true;
  }
  return leaf.kind == NumericNode::kVariable && ReadNumberVariable(run, leaf, result);
}

inline bool EvaluateNumericChild(TreeRun& run, int32_t index, int depth, double& result) {
  return ReadLeafLevel(run, index, depth, result) || EvaluateNumericNode(run, index, depth, result);
}

using detail::ApplyFlat;

// The flat code from `begin` to `end`: the walk's value, or false where the
// walk has to answer (the nesting limit in reach, a name that is no number
// variable of the run, a division by zero, a result that is not finite).
// Reading variables changes nothing, so the walk may then start over.
// Inlined into its few callers: the call costs as much as a short run.
[[gnu::always_inline]] inline bool RunFlat(TreeRun& run, uint32_t begin, uint32_t end,
                                           double& result) {
  if (run.nesting + run.tree.flatDepth > kNestingMax) return false;
  const auto read = [&run](const FlatStep& step, double& value) {
    return ReadNumberVariable(run, run.tree.nodes[step.variable], value);
  };
  return detail::RunFlatSteps(run.tree.flat.data(), begin, end, read, result);
}

bool EvaluateNumericNode(TreeRun& run, int32_t index, int depth, double& result) {
  NumericNode& node = run.tree.nodes[static_cast<size_t>(index)];
  switch (node.kind) {
    case NumericNode::kConstant:
      result = node.constant;
      return true;
    case NumericNode::kVariable:
      if (ReadNumberVariable(run, node, result)) return true;
      [[fallthrough]];
    case NumericNode::kOperand: {
      NestingAt nesting(run.nesting + depth);
      return EvaluateNumericOperand(run.numeric, run.base + node.start, node.length, result);
    }
    case NumericNode::kLevel:
      break;
  }
  ++depth;
  if (run.nesting + depth > kNestingMax)
    return FailWith(run.numeric.error, run.base + node.start, node.length, kMsgSyntax, kErrSyntax);
  char pending = 0;
  double accumulator = 0;
  bool firstOperand = true;
  for (const NumericNode::Step& step : node.steps) {
    double operand = 0;
    if (step.child >= 0 && !EvaluateNumericChild(run, step.child, depth, operand)) return false;
    if (firstOperand) {
      accumulator = operand;
      firstOperand = false;
    } else if (!CombineInline(run.numeric, pending, accumulator, operand, run.base + step.place)) {
      return false;
    }
    pending = step.op;
  }
  double last = 0;
  if (!EvaluateNumericChild(run, node.last, depth, last)) return false;
  if (firstOperand)
    accumulator = last;
  else if (!CombineInline(run.numeric, pending, accumulator, last, nullptr))
    return false;
  result = accumulator;
  return true;
}

}  // namespace

ReferenceEvaluatorScope::ReferenceEvaluatorScope() {
  ++tReferenceScopes;
}

ReferenceEvaluatorScope::~ReferenceEvaluatorScope() {
  --tReferenceScopes;
}

bool ReferenceEvaluatorScope::Active() {
  return tReferenceScopes > 0;
}

bool EvaluateStringExpression(tKqinstance& kq, const char* text, uint16_t length,
                              tProcContext& context, std::string& result, uint16_t maxLength,
                              kb::tError& error) {
  ExpressionTree* tree = TreeFor(kq, TreeKind::kString, text, length, ParseString);
  if (!tree)
    return EvaluateStringExpressionText(kq, text, length, context, result, maxLength, error);
  TreeInUse use(tree);
  std::string out;
  bool ok = true;
  std::string& term = Language(kq).stringResult;
  for (const auto& [start, termLength] : tree->terms) {
    term.clear();
    if (!EvaluateDisplayTerm(kq, text + start, termLength, context, term, error, false)) {
      ok = false;
      term.clear();
    }
    out += term;
  }
  result = std::move(out);
  return ok;
}

namespace {

// Gives the memo its own copy of the tree's flat code, unless it holds one of
// this kind for this length already (its text is the same each time).
void KeepFlatCode(const ExpressionTree& tree, uint16_t length, tExpressionMemo* memo) {
  const bool comparison = tree.kind == TreeKind::kBoolean;
  if (!memo || !tree.flatUsable ||
      (memo->flat && memo->flat->comparison == comparison && memo->flat->length == length))
    return;
  auto code = std::make_unique<tFlatCode>();
  code->comparison = comparison;
  code->op = tree.op;
  code->length = length;
  code->depth = tree.flatDepth;
  code->right = tree.flatRight;
  code->steps.reserve(tree.flat.size());
  for (FlatStep step : tree.flat) {
    if (step.kind == tFlatCode::kVariable) {
      const std::string& name = tree.nodes[step.variable].name;
      step.variable = static_cast<uint32_t>(code->names.size());
      code->names.push_back(name);
    }
    code->steps.push_back(step);
  }
  code->variables.resize(code->names.size());
  memo->flat = std::move(code);
}

}  // namespace

bool detail::EvaluateNumericExpressionParsed(tKqinstance& kq, const char* text, uint16_t length,
                                             tProcContext& context, double& result, bool allowText,
                                             kb::tError& error, tExpressionMemo* memo) {
  ExpressionTree* tree = TreeFor(kq, TreeKind::kNumeric, text, length, ParseNumeric, memo);
  if (!tree)
    return EvaluateNumericExpressionText(kq, text, length, context, result, allowText, error);
  KeepFlatCode(*tree, length, memo);
  TreeRun run{{kq, context, allowText, error}, *tree, text, tExpressionNesting};
  double value = 0;
  if (tree->flatUsable && RunFlat(run, 0, tree->flatRight, value)) {
    result = value;
    return true;
  }
  TreeInUse use(tree);
  if (!EvaluateNumericChild(run, tree->root, 0, value)) return false;
  result = value;
  return true;
}

bool detail::EvaluateBooleanExpressionParsed(tKqinstance& kq, const char* text, uint16_t length,
                                             tProcContext& context, bool& result, kb::tError& error,
                                             tExpressionMemo* memo) {
  ExpressionTree* tree = TreeFor(kq, TreeKind::kBoolean, text, length, ParseBoolean, memo);
  if (!tree) return EvaluateBooleanExpressionText(kq, text, length, context, result, error);
  KeepFlatCode(*tree, length, memo);
  double a = 0, b = 0;
  // The flat code reads number variables only: it neither nests nor lets a
  // tree go, so it runs ahead of the walk's guards, one level in as the
  // walk's guard would put it.
  if (tree->flatUsable && tExpressionNesting < kNestingMax) {
    TreeRun flat{{kq, context, false, error}, *tree, text, tExpressionNesting + 1};
    if (RunFlat(flat, 0, tree->flatRight, a) &&
        RunFlat(flat, tree->flatRight, static_cast<uint32_t>(tree->flat.size()), b)) {
      result = CompareNumbers(tree->op, a, b);
      return true;
    }
  }
  TreeInUse use(tree);
  NestingGuard guard;
  if (guard.TooDeep()) return FailWith(error, text, length, kMsgSyntax, kErrSyntax);
  // EvaluateComparison: the left side decides; a number first.
  TreeRun run{{kq, context, false, error}, *tree, text, tExpressionNesting};
  if (EvaluateNumericChild(run, tree->root, 0, a)) {
    if (!EvaluateNumericChild(run, tree->rightRoot, 0, b)) return false;
    result = CompareNumbers(tree->op, a, b);
    return true;
  }
  return CompareAsBooleansOrTexts(kq, text + tree->start, tree->length, tree->op,
                                  text + tree->leftStart, tree->leftLength, text + tree->rightStart,
                                  tree->rightLength, context, result, error);
}

bool EvaluateNumericExpression(tKqinstance& kq, const char* text, uint16_t length,
                               tProcContext& context, double& result, bool allowText,
                               kb::tError& error, tExpressionMemo* memo) {
  return EvaluateNumericExpressionInline(kq, text, length, context, result, allowText, error, memo);
}

bool EvaluateBooleanExpression(tKqinstance& kq, const char* text, uint16_t length,
                               tProcContext& context, bool& result, kb::tError& error,
                               tExpressionMemo* memo) {
  return EvaluateBooleanExpressionInline(kq, text, length, context, result, error, memo);
}

bool EvaluateListExpression(tKqinstance& kq, const char* text, uint16_t length,
                            tProcContext& context, kb::TValueList& result, kb::tError& error) {
  return EvaluateListExpressionText(kq, text, length, context, result, error);
}

bool EvaluateStringExpressionByText(tKqinstance& kq, const char* text, uint16_t length,
                                    tProcContext& context, std::string& result, uint16_t maxLength,
                                    kb::tError& error) {
  ReferenceEvaluatorScope reference;
  return EvaluateStringExpressionText(kq, text, length, context, result, maxLength, error);
}

bool EvaluateNumericExpressionByText(tKqinstance& kq, const char* text, uint16_t length,
                                     tProcContext& context, double& result, bool allowText,
                                     kb::tError& error) {
  ReferenceEvaluatorScope reference;
  return EvaluateNumericExpressionText(kq, text, length, context, result, allowText, error);
}

bool EvaluateBooleanExpressionByText(tKqinstance& kq, const char* text, uint16_t length,
                                     tProcContext& context, bool& result, kb::tError& error) {
  ReferenceEvaluatorScope reference;
  return EvaluateBooleanExpressionText(kq, text, length, context, result, error);
}

bool EvaluateListExpressionByText(tKqinstance& kq, const char* text, uint16_t length,
                                  tProcContext& context, kb::TValueList& result,
                                  kb::tError& error) {
  ReferenceEvaluatorScope reference;
  return EvaluateListExpressionText(kq, text, length, context, result, error);
}

}  // namespace kq::proclang
