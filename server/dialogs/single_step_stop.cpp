#include "server/dialogs/single_step_stop.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/text_case.h"
#include "server/dialogs/stops.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/values/item_values_read.h"

namespace kq::dialogs {

namespace {

constexpr uint16_t kActionStep = 17;

// Optional leading blanks and sign, digits with an optional fraction and
// exponent, and nothing after them.
bool ReadReplyNumber(std::string_view text, double& number) {
  text = kb::TrimLeftBlanks(text);
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i > from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (!digits()) return false;
  if (i < text.size() && text[i] == '.' && !(++i, digits())) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return false;
  }
  if (i != text.size()) return false;
  number = std::strtod(std::string(text).c_str(), nullptr);
  return std::isfinite(number);
}

// Whether the client's answer asks for the next step: "ACTION=STEP", or the
// action's number 17. The run protocol's full reply reader replaces this.
bool IsStepAnswer(std::string_view answer) {
  constexpr std::string_view kPrefix = "ACTION=";
  if (answer.size() < kPrefix.size() ||
      platform::UpperCase(std::string(answer.substr(0, kPrefix.size()))) != kPrefix)
    return false;
  std::string_view rest = answer.substr(kPrefix.size());
  const size_t comma = rest.find(',');
  const std::string verb = platform::UpperCase(std::string(kb::TrimBlanks(rest.substr(0, comma))));
  if (verb == "STEP") return true;
  double n = 0;
  if (!ReadReplyNumber(verb, n)) return false;
  const double rounded = std::nearbyint(n);  // halves to even
  if (static_cast<uint16_t>(static_cast<int64_t>(std::fmod(rounded, 65536.0))) != kActionStep)
    return false;
  // A second field, when there is one, must be a number too.
  if (comma == std::string_view::npos) return true;
  std::string_view second = rest.substr(comma + 1);
  second = second.substr(0, second.find(','));
  double m = 0;
  return kb::IsBlank(second) || ReadReplyNumber(second, m);
}

}  // namespace

void SendSingleStepStop(tKqinstance& kq, const kb::TItemId& task, const kb::TItemId& attribute,
                        const kb::TItemId& object, std::string_view line, bool& singleStep) {
  std::string stop = "SINGLESTEP,";
  std::string name;
  for (const kb::TItemId* id : {&task, &attribute, &object}) {
    name.clear();
    if (!kb::IsEmptyItemId(*id)) kb::GetItemNameById(kq, *id, name);
    stop += name;
    stop += ',';
  }
  if (!line.empty()) stop += QuoteText(line);
  std::string answer;
  kb::HandOffToPartnerThread(kq, stop, answer);
  singleStep = IsStepAnswer(answer);
}

}  // namespace kq::dialogs
