// The server object's run hand-off and procedure calls.
#include <stdexcept>
#include <thread>

#include "platform/text_case.h"
#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/xserver.h"
#include "server/commands/command_runner.h"
#include "server/commands/procedure_calls.h"
#include "server/dialogs/stops.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"
#include "server/kb/model/usc_events.h"
#include "server/kb/runtime/callback_stack.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/error_record.h"
#include "server/kb/values/item_operations.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/proc_context.h"

namespace kq::com {
namespace {

constexpr int16_t kNotLoaded = -2;
constexpr int16_t kFailed = -1;
constexpr int16_t kItemNotFound = -20;
constexpr int16_t kNotProcedureOrObject = -17;
constexpr size_t kItemNameCut = 255;
constexpr size_t kDoCommandMax = 1024;
constexpr int32_t kRunModeUpdate = 3;      // runs an object's OnUpdate event
constexpr int32_t kRunModeOptimise = 999;  // returnVal starts at 1.0
constexpr uint8_t kObjectEventOfCall = 3;  // the event other run modes run

// Clients below this version know only the bare "END".
constexpr int32_t kLongEndVersion = 4;

// Pops the callback pushed for one call however the call ends.
class CallbackScope {
 public:
  CallbackScope(tKqinstance& kq, const platform::Variant& callBack) : kq_(kq) {
    kb::PushCallbackVariant(kq, callBack);
  }
  ~CallbackScope() { kb::PopCallbackVariant(kq_); }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  tKqinstance& kq_;
};

// Runs the code of one event of an object for a server method. Status 0 when
// the object has no such event.
int16_t RunObjectEvent(tKqinstance& kq, const kb::TItemRef& ref, const kb::TItemId& id,
                       uint8_t eventNumber, proclang::tProcResult* result, bool& ran) {
  ran = false;
  kb::ScopedObjectData obj(kq, ref);
  if (!obj) return kNotProcedureOrObject;
  if (!kb::HasEvents(*obj.get())) return 0;
  kb::TEventEntry* event = kb::FindUSCEvent(*obj.get(), eventNumber);
  if (!event) return 0;
  proclang::tProcContext context;
  proclang::InitProcContext(context, id, event->eventNumber);
  context.result = result;
  ran = true;
  return commands::RunEventCode(kq, id, *event, nullptr, context);
}

}  // namespace

int16_t XServer::Run(const std::string& parameters, std::string& returnParams) {
  // No Run is in progress, so no caller holds a popped chained record.
  if (!kb::IsEngineThread(*kq_)) retired_.clear();
  tKqinstance& kq = *kq_;
  returnParams.clear();
  if (!Server(kq).loaded) {
    returnParams = "ERROR,Application not loaded";
    return kFailed;
  }
  // The engine thread cannot wait for itself.
  if (kb::IsEngineThread(kq)) {
    returnParams = "ERROR,Run called from the engine thread";
    return kFailed;
  }
  RecordStateLogCall(kq, kLogRun, {parameters});
  kb::tThreadParams& t = kb::Thread(kq);
  if (!t.passActive) {
    // A new run: its configuration data, when the reply carries any, become
    // the items' values when the run first shows them, after whatever the
    // main agenda assigned itself before. Replaying this call from the state
    // log applies them again at the same point.
    ServerObjectState& server = Server(kq);
    server.cudInRun = platform::UpperCase(parameters.substr(0, 4)) == "CUD:";
    server.cudText = server.cudInRun ? parameters.substr(4) : std::string();
    server.savedAnswersPending = server.cudInRun;
  }
  const std::string exchanged = kb::ExchangeWithEngine(kq, parameters);
  std::this_thread::yield();
  returnParams = kb::RunResultText(kq, exchanged, com::ClientVersion(kq) < kLongEndVersion);
  return 0;
}

int16_t XServer::DoProcedure(const std::string& itemName, int32_t runMode, double& returnVal) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kNotLoaded;
  RecordStateLogCall(kq, kLogDoProcedure, {itemName, runMode});
  returnVal = runMode == kRunModeOptimise ? 1.0 : 0.0;
  const uint8_t eventNumber =
      runMode == kRunModeUpdate ? uint8_t{kb::kEventOnUpdate} : kObjectEventOfCall;
  kb::TItemRef ref;
  if (!kb::FindItemByName(kq, nullptr, itemName.substr(0, kItemNameCut), ref)) return kItemNotFound;
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  proclang::tProcResult result;
  struct FreeResult {
    proclang::tProcResult& r;
    ~FreeResult() { proclang::FreeProcResultText(r); }
  } freeResult{result};
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (flags & kb::kTypeProcedure) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, {});
    context.result = &result;
    if (commands::RunProcedureByNode(kq, id, nullptr, context) != 0) return kFailed;
  } else if (flags & kb::kTypeObject) {
    bool ran = false;
    const int16_t code = RunObjectEvent(kq, ref, id, eventNumber, &result, ran);
    if (ran && code != 0) return kFailed;
  }
  if (result.hasValue && result.type == proclang::kResultNumber) returnVal = result.number;
  return 0;
}

