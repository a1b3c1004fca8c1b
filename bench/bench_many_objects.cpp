// Whole consultations per second with 1, 2, 4 and 8 server objects, each on
// its own thread, as a host serving several users runs them: every
// consultation creates its object by ProgID, loads, runs from stop to stop
// with answers and valid values between stops, reads the state log and
// releases the object. Compare items_per_second at n threads with n times
// the rate at one.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "tests/support/consultation_driver.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace kq;

struct Setup {
  testing::TempDir dir;
  std::vector<testing::ConsultationApp> apps;
  Setup() {
    setenv("KQ_REGISTRY", dir.File("registry.ini").c_str(), 1);
    platform::RegisterServerLibrary(KQ_SERVER_LIBRARY);
    apps = testing::WriteConsultationApps(dir.path());
  }
};

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_Consultations(benchmark::State& state) {
  Setup& s = Shared();
  const size_t n = s.apps.size();
  size_t next = static_cast<size_t>(state.thread_index());
  int64_t done = 0;
  // The whole process's CPU time (callers' and engine threads') per
  // consultation: flat across thread counts when nothing is contended, so
  // that a wall-clock rate below linear points at the machine, not a lock.
  const double cpuStart = ProcessCpuSeconds();
  for (auto _ : state) {
    // Each thread goes round every application, starting at its own.
    const testing::ConsultationApp& app = s.apps[next++ % n];
    platform::Ref<platform::IDispatch> server;
    if (platform::CreateObjectByProgID("korvane.server2k", server) != platform::S_OK) {
      state.SkipWithError("CreateObjectByProgID failed");
      break;
    }
    benchmark::DoNotOptimize(testing::RunConsultation(server.get(), app, 12345));
    ++done;
  }
  // Summed over the threads and divided by the wall time: consultations per
  // second of the whole process.
  state.SetItemsProcessed(done);
  if (state.thread_index() == 0 && done > 0)
    state.counters["cpu_ms_per_consultation"] =
        1000.0 * (ProcessCpuSeconds() - cpuStart) / static_cast<double>(done * state.threads());
}
// The machine's own ceiling, measured in the same run: work that shares
// nothing between threads (arithmetic on registers, about a consultation's
// length). On a virtual machine whose cores are shared with others this is
// below linear too, and the consultations' ratio is read against it.
void BM_ComputeOnly(benchmark::State& state) {
  int64_t done = 0;
  for (auto _ : state) {
    double x = 0;
    for (int i = 0; i < 1'000'000; ++i) x += static_cast<double>(i) * 0.5;
    benchmark::DoNotOptimize(x);
    ++done;
  }
  state.SetItemsProcessed(done);
}

// What starting and ending one thread costs beside others doing the same:
// every consultation starts and ends an engine thread, and the kernel makes
// every core running the process take part in unmapping its stack.
void BM_ThreadStartAndEnd(benchmark::State& state) {
  int64_t done = 0;
  for (auto _ : state) {
    std::thread t([] {});
    t.join();
    ++done;
  }
  state.SetItemsProcessed(done);
}

// The consultations and their reference, measured alike.
void OneToEightThreads(benchmark::internal::Benchmark* b) {
  b->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()->MinTime(2.0)->Unit(
      benchmark::kMillisecond);
}

BENCHMARK(BM_Consultations)->Apply(OneToEightThreads);
BENCHMARK(BM_ComputeOnly)->Apply(OneToEightThreads);

BENCHMARK(BM_ThreadStartAndEnd)->Threads(1)->Threads(8)->UseRealTime()->MinTime(1.0);

}  // namespace
