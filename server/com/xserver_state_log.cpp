// The server object's state log: recording, the text and the replay.
#include <exception>
#include <stdexcept>
#include <string>

#include "server/com/server_state.h"
#include "server/com/state_log_recording.h"
#include "server/com/xserver.h"
#include "server/dialogs/cud_list.h"
#include "server/inference/back_stack.h"

namespace kq::com {
namespace {

constexpr int16_t kStatusFailed = -1;

const std::string& TextAt(const TStateLogCall& call, size_t i) {
  return call.params[i].text;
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

void RecordStateLogCall(tKqinstance& kq, StateLogKind kind,
                        std::initializer_list<StateLogArg> args) {
  const ServerObjectState& server = Server(kq);
  if (!server.stateLogOn || !server.stateLog) return;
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
}

bool XServer::StateLogging() const {
  return Server(*kq_).stateLogOn;
}

void XServer::SetStateLogging(bool on) {
  Server(*kq_).stateLogOn = on;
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
  if (aState == EncodeStateLog(stateLog_)) return 0;

  // Everything is read and checked before the consultation is touched.
  StateLog replay;
  DecodeStateLog(aState, replay);
  const TStateLogCall* firstLoad = nullptr;
  const TStateLogCall* lastLoad = nullptr;
  bool onlyVersionBefore = true;  // nothing but ClientVersion before the first load
  for (const TStateLogCall& call : replay.calls) {
    const char* signature = StateLogSignature(call.kind);
    if (!signature) continue;
    if (!MatchesSignature(call, signature)) return kStatusFailed;
    if (call.kind == kLogLoadApplication) {
      if (!firstLoad) firstLoad = &call;
      lastLoad = &call;
    } else if (!firstLoad && call.kind != kLogClientVersion) {
      onlyVersionBefore = false;
    }
  }

  // A reset stands in for the first load only when that load is the one the
  // object holds now (same file as given, client kind and step mode) and is
  // the last load as well; calls before it would otherwise act on the kept
  // application where they once found none.
  const bool keep = firstLoad && firstLoad == lastLoad && onlyVersionBefore &&
                    Server(*kq_).loaded && TextAt(*firstLoad, 0) == loadedWith_.clientKind &&
                    TextAt(*firstLoad, 1) == loadedWith_.fileName &&
                    firstLoad->params[2].flag == loadedWith_.singleStep;
  // A load that cannot succeed fails the restore with its status before the
  // object is touched: it keeps the consultation it holds.
  for (const TStateLogCall& call : replay.calls) {
    if (call.kind != kLogLoadApplication || (keep && &call == firstLoad)) continue;
    const int16_t status = ProbeLoad(TextAt(call, 0), TextAt(call, 1));
    if (status != 0) return status;
  }
  EndChainedRuns();
  if (keep) {
    if (ResetApplication() != 0) throw std::runtime_error("Error resetting application");
    // The load the reset stands for starts as on a fresh object: with no
    // answers (those of the consultation before would come back on BACK)
    // and no values carried to the next load.
    inference::FreeBackStack(*kq_);
    dialogs::FreeCudList(dialogs::ServerCudList(*kq_));
  } else {
    UnloadApplication();
  }

  // Every replayed method records itself again.
  FreeStateLog(stateLog_);
  for (const TStateLogCall& call : replay.calls) {
    if (call.kind > kLogLastKind) continue;
    if (keep && &call == firstLoad) {
      RecordStateLogCall(*kq_, kLogLoadApplication,
                         {TextAt(call, 0), TextAt(call, 1), call.params[2].flag});
      continue;
    }
    // A load that fails all the same (the file changed meanwhile) ends the
    // restore with its status; what follows it would find no application.
    const int16_t status = ReplayStateLogCall(call);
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
