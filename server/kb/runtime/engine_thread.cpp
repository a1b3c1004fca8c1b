#include "server/kb/runtime/engine_thread.h"

#include <exception>

#include "platform/text_case.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/upcalls.h"

namespace kq::kb {
namespace {

// A thread that ended after an exception has cleared its block already; only
// its handle is left to join.
void JoinEndedThread(tThreadParams& t) {
  if (t.engineThread) t.engineThread->Join();
  t.engineThread.reset();
}

}  // namespace

std::string ExchangeWithEngine(tKqinstance& kq, const std::string& reply) {
  tThreadParams& t = Thread(kq);
  t.callerThread = std::this_thread::get_id();
  if (!t.engineCreated) {
    JoinEndedThread(t);
    t.stopRequested = false;
    t.baton->Rearm();
    t.engineCreated = true;
    // A parked thread when there is one: a host that creates and releases
    // many objects would otherwise start and end a thread for each.
    t.engineThread = std::make_shared<platform::PooledThread>([&kq] { RunEngineThread(kq); });
  }
  t.ipc.text = reply;
  for (;;) {
    ResumeUntilRunning(t, ThreadSide::Engine);
    t.baton->Await(ThreadSide::Caller);
    if (!t.passActive) break;
    if (t.ipc.text == "OLE") {
      t.ipc.text = com::ServeOleStop(kq);
    } else if (t.ipc.text == kInternalStopText && t.internal.pending) {
      t.ipc.text = com::ServeInternalRequest(kq);
    } else {
      break;
    }
  }
  ReleaseDeferredObjects(kq);
  return t.ipc.text;
}

std::string RunResultText(const tKqinstance& kq, const std::string& exchanged, bool bareEnd) {
  const tThreadParams& t = Thread(kq);
  if (t.passActive) return exchanged;
  if (platform::UpperCase(exchanged.substr(0, 5)) == "ERROR") return exchanged;
  if (bareEnd) return "END";
  if (t.runCompleted) return "END,1";
  return "END,0," + exchanged;
}

std::string RunEngineStep(tKqinstance& kq, const std::string& reply) {
  return RunResultText(kq, ExchangeWithEngine(kq, reply), false);
}

void RunEngineThread(tKqinstance& kq) {
  tThreadParams& t = Thread(kq);
  std::shared_ptr<ThreadBaton> baton = t.baton;
  bool raised = false;
  if (baton->Await(ThreadSide::Engine)) {
    t.engineThreadId = std::this_thread::get_id();
    while (!t.stopRequested) {
      t.passActive = true;
      t.runCompleted = false;
      bool normal = false;
      try {
        if (t.enginePass) {
          normal = t.enginePass(kq);
        } else {
          t.ipc.text = "ERROR,No run driver";
        }
      } catch (const EngineRunEnd& end) {
        t.ipc.text = end.text;
      } catch (const EngineStopRequest&) {
        t.passActive = false;
        t.ipc.text = "Stopped";
        break;
      } catch (const std::exception& e) {
        t.ipc.text = e.what();
        raised = true;
      } catch (...) {
        t.ipc.text = "Unknown error in the engine thread";
        raised = true;
      }
      t.passActive = false;
      t.runCompleted = normal;
      commands::DisconnectAllOdbc(kq);
      // After an exception the thread ends: its state is cleared before the
      // caller runs again, so the next Run sees no engine thread.
      if (raised) break;
      ResumeUntilRunning(t, ThreadSide::Caller);
      if (!baton->Await(ThreadSide::Engine)) break;
    }
  }
  t.engineThreadId = std::thread::id();
  if (raised) t.engineCreated = false;
  // A caller may still wait in Run: an unload from another thread stopped a
  // procedure that never handed off, or came before the first pass began, or
  // the pass raised. Nothing of the block is touched after this.
  baton->Give(ThreadSide::Caller);
}

void StopEngineThread(tKqinstance& kq) {
  tThreadParams& t = Thread(kq);
  if (!t.engineCreated) {
    if (!IsEngineThread(kq)) JoinEndedThread(t);
    return;
  }
  t.stopRequested = true;
  // From inside its own pass the thread cannot wait for itself: it ends after
  // the pass, and the caller's next unload joins it.
  if (IsEngineThread(kq)) return;
  t.baton->Cancel();
  JoinEndedThread(t);
  ReleaseDeferredObjects(kq);
  t.engineCreated = false;
  t.passActive = false;
  t.engineThreadId = std::thread::id();
  t.baton->Rearm();
}

}  // namespace kq::kb
