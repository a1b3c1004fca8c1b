// Fuzz target: the input is the text of a command procedure ("@" commands),
// run by the command runner over a loaded application on the engine thread,
// with a fake client answering every stop, so that error stops and their
// hand-offs are the real ones. The text ends at the first NUL. A timer sets
// the stop request after a short while, so that an endless loop ends at its
// next command; the engine thread it ends is joined and the next input gets
// a new one.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/commands/command_runner.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "server/kb/store/procedure_record.h"
#include "server/proclang/error_reporting.h"
#include "server/proclang/language_state.h"
#include "server/proclang/proc_context.h"
#include "server/proclang/proc_result.h"
#include "tests/support/block_writer.h"
#include "tests/support/fake_client.h"
#include "tests/support/item_table_fixture.h"
#include "tests/support/runner_differential.h"

using namespace kq;

std::vector<std::string> FuzzSeeds() {
  return testing::CommandFuzzSeeds();
}

namespace {

// Long enough for every finite seed, short enough that the replay driver's
// thousands of inputs (some of them endless loops) stay quick.
constexpr std::chrono::milliseconds kStopAfter{20};

// One thread for the whole process (threads are costly under the
// sanitizers): armed for each run, it sets the stop request once the time is
// up, unless it is disarmed first. After Disarm returns it sets nothing.
class StopTimer {
 public:
  StopTimer() : thread_([this] { Loop(); }) {}
  ~StopTimer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  StopTimer(const StopTimer&) = delete;
  StopTimer& operator=(const StopTimer&) = delete;

  void Arm(kb::StopFlag& flag, std::chrono::milliseconds after) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      flag_ = &flag;
      deadline_ = std::chrono::steady_clock::now() + after;
    }
    changed_.notify_one();
  }
  void Disarm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      flag_ = nullptr;
    }
    changed_.notify_one();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
      if (!flag_) {
        changed_.wait(lock, [this] { return flag_ || quit_; });
        continue;
      }
      if (changed_.wait_until(lock, deadline_, [this] { return !flag_ || quit_; })) continue;
      *flag_ = true;
      flag_ = nullptr;
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  kb::StopFlag* flag_ = nullptr;
  std::chrono::steady_clock::time_point deadline_;
  bool quit_ = false;
  std::thread thread_;  // last: it uses the members above
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing::LoadedApplication* app =
      new testing::LoadedApplication(testing::CommandFuzzApplication());
  testing::ForbidDllOpenForFuzzing();
  if (size > 4000) return 0;
  kq::tKqinstance& kq = app->kq();
  if (app->status() != 0) __builtin_trap();
  const std::string text(reinterpret_cast<const char*>(data), size);
  proclang::ClearErrorHandler(kq);  // each input starts without a handler

  static StopTimer* timer = new StopTimer();
  kb::Thread(kq).enginePass = [&text](kq::tKqinstance& k) {
    // Armed inside the pass: a stop request set before the engine thread's
    // first pass would end the thread without an answer to the caller.
    timer->Arm(kb::Thread(k).stopRequested, kStopAfter);
    struct Disarm {
      ~Disarm() { timer->Disarm(); }
    } disarm;
    proclang::tProcResult result;
    proclang::tProcContext context;
    proclang::InitProcContext(context, {}, proclang::kPlainCallEvent, nullptr);
    context.result = &result;
    commands::RunCommandProcedure(k, context, "Fuzz", text.c_str(), nullptr, false);
    proclang::FreeProcResultText(result);
    return true;
  };
  testing::FakeClient client(kq);
  const std::string end = client.RunToEnd();
  // An engine error escaping the run ends the pass with "ERROR,": reported, not a crash.
  if (end != "END,1" && end != "END,0,Stopped" && !end.starts_with("ERROR,")) __builtin_trap();
  // The engine thread serves the next input unless the timer stopped it (or
  // fired just after the pass): then it is stopped, joined and made anew.
  if (kb::Thread(kq).stopRequested) kb::StopEngineThread(kq);
  kb::Thread(kq).enginePass = nullptr;
  return 0;
}
