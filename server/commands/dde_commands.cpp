/*
 * Runs the commands by which a procedure opens, uses and closes DDE conversations. Each command
 * cuts its arguments at the commas, evaluates the pieces as expressions and hands the values to
 * the conversation routines. A conversation passes between commands as a plain number: the
 * initiate command stores the handle in a numeric item, and the later commands evaluate an
 * expression to get it back. A request resolves its target item before it asks the server, then
 * converts the received text as the target's type flags ask.
 */
#include "server/commands/dde_commands.h"

#include <cmath>
#include <string>
#include <string_view>

#include "server/commands/dde_conversations.h"
#include "server/commands/handler_arguments.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_access.h"
#include "server/kb/values/item_values_write.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/expression_common.h"
#include "server/proclang/name_resolution.h"

namespace kq::commands {

namespace {

using proclang::FailWith;

constexpr size_t kValueNameMax = 255;  // a value name selected by a requested text

bool Syntax(kb::tError& error, ArgView at) {
  at = TrimmedView(at);
  return FailWith(error, at.text, at.length, proclang::kMsgSyntax, proclang::kErrSyntax);
}

// Moves the text before the next comma into `piece` and leaves `rest` behind that comma. It is
// false when no comma is left, so a command finds its last argument in `rest` and does not call
// this for it.
bool TakeTo(ArgView& rest, ArgView& piece) {
  return proclang::NextArgument(rest.text, rest.length, ",", piece.text, piece.length);
}

// Conversation handles are whole numbers; the fraction is cut off. A number
// no handle can have gives 0, which names no conversation.
bool EvaluateConversation(tKqinstance& kq, ArgView view, proclang::tProcContext& context,
                          uint32_t& conversation, kb::tError& error) {
  double number = 0;
  if (!EvaluateNumber(kq, view, context, number, error)) return false;
  const double whole = std::trunc(number);
  // The range is tested before the cast because converting a double outside it to uint32_t is
  // undefined; NaN fails the comparisons and gives 0 too. So 7.9 gives 7, while -1 and 4294967296
  // give 0.
  conversation = (whole >= 0 && whole <= 4294967295.0) ? static_cast<uint32_t>(whole) : 0;
  return true;
}

// Trailing control characters (a line end the server added) go; the first
// character stays.
std::string_view WithoutTrailingControls(std::string_view text) {
  while (text.size() > 1 && static_cast<unsigned char>(text.back()) < 32) text.remove_suffix(1);
  // The cast to unsigned keeps bytes of 128 and above from counting as controls where char is
  // signed. "12\r\n" becomes "12", and "\r\n" alone becomes "\r".
  return text;
}

// The error marks the target argument, since the received data have no place in the command's
// text.
bool BadData(kb::tError& error, ArgView target) {
  target = TrimmedView(target);
  return FailWith(error, target.text, target.length, kMsgDdeReturnedData, kErrDdeReturnedData);
}

bool StoreNumber(tKqinstance& kq, const kb::TItemRef& ref, std::string_view text, ArgView target,
                 kb::tError& error) {
  double number = 0;
  // Parsing comes before storing, so data that are no number leave the target's value alone. The
  // cut is made here as well because two of the callers pass the text as received; a text that is
  // already cut does not change.
  if (!proclang::ParseStandardNumber(WithoutTrailingControls(text), number))
    return BadData(error, target);
  kb::SetNumericValue(kq, ref, true, false, number);
  return true;
}

// The requested text into the target, as its type flags ask, tested in this
// order; a target of none of these kinds is left as it was.
bool StoreRequested(tKqinstance& kq, const kb::TItemRef& ref, uint32_t flags,
                    const std::string& text, ArgView target, kb::tError& error) {
  if (flags & kb::kTypeNumericArray) return StoreNumber(kq, ref, text, target, error);
  if (flags & kb::kTypeTextArray) {
    // A text target is handed the text as received, with any line end still on it; only the kinds
    // further down work on the cut text.
    kb::SetValueFromText(kq, ref, text, true);
    return true;
  }
  if (flags & kb::kTypeNumericKind) return StoreNumber(kq, ref, text, target, error);
  if (flags & kb::kTypeTextKind) {
    kb::SetValueFromText(kq, ref, text, true);
    return true;
  }
  const std::string_view cut = WithoutTrailingControls(text);
  if (flags & kb::kTypeList) {
    bool notFound = false;
    // At most 255 bytes are used to select the value. A false result and a name reported as not
    // found both count as bad data.
    if (!kb::TrySetUSCValue(kq, ref, cut.substr(0, kValueNameMax), 0, true, &notFound) || notFound)
      return BadData(error, target);
    return true;
  }
  if (flags & kb::kTypeNumeric) return StoreNumber(kq, ref, cut, target, error);
  if (flags & kb::kTypeDate) {
    double day = 0;
    if (!kb::ParseShortDate(cut, day)) return BadData(error, target);
    // A date is held as a day number, so it goes through the numeric setter.
    kb::SetNumericValue(kq, ref, true, false, day);
    return true;
  }
  return true;
}

}  // namespace

bool DdeInitiateCommand(tKqinstance& kq, const char* text, uint16_t length,
                        proclang::tProcContext& context, kb::tError& error) {
  ArgView rest{text, length}, serviceArg, topicArg;
  if (!TakeTo(rest, serviceArg)) return Syntax(error, {text, length});
  std::string service, topic;
  if (!EvaluateText(kq, serviceArg, context, service, error)) return false;
  if (!TakeTo(rest, topicArg)) return Syntax(error, rest);
  if (!EvaluateText(kq, topicArg, context, topic, error)) return false;
  kb::TItemRef ref;
  // The item is resolved before the connection is made. In the other order a wrong item would
  // leave a conversation open whose handle the procedure never received.
  if (!ResolveTyped(kq, rest, context, kb::kTypeNumericKind, proclang::kMsgInvalidType,
                    proclang::kErrInvalidType, ref, error))
    return false;
  uint32_t conversation = 0;
  if (!DdeConnectTo(kq, conversation, service, topic))
    return FailWith(error, nullptr, 0, kMsgDdeInitiate, kErrDdeInitiate);
  // A double holds every 32-bit whole number exactly, so the later commands read back the same
  // handle.
  kb::SetNumericValue(kq, ref, true, false, conversation);
  return true;
}

bool DdeTerminateCommand(tKqinstance& kq, const char* text, uint16_t length,
                         proclang::tProcContext& context, kb::tError& error) {
  uint32_t conversation = 0;
  if (!EvaluateConversation(kq, {text, length}, context, conversation, error)) return false;
  // The result is dropped, so a disconnection that the client reports as failed does not stop the
  // procedure either.
  DdeDisconnectConversation(kq, conversation);
  return true;
}

bool DdeTimeoutCommand(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error) {
  double number = 0;
  if (!EvaluateNumber(kq, {text, length}, context, number, error)) return false;
  // The client library takes a 32-bit wait; anything outside it is held to
  // the nearest end rather than wrapped (NaN waits not at all).
  const double whole = std::trunc(number);
  uint32_t milliseconds = 0;
  // The upper end is tested first, so the cast below sees only numbers from 1 up to just under the
  // maximum. 1500.9 gives 1500, -5 gives 0 and 1e10 gives kMaxDdeTimeoutMs.
  if (whole >= static_cast<double>(kMaxDdeTimeoutMs))
    milliseconds = kMaxDdeTimeoutMs;
  else if (whole > 0)
    milliseconds = static_cast<uint32_t>(whole);
  // The wait holds for each later execute, poke and request of this application, whatever the
  // conversation; connecting does not use it.
  SetDdeTimeout(kq, milliseconds);
  return true;
}

bool DdeExecCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error) {
  ArgView rest{text, length}, conversationArg;
  if (!TakeTo(rest, conversationArg)) return Syntax(error, {text, length});
  uint32_t conversation = 0;
  std::string command;
  // Only the first comma separates here. All that follows it, further commas included, is
  // evaluated as one expression giving the command.
  if (!EvaluateConversation(kq, conversationArg, context, conversation, error) ||
      !EvaluateText(kq, rest, context, command, error))
    return false;
  if (!DdeExecuteCommand(kq, conversation, command))
    return FailWith(error, nullptr, 0, kMsgDdeExec, kErrDdeExec);
  return true;
}

