// The built-in functions of command-language expressions: mathematics, dates,
// colours, text length and substrings, OLE object creation, the EXPOSED
// family over the server object's configuration data, the HIERARCHY family
// over the hierarchy log, and ROLLUP over a hierarchy's property values.
#pragma once

#include <cstdint>
#include <string>

#include "server/kb/items/item_ref.h"
#include "server/kb/store/error_record.h"
#include "server/proclang/proc_context.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {

// Function codes.
enum : int32_t {
  kFnNone = 0,
  kFnPi = 1,
  kFnSin = 2,
  kFnCos = 3,
  kFnInt = 4,
  kFnFrac = 5,
  kFnSqrt = 6,
  kFnRnd = 7,
  kFnAbs = 8,
  kFnArctan = 9,
  kFnExp = 10,
  kFnLn = 11,
  kFnSqr = 12,
  kFnRound = 13,
  kFnEncodeDate = 14,
  kFnDate = 15,
  kFnExposedCount = 16,
  kFnExposedIndexOf = 17,
  kFnExposedName = 18,
  kFnExposedNSelected = 19,
  kFnExposedGetValue = 20,
  kFnExposedNProps = 21,
  kFnExposedPropName = 22,
  kFnExposedGetPropValue = 23,
  kFnCopy = 24,
  kFnHierarchyCount = 25,
  kFnHierarchyName = 26,
  kFnHierarchyNSelected = 27,
  kFnHierarchyGetValue = 28,
  kFnHierarchyNProps = 29,
  kFnHierarchyPropName = 30,
  kFnHierarchyGetPropValue = 31,
  kFnCreateOleObject = 32,
  kFnRollup = 33,
  kFnRgb = 34,
  kFnLength = 35,
  kFnHierarchyIndent = 36,
  kFnHierarchyBaseClass = 37,
  kFnHierarchyHierarchyName = 38,
};

// Type codes of arguments and results.
enum : uint8_t {
  kFnTypeInteger = 0,
  kFnTypeNumber = 1,
  kFnTypeDate = 3,
  kFnTypeText = 4,
  kFnTypeObject = 6,  // argument: an item name; result: an OLE object
  kFnTypeRaw = 7,     // argument: its own text, trimmed, not evaluated
};

inline constexpr int32_t kFunctionArgsMax = 8;

// What the recogniser gives back for one call.
struct TFunctionCall {
  int32_t code = kFnNone;
  const char* args = nullptr;  // after the "("; nullptr when the term has none
  uint16_t argsLength = 0;
  int32_t argCount = 0;
  int32_t minArgs = 0;
  uint8_t argTypes[kFunctionArgsMax] = {};
  uint8_t resultType = 0;
};

// The evaluated arguments; slot n holds argument n (1-based) in the array
// its type selects.
struct TFunctionArgs {
  double numbers[kFunctionArgsMax + 1] = {};
  std::string texts[kFunctionArgsMax + 1];
  kb::TItemRef refs[kFunctionArgsMax + 1];
  int32_t count = 0;
};

// The function code of the term (0 when it is no built-in function).
int32_t RecogniseBuiltinFunction(const char* term, uint16_t length, TFunctionCall& call);

// Evaluates the arguments by their declared types. `term` is the place named
// by errors of the call as a whole.
bool ParseFunctionArguments(tKqinstance& kq, tProcContext& context, const char* term,
                            uint16_t termLength, const TFunctionCall& call, TFunctionArgs& args,
                            kb::tError& error);

// Functions whose result is text (type 4); `result` is set only on success.
bool EvaluateTextFunction(tKqinstance& kq, const TFunctionCall& call, const TFunctionArgs& args,
                          std::string& result, kb::tError& error);

// Functions whose result is a number, a date or an integer (types 0, 1, 3).
// `term` is the whole operand, the place of "Full node referencing required".
bool EvaluateNumericFunction(tKqinstance& kq, const char* term, uint16_t termLength,
                             const TFunctionCall& call, const TFunctionArgs& args, double& value,
                             kb::tError& error);

}  // namespace kq::proclang
