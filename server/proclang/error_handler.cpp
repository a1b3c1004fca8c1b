/*
 * Decides what happens after a command has failed. ReportCommandError collects the procedure's
 * name, the message and the offending text, and either hands them to the application's handler or
 * joins them into one stop message for the client. A handler's numeric answer is turned into the
 * code that tells the runner how to go on; without a handler the run ends. The handler's id in the
 * language state is the switch between the two ways, and it is empty while the handler runs. The
 * stop message goes through MaskPasswords just before it is sent.
 */
#include "server/proclang/error_handler.h"

#include <algorithm>
#include <cmath>

#include "platform/paths.h"
#include "platform/text_case.h"
#include "server/kb/items/item_id.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/app_file_state.h"
#include "server/kb/store/app_store.h"
#include "server/kb/store/messages.h"
#include "server/proclang/argument_lists.h"
#include "server/proclang/arguments.h"
#include "server/proclang/error_numbers.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/language_state.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "server/proclang/upcalls.h"

namespace kq::proclang {

namespace {

// Of fixed length, so that the mask does not show how long the password was.
constexpr std::string_view kMask = "****";
// In capitals because the search runs over an upper-case copy of the text.
constexpr std::string_view kConnectKeyword = "@ODBCCONNECT";

// Masks the third comma-separated argument of each ODBCCONNECT in the text.
void MaskConnectArguments(std::string& text) {
  // Moves behind each keyword found, so that the `continue` paths below cannot find the same one
  // again.
  size_t from = 0;
  for (;;) {
    // Upper-cased anew in each round because a replacement shifts the text. The offset is used in
    // the original, which requires UpperCase to keep the length.
    const size_t at = platform::UpperCase(text).find(kConnectKeyword, from);
    if (at == std::string::npos) return;
    const size_t p = at + kConnectKeyword.size();
    from = p;
    if (p < text.size() && !kb::IsBlankChar(text[p])) continue;  // a longer keyword
    // The command's arguments run to the next "@" outside brackets and quotes.
    const char* view = text.c_str() + p;
    const char* end = kb::ScanToDelimiter(view, kb::kScanMatchEqual, "@");
    uint16_t length = static_cast<uint16_t>(std::min<size_t>(end - view, 65535));
    const char* argument = nullptr;
    uint16_t argumentLength = 0;
    // Steps over the first two arguments, leaving `view` at the third. With fewer there is no
    // password to mask.
    if (!NextArgument(view, length, ",", argument, argumentLength) ||
        !NextArgument(view, length, ",", argument, argumentLength))
      continue;
    // Worked out before the replacement, which can move the string's buffer and leave `view`
    // dangling.
    const size_t start = static_cast<size_t>(view - text.c_str());
    size_t count = length;  // the password is the last argument ...
    if (NextArgument(view, length, ",", argument, argumentLength))
      count = argumentLength;  // ... or the one before the next comma
    // "@ODBCCONNECT a, b, c" becomes "@ODBCCONNECT a, b, ****". The blank after the comma belongs
    // to the replaced stretch, so one is put back.
    text.replace(start, count, " " + std::string(kMask));
    from = start + kMask.size() + 1;
  }
}

// Masks the value after each "PWD=" up to the next ";" (or a quote or the end).
void MaskConnectionTexts(std::string& text) {
  size_t from = 0;
  for (;;) {
    const std::string upper = platform::UpperCase(text);
    size_t at = upper.find("PWD=", from);
    if (at == std::string::npos) return;
    // Behind the four characters of "PWD=". "DSN=a;PWD=xyz;UID=b" becomes "DSN=a;PWD=****;UID=b";
    // an empty value gets the mask too.
    size_t start = at + 4;
    size_t end = start;
    while (end < text.size() && text[end] != ';' && text[end] != '\'' && text[end] != '"' &&
           text[end] != '\r' && text[end] != '\n')
      ++end;
    text.replace(start, end - start, kMask);
    // Continues behind the mask, so the same "PWD=" is not found again.
    from = start + kMask.size();
  }
}

}  // namespace

std::string MaskPasswords(std::string_view text) {
  std::string masked(text);
  MaskConnectArguments(masked);
  MaskConnectionTexts(masked);
  return masked;
}

bool HasErrorHandler(const tKqinstance& kq) {
  return !kb::IsEmptyItemId(Language(kq).errorHandlerId);
}

int32_t CallErrorHandler(tKqinstance& kq, const std::string& placeName, const std::string& message,
                         const std::string& offendingText) {
  // A copy, not a reference: the next line clears the original, and the copy is needed for the
  // call and for setting it again.
  const kb::TItemId handler = Language(kq).errorHandlerId;
  kb::ClearItemId(Language(kq).errorHandlerId);

  tArgumentList arguments;
  InitArgList(arguments);
  AddStringArg(arguments, &placeName);
  AddStringArg(arguments, &message);
  AddStringArg(arguments, &offendingText);

  tProcResult result;
  tProcContext context;
  InitProcContext(context, kb::TItemId{}, kPlainCallEvent, nullptr);
  // The way the answer comes back: the procedure's result lands in this local variable.
  context.result = &result;

  // The handler is set again whatever the handler procedure did, also when
  // it failed with an exception.
  struct Restore {
    // Works through its destructor, which runs on a normal return and on an exception alike. It is
    // declared after `handler` and so is destroyed before it.
    tKqinstance& kq;
    const kb::TItemId& handler;
    ~Restore() { Language(kq).errorHandlerId = handler; }
  } restore{kq, handler};
  commands::RunProcedureByNode(kq, handler, &arguments, context);

  FreeArgList(arguments);
  // Stays in force when there is no result, a text, or a number that is not finite or out of
  // range.
  int32_t answer = kHandlerAbandon;
  if (result.hasValue && result.type == kResultNumber && std::isfinite(result.number)) {
    // 0.5 gives 0 and 1.5 gives 2, while 2.6 gives 3 and is refused. The range is tested before
    // the cast, so a huge number cannot overflow it.
    const double r = std::nearbyint(result.number);
    if (r >= 0 && r <= 2) answer = static_cast<int32_t>(r);
  }
  // Needed for a text result as well, although its content is not used as an answer.
  FreeProcResultText(result);
  return answer;
}

int16_t ReportCommandError(tKqinstance& kq, std::string_view procedureName,
                           const kb::tError& error) {
  std::string offending;
  // `errorEnd` points at the last offending character, hence the +1; equal pointers mark a single
  // character. If either is missing, the text stays empty.
  if (error.errorStart && error.errorEnd && error.errorEnd >= error.errorStart)
    offending.assign(error.errorStart, error.errorEnd + 1);
  const std::string name(procedureName.substr(0, 40));

  if (HasErrorHandler(kq)) {
    // With a handler set, nothing is sent to the client from here; an answer other than resume or
    // leave ends the run.
    switch (CallErrorHandler(kq, name, error.message, offending)) {
      case kHandlerResume:
        return kReportNextLine;
      case kHandlerLeave:
        return kReportEndProcedure;
      default:
        return kReportEndRun;
    }
  }
  std::string text = kb::FormatMessage(kMsgCommandError, name);
  text += kb::FormatMessage(kMsgErrorLine, error.message);
  text += offending;
  // The usual cause of an error that the application never had.
  if (const kb::TAppStore* store = kb::AppFile(kq).store.get(); store && store->changedSinceOpen)
    text += "\r\nThe application file " + platform::NativePathForMessage(store->fileName) +
            " has changed since it was loaded: load it again";
  // Masked as a whole at the end, because the message as well as the offending text can quote a
  // connection command.
  dialogs::SendRuntimeErrorStop(kq, MaskPasswords(text));
  return kReportEndRun;
}

}  // namespace kq::proclang
