/*
 * Statement handlers that turn procedure text into stored values: assignment and its check without
 * storing, excluding values of an object, asking the client for a file, testing whether a file
 * exists, showing a message, listing an object's values and reading the application path. A
 * handler cuts its text into arguments, resolves the names to item references with type flags,
 * evaluates the expressions and then writes through the value layer. The flags decide how an
 * expression is evaluated and which writer stores it. Evaluated text often passes through the
 * engine's shared working text, which a procedure called meanwhile may overwrite. Failures fill
 * the error record and return false.
 */
#include "server/commands/value_statements.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "platform/variant.h"
#include "server/commands/upcalls.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/model/usc_types.h"
#include "server/kb/model/usc_values.h"
#include "server/kb/model/value_list.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/messages.h"
#include "server/kb/values/item_operations.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/kb/values/local_variables.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/language_state.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/ole_expressions.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/upcalls.h"

namespace kq::commands {

using proclang::FailWith;
using proclang::tProcContext;

namespace {

// Longest text kept for value names, file names and paths. Expressions are first evaluated with a
// far larger limit and the result is cut afterwards, so a long result is shortened rather than
// refused.
constexpr size_t kTextMax = 255;
constexpr size_t kKeywordMax = 40;

// A view of the procedure text; trimming moves its ends, never the text.
struct View {
  // Points into the caller's procedure text, which must outlive the view. The text is not ended by
  // a zero, so the length has to travel with the pointer.
  const char* text;
  uint16_t length;
  std::string_view str() const { return {text, length}; }
};

// Both parameters are copies, so trimming leaves the caller's pointer and length alone. The result
// still points into the same text, which lets callers place errors on it or compute offsets by
// subtraction.
View Trimmed(const char* text, uint16_t length) {
  proclang::TrimBlanks(text, length);
  return {text, length};
}

// The next argument up to `separator`; false when no separator is left.
bool TakeArgument(View& rest, std::string_view separator, View& argument) {
  // The last argument has no separator after it, so callers take what remains in `rest` when this
  // returns false, or where they know the last argument stands.
  return proclang::NextArgument(rest.text, rest.length, separator, argument.text, argument.length);
}

std::string Cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

// Evaluates a text into the engine's working text. A procedure the expression
// calls may use the working text itself, so the result goes there at the end.
bool EvaluateIntoCommandText(tKqinstance& kq, View view, tProcContext& context, kb::tError& error) {
  // Evaluated into a local first: if the evaluation fails, this function has not touched the
  // working text, and procedures called on the way cannot disturb a half-built result.
  std::string value;
  if (!proclang::EvaluateStringExpression(kq, view.text, view.length, context, value, 65530, error))
    return false;
  proclang::Language(kq).commandText = std::move(value);
  return true;
}

// ---- ASSIGN -------------------------------------------------------------------

// The value name an expression's text gives, cut to the longest text.
bool EvaluateValueName(tKqinstance& kq, View expression, tProcContext& context, std::string& name,
                       kb::tError& error) {
  if (!proclang::EvaluateStringExpression(kq, expression.text, expression.length, context, name,
                                          65530, error))
    return false;
  // Cut before the lookup, so the name searched for and the name shown in an error message are the
  // same text.
  name = Cut(std::move(name), kTextMax);
  return true;
}

// Selects the value named by the expression's text (lists, and booleans whose
// expression is no condition). Errors are placed on the whole argument.
bool SelectNamedValue(tKqinstance& kq, const kb::TItemRef& ref, View expression, View whole,
                      tProcContext& context, kb::tError& error) {
  std::string name;
  if (!EvaluateValueName(kq, expression, context, name, error)) return false;
  bool notFound = false;
  bool selected = false;
  try {
    // A value can be refused in two ways here: through the return value or through `notFound`.
    // Both end in the unknown-value error below, while an exception keeps its own message and is
    // reported as a syntax error.
    selected = kb::SetUSCValue(kq, ref, name, 0, true, &notFound);
  } catch (const std::exception& e) {
    proclang::SetError(error, whole.text, whole.length, e.what(), proclang::kErrSyntax);
    return false;
  }
  if (!selected || notFound) {
    proclang::SetError(error, whole.text, whole.length,
                       kb::FormatMessage(kMsgUnknownListValue, name), kErrUnknownListValue);
    return false;
  }
  return true;
}

// A date holds only days its text can name: a number beyond the calendar
// would read as a year 10000 or as nothing.
bool CheckDateInCalendar(tKqinstance& kq, const kb::TItemRef& ref, View expression, double value,
                         kb::tError& error) {
  // Targets without the date flag pass at once. For a date the number is tested in the form the
  // item would store, because that form, not the raw result, is what would later be read back as a
  // day.
  if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeDate) ||
      kb::IsDayInCalendar(kb::NumberAsStored(kq, ref, value)))
    return true;
  // The trimmed view still points into the procedure text, so the error marks the expression
  // without its surrounding blanks.
  const std::string_view place = kb::TrimBlanks(expression.str());
  return FailWith(error, place.data(), static_cast<uint16_t>(place.size()),
                  proclang::kMsgOutOfRange, proclang::kErrOutOfRange);
}

