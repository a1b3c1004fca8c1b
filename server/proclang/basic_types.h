// The compiled form of Basic-like code and its parts: values, tokens, line
// entries, statement trees and variable-stack entries. Procedure records and
// events own one tTokenisation each through kb::CompiledProgram, made on the
// first compile; everything it holds belongs to it.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/kb/items/item_id.h"
#include "server/kb/items/item_ref.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

// Errors of the three stages; the compile and run steps catch them and route
// their messages (basic_compile.h).
class eTokenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class eExpressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class eRuntimeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct BasicArray;

// A value of the language: the variant kinds that Basic code can produce.
// Arrays are copied deeply, so two variables never share elements.
struct BasicValue {
  enum Kind : uint8_t { kEmpty, kBoolean, kInteger, kNumber, kDate, kText, kArray };

  Kind kind = kEmpty;
  double number = 0;  // Boolean (1/0), whole number, floating point or date
  std::string text;
  std::unique_ptr<BasicArray> array;

  BasicValue() = default;
  BasicValue(const BasicValue& o);
  BasicValue(BasicValue&&) noexcept = default;
  BasicValue& operator=(const BasicValue& o);
  BasicValue& operator=(BasicValue&& o) noexcept;
  ~BasicValue();

  static BasicValue Boolean(bool b);
  static BasicValue Integer(int32_t i);
  static BasicValue Number(double d);
  static BasicValue Date(double d);
  static BasicValue Text(std::string s);

  bool IsEmpty() const { return kind == kEmpty; }
  // Empty, Boolean, whole number, floating point or date: held in `number` alone.
  bool IsScalar() const { return kind <= kDate; }
  // Makes this a scalar of the kind in place, dropping any text or array.
  void SetScalar(Kind k, double d) {
    kind = k;
    number = d;
    if (!text.empty()) text.clear();
    if (array) array.reset();
  }
  void Clear();
};

// One or two dimensions with their declared bounds; elements row-major.
struct BasicArray {
  int32_t low1 = 0, high1 = -1;
  bool twoDims = false;
  int32_t low2 = 0, high2 = -1;
  std::vector<BasicValue> cells;
};

// Values are made and dropped for every node the evaluator visits: their
// special members are inline, and assignment touches the text and the array
// only when either side holds one, so the common case (a scalar) costs next
// to nothing.
inline BasicValue::BasicValue(const BasicValue& o)
    : kind(o.kind),
      number(o.number),
      text(o.text),
      array(o.array ? std::make_unique<BasicArray>(*o.array) : nullptr) {}

inline BasicValue& BasicValue::operator=(const BasicValue& o) {
  if (this != &o) {
    kind = o.kind;
    number = o.number;
    if (!text.empty() || !o.text.empty()) text = o.text;
    if (array || o.array) array = o.array ? std::make_unique<BasicArray>(*o.array) : nullptr;
  }
  return *this;
}

inline BasicValue& BasicValue::operator=(BasicValue&& o) noexcept {
  kind = o.kind;
  number = o.number;
  if (!text.empty() || !o.text.empty()) text = std::move(o.text);
  if (array || o.array) array = std::move(o.array);
  return *this;
}

inline BasicValue::~BasicValue() = default;

inline BasicValue BasicValue::Boolean(bool b) {
  BasicValue v;
  v.kind = kBoolean;
  v.number = b ? 1 : 0;
  return v;
}
inline BasicValue BasicValue::Integer(int32_t i) {
  BasicValue v;
  v.kind = kInteger;
  v.number = i;
  return v;
}
inline BasicValue BasicValue::Number(double d) {
  BasicValue v;
  v.kind = kNumber;
  v.number = d;
  return v;
}
inline BasicValue BasicValue::Date(double d) {
  BasicValue v;
  v.kind = kDate;
  v.number = d;
  return v;
}
inline BasicValue BasicValue::Text(std::string s) {
  BasicValue v;
  v.kind = kText;
  v.text = std::move(s);
  return v;
}

// Token kinds.
enum : uint8_t {
  kTokText = 1,
  kTokNumber = 2,
  kTokKeyword = 3,
  kTokVariable = 4,
  kTokOperator = 5,
  kTokProcedure = 6,
  kTokMethod = 7,
  kTokTextParam = 8,
  kTokNumberParam = 9,
};

