/*
 * Runs a tokenised program whose statements are trees. ExecuteStatements clears the result, takes
 * a level of call depth and hands the record to Run, which steps through the statements by 1-based
 * number. Run first tries a statement on plain scalars; if that declines, Eval dispatches on the
 * node class to operators, functions, values, methods and procedure calls. Variables, tokens and
 * the result live in the shared tTokenisation record, and evaluating can add variables to it, so
 * references into it must be taken after evaluation. Failures travel as exceptions up to Run,
 * which adds a line number and a dump of the tree.
 */
#include "server/proclang/basic_evaluator.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>

#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/locale_settings.h"
#include "platform/notifier.h"
#include "platform/variant.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/values/instance_values.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/basic_parser.h"
#include "server/proclang/basic_tokeniser.h"
#include "server/proclang/basic_values.h"
#include "server/proclang/basic_variables.h"
#include "server/proclang/call_depth.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/random_source.h"
#include "server/proclang/upcalls.h"

namespace kq::proclang {
namespace {

constexpr const char* kCrLf = "\r\n";

// Changes the 26 ASCII letters and nothing else, whatever the C locale is, so bytes above 127 pass
// through unchanged. The upper and lower case of a letter lie 32 apart.
char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// 1-based position of `needle` in `hay` from 0-based `from`; 0 when absent.
int32_t FindText(const std::string& hay, const std::string& needle, size_t from, bool ignoreCase) {
  // An empty needle counts as absent rather than as found at once. The size test also settles a
  // needle longer than the text before the loop starts.
  if (needle.empty() || hay.size() < needle.size()) return 0;
  // The bound is written as a sum so that no unsigned subtraction can wrap; a `from` past the last
  // possible match simply runs no round. With "abcb", needle "b" and from 2, the match is at index
  // 3 and the result is 4.
  for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
    size_t k = 0;
    for (; k < needle.size(); ++k) {
      char a = hay[i + k], b = needle[k];
      if (ignoreCase) {
        a = AsciiLower(a);
        b = AsciiLower(b);
      }
      if (a != b) break;
    }
    if (k == needle.size()) return static_cast<int32_t>(i + 1);
  }
  return 0;
}

// Turns a failed decode into an exception, so callers may use all six parts without a test of
// their own.
void DecodeDate(double d, int& y, int& mo, int& day, int& h, int& mi, int& s) {
  if (!platform::DecodeOleDate(d, y, mo, day, h, mi, s)) {
    throw platform::VariantError("Invalid argument to date decode");
  }
}

std::string Pad2(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// A date or time pattern of the locale: d dd m mm M MM yy yyyy h hh n nn s ss;
// "m" after an hour means minutes; quoted text and other characters are kept.
std::string FormatDatePattern(double date, std::string_view pattern) {
  int y, mo, d, h, mi, s;
  DecodeDate(date, y, mo, d, h, mi, s);
  std::string out;
  // Tells minutes from months for "m". In "hh:mm:ss" the h sets it, the colon leaves it, mm prints
  // minutes and s clears it; in "dd/mm/yyyy" it is never set, so mm prints the month.
  bool afterHour = false;
  for (size_t i = 0; i < pattern.size();) {
    char c = AsciiLower(pattern[i]);
    // Length of the run of one letter, compared without case, so "Dd" is a run of two. It picks
    // the padding below and tells how far to move on.
    size_t run = 1;
    while (i + run < pattern.size() && AsciiLower(pattern[i + run]) == c) ++run;
    if (pattern[i] == '"' || pattern[i] == '\'') {
      // Quoted text is copied without its quotes. When the closing quote is missing, the rest of
      // the pattern is taken as text, and both the length and the next position then use the
      // pattern's end.
      size_t end = pattern.find(pattern[i], i + 1);
      out += pattern.substr(i + 1, (end == std::string_view::npos ? pattern.size() : end) - i - 1);
      i = end == std::string_view::npos ? pattern.size() : end + 1;
      continue;
    }
    switch (c) {
      case 'd':
        out += run >= 2 ? Pad2(d) : std::to_string(d);
        break;
      case 'y':
        // Three or more letters give the full year, fewer give the last two digits: 2005 prints as
        // 2005 for "yyyy" and as 05 for "yy".
        out += run >= 3 ? std::to_string(y) : Pad2(y % 100);
        break;
      case 'h':
        out += run >= 2 ? Pad2(h) : std::to_string(h);
        break;
      case 'n':
        out += run >= 2 ? Pad2(mi) : std::to_string(mi);
        break;
      case 's':
        out += run >= 2 ? Pad2(s) : std::to_string(s);
        break;
      case 'm': {
        int v = afterHour ? mi : mo;
        out += run >= 2 ? Pad2(v) : std::to_string(v);
        break;
      }
      default:
        // Copied from the pattern itself and not from `c`, so other letters keep their case.
        out += pattern.substr(i, run);
        break;
    }
    if (c == 'h')
      afterHour = true;
    else if (c != ':' && c != ' ' && c != 'm')
      afterHour = false;
    i += run;
  }
  return out;
}

// Lives for one run of one record and holds that record by reference. The methods pass values
// through `out` parameters; a node that yields no value may leave `out` as it was, so a caller
// that reads it must start from a fresh value, as Arg does.
class Evaluator {
 public:
  Evaluator(tKqinstance& kq, tTokenisation& rec, bool inference)
      : kq_(kq), rec_(rec), inference_(inference) {}

  void Run();

 private:
  void Eval(const tStatementNode* node, BasicValue& out);
  void EvalOperator(const tStatementNode& node, BasicValue& out);
  void EvalFunction(const tStatementNode& node, BasicValue& out);
  void EvalValue(const tStatementNode& node, BasicValue& out);
  void Assign(const tStatementNode& node);
  void ReadVariable(const tStatementNode& node, const tToken& token, BasicValue& out);
  void PerformMethod(const tToken& token, const tStatementNode& node);
  void CallProcedure(const tToken& token, const tStatementNode& node, BasicValue& out);
  // Gives null for an index past the end as well as for an empty child. Eval turns null into the
  // integer 0, so an argument left out reads as 0.
  static const tStatementNode* Child(const tStatementNode& node, size_t i) {
    return i < node.children.size() ? node.children[i].get() : nullptr;
  }
  BasicValue Arg(const tStatementNode& node, size_t i) {
    BasicValue v;
    Eval(Child(node, i), v);
    return v;
  }
  // The value of an operand: with `inPlace`, a variable's or a constant's
  // own record, read without a copy; else evaluated into `scratch`, which is
  // made only then.
  const BasicValue& Operand(const tStatementNode* node, std::optional<BasicValue>& scratch,
                            bool inPlace);
  void EvalIf(const tStatementNode& node, BasicValue& out);
  // The assignments to unbound variables and the tests that loops run over
  // scalars, taken whole through the flat form of their expression; false,
  // having changed nothing, for any other statement.
  bool RunScalarStatement(const tStatementNode* statement);
  // Computes a tree that only reads while every value in it is a scalar,
  // without records. False when a text or an array turns up: nothing has
  // changed then, and the tree is evaluated again in full. Errors raise as
  // the full evaluation raises them, at the same point.
  bool TryScalarTree(const tStatementNode* node, BasicScalar& out) const;
  // Needs a node whose `slot` is already set, which is 1-based. The reference points into the
  // variable table and holds only while no variable is added. An empty value raises instead of
  // being returned.
  const BasicValue& VariableValue(const tStatementNode& node) const {
    const BasicValue& value = rec_.variables[node.slot - 1].value;
    if (value.IsEmpty()) UnknownValue(rec_.tokens[node.subCode - 1]);
    return value;
  }
  [[noreturn]] static void UnknownValue(const tToken& token);

  tKqinstance& kq_;
  tTokenisation& rec_;
  // When set, reading a variable without a value ends the run with result 1 instead of an error.
  bool inference_;
  // The 1-based statement to go to after the current one, or 0 to go on with the next. Run resets
  // it before a statement; a jump node or a false condition sets it.
  int32_t next_ = 0;
};

void Evaluator::Run() {
  const int32_t count = static_cast<int32_t>(rec_.statements.size());
  int32_t pc = 1;
  BasicValue discarded;  // what a statement leaves; never read
  // A jump to a number outside 1 to count ends the program normally, just as running past the last
  // statement does.
  while (pc >= 1 && pc <= count) {
    const tStatementNode* statement = rec_.statements[pc - 1].get();
    // Jumps and the no-operations left by ENDIF: every loop runs some.
    if (statement && statement->nodeClass == kNodeJump) {
      // Target 0 marks a jump that goes nowhere, and control falls to the next statement. Handling
      // jumps here also keeps them out of the try block and of `next_`.
      pc = statement->subCode != 0 ? statement->subCode : pc + 1;
      continue;
    }
    if (statement && statement->nodeClass == kNodeNop) {
      ++pc;
      continue;
    }
    // Must be cleared before the statement runs, or a jump taken by an earlier statement would be
    // taken again.
    next_ = 0;
    try {
      // The scalar form declines before it changes anything, so the full evaluation can start over
      // on the same statement without a double effect.
      if (!RunScalarStatement(statement)) Eval(statement, discarded);
    } catch (const std::exception& e) {
      std::string message = e.what();
      // The match is on the start of the message, so the wording raised by UnknownValue and
      // ReadVariable is part of the contract: changing it there would turn these quiet endings
      // into errors.
      if (inference_ && message.rfind("UNKNOWN VALUE", 0) == 0) {
        rec_.result = BasicValue::Integer(1);
        return;
      }
      // DumpTree raises this to the largest line number found in the tree; -1 left standing means
      // that no node carried a line.
      int32_t largest = -1;
      std::string dump;
      DumpTree(rec_, statement, largest, dump);
      std::string where = largest == -1 ? std::string("Error is on an unknown line")
                                        : "Error is on line " + std::to_string(largest);
      throw eRuntimeError(message + "." + kCrLf + where + kCrLf + kCrLf + "ExecCode = \"" + dump +
                          "\"");
    }
    // `next_` is read only after the statement has finished, so a jump set deep inside a tree does
    // not cut short the rest of that tree.
    pc = next_ != 0 ? next_ : pc + 1;
  }
}

void Evaluator::Eval(const tStatementNode* node, BasicValue& out) {
  if (!node) {
    // A missing operand or argument counts as 0. Functions with optional trailing arguments rely
    // on this: a time built from three parts gets 0 milliseconds.
    out = BasicValue::Integer(0);
    return;
  }
  switch (node->nodeClass) {
    case kNodeOperator:
      EvalOperator(*node, out);
      break;
    case kNodeFunction:
      // The statements every loop runs, without the frame of the other functions.
      if (node->subCode == kFnAssign)
        Assign(*node);
      else if (node->subCode == kFnIf || node->subCode == kFnElseIf)
        EvalIf(*node, out);
      else
        EvalFunction(*node, out);
      break;
    case kNodeValue:
      EvalValue(*node, out);
      break;
    case kNodeJump:
      // Reached for a jump nested in another node, since Run takes jumps that are whole statements
      // itself. It records the target and leaves `out` alone.
      next_ = node->subCode;
      break;
    default:
      break;
  }
}

void Evaluator::UnknownValue(const tToken& token) {
  throw eRuntimeError("UNKNOWN VALUE for variable " + token.text);
}

const BasicValue& Evaluator::Operand(const tStatementNode* node, std::optional<BasicValue>& scratch,
                                     bool inPlace) {
  // The caller vouches with `inPlace` that nothing will change the variable table while it holds
  // the reference. A null node falls through to Eval and becomes 0.
  if (inPlace && node) {
    if (node->read == kReadConstant) return node->constant;
    if (node->read == kReadVariable) return VariableValue(*node);
  }
  // The returned reference points into the caller's `scratch`, which must outlive its use. Assign
  // also looks at whether `scratch` was filled to decide between moving and copying.
  BasicValue& value = scratch.emplace();
  Eval(node, value);
  return value;
}

void Evaluator::EvalOperator(const tStatementNode& node, BasicValue& out) {
  std::optional<BasicValue> first, second;
  if (node.subCode == kNot) {
    // With a single operand nothing is evaluated after it, so it can be read in place whatever the
    // tree does.
    LogicalNot(Operand(Child(node, 0), first, true), out);
    return;
  }
  // An operand read in place must stay as it is while the later ones are
  // evaluated, which holds when the whole tree only reads.
  const bool inPlace = node.readsOnly;
  const BasicValue& a = Operand(Child(node, 0), first, inPlace);
  // Both operands are evaluated before the operator is chosen, so kAnd and kOr do not skip their
  // right side: an unknown variable there raises even if the left side already settles the answer.
  const BasicValue& b = Operand(Child(node, 1), second, inPlace);
  switch (node.subCode) {
    case kAdd:
      Add(a, b, out);
      break;
    case kSubtract:
      Subtract(a, b, out);
      break;
    case kMultiply:
      Multiply(a, b, out);
      break;
    case kDivide:
      Divide(a, b, out);
      break;
    case kAnd:
      LogicalAnd(a, b, out);
      break;
    case kOr:
      LogicalOr(a, b, out);
      break;
    case kConcat:
      Concat(a, b, out);
      break;
    case kEqual:
      out.SetScalar(BasicValue::kBoolean, Compare(a, b) == 0);
      break;
    case kNotEqual:
      out.SetScalar(BasicValue::kBoolean, Compare(a, b) != 0);
      break;
    case kGreater:
      out.SetScalar(BasicValue::kBoolean, Compare(a, b) > 0);
      break;
    case kLess:
      out.SetScalar(BasicValue::kBoolean, Compare(a, b) < 0);
      break;
    case kGreaterEqual:
      out.SetScalar(BasicValue::kBoolean, Compare(a, b) >= 0);
      break;
    case kLessEqual:
      out.SetScalar(BasicValue::kBoolean, Compare(a, b) <= 0);
      break;
    // Children are the counter, the limit and the step. A negative step turns the comparison
    // round: counter 3, limit 1 and step -1 compare as greater, so the test holds, while a step of
    // 1 would end the loop. A step of 0 is treated as upward.
    case kForTest: {
      std::optional<BasicValue> third;
      bool down = ToNumber(Operand(Child(node, 2), third, inPlace)) < 0;
      int c = Compare(a, b);
      out.SetScalar(BasicValue::kBoolean, down ? c >= 0 : c <= 0);
      break;
    }
    default:
      break;
  }
}

void Evaluator::EvalIf(const tStatementNode& node, BasicValue& out) {
  std::optional<BasicValue> scratch;
  // The condition is evaluated first, even where there is no second child to act on. A true
  // condition returns here, so control goes on to the next statement; the second child is what
  // happens when it is false.
  if (!IsFalse(Operand(Child(node, 0), scratch, true)) || node.children.size() < 2) return;
  if (const tStatementNode* jump = node.children[1].get(); jump && jump->nodeClass == kNodeJump)
    next_ = jump->subCode;
  else
    Eval(jump, out);
}

bool Evaluator::RunScalarStatement(const tStatementNode* statement) {
  if (!statement || statement->nodeClass != kNodeFunction || statement->children.size() < 2) {
    return false;
  }
  const tStatementNode* first = statement->children[0].get();
  const tStatementNode* second = statement->children[1].get();
  BasicScalar value;
  if (statement->subCode == kFnAssign) {
    // An assignment to an array element has a target that is not read as a plain variable, and is
    // left to Assign.
    if (!first || first->read != kReadVariable) return false;
    BasicValue& target = rec_.variables[first->slot - 1].value;
    // A bound variable must go through Assign, which also writes the knowledge base item; storing
    // here would leave the item behind. This is tested before the tree so that nothing is computed
    // in vain. The reference to the target stays good because TryScalarTree only reads.
    if (rec_.variables[first->slot - 1].boundItem || !TryScalarTree(second, value)) return false;
    target.SetScalar(value.kind, value.number);
    return true;
  }
  if (statement->subCode == kFnIf || statement->subCode == kFnElseIf) {
    // A second child that is not a jump needs Eval, so the statement is declined before its
    // condition is computed.
    if (!second || second->nodeClass != kNodeJump || !TryScalarTree(first, value)) return false;
    if (ScalarIsFalse(value)) next_ = second->subCode;
    return true;
  }
  return false;
}

bool Evaluator::TryScalarTree(const tStatementNode* node, BasicScalar& out) const {
  // A tree without steps has no flat form and is left to the full evaluation.
  if (!node || node->scalarSteps.empty()) return false;
  // The top of the stack is held apart, in registers; the entries under it
  // keep kind and number in arrays of their own, so that each is read back
  // as it was stored (a wide read of parts just stored would stall).
  BasicScalar top{BasicValue::kEmpty, 0};
  // The steps must fit these arrays, as push does not test the depth. The first push stores the
  // empty starting top, so one entry is taken by a placeholder that is not read as an operand.
  BasicValue::Kind belowKind[kMaxScalarStack];
  double belowNumber[kMaxScalarStack];
  int depth = 0;  // entries under the top
  auto push = [&](BasicScalar v) {
    belowKind[depth] = top.kind;
    belowNumber[depth] = top.number;
    ++depth;
    top = v;
  };
  auto pop = [&] {
    --depth;
    return BasicScalar{belowKind[depth], belowNumber[depth]};
  };
  auto truth = [](bool b) { return BasicScalar{BasicValue::kBoolean, b ? 1.0 : 0.0}; };
  // The steps are in postfix order. For 2 * 3 + 4: push 2, push 3, multiply with 2 popped and 3 on
  // top gives 6, push 4, add with 6 popped gives 10 on top.
  for (const tScalarStep& step : node->scalarSteps) {
    if (step.op == kStepVariable) {
      const BasicValue& value = rec_.variables[step.slot - 1].value;
      if (value.IsEmpty()) UnknownValue(rec_.tokens[step.token - 1]);
      // Texts and arrays have no place on this stack. Leaving half way is harmless, since the
      // steps so far touched only local state.
      if (!value.IsScalar()) return false;
      push(ScalarOf(value));
      continue;
    }
    if (step.op == kStepConstant) {
      push({step.kind, step.number});
      continue;
    }
    if (step.op == kStepNumberParam) {
      push({BasicValue::kNumber, rec_.tokens[step.token - 1].number});
      continue;
    }
    if (step.op == kNot) {
      top = ScalarNot(top);
      continue;
    }
    if (step.op == kForTest) {
      // The step was pushed last and is on top, with the limit and then the counter under it, so
      // the limit has to be popped before the counter. The rule for the direction is that of
      // EvalOperator and must stay the same.
      const bool down = ScalarNumber(top) < 0;
      const BasicScalar limit = pop();
      const int c = ScalarCompare(pop(), limit);
      top = truth(down ? c >= 0 : c <= 0);
      continue;
    }
    // The left operand is the one below the top. The pop moves only the depth, so `b` still gets
    // the right operand, and both are copies because the result overwrites the top.
    const BasicScalar a = pop(), b = top;
    BasicScalar& r = top;
    switch (step.op) {
      case kAdd:
        r = ScalarAdd(a, b);
        break;
      case kSubtract:
        r = ScalarSubtract(a, b);
        break;
      case kMultiply:
        r = ScalarMultiply(a, b);
        break;
      case kDivide:
        r = ScalarDivide(a, b);
        break;
      case kAnd:
        r = ScalarAnd(a, b);
        break;
      case kOr:
        r = ScalarOr(a, b);
        break;
      case kEqual:
        r = truth(ScalarCompare(a, b) == 0);
        break;
      case kNotEqual:
        r = truth(ScalarCompare(a, b) != 0);
        break;
      case kGreater:
        r = truth(ScalarCompare(a, b) > 0);
        break;
      case kLess:
        r = truth(ScalarCompare(a, b) < 0);
        break;
      case kGreaterEqual:
        r = truth(ScalarCompare(a, b) >= 0);
        break;
      case kLessEqual:
        r = truth(ScalarCompare(a, b) <= 0);
        break;
      default:
        return false;  // never flattened
    }
  }
  out = top;
  return true;
}

void Evaluator::EvalFunction(const tStatementNode& node, BasicValue& out) {
  switch (node.subCode) {
    case kFnAssign:
      Assign(node);
      return;
    case kFnIf:
    case kFnElseIf:
      EvalIf(node, out);
      return;
    case kFnReturn:
      // Stores the result and leaves `next_` alone, so this node does not end the run by itself; a
      // later one that is reached replaces the value.
      rec_.result = Arg(node, 0);
      return;
    case kFnLen:
      out = BasicValue::Integer(static_cast<int32_t>(ToText(Arg(node, 0)).size()));
      return;
    case kFnDate:
      out = BasicValue::Number(platform::Today());
      return;
    case kFnTime: {
      double now = platform::Now();
      // Keeps only the fraction of the day: 18:00 gives 0.75.
      out = BasicValue::Date(now - std::floor(now));
      return;
    }
    case kFnNow:
      out = BasicValue::Number(platform::Now());
      return;
    case kFnLeft:
    case kFnRight: {
      std::string s = ToText(Arg(node, 0));
      int32_t n = ToWhole(Arg(node, 1));
      // Clamps the count to 0 up to the text's length, which keeps the subtraction for the
      // right-hand case from wrapping. The last 2 of "abc" start at index 1 and give "bc"; a count
      // of 5 gives the whole text.
      size_t take = n <= 0 ? 0 : std::min(s.size(), static_cast<size_t>(n));
      out =
          BasicValue::Text(node.subCode == kFnLeft ? s.substr(0, take) : s.substr(s.size() - take));
      return;
    }
    case kFnMid: {
      std::string s = ToText(Arg(node, 0));
      // A start below 1 is raised to 1 without shortening the count. For "hello", start 2 and
      // count 3 give substr(1, 3), "ell"; a count past the end is cut off by substr.
      int64_t start = std::max<int64_t>(1, ToWhole(Arg(node, 1)));
      int32_t n = ToWhole(Arg(node, 2));
      if (n <= 0 || start > static_cast<int64_t>(s.size())) {
        out = BasicValue::Text("");
      } else {
        out = BasicValue::Text(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(n)));
      }
      return;
    }
    case kFnLTrim:
    case kFnRTrim:
    case kFnTrim: {
      const std::string s = ToText(Arg(node, 0));
      std::string_view t = s;
      if (node.subCode != kFnRTrim) t = kb::TrimLeftBlanks(t);
      if (node.subCode != kFnLTrim) t = kb::TrimRightBlanks(t);
      out = BasicValue::Text(std::string(t));
      return;
    }
    case kFnMsgBox: {
      std::string text = ToText(Arg(node, 0));
      // With one argument the text goes out as a debug stop and the run goes on. With more, an
      // answer is asked for, and anything but OK ends the run by an exception; the further
      // arguments are not evaluated.
      if (node.children.size() < 2) {
        dialogs::SendDebugStop(kq_, text);
        return;
      }
      // Never a window in the engine: the notifier answers.
      int answer = platform::CurrentNotifier().MessageBox(text, "", platform::MB_OKCANCEL);
      if (answer != platform::IDOK) throw eRuntimeError("KqMEngine terminated by user");
      return;
    }
    case kFnAbs:
      out = BasicValue::Number(std::fabs(ToNumber(Arg(node, 0))));
      return;
    case kFnInt:
    case kFnFix: {
      double d = ToNumber(Arg(node, 0));
      // The two differ below zero: -2.5 becomes -3 by floor and -2 by trunc.
      d = node.subCode == kFnInt ? std::floor(d) : std::trunc(d);
      // Written as a negated range test so that a NaN, for which both comparisons are false, is
      // refused too. The cast below is undefined for a value outside the range.
      if (!(d >= std::numeric_limits<int32_t>::min() && d <= std::numeric_limits<int32_t>::max())) {
        throw platform::VariantError("Arithmetic overflow");
      }
      out = BasicValue::Integer(static_cast<int32_t>(d));
      return;
    }
    case kFnSgn: {
      double d = ToNumber(Arg(node, 0));
      out = BasicValue::Integer(d < 0 ? -1 : d > 0 ? 1 : 0);
      return;
    }
    case kFnInstr: {
      size_t n = node.children.size();
      // Two arguments mean text and needle, searched from the start without regard to case. With
      // more, the start position comes first and the optional fourth argument turns case folding
      // off when it is 0.
      if (n == 2) {
        out = BasicValue::Integer(FindText(ToText(Arg(node, 0)), ToText(Arg(node, 1)), 0, true));
        return;
      }
      int32_t start = ToWhole(Arg(node, 0));
      std::string s1 = ToText(Arg(node, 1));
      std::string s2 = ToText(Arg(node, 2));
      bool ignoreCase = n < 4 || ToWhole(Arg(node, 3)) != 0;
      if (start < 1) {
        throw eRuntimeError("EXECUTION : Instr cannot start at position " + std::to_string(start));
      }
      // Must come before the clamp below: with a length of 0, the minimum would be 0 and
      // subtracting 1 would wrap.
      if (s1.empty()) {
        out = BasicValue::Integer(0);
        return;
      }
      // A start beyond the text is pulled back to its last character. The result is counted from
      // the start position, not from the beginning of the text: "b" in "abcabc" from 3 has from =
      // 2, is found at 5 and gives 3.
      size_t from = std::min(static_cast<size_t>(start), s1.size()) - 1;
      int32_t at = FindText(s1, s2, from, ignoreCase);
      out = BasicValue::Integer(at == 0 ? 0 : at - static_cast<int32_t>(from));
      return;
    }
    case kFnUCase:
    case kFnLCase: {
      std::string s = ToText(Arg(node, 0));
      for (char& c : s) c = node.subCode == kFnUCase ? AsciiUpper(c) : AsciiLower(c);
      out = BasicValue::Text(std::move(s));
      return;
    }
    case kFnWeekday: {
      // Any finite day number has a weekday; the remainder is taken in
      // floating point so that no day number can overflow an integer.
      const double day = std::floor(ToNumber(Arg(node, 0)));
      if (!std::isfinite(day)) throw platform::VariantError("Arithmetic overflow");
      // Gives 1 for Sunday to 7 for Saturday. Day 1, 31 December 1899, was a Sunday: (1 + 6) mod 7
      // is 0, plus 1 is 1. The remainder takes the sign of the day number, so negative ones are
      // lifted by 7.
      double w = std::fmod(day + 6, 7);
      if (w < 0) w += 7;
      out = BasicValue::Integer(static_cast<int32_t>(w) + 1);
      return;
    }
    case kFnTimeText:
      out = BasicValue::Text(
          FormatDatePattern(ToNumber(Arg(node, 0)), platform::CurrentLocale().longTimeFormat));
      return;
    case kFnDateText:
      out = BasicValue::Text(
          FormatDatePattern(ToNumber(Arg(node, 0)), platform::CurrentLocale().shortDateFormat));
      return;
    case kFnDateSerial: {
      int32_t y = ToWhole(Arg(node, 0)), m = ToWhole(Arg(node, 1)), d = ToWhole(Arg(node, 2));
      // The order matters: the month is known to be 1 to 12 before DaysInMonth is asked and before
      // the cast to unsigned. Parts out of range raise; they do not roll over into the next month
      // or year.
      if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 ||
          d > static_cast<int32_t>(platform::DaysInMonth(y, static_cast<unsigned>(m)))) {
        throw platform::VariantError("Invalid argument to date encode");
      }
      out = BasicValue::Date(platform::EncodeOleDate(y, m, d));
      return;
    }
    case kFnTimeSerial: {
      int32_t h = ToWhole(Arg(node, 0)), m = ToWhole(Arg(node, 1)), s = ToWhole(Arg(node, 2)),
              ms = ToWhole(Arg(node, 3));
      if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) {
        throw platform::VariantError("Invalid argument to time encode");
      }
      // A time is a fraction of a day, here milliseconds over the 86400000 in a day: 12 hours are
      // 43200000, which gives 0.5.
      out = BasicValue::Date((h * 3600000.0 + m * 60000.0 + s * 1000.0 + ms) / 86400000.0);
      return;
    }
    case kFnFormat: {
      double value = ToNumber(Arg(node, 0));
      out = BasicValue::Text(FormatNumberPattern(value, ToText(Arg(node, 1))));
      return;
    }
    case kFnFormatText: {
      std::string s = ToText(Arg(node, 0));
      out = BasicValue::Text(FormatTextPattern(s, ToText(Arg(node, 1))));
      return;
    }
    case kFnDay:
    case kFnMonth:
    case kFnYear:
    case kFnHour:
    case kFnMinute:
    case kFnSecond: {
      int y, mo, d, h, mi, s;
      DecodeDate(ToNumber(Arg(node, 0)), y, mo, d, h, mi, s);
      // Indexed by the distance from kFnDay, so the six codes must stay consecutive and in this
      // order: day, month, year, hour, minute, second.
      int parts[] = {d, mo, y, h, mi, s};
      out = BasicValue::Integer(parts[node.subCode - kFnDay]);
      return;
    }
    case kFnHex: {
      char buf[16];
      // The cast shows a negative number as its 32-bit two's complement: 255 gives 000000FF and -1
      // gives FFFFFFFF.
      std::snprintf(buf, sizeof buf, "%08X", static_cast<uint32_t>(ToWhole(Arg(node, 0))));
      out = BasicValue::Text(buf);
      return;
    }
    case kFnSqr: {
      double d = ToNumber(Arg(node, 0));
      // Multiplies the argument by itself, so 3 gives 9.
      out = BasicValue::Number(d * d);
      return;
    }
    case kFnRnd:
      out = BasicValue::Number(NextRandom(kq_));
      return;
    case kFnRandomize:
      SeedRandomFromClock(kq_);
      return;
    case kFnChr: {
      int32_t code = ToWhole(Arg(node, 0));
      // Wraps any code into 0 to 255, also below zero, where % keeps the sign: -1 gives (-1 + 256)
      // % 256 = 255. The text is built by length, so code 0 yields one zero byte and not an empty
      // text.
      out = BasicValue::Text(std::string(1, static_cast<char>(((code % 256) + 256) % 256)));
      return;
    }
    case kFnAsc: {
      std::string s = ToText(Arg(node, 0));
      // Read as unsigned, so bytes above 127 give 128 to 255 and not negative numbers.
      out = BasicValue::Integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
      return;
    }
    default:
      return;  // reserved codes, and control statements left unresolved
  }
}