bool EvaluateAndStoreNumber(tKqinstance& kq, const kb::TItemRef& ref, View expression,
                            bool allowText, tProcContext& context, kb::tError& error,
                            proclang::tExpressionMemo* memo) {
  // Evaluation and the calendar check both come before the store, so a failed expression or a date
  // out of range leaves the target's old value in place.
  double value = 0;
  if (!proclang::EvaluateNumericExpression(kq, expression.text, expression.length, context, value,
                                           allowText, error, memo) ||
      !CheckDateInCalendar(kq, ref, expression, value, error))
    return false;
  kb::SetNumericValue(kq, ref, true, false, value);
  return true;
}

bool EvaluateAndStoreText(tKqinstance& kq, const kb::TItemRef& ref, View expression,
                          tProcContext& context, kb::tError& error) {
  // The text is handed to the writer straight from the working text. Nothing that could run
  // another procedure may be put between the two steps, or the writer would receive that
  // procedure's text.
  if (!EvaluateIntoCommandText(kq, expression, context, error)) return false;
  kb::SetValueFromText(kq, ref, proclang::Language(kq).commandText, true);
  return true;
}

bool IsUnassignedWord(View expression) {
  // The length is tested with its blanks, before trimming and upper-casing, so long expressions
  // skip that work. The word is matched whatever its letter case; a quoted text is not the same as
  // the bare word and does not match.
  if (expression.length > kKeywordMax) return false;
  return platform::UpperCase(kb::TrimBlanks(expression.str())) == "UNASSIGNED";
}

bool AssignObjectVariable(tKqinstance& kq, const kb::TItemRef& ref, View target, View expression,
                          tProcContext& context, kb::tError& error) {
  // Three cases are handled in this order: the bare word UNASSIGNED empties the variable, a dotted
  // target sets a member of the object it holds, and anything else stores the result of an
  // automation call.
  if (IsUnassignedWord(expression)) {
    // Releasing goes through the caller's thread when this runs on the engine
    // thread (the variable writers hand it over).
    kb::ReleaseVariantValue(kq, ref);
    // An empty variant replaces the released one, so the variable no longer refers to an object
    // that has been given up.
    kb::SetVariantValue(kq, ref, platform::Variant());
    return true;
  }
  if (target.str().find('.') != std::string_view::npos) {
    platform::Variant object;
    if (!kb::GetVariantValue(kq, ref, object))
      return FailWith(error, target.text, target.length, proclang::kMsgInvalidType,
                      proclang::kErrInvalidType);
    if (object.IsEmpty())
      return FailWith(error, target.text, target.length, proclang::kMsgNoInterface,
                      proclang::kErrNoInterface);
    // The first dot separates the variable from the member path, and later dots stay in the path.
    // For "Doc.Page.Width" the object comes from the variable and the path handed on is
    // "Page.Width".
    const std::string_view whole = target.str();
    const std::string_view path = kb::TrimBlanks(whole.substr(whole.find('.') + 1));
    return proclang::EvaluateOleAssignment(kq, object, path, context, expression.text,
                                           expression.length, error);
  }
  platform::Variant value;
  if (!proclang::CallOleMember(kq, expression.text, expression.length, context, value, error))
    return false;
  kb::SetVariantValue(kq, ref, value);
  // The variable holds its own reference; this one goes on the caller's thread.
  kb::ReleaseOnCallersThread(kq, value);
  return true;
}

bool IsCellInArray(tKqinstance& kq, const kb::TItemRef& ref) {
  // The kind has to be a cell as well: a reference to a whole array names no place to store a
  // single value, so it is refused in the same way as an index outside the array.
  return ref.kind == kb::kRefArrayCell && kb::IsArrayRefInRange(kq, ref);
}

bool IsNameChar(char c) {
  // Plain ASCII ranges, independent of the locale. A dot, bracket, quote or inner blank fails the
  // test, which sends indexed and dotted targets to the full name resolver.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Stores the value of `expression` in the resolved target: the first class of
// the target that applies decides how. `memo`, when given, keeps the
// expression's parsed form from one evaluation to the next.
bool AssignToTarget(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags, View whole,
                    View target, View expression, tProcContext& context, kb::tError& error,
                    proclang::tExpressionMemo* memo);

void SplitAssignment(const char* text, uint16_t length, tAssignForm& form) {
  // Set before the search for "=", so a statement without one is remembered too, with a negative
  // position, and is not searched again. The form keeps offsets rather than pointers. For "  Total
  // = 5" they are: length 11, equals 8, target start 2, target length 5, and the same start and
  // length for the name.
  form.split = true;
  form.length = length;
  form.equals = proclang::FindOutside(text, length, "=");
  if (form.equals < 0) return;
  const View target = Trimmed(text, static_cast<uint16_t>(form.equals));
  form.targetStart = static_cast<uint16_t>(target.text - text);
  form.targetLength = target.length;
  // The name resolver's own test for a lone name looked up as it stands; SELF
  // may name the item the procedure runs for and takes the resolver's way.
  const std::string_view plain = kb::TrimBlanks(target.str());
  // The test over all characters is true for an empty range, so an empty target has to be ruled
  // out separately.
  form.plainName = !plain.empty() && std::all_of(plain.begin(), plain.end(), IsNameChar) &&
                   !platform::EqualsNoCase(plain, "SELF");
  // A longer name is looked up by its first kItemNameMax characters, so the remembered lookup has
  // to use the same shortened name.
  const std::string_view name = plain.substr(0, kb::kItemNameMax);
  form.nameStart = static_cast<uint16_t>(name.data() - text);
  form.nameLength = static_cast<uint16_t>(name.size());
}

// The variable of the run that the target names, as the name resolver would
// find it; null when the resolver has to answer.
kb::tLocalVariable* RememberedVariable(tAssignForm& form, const char* text, tProcContext& context) {
  const kb::tLocalVariable* list = context.variables;
  // Each of these conditions hands the question back to the name resolver: a target that is more
  // than a lone name, a run without variables, a list whose serial is 0, or name resolution at its
  // limit. The quick way must give up rather than give an answer the resolver would not.
  if (!form.plainName || !list || list->serial == 0 || proclang::NameResolutionAtLimit())
    return nullptr;
  // The form's remembered variable goes along with the name, so a later run of the same statement
  // can start from what an earlier one found.
  return kb::FindRememberedVariable(
      context.variables, std::string_view(text + form.nameStart, form.nameLength), form.variable);
}

// Splits "target = expression", resolves the target and hands both to `then`
// (ref, flags, whole, target, expression).
template <typename Then>
bool WithResolvedTarget(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                        kb::tError& error, Then then) {
  // Assigning and checking both come through here, so they split the text and resolve the target
  // in the same way and report the same errors up to that point. They differ just in what `then`
  // does.
  const View whole{text, length};
  const int32_t equals = proclang::FindOutside(text, length, "=");
  if (equals < 0) return FailWith(error, text, length, kMsgEqualsExpected, kErrEqualsExpected);
  const View target = Trimmed(text, static_cast<uint16_t>(equals));
  // The expression starts right after the "=" and keeps its blanks. With length 11 and "=" at 8 it
  // has 11 - 8 - 1 = 2 characters. The result cannot be negative, as the "=" lies inside the text.
  const View expression{text + equals + 1, static_cast<uint16_t>(length - equals - 1)};
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, target.text, target.length, context, ref, flags, error))
    return false;
  return then(ref, flags, whole, target, expression);
}

}  // namespace

