// The dialog window's cost over the fake engine, for generated descriptions
// of 50, 200 and 500 controls (lists, buttons, radio groups on two tab
// pages): construction with the first show, and one refresh after a commit
// with the server calls it makes. The floor is bare Qt widgets of the same
// kinds and number, built and shown in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "bench/client_dialog_description.h"
#include "bench/qt_bench_main.h"
#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "tests/support/fake_kq_server.h"

namespace {

using bremox::control::ServerLink;
using bremox::control::TXDialog;
using kq::bench::Description;

QApplication& App() {
  return *qApp;
}

void BM_DialogConstruction(benchmark::State& state) {
  QApplication& app = App();
  bremox::testing::FakeKqServer fake;
  fake.model().dialogs["Bench"] = {Description(fake.model(), state.range(0)), ""};
  ServerLink link = ServerLink::CreateByProgId();
  QWidget host;
  host.resize(2000, 2000);
  host.show();
  for (auto _ : state) {
    fake.model().calls.clear();
    auto* dialog = new TXDialog(&host, false, "", "", 1, "Bench1", "Bench", link);
    dialog->show();
    app.processEvents();
    state.PauseTiming();
    delete dialog;
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DialogConstruction)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_BareWidgets(benchmark::State& state) {
  QApplication& app = App();
  QWidget host;
  host.resize(2000, 2000);
  host.show();
  int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    QWidget* frame = kq::bench::BuildBareDialog(&host, n);
    app.processEvents();
    state.PauseTiming();
    delete frame;
    state.ResumeTiming();
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_BareWidgets)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_DialogRefresh(benchmark::State& state) {
  QApplication& app = App();
  bremox::testing::FakeKqServer fake;
  fake.model().dialogs["Bench"] = {Description(fake.model(), state.range(0)), ""};
  ServerLink link = ServerLink::CreateByProgId();
  QWidget host;
  host.resize(2000, 2000);
  auto* dialog = new TXDialog(&host, false, "", "", 1, "Bench1", "Bench", link);
  dialog->show();
  app.processEvents();
  uint64_t calls = 0, refreshes = 0;
  for (auto _ : state) {
    uint64_t before = link.CallCount();
    dialog->RecheckDialog();
    calls += link.CallCount() - before;
    ++refreshes;
  }
  state.counters["server_calls_per_refresh"] = static_cast<double>(calls) / refreshes;
  state.SetComplexityN(state.range(0));
  delete dialog;
}
BENCHMARK(BM_DialogRefresh)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

}  // namespace

KQ_QT_BENCHMARK_MAIN()