void Evaluator::EvalValue(const tStatementNode& node, BasicValue& out) {
  // A node already marked as a constant or a plain variable is served without a look at its token;
  // only the others go on to the token table, whose numbers are 1-based.
  if (node.read == kReadConstant) {
    out = node.constant;
    return;
  }
  if (node.read == kReadVariable) {
    out = VariableValue(node);
    return;
  }
  const tToken& token = rec_.tokens[node.subCode - 1];
  switch (token.kind) {
    case kTokText:
      out = BasicValue::Text(token.text);
      break;
    case kTokNumber:
      out = BasicValue::Number(token.number);
      break;
    case kTokTextParam:
      out = BasicValue::Text(token.boundText);
      break;
    case kTokNumberParam:
      out = BasicValue::Number(token.number);
      break;
    case kTokVariable:
      ReadVariable(node, token, out);
      break;
    case kTokMethod:
      PerformMethod(token, node);
      break;
    case kTokProcedure:
      CallProcedure(token, node, out);
      break;
    default:
      break;
  }
}

void Evaluator::ReadVariable(const tStatementNode& node, const tToken& token, BasicValue& out) {
  // An element named by a variable is resolved on every read, as the index may have changed since
  // the last one.
  if (int32_t indexToken = ElementIndexVariable(rec_, token.text); indexToken != 0) {
    // Price[i]: the item element named by the index variable's current value.
    const tToken& index = rec_.tokens[indexToken - 1];
    std::string indexText;
    if (index.kind == kTokTextParam)
      indexText = index.boundText;
    else if (index.kind == kTokNumberParam)
      indexText = ToText(BasicValue::Number(index.number));
    else
      indexText = ToText(rec_.variables[index.varIndex - 1].value);
    std::string name = token.text;
    size_t open = name.find('[');
    size_t close = name.find(']', open);
    // Puts the index's value between the brackets: with i = 3, "Price[i]" becomes "Price[3]".
    // Without a closing bracket the rest of the name is replaced.
    name.replace(open + 1, close == std::string::npos ? std::string::npos : close - open - 1,
                 indexText);
    int32_t entryIndex = -1;
    AddStackVariable(rec_, name, entryIndex);
    // Taken after AddStackVariable, which can add to the variable table and may thereby move its
    // entries.
    const tVariableStack& entry = rec_.variables[entryIndex - 1];
    BasicValue value;
    if (entry.boundItem) ReadBoundItemValue(kq_, *entry.boundItem, value);
    // The value is read from the item each time rather than from the table entry. An unbound name
    // and an empty value both end as an empty text, which counts as unknown; otherwise the result
    // is a text, even for a number.
    std::string text = value.IsEmpty() ? std::string() : ToText(value);
    if (text.empty()) throw eRuntimeError("UNKNOWN VALUE for variable " + token.text);
    out = BasicValue::Text(std::move(text));
    return;
  }
  size_t n = node.children.size();
  // The indices are evaluated before the entry is looked up, since evaluating them may add
  // variables.
  int32_t i = n >= 1 ? ToWhole(Arg(node, 0)) : 0;
  int32_t j = n >= 2 ? ToWhole(Arg(node, 1)) : 0;
  tVariableStack& entry = rec_.variables[token.varIndex - 1];
  if (n == 0) {
    out = entry.value;
  } else if (n <= 2 && entry.value.array) {
    out = n == 1 ? ArrayElement(*entry.value.array, i) : ArrayElement(*entry.value.array, i, j);
  } else {
    // Indices on something that is not an array, or more than two of them, leave `out` empty, so
    // the test below reports an unknown value. An array element that was never given a value is
    // reported the same way.
    out.Clear();
  }
  if (out.IsEmpty()) throw eRuntimeError("UNKNOWN VALUE for variable " + token.text);
}

