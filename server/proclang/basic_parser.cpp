/*
 * Turns the token lines of a procedure into statement trees whose control flow is plain jumps.
 * Parser::Run first builds one tree per line by splitting token ranges at their loosest operator,
 * then walks the list once more and replaces IF branches and FOR loops by jumps to statement
 * positions. Afterwards the value nodes are resolved and pure operator trees get a flat step list.
 * Everything works on one tTokenisation, in which tokens, variables and statements are numbered
 * from 1, so the token and variable tables must be filled before parsing starts.
 */
#include "server/proclang/basic_parser.h"

#include <array>

#include "server/proclang/basic_keywords.h"
#include "server/proclang/basic_tokeniser.h"
#include "server/proclang/basic_variables.h"

namespace kq::proclang {
namespace {

// What a keyword used as a function stands for, with inclusive limits for its argument count. An
// argument left empty between commas counts too.
struct FunctionInfo {
  int32_t code;
  int8_t minArgs;
  int8_t maxArgs;
};

// By keyword number; code -1 for keywords that are no function.
constexpr std::array<FunctionInfo, kKeywordCount + 1> kFunctions = {{
    {-1, 0, 0},  // 0
    {-1, 0, 0},
    {-1, 0, 0},
    {-1, 0, 0},
    {-1, 0, 0},  // DIM IF ELSEIF ELSE
    {-1, 0, 0},
    {-1, 0, 0},
    {-1, 0, 0},  // ENDIF FOR NEXT
    {kFnLen, 1, 1},
    {kFnDate, 0, 0},
    {kFnNow, 0, 0},
    {kFnLeft, 2, 2},  // LEN..LEFT
    {kFnMid, 3, 3},
    {kFnRight, 2, 2},
    {kFnMsgBox, 1, 2},
    {kFnLTrim, 1, 1},
    {kFnRTrim, 1, 1},
    {kFnTrim, 1, 1},
    {-1, 0, 0},
    {kFnTime, 0, 0},  // ..THEN TIME
    {-1, 0, 0},
    {kFnAbs, 1, 1},
    {kFnInt, 1, 1},
    {kFnSgn, 1, 1},  // RETURN..SGN
    {kFnFix, 1, 1},
    {kFnInstr, 2, 4},
    {kFnUCase, 1, 1},
    {kFnWeekday, 1, 1},
    {kFnTimeText, 1, 1},
    {kFnDateText, 1, 1},
    {kFnDateSerial, 3, 3},
    {kFnTimeSerial, 4, 4},
    {-1, 0, 0},
    {kFnFormat, 2, 2},
    {kFnFormatText, 2, 2},
    {kFnDay, 1, 1},
    {kFnMonth, 1, 1},
    {kFnYear, 1, 1},
    {kFnHour, 1, 1},
    {kFnMinute, 1, 1},
    {kFnSecond, 1, 1},
    {kFnHex, 1, 1},
    {kFnLCase, 1, 1},
    {kFnSqr, 1, 1},
    {kFnRnd, 0, 0},
    {kFnRandomize, 0, 0},
    {kFnChr, 1, 1},
    {kFnAsc, 1, 1},
    {-1, 0, 0},  // FUNCTION
}};

// Ends the whole parse: nothing in the parser catches the error, and ParseProcedure only passes it
// on. Since it does not return, callers may end a function or a switch branch with it.
[[noreturn]] void Fail(const std::string& message) {
  throw eExpressionError("PARSER : " + message);
}

NodePtr MakeNode(uint8_t nodeClass, int32_t subCode, int32_t line) {
  auto n = std::make_unique<tStatementNode>();
  n->nodeClass = nodeClass;
  n->subCode = subCode;
  n->line = line;
  return n;
}

// A jump keeps its target, a statement position counted from 1, in subCode. The parser creates
// jumps with 0 where the target is still open, and the second pass fills it in. A target may be
// one past the last statement, as for a loop that ends the procedure.
NodePtr MakeJump(int32_t target) {
  return MakeNode(kNodeJump, target, -1);
}

bool IsStatement(const tStatementNode* n, int32_t code) {
  return n && n->nodeClass == kNodeFunction && n->subCode == code;
}

// Recursive descent over ranges of line entries, without copying tokens. Each method gets exactly
// the entries it must consume and fails if some are left over, so no read position is shared
// between them.
class Parser {
 public:
  explicit Parser(tTokenisation& rec) : rec_(rec) {}

  void Run();

 private:
  // A range of line entries: tokens first..first+count-1 of one line.
  struct Range {
    int32_t first;
    int32_t count;
    // Offsets are relative to this range and are not checked; the callers make sure of them, and
    // an empty range is a legal result.
    Range Sub(int32_t from, int32_t n) const { return {first + from, n}; }
    Range From(int32_t from) const { return {first + from, count - from}; }
  };

  const tToken& Tok(Range r, int32_t i) const {
    // A line entry holds a token number counted from 1, hence the minus one.
    return rec_.tokens[rec_.lines[r.first + i].value - 1];
  }
  int32_t TokNumber(Range r, int32_t i) const { return rec_.lines[r.first + i].value; }
  int32_t Line(Range r, int32_t i) const { return rec_.lines[r.first + i].line; }
  bool IsOp(Range r, int32_t i, int32_t code) const {
    const tToken& t = Tok(r, i);
    return t.kind == kTokOperator && t.code == code;
  }
  bool IsKeyword(Range r, int32_t i, int32_t code) const {
    const tToken& t = Tok(r, i);
    return t.kind == kTokKeyword && t.code == code;
  }
  NodePtr ValueNode(Range r, int32_t i) const {
    // The subCode of a value node is the token number, not the variable's index; FindForNext and
    // ResolveValueNode rely on that.
    return MakeNode(kNodeValue, TokNumber(r, i), Line(r, i));
  }

