#include "server/com/host_requests.h"

#include <utility>

#include "platform/host_windows.h"
#include "platform/notifier.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/thread_handoff.h"

namespace kq::com {
namespace {

using kb::InternalRequestKind;
using kb::tInternalRequest;

// Serves a request with the host's service, or refuses it when there is none.
void Serve(tInternalRequest& req) {
  platform::HostWindows* windows = platform::CurrentHostWindows();
  req.answer = platform::IDNO;
  req.chosen.clear();
  switch (req.kind) {
    case InternalRequestKind::Question:
      if (windows) req.answer = windows->Question(req.text, req.caption);
      break;
    case InternalRequestKind::ChooseFile:
      if (windows && !windows->ChooseFile(req.text, req.chosen)) req.chosen.clear();
      break;
    case InternalRequestKind::Progress:
      if (windows) windows->Progress(req.text);
      break;
    case InternalRequestKind::Report:
      if (windows) {
        windows->ShowReport(req.caption, req.text);
      } else {
        platform::CurrentNotifier().MessageBox(req.text, req.caption, platform::MB_OK);
      }
      break;
    case InternalRequestKind::Debug:
      req.debugAnswer =
          windows ? windows->WaitForDebugCommand(req.debugView) : platform::DebugAnswer{};
      break;
  }
}

// On the engine thread the request goes to the caller's thread; on the
// caller's thread (a server method running application code) it is served at
// once. A request that reaches nobody is refused, the report still logged.
void Request(tKqinstance& kq, tInternalRequest& req) {
  if (kb::IsEngineThread(kq)) {
    if (kb::HandOffInternalRequest(kq)) return;
    req.answer = platform::IDNO;
    req.chosen.clear();
    req.debugAnswer = platform::DebugAnswer{};
    if (req.kind == InternalRequestKind::Report)
      platform::CurrentNotifier().MessageBox(req.text, req.caption, platform::MB_OK);
    return;
  }
  Serve(req);
}

tInternalRequest& Fill(tKqinstance& kq, InternalRequestKind kind, std::string_view text,
                       std::string_view caption) {
  tInternalRequest& req = kb::Thread(kq).internal;
  req.kind = kind;
  req.text = text;
  req.caption = caption;
  req.answer = 0;
  req.chosen.clear();
  return req;
}

}  // namespace

std::string ServeInternalRequest(tKqinstance& kq) {
  tInternalRequest& req = kb::Thread(kq).internal;
  if (!req.pending) return "NODATA";
  Serve(req);
  return "OK";
}

int AskHostQuestion(tKqinstance& kq, std::string_view text, std::string_view caption) {
  tInternalRequest& req = Fill(kq, InternalRequestKind::Question, text, caption);
  Request(kq, req);
  const int answer = req.answer;
  return answer == platform::IDYES || answer == platform::IDCANCEL ? answer : platform::IDNO;
}

bool AskHostFile(tKqinstance& kq, std::string_view filter, std::string& chosen) {
  tInternalRequest& req = Fill(kq, InternalRequestKind::ChooseFile, filter, {});
  Request(kq, req);
  chosen = req.chosen;
  return !chosen.empty();
}

void ShowHostProgress(tKqinstance& kq, std::string_view caption) {
  Request(kq, Fill(kq, InternalRequestKind::Progress, caption, {}));
}

platform::DebugAnswer AskHostDebugCommand(tKqinstance& kq, platform::DebugWindowView view) {
  tInternalRequest& req = Fill(kq, InternalRequestKind::Debug, {}, {});
  req.debugView = std::move(view);
  req.debugAnswer = platform::DebugAnswer{};
  Request(kq, req);
  platform::DebugAnswer answer = std::move(req.debugAnswer);
  req.debugView = platform::DebugWindowView();  // the source lines can be long
  return answer;
}

void ShowHostReport(tKqinstance& kq, std::string_view caption, std::string_view text) {
  Request(kq, Fill(kq, InternalRequestKind::Report, text, caption));
  kb::Thread(kq).internal = tInternalRequest();  // the report text can be long
}

}  // namespace kq::com
