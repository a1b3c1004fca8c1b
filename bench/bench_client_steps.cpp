// The client's cost per run step: a WATCHDOG stop through the run object (the
// queued event that starts the step, the dispatch by name, the reply's
// handling) against a bare ServerLink::Run to the same fake engine in the
// same run. The difference is what the control adds to each round trip.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QWidget>
#include <string>

#include "client/control/inference.h"
#include "client/control/server_link.h"
#include "tests/support/fake_kq_server.h"

namespace {

using bremox::control::ServerLink;
using bremox::control::TInference;

constexpr int kSteps = 1000;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_client_steps";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

// The fake records every call; a batch starts from an empty record.
void Refill(bremox::testing::FakeModel& model, int watchdogs) {
  model.calls.clear();
  model.replies.clear();
  model.stops.assign(watchdogs, "WATCHDOG");
  model.stops.push_back("END,1");
}

void BM_BareRun(benchmark::State& state) {
  App();
  bremox::testing::FakeKqServer fake;
  ServerLink link = ServerLink::CreateByProgId();
  std::string reply;
  for (auto _ : state) {
    state.PauseTiming();
    Refill(fake.model(), kSteps);
    state.ResumeTiming();
    for (int i = 0; i < kSteps; ++i) link.Run("ACTION=OK", reply);
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_BareRun)->Unit(benchmark::kMillisecond);

void BM_ControlStep(benchmark::State& state) {
  QApplication& app = App();
  bremox::testing::FakeKqServer fake;
  ServerLink link = ServerLink::CreateByProgId();
  QWidget host;
  for (auto _ : state) {
    state.PauseTiming();
    Refill(fake.model(), kSteps - 1);
    TInference run(nullptr, &host, "/bench/plan.kqa", link, false, false);
    bool ended = false;
    QObject::connect(&run, &TInference::stepDone, &run, &TInference::RunLoop, Qt::QueuedConnection);
    QObject::connect(&run, &TInference::runEnded, &run, [&] { ended = true; });
    state.ResumeTiming();
    run.RunLoop();
    while (!ended) app.processEvents();
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ControlStep)->Unit(benchmark::kMillisecond);

}  // namespace