bool AssignValue(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                 kb::tError& error) {
  // Without a form there is nowhere to keep parsed state, so the text is split and the expression
  // parsed anew on each call.
  return WithResolvedTarget(
      kq, text, length, context, error,
      [&](const kb::TItemRef& ref, uint32_t flags, View whole, View target, View expression) {
        return AssignToTarget(kq, ref, flags, whole, target, expression, context, error, nullptr);
      });
}

bool AssignValueWithForm(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         kb::tError& error, tAssignForm& form) {
  // The form belongs to one statement. After the first split its offsets are reused with just the
  // length compared, so the caller must keep a separate form for each statement text and pass that
  // same text again.
  if (!form.split) SplitAssignment(text, length, form);
  // Offsets taken from a text of another length would point at the wrong characters, so such a
  // call takes the way without a form and leaves the form as it is.
  if (form.length != length) return AssignValue(kq, text, length, context, error);
  if (form.equals < 0) return FailWith(error, text, length, kMsgEqualsExpected, kErrEqualsExpected);
  const View whole{text, length};
  const View target{text + form.targetStart, form.targetLength};
  const View expression{text + form.equals + 1, static_cast<uint16_t>(length - form.equals - 1)};

  // The remembered variable is tried first and the resolver is the fallback. Either way `ref` and
  // `flags` are filled before AssignToTarget, which chooses the kind of assignment from the flags.
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (kb::tLocalVariable* variable = RememberedVariable(form, text, context)) {
    kb::MakeVariableRef(variable, ref);  // on a fresh reference, as the resolver makes it
    // A number variable takes a number straight: it is never a date, so
    // there is no calendar to check.
    if (variable->varType == kb::kVarNumber) {
      // This shortcut must give what AssignToTarget gives for a number: text is allowed in the
      // expression, a failure returns before the store, and the parsed form is kept in
      // `form.value`. A change to one path has to be made in the other.
      double value = 0;
      if (!proclang::EvaluateNumericExpressionInline(kq, expression.text, expression.length,
                                                     context, value, true, error, &form.value))
        return false;
      kb::SetNumericValue(kq, ref, true, false, value);
      return true;
    }
    // The resolver would have delivered the flags with the reference; on this path they have to be
    // fetched separately.
    flags = kb::GetItemTypeFlags(kq, ref);
  } else if (!proclang::ResolveVariable(kq, target.text, target.length, context, ref, flags,
                                        error)) {
    return false;
  }
  return AssignToTarget(kq, ref, flags, whole, target, expression, context, error, &form.value);
}

