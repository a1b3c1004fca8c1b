// The command handlers that store values and talk briefly to the client:
// ASSIGN, EXCLUDE, FSELECT, FEXISTS, MESSAGE, ATTRIBVALS and KQAPATH. Each
// takes the argument text after its keyword as a view into the procedure text
// (bounded by `length`, not terminated there, and only read) and returns false
// after filling the error record.
#pragma once

#include <cstdint>
#include <string_view>

#include "server/kb/items/item_id.h"
#include "server/kb/store/error_record.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"

namespace kq {
struct tKqinstance;
}

namespace kq::kb {
struct TUSCObject;
}

namespace kq::proclang {
struct tProcContext;
}

namespace kq::commands {

// target "=" expression. The first class of the target that applies decides
// how the expression is evaluated and stored; an array cell outside its
// array is error 200 for numbers and texts alike. Also the step of DECODECUD
// for each "name=expression" entry.
bool AssignValue(tKqinstance& kq, const char* text, uint16_t length,
                 proclang::tProcContext& context, kb::tError& error);

// Whether AssignValue would take the assignment, with nothing stored: the
// target resolves and the expression's value is one the target can hold (a
// list's names among its values, an array cell inside its array); the error
// it would give otherwise. The expression is evaluated as AssignValue
// evaluates it, so only an expression without side effects (a literal) leaves
// everything as it was. An object variable is refused.
bool CheckAssignValue(tKqinstance& kq, const char* text, uint16_t length,
                      proclang::tProcContext& context, kb::tError& error);

// An ASSIGN argument taken apart once, as offsets into the argument, and the
// variable of the running procedure its target named last time. A parsed
// procedure keeps one per ASSIGN command; the argument handed over with it
// must be the text it was taken apart from.
struct tAssignForm {
  bool split = false;        // the fields below are set
  uint16_t length = 0;       // the argument's length: another is taken apart anew, not kept
  int32_t equals = -1;       // the "=" outside quotes and brackets; -1: none
  uint16_t targetStart = 0;  // the target, trimmed
  uint16_t targetLength = 0;
  // The target is a lone name that a variable of the run may answer: the
  // name looked up (trimmed and cut as the name resolver does) and what it
  // found.
  bool plainName = false;
  uint16_t nameStart = 0;
  uint16_t nameLength = 0;
  kb::tVariableMemo variable;
  // The value's parsed expression, as a number or as a condition.
  proclang::tExpressionMemo value;
};

// AssignValue through `form`: the same results, errors and error places,
// without finding the "=" and looking a variable's name up every time.
bool AssignValueWithForm(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error, tAssignForm& form);

// The assignment of a number to a number variable of the run, done inline by
// the runner when `form` (split by an earlier run of AssignValueWithForm)
// remembers the variable and the value's flat code answers: the same value
// stored the same way, journal included, and nothing that can fail, so the
// error record is not touched. False, with nothing changed, where
// AssignValueWithForm has to answer.
[[gnu::always_inline]] inline bool AssignNumberVariableInline(
    const char* text, uint16_t length, proclang::tProcContext& context, tAssignForm& form,
    const kb::tNumberVariableWriter& writer) {
  // The name test once for the target and the value's names alike: a list
  // of the run's own, resolution not as deep as it may go.
  const kb::tLocalVariable* list = context.variables;
  if (!form.plainName || form.length != length || !list || list->serial == 0 ||
      proclang::NameResolutionAtLimit())
    return false;
  kb::tLocalVariable* variable = kb::FindRememberedVariable(
      context.variables, std::string_view(text + form.nameStart, form.nameLength), form.variable);
  if (!variable || variable->varType != kb::kVarNumber) return false;
  const uint16_t valueLength = static_cast<uint16_t>(length - form.equals - 1);
  proclang::tFlatCode* code = proclang::detail::FlatCodeFor(&form.value, valueLength, false);
  double value = 0;
  if (!code ||
      proclang::detail::tExpressionNesting + code->depth >
          proclang::detail::kExpressionNestingMax ||
      !proclang::detail::RunFlatCode(*code, context, 0, code->right, value))
    return false;
  writer.Write(*variable, value);
  return true;
}

// [object ","] value {"," value}: marks values of the object (or of the item
// whose procedure runs) as excluded; no values clear every exclusion.
bool ExcludeValues(tKqinstance& kq, const char* text, uint16_t length,
                   proclang::tProcContext& context, kb::tError& error);

// One argument of EXCLUDE for the object `target`: a text array (its first
// column names the values, after every exclusion is cleared) or a text
// expression naming one value; names compare exactly. `obj` is the target's
// data, which the caller holds.
bool ExcludeOneValue(tKqinstance& kq, const kb::TItemId& target, kb::TUSCObject& obj,
                     const char* text, uint16_t length, proclang::tProcContext& context,
                     kb::tError& error);

// mode "," title "," filter "," variable: asks the client for a file (mode 1
// save, 2 open) and stores the chosen name; a cancelled choice the empty text.
bool SelectFileForVariable(tKqinstance& kq, const char* text, uint16_t length,
                           proclang::tProcContext& context, kb::tError& error);

// name "," variable, or name blank variable: stores 1 when the first entry
// the name (with the wildcards "*" and "?") finds is a file, else 0.
bool TestFileExists(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error);

// Sends the evaluated text as the message stop; the reply is ignored.
bool ShowMessageToClient(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error);

// object "," text array "," count variable: the object's value names go to
// the array's first dimension (as far as it reaches), their number to the
// count.
bool ListAttributeValues(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error);

// Stores the application path in the named text variable.
bool GetApplicationPath(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error);

}  // namespace kq::commands
