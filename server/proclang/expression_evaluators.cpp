#include "server/proclang/expression_evaluators.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "platform/text_case.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/arguments.h"
#include "server/proclang/builtin_functions.h"
#include "server/proclang/display_values.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/language_state.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/numeric_terms.h"

namespace kq::proclang {

namespace {

// Nested parentheses and sub-expressions recurse; procedure text comes from
// outside, so the nesting is bounded.
constexpr int kNestingMax = 200;
thread_local int tNesting = 0;

class NestingGuard {
 public:
  NestingGuard() { ++tNesting; }
  ~NestingGuard() { --tNesting; }
  bool TooDeep() const { return tNesting > kNestingMax; }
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
  kb::tError termError;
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
    const std::string_view operators = LevelOperators(level);
    int32_t split = operators.empty() ? -1 : FindOutside(text, length, operators);
    if (split > 0 && text[split] == '-') {
      // A minus right after another operator is a sign.
      const std::string_view before =
          kb::TrimRightBlanks(std::string_view(text, static_cast<size_t>(split)));
      if (!before.empty() &&
          std::string_view("+-*/^").find(before.back()) != std::string_view::npos)
        split = FindOutside(text, length, "+");
    }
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

bool EvaluateComparison(tKqinstance& kq, const char* text, uint16_t length, uint16_t position,
                        tProcContext& context, bool& value, kb::tError& error) {
  int op;
  uint16_t opLength = 1;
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

  kb::tError local;
  SetError(local, left, leftLength, std::string(), 0);
  double a = 0, b = 0;
  if (EvaluateNumericExpression(kq, left, leftLength, context, a, false, error)) {
    if (!EvaluateNumericExpression(kq, right, rightLength, context, b, false, error)) return false;
    value = Compare(op, RoundTo9(a), RoundTo9(b));
    return true;
  }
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

}  // namespace

bool EvaluateStringExpression(tKqinstance& kq, const char* text, uint16_t length,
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

bool EvaluateNumericExpression(tKqinstance& kq, const char* text, uint16_t length,
                               tProcContext& context, double& result, bool allowText,
                               kb::tError& error) {
  NumericRun run{kq, context, allowText, error};
  double value = 0;
  if (!EvaluateNumericLevel(run, text, length, 1, value)) return false;
  result = value;
  return true;
}

bool EvaluateBooleanExpression(tKqinstance& kq, const char* text, uint16_t length,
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

bool EvaluateListExpression(tKqinstance& kq, const char* text, uint16_t length,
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

}  // namespace kq::proclang
