// The object grid over the fake engine with 1,000 rows of 8 columns: a full
// rebuild (columns, rows, sizes, the sort and the selection), the same with
// the replies handed over in memory, a load in which only the validity of one
// row changes, and a sort by a number column. The floor is a bare QTreeWidget
// filled with the same texts in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>

#include "bench/client_grid_rows.h"
#include "bench/qt_bench_main.h"
#include "client/control/base/server_link.h"
#include "client/widgets/x_usc.h"
#include "tests/support/fake_kq_server.h"

namespace {

using bremox::control::ServerLink;
using bremox::widgets::TXUSC;

constexpr int kRows = 1000;

QApplication& App() {
  return *qApp;
}

// The grid's calls go to the server object as the dialog's host sends them.
class LinkHost : public bremox::widgets::TUSCHost {
 public:
  explicit LinkHost(ServerLink link) : link_(std::move(link)) {}
  int16_t GetUSCprop(const std::string& i, const std::string& p, std::string& d) override {
    return link_.GetUSCprop(i, p, d);
  }
  int16_t GetUSCdata(const std::string& i, int16_t s, std::string& d) override {
    return link_.GetUSCdata(i, s, d);
  }
  int16_t SetUSCselections(const std::string& i, const std::string& r) override {
    return link_.SetUSCselections(i, r);
  }
  int16_t SetUSCselection(const std::string& i, int32_t r) override {
    return link_.SetUSCselection(i, r);
  }
  int16_t GetUSClink(const std::string& i, int32_t r, std::string& l) override {
    return link_.GetUSClink(i, r, l);
  }
  int16_t GetUSCValueFromIndex(const std::string& i, int16_t x, std::string& n) override {
    return link_.GetUSCValueFromIndex(i, x, n);
  }
  int16_t GetInvalidOutcomeExplanation(const std::string&, const std::string&, std::string&,
                                       std::string&, std::string&) override {
    return -1;
  }
  void ShowWhyInvalid(const std::string&, const std::string&, const std::string&) override {}
  void OpenLink(const std::string&) override {}

 private:
  ServerLink link_;
};

// The object in the fake engine; `invalidRow` is the one invalid row.
void FillModel(bremox::testing::FakeModel& m, int invalidRow) {
  const std::string columns = kq::bench::GridColumns();
  const kq::bench::GridRowReplies replies =
      kq::bench::GridRows(kRows, [invalidRow](int r) { return r == invalidRow; });
  m.uscProps[{"Parts", "MULTISELECT"}] = "False";
  m.uscData[{"Parts", 8}] = "TRUE,TRUE,TRUE,FALSE,TRUE,TRUE,FALSE";
  m.uscData[{"Parts", 34}] = columns;
  m.uscData[{"Parts", 38}] = columns + "," + replies.rows;
  m.uscData[{"Parts", 4}] = replies.rows;
  m.uscData[{"Parts", 256}] = replies.validity;
  m.uscData[{"Parts", 1024}] = std::to_string(kRows);
  m.uscData[{"Parts", 16}] = "TTTFFITT";
  m.uscData[{"Parts", 64}] = "";
  m.uscData[{"Parts", 1}] = "3";
}

struct Grid {
  explicit Grid(bool reloadRows) {
    FillModel(fake.model(), 5);
    grid = new TXUSC(&window, std::make_unique<LinkHost>(ServerLink::CreateByProgId()));
    grid->SetTiedItem("Parts");
    grid->SetReloadRows(reloadRows);
    grid->setGeometry(0, 0, 800, 400);
    window.resize(820, 420);
    window.show();
    grid->LoadFromServer();
  }
  bremox::testing::FakeKqServer fake;
  QWidget window;
  TXUSC* grid;
};

void BM_USCFullRebuild(benchmark::State& state) {
  App();
  Grid g(true);
  for (auto _ : state) {
    g.grid->SetPropertyList("");  // the next load rebuilds columns and rows
    g.grid->LoadFromServer();
  }
  if (g.grid->RowCountShown() != kRows) state.SkipWithError("the grid lost rows");
}
BENCHMARK(BM_USCFullRebuild)->Unit(benchmark::kMillisecond);

// The same rebuild with the replies handed over in memory: the grid's own
// share, without the dispatch layer's text conversions and copies.
class MemoryHost : public LinkHost {
 public:
  explicit MemoryHost(const bremox::testing::FakeModel& m) : LinkHost(ServerLink()), model_(m) {}
  int16_t GetUSCprop(const std::string&, const std::string&, std::string& d) override {
    d = "False";
    return 0;
  }
  int16_t GetUSCdata(const std::string& i, int16_t s, std::string& d) override {
    auto it = model_.uscData.find({i, s});
    if (it == model_.uscData.end()) return -20;
    d = it->second;
    return 0;
  }

 private:
  const bremox::testing::FakeModel& model_;
};

void BM_USCFullRebuildInMemory(benchmark::State& state) {
  App();
  bremox::testing::FakeModel model;
  FillModel(model, 5);
  QWidget window;
  auto* grid = new TXUSC(&window, std::make_unique<MemoryHost>(model));
  grid->SetTiedItem("Parts");
  grid->setGeometry(0, 0, 800, 400);
  window.resize(820, 420);
  window.show();
  for (auto _ : state) {
    grid->SetPropertyList("");
    grid->LoadFromServer();
  }
  if (grid->RowCountShown() != kRows) state.SkipWithError("the grid lost rows");
}
BENCHMARK(BM_USCFullRebuildInMemory)->Unit(benchmark::kMillisecond);

void BM_USCValidityUpdate(benchmark::State& state) {
  App();
  Grid g(false);
  int invalid = 5;
  for (auto _ : state) {
    invalid = invalid == 5 ? 6 : 5;
    state.PauseTiming();
    FillModel(g.fake.model(), invalid);
    state.ResumeTiming();
    g.grid->LoadFromServer();
  }
  if (g.grid->reloadRows()) state.SkipWithError("the validity update reloaded the rows");
}
BENCHMARK(BM_USCValidityUpdate)->Unit(benchmark::kMillisecond);

void BM_USCSortByPrice(benchmark::State& state) {
  App();
  Grid g(true);
  for (auto _ : state) g.grid->ClickColumn(4);  // each click turns the direction
}
BENCHMARK(BM_USCSortByPrice)->Unit(benchmark::kMillisecond);

// The floor: the same texts into a bare QTreeWidget, cleared and filled,
// each converted from engine text as the grid converts it.
void BM_BareTreeFill(benchmark::State& state) {
  App();
  kq::bench::TreeWidgetFloor floor(kRows);
  for (auto _ : state) floor.Fill();
}
BENCHMARK(BM_BareTreeFill)->Unit(benchmark::kMillisecond);

}  // namespace

KQ_QT_BENCHMARK_MAIN()