int16_t XServer::DoProcedure2(const std::string& command) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kNotLoaded;
  RecordStateLogCall(kq, kLogDoProcedure2, {command});
  // Cutting a longer command would run another command than the one given.
  if (command.size() > kDoCommandMax) return kFailed;
  proclang::tProcContext context;
  proclang::InitProcContext(context, {});
  context.topLevel = true;
  kb::tError error;
  const int16_t code =
      commands::DoItem(kq, command.c_str(), static_cast<uint16_t>(command.size()), context, error);
  // 1: the error record is filled; 2: there was nothing to run. Either is a
  // failure, not reported as done. Any other code is the client's action in
  // what ran.
  return code == 1 || code == commands::kNoProcedure ? kFailed : 0;
}

int16_t XServer::DoProcedure3(const std::string& itemName, int32_t runMode, double& returnVal,
                              const platform::Variant& callBack) {
  if (Server(*kq_).stateLogOn)
    throw std::runtime_error("Session logging not supported with DoProcedure3");
  CallbackScope scope(*kq_, callBack);
  return DoProcedure(itemName, runMode, returnVal);
}

int16_t XServer::CallProcedure2(const std::string& command, const platform::Variant& callBack) {
  if (Server(*kq_).stateLogOn)
    throw std::runtime_error("Session logging not supported with CallProcedure2");
  CallbackScope scope(*kq_, callBack);
  return CallProcedure(command);
}

int16_t XServer::CallProcedure(const std::string& command) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kNotLoaded;
  // No item has a longer name; cutting it could run another item.
  if (command.size() > kItemNameCut) return kFailed;
  kb::TItemRef ref;
  if (!kb::FindItemByName(kq, nullptr, command, ref)) return kItemNotFound;
  RecordStateLogCall(kq, kLogCallProcedure, {command});
  kb::TItemId id;
  kb::GetRefItemId(kq, ref, id);
  const uint32_t flags = kb::GetItemTypeFlags(kq, ref);
  if (flags & kb::kTypeProcedure) {
    proclang::tProcContext context;
    proclang::InitProcContext(context, {});
    return commands::RunProcedureByNode(kq, id, nullptr, context) == 0 ? 0 : kFailed;
  }
  if (flags & kb::kTypeObject) {
    bool ran = false;
    const int16_t code = RunObjectEvent(kq, ref, id, kb::kEventOnUpdate, nullptr, ran);
    if (!ran) return code;  // 0, or -17 without object data
    return code == 0 ? 0 : kFailed;
  }
  return kNotProcedureOrObject;
}

int16_t XServer::Execute(const std::string& aStr) {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kNotLoaded;
  RecordStateLogCall(kq, kLogExecute, {aStr});
  proclang::tProcContext context;
  proclang::InitProcContext(context, {});
  switch (
      commands::RunCommandProcedure(kq, context, "AutomationProc", aStr.c_str(), nullptr, false)) {
    case dialogs::kActionOk:
    case dialogs::kActionAgainDefs:
    case dialogs::kActionAgainNoDefs:
    case dialogs::kActionBack:
      return 0;
    default:
      return kFailed;
  }
}

}  // namespace kq::com