namespace {

bool AssignToTarget(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags, View whole,
                    View target, View expression, tProcContext& context, kb::tError& error,
                    proclang::tExpressionMemo* memo) {
  // The order of the tests is part of the rule, since a target can carry several flags: a boolean
  // may also be an object with values, for example. CheckTarget goes through the same classes in
  // the same order, so a new or moved class has to be changed in both.
  if (flags & kb::kTypeMultiSelect) {
    kb::TValueList list;
    if (!proclang::EvaluateListExpression(kq, expression.text, expression.length, context, list,
                                          error)) {
      // The list is freed on failure too, because the evaluator may have filled part of it before
      // it gave up.
      kb::FreeValueList(list);
      return false;
    }
    // A name the object does not have raises; it becomes the command's error
    // as a failed selection of a list does.
    bool assigned = true;
    try {
      kb::AssignUSCValues(kq, ref, list, true);
    } catch (const std::exception& e) {
      proclang::SetError(error, whole.text, whole.length, e.what(), proclang::kErrSyntax);
      assigned = false;
    } catch (...) {
      // Other exceptions are not turned into a command error. The list is freed here and the
      // exception goes on to the caller.
      kb::FreeValueList(list);
      throw;
    }
    kb::FreeValueList(list);
    return assigned;
  }
  if (flags & kb::kTypeList) return SelectNamedValue(kq, ref, expression, whole, context, error);
  if (flags & kb::kTypeBoolean) {
    bool value = false;
    // The condition's error is held back because it may not be the final answer. If the target is
    // an object with values, the same expression is evaluated again as text and taken as a value
    // name, and the error of that attempt counts instead.
    kb::tError scratch;
    if (proclang::EvaluateBooleanExpression(kq, expression.text, expression.length, context, value,
                                            scratch, memo)) {
      kb::SetBooleanValue(kq, ref, value, true);
      return true;
    }
    // Only an object has value names to fall back on; for a boolean variable
    // the failed condition is the error (selecting would change nothing).
    if (!(flags & kb::kTypeObjectWithValues)) {
      error = std::move(scratch);
      return false;
    }
    return SelectNamedValue(kq, ref, expression, whole, context, error);
  }
  if (flags & kb::kTypeNumericObject)
    return EvaluateAndStoreNumber(kq, ref, expression, true, context, error, memo);
  if (flags & kb::kTypeNumericArray) {
    double value = 0;
    // A numeric array cell does not allow text in its expression, unlike the other numeric
    // targets, which pass true here. The array is tested after the evaluation, so an error in the
    // expression is reported before a bad index.
    if (!proclang::EvaluateNumericExpression(kq, expression.text, expression.length, context, value,
                                             false, error, memo))
      return false;
    // Like a text cell, a cell outside the array is an error rather than a
    // silent no-op.
    if (!IsCellInArray(kq, ref))
      return FailWith(error, target.text, target.length, kMsgIndexOutOfBounds, kErrUninitialised);
    kb::SetNumericValue(kq, ref, true, false, value);
    return true;
  }
  if (flags & kb::kTypeTextArray) {
    // Evaluated before the cell is tested, in the same order as for numeric cells. If the index
    // turns out to be bad, the working text has changed but the array has not.
    if (!EvaluateIntoCommandText(kq, expression, context, error)) return false;
    if (!IsCellInArray(kq, ref))
      return FailWith(error, target.text, target.length, kMsgIndexOutOfBounds, kErrUninitialised);
    kb::SetValueFromText(kq, ref, proclang::Language(kq).commandText, true);
    return true;
  }
  if (flags & kb::kTypeNumericScalar)
    return EvaluateAndStoreNumber(kq, ref, expression, true, context, error, memo);
  if (flags & kb::kTypeTextScalar) return EvaluateAndStoreText(kq, ref, expression, context, error);
  // A selected property has no scalar or array class of its own at this point, so its numeric or
  // text kind decides. The tests above must come first, because an array cell needs its range
  // check.
  if ((flags & kb::kTypePropertySelected) && (flags & kb::kTypeNumericKind))
    return EvaluateAndStoreNumber(kq, ref, expression, true, context, error, memo);
  if ((flags & kb::kTypePropertySelected) && (flags & kb::kTypeTextKind))
    return EvaluateAndStoreText(kq, ref, expression, context, error);
  if (flags & kb::kTypeVariant)
    return AssignObjectVariable(kq, ref, target, expression, context, error);
  return FailWith(error, target.text, target.length, proclang::kMsgInvalidType,
                  proclang::kErrInvalidType);
}

// The value an entry of a list names in an object's values (the entries of a
// value-level property for a property reference), as the value writers find
// it; 0 when none.
int32_t ListedValueNumber(kb::TUSCObject& obj, const kb::TValueList& list,
                          const kb::TValueListEntry& e) {
  // Positions are 1-based and win over ids, which win over names. With three values, entry number
  // 3 gives 3, while 0 and 4 both give 0, meaning no such value.
  if (list.mode & kb::kValueListNumbers)
    return e.number >= 1 && e.number <= obj.valueCount ? e.number : 0;
  if (list.mode & kb::kValueListIds) return kb::FindUSCValueById(obj, e.id);
  return kb::FindUSCValueByName(obj, e.name.substr(0, kb::kItemNameMax));
}

// Returns false in every case, so a caller can fill the error and fail in one return statement.
bool UnknownValue(kb::tError& error, View whole, std::string_view name) {
  proclang::SetError(error, whole.text, whole.length,
                     kb::FormatMessage(kMsgUnknownListValue, std::string(name)),
                     kErrUnknownListValue);
  return false;
}

// The selection SelectNamedValue would make, checked: the expression's text
// names a value of the object, or is empty (which clears it).
bool CheckNamedValue(tKqinstance& kq, const kb::TItemRef& ref, View expression, View whole,
                     tProcContext& context, kb::tError& error) {
  std::string name;
  if (!EvaluateValueName(kq, expression, context, name, error)) return false;
  // An empty name selects nothing and is accepted before the object is looked at, so clearing
  // passes whatever kind of reference the target is.
  if (name.empty()) return true;
  if (ref.kind != kb::kRefObject && ref.kind != kb::kRefValueProperty)
    return UnknownValue(error, whole, name);
  // The object data is held by this scope and given back on each return below, including the
  // failing ones.
  kb::ScopedObjectData obj(kq, ref);
  if (!obj ||
      kb::FindUSCValueByName(*obj.get(), std::string_view(name).substr(0, kb::kItemNameMax)) == 0)
    return UnknownValue(error, whole, name);
  return true;
}

// AssignToTarget's classes in its order, each evaluating the expression as it
// does and refusing what its writer would refuse, with nothing stored.
bool CheckTarget(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags, View whole, View target,
                 View expression, tProcContext& context, kb::tError& error) {
  if (flags & kb::kTypeMultiSelect) {
    kb::TValueList list;
    const bool evaluated = proclang::EvaluateListExpression(kq, expression.text, expression.length,
                                                            context, list, error);
    // Nothing is known unless the list was evaluated, has a mode that says what its entries hold,
    // and belongs to an object or value-level property. Otherwise the entries are not looked at
    // and the error message carries an empty name.
    bool known = evaluated && list.mode != 0 &&
                 (ref.kind == kb::kRefObject || ref.kind == kb::kRefValueProperty);
    std::string unknown;
    if (known) {
      kb::ScopedObjectData obj(kq, ref);
      known = obj.get() != nullptr;
      for (const kb::TValueListEntry& e : list.entries) {
        // `known` is tested before the object is used, which keeps a failed load from being
        // dereferenced. Once an entry is unknown the remaining ones are passed over, so the
        // message names the first.
        if (!known || ListedValueNumber(*obj.get(), list, e) != 0) continue;
        // The message shows the name if there is one, otherwise the number, otherwise the id. An
        // entry without a name, with number 0 and id 42, is shown as "42".
        unknown = e.name.empty() ? std::to_string(e.number ? e.number : e.id) : e.name;
        known = false;
      }
    }
    // Freed after the loop has read the entries and before any return. `unknown` is a copy, so it
    // remains usable for the message.
    kb::FreeValueList(list);
    if (!evaluated) return false;
    return known || UnknownValue(error, whole, unknown);
  }
  if (flags & kb::kTypeList) return CheckNamedValue(kq, ref, expression, whole, context, error);
  if (flags & kb::kTypeBoolean) {
    bool value = false;
    kb::tError scratch;
    // Checking stores nothing in the target, but the expression is really evaluated, so procedures
    // it calls do run.
    if (proclang::EvaluateBooleanExpression(kq, expression.text, expression.length, context, value,
                                            scratch))
      return true;
    if (!(flags & kb::kTypeObjectWithValues)) {
      error = std::move(scratch);
      return false;
    }
    return CheckNamedValue(kq, ref, expression, whole, context, error);
  }
  // The same steps as EvaluateAndStoreNumber without the store, calendar check included, so a date
  // that would be refused on assignment is refused here as well.
  const auto number = [&] {
    double value = 0;
    return proclang::EvaluateNumericExpression(kq, expression.text, expression.length, context,
                                               value, true, error) &&
           CheckDateInCalendar(kq, ref, expression, value, error);
  };
  // The result goes to a local string instead of the working text, so the check itself does not
  // replace what is there.
  const auto text = [&] {
    std::string value;
    return proclang::EvaluateStringExpression(kq, expression.text, expression.length, context,
                                              value, 65530, error);
  };
  const auto cell = [&] {
    return IsCellInArray(kq, ref) ||
           FailWith(error, target.text, target.length, kMsgIndexOutOfBounds, kErrUninitialised);
  };
  if (flags & kb::kTypeNumericObject) return number();
  if (flags & kb::kTypeNumericArray) {
    double value = 0;
    return proclang::EvaluateNumericExpression(kq, expression.text, expression.length, context,
                                               value, false, error) &&
           cell();
  }
  if (flags & kb::kTypeTextArray) return text() && cell();
  if (flags & kb::kTypeNumericScalar) return number();
  if (flags & kb::kTypeTextScalar) return text();
  if ((flags & kb::kTypePropertySelected) && (flags & kb::kTypeNumericKind)) return number();
  if ((flags & kb::kTypePropertySelected) && (flags & kb::kTypeTextKind)) return text();
  // An object variable takes what an automation call gives: nothing a
  // check could give without making the call.
  return FailWith(error, target.text, target.length, proclang::kMsgInvalidType,
                  proclang::kErrInvalidType);
}

}  // namespace

