#include "server/com/server_state.h"

#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "server/engine/instance.h"

namespace kq::com {

uint8_t DateOrderFromFormat(const std::string& shortDateFormat) {
  if (shortDateFormat.empty()) return 2;
  char first = platform::UpperChar(shortDateFormat.front());
  return first == 'D' ? 0 : first == 'M' ? 1 : 2;
}

}  // namespace kq::com

namespace kq::com {

std::unique_ptr<tKqinstance> ConstructEngineRecord(XServer* owner) {
  auto kq = std::make_unique<tKqinstance>();
  kq->server.owner = owner;
  kq->server.dateOrder = DateOrderFromFormat(platform::CurrentLocale().shortDateFormat);
  return kq;
}

}  // namespace kq::com
