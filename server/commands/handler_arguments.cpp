/*
 * Splits the argument text of command handlers into views and resolves or evaluates the pieces. A
 * handler cuts arguments off the front of one `rest` view, then passes each piece to ResolveTyped
 * for a variable or to the evaluators for a value. The views point into the caller's text, which
 * must outlive them.
 */
#include "server/commands/handler_arguments.h"

#include "server/kb/items/item_table.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"

namespace kq::commands {

ArgView TrimmedView(ArgView view) {
  proclang::TrimBlanks(view.text, view.length);
  return view;
}

bool TakeNextArgument(ArgView& rest, ArgView& argument, bool blankToo) {
  if (proclang::NextArgument(rest.text, rest.length, ",", argument.text, argument.length))
    return true;
  if (!blankToo) return false;
  // Works on a copy, so `rest` keeps its leading blanks if no separating blank follows. "  a  b c"
  // gives "a" and leaves "b c", while "  a" returns false unchanged.
  ArgView trimmed = rest;
  proclang::TrimLeadingBlanks(trimmed.text, trimmed.length);
  if (!proclang::NextArgument(trimmed.text, trimmed.length, " ", argument.text, argument.length))
    return false;
  proclang::TrimLeadingBlanks(trimmed.text, trimmed.length);
  rest = trimmed;
  return true;
}

bool TakeRequiredArgument(ArgView& rest, ArgView& argument, kb::tError& error) {
  // Uses the default `blankToo`, so a blank is enough to end a required argument.
  if (TakeNextArgument(rest, argument)) return true;
  return proclang::FailWith(error, nullptr, 0, proclang::kMsgSyntax, proclang::kErrSyntax);
}

bool ResolveTyped(tKqinstance& kq, ArgView name, proclang::tProcContext& context, uint32_t mask,
                  int message, int32_t number, kb::TItemRef& ref, kb::tError& error,
                  uint32_t* flags) {
  name = TrimmedView(name);
  uint32_t typeFlags = 0;
  if (!proclang::ResolveVariable(kq, name.text, name.length, context, ref, typeFlags, error))
    return false;
  // Set before the mask test, so the caller learns the variable's type even when it is rejected.
  if (flags) *flags = typeFlags;
  if (!(typeFlags & mask))
    return proclang::FailWith(error, name.text, name.length, message, number);
  return true;
}

bool EvaluateText(tKqinstance& kq, ArgView view, proclang::tProcContext& context, std::string& text,
                  kb::tError& error) {
  return proclang::EvaluateStringExpression(kq, view.text, view.length, context, text, 65530,
                                            error);
}

bool EvaluateNumber(tKqinstance& kq, ArgView view, proclang::tProcContext& context, double& value,
                    kb::tError& error) {
  return proclang::EvaluateNumericExpression(kq, view.text, view.length, context, value, false,
                                             error);
}

}  // namespace kq::commands