bool CheckAssignValue(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                      kb::tError& error) {
  return WithResolvedTarget(
      kq, text, length, context, error,
      [&](const kb::TItemRef& ref, uint32_t flags, View whole, View target, View expression) {
        return CheckTarget(kq, ref, flags, whole, target, expression, context, error);
      });
}

// ---- EXCLUDE ------------------------------------------------------------------

namespace {

// Excludes the value of that name (blanks at both ends ignored; letter case
// counts; of equal names the last). False when the object has none.
bool ExcludeNamedValue(tKqinstance& kq, const kb::TItemId& target, kb::TUSCObject& obj,
                       std::string_view name) {
  name = kb::TrimBlanks(name);
  // The loop runs to the end instead of stopping at the first match, which makes the last of equal
  // names win. For values "Red", "Blue", "Red" the name "Red" gives position 3, and that value's
  // id is what gets excluded.
  int32_t found = 0;
  for (int32_t n = 1; n <= obj.valueCount; ++n)
    if (kb::GetUSCValueName(obj, n) == name) found = n;
  if (found == 0) return false;
  inference::RuntimeValue_AddLogicalInvalid(kq, target, kb::GetUSCValueId(obj, found), false);
  return true;
}

}  // namespace

bool ExcludeOneValue(tKqinstance& kq, const kb::TItemId& target, kb::TUSCObject& obj,
                     const char* text, uint16_t length, tProcContext& context, kb::tError& error) {
  const View argument = Trimmed(text, length);
  kb::TItemRef ref;
  uint32_t flags = 0;
  kb::tError scratch;  // a name that does not resolve is an expression
  int32_t rows = 0, columns = 0;
  // The argument counts as a list when it resolves to a text array of more than one row.
  // Everything else, including a text array with a single row, is evaluated as a text expression
  // that gives one name. The tests run left to right, and `rows` is filled just before it is
  // compared.
  if (argument.length > 0 &&
      proclang::ResolveVariable(kq, argument.text, argument.length, context, ref, flags, scratch) &&
      (flags & kb::kTypeTextArray) && kb::GetRefArrayDims(kq, ref, rows, columns) && rows > 1) {
    // An array stands for the whole set of exclusions, so the target is reset before its entries
    // are applied. A single name is added without a reset. An array placed after other arguments
    // therefore starts over from the reset state.
    inference::ResetRuntimeValue(kq, target);
    // Reads column 1 from the first row down, whatever cell the argument named. A blank cell ends
    // the list: with "Red", "", "Blue" just "Red" is excluded. An unknown name fails the command,
    // and the rows before it stay excluded.
    for (int32_t row = 1; row <= rows; ++row) {
      kb::SetRefArrayCell(ref, row, 1);
      std::string cell;
      if (!kb::GetValueText(kq, ref, cell))
        return FailWith(error, argument.text, argument.length, kMsgUnknownExcludedValue,
                        kErrUnknownExcludedValue);
      if (kb::IsBlank(cell)) break;
      if (!ExcludeNamedValue(kq, target, obj, cell))
        return FailWith(error, argument.text, argument.length, kMsgUnknownExcludedValue,
                        kErrUnknownExcludedValue);
    }
    return true;
  }
  std::string name;
  if (!proclang::EvaluateStringExpression(kq, argument.text, argument.length, context, name, 65530,
                                          error))
    return false;
  if (!ExcludeNamedValue(kq, target, obj, name))
    return FailWith(error, argument.text, argument.length, kMsgUnknownExcludedValue,
                    kErrUnknownExcludedValue);
  return true;
}

