// The dialog window's cost over the fake engine, for generated descriptions
// of 50, 200 and 500 controls (lists, buttons, radio groups on two tab
// pages): construction with the first show, and one refresh after a commit
// with the server calls it makes. The floor is bare Qt widgets of the same
// kinds and number, built and shown in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <string>

#include "bench/qt_bench_main.h"
#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "tests/support/fake_kq_server.h"

namespace {

using bremox::control::ServerLink;
using bremox::control::TXDialog;

QApplication& App() {
  return *qApp;
}

// Controls in thirds: lists, radio buttons (groups of four) and buttons,
// alternating between the two pages.
std::string Description(bremox::testing::FakeModel& m, int controls) {
  std::string d = "V,0,0,5,0,0,1,0,2,2000,3,2000,5,\"Bench\"";
  // The pages' own pairs are not in the count.
  d += ",V,16,1,5,0,0,1,0,2,1900,3,1900,66,2,67,1,68,\"One\",67,2,68,\"Two\"";
  for (int i = 0; i < controls; ++i) {
    std::string id = std::to_string(10 + i), page = std::to_string(1 + i % 2);
    std::string x = std::to_string(10 + (i % 10) * 150), y = std::to_string(30 + (i / 10) * 30);
    std::string pos = ",0," + x + ",1," + y + ",2," + std::to_string(10 + (i % 10) * 150 + 140) +
                      ",3," + std::to_string(30 + (i / 10) * 30 + 25) + ",43," + page;
    switch (i % 3) {
      case 0: {
        std::string item = "List" + std::to_string(i);
        m.itemTypes[item] = 1;
        m.logicalValues[item] = "A,A,B,B,C,C";
        m.validValues[item] = "\"A\",\"B\"";
        m.values[item] = "\"A\"";
        d += ",V,3," + id + ",6" + pos + ",18,\"" + item + "\"";
        break;
      }
      case 1: {
        std::string item = "Group" + std::to_string(i / 12);
        m.itemTypes[item] = 1;
        m.logicalValues[item] = "A,A,B,B,C,C,D,D";
        m.validValues[item] = "\"A\",\"B\",\"C\",\"D\"";
        m.values[item] = "\"A\"";
        d += ",V,10," + id + ",8" + pos + ",5,\"" + std::string(1, "ABCD"[i % 4]) + "\",18,\"" +
             item + "\",26,\"" + std::string(1, "ABCD"[i % 4]) + "\"";
        break;
      }
      default:
        d += ",V,6," + id + ",7" + pos + ",5,\"Button\",20,5";
        break;
    }
  }
  return d;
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
    auto* frame = new QWidget(&host);
    auto* tabs = new QTabWidget(frame);
    QWidget* pages[2] = {new QWidget, new QWidget};
    tabs->addTab(pages[0], "One");
    tabs->addTab(pages[1], "Two");
    tabs->setGeometry(0, 0, 1900, 1900);
    for (int i = 0; i < n; ++i) {
      QWidget* w;
      if (i % 3 == 0) {
        auto* list = new QListWidget(pages[i % 2]);
        list->addItems({"A", "B", "C"});
        w = list;
      } else if (i % 3 == 1) {
        w = new QRadioButton("A", pages[i % 2]);
      } else {
        w = new QPushButton("Button", pages[i % 2]);
      }
      w->setGeometry(10 + (i % 10) * 150, 30 + (i / 10) * 30, 140, 25);
    }
    frame->setGeometry(0, 0, 2000, 2000);
    frame->show();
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