  // Limits the recursion of expressions, conditions and calls, which share one counter, so that
  // deep nesting ends in an error and not in a stack overflow.
  struct DepthGuard {
    explicit DepthGuard(int& d) : depth(d) {
      if (++depth > kMaxExpressionDepth) {
        // The destructor does not run for an object whose constructor throws, so the count is
        // taken back here.
        --depth;
        Fail("Expression nested too deeply");
      }
    }
    ~DepthGuard() { --depth; }
    int& depth;
  };

  NodePtr ParseStatement(Range r);
  NodePtr ParseExpression(Range r);
  NodePtr ParseOperand(Range r);
  NodePtr ParseVariableRef(Range r);
  NodePtr ParseFunctionCall(Range r);
  NodePtr ParseCondition(Range r);
  NodePtr ParseComparison(Range r);
  int32_t FindSplitPoint(Range r);
  int32_t FindLogicalSplit(Range r, int mode);
  // Splits a bracketed list at commas at depth 0 into expressions; an empty
  // piece between commas is a null child, an empty last piece adds nothing.
  void AddArguments(Range inside, tStatementNode& node);

  // Second pass.
  int32_t Count() const { return static_cast<int32_t>(rec_.statements.size()); }
  tStatementNode* At(int32_t pos) { return rec_.statements[pos - 1].get(); }
  // Places the node before position pos; Count() + 1 appends. It leaves jump targets alone, so
  // ShiftJumpTargets has to run first. Nodes keep their address, but references to the vector's
  // slots become invalid.
  void Insert(int32_t pos, NodePtr node) {
    rec_.statements.insert(rec_.statements.begin() + (pos - 1), std::move(node));
  }
  int32_t FindIfTarget(int32_t pos, bool stopAtBranches, bool checkRedundancy);
  void ShiftJumpTargets(int32_t from);
  void ExpandFor(int32_t pos);
  int32_t FindForNext(int32_t pos, int32_t controlToken);

