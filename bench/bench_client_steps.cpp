// The client's cost per run step: a WATCHDOG stop through the run object (the
// queued event that starts the step, the dispatch by name, the reply's
// handling) against a bare ServerLink::Run to the same fake engine in the
// same run. The difference is what the control adds to each round trip.
// With the engine: a whole consultation of the example answered through the
// run object (its dialog and report windows built, the obligatory entries
// answered, each left with OK)
// against the bare Run round trips of the same consultation; both are per
// step.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "client/control/inference.h"
#include "client/control/report_forms.h"
#include "client/control/run_dialog.h"
#include "client/control/server_link.h"
#include "client/control/x_dialog.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_usc.h"
#include "platform/class_registry.h"
#include "platform/notifier.h"
#include "tests/support/example_app.h"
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

// The engine, registered in a registry file of the benchmark's own, and the
// example written beside it.
struct Engine {
  Engine() {
    setenv("KQ_REGISTRY", (dir.path().toStdString() + "/registry.ini").c_str(), 1);
    kq::platform::RegisterServerLibrary(KQ_SERVER_LIBRARY);
    app = dir.path().toStdString() + "/example.kqa";
    kq::testing::ExampleApplication().WriteFile(app);
  }
  ServerLink Load() {
    ServerLink link = ServerLink::CreateByProgId();
    link.SetClientVersion(10);
    link.LoadApplication("BREMO", app, false);
    return link;
  }
  QTemporaryDir dir;
  std::string app;
};

Engine& TheEngine() {
  static Engine engine;
  return engine;
}

// OK waits for what is obligatory: a radio group (the example's brakes) and
// the component grid. Each is answered once, as a person would before OK: the
// first choosable button, and the chain, which fits every bicycle.
void AnswerObligatory(bremox::control::TXDialog* dialog) {
  bremox::widgets::TXRadioButton* first = nullptr;
  bool radioAnswered = false;
  for (const auto& c : dialog->controls()) {
    if (auto* grid = qobject_cast<bremox::widgets::TXUSC*>(c.widget)) {
      if (grid->CheckEntry()) continue;
      for (int row = 0; row < grid->RowCountShown(); ++row) {
        if (grid->RowText(row, 0) != "Chain") continue;
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {},
                          grid->RowRect(row).center());
        return;
      }
    }
    auto* radio = qobject_cast<bremox::widgets::TXRadioButton*>(c.widget);
    if (!radio) continue;
    if (radio->isChecked()) radioAnswered = true;
    if (!first && radio->isEnabled()) first = radio;
  }
  if (first && !radioAnswered) first->click();
}

// Message boxes (the close question) answer by default, silently.
class QuietNotifier : public kq::platform::Notifier {
 public:
  int MessageBox(std::string_view, std::string_view, uint32_t flags) override {
    return kq::platform::DefaultAnswer(flags);
  }
};

void BM_EngineBareSteps(benchmark::State& state) {
  App();
  Engine& engine = TheEngine();
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ServerLink link = engine.Load();
    state.ResumeTiming();
    std::string reply;
    std::string action;
    for (int i = 0; i < 100; ++i) {
      link.Run(action, reply);
      ++steps;
      if (reply.rfind("END", 0) == 0) break;
      action = "ACTION=OK";
    }
    state.PauseTiming();
    link.UnloadApplication();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_EngineBareSteps)->Unit(benchmark::kMillisecond);

void BM_EngineControlSteps(benchmark::State& state) {
  QApplication& app = App();
  Engine& engine = TheEngine();
  QuietNotifier quiet;
  kq::platform::SetNotifier(&quiet);
  QWidget host;
  host.resize(800, 600);
  host.show();
  int64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ServerLink link = engine.Load();
    // The distance and the date are typed by a person; here they are known.
    link.SetValue("Distance", "12");
    link.SetValue("DeliveryDate", "2026/07/24");
    uint64_t before = link.CallCount("Run");
    state.ResumeTiming();
    {
      TInference run(nullptr, &host, engine.app, link, false, false);
      bool ended = false;
      QObject::connect(&run, &TInference::stepDone, &run, &TInference::RunLoop,
                       Qt::QueuedConnection);
      QObject::connect(&run, &TInference::runEnded, &run, [&] { ended = true; });
      run.RunLoop();
      for (int guard = 0; !ended && guard < 100000; ++guard) {
        app.processEvents();
        if (run.pendingAction() != "INDIALOG") continue;
        // Leave the window that waits with OK.
        if (auto* report = run.runner()->reportWindow()) {
          if (report->defaultButton()) {
            report->defaultButton()->click();
          } else {
            report->hide();  // a report without OK: closed with its closing action, OK
            emit report->reportClosed();
          }
        } else if (auto* dialog = run.runner()->currentDialog()) {
          AnswerObligatory(dialog);
          dialog->CheckDialogExit();
        }
      }
      if (!ended) {
        state.SkipWithError("the consultation did not end");
        break;
      }
    }
    steps += static_cast<int64_t>(link.CallCount("Run") - before);
    state.PauseTiming();
    link.UnloadApplication();
    state.ResumeTiming();
  }
  kq::platform::SetNotifier(nullptr);
  state.SetItemsProcessed(steps);
}
BENCHMARK(BM_EngineControlSteps)->Unit(benchmark::kMillisecond);

}  // namespace
