// One engine-thread round trip (the caller hands a reply, the engine hands back
// a stop) against a bare condition-variable ping-pong between two threads.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "server/kb/runtime/engine_thread.h"
#include "server/com/xserver.h"
#include "server/engine/instance.h"
#include "server/kb/runtime/odbc_binding.h"
#include "server/kb/runtime/thread_handoff.h"

namespace {

void BM_BareConditionVariablePingPong(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 0 main, 1 partner, 2 stop
  std::thread partner([&] {
    std::unique_lock lock(m);
    for (;;) {
      cv.wait(lock, [&] { return turn != 0; });
      if (turn == 2) return;
      turn = 0;
      cv.notify_one();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(m);
    turn = 1;
    cv.notify_one();
    cv.wait(lock, [&] { return turn == 0; });
  }
  {
    std::lock_guard lock(m);
    turn = 2;
  }
  cv.notify_one();
  partner.join();
}
BENCHMARK(BM_BareConditionVariablePingPong)->UseRealTime();

void BM_EngineThreadRoundTrip(benchmark::State& state) {
  kq::kb::SetOdbcLibraryName("libkq-bench-no-odbc.so");  // binding is not measured
  kq::com::XServer server;
  kq::tKqinstance& kq = server.engine();
  kq.thread.enginePass = [](kq::tKqinstance& k) {
    std::string answer;
    do {
      kq::kb::HandOffToPartnerThread(k, "DIALOG,Step,NORMAL", answer);
    } while (answer != "ACTION=EXIT");
    return true;
  };
  kq::kb::RunEngineStep(kq, "");  // creates the engine thread, first stop
  for (auto _ : state) benchmark::DoNotOptimize(kq::kb::RunEngineStep(kq, "ACTION=OK"));
  kq::kb::RunEngineStep(kq, "ACTION=EXIT");
}
BENCHMARK(BM_EngineThreadRoundTrip)->UseRealTime();

}  // namespace