void Evaluator::Assign(const tStatementNode& node) {
  if (node.children.empty() || !node.children[0]) return;
  const tStatementNode& target = *node.children[0];
  if (target.read == kReadVariable) {
    // A variable assigned whole: nothing runs between evaluating and
    // storing, so a value read in place is copied straight in.
    std::optional<BasicValue> scratch;
    const BasicValue& value = Operand(Child(node, 1), scratch, true);
    tVariableStack& entry = rec_.variables[target.slot - 1];
    if (!entry.boundItem) {
      if (scratch)
        entry.value = std::move(*scratch);
      else
        entry.value = value;
      return;
    }
    // `value` may point at a record inside rec_, which is also handed to the write below, so a
    // copy is held that does not depend on that record.
    BasicValue held = value;
    entry.value = held;
    WriteBoundVariable(kq_, *entry.boundItem, held, rec_);
    return;
  }
  // The right side is evaluated before the indices of the target, so its effects are seen by them.
  BasicValue value = Arg(node, 1);
  size_t n = target.children.size();
  int32_t i = n >= 1 ? ToWhole(Arg(target, 0)) : 0;
  int32_t j = n >= 2 ? ToWhole(Arg(target, 1)) : 0;
  // More than two indices assign nothing and raise nothing, though the value and the first two
  // indices have been evaluated by then.
  if (n > 2) return;
  // Looked up only now: evaluating may have added variables.
  tVariableStack& entry = rec_.variables[rec_.tokens[target.subCode - 1].varIndex - 1];
  if (n == 0) {
    if (!entry.boundItem) {
      entry.value = std::move(value);
      return;
    }
    entry.value = value;
    WriteBoundVariable(kq_, *entry.boundItem, value, rec_);
    return;
  }
  if (!entry.value.array) throw eRuntimeError("Variant or safe array index out of bounds");
  BasicValue& element =
      n == 1 ? ArrayElement(*entry.value.array, i) : ArrayElement(*entry.value.array, i, j);
  element = value;
  if (entry.boundItem) {
    // A copy of the reference is narrowed to the one cell, so the entry stays bound to the whole
    // item. A single index i is written as the cell (i, 1).
    kb::TItemRef cell = *entry.boundItem;
    kb::SetRefArrayCell(cell, i, n == 1 ? 1 : j);
    WriteBoundVariable(kq_, cell, value, rec_);
  }
}