bool ExcludeValues(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   kb::tError& error) {
  View values{text, length};
  View first;
  View rest{text, length};
  // Without a comma the whole text is the first argument and nothing follows it. `rest` is then
  // set to an empty view at the end of the text, so that a lone object name leaves no values.
  if (!TakeArgument(rest, ",", first)) {
    first = values;
    rest = {text + length, 0};
  }
  const View firstName = Trimmed(first.text, first.length);
  kb::TItemRef ref;
  uint32_t flags = 0;
  kb::tError scratch;  // without an object first, the failed resolution is no error
  // Decides whose values are meant. In `Colour, "Red"` the first argument resolves to an object
  // with values and the rest are value names. In `"Red", "Blue"` it does not, so both are value
  // names for the item the procedure runs for.
  const bool named = firstName.length > 0 &&
                     proclang::ResolveVariable(kq, firstName.text, firstName.length, context, ref,
                                               flags, scratch) &&
                     (flags & kb::kTypeObjectWithValues);
  kb::TItemId target;
  if (named) {
    kb::GetRefItemId(kq, ref, target);
    values = rest;
  } else {
    target = context.itemId;
    // The lookup also fills `ref`, which is needed to load the object below. The item must have
    // values of its own; a procedure running for anything else has to name an object.
    if (kb::IsEmptyItemId(target) || !kb::FindItemById(kq, target, ref) ||
        !(kb::GetItemTypeFlags(kq, ref) & kb::kTypeObjectWithValues))
      return FailWith(error, nullptr, 0, kMsgNotAllowedHere, kErrNotAllowedHere);
  }
  kb::TUSCObject* obj = nullptr;
  try {
    obj = kb::GetObjectData(kq, ref);
  } catch (const std::exception&) {
    obj = nullptr;
  }
  if (!obj) return FailWith(error, nullptr, 0, kMsgLoadingObject, kErrLoadingObject);
  // Gives the object data back on each way out, also when a value fails halfway. It holds
  // references to `kq` and `ref`, so it has to be declared after them and `ref` must not be
  // changed while it lives.
  struct Release {
    tKqinstance& kq;
    const kb::TItemRef& ref;
    kb::TUSCObject* obj;
    ~Release() { kb::ReleaseObjectData(kq, ref, obj); }
  } release{kq, ref, obj};

  proclang::TrimLeadingBlanks(values.text, values.length);
  // No values, or blanks alone, means taking the exclusions back rather than an error.
  if (values.length == 0) {
    inference::ResetRuntimeValue(kq, target);
    return true;
  }
  // Arguments are applied one by one. The last has no comma after it, so it takes the remaining
  // text and the length is set to 0 to end the loop. If an argument fails, those before it have
  // already taken effect.
  while (values.length > 0) {
    View argument;
    if (!TakeArgument(values, ",", argument)) {
      argument = values;
      values.length = 0;
    }
    if (!ExcludeOneValue(kq, target, *obj, argument.text, argument.length, context, error))
      return false;
  }
  return true;
}

