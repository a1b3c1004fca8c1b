/*
 * Turns a runtime error code with its object and detail texts into a catalogue message and
 * delivers it. The code selects both the error text and the template around it, and the finished
 * message is cut to a maximum length. Delivery takes one of two ways: a procedure error handler,
 * when there is one, gets the bare error line with object and detail as separate arguments;
 * otherwise the client gets the whole message as an error stop.
 */
#include "server/inference/runtime_errors.h"

#include <array>

#include "platform/text_case.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/store/messages.h"
#include "server/proclang/error_handler.h"
#include "server/proclang/upcalls.h"

namespace kq::inference {

namespace {

// Catalogue numbers of codes 1-33.
constexpr std::array<int, 33> kCodeMessages = {
    65215, 65184, 65185, 65186, 65187, 65188, 65189, 65190, 65191, 65192, 65193,
    65194, 65195, 65196, 65197, 65198, 65199, 65168, 65169, 65170, 65171, 65172,
    65178, 65179, 65181, 65182, 65183, 65152, 65153, 65154, 65155, 65156, 65158,
};
constexpr int kMessagePlainError = 65157;      // "Error"
constexpr int kMessageErrorObject = 65173;     // "Error: $1\r\nObject: $2"
constexpr int kMessageOutcome = 65174;         // "Outcome: $1"
constexpr int kMessageErrorProcedure = 65175;  // "Error: $1\r\nProcedure: $2"
constexpr int kMessageErrorDialog = 65176;     // "Error: $1\r\nDialog: $2"
constexpr int kMessageObject = 65177;          // "Object: $1"
constexpr int kMessageErrorConfig = 65180;     // "Error: $1\r\nObject: $2"

constexpr std::string_view kLineBreak = "\r\n";

// What the error handler is given: the message without its "Error:" label
// and without the lines after the first.
std::string HandlerText(std::string_view message) {
  // "Error: Bad value\r\nObject: PRICE" becomes "Bad value": the label goes first, then the colon
  // with its blanks, then everything from the line break on.
  std::string_view s = message;
  if (s.size() >= 5 && platform::UpperCase(s.substr(0, 5)) == "ERROR")
    s = kb::TrimBlanks(s.substr(5));
  if (!s.empty() && s.front() == ':') s = kb::TrimBlanks(s.substr(1));
  // Cut at a line feed without a carriage return too: an object or detail
  // text may hold one, and the handler takes a single line.
  const size_t end = s.find_first_of("\r\n");
  if (end != std::string_view::npos) s = kb::TrimBlanks(s.substr(0, end));
  return std::string(s);
}

}  // namespace

std::string_view RuntimeErrorText(uint16_t code) {
  // Codes start at 1 and the array at 0, so code 1 reads entry 0, message 65215. Code 0 and codes
  // above 33 get the plain error text.
  if (code >= 1 && code <= kCodeMessages.size()) return kb::Message(kCodeMessages[code - 1]);
  return kb::Message(kMessagePlainError);
}

std::string RuntimeErrorMessage(uint16_t code, std::string_view objectText,
                                std::string_view detailText) {
  const std::string_view text = RuntimeErrorText(code);
  const std::string_view object = objectText.substr(0, kRuntimeErrorTextMax);
  const std::string_view detail = detailText.substr(0, kRuntimeErrorTextMax);
  std::string message;
  // The order of these tests matters. Configuration codes come first and drop the detail; an empty
  // detail then gives the object form even for procedure and dialog codes, whose own templates are
  // reached only with a detail that they do not show.
  if (code == kRtNoConfiguration || code == kRtLoadingConfiguration ||
      code == kRtInvalidObjectOnConfiguration) {
    message = kb::FormatMessage(kMessageErrorConfig, text, object);
  } else if (detail.empty()) {
    message = kb::FormatMessage(kMessageErrorObject, text, object);
  } else if (code == kRtDisplayingReport) {
    message = kb::FormatMessage(kMessageErrorObject, text, object);
    message += kLineBreak;
    message += kb::FormatMessage(kMessageOutcome, detail);
  } else if (code == kRtLoadingProcedure) {
    message = kb::FormatMessage(kMessageErrorProcedure, text, object);
  } else if (code == kRtDialog) {
    message = kb::FormatMessage(kMessageErrorDialog, text, object);
  } else {
    message = kb::FormatMessage(kMessageErrorObject, text, object);
    message += kLineBreak;
    message += kb::FormatMessage(kMessageObject, detail);
  }
  // Both inputs were cut already, but the templates and the error text add to them, so the joined
  // message needs a limit of its own.
  if (message.size() > kRuntimeErrorMessageMax) message.resize(kRuntimeErrorMessageMax);
  return message;
}

void ReportRuntimeError(tKqinstance& kq, uint16_t code, std::string_view objectText,
                        std::string_view detailText) {
  const std::string message = RuntimeErrorMessage(code, objectText, detailText);
  if (!proclang::HasErrorHandler(kq)) {
    dialogs::SendErrorStop(kq, message);
    return;
  }
  // The handler gets the detail even for codes whose message leaves it out. Object and detail are
  // cut to the same limit as in the message.
  proclang::CallErrorHandler(kq, std::string(objectText.substr(0, kRuntimeErrorTextMax)),
                             HandlerText(message),
                             std::string(detailText.substr(0, kRuntimeErrorTextMax)));
}

}  // namespace kq::inference