void Evaluator::PerformMethod(const tToken& token, const tStatementNode& node) {
  const tVariableStack& entry = rec_.variables[token.varIndex - 1];
  if (!entry.boundItem) return;
  kb::TItemRef method = *entry.boundItem;
  int32_t code = kb::GetRefMethodCode(method);
  if (code == kb::kMethodAdd || code == kb::kMethodDelete) {
    throw eRuntimeError("Full node referencing required");
  }
  kb::TItemId id;
  kb::GetRefItemId(kq_, method, id);
  id.c = 0;
  kb::TItemRef object;
  // The method works on the item found here. If there is none, the call ends without effect and
  // its argument is not evaluated.
  if (!kb::FindItemById(kq_, id, object)) return;
  // Turns the two failures of an instance edit into errors that name the variable. The exception
  // leaves before the refresh at the end.
  auto check = [&](kb::TInstanceEdit result) {
    if (result == kb::TInstanceEdit::kNotList)
      throw eRuntimeError("Not a list knowledge object for variable " + token.text);
    if (result == kb::TInstanceEdit::kOutOfRange)
      throw eRuntimeError("Out of range for variable " + token.text);
  };
  switch (code) {
    case kb::kMethodClear:
      kb::ClearItemValue(kq_, object);
      break;
    case kb::kMethodEvaluate:
      kb::SetPromptForFlag(kq_, object, true);
      break;
    case kb::kMethodAddInstance:
      check(kb::AddInstanceValue(kq_, object, ToText(Arg(node, 0)), false));
      break;
    case kb::kMethodDelInstance:
      check(kb::DeleteInstanceValue(kq_, object, ToWhole(Arg(node, 0))));
      break;
    case kb::kMethodClearInstances:
      check(kb::DeleteAllInstanceValues(kq_, object));
      break;
    case kb::kMethodLoad:
      // Reading instances from database tables is not available here.
      throw eRuntimeError("Error reading from database");
    default:
      break;
  }
  // The item has changed behind the variables bound to it, so their values are brought up to date
  // before the next statement reads them.
  RefreshBoundVariables(rec_, kb::TItemId{});
}

