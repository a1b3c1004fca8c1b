/*
 * Runs the procedure statements that open an OLE object, call its members, put and get its
 * properties, and close it. Between statements an object is known only by a number: opening stores
 * it in a numeric item, and the other statements evaluate it again from their text. Call, put and
 * get cut their text into pieces, resolve each as a variable or evaluate it as a value, and end in
 * CallOleMemberOfObject. Arguments are first gathered in a list kept under the object's number, so
 * they must be added before that call and emptied after it.
 */
#include "server/commands/ole_commands.h"

#include <cmath>
#include <string>

#include "platform/variant.h"
#include "server/commands/handler_arguments.h"
#include "server/commands/ole_objects.h"
#include "server/kb/items/item_table.h"
#include "server/kb/values/item_values_read.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/upcalls.h"

namespace kq::commands {

using proclang::FailWith;

namespace {

constexpr uint32_t kCallTextFlags = 0x08004080;  // text scalar, text array, object with values
// Put and get test these flags before the numeric kind, so a variable matching both is handled as
// text.
constexpr uint32_t kPutTextFlags = kb::kTypeTextKind | kb::kTypeObjectWithValues;

bool Syntax(kb::tError& error, ArgView where = {}) {
  return FailWith(error, where.text, where.length, proclang::kMsgSyntax, proclang::kErrSyntax);
}

bool InvalidType(kb::tError& error, ArgView where) {
  return FailWith(error, where.text, where.length, proclang::kMsgInvalidType,
                  proclang::kErrInvalidType);
}

// An object number: truncated toward zero; what is no number in range names
// no object.
int32_t ObjectNumber(double value) {
  // The range is checked before the cast because converting a double that does not fit an int32_t
  // is undefined. 3.9 gives 3 and -0.5 gives 0; 3e9, a NaN or an infinity also gives 0.
  if (!std::isfinite(value) || value <= -2147483648.0 || value >= 2147483648.0) return 0;
  return static_cast<int32_t>(value);
}

bool EvaluateObjectNumber(tKqinstance& kq, ArgView view, proclang::tProcContext& context,
                          int32_t& handle, kb::tError& error) {
  double n = 0;
  if (!EvaluateNumber(kq, view, context, n, error)) return false;
  handle = ObjectNumber(n);
  return true;
}

// Cuts the text before the first of `separators` outside quotes and
// brackets; `separator` tells which one ended it (0: none, the whole rest).
ArgView TakeUpTo(ArgView& rest, const char* separators, char& separator) {
  // With separators ",:" the text "a,b:c" yields the piece "a", separator ',' and the rest "b:c".
  // The separator itself belongs to neither part, and the piece is not trimmed.
  const int32_t at = proclang::FindOutside(rest.text, rest.length, separators);
  ArgView piece = rest;
  if (at < 0) {
    separator = 0;
    // The rest becomes an empty view at the end of the text, so a further cut yields an empty
    // piece and separator 0 again.
    rest = {rest.text + rest.length, 0};
    return piece;
  }
  separator = rest.text[at];
  piece.length = static_cast<uint16_t>(at);
  rest = {rest.text + at + 1, static_cast<uint16_t>(rest.length - at - 1)};
  return piece;
}

// Resolves the name without reporting a failure.
bool Probe(tKqinstance& kq, ArgView name, proclang::tProcContext& context, kb::TItemRef& ref,
           uint32_t& flags) {
  // The error is dropped because a name that does not resolve is often no mistake: the caller may
  // then try the text as a value, or report an error of its own over the whole argument.
  kb::tError scratch;
  name = TrimmedView(name);
  return name.length > 0 &&
         proclang::ResolveVariable(kq, name.text, name.length, context, ref, flags, scratch);
}

// For a variable already resolved by Probe: if its value cannot be evaluated, 0 is passed and the
// statement goes on.
double NumberOf(tKqinstance& kq, ArgView view, proclang::tProcContext& context) {
  kb::tError scratch;
  double n = 0;
  if (!EvaluateNumber(kq, view, context, n, scratch)) return 0;
  return n;
}

// The text counterpart of NumberOf: a failed evaluation passes an empty text instead of stopping
// the statement.
std::string TextOf(tKqinstance& kq, ArgView view, proclang::tProcContext& context) {
  kb::tError scratch;
  std::string s;
  if (!EvaluateText(kq, view, context, s, scratch)) return {};
  return s;
}

// A value that is no variable: a number when it evaluates as one, else a
// text, else 201 over it.
bool AddValueArgument(tKqinstance& kq, int32_t handle, ArgView view,
                      proclang::tProcContext& context, bool& added, kb::tError& error) {
  kb::tError scratch;
  double n = 0;
  if (EvaluateNumber(kq, view, context, n, scratch)) {
    // Two outcomes are kept apart: the return value tells whether the view could be evaluated,
    // `added` whether the argument list took it. Callers must check both.
    added = AddOleNumberArg(kq, handle, n);
    return true;
  }
  std::string s;
  kb::tError scratch2;
  if (EvaluateText(kq, view, context, s, scratch2)) {
    // A plain value has no variable behind it, so a cleared reference and flags 0 go with the
    // text.
    kb::TItemRef none;
    kb::ClearItemRef(none);
    added = AddOleStringArg(kq, handle, none, s, 0);
    return true;
  }
  return InvalidType(error, view);
}

// Number and member of OLE2PUT and OLE2GET; `rest` is what follows them.
bool ObjectAndMember(tKqinstance& kq, ArgView& rest, proclang::tProcContext& context,
                     int32_t& handle, std::string& member, kb::tError& error) {
  ArgView number;
  if (!TakeNextArgument(rest, number, false)) return Syntax(error);
  if (!EvaluateObjectNumber(kq, number, context, handle, error)) return false;
  ArgView memberText;
  if (!TakeNextArgument(rest, memberText, false)) return Syntax(error, TrimmedView(rest));
  return EvaluateText(kq, memberText, context, member, error);
}

// Empties the object's argument list however the command ends.
struct ArgsCleared {
  tKqinstance& kq;
  int32_t handle;
  // The destructor runs after the return expression is evaluated, so in `return
  // CallOleMemberOfObject(...)` the call still finds its arguments.
  ~ArgsCleared() { ClearOleArgs(kq, handle); }
};

}  // namespace

bool Ole2Open(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
              kb::tError& error) {
  ArgView rest{text, length};
  ArgView progIdText;
  if (!TakeNextArgument(rest, progIdText, false)) return Syntax(error);
  std::string progId;
  if (!EvaluateText(kq, progIdText, context, progId, error)) return false;
  kb::TItemRef item;
  // The target item is resolved before the object is created, so a wrong or missing item leaves no
  // object behind that no number could reach.
  if (!ResolveTyped(kq, rest, context, kb::kTypeNumericKind, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType, item, error))
    return false;
  platform::Variant object;
  if (!CreateOleObject(kq, progId, object, error)) return false;
  const int32_t handle = RegisterOleObject(kq, std::move(object));
  kb::SetNumericValue(kq, item, true, false, handle);
  return true;
}

bool Ole2Call(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
              kb::tError& error) {
  ArgView rest{text, length};
  ArgView number;
  if (!TakeNextArgument(rest, number, false)) return Syntax(error);
  int32_t handle = 0;
  if (!EvaluateObjectNumber(kq, number, context, handle, error)) return false;
  // Declared once the number is known and before the first argument is added, so every later
  // return, errors included, empties the list.
  ArgsCleared cleared{kq, handle};
  char separator = 0;
  // The member name ends at the first ',' or ':'. Without either, `separator` is 0, the loop below
  // is skipped and the member is called without arguments.
  const ArgView memberText = TakeUpTo(rest, ",:", separator);
  std::string member;
  if (!EvaluateText(kq, memberText, context, member, error)) return false;

  kb::TItemRef resultItem;
  kb::ClearItemRef(resultItem);
  uint32_t resultFlags = 0;
  bool objectResult = false;
  bool haveResult = false;
  while (separator != 0) {
    // `before` is the separator that introduced this piece; the cut then overwrites `separator`
    // with the one that ends it. For "Add, 2 : r" the first round has ',' and "2", an argument;
    // the second has ':' and "r", the result, and leaves 0, which ends the loop.
    const char before = separator;
    ArgView arg = TrimmedView(TakeUpTo(rest, ",:", separator));
    const ArgView whole = arg;
    // The result must come last: any piece after it, even an empty one, is a syntax error.
    if (haveResult) return Syntax(error, whole.length > 0 ? whole : ArgView{});
    const bool isResult = before == ':' && arg.length > 0;
    bool mark = false;
    // '&' before the result asks for an object, whose number the item receives; '*' before an
    // argument passes the object whose number the variable holds. `whole` keeps the mark so that
    // errors cover it.
    const char lead = isResult ? '&' : '*';
    if (arg.length > 1 && arg.text[0] == lead) {
      mark = true;
      arg = TrimmedView({arg.text + 1, static_cast<uint16_t>(arg.length - 1)});
    }
    kb::TItemRef ref;
    uint32_t flags = 0;
    bool added = true;
    if (!Probe(kq, arg, context, ref, flags)) {
      // A result needs a variable to be written to, so a plain value is refused here.
      if (isResult) return InvalidType(error, whole);
      if (arg.length == 0) {
        // An empty piece keeps its position: "Add,,3" passes an empty argument and then 3.
        added = AddOleEmptyArg(kq, handle);
      } else if (!AddValueArgument(kq, handle, arg, context, added, error)) {
        return false;
      }
    } else if (flags & kCallTextFlags) {
      if (isResult) {
        // An object result is stored as a number, which a text variable cannot take.
        if (mark) return InvalidType(error, whole);
        resultItem = ref;
        resultFlags = flags;
      } else {
        added = AddOleStringArg(kq, handle, ref, TextOf(kq, arg, context), flags);
      }
    } else if (flags & kb::kTypeNumericKind) {
      if (isResult) {
        resultItem = ref;
        resultFlags = flags;
        objectResult = mark;
      } else if (mark) {
        double n = 0;
        // Unlike NumberOf, this reports a failure: a 0 put in its place would pass on a wrong
        // object number.
        if (!EvaluateNumber(kq, arg, context, n, error)) return false;
        added = AddOleObjectArg(kq, handle, proclang::RoundToInt(n));
      } else {
        added = AddOleNumberRefArg(kq, handle, ref, NumberOf(kq, arg, context), flags);
      }
    } else {
      return InvalidType(error, whole);
    }
    // The call's argument storage is full: refused, never overrun.
    if (!added) return Syntax(error, whole);
    haveResult = isResult;
  }
  // Without a result piece, `resultItem` is still cleared and `resultFlags` is 0.
  return CallOleMemberOfObject(kq, handle, member, false, resultFlags, resultItem, objectResult,
                               error);
}

bool Ole2Put(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
             kb::tError& error) {
  ArgView rest{text, length};
  int32_t handle = 0;
  std::string member;
  // Starts with 0, which stands for no object, because the number is not parsed yet. The real one
  // is set below, before any argument is added.
  ArgsCleared cleared{kq, 0};
  if (!ObjectAndMember(kq, rest, context, handle, member, error)) return false;
  cleared.handle = handle;
  // All that follows the member is one value; it is not split at further separators.
  const ArgView value = TrimmedView(rest);
  kb::TItemRef ref;
  uint32_t flags = 0;
  bool added = true;
  if (Probe(kq, value, context, ref, flags)) {
    if (flags & kPutTextFlags)
      added = AddOleStringArg(kq, handle, ref, TextOf(kq, value, context), flags);
    else if (flags & kb::kTypeNumericKind)
      added = AddOleNumberRefArg(kq, handle, ref, NumberOf(kq, value, context), flags);
    else
      return InvalidType(error, value);
  } else if (!AddValueArgument(kq, handle, value, context, added, error)) {
    return false;
  }
  if (!added) return Syntax(error, value);
  kb::TItemRef none;
  kb::ClearItemRef(none);
  // The `true` marks a put; call and get pass false. A put has no result, hence the cleared
  // reference and flags 0.
  return CallOleMemberOfObject(kq, handle, member, true, 0, none, false, error);
}

bool Ole2Get(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
             kb::tError& error) {
  ArgView rest{text, length};
  int32_t handle = 0;
  std::string member;
  ArgsCleared cleared{kq, 0};
  if (!ObjectAndMember(kq, rest, context, handle, member, error)) return false;
  cleared.handle = handle;
  ArgView target = TrimmedView(rest);
  const ArgView whole = target;
  bool objectResult = false;
  if (target.length > 0 && target.text[0] == '&') {
    objectResult = true;
    // A lone '&' leaves an empty target, which Probe refuses, so the error is reported over the
    // '&'.
    target = TrimmedView({target.text + 1, static_cast<uint16_t>(target.length - 1)});
  }
  kb::TItemRef ref;
  uint32_t flags = 0;
  if (!Probe(kq, target, context, ref, flags)) return InvalidType(error, whole);
  if (flags & kPutTextFlags) {
    // As in Ole2Call, an object's number can only go into a numeric variable.
    if (objectResult) return InvalidType(error, whole);
  } else if (!(flags & kb::kTypeNumericKind)) {
    return InvalidType(error, whole);
  }
  // No argument was added: the member is read with an empty list, and its value goes to the
  // resolved variable.
  return CallOleMemberOfObject(kq, handle, member, false, flags, ref, objectResult, error);
}

bool Ole2Close(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
               kb::tError& error) {
  int32_t handle = 0;
  if (!EvaluateObjectNumber(kq, {text, length}, context, handle, error)) return false;
  // The statement succeeds whatever the number names; only a number that cannot be evaluated makes
  // it fail.
  CloseOleObject(kq, handle);
  return true;
}

}  // namespace kq::commands