// ---- FSELECT ------------------------------------------------------------------

bool SelectFileForVariable(tKqinstance& kq, const char* text, uint16_t length,
                           tProcContext& context, kb::tError& error) {
  View rest{text, length};
  View modeText, titleText, filterText;
  if (!TakeArgument(rest, ",", modeText))
    return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
  double modeValue = 0;
  if (!proclang::EvaluateNumericExpression(kq, modeText.text, modeText.length, context, modeValue,
                                           false, error))
    return false;
  // Written as a negated range so that a result that is not a number is refused too, since any
  // comparison with it is false. This must come before the cast: a fraction such as 1.5 passes and
  // is cut to mode 1.
  if (!(modeValue >= 1 && modeValue <= 2))
    return FailWith(error, nullptr, 0, proclang::kMsgOutOfRange, proclang::kErrOutOfRange);
  const auto mode = static_cast<uint8_t>(modeValue);

  if (!TakeArgument(rest, ",", titleText))
    return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
  std::string title;
  if (!proclang::EvaluateStringExpression(kq, titleText.text, titleText.length, context, title,
                                          65530, error))
    return false;
  if (!TakeArgument(rest, ",", filterText))
    return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
  std::string filter;
  if (!proclang::EvaluateStringExpression(kq, filterText.text, filterText.length, context, filter,
                                          65530, error))
    return false;

  // What is left after three commas is the target variable. It is resolved and its type checked
  // before the dialog is sent, so the user is not asked for a file that could not be stored.
  const View name = Trimmed(rest.text, rest.length);
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, error))
    return false;
  if (!(flags & kb::kTypeTextKind))
    return FailWith(error, name.text, name.length, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType);

  std::string proposal;
  // The variable's present text serves as the proposed file. An unknown item, a failed read or a
  // blank text gives an empty proposal instead of an error.
  if (kb::IsItemKnown(kq, ref) && kb::GetValueText(kq, ref, proposal) && !kb::IsBlank(proposal))
    proposal = Cut(std::move(proposal), kTextMax);
  else
    proposal.clear();
  // Splits after the last backslash or colon, which stays with the folder. "C:\data\a.txt" gives
  // "C:\data\" and "a.txt", "C:a.txt" gives "C:" and "a.txt", and a bare "a.txt" has an empty
  // folder.
  const size_t split = proposal.find_last_of("\\:");
  const std::string folder = split == std::string::npos ? "" : proposal.substr(0, split + 1);
  const std::string file = split == std::string::npos ? proposal : proposal.substr(split + 1);

  std::string chosen;
  // If the dialog returns no choice, the variable is set to an empty text; it does not keep its
  // earlier value. The command still succeeds, so a procedure tells the two apart by the text.
  if (!dialogs::SendFileSelectStop(kq, mode, file, title, folder, filter, chosen)) chosen.clear();
  kb::SetValueFromText(kq, ref, Cut(std::move(chosen), kTextMax), true);
  return true;
}

// ---- FEXISTS ------------------------------------------------------------------

namespace {

char FoldCase(char c) {
  // Folds the letters A to Z alone; other characters have to match exactly.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "*" any run of characters, "?" one character; nothing else is special.
// Letters compare without regard to case, as the file names of application
// text do.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // `starP` and `starN` remember the last "*" and where the text it covers ends. On a mismatch the
  // star takes one more character and matching resumes behind it. For "*ab" and "aab" the first
  // try fails at the second "a"; the star then takes the first "a" and the rest matches. Going
  // back to the last star is enough, as earlier ones are already satisfied.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up here, so the pattern matches if nothing but stars was left: "a*" matches
  // "a", while "a?" does not.
  return p == pattern.size();
}

// Whether the first entry the name finds is a file. Wildcards count in the
// last part of the name only; of several matches the first by name is taken.
// Names are matched as engine text ("?" is one character, not one byte); an
// entry whose name engine text cannot hold matches no pattern.
bool FirstEntryIsFile(const std::string& native) {
  namespace fs = std::filesystem;
  // The calls that read the file system use the forms that report through `ec`, so a missing
  // folder or a denied access becomes false rather than an exception.
  std::error_code ec;
  const fs::path path(native);
  std::string pattern;
  if (!platform::FromNativePath(path.filename().string(), pattern)) return false;
  if (pattern.find_first_of("*?") == std::string::npos) {
    const fs::file_status status = fs::status(path, ec);
    return !ec && fs::exists(status) && !fs::is_directory(status);
  }
  // A name without a folder part has an empty parent path, which cannot be listed, so the current
  // folder is named explicitly.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::vector<fs::path> matches;
  // An error while reading ends the loop, and the entries gathered until then are still used.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name;
    if (platform::FromNativePath(it->path().filename().string(), name) &&
        MatchesPattern(pattern, name))
      matches.push_back(it->path());
  }
  if (matches.empty()) return false;
  // A folder is listed in no particular order, so the smallest path is picked to give the same
  // answer each time. If "*" finds a folder "a" and a file "b.txt", the folder comes first and the
  // result is false.
  const fs::path& first = *std::min_element(matches.begin(), matches.end());
  const fs::file_status status = fs::status(first, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

}  // namespace

bool TestFileExists(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                    kb::tError& error) {
  View rest{text, length};
  View nameText;
  if (!TakeArgument(rest, ",", nameText)) {
    // The failed search for a comma may have used up the view, so it is set back to the full text.
    // Leading blanks go first, since a blank is now the separator and one in front would give an
    // empty name.
    rest = {text, length};
    proclang::TrimLeadingBlanks(rest.text, rest.length);
    if (!TakeArgument(rest, " ", nameText))
      return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
    // Several blanks may stand between the name and the variable; the first ended the name and the
    // others are dropped here.
    proclang::TrimLeadingBlanks(rest.text, rest.length);
  }
  if (!EvaluateIntoCommandText(kq, nameText, context, error)) return false;
  std::string& working = proclang::Language(kq).commandText;
  if (working.size() > kTextMax) working.resize(kTextMax);
  // Resolving the variable may run procedures that use the working text.
  const std::string name = working;

  const View variable = Trimmed(rest.text, rest.length);
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, variable.text, variable.length, context, ref, flags, error))
    return false;
  if (!(flags & kb::kTypeNumericKind))
    return FailWith(error, variable.text, variable.length, kMsgNotNumericType, kErrNotNumericType);

  std::string native;
  // The native path is looked at only if the name could be turned into one. A name that cannot be
  // mapped gives 0, the same as a file that is not there, and not an error.
  const bool isFile = platform::ApplicationFilePath(name, native) && FirstEntryIsFile(native);
  kb::SetNumericValue(kq, ref, true, false, isFile ? 1 : 0);
  return true;
}

