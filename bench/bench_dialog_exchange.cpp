// One dialog exchange on the example application: the engine thread sends the
// "Frame" dialog's stop, the caller fetches the dialog's full description and
// answers "ACTION=OK" through the hand-off, which the engine thread reads back
// into an action code. Beside it in the same run: the same stop and reply
// without the description, and the bare hand-off ping-pong with a fixed stop
// and no parsing (as bench_engine_handoff), so the ratios show what the stop
// text, the reply parsing and the description add to the thread switch.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/com/app_loader.h"
#include "server/dialogs/dialog_description.h"
#include "server/dialogs/stops.h"
#include "server/engine/instance.h"
#include "server/kb/items/item_table.h"
#include "server/kb/runtime/engine_thread.h"
#include "server/kb/runtime/thread_handoff.h"
#include "tests/support/example_app.h"
#include "tests/support/item_table_fixture.h"

namespace {

constexpr kq::kb::TItemId kFrame{0, 15, 0};     // the dialog "Frame"
constexpr kq::kb::TItemId kBikeType{0, 21, 0};  // the item it asks for
const char kFrameStop[] = "DIALOG,Frame,BikeType,NORMAL,";

// The example application loaded into a fresh engine record; its engine
// thread, once started, is stopped before the application goes.
class ExampleRun {
 public:
  ExampleRun() : app_(kq::testing::ExampleApplication()) {
    if (app_.status() != kq::com::kLoadOk) {
      std::fprintf(stderr, "load status %d\n", app_.status());
      std::abort();
    }
  }
  ~ExampleRun() { kq::kb::StopEngineThread(kq()); }
  kq::tKqinstance& kq() { return app_.kq(); }

 private:
  kq::testing::LoadedApplication app_;
};

// The engine pass asks the Frame dialog until the answer is EXIT.
bool AskFrameUntilExit(kq::tKqinstance& kq) {
  while (kq::dialogs::SendDialogStop(kq, kFrame, kBikeType, {}) != kq::dialogs::kActionExit) {
  }
  return true;
}

// Starts the pass; the first stop must be the Frame dialog's.
void StartPass(kq::tKqinstance& kq, const kq::kb::EnginePass& pass, const char* stop) {
  kq.thread.enginePass = pass;
  const std::string first = kq::kb::RunEngineStep(kq, "");
  if (first != stop) {
    std::fprintf(stderr, "first stop \"%s\"\n", first.c_str());
    std::abort();
  }
}

void EndPass(kq::tKqinstance& kq) {
  kq::kb::RunEngineStep(kq, "ACTION=EXIT");
  kq.thread.enginePass = nullptr;
}

void BM_BareHandOff(benchmark::State& state) {
  ExampleRun run;
  kq::tKqinstance& kq = run.kq();
  StartPass(
      kq,
      [](kq::tKqinstance& k) {
        std::string answer;
        do {
          kq::kb::HandOffToPartnerThread(k, kFrameStop, answer);
        } while (answer != "ACTION=EXIT");
        return true;
      },
      kFrameStop);
  for (auto _ : state) benchmark::DoNotOptimize(kq::kb::RunEngineStep(kq, "ACTION=OK"));
  EndPass(kq);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareHandOff)->UseRealTime();

void BM_DialogStopAndReply(benchmark::State& state) {
  ExampleRun run;
  kq::tKqinstance& kq = run.kq();
  StartPass(kq, AskFrameUntilExit, kFrameStop);
  for (auto _ : state) benchmark::DoNotOptimize(kq::kb::RunEngineStep(kq, "ACTION=OK"));
  EndPass(kq);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DialogStopAndReply)->UseRealTime();

void BM_DialogExchange(benchmark::State& state) {
  ExampleRun run;
  kq::tKqinstance& kq = run.kq();
  StartPass(kq, AskFrameUntilExit, kFrameStop);
  size_t described = 0;
  for (auto _ : state) {
    // The caller's side while the engine thread waits in the stop.
    kq::dialogs::TDialogDef* def = kq::kb::GetDialogById(kq, kFrame);
    if (!def) std::abort();
    const std::string description = kq::dialogs::BuildDialogInfo2(kq, *def, false, false);
    described = description.size();
    benchmark::DoNotOptimize(kq::kb::RunEngineStep(kq, "ACTION=OK"));
  }
  EndPass(kq);
  state.SetItemsProcessed(state.iterations());
  state.counters["description_bytes"] = static_cast<double>(described);
}
BENCHMARK(BM_DialogExchange)->UseRealTime();

// The description alone, on the caller's thread with no pass running.
void BM_FrameDescription(benchmark::State& state) {
  ExampleRun run;
  kq::tKqinstance& kq = run.kq();
  kq::dialogs::TDialogDef* def = kq::kb::GetDialogById(kq, kFrame);
  if (!def) std::abort();
  for (auto _ : state)
    benchmark::DoNotOptimize(kq::dialogs::BuildDialogInfo2(kq, *def, false, false));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameDescription);

}  // namespace
