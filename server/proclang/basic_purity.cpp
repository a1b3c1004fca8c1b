/*
 * Walks the statement trees of a form to decide whether the outcome of a run may be kept, and
 * builds a byte key from the variables' values. RunsOnVariablesAlone hands the statements to one
 * PurityCheck, whose Node recurses through the children and gives up at the first node that fails.
 * The verdict stays in the run memo that RunMemoOf creates, so the trees are walked once per memo.
 * EncodeVariableValues does not consult the verdict; it serialises the variables as they stand at
 * the call.
 */
#include "server/proclang/basic_purity.h"

#include <cstring>

#include "server/proclang/basic_parser.h"
#include "server/proclang/basic_tokeniser.h"

namespace kq::proclang {
namespace {

// kFnAssign is absent from the list because Node judges an assignment by its target. A new
// built-in counts as harmful until it gets a case here.
bool HarmlessFunction(int32_t code) {
  switch (code) {
    case kFnIf:
    case kFnElse:
    case kFnElseIf:
    case kFnEndIf:
    case kFnFor:
    case kFnNext:
    case kFnReturn:
    case kFnLen:
    case kFnLeft:
    case kFnMid:
    case kFnRight:
    case kFnLTrim:
    case kFnRTrim:
    case kFnTrim:
    case kFnAbs:
    case kFnInt:
    case kFnSgn:
    case kFnFix:
    case kFnInstr:
    case kFnUCase:
    case kFnLCase:
    case kFnWeekday:
    case kFnDateSerial:
    case kFnTimeSerial:
    case kFnDay:
    case kFnMonth:
    case kFnYear:
    case kFnHour:
    case kFnMinute:
    case kFnSecond:
    case kFnHex:
    case kFnSqr:
    case kFnChr:
    case kFnAsc:
      return true;
    default:
      // Date, Time, Now, Rnd and Randomize read the clock or the generator,
      // Format and the date and time texts the locale, MsgBox talks to the
      // client; unknown codes are not trusted.
      return false;
  }
}

// The range test relies on the operator codes running without a gap from kAdd (0) to kForTest
// (14); a code above 14 is refused until the upper bound moves.
bool HarmlessOperator(int32_t code) {
  return code >= kAdd && code <= kForTest;
}

class PurityCheck {
 public:
  explicit PurityCheck(const tTokenisation& rec) : rec_(rec) {}

  bool Node(const tStatementNode* node, int depth) {
    if (!node) return true;
    // Statements start at depth 0, so with a limit of 200 a node at depth 208 is still examined,
    // and one at 209 makes the form count as impure.
    if (depth > kMaxExpressionDepth + 8) return false;
    switch (node->nodeClass) {
      case kNodeJump:
      case kNodeNop:
        break;
      case kNodeOperator:
        if (!HarmlessOperator(node->subCode)) return false;
        break;
      case kNodeValue:
        if (!Value(*node)) return false;
        break;
      case kNodeFunction:
        if (node->subCode == kFnAssign) {
          // The target is checked here for being writable and visited again below as an ordinary
          // child, so the rules for reading a value apply to it too.
          if (node->children.empty() || !AssignTarget(node->children[0].get())) return false;
        } else if (!HarmlessFunction(node->subCode)) {
          return false;
        }
        break;
      default:
        return false;
    }
    for (const NodePtr& child : node->children)
      if (!Node(child.get(), depth + 1)) return false;
    return true;
  }

 private:
  // Token numbers start at 1, so number 1 is tokens[0]. Zero, a negative number or one past the
  // end gives null, which the callers turn into a refusal.
  const tToken* TokenOf(const tStatementNode& node) const {
    if (node.subCode < 1 || static_cast<size_t>(node.subCode) > rec_.tokens.size()) return nullptr;
    return &rec_.tokens[static_cast<size_t>(node.subCode) - 1];
  }

  const tVariableStack* VariableAt(int32_t index) const {
    if (index < 1 || static_cast<size_t>(index) > rec_.variables.size()) return nullptr;
    return &rec_.variables[static_cast<size_t>(index) - 1];
  }

  bool Value(const tStatementNode& node) const {
    if (node.read == kReadConstant) return true;
    if (node.read == kReadVariable) return VariableAt(node.slot) != nullptr;
    const tToken* token = TokenOf(node);
    if (!token) return false;
    switch (token->kind) {
      case kTokText:
      case kTokNumber:
      case kTokTextParam:
      case kTokNumberParam:
        return true;
      case kTokVariable:
        // Price[i] reads the item element that the index names, and adds a
        // variable for it.
        return VariableAt(token->varIndex) != nullptr &&
               ElementIndexVariable(rec_, token->text) == 0;
      default:
        return false;  // procedure calls and methods
    }
  }

  // Only unbound variables, whole or by element: a bound one writes its item.
  bool AssignTarget(const tStatementNode* target) const {
    if (!target || target->nodeClass != kNodeValue) return false;
    const tVariableStack* entry = nullptr;
    if (target->read == kReadVariable) {
      entry = VariableAt(target->slot);
    } else if (target->read == kReadByToken) {
      const tToken* token = TokenOf(*target);
      if (!token || token->kind != kTokVariable || ElementIndexVariable(rec_, token->text) != 0)
        return false;
      entry = VariableAt(token->varIndex);
    }
    // A target read in some other way leaves entry null and is refused here as well.
    return entry && !entry->boundItem;
  }

  const tTokenisation& rec_;
};

}  // namespace

tRunMemo& RunMemoOf(tTokenisation& rec) {
  if (!rec.runMemo) rec.runMemo = std::make_unique<tRunMemo>();
  return *rec.runMemo;
}

bool RunsOnVariablesAlone(tTokenisation& rec) {
  tRunMemo& memo = RunMemoOf(rec);
  // A negative value means undecided. Ask after compiling: an uncompiled form gets 0, and that
  // answer is kept like any other.
  if (memo.selfContained < 0) {
    bool pure = rec.compiled;
    PurityCheck check(rec);
    for (const NodePtr& statement : rec.statements) {
      if (!pure) break;
      pure = check.Node(statement.get(), 0);
    }
    memo.selfContained = pure ? 1 : 0;
  }
  return memo.selfContained == 1;
}

// The count and the text lengths keep different values from running together: the texts "ab", "c"
// and "a", "bc" give different keys. One variable holding "ab" takes 4 + 1 + 8 + 4 + 2 = 19 bytes.
// Numbers are copied as raw bytes, so 0.0 and -0.0 make different keys.
bool EncodeVariableValues(const tTokenisation& rec, std::string& key) {
  key.clear();
  const uint32_t count = static_cast<uint32_t>(rec.variables.size());
  char counted[sizeof count];
  std::memcpy(counted, &count, sizeof counted);
  key.append(counted, sizeof counted);
  for (const tVariableStack& v : rec.variables) {
    const BasicValue& value = v.value;
    // By now the key holds the count and perhaps earlier variables, so its content is of no use
    // after false.
    if (value.array) return false;
    key.push_back(static_cast<char>(value.kind));
    char number[sizeof(double)];
    std::memcpy(number, &value.number, sizeof number);
    key.append(number, sizeof number);
    const uint32_t length = static_cast<uint32_t>(value.text.size());
    char size[sizeof length];
    std::memcpy(size, &length, sizeof size);
    key.append(size, sizeof size);
    key += value.text;
  }
  return true;
}

}  // namespace kq::proclang
