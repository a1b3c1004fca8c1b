/*
 * Sorts a client's kind word into a code and two flags by independent comparisons, keeping no
 * state.
 */
#include "server/com/client_kind.h"

#include "platform/text_case.h"

namespace kq::com {

uint8_t ClientKindCode(std::string_view word) {
  using platform::EqualsNoCase;
  if (EqualsNoCase(word, "BREMO")) return kClientBremo;
  if (EqualsNoCase(word, "ACTIVEX") || EqualsNoCase(word, "EMBEDDED")) return kClientActiveX;
  if (EqualsNoCase(word, "THINCLI")) return kClientThin;
  if (EqualsNoCase(word, "CTRL")) return kClientCtrl;
  return kClientOther;
}

bool IsWebClientKind(std::string_view word) {
  // Lower-case "activex" gives false here, though its code is 1.
  return word == "ACTIVEX" || word == "EMBEDDED" || word == "THINCLI";
}

bool IsActiveXClientKind(std::string_view word) {
  // "EMBEDDED" gives false here, though it shares code 1.
  return word == "ACTIVEX";
}

}  // namespace kq::com