// ---- MESSAGE ------------------------------------------------------------------

bool ShowMessageToClient(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         kb::tError& error) {
  // The text is sent from the working text right after it was evaluated. If the evaluation fails,
  // nothing is sent to the client.
  if (!EvaluateIntoCommandText(kq, {text, length}, context, error)) return false;
  dialogs::SendMessageStop(kq, proclang::Language(kq).commandText);
  return true;
}

// ---- ATTRIBVALS ---------------------------------------------------------------

bool ListAttributeValues(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                         kb::tError& error) {
  View rest{text, length};
  View objectText, arrayText;
  if (!TakeArgument(rest, ",", objectText) || !TakeArgument(rest, ",", arrayText))
    return FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);

  const View objectName = Trimmed(objectText.text, objectText.length);
  kb::TItemRef object;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, objectName.text, objectName.length, context, object, flags,
                                 error))
    return false;
  if (!(flags & kb::kTypeObjectWithValues))
    return FailWith(error, objectName.text, objectName.length, kMsgNotKnowledgeObject,
                    kErrNotKnowledgeObject);

  const View arrayName = Trimmed(arrayText.text, arrayText.length);
  kb::TItemRef cell;
  if (!proclang::ResolveVariable(kq, arrayName.text, arrayName.length, context, cell, flags, error))
    return false;
  // The array argument has to name a cell, not the array as a whole, because its column tells
  // where the names go.
  if (!(flags & kb::kTypeTextArray) || cell.kind != kb::kRefArrayCell)
    return FailWith(error, arrayName.text, arrayName.length, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType);

  const View countName = Trimmed(rest.text, rest.length);
  kb::TItemRef count;
  if (!proclang::ResolveVariable(kq, countName.text, countName.length, context, count, flags,
                                 error))
    return false;
  if (!(flags & kb::kTypeNumericKind))
    return FailWith(error, countName.text, countName.length, kMsgNotNumericType,
                    kErrNotNumericType);

  // All three arguments are checked before the object is loaded. The names are then copied and the
  // object data given back, so none of it is held while the cells are written.
  std::vector<std::string> names;
  {
    kb::TUSCObject* obj = nullptr;
    try {
      obj = kb::GetObjectData(kq, object);
    } catch (const std::exception&) {
      obj = nullptr;
    }
    if (!obj) return FailWith(error, nullptr, 0, kMsgLoadingObject, kErrLoadingObject);
    for (int32_t n = 1; n <= obj->valueCount; ++n) names.push_back(kb::GetUSCValueName(*obj, n));
    kb::ReleaseObjectData(kq, object, obj);
  }
  int32_t row = 0, column = 0;
  // Just the column of the given cell is used; the row is replaced. With a cell at row 4, column 2
  // and three names, rows 1 to 3 of column 2 are filled, and rows further down keep their
  // contents.
  kb::GetRefArrayCell(cell, row, column);
  for (size_t n = 0; n < names.size(); ++n) {
    kb::SetRefArrayCell(cell, static_cast<int32_t>(n + 1), column);
    // Names that do not fit are skipped without an error, but the count below is the full number
    // of values. With five values and three rows, three cells are written and the count is 5,
    // which shows a procedure that the array was too small.
    if (kb::IsArrayRefInRange(kq, cell)) kb::SetValueFromText(kq, cell, names[n], true);
  }
  kb::SetNumericValue(kq, count, true, false, static_cast<double>(names.size()));
  return true;
}

// ---- KQAPATH ------------------------------------------------------------------

bool GetApplicationPath(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                        kb::tError& error) {
  // The whole text is the variable's name. It must be of a text kind, checked before the path is
  // fetched, and a path longer than the text limit is stored cut.
  const View name = Trimmed(text, length);
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, error))
    return false;
  if (!(flags & kb::kTypeTextKind))
    return FailWith(error, name.text, name.length, kMsgNotStringVariable, kErrNotStringVariable);
  kb::SetValueFromText(kq, ref, Cut(com::ApplicationPath(kq), kTextMax), true);
  return true;
}

}  // namespace kq::commands
