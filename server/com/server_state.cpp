/*
 * Fills and reads the server object's slice of an engine record. ConstructEngineRecord gives a new
 * record its owner and date order, and ChainServerObjectState copies the caller's session-wide
 * values into a chained one. The remaining functions answer queries from the slice, which they
 * reach through Server(kq).
 */
#include "server/com/server_state.h"

#include "platform/locale_settings.h"
#include "platform/text_case.h"
#include "server/commands/upcalls.h"
#include "server/engine/instance.h"

namespace kq::com {

uint8_t DateOrderFromFormat(const std::string& shortDateFormat) {
  // Tested first because front() needs a non-empty string. "dd/MM/yyyy" gives 0, "M/d/yyyy" 1 and
  // "yyyy-MM-dd" 2.
  if (shortDateFormat.empty()) return 2;
  char first = platform::UpperChar(shortDateFormat.front());
  return first == 'D' ? 0 : first == 'M' ? 1 : 2;
}

bool IsApplicationLoaded(const tKqinstance& kq) {
  return Server(kq).loaded;
}

int32_t ClientVersion(const tKqinstance& kq) {
  return Server(kq).clientVersion;
}

bool IsStateLogOn(const tKqinstance& kq) {
  return Server(kq).stateLogOn;
}

std::string ApplicationPath(tKqinstance& kq) {
  return Server(kq).kqaPath;
}

uint8_t LoadedClientKind(tKqinstance& kq) {
  return Server(kq).clientKind;
}

bool GetSelectionStatusLines(tKqinstance& kq, std::vector<std::string>& lines) {
  const ServerObjectState& server = Server(kq);
  // On false, lines keeps what the caller had in it.
  if (!server.hasSelectionStatus) return false;
  lines = server.selectionStatus;
  return true;
}

void ChainServerObjectState(tKqinstance& to, const tKqinstance& from) {
  const ServerObjectState& caller = Server(from);
  ServerObjectState& server = Server(to);
  server.owner = caller.owner;
  server.dateOrder = caller.dateOrder;
  server.stateLogOn = caller.stateLogOn;
  // Copies the pointer, so both records write to one log; loaded and kqaPath stay the new record's
  // own.
  server.stateLog = caller.stateLog;
  server.clientVersion = caller.clientVersion;
}

}  // namespace kq::com

namespace kq::com {

std::unique_ptr<tKqinstance> ConstructEngineRecord(XServer* owner) {
  auto kq = std::make_unique<tKqinstance>();
  Server(*kq).owner = owner;
  Server(*kq).dateOrder = DateOrderFromFormat(platform::CurrentLocale().shortDateFormat);
  return kq;
}

}  // namespace kq::com