void Evaluator::CallProcedure(const tToken& token, const tStatementNode& node, BasicValue& out) {
  // Emptied first, so that a name that is not a procedure, or a procedure that sets no result,
  // yields an empty value.
  out.Clear();
  kb::TItemRef ref;
  if (!kb::FindItemById(kq_, token.procId, ref) ||
      !(kb::GetItemTypeFlags(kq_, ref) & kb::kTypeProcedure)) {
    return;
  }
  kb::TItemId procId = token.procId;  // the token table may not be touched by the call
  tArgumentList args;
  InitArgList(args);
  for (size_t k = 0; k < node.children.size(); ++k) {
    BasicValue v = Arg(node, k);
    double d = 0;
    bool numeric = false;
    // Arguments go over as a number or a text. A text that reads as a number is passed as a
    // number, so "12" arrives as 12; an array arrives as an empty text.
    if (v.kind == BasicValue::kText) {
      numeric = TryTextToNumber(v.text, d);
    } else if (v.kind != BasicValue::kArray) {
      d = ToNumber(v);
      numeric = true;
    }
    if (numeric) {
      AddNumberArg(args, d);
    } else {
      std::string text = v.kind == BasicValue::kArray ? std::string() : ToText(v);
      AddStringArg(args, &text);
    }
  }
  tProcContext context;
  InitProcContext(context, kb::TItemId{}, kPlainCallEvent, nullptr);
  tProcResult result;
  result.hasValue = false;
  context.result = &result;
  commands::RunProcedureByNode(kq_, procId, &args, context);
  if (result.hasValue) {
    if (result.type == kResultNumber)
      out = BasicValue::Number(result.number);
    else
      out = BasicValue::Text(result.text.value_or(std::string()));
  }
  FreeProcResultText(result);
  FreeArgList(args);
  // The procedure may have changed items that variables here are bound to, so they are refreshed
  // before the caller goes on.
  RefreshBoundVariables(rec_, kb::TItemId{});
}

}  // namespace

