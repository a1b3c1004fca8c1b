#include "server/dialogs/stops.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "platform/dispatch.h"
#include "platform/text_case.h"
#include "platform/variant.h"
#include "server/kb/items/text_scan.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/values/item_values_read.h"

namespace kq::dialogs {

namespace {

// A callback object without the method, or whose method fails, raises here;
// the exception reaches the sender's caller.
bool DeliverToCallback(tKqinstance& kq, int32_t kind, const std::string& text) {
  if (kb::CallbackCount(kq) <= 0) return false;
  platform::IDispatch* target = kb::TopCallback(kq).dispatch();
  platform::InvokeByName(target, "RunCallBack", platform::DISPATCH_METHOD,
                         {platform::Variant::FromInt32(kind), platform::Variant::FromString(text)});
  return true;
}

std::string SendStop(tKqinstance& kq, const std::string& stop) {
  std::string answer;
  kb::HandOffToPartnerThread(kq, stop, answer);
  return answer;
}

std::string NameOf(tKqinstance& kq, const kb::TItemId& id) {
  std::string name;
  if (!kb::IsEmptyItemId(id)) kb::GetItemNameById(kq, id, name);
  return name;
}

}  // namespace

std::string QuoteText(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::string QuoteString(const tKqinstance&, std::string_view text) {
  return QuoteText(text);
}

int16_t ReadActionCode(std::string_view reply, std::string* text) {
  constexpr std::string_view kPrefix = "ACTION=";
  if (text) text->clear();
  if (reply.size() < kPrefix.size() ||
      platform::UpperCase(std::string(reply.substr(0, kPrefix.size()))) != kPrefix)
    return 0;
  std::string_view rest = reply.substr(kPrefix.size());
  const size_t comma = rest.find(',');
  const std::string verb = platform::UpperCase(std::string(kb::TrimBlanks(rest.substr(0, comma))));
  struct Verb {
    std::string_view word;
    int16_t code;
  };
  static constexpr Verb kVerbs[] = {{"OK", 0},   {"AGAIN_DEFS", 3}, {"AGAIN_NODEFS", 4},
                                    {"BACK", 5}, {"EXIT", 11},      {"STEP", 17},
                                    {"RUN", 18}, {"FSELECT_OK", 0}};
  for (const Verb& v : kVerbs) {
    if (verb != v.word) continue;
    if (text && v.word == "FSELECT_OK" && comma != std::string_view::npos)
      *text = std::string(rest.substr(comma + 1));
    return v.code;
  }
  char* end = nullptr;
  const double n = std::strtod(verb.c_str(), &end);
  if (verb.empty() || *end != '\0' || !std::isfinite(n) || std::fabs(n) > 32767) return 0;
  return static_cast<int16_t>(std::nearbyint(n));
}

void SendMessageStop(tKqinstance& kq, const std::string& text) {
  SendStop(kq, "MESSAGE," + text);
}

bool SendFileSelectStop(tKqinstance& kq, int mode, std::string_view fileName,
                        std::string_view title, std::string_view folder, std::string_view filter,
                        std::string& chosen) {
  chosen.clear();
  std::string answer;
  const std::string stop = "FSELECT," + std::to_string(mode) + "," + QuoteText(fileName) + "," +
                           QuoteText(title) + "," + QuoteText(folder) + "," + QuoteText(filter);
  if (!kb::HandOffToPartnerThread(kq, stop, answer)) return false;
  std::string text;
  if (ReadActionCode(answer, &text) != 0) return false;
  chosen = text.substr(0, 255);
  return true;
}

int16_t SendDialogStop(tKqinstance& kq, const kb::TItemId& dialog, const kb::TItemId& asked) {
  return ReadActionCode(
      SendStop(kq, "DIALOG," + NameOf(kq, dialog) + "," + NameOf(kq, asked) + ",NORMAL,"));
}

int16_t SendReportStop(tKqinstance& kq, const kb::TItemId& report) {
  return ReadActionCode(SendStop(kq, "REPORT," + NameOf(kq, report).substr(0, 40)));
}

void SendErrorStop(tKqinstance& kq, const std::string& text) {
  if (DeliverToCallback(kq, kCallbackError, text)) return;
  SendStop(kq, "Error," + text);
}

void SendRuntimeErrorStop(tKqinstance& kq, const std::string& text) {
  if (DeliverToCallback(kq, kCallbackError, text)) return;
  SendStop(kq, "ERROR," + text);
}

}  // namespace kq::dialogs
