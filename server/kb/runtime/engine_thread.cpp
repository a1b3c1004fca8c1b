#include "server/kb/runtime/engine_thread.h"

#include <exception>

#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/upcalls.h"

namespace kq::kb {

std::string RunEngineStep(tKqinstance& kq, const std::string& reply) {
  tThreadParams& t = Thread(kq);
  t.callerThread = std::this_thread::get_id();
  if (!t.engineCreated) {
    t.stopRequested = false;
    t.baton->Rearm();
    t.engineCreated = true;
    t.engineThread = std::make_shared<std::thread>(RunEngineThread, std::ref(kq));
  }
  t.ipc.text = reply;
  for (;;) {
    ResumeUntilRunning(t, ThreadSide::Engine);
    t.baton->Await(ThreadSide::Caller);
    if (t.passActive && t.ipc.text == "OLE") {
      t.ipc.text = com::ServeOleStop(kq);
      continue;
    }
    break;
  }
  if (t.passActive) return t.ipc.text;
  if (t.runCompleted) return "END,1";
  if (t.ipc.text.starts_with("ERROR")) return t.ipc.text;
  return "END,0," + t.ipc.text;
}

void RunEngineThread(tKqinstance& kq) {
  tThreadParams& t = Thread(kq);
  std::shared_ptr<ThreadBaton> baton = t.baton;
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
      } catch (const EngineStopRequest&) {
        t.passActive = false;
        t.ipc.text = "Stopped";
        break;
      } catch (const std::exception& e) {
        t.ipc.text = std::string("ERROR,") + e.what();
      } catch (...) {
        t.ipc.text = "ERROR,Unknown error in the engine thread";
      }
      t.passActive = false;
      t.runCompleted = normal;
      ResumeUntilRunning(t, ThreadSide::Caller);
      if (!baton->Await(ThreadSide::Engine)) break;
    }
  }
  t.engineThreadId = std::thread::id();
  // A caller may still wait in Run: an unload from another thread stopped a
  // procedure that never handed off, or came before the first pass began.
  ResumeUntilRunning(t, ThreadSide::Caller);
}

void StopEngineThread(tKqinstance& kq) {
  tThreadParams& t = Thread(kq);
  if (!t.engineCreated) return;
  t.stopRequested = true;
  // From inside its own pass the thread cannot wait for itself: it ends after
  // the pass, and the caller's next unload joins it.
  if (IsEngineThread(kq)) return;
  t.baton->Cancel();
  if (t.engineThread && t.engineThread->joinable()) t.engineThread->join();
  t.engineThread.reset();
  t.engineCreated = false;
  t.passActive = false;
  t.engineThreadId = std::thread::id();
  t.baton->Rearm();
}

}  // namespace kq::kb