  tTokenisation& rec_;
  int depth_ = 0;
};

void Parser::Run() {
  rec_.statements.clear();
  int32_t e = 0;
  const int32_t n = LineEntryCount(rec_);
  while (e < n) {
    // Each line is a header entry with its token count, followed by that many entries. After a
    // header of 3 at index 0, the tokens are at 1 to 3 and the next header is at 4.
    int32_t count = rec_.lines[e].value;
    if (count < 0 || e + 1 + count > n) break;  // a damaged list ends here
    rec_.statements.push_back(ParseStatement({e + 1, count}));
    e += 1 + count;
  }
  // The second pass must run forwards: the searches for ENDIF and NEXT look ahead and count IF and
  // FOR statements, so what lies ahead has to be still in its source form. Count() is asked again
  // each time because insertions make the list grow.
  for (int32_t i = 1; i <= Count(); ++i) {
    tStatementNode* s = At(i);
    s->line = i;
    if (s->nodeClass != kNodeFunction) continue;
    switch (s->subCode) {
      case kFnElseIf: {
        // The branch before an ELSEIF must skip the rest of the block, so a jump to the ENDIF goes
        // in front of it. Shifting first moves the previous test's target from the ELSEIF's old
        // position to its new one, past that jump. With an IF at 1 and an ELSEIF at 3, the jump
        // lands at 3, the ELSEIF at 4, and the IF then points to 4.
        ShiftJumpTargets(i);
        Insert(i, MakeJump(0));
        ++i;
        At(i)->line = i;
        At(i - 1)->subCode = FindIfTarget(i, false, false);
        [[fallthrough]];
      }
      case kFnIf: {
        tStatementNode* node = At(i);
        // The second child is the jump taken when the condition fails: to the next ELSEIF, past
        // the ELSE, or to the ENDIF.
        if (node->children.size() > 1 && node->children[1]) {
          node->children[1]->subCode = FindIfTarget(i, true, false);
        }
        break;
      }
      case kFnElse:
        // Reached from the branch above, an ELSE is nothing but a jump to the ENDIF. A further
        // ELSE or ELSEIF of the same IF is an error.
        rec_.statements[i - 1] = MakeJump(FindIfTarget(i, false, true));
        break;
      case kFnEndIf:
        // An empty statement stays in place because jumps already point to this position; removing
        // it would shift all that follows.
        rec_.statements[i - 1] = MakeNode(kNodeNop, 0, -1);
        break;
      case kFnFor:
        ExpandFor(i);
        // The loop test at the next position is an IF without an ENDIF and already has its target.
        // Visiting it would send FindIfTarget looking for the wrong ENDIF.
        ++i;  // the walk goes on after the loop test
        break;
      case kFnNext:
        // ExpandFor turns the NEXT of each loop into a jump before the walk gets there, so one
        // that is still a NEXT belongs to no loop.
        Fail("No matching FOR for NEXT statement");
      default:
        break;
    }
  }
}

// Chooses the form of a statement by its first token, so the range must hold at least one entry.
// Block statements become provisional nodes that the second pass of Run rewrites.
NodePtr Parser::ParseStatement(Range r) {
  const tToken& first = Tok(r, 0);
  int32_t line = Line(r, 0);
  if (first.kind == kTokKeyword) {
    switch (first.code) {
      case kKwReturn: {
        NodePtr node = MakeNode(kNodeFunction, kFnReturn, line);
        node->children.push_back(ParseExpression(r.From(1)));
        return node;
      }
      case kKwIf:
      case kKwElseIf: {
        // THEN has to be the last token, so a statement on the same line after it is an error.
        if (!IsKeyword(r, r.count - 1, kKwThen) || r.count < 2) Fail("THEN expected");
        NodePtr node = MakeNode(kNodeFunction, first.code == kKwIf ? kFnIf : kFnElseIf, line);
        node->children.push_back(ParseCondition(r.Sub(1, r.count - 2)));
        node->children.push_back(MakeJump(0));
        return node;
      }
      case kKwElse:
        return MakeNode(kNodeFunction, kFnElse, line);
      case kKwEndIf:
        return MakeNode(kNodeFunction, kFnEndIf, line);
      case kKwFor: {
        // Takes the first =, then the first TO after it, then the first STEP after that. In FOR i
        // = 1 TO 10 STEP 2 they are at 2, 4 and 6, and the limit is the single entry at 5.
        int32_t eq = -1, to = -1, step = -1;
        for (int32_t i = 1; i < r.count; ++i) {
          if (eq < 0 && IsOp(r, i, kOpEqual))
            eq = i;
          else if (eq >= 0 && to < 0 && IsOp(r, i, kOpTo))
            to = i;
          else if (to >= 0 && step < 0 && IsOp(r, i, kOpStep))
            step = i;
        }
        if (eq < 0) Fail("invalid control variable");
        if (to < 0) Fail("FOR syntax error (TO expected)");
        // The start value has to be exactly one token, so a signed number is refused here although
        // the limit and the step may be full expressions.
        if (to - eq != 2) Fail("FOR syntax error (from value)");
        if (step == r.count - 1) Fail("FOR syntax error (STEP value)");
        NodePtr node = MakeNode(kNodeFunction, kFnFor, line);
        node->children.push_back(ParseVariableRef(r.Sub(1, eq - 1)));
        node->children.push_back(ParseOperand(r.Sub(eq + 1, 1)));
        int32_t limitEnd = step < 0 ? r.count : step;
        node->children.push_back(ParseExpression(r.Sub(to + 1, limitEnd - to - 1)));
        // A null step stands for no STEP; ExpandFor replaces it with the number 1.
        node->children.push_back(step < 0 ? nullptr : ParseExpression(r.From(step + 1)));
        return node;
      }
      case kKwNext: {
        if (r.count > 2) Fail("NEXT syntax error");
        NodePtr node = MakeNode(kNodeFunction, kFnNext, line);
        if (r.count == 2) {
          if (Tok(r, 1).kind != kTokVariable) Fail("invalid control variable");
          // Only the token number of the named variable is needed, for FindForNext to compare with
          // the loop's control variable.
          node->children.push_back(MakeNode(kNodeValue, TokNumber(r, 1), -1));
        }
        return node;
      }
      default:
        return ParseFunctionCall(r);
    }
  }
  if (first.kind == kTokProcedure) return ParseFunctionCall(r);
  if (first.kind == kTokMethod) {
    NodePtr node = ValueNode(r, 0);
    node->children.push_back(ParseExpression(r.From(1)));
    return node;
  }
  if (first.kind == kTokVariable) {
    int32_t eq = -1;
    for (int32_t i = 0; i < r.count; ++i) {
      // The first = is the assignment; a later one is left to the expression on the right, where
      // it is no valid operator.
      if (IsOp(r, i, kOpEqual)) {
        eq = i;
        break;
      }
    }
    if (eq < 0) Fail("Unknown command line");
    NodePtr node = MakeNode(kNodeFunction, kFnAssign, line);
    int32_t opCode = -1;
    // With an arithmetic operator or & just before the =, the statement is a compound assignment.
    // In x += 2 the = is at 2 and the + at 1. In a(1) = 5 the token before the = is a close
    // bracket, which leaves opCode at -1, a plain assignment.
    if (eq >= 2) {
      const tToken& op = Tok(r, eq - 1);
      if (op.kind == kTokOperator) {
        switch (op.code) {
          case kOpMultiply:
            opCode = kMultiply;
            break;
          case kOpPlus:
            opCode = kAdd;
            break;
          case kOpMinus:
            opCode = kSubtract;
            break;
          case kOpDivide:
            opCode = kDivide;
            break;
          case kOpAmpersand:
            opCode = kConcat;
            break;
          default:
            break;
        }
      }
    }
    if (opCode >= 0) {
      // Builds x = x + 2 from x += 2. The variable is parsed twice because each tree owns its
      // nodes, so an array index stands in both places.
      node->children.push_back(ParseVariableRef(r.Sub(0, eq - 1)));
      NodePtr op = MakeNode(kNodeOperator, opCode, Line(r, eq - 1));
      op->children.push_back(ParseVariableRef(r.Sub(0, eq - 1)));
      op->children.push_back(ParseExpression(r.From(eq + 1)));
      node->children.push_back(std::move(op));
    } else {
      node->children.push_back(ParseVariableRef(r.Sub(0, eq)));
      node->children.push_back(ParseExpression(r.From(eq + 1)));
    }
    return node;
  }
  Fail("Unknown command line");
}

// Returns the operator outside brackets that binds loosest and so becomes the root, or -1 if there
// is none. In a * b + c the * has priority 2 and the + has 4, so the split is at the +.
int32_t Parser::FindSplitPoint(Range r) {
  int depth = 0;
  int32_t best = -1, bestPriority = -1;
  const tToken* prev = nullptr;
  for (int32_t i = 0; i < r.count; ++i) {
    const tToken& t = Tok(r, i);
    if (t.kind == kTokOperator && t.code == kOpOpen) {
      ++depth;
    } else if (t.kind == kTokOperator && t.code == kOpClose) {
      if (depth == 0) Fail("Bracket mismatch");
      --depth;
    } else if (depth == 0 && t.kind == kTokOperator) {
      // A sign at the start or right after another operator gets priority 0, below the binary
      // ones. So -a * b splits at the * and the sign stays with a, and in a * -b it stays with b.
      bool unary = !prev || (prev->kind == kTokOperator && prev->code != kOpClose);
      int priority = -1;
      switch (t.code) {
        case kOpPlus:
        case kOpAmpersand:
          priority = unary ? 0 : 4;
          break;
        case kOpMinus:
          priority = unary ? 0 : 3;
          break;
        case kOpMultiply:
          priority = 2;
          break;
        case kOpDivide:
          priority = 1;
          break;
        default:
          break;
      }
      if (priority > bestPriority) {
        bestPriority = priority;
        best = i;
      }
    }
    prev = &t;
  }
  return best;
}

// Splits at the loosest operator and parses both sides the same way. An empty range ends in
// ParseOperand and gives null, which is how a RETURN without a value gets a null child.
NodePtr Parser::ParseExpression(Range r) {
  DepthGuard guard(depth_);
  int32_t split = FindSplitPoint(r);
  if (split < 0) return ParseOperand(r);
  const tToken& op = Tok(r, split);
  int32_t code = 0;
  switch (op.code) {
    case kOpPlus:
      code = kAdd;
      break;
    case kOpMinus:
      code = kSubtract;
      break;
    case kOpMultiply:
      code = kMultiply;
      break;
    case kOpDivide:
      code = kDivide;
      break;
    default:
      code = kConcat;
      break;
  }
  if (split == 0 && op.code != kOpPlus && op.code != kOpMinus) Fail("Invalid unary operator");
  if (split == r.count - 1) Fail("Value expected after operator");
  NodePtr node = MakeNode(kNodeOperator, code, Line(r, split));
  // A null left child marks a sign before a single operand; ConstantStep recognises negative steps
  // by it.
  node->children.push_back(split == 0 ? nullptr : ParseExpression(r.Sub(0, split)));
  node->children.push_back(ParseExpression(r.From(split + 1)));
  return node;
}

// Gets a range without an arithmetic operator outside brackets, so it must be one value, one
// variable, one call or one bracketed expression.
NodePtr Parser::ParseOperand(Range r) {
  if (r.count <= 0) return nullptr;
  const tToken& t = Tok(r, 0);
  switch (t.kind) {
    case kTokKeyword:
    case kTokProcedure:
      return ParseFunctionCall(r);
    case kTokOperator:
      if (t.code != kOpOpen) break;
      if (r.count < 2 || !IsOp(r, r.count - 1, kOpClose)) Fail("Close bracket expected");
      // The outer pair need not belong together: (a)(b) becomes a)(b here, and FindSplitPoint then
      // reports the mismatch. An empty pair gives null.
      return ParseExpression(r.Sub(1, r.count - 2));
    case kTokText:
    case kTokNumber:
    case kTokTextParam:
    case kTokNumberParam:
      if (r.count != 1) Fail("Value expected");
      return ValueNode(r, 0);
    case kTokVariable:
      return ParseVariableRef(r);
    default:
      break;
  }
  Fail("Unknown value");
}

// An array variable must come with a bracketed index and any other variable must stand alone. For
// a(1,2) the range has six entries; without the name and the two brackets three remain, which give
// two index children.
NodePtr Parser::ParseVariableRef(Range r) {
  if (r.count <= 0 || Tok(r, 0).kind != kTokVariable) Fail("Variable expected");
  const tToken& t = Tok(r, 0);
  NodePtr node = ValueNode(r, 0);
  if (IsArrayVariable(rec_, t.varIndex)) {
    if (r.count < 2 || !IsOp(r, 1, kOpOpen)) Fail("\"(\" expected");
    if (r.count < 3 || !IsOp(r, r.count - 1, kOpClose)) Fail("\")\" expected");
    if (r.count == 3) Fail("Array index expected");
    AddArguments(r.Sub(2, r.count - 3), *node);
    return node;
  }
  if (r.count != 1) Fail("Trailing Characters found after variable " + t.text);
  return node;
}

void Parser::AddArguments(Range inside, tStatementNode& node) {
  int depth = 0;
  int32_t start = 0;
  for (int32_t i = 0; i <= inside.count; ++i) {
    bool end = i == inside.count;
    if (!end) {
      if (IsOp(inside, i, kOpOpen))
        ++depth;
      else if (IsOp(inside, i, kOpClose))
        --depth;
      // A comma inside an inner pair of brackets belongs to that inner call or index and must not
      // split this list. The loop runs one step past the end to close the last piece.
      if (depth != 0 || !IsOp(inside, i, kOpComma)) continue;
    }
    int32_t len = i - start;
    if (!end || len > 0)
      node.children.push_back(len > 0 ? ParseExpression(inside.Sub(start, len)) : nullptr);
    start = i + 1;
  }
}

NodePtr Parser::ParseFunctionCall(Range r) {
  DepthGuard guard(depth_);
  const tToken& t = Tok(r, 0);
  NodePtr node;
  // These limits hold for procedures, whose real parameters are not looked at here; functions
  // replace them with those of the table.
  int minArgs = 0, maxArgs = 10;
  if (t.kind == kTokProcedure) {
    node = ValueNode(r, 0);
  } else {
    // A code outside the table is mapped to entry 0, whose code -1 makes the next check fail.
    const FunctionInfo& info = kFunctions[t.code >= 0 && t.code <= kKeywordCount ? t.code : 0];
    if (t.kind != kTokKeyword || info.code < 0) Fail("Unknown function");
    node = MakeNode(kNodeFunction, info.code, Line(r, 0));
    minArgs = info.minArgs;
    maxArgs = info.maxArgs;
  }
  // The brackets may be left out altogether, which then passes only if the function needs no
  // arguments, as with NOW. Both NOW and NOW() end up with no children.
  if (r.count > 1) {
    if (r.count - 1 < 2) Fail("Parameters expected");
    if (!IsOp(r, 1, kOpOpen)) Fail("Open bracket expected");
    if (!IsOp(r, r.count - 1, kOpClose)) Fail("Close bracket expected");
    AddArguments(r.Sub(2, r.count - 3), *node);
  }
  int32_t n = static_cast<int32_t>(node->children.size());
  if (n < minArgs) Fail("Parameter expected");
  if (n > maxArgs) Fail("Parameter found but ) expected");
  return node;
}

// The counterpart of FindSplitPoint for conditions. Mode 0 looks for AND, OR and NOT, any other
// mode for comparisons; brackets are skipped.
int32_t Parser::FindLogicalSplit(Range r, int mode) {
  int depth = 0;
  int32_t best = -1, bestPriority = -1;
  for (int32_t i = 0; i < r.count; ++i) {
    const tToken& t = Tok(r, i);
    if (t.kind != kTokOperator) continue;
    if (t.code == kOpOpen) {
      ++depth;
    } else if (t.code == kOpClose) {
      if (depth == 0) Fail("Unexpected close bracket");
      --depth;
    } else if (depth == 0) {
      int priority = -1;
      if (mode == 0) {
        if (t.code == kOpAnd || t.code == kOpOr) priority = 1;
        // NOT ranks below AND and OR, so NOT a = 1 AND b = 2 splits at the AND first and the NOT
        // covers only a = 1.
        if (t.code == kOpNot) priority = 0;
      } else {
        switch (t.code) {
          case kOpEqual:
          case kOpNotEqual:
          case kOpLess:
          case kOpGreater:
          case kOpLessEqual:
          case kOpGreaterEqual:
            priority = 1;
            break;
          default:
            break;
        }
      }
      if (priority > bestPriority) {
        bestPriority = priority;
        best = i;
      }
    }
  }
  return best;
}

NodePtr Parser::ParseCondition(Range r) {
  DepthGuard guard(depth_);
  int32_t split = FindLogicalSplit(r, 0);
  if (split < 0) return ParseComparison(r);
  const tToken& op = Tok(r, split);
  if (split == 0 && op.code != kOpNot) Fail("Invalid unary operator");
  if (split == r.count - 1) Fail("Value expected after operator");
  int32_t code = op.code == kOpAnd ? kAnd : op.code == kOpOr ? kOr : kNot;
  NodePtr node = MakeNode(kNodeOperator, code, Line(r, split));
  // NOT has its operand as first and only child, with no null before it as a signed value has;
  // Flatten counts on one operand for it.
  if (code != kNot) node->children.push_back(ParseCondition(r.Sub(0, split)));
  node->children.push_back(ParseCondition(r.From(split + 1)));
  return node;
}

NodePtr Parser::ParseComparison(Range r) {
  // A leading bracket is taken to enclose the whole condition, so the last entry has to close it.
  // Its inside may again contain AND, OR and NOT.
  if (r.count > 0 && IsOp(r, 0, kOpOpen)) {
    if (r.count < 2 || !IsOp(r, r.count - 1, kOpClose)) Fail("Close bracket expected");
    return ParseCondition(r.Sub(1, r.count - 2));
  }
  int32_t split = FindLogicalSplit(r, 2);
  // Without a comparison, only a variable may serve as a condition; a literal or a function call
  // fails here.
  if (split < 0) return ParseVariableRef(r);
  int32_t code = kEqual;
  switch (Tok(r, split).code) {
    case kOpNotEqual:
      code = kNotEqual;
      break;
    case kOpGreater:
      code = kGreater;
      break;
    case kOpLess:
      code = kLess;
      break;
    case kOpGreaterEqual:
      code = kGreaterEqual;
      break;
    case kOpLessEqual:
      code = kLessEqual;
      break;
    default:
      break;
  }
  NodePtr node = MakeNode(kNodeOperator, code, Line(r, split));
  node->children.push_back(ParseExpression(r.Sub(0, split)));
  node->children.push_back(ParseExpression(r.From(split + 1)));
  return node;
}

// Finds where control goes from the IF, ELSEIF or ELSE at pos, skipping nested IF blocks by depth.
// Without stopAtBranches it returns the ENDIF of the block; with it, the next branch if there is
// one.
int32_t Parser::FindIfTarget(int32_t pos, bool stopAtBranches, bool checkRedundancy) {
  int depth = 0;
  for (int32_t k = pos + 1; k <= Count(); ++k) {
    const tStatementNode* s = At(k);
    if (IsStatement(s, kFnIf)) {
      ++depth;
    } else if (IsStatement(s, kFnEndIf)) {
      if (depth == 0) return k;
      --depth;
    } else if (depth == 0 && IsStatement(s, kFnElseIf)) {
      if (checkRedundancy) Fail("Redundant ELSEIF");
      // An ELSEIF is returned as it is, because its condition has to be tested; for an ELSE the
      // statement after it is returned, since the ELSE itself becomes a jump out of the block.
      if (stopAtBranches) return k;
    } else if (depth == 0 && IsStatement(s, kFnElse)) {
      if (checkRedundancy) Fail("Redundant ELSE");
      if (stopAtBranches) return k + 1;
    }
  }
  Fail("Unterminated IF");
}

void ShiftTree(tStatementNode* n, int32_t from) {
  if (!n) return;
  // The statement at position from moves as well, hence the >=. Open targets of 0 stay untouched,
  // because positions start at 1.
  if (n->nodeClass == kNodeJump && n->subCode >= from) ++n->subCode;
  // Jumps stand as roots or as the jump child of an IF; nothing deeper holds one.
  if (n->nodeClass == kNodeFunction && (n->subCode == kFnIf || n->subCode == kFnElseIf)) {
    for (auto& c : n->children) {
      if (c && c->nodeClass == kNodeJump && c->subCode >= from) ++c->subCode;
    }
  }
}

// Makes room in the jump targets for one statement about to be inserted at position from; a single
// insertion needs exactly one call.
void Parser::ShiftJumpTargets(int32_t from) {
  for (auto& s : rec_.statements) ShiftTree(s.get(), from);
}

// Finds the NEXT of a loop. A named NEXT matches by the token number of the control variable, a
// bare one by depth. For FOR i, FOR j, NEXT j, NEXT i the outer search goes to depth 1, comes back
// to 0 at NEXT j and matches NEXT i.
int32_t Parser::FindForNext(int32_t pos, int32_t controlToken) {
  int depth = 0;
  for (int32_t k = pos + 1; k <= Count(); ++k) {
    const tStatementNode* s = At(k);
    if (IsStatement(s, kFnFor)) {
      ++depth;
    } else if (IsStatement(s, kFnNext)) {
      if (!s->children.empty()) {
        if (s->children[0]->subCode == controlToken) return k;
        if (depth == 0) Fail("Unterminated FOR");
        --depth;
      } else {
        if (depth == 0) return k;
        --depth;
      }
    }
  }
  Fail("Unterminated FOR");
}

// A step known when compiling: a number, or a sign and a number.
bool ConstantStep(const tTokenisation& rec, const tStatementNode* t, double& step) {
  if (!t) return false;
  if (t->nodeClass == kNodeValue && rec.tokens[t->subCode - 1].kind == kTokNumber) {
    step = rec.tokens[t->subCode - 1].number;
    return true;
  }
  // A sign is an operator with a null left child. STEP -2 sets step to 2 in the recursive call and
  // then turns it into -2; repeated signs work the same way.
  if (t->nodeClass == kNodeOperator && (t->subCode == kAdd || t->subCode == kSubtract) &&
      t->children.size() == 2 && !t->children[0] && ConstantStep(rec, t->children[1].get(), step)) {
    if (t->subCode == kSubtract) step = -step;
    return true;
  }
  return false;
}

// Rewrites a loop as assignment, test, body, increment and jump back to the test. A FOR at 5 with
// one body statement and its NEXT at 7 becomes the assignment at 5, the test at 6, the body at 7,
// the increment at 8 and the jump at 9, with 10 as the exit.
void Parser::ExpandFor(int32_t pos) {
  NodePtr forNode = std::move(rec_.statements[pos - 1]);
  NodePtr var = std::move(forNode->children[0]);
  NodePtr start = std::move(forNode->children[1]);
  NodePtr limit = std::move(forNode->children[2]);
  NodePtr step = std::move(forNode->children[3]);
  if (!step) {
    tToken one;
    one.kind = kTokNumber;
    one.number = 1;
    // The default step goes into the token table like a number from the source, so that the nodes
    // built below need no special case.
    step = MakeNode(kNodeValue, FindOrAddToken(rec_, one), -1);
  }
  // Read now because var is moved into the increment at the end; until then the other trees take
  // copies, as each tree owns its nodes.
  int32_t controlToken = var->subCode;

  NodePtr assign = MakeNode(kNodeFunction, kFnAssign, forNode->line);
  assign->children.push_back(CopyStatementTree(var.get()));
  assign->children.push_back(std::move(start));
  rec_.statements[pos - 1] = std::move(assign);

  // The test counts down for a negative step, so that such a loop ends.
  double constant = 0;
  NodePtr test;
  if (ConstantStep(rec_, step.get(), constant)) {
    test = MakeNode(kNodeOperator, constant < 0 ? kGreaterEqual : kLessEqual, -1);
    test->children.push_back(CopyStatementTree(var.get()));
    // The limit becomes part of the test, to which the loop jumps back, so it is evaluated anew in
    // each round.
    test->children.push_back(std::move(limit));
  } else {
    // The sign of this step is known only at run time, so the test gets the step as a third
    // operand next to the variable and the limit.
    test = MakeNode(kNodeOperator, kForTest, -1);
    test->children.push_back(CopyStatementTree(var.get()));
    test->children.push_back(std::move(limit));
    test->children.push_back(CopyStatementTree(step.get()));
  }
  NodePtr ifNode = MakeNode(kNodeFunction, kFnIf, -1);
  ifNode->children.push_back(std::move(test));
  ifNode->children.push_back(MakeJump(0));
  // Targets after the FOR move up, while a jump to the FOR itself keeps pointing to the
  // assignment, so the loop starts afresh from there.
  ShiftJumpTargets(pos + 1);
  Insert(pos + 1, std::move(ifNode));

  int32_t next = FindForNext(pos + 1, controlToken);
  // The shift on the next line raises this target too. With the NEXT at 8 it is set to 9 and
  // becomes 10, the statement after the jump back.
  At(pos + 1)->children[1]->subCode = next + 1;
  ShiftJumpTargets(next);
  NodePtr increment = MakeNode(kNodeFunction, kFnAssign, -1);
  increment->children.push_back(CopyStatementTree(var.get()));
  NodePtr sum = MakeNode(kNodeOperator, kAdd, -1);
  sum->children.push_back(std::move(var));
  sum->children.push_back(std::move(step));
  increment->children.push_back(std::move(sum));
  Insert(next, std::move(increment));
  // The insertion moved the NEXT to position next + 1, which is index next. It returns to the test
  // and not to the assignment, which would reset the variable.
  rec_.statements[next] = MakeJump(pos + 1);
}

// Returns whether the tree only reads (tStatementNode::readsOnly).
bool ResolveValueNode(const tTokenisation& rec, tStatementNode* node) {
  // Decides for each node in the tree how its value will be fetched, children first, since an
  // operator only reads if all its operands do. A null child counts as reading.
  if (!node) return true;
  bool childrenRead = true;
  for (auto& child : node->children)
    childrenRead = ResolveValueNode(rec, child.get()) && childrenRead;
  node->read = kReadByToken;
  node->readsOnly = node->nodeClass == kNodeOperator && childrenRead;
  // Operators, functions and jumps end here; for them subCode is no token number and must not be
  // used as an index.
  if (node->nodeClass != kNodeValue || node->subCode < 1 ||
      node->subCode > static_cast<int32_t>(rec.tokens.size())) {
    return node->readsOnly;
  }
  const tToken& token = rec.tokens[node->subCode - 1];
  if (token.kind == kTokNumber) {
    node->read = kReadConstant;
    node->constant = BasicValue::Number(token.number);
  } else if (token.kind == kTokText) {
    node->read = kReadConstant;
    node->constant = BasicValue::Text(token.text);
  } else if (token.kind == kTokVariable && node->children.empty() && token.varIndex >= 1 &&
             token.varIndex <= static_cast<int32_t>(rec.variables.size()) &&
             ElementIndexVariable(rec, token.text) == 0) {
    // Entries are only ever added, so the slot stays valid; the entry's value
    // (scalar or array, bound or not) is read when the node runs.
    node->read = kReadVariable;
    // The slot is the variable's number counted from 1. Names with an index, and names that denote
    // an array element, stay with the lookup by token.
    node->slot = token.varIndex;
  }
  node->readsOnly =
      node->read != kReadByToken ||
      ((token.kind == kTokTextParam || token.kind == kTokNumberParam) && node->children.empty());
  return node->readsOnly;
}

// Writes the tree in postfix order for a small value stack: a + b * c becomes a, b, c, *, +. It
// returns false for anything the steps cannot express and may leave a partial list, which the
// caller clears.
bool Flatten(const tTokenisation& rec, const tStatementNode* node, int height,
             std::vector<tScalarStep>& steps) {
  if (height >= kMaxScalarStack) return false;
  tScalarStep step;
  if (!node) {
    // A missing operand, such as the left side of a sign, still needs a place on the stack, so it
    // becomes an integer constant.
    step.op = kStepConstant;
    step.kind = BasicValue::kInteger;
    steps.push_back(step);
    return true;
  }
  if (node->nodeClass == kNodeValue) {
    if (node->read == kReadConstant) {
      if (!node->constant.IsScalar()) return false;
      step.op = kStepConstant;
      step.kind = node->constant.kind;
      step.number = node->constant.number;
    } else if (node->read == kReadVariable) {
      step.op = kStepVariable;
      step.slot = node->slot;
      step.token = node->subCode;
    } else if (node->subCode >= 1 && node->subCode <= static_cast<int32_t>(rec.tokens.size()) &&
               rec.tokens[node->subCode - 1].kind == kTokNumberParam) {
      step.op = kStepNumberParam;
      step.token = node->subCode;
    } else {
      return false;
    }
    steps.push_back(step);
    return true;
  }
  // Relies on the operator codes being contiguous from kAdd to kForTest; a new operator in that
  // range is accepted here and needs the right arity below. Concatenation is left out.
  if (node->nodeClass != kNodeOperator || node->subCode < kAdd || node->subCode > kForTest ||
      node->subCode == kConcat) {
    return false;
  }
  const int arity = node->subCode == kNot ? 1 : node->subCode == kForTest ? 3 : 2;
  for (int i = 0; i < arity; ++i) {
    const tStatementNode* child =
        i < static_cast<int>(node->children.size()) ? node->children[i].get() : nullptr;
    // When operand i is computed, i earlier ones are already on the stack, hence height + i. In a
    // + b * c the heights are 0, 1 and 2, and the check at the top refuses trees that would need
    // more than kMaxScalarStack places.
    if (!Flatten(rec, child, height + i, steps)) return false;
  }
  // Operator codes share this field with the kStep values, so the two sets must not overlap and
  // must fit into eight bits.
  step.op = static_cast<uint8_t>(node->subCode);
  steps.push_back(step);
  return true;
}

// The largest trees that only read get their flat form; nothing inside them
// needs one.
void FlattenReadingTrees(const tTokenisation& rec, tStatementNode* node) {
  if (!node) return;
  if (node->readsOnly && node->nodeClass == kNodeOperator) {
    node->scalarSteps.clear();
    // An empty list means that there is no flat form, so the steps of a failed attempt have to go.
    if (!Flatten(rec, node, 0, node->scalarSteps)) node->scalarSteps.clear();
    return;
  }
  for (auto& child : node->children) FlattenReadingTrees(rec, child.get());
}

// Decided once the token table is final: nothing that runs later adds tokens,
// so a name that is not an element reference now never becomes one.
void ResolveValueNodes(tTokenisation& rec) {
  for (auto& statement : rec.statements) {
    // Has to come first: flattening depends on the read mode, slot and readsOnly flag set here.
    ResolveValueNode(rec, statement.get());
    FlattenReadingTrees(rec, statement.get());
  }
}

}  // namespace

// Replaces the statements of rec with freshly parsed ones and may add a token for a default loop
// step. After an error, rec keeps the statements built so far, and the caller gets the same
// exception.
void ParseProcedure(tTokenisation& rec) {
  // What an error leaves attached still runs under the checking report, so
  // its value nodes are resolved too.
  try {
    Parser(rec).Run();
  } catch (...) {
    ResolveValueNodes(rec);
    throw;
  }
  ResolveValueNodes(rec);
}

// The index is the function code, so each name has to stay at its place and a new code needs its
// entry there. A code outside the table gives an empty text, as do the two blank entries.
std::string_view FunctionName(int32_t code) {
  static constexpr std::array<std::string_view, 53> kNames = {"LEN",
                                                              "ASSIGN",
                                                              "IF",
                                                              "ELSE",
                                                              "ELSEIF",
                                                              "ENDIF",
                                                              "FOR",
                                                              "",
                                                              "DATE",
                                                              "TIME",
                                                              "NOW",
                                                              "LEFT",
                                                              "MID",
                                                              "RIGHT",
                                                              "LTRIM",
                                                              "RTRIM",
                                                              "TRIM",
                                                              "MSGBOX",
                                                              "RETURN",
                                                              "RECORDNO",
                                                              "ABS",
                                                              "INT",
                                                              "SGN",
                                                              "FIX",
                                                              "INSTR",
                                                              "UCASE",
                                                              "NORECORDS",
                                                              "DOTW",
                                                              "TIMETOTEXT",
                                                              "DATETOTEXT",
                                                              "ENCODEDATE",
                                                              "ENCODETIME",
                                                              "GETFIELDVAL",
                                                              "GETFIELDPOS",
                                                              "GETFIELDPOS_EX",
                                                              "SKIPLINE",
                                                              "LOOKUP",
                                                              "",
                                                              "FORMAT",
                                                              "FORMAT$",
                                                              "DAY",
                                                              "MONTH",
                                                              "YEAR",
                                                              "HOUR",
                                                              "MINUTE",
                                                              "SECOND",
                                                              "HEX$",
                                                              "LCASE",
                                                              "SQR",
                                                              "RND",
                                                              "RANDOMISE",
                                                              "CHR",
                                                              "ASC"};
  if (code < 0 || code >= static_cast<int32_t>(kNames.size())) return {};
  return kNames[code];
}

// Indexed by the operator codes of tree nodes, which start at 0 and differ from the kOp codes of
// the tokens.
std::string_view OperatorName(int32_t code) {
  static constexpr std::array<std::string_view, 15> kNames = {
      "+", "-", "*", "/", "&&", "||", "!", "&", "==", "!=", ">", "<", ">=", "<=", "<=?"};
  if (code < 0 || code >= static_cast<int32_t>(kNames.size())) return {};
  return kNames[code];
}

// Makes a deep copy that shares nothing with the source, including what ResolveValueNodes has set.
// A field added to tStatementNode must be copied here as well, or the loop trees made by ExpandFor
// lose it.
NodePtr CopyStatementTree(const tStatementNode* node) {
  if (!node) return nullptr;
  auto copy = std::make_unique<tStatementNode>();
  copy->line = node->line;
  copy->nodeClass = node->nodeClass;
  copy->read = node->read;
  copy->subCode = node->subCode;
  copy->readsOnly = node->readsOnly;
  copy->slot = node->slot;
  copy->constant = node->constant;
  copy->scalarSteps = node->scalarSteps;
  copy->children.reserve(node->children.size());
  for (const auto& c : node->children) copy->children.push_back(CopyStatementTree(c.get()));
  return copy;
}

// Frees the children along with the node, since each node owns them, and leaves the caller's
// pointer null; a null pointer is accepted.
void FreeStatementTree(NodePtr& node) {
  node.reset();
}

}  // namespace kq::proclang
