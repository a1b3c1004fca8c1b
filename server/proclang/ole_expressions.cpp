/*
 * Produces automation objects from expression texts and assigns values to their members. An object
 * comes from a Variant item, from a member path on it, or from the creation function when the text
 * resolves to no item. An assignment finds the type of its value by trying the evaluators in turn,
 * with the object reader as the last, and then puts the first result into the member. Values that
 * may hold objects are released on the caller's thread.
 */
#include "server/proclang/ole_expressions.h"

#include <string>

#include "server/kb/items/item_table.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/values/item_values_read.h"
#include "server/proclang/builtin_functions.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"
#include "server/proclang/upcalls.h"

namespace kq::proclang {

namespace {

// An interface, dispatch or unknown, held directly or by reference.
bool IsObjectValue(const platform::Variant& v) {
  if (v.HoldsObject()) return true;
  // The mask drops the by-reference flag, so a reference to a dispatch pointer compares equal to
  // VT_DISPATCH. A null reference counts as no object.
  const platform::VARTYPE base = v.vt() & platform::VT_TYPEMASK;
  return v.IsByRef() && v.byref() &&
         (base == platform::VT_DISPATCH || base == platform::VT_UNKNOWN);
}

}  // namespace

// Item names are tried first, so the creation function is looked for only when resolution fails.
// Each branch works on a local value and moves it into `result` at its end, which keeps `result`
// unchanged on every failure.
bool CallOleMember(tKqinstance& kq, const char* text, uint16_t length, tProcContext& context,
                   platform::Variant& result, kb::tError& error) {
  TrimBlanks(text, length);
  kb::TItemRef ref;
  if (!ResolveItemName(kq, text, length, context, ref)) {
    TFunctionCall call;
    if (RecogniseBuiltinFunction(text, length, call) != kFnCreateOleObject)
      return FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);
    TFunctionArgs args;
    if (!ParseFunctionArguments(kq, context, text, length, call, args, error)) return false;
    platform::Variant created;
    if (!commands::CreateOleObject(kq, args.texts[1], created, error)) return false;
    result = std::move(created);
    return true;
  }
  if (!(kb::GetItemTypeFlags(kq, ref) & kb::kTypeVariant))
    return FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);
  const std::string_view view(text, length);
  const size_t dot = view.find('.');
  platform::Variant object;
  // A bare variable hands back its value as it stands; the object test further down applies to
  // what a member path returns.
  if (dot == std::string_view::npos) {
    if (!kb::GetVariantValue(kq, ref, object))
      return FailWith(error, text, length, kMsgUninitialised, kErrUninitialised);
    result = std::move(object);
    return true;
  }
  if (!kb::GetVariantValue(kq, ref, object))
    return FailWith(error, text, length, kMsgInvalidType, kErrInvalidType);
  if (object.IsEmpty()) {
    // The error range covers the variable's name without blanks before the point, or the whole
    // text if nothing precedes the point.
    uint16_t nameLength = static_cast<uint16_t>(dot);
    TrimTrailingBlanks(text, nameLength);
    return FailWith(error, text, nameLength > 0 ? nameLength : length, kMsgNoInterface,
                    kErrNoInterface);
  }
  platform::Variant value;
  if (!commands::CallOleVariantMember(kq, context, object, kb::TrimBlanks(view.substr(dot + 1)),
                                      commands::kOleModeRead, value, error))
    return false;
  if (!IsObjectValue(value)) {
    // Released on the caller's thread with the rest of the value.
    kb::ReleaseOnCallersThread(kq, value);
    SetError(error, text, length, kMsgNoInterfaceResult, kErrInvalidType);
    return false;
  }
  result = std::move(value);
  return true;
}

// The order of the attempts decides the type: a text that evaluates as a Boolean is put as one,
// even if a later evaluator would take it too. Each attempt has its own scratch record, so a
// failed guess leaves no trace in `error`.
bool EvaluateOleAssignment(tKqinstance& kq, const platform::Variant& object,
                           std::string_view memberPath, tProcContext& context,
                           const char* valueText, uint16_t valueLength, kb::tError& error) {
  TrimBlanks(valueText, valueLength);
  platform::Variant value;
  bool typed = false;
  {
    kb::tError scratch;
    bool b = false;
    if (EvaluateBooleanExpression(kq, valueText, valueLength, context, b, scratch)) {
      value = platform::Variant::FromBool(b);
      typed = true;
    }
  }
  if (!typed) {
    kb::tError scratch;
    double n = 0;
    if (EvaluateNumericExpression(kq, valueText, valueLength, context, n, false, scratch)) {
      value = platform::Variant::FromDouble(n);
      typed = true;
    }
  }
  if (!typed) {
    kb::tError scratch;
    std::string s;
    if (EvaluateStringExpression(kq, valueText, valueLength, context, s, 65530, scratch)) {
      value = platform::Variant::FromString(s);
      typed = true;
    }
  }
  if (!typed) {
    kb::tError scratch;
    // This also accepts a bare Variant variable, whatever value it holds.
    typed = CallOleMember(kq, valueText, valueLength, context, value, scratch);
  }
  if (!typed) {
    SetError(error, valueText, valueLength, "Unknown value", 0);
    return false;
  }
  const bool ok = commands::CallOleVariantMember(kq, context, object, memberPath,
                                                 commands::kOleModePut, value, error);
  // After a successful put `value` is empty, but after a failure it can still hold an object, so
  // the release does not depend on `ok`.
  kb::ReleaseOnCallersThread(kq, value);
  return ok;
}

}  // namespace kq::proclang
