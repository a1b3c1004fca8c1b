// The engine-thread block and the hand-off between the engine thread and the
// COM caller's thread. The two threads pass one baton back and forth: whoever
// holds it runs, the other waits on a condition variable. So the block is
// written by one thread while the other waits, and needs no lock of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_windows.h"
#include "platform/parked_threads.h"
#include "platform/variant.h"
#include "server/kb/items/item_ref.h"
#include "server/kb/store/error_record.h"

namespace kq {
struct tKqinstance;
}

namespace kq::proclang {
struct tProcContext;  // carried, never read, by the request area
}

namespace kq::kb {

enum class ThreadSide : uint8_t { Caller, Engine };

// The baton. Cancel wakes the engine side for good: its waits return false
// until Rearm, so that unloading ends a waiting engine thread without killing it.
// One atomic word (holder and cancel mark) waited on with atomic wait, which
// the library maps to a futex: a hand-off costs one wake, not a mutex and a
// condition variable.
class ThreadBaton {
 public:
  void Give(ThreadSide to);
  // Waits until the baton is `self`'s; false for the engine side once cancelled.
  bool Await(ThreadSide self);
  void Cancel();
  void Rearm();  // the caller holds it, nothing cancelled: a new engine thread's start

 private:
  static constexpr uint32_t kEngineHolds = 1;
  static constexpr uint32_t kCancelled = 2;
  std::atomic<uint32_t> state_{0};
};

// Raised inside the engine thread when the server object stops it while it
// waits for the caller. Deliberately not a std::exception: handlers of engine
// errors let it pass up to the engine thread's loop, which ends on it.
struct EngineStopRequest {};

// Raised inside a pass to end the run at once, not normally: the pass ends
// with `text` as its exchange text (Run answers "END,0," and the text), and
// the engine thread waits for the next Run as after any pass. Not a
// std::exception either, so engine error handlers let it pass.
struct EngineRunEnd {
  std::string text;
};

// The stop request: set by the thread that unloads, read by the engine thread
// at every command. Copying a block copies the current value.
class StopFlag {
 public:
  StopFlag() = default;
  StopFlag(const StopFlag& other) : value_(other.value_.load()) {}
  StopFlag& operator=(const StopFlag& other) {
    value_.store(other.value_.load());
    return *this;
  }
  StopFlag& operator=(bool value) {
    value_.store(value);
    return *this;
  }
  operator bool() const { return value_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> value_{false};
};

struct tIPCblock {
  std::string text;   // the request, or the answer that replaces it
  bool busy = false;  // a hand-off is in progress
};

// Request kinds of the OLE request area.
enum : uint8_t {
  kOleRequestCreate = 0,
  kOleRequestRelease = 1,
  kOleRequestInvoke = 2,
  kOleRequestCallPath = 3,
};

// One OLE request from the engine thread to the COM thread. The engine thread
// fills it and waits in the hand-off, so everything it points to lives in the
// engine thread's frame until the answer is back.
struct tOleRequest {
  bool pending = false;
  uint8_t kind = 0;
  tError* error = nullptr;  // where the COM thread reports a failure (kinds 0, 2, 3)
  // Kind 0: the class to create (at most 255 characters) and the Variant
  // that receives the object.
  std::string progId;
  platform::Variant* createdObject = nullptr;
  // Kind 2: a member path of a numbered object, with its result target.
  int32_t handle = 0;
  std::string memberPath;  // kinds 2 and 3: at most 1024 characters
  bool putFlag = false;
  uint32_t resultFlags = 0;
  const TItemRef* resultItem = nullptr;
  bool objectResult = false;
  // Kind 3: a member path of an object value.
  uint8_t mode = 0;
  const platform::Variant* objectValue = nullptr;
  platform::Variant* value = nullptr;
  proclang::tProcContext* context = nullptr;
  platform::Variant* releasedObject = nullptr;  // kind 1: the Variant to clear
};

// Internal requests: windows of the engine's own (platform/host_windows.h)
// that only the caller's thread may show. Handed over like an OLE request,
// with their own stop text, which never reaches the client.
enum class InternalRequestKind : uint8_t { Question, ChooseFile, Progress, Report, Debug };
inline constexpr char kInternalStopText[] = "INTERNAL";

struct tInternalRequest {
  bool pending = false;
  InternalRequestKind kind = InternalRequestKind::Question;
  std::string text;     // the question, the file filter, the progress caption or the report
  std::string caption;  // of the question and of the report
  int answer = 0;       // the question's answer (IDYES, IDNO, IDCANCEL)
  std::string chosen;   // the chosen file; empty when none
  platform::DebugWindowView debugView;  // the step debugger's window
  platform::DebugAnswer debugAnswer;    // and the user's command
};

// The run driver's pass over the application, run on the engine thread; true
// when the pass ended normally. Before it returns it leaves its end text in
// the IPC block.
using EnginePass = std::function<bool(tKqinstance&)>;

struct tThreadParams {
  bool passActive = false;                    // the engine thread runs a pass
  std::thread::id callerThread;               // the COM caller's thread, recorded at each Run
  std::shared_ptr<platform::PooledThread> engineThread;  // started by the first Run
  std::thread::id engineThreadId;             // the default id when there is none
  bool engineCreated = false;
  StopFlag
      stopRequested;  // the engine thread ends: its running procedure stops at the next command
  tIPCblock ipc;
  std::string appFile;  // at most 255 characters
  tOleRequest ole;
  // Objects the engine thread could not hand over for release (it was being
  // stopped): the caller's thread releases them once it runs again.
  std::vector<platform::Variant> deferredReleases;
  tInternalRequest internal;
  bool runCompleted = false;  // the last pass ended normally
  uint64_t handOffs = 0;      // stops handed to the caller so far
  std::shared_ptr<ThreadBaton> baton = std::make_shared<ThreadBaton>();
  EnginePass enginePass;  // set by the server object
};

// The record's engine-thread block; defined beside the record.
tThreadParams& Thread(tKqinstance& kq);
const tThreadParams& Thread(const tKqinstance& kq);

void ClearIPCBlock(tIPCblock& block);

// Gives the baton to the partner on `to`'s side. Unlike a thread resume it
// cannot be lost when the partner has not begun to wait yet.
void ResumeUntilRunning(tThreadParams& thread, ThreadSide to);

// The engine thread's hand-off of a stop text: false, `answer` untouched,
// when nothing was handed over (no pass active, or a hand-off already in
// progress); otherwise the caller's thread runs until it answers, and the
// answer is its reply. Raises EngineStopRequest when the server object stops
// the engine thread meanwhile.
bool HandOffToPartnerThread(tKqinstance& kq, const std::string& request, std::string& answer);

// The engine thread's hand-off of the OLE request filled in the block: sets
// the pending flag, hands "OLE" to the caller's thread (com::ServeOleStop),
// then clears the request. False when nothing was handed over; `reply` is
// then untouched.
bool HandOffOleRequest(tKqinstance& kq, std::string& reply);

// The engine thread's request to the caller's thread to release an automation
// object that only that thread may release (request kind 1). The Variant is
// empty afterwards. When the hand-off fails (the engine thread is being
// stopped) the object is kept in the block's deferred releases, which the
// caller's thread empties. False, the object untouched, when not called on
// the engine thread: the caller may clear it itself.
bool RequestOleRelease(tKqinstance& kq, platform::Variant& object);

// Empties the Variant, releasing what it holds on the caller's thread: handed
// over from the engine thread, at once on any other.
void ReleaseOnCallersThread(tKqinstance& kq, platform::Variant& value);

// The caller's thread releases what the engine thread could not hand over.
void ReleaseDeferredObjects(tKqinstance& kq);

// The engine thread's hand-off of the internal request filled in the block:
// the caller's thread serves it (com::ServeInternalRequest) and fills the
// answer fields. False when nothing was handed over (not on the engine
// thread, no pass active, or a stop being answered).
bool HandOffInternalRequest(tKqinstance& kq);

// Raises EngineStopRequest on the engine thread once the server object has
// asked it to stop, so that a procedure that never waits for the client (an
// endless loop) still ends.
void ThrowIfStopRequested(const tKqinstance& kq);

// The file that the next load opens; at most 255 characters by contract.
void SetThreadAppFile(tKqinstance& kq, const std::string& name);

// A record chained from another runs on its caller's engine thread: it
// shares the caller's whole block (defined beside the record), so a stop of
// the chained application and the caller's Run meet in one exchange area.
void ChainThreadBlock(tKqinstance& to, const tKqinstance& from);
// The chained record's own, empty block again: done before it is unloaded,
// so that its unload leaves the running engine thread alone.
void UnshareThreadBlock(tKqinstance& kq);

// The calling thread is the record's engine thread.
bool IsEngineThread(const tKqinstance& kq);

// Unload's part: clears the pass-active flag and forgets the engine thread.
void ResetThreadBlockAtUnload(tKqinstance& kq);

}  // namespace kq::kb