void ExecuteStatements(tKqinstance& kq, tTokenisation& rec, bool inferenceMode) {
  // Cleared before the early return, so a program without statements does not leave the result of
  // an earlier run.
  rec.result.Clear();
  if (rec.statements.empty()) return;
  // Holds its level until this function returns or throws, so that procedures calling one another
  // without end raise an error instead of exhausting the stack.
  ScopedCallDepth depth;
  if (!depth.entered()) throw eRuntimeError(std::string("EXECUTION : ") + kCallsTooDeepMessage);
  Evaluator(kq, rec, inferenceMode).Run();
}

// Appends the tree to `text`, a node before its children and separated by blanks, and raises
// `largestLine` as it goes. The caller starts that at -1, the mark of a node without a line. It
// serves error messages, so it describes odd nodes in words and does not raise for them.
void DumpTree(const tTokenisation& rec, const tStatementNode* node, int32_t& largestLine,
              std::string& text) {
  if (!node) {
    text += "<nil tree!>";
    return;
  }
  if (node->line != -1 && node->line > largestLine) largestLine = node->line;
  switch (node->nodeClass) {
    case kNodeNop:
      text += "NOP";
      break;
    case kNodeJump:
      text += "GOTO tree #" + std::to_string(node->subCode);
      break;
    case kNodeFunction:
      text += FunctionName(node->subCode);
      break;
    case kNodeOperator: {
      std::string_view name = OperatorName(node->subCode);
      text += name.empty() ? std::string_view("<Unknown op>") : name;
      break;
    }
    case kNodeValue: {
      // The number is checked against the table here, unlike in the evaluator, because the tree
      // being dumped may be the very one that failed.
      const tToken* t =
          node->subCode >= 1 && node->subCode <= static_cast<int32_t>(rec.tokens.size())
              ? &rec.tokens[node->subCode - 1]
              : nullptr;
      if (t && t->kind == kTokText) {
        text += "\"" + t->text + "\"";
      } else if (t && t->kind == kTokNumber) {
        // Large enough for any double in this format: the largest has 309 digits before the point,
        // and a sign, the point and two decimals bring it to 313.
        char buf[400];
        kq::platform::SnprintfC(buf, sizeof buf, "%.2f", t->number);
        std::string s = buf;
        // The number is written with a point first and then given the locale's separator, so 1.5
        // shows as 1,50 where that is a comma.
        if (size_t dot = s.find('.'); dot != std::string::npos) {
          s[dot] = platform::CurrentLocale().decimalSeparator;
        }
        text += s;
      } else if (t && (t->kind == kTokVariable || t->kind == kTokMethod ||
                       t->kind == kTokTextParam || t->kind == kTokNumberParam)) {
        text += t->text;
      } else {
        text += "ATOM(unknown)";
      }
      break;
    }
    default:
      text += "<unknown mode>";
      break;
  }
  for (const auto& child : node->children) {
    text += ' ';
    DumpTree(rec, child.get(), largestLine, text);
  }
}

// Joins the texts without a separator; an empty list gives an empty text.
std::string ConcatValueTexts(const std::vector<BasicValue>& values) {
  std::string out;
  for (const BasicValue& v : values) out += ToText(v);
  return out;
}

}  // namespace kq::proclang
