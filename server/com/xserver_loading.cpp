// The server object's loading, unloading and configuration members.
#include <utility>

#include "platform/clock.h"
#include "platform/host_info.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"
#include "server/com/app_loader.h"
#include "server/com/client_kind.h"
#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/wrapped_file.h"
#include "server/com/xserver.h"
#include "server/engine/lifecycle.h"
#include "server/inference/back_stack.h"
#include "server/inference/hierarchy_log.h"
#include "server/inference/inference_state.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/runtime/trace_log.h"
#include "server/kb/store/app_directory.h"
#include "server/kb/values/item_operations.h"

namespace kq::com {
namespace {

constexpr int16_t kStatusOk = 0;
constexpr int16_t kStatusFailed = -1;
constexpr int16_t kStatusNotLoaded = -2;

// Switches state logging off while it lives, so that an unload made by a
// load records no call of its own.
class StateLogPause {
 public:
  explicit StateLogPause(ServerObjectState& server)
      : server_(server), was_(std::exchange(server.stateLogOn, false)) {}
  ~StateLogPause() { server_.stateLogOn = was_; }
  StateLogPause(const StateLogPause&) = delete;
  StateLogPause& operator=(const StateLogPause&) = delete;

 private:
  ServerObjectState& server_;
  bool was_;
};

// Deletes a fresh unwrapped copy unless the load keeps it.
class CopyGuard {
 public:
  explicit CopyGuard(std::string name) : name_(std::move(name)) {}
  ~CopyGuard() { DeleteUnwrappedCopy(name_); }
  CopyGuard(const CopyGuard&) = delete;
  CopyGuard& operator=(const CopyGuard&) = delete;
  std::string Release() { return std::exchange(name_, std::string()); }

