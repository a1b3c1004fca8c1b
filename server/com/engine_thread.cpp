#include "server/com/engine_thread.h"

#include <exception>

#include "server/kb/runtime/thread_handoff.h"

namespace kq::com {

using kb::ThreadSide;

std::string ServeOleStop(tKqinstance& kq) {
  kb::tOleRequest& req = kb::Thread(kq).ole;
  if (!req.pending) return "NODATA";
  switch (req.kind) {
    case kb::kOleRequestRelease:
      if (req.releasedObject) req.releasedObject->Clear();
      return "OK";
    default:
      // Creation and member calls arrive with the OLE back end of procedures.
      return "ERROR ";
  }
}

std::string RunEngineStep(tKqinstance& kq, const std::string& reply) {
  kb::tThreadParams& t = kb::Thread(kq);
  t.callerThread = std::this_thread::get_id();
  if (!t.engineCreated) {
    t.stopRequested = false;
    t.baton->Rearm();
    t.engineCreated = true;
    t.engineThread = std::make_shared<std::thread>(RunEngineThread, std::ref(kq));
  }
  t.ipc.text = reply;
  for (;;) {
    kb::ResumeUntilRunning(t, ThreadSide::Engine);
    t.baton->Await(ThreadSide::Caller);
    if (t.passActive && t.ipc.text == "OLE") {
      t.ipc.text = ServeOleStop(kq);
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
  kb::tThreadParams& t = kb::Thread(kq);
  std::shared_ptr<kb::ThreadBaton> baton = t.baton;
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
      } catch (const kb::EngineStopRequest&) {
        t.passActive = false;
        break;
      } catch (const std::exception& e) {
        t.ipc.text = std::string("ERROR,") + e.what();
      } catch (...) {
        t.ipc.text = "ERROR,Unknown error in the engine thread";
      }
      t.passActive = false;
      t.runCompleted = normal;
      kb::ResumeUntilRunning(t, ThreadSide::Caller);
      if (!baton->Await(ThreadSide::Engine)) break;
    }
  }
  t.engineThreadId = std::thread::id();
}

void StopEngineThread(tKqinstance& kq) {
  kb::tThreadParams& t = kb::Thread(kq);
  if (!t.engineCreated) return;
  t.stopRequested = true;
  // From inside its own pass the thread cannot wait for itself: it ends after
  // the pass, and the caller's next unload joins it.
  if (kb::IsEngineThread(kq)) return;
  t.baton->Cancel();
  if (t.engineThread && t.engineThread->joinable()) t.engineThread->join();
  t.engineThread.reset();
  t.engineCreated = false;
  t.passActive = false;
  t.engineThreadId = std::thread::id();
  t.baton->Rearm();
}

}  // namespace kq::com