bool DdePokeCommand(tKqinstance& kq, const char* text, uint16_t length,
                    proclang::tProcContext& context, kb::tError& error) {
  ArgView rest{text, length}, conversationArg, itemArg;
  if (!TakeTo(rest, conversationArg)) return Syntax(error, {text, length});
  // `rest` now starts behind the conversation, so the error marks the part where the second comma
  // was expected.
  if (!TakeTo(rest, itemArg)) return Syntax(error, rest);
  uint32_t conversation = 0;
  std::string item, data;
  // The arguments are evaluated from left to right and the first failure ends the command, so
  // nothing is sent unless all three have values.
  if (!EvaluateConversation(kq, conversationArg, context, conversation, error) ||
      !EvaluateText(kq, itemArg, context, item, error) ||
      !EvaluateText(kq, rest, context, data, error))
    return false;
  if (!DdePokeItem(kq, conversation, item, data))
    return FailWith(error, nullptr, 0, kMsgDdePoke, kErrDdePoke);
  return true;
}

bool DdeRequestCommand(tKqinstance& kq, const char* text, uint16_t length,
                       proclang::tProcContext& context, kb::tError& error) {
  ArgView rest{text, length}, conversationArg, itemArg;
  if (!TakeTo(rest, conversationArg)) return Syntax(error, {text, length});
  if (!TakeTo(rest, itemArg)) return Syntax(error, rest);
  uint32_t conversation = 0;
  std::string item;
  if (!EvaluateConversation(kq, conversationArg, context, conversation, error) ||
      !EvaluateText(kq, itemArg, context, item, error))
    return false;
  const ArgView target = TrimmedView(rest);
  kb::TItemRef ref;
  uint32_t flags = 0;
  // Resolving the target first means that a wrong name fails without any exchange with the server.
  if (!proclang::ResolveVariable(kq, target.text, target.length, context, ref, flags, error))
    return false;
  std::string received;
  if (!DdeRequestItem(kq, conversation, item, kDdeRequestMax, received))
    return FailWith(error, nullptr, 0, kMsgDdeRequest, kErrDdeRequest);
  // The command can still fail after a successful request, when the text does not suit the
  // target's type.
  return StoreRequested(kq, ref, flags, received, target, error);
}

}  // namespace kq::commands
