#include "server/commands/do_call.h"

#include <string>

#include "server/commands/procedure_calls.h"
#include "server/kb/items/item_table.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/expression_evaluators.h"
#include "server/proclang/name_resolution.h"

namespace kq::commands {

int16_t DoItem(tKqinstance& kq, const char* text, uint16_t length, proclang::tProcContext& context,
               kb::tError& error) {
  using namespace kq::proclang;
  TrimLeadingBlanks(text, length);
  TrimTrailingBlanks(text, length);
  const int32_t open = FindOutside(text, length, "(");
  const uint16_t nameLength = open < 0 ? length : static_cast<uint16_t>(open);
  kb::TItemRef ref;
  if (!ResolveItemName(kq, text, nameLength, context, ref) ||
      !(kb::GetItemTypeFlags(kq, ref) & kb::kTypeProcedure)) {
    FailWith(error, text, nameLength, kMsgUnknownVariable, kErrUnknownVariable);
    return kProcedureNotRun;
  }
  tArgumentList arguments;
  InitArgList(arguments);
  if (open >= 0) {
    const char* rest = text + open + 1;
    uint16_t restLength = static_cast<uint16_t>(length - open - 1);
    if (restLength > 0 && rest[restLength - 1] == ')') --restLength;
    while (!IsBlankText(rest, restLength)) {
      const char* argument = nullptr;
      uint16_t argumentLength = 0;
      if (!NextArgument(rest, restLength, ",", argument, argumentLength)) {
        argument = rest;
        argumentLength = restLength;
        restLength = 0;
      }
      double number = 0;
      kb::tError scratch;
      if (EvaluateNumericExpression(kq, argument, argumentLength, context, number, false,
                                    scratch)) {
        AddNumberArg(arguments, number);
        continue;
      }
      std::string value;
      if (!EvaluateStringExpression(kq, argument, argumentLength, context, value, 65530, error))
        return kProcedureNotRun;
      AddStringArg(arguments, &value);
    }
  }
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  return RunProcedureByNode(kq, id, &arguments, context);
}

}  // namespace kq::commands
