#include "server/kb/runtime/thread_handoff.h"

#include <exception>

#include "server/kb/upcalls.h"

namespace kq::kb {

void ThreadBaton::Give(ThreadSide to) {
  if (to == ThreadSide::Engine)
    state_.fetch_or(kEngineHolds, std::memory_order_acq_rel);
  else
    state_.fetch_and(~kEngineHolds, std::memory_order_acq_rel);
  state_.notify_all();
}

bool ThreadBaton::Await(ThreadSide self) {
  const uint32_t mine = self == ThreadSide::Engine ? kEngineHolds : 0;
  for (;;) {
    const uint32_t now = state_.load(std::memory_order_acquire);
    if (self == ThreadSide::Engine && (now & kCancelled)) return false;
    if ((now & kEngineHolds) == mine) return true;
    state_.wait(now, std::memory_order_acquire);
  }
}

void ThreadBaton::Cancel() {
  state_.fetch_or(kCancelled, std::memory_order_acq_rel);
  state_.notify_all();
}

void ThreadBaton::Rearm() {
  state_.store(0, std::memory_order_release);
  state_.notify_all();
}

void ClearIPCBlock(tIPCblock& block) {
  block.text.clear();
  block.busy = false;
}

void ResumeUntilRunning(tThreadParams& thread, ThreadSide to) {
  thread.baton->Give(to);
}

bool HandOffToPartnerThread(tKqinstance& kq, const std::string& request, std::string& answer) {
  tThreadParams& t = Thread(kq);
  if (!t.passActive) return false;
  // A stop raised while one is being answered (a command run by a server
  // method on the caller's thread) reaches nobody: never nested, and never
  // answered in the client's name, which would confirm what nobody saw.
  if (t.ipc.busy) return false;
  // Only the engine thread can wait for the caller; anyone else would wait
  // for itself.
  if (!IsEngineThread(kq)) return false;
  std::shared_ptr<ThreadBaton> baton = t.baton;
  ++t.handOffs;
  t.ipc.text = request;
  t.ipc.busy = true;
  ResumeUntilRunning(t, ThreadSide::Caller);
  bool resumed = baton->Await(ThreadSide::Engine);
  t.ipc.busy = false;
  if (!resumed) {
    // Stopped by the server object. While already unwinding (a release during
    // the stop) a second raise would end the process; report failure instead.
    if (std::uncaught_exceptions() > 0) return false;
    throw EngineStopRequest{};
  }
  answer = t.ipc.text;
  dialogs::HandOffAnswered(kq);
  return true;
}

void ThrowIfStopRequested(const tKqinstance& kq) {
  if (Thread(kq).stopRequested && IsEngineThread(kq)) throw EngineStopRequest{};
}

bool HandOffOleRequest(tKqinstance& kq, std::string& reply) {
  tOleRequest& req = Thread(kq).ole;
  req.pending = true;
  // Cleared however the hand-off ends (a stop request raises through it).
  struct Clear {
    tOleRequest& req;
    ~Clear() { req = tOleRequest(); }
  } clear{req};
  return HandOffToPartnerThread(kq, "OLE", reply);
}

bool RequestOleRelease(tKqinstance& kq, platform::Variant& object) {
  if (!IsEngineThread(kq)) return false;
  tOleRequest& req = Thread(kq).ole;
  req.kind = kOleRequestRelease;
  req.releasedObject = &object;
  std::string reply;
  bool handed = false;
  try {
    handed = HandOffOleRequest(kq, reply);
  } catch (const EngineStopRequest&) {
    Thread(kq).deferredReleases.push_back(std::move(object));
    object = platform::Variant();
    throw;
  }
  // Not handed over: the caller's thread releases it later, never this one.
  if (!handed || !object.IsEmpty()) Thread(kq).deferredReleases.push_back(std::move(object));
  object = platform::Variant();
  return true;
}

void ReleaseOnCallersThread(tKqinstance& kq, platform::Variant& value) {
  // Only an interface it holds needs the caller's thread.
  if (!value.HoldsObject() || !RequestOleRelease(kq, value)) value.Clear();
}

void ReleaseDeferredObjects(tKqinstance& kq) {
  std::vector<platform::Variant> objects = std::move(Thread(kq).deferredReleases);
  Thread(kq).deferredReleases.clear();
  objects.clear();
}

bool HandOffInternalRequest(tKqinstance& kq) {
  if (!IsEngineThread(kq)) return false;
  tThreadParams& t = Thread(kq);
  t.internal.pending = true;
  // The exchange text keeps the client's last reply: a pass that ends after
  // a window reports that reply, not the window's answer.
  struct Done {
    tThreadParams& t;
    std::string reply;
    ~Done() {
      t.internal.pending = false;
      t.ipc.text = reply;
    }
  } done{t, t.ipc.text};
  std::string answer;
  return HandOffToPartnerThread(kq, kInternalStopText, answer);
}

void SetThreadAppFile(tKqinstance& kq, const std::string& name) {
  Thread(kq).appFile = name;
}

bool IsEngineThread(const tKqinstance& kq) {
  const std::thread::id engine = Thread(kq).engineThreadId;
  return engine != std::thread::id() && engine == std::this_thread::get_id();
}

void ResetThreadBlockAtUnload(tKqinstance& kq) {
  tThreadParams& t = Thread(kq);
  t.passActive = false;
  t.engineCreated = false;
  t.engineThread.reset();
}

}  // namespace kq::kb
