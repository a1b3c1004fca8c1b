// The server object's state log: recording, the text and the replay.
#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "platform/text_case.h"
#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/xserver.h"
#include "server/dialogs/cud_list.h"
#include "server/inference/back_stack.h"
#include "server/inference/hierarchy_log.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/items/item_table.h"

namespace kq::com {
namespace {

constexpr int16_t kStatusFailed = -1;

const std::string& TextAt(const TStateLogCall& call, size_t i) {
  return call.params[i].text;
}

// Commands that clear what InitConfig clears, every item's value with
// arrays and hierarchies: CLEAR the objects, INITARRAY the arrays, CLEAR by
// name each hierarchy (but one named HIERARCHY, a word CLEAR takes for the
// hierarchy log).
std::string ClearEveryValueCommands(tKqinstance& kq) {
  std::string text = "@CLEAR\r\n@INITARRAY\r\n";
  for (int32_t p = 1; p <= kb::GetItemCount(kq); ++p) {
    const kb::TItemEntry* e = kb::GetItemEntry(kq, p);
    if (e && (e->typeFlags & kb::kTypeHierarchy) && platform::UpperCase(e->name) != "HIERARCHY")
      text += "@CLEAR " + e->name + "\r\n";
  }
  return text;
}

}  // namespace

void StateLogArg::AddTo(TStateLogCall& call) const {
  switch (type_) {
    case kLogText:
      AddStateLogString(call, text_);
      break;
    case kLogBool:
      AddStateLogBool(call, flag_);
      break;
    case kLogInt:
      AddStateLogInt(call, number_);
      break;
  }
}

size_t StateLogArg::TextLength() const {
  return type_ == kLogText ? text_.substr(0, text_.find('\0')).size() : 0;
}

bool RecordStateLogCall(tKqinstance& kq, StateLogKind kind,
                        std::initializer_list<StateLogArg> args) {
  const ServerObjectState& server = Server(kq);
  if (!server.stateLog) return false;
  if (!server.stateLogOn) {
    server.stateLog->incomplete = true;
    return false;
  }
  for (const StateLogArg& arg : args)
    if (arg.TextLength() > kStateLogTextMax)
      throw StateLogError(
          "A text longer than 65535 characters cannot be recorded in the state log");
  // Checked before it is kept: a log past the limit could be handed out but
  // never restored.
  TStateLogCall call;
  call.kind = kind;
  for (const StateLogArg& arg : args) arg.AddTo(call);
  std::string encoded;
  EncodeStateLogCall(call, encoded);
  StateLog& log = *server.stateLog;
  if (log.encodedSize + encoded.size() > kStateLogEncodedMax)
    throw StateLogError("The state log is full (" + std::to_string(kStateLogEncodedMax >> 20) +
                        " MiB): this call cannot be recorded; start a new session");
  log.calls.push_back(std::move(call));
  log.encodedSize += encoded.size();
  return true;
}

void WithdrawStateLogCall(tKqinstance& kq) {
  StateLog* log = Server(kq).stateLog;
  if (!log || log->calls.empty()) return;
  std::string encoded;
  EncodeStateLogCall(log->calls.back(), encoded);
  log->calls.pop_back();
  log->encodedSize -= std::min(log->encodedSize, encoded.size());
}

bool XServer::StateLogging() const {
  return Server(*kq_).stateLogOn;
}

void XServer::SetStateLogging(bool on) {
  ServerObjectState& server = Server(*kq_);
  // While logging is off, members that are never recorded (DoProcedure3,
  // CallProcedure2) may change the state.
  if (server.stateLogOn && !on) stateLog_.incomplete = true;
  server.stateLogOn = on;
}

void XServer::RecordResetApplication() {
  // A reset amounts to the application unloaded and loaded afresh with what
  // it was loaded with, and every value cleared: the pass ends, and the
  // values a finished run carries, which the load applies, are cleared as a
  // reset clears them. The pass's end is no reply of the client's and is not
  // recorded as one.
  tKqinstance& kq = *kq_;
  const bool unloaded = RecordStateLogCall(kq, kLogUnloadApplication);
  bool loaded = false;
  try {
    loaded =
        RecordStateLogCall(kq, kLogLoadApplication,
                           {loadedWith_.clientKind, loadedWith_.fileName, loadedWith_.singleStep});
    RecordStateLogCall(kq, kLogExecute, {ClearEveryValueCommands(kq)});
  } catch (...) {
    if (loaded) WithdrawStateLogCall(kq);
    if (unloaded) WithdrawStateLogCall(kq);
    throw;
  }
}

void XServer::RecordInitConfig() {
  // No kind of its own: commands that clear the same values, which any
  // engine runs. The configuration file name it forgets is not read back.
  RecordStateLogCall(*kq_, kLogExecute, {ClearEveryValueCommands(*kq_)});
}

void XServer::StartAfresh(bool keepApplication) {
  // A chain ends first: the record below it becomes current and keeps the
  // logging switch the caller sees.
  const bool logging = Server(*kq_).stateLogOn;
  EndChainedRuns();
  tKqinstance& kq = *kq_;
  ServerObjectState& server = Server(kq);
  // What the object held goes unrecorded: the log is emptied below.
  server.stateLogOn = false;
  try {
    if (keepApplication) {
      if (ResetApplication() != 0) throw std::runtime_error("Error resetting application");
    } else {
      UnloadApplication();
    }
  } catch (...) {
    server.stateLogOn = logging;
    throw;
  }
  server.stateLogOn = logging;
  // As on a fresh object: no answers to go back to (those of the
  // consultation before would come back on BACK), no walk, no values carried
  // to the next load, the protocol of a client that said nothing.
  inference::FreeBackStack(kq);
  inference::FreeHierarchyLog(inference::GetHierarchyLog(kq));
  dialogs::FreeCudList(dialogs::ServerCudList(kq));
  server.clientVersion = 0;
  thinPage_.clear();
  FreeStateLog(stateLog_);
  stateLog_.incomplete = false;
}

int16_t XServer::GetStateLog(std::string& aState) {
  if (!Server(*kq_).stateLogOn) return kStatusFailed;
  std::string encoded = EncodeStateLog(stateLog_);
  if (encoded.size() > kStateLogEncodedMax) throw StateLogError("The state log is too long");
  aState = std::move(encoded);
  return 0;
}

int16_t XServer::RestoreStateLog(const std::string& aState) {
  if (!Server(*kq_).stateLogOn) return kStatusFailed;
  // The object's own text stands for its state only while the log tells
  // everything the object did.
  if (!stateLog_.incomplete && aState == EncodeStateLog(stateLog_)) return 0;

  // Everything is read and checked before the consultation is touched.
  StateLog replay;
  DecodeStateLog(aState, replay);
  const TStateLogCall* firstLoad = nullptr;
  bool onlyVersionBefore = true;  // nothing but ClientVersion before the first load
  for (const TStateLogCall& call : replay.calls) {
    const char* signature = StateLogSignature(call.kind);
    if (!signature) continue;
    if (!MatchesSignature(call, signature)) return kStatusFailed;
    if (call.kind == kLogLoadApplication) {
      if (!firstLoad) firstLoad = &call;
    } else if (!firstLoad && call.kind != kLogClientVersion) {
      onlyVersionBefore = false;
    }
  }

  // A reset stands in for the first load when that load is the one the
  // object holds now (same file as given, client kind and step mode); calls
  // before it would otherwise act on the kept application where they once
  // found none. Later loads replay as loads.
  const bool keep = firstLoad && onlyVersionBefore && Server(*kq_).loaded &&
                    TextAt(*firstLoad, 0) == loadedWith_.clientKind &&
                    TextAt(*firstLoad, 1) == loadedWith_.fileName &&
                    firstLoad->params[2].flag == loadedWith_.singleStep;
  // A load that cannot succeed fails the restore with its status before the
  // object is touched: it keeps the consultation it holds.
  for (const TStateLogCall& call : replay.calls) {
    if (call.kind != kLogLoadApplication || (keep && &call == firstLoad)) continue;
    const int16_t status = ProbeLoad(TextAt(call, 0), TextAt(call, 1));
    if (status != 0) return status;
  }
  // The replay starts from what a fresh object holds, whatever this one did
  // before (unlogged calls, another client's protocol version).
  StartAfresh(keep);

  // Every replayed method records itself again.
  for (const TStateLogCall& call : replay.calls) {
    if (call.kind > kLogLastKind) continue;
    if (keep && &call == firstLoad) {
      RecordStateLogCall(*kq_, kLogLoadApplication,
                         {TextAt(call, 0), TextAt(call, 1), call.params[2].flag});
      continue;
    }
    // A call that raises failed alone, as it did when it was recorded: the
    // calls after it still hold. A load that fails all the same (the file
    // changed meanwhile) ends the restore with its status; what follows it
    // would find no application.
    int16_t status = 0;
    try {
      status = ReplayStateLogCall(call);
    } catch (const std::exception&) {
      continue;
    }
    if (status != 0) return status;
  }
  return 0;
}

int16_t XServer::ReplayStateLogCall(const TStateLogCall& call) {
  const auto text = [&call](size_t i) -> const std::string& { return call.params[i].text; };
  const auto number = [&call](size_t i) { return call.params[i].number; };
  switch (static_cast<StateLogKind>(call.kind)) {
    case kLogLoadApplication:
      return LoadApplication(text(0), text(1), call.params[2].flag);
    case kLogUnloadApplication:
      UnloadApplication();
      break;
    case kLogRun: {
      std::string ignored;
      Run(text(0), ignored);
      break;
    }
    case kLogDoProcedure: {
      double ignored = 0;
      DoProcedure(text(0), number(1), ignored);
      break;
    }
    case kLogDoProcedure2:
      DoProcedure2(text(0));
      break;
    case kLogCalcValidValues:
      CalcValidValues(text(0));
      break;
    case kLogEvaluateAttribute:
      EvaluateAttribute(text(0));
      break;
    case kLogSetValue:
      SetValue(text(0), text(1));
      break;
    case kLogSetUSCselection:
      SetUSCselection(text(0), number(1));
      break;
    case kLogKQApath:
      SetKQApath(text(0));
      break;
    case kLogMapPath:
      SetMapPath(text(0));
      break;
    case kLogCallProcedure:
      CallProcedure(text(0));
      break;
    case kLogMakeValid:
      MakeValid(text(0));
      break;
    case kLogExecute:
      Execute(text(0));
      break;
    case kLogClientVersion:
      SetClientVersion(number(0));
      break;
    case kLogThinClientPage:
      SetThinClientPage(text(0));
      break;
    case kLogSetUSCselections:
      SetUSCselections(text(0), text(1));
      break;
    case kLogOutcomeExplanation: {
      // Nothing records this kind; an explanation changes no state, so its
      // answers, and a trial that could not run, are dropped.
      std::string sugVal, selVal, description;
      try {
        GetInvalidOutcomeExplanation(text(0), text(1), text(2), sugVal, selVal, description);
      } catch (const std::exception&) {
      }
      break;
    }
  }
  return 0;
}

}  // namespace kq::com