 private:
  std::string name_;
};

}  // namespace

int16_t XServer::LoadApplication(const std::string& clientKind, const std::string& givenName,
                                 bool singleStep) {
  // A descriptor folder that is not this object's own (the one a host or the
  // dispatch boundary held for the call) is held anew: the application's
  // folder must outlive the caller's descriptor and belong to this object
  // alone. One that cannot be held is left as named, and names nothing.
  // The state log records the name a later load reaches the file by: the
  // held one for a descriptor folder, else the name as given.
  platform::HeldFolder through;
  std::string kqaFileName = givenName, recorded = givenName;
  if (const std::string folder = platform::DescriptorFolderOf(givenName); !folder.empty()) {
    if (!heldFolder_.Holds(givenName) && through.Open(folder))
      recorded = kqaFileName = through.name() + givenName.substr(folder.size());
  } else if (std::string native, own; platform::GivenFilePath(givenName, native)) {
    // A path whose folders' names hold "\" is loaded through its folder too
    // (again at each load by that name): the application's file names read
    // "\" as a separator, so KQApath and the name of a file beside the
    // application would lead elsewhere.
    const size_t slash = native.rfind('/');
    if (slash != std::string::npos && native.find('\\') < slash &&
        platform::FromNativePath(native.substr(slash + 1), own) &&
        through.Open(native.substr(0, slash)))
      kqaFileName = through.name() + own;
  }
  // A wrapped file's copy is deleted at unload.
  RecordStateLogCall(*kq_, kLogLoadApplication, {clientKind, recorded, singleStep});
  EndChainedRuns();
  tKqinstance& kq = *kq_;
  kb::SetUpTraceFromCommandLine(platform::CurrentHost().CommandLine(), kqaFileName,
                                platform::TickCount());

  // The file is opened for reading only; a wrapped one is read from its copy.
  std::string copyName;
  const std::string loadName = LoadNameOf(kqaFileName, copyName);
  CopyGuard copy(copyName);

  ServerObjectState& server = Server(kq);
  server.clientKindText = clientKind;
  server.webClient = IsWebClientKind(clientKind);
  server.activeX = IsActiveXClientKind(clientKind);
  server.clientKind = ClientKindCode(clientKind);
  {
    StateLogPause pause(server);
    UnloadApplication();  // deletes the copy the previous application was read from
  }
  // The walk of the previous application's pass is no part of this one.
  inference::FreeHierarchyLogEntries(kq);

  server.loaded = false;
  server.configFileName.clear();
  kb::SetAppFileName(kq, "");
  kb::tThreadParams& thread = kb::Thread(kq);
  thread.passActive = false;
  thread.runCompleted = false;
  kb::ClearIPCBlock(thread.ipc);
  kb::SetThreadAppFile(kq, loadName);
  inference::Inference(kq).debugging = singleStep;
  inference::Inference(kq).singleStep = singleStep;

  // The previous application is gone: the folder held for it goes unless
  // this name lies in it. The new one stays held whatever the status, as
  // KQApath may name it.
  if (!heldFolder_.Holds(kqaFileName)) {
    // A folder's name that outlives its descriptor could come to name
    // another folder: nothing keeps it.
    if (heldFolder_.Holds(server.kqaPath)) server.kqaPath.clear();
    if (heldFolder_.Holds(kb::AppFile(kq).mapPath)) kb::AppFile(kq).mapPath.clear();
    heldFolder_ = std::move(through);
  }
  int16_t status = LoadApplicationCore(kq);
  if (status == kLoadOk) {
    unwrappedCopy_ = copy.Release();
    loadedWith_ = {clientKind, recorded, singleStep};
  }
  return status;
}

std::string XServer::ApplicationFileWhere() const {
  const std::string& file = kb::AppFile(*kq_).appFileName;
  if (!heldFolder_.Holds(file)) return platform::Cp1252ToUtf8(file);
  const std::string where = heldFolder_.Where();
  if (where.empty()) return platform::Cp1252ToUtf8(file);
  return platform::JoinPath(
      where, platform::Cp1252ToUtf8(std::string_view(file).substr(heldFolder_.name().size())));
}

int16_t XServer::ProbeLoad(const std::string& clientKind, const std::string& kqaFileName) const {
  std::string copyName;
  const std::string loadName = LoadNameOf(kqaFileName, copyName);
  CopyGuard copy(copyName);
  return ProbeApplicationFile(loadName, IsWebClientKind(clientKind),
                              IsActiveXClientKind(clientKind));
}

int16_t XServer::UnloadApplication() {
  EndChainedRuns();
  tKqinstance& kq = *kq_;
  // The values a finished run keeps for the next load stay with the object;
  // a restore or a session start drops them (StartAfresh).
  // The engine thread cannot wait for itself: from inside a pass it only
  // learns that it is to stop.
  if (!Server(kq).loaded) {
    // Nothing to free; an engine thread run without an application still ends.
    if (!kb::IsEngineThread(kq)) kb::StopEngineThread(kq);
    return kStatusNotLoaded;
  }
  RecordStateLogCall(kq, kLogUnloadApplication);
  if (!kb::IsEngineThread(kq)) kb::StopEngineThread(kq);
  UnloadApplicationCore(kq);
  DeleteUnwrappedCopy(std::exchange(unwrappedCopy_, std::string()));
  loadedWith_ = {};
  return kStatusOk;
}

int16_t XServer::ResetApplication() {
  if (!Server(*kq_).loaded) return kStatusNotLoaded;
  RecordResetApplication();
  EndChainedRuns();
  tKqinstance& kq = *kq_;
  if (kb::Thread(kq).passActive) {
    // The pass ends whatever stop it waits at: an EXIT reply ends it only at
    // a dialog, while a single step or a message takes the reply and runs on
    // with the reset values. It ends before the reset, so nothing of it runs
    // after.
    kb::StopEngineThread(kq);
  }
  kb::ResetAllItems(kq);
  ResetEngineModules(kq);
  // A fresh run: nothing of the reset pass to go back to or to display.
  inference::FreeBackStack(kq);
  inference::FreeHierarchyLogEntries(kq);
  return kStatusOk;
}

int16_t XServer::InitConfig() {
  tKqinstance& kq = *kq_;
  if (!Server(kq).loaded) return kStatusNotLoaded;
  RecordInitConfig();
  kb::ClearAllValues(kq, false);
  Server(kq).configFileName.clear();
  return kStatusOk;
}

int16_t XServer::LoadConfig(const std::string& savFileName) {
  if (!Server(*kq_).loaded) return kStatusNotLoaded;
  Server(*kq_).configFileName = savFileName;
  return kStatusOk;
}

int16_t XServer::SaveConfig(const std::string& savFileName) {
  return LoadConfig(savFileName);
}

int16_t XServer::DoConfig(int32_t /*configNode*/) {
  return Server(*kq_).loaded ? kStatusFailed : kStatusNotLoaded;
}

int16_t XServer::GetPostString(std::string& postStr) {
  if (!Server(*kq_).loaded) return kStatusNotLoaded;
  postStr.clear();
  return kStatusOk;
}

int16_t XServer::SetPostString(const std::string& /*postStr*/) {
  return Server(*kq_).loaded ? kStatusOk : kStatusNotLoaded;
}

}  // namespace kq::com
