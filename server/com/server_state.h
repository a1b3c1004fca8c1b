// The server object's slice of the engine record: what the server object sets
// at construction and load and keeps across runs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/com/checking_report.h"
#include "server/com/step_debugger.h"
#include "server/dialogs/upcalls.h"
#include "server/kb/items/item_id.h"

namespace kq {
struct tKqinstance;
}

namespace kq::com {

class XServer;
struct StateLog;

struct ServerObjectState {
  XServer* owner = nullptr;  // the server object that owns the record
  // The record of the application this one was chained from; freed after it.
  std::unique_ptr<tKqinstance> previous;
  bool loaded = false;
  bool stateLogOn = false;
  StateLog* stateLog = nullptr;
  std::string clientKindText;
  uint8_t clientKind = 0;  // see client_kind.h
  bool webClient = false;  // the kind word is exactly ACTIVEX, EMBEDDED or THINCLI
  bool activeX = false;    // the kind word is exactly ACTIVEX
  kb::TItemId defaultItemId;
  std::string configFileName;
  uint8_t dateOrder = 0;  // 0 day first, 1 month first, 2 otherwise
  std::string kqaPath;    // the application's folder with a closing "/"
  // Default extensions of configuration files, from the message catalogue.
  std::string saveExtension;
  std::string fstExtension;
  uint32_t loadTick = 0;  // tick count when the application was loaded
  bool cudInRun = false;
  std::string cudText;
  // The run's configuration data wait for its first stop that shows the
  // application's values (ApplyPendingSavedAnswers).
  bool savedAnswersPending = false;
  std::string webSessionId;
  int32_t clientVersion = 0;  // see ClientVersion
  // The selection status the client last sent: lines of key, TAB, status,
  // TAB, second number. None until the client sends one.
  bool hasSelectionStatus = false;
  std::vector<std::string> selectionStatus;
  CheckingReportState checking;  // the "-COMPILE" run's report
  // Chaining (chaining.h): how many records lie below this one, and the
  // application file the last chain named, as the caller gave it.
  int32_t chainDepth = 0;
  std::string dialogApplication;
  StepDebuggerState debugger;  // this record's step debugger (step_debugger.h)
};

// The record's server-object slice; defined beside the record.
ServerObjectState& Server(tKqinstance& kq);
const ServerObjectState& Server(const tKqinstance& kq);

// A chained record keeps its caller's owner, date order, state log and client
// version.
void ChainServerObjectState(tKqinstance& to, const tKqinstance& from);

// Order of the system short date format from its first letter.
uint8_t DateOrderFromFormat(const std::string& shortDateFormat);

}  // namespace kq::com

namespace kq::com {

// A fresh, empty engine record for a server object: every slice empty, the
// owner set and the date order taken from the current locale.
std::unique_ptr<tKqinstance> ConstructEngineRecord(XServer* owner);

}  // namespace kq::com