struct tToken {
  uint8_t kind = 0;
  std::string text;       // literal text, or the name of kinds 4, 7, 8 and 9
  double number = 0;      // kind 2; the bound number of kind 9
  int32_t code = 0;       // keyword number or operator code
  int32_t varIndex = 0;   // variable-stack entry of kinds 4, 7, 8 and 9
  kb::TItemId procId;     // kind 6
  std::string boundText;  // kind 8: the text bound by the current call
};

// A line-list pair: a header (token count, line) or an entry (token, line).
struct tLineEntry {
  int32_t value = 0;
  int32_t line = 0;
};

// Node classes.
enum : uint8_t {
  kNodeOperator = 0,
  kNodeFunction = 1,
  kNodeValue = 2,
  kNodeJump = 3,
  kNodeNop = 4,
};

// How a value node reads its value.
enum : uint8_t {
  kReadByToken = 0,   // through its token: parameters, items, calls, elements
  kReadVariable = 1,  // a variable read whole, from the stack entry `slot`
  kReadConstant = 2,  // a number or text written in the code: `constant`
};

// One step of the flat form of a tree that only reads, run on a stack of
// scalars: operator steps carry the operator's code, leaves push.
enum : uint8_t { kStepConstant = 100, kStepVariable = 101, kStepNumberParam = 102 };
struct tScalarStep {
  uint8_t op = 0;
  BasicValue::Kind kind = BasicValue::kEmpty;  // of kStepConstant
  int32_t slot = 0;                            // variable-stack entry of kStepVariable
  int32_t token = 0;                           // token of kStepVariable and kStepNumberParam
  double number = 0;                           // of kStepConstant
};
// Stack depth of the flat form; deeper trees are only walked.
inline constexpr int kMaxScalarStack = 32;

struct tStatementNode {
  int32_t line = -1;
  uint8_t nodeClass = kNodeNop;
  // Set once parsing ends and the token table is final, so that running
  // looks up neither the token nor the variable's name (ResolveValueNodes).
  uint8_t read = kReadByToken;
  // Running the tree only reads: it calls no code and neither changes nor
  // adds variables, so the operands of an operator may be used in place.
  bool readsOnly = false;
  int32_t subCode = 0;  // operator, function code, token number or jump target
  int32_t slot = 0;     // variable-stack entry of kReadVariable
  BasicValue constant;  // value of kReadConstant
  // The flat form of the largest trees that only read and hold no text
  // constant, concatenation or text parameter; empty on any other node.
  std::vector<tScalarStep> scalarSteps;
  std::vector<std::unique_ptr<tStatementNode>> children;  // entries may be null
};

using NodePtr = std::unique_ptr<tStatementNode>;

// One variable of the stack.
struct tVariableStack {
  std::string name;  // as first declared
  bool array = false;
  BasicValue value;
  std::unique_ptr<kb::TItemRef> boundItem;  // null when not bound
};

// Result types of the FUNCTION header.
enum : int16_t { kBasicResultNumber = 100, kBasicResultText = 101 };

// Outcomes of runs of a form that runs on its variables alone
// (basic_purity.h), kept by a caller that always runs it the same way; keyed
// by the values of all variables at the start of a run. Belongs to one
// compiled form: a new one starts without.
struct tRunOutcome {
  bool succeeded = false;                // what the caller made of the result
  std::vector<BasicValue> unboundAfter;  // the unbound variables' values after the run
};
struct tRunMemo {
  int8_t selfContained = -1;  // not decided yet
  std::unordered_map<std::string, tRunOutcome> outcomes;
};

// The compiled form. Copying gives a fresh, uncompiled record: a copy of a
// procedure or event compiles again from its source on first use.
struct tTokenisation {
  tKqinstance* owner = nullptr;
  bool compiled = false;
  std::vector<tVariableStack> variables;  // entry n is variables[n - 1]
  std::vector<tToken> tokens;             // token n is tokens[n - 1]
  std::vector<tLineEntry> lines;
  std::vector<NodePtr> statements;  // statement n is statements[n - 1]
  bool implicitDeclaration = false;
  BasicValue result;
  int16_t resultType = 0;
  std::unique_ptr<tRunMemo> runMemo;  // made on first use

  tTokenisation() = default;
  tTokenisation(const tTokenisation&) {}
  tTokenisation& operator=(const tTokenisation& o);
  tTokenisation(tTokenisation&&) noexcept = default;
  tTokenisation& operator=(tTokenisation&&) noexcept = default;
  ~tTokenisation();
};

}  // namespace kq::proclang
