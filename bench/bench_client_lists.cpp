// A logical item's values loaded as the dialog loads them (each value added,
// those no longer listed dropped, the sort, the server's selection), into a
// list box and into a drop-down, for 500 and 5,000 values: a first load into a
// new widget, and a refresh of the same values with one turned invalid. The
// floor is a bare QListWidget and a bare QComboBox filled with the same texts,
// converted the same way, in the same run. The time per value should not grow
// with the number of values.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/x_logical.h"

namespace {

using bremox::widgets::TXLogical;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_client_lists";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

struct Values {
  std::vector<std::string> names, texts;
};

const Values& ValuesOf(int n) {
  static std::map<int, Values> made;
  Values& v = made[n];
  if (v.names.empty())
    for (int i = 1; i <= n; ++i) {
      v.names.push_back("V" + std::to_string(i));
      v.texts.push_back("Value number " + std::to_string(i));
    }
  return v;
}

// One load as the dialog does it; `invalidOne` is a value the server refuses too.
void Load(TXLogical& w, const Values& v, int invalidOne) {
  const int n = static_cast<int>(v.names.size());
  for (int i = 0; i < n; ++i)
    w.AddValue(v.names[i], v.texts[i], i + 1, i % 7 != 0 && i != invalidOne);
  w.KeepOnly(v.names);
  w.SortValues();
  w.SetSelectedValue("\"V2\"", {});
}

std::unique_ptr<TXLogical> Make(QWidget& body, int mode) {
  auto w = std::make_unique<TXLogical>(&body);
  w->SetDisplayMode(mode);
  w->SetGeometry(10, 10, 200, 150);
  w->SetEnabled(true);
  return w;
}

void FirstLoad(benchmark::State& state, int mode) {
  App();
  const Values& v = ValuesOf(static_cast<int>(state.range(0)));
  QWidget body;
  body.resize(400, 300);
  body.show();
  for (auto _ : state) {
    auto w = Make(body, mode);
    Load(*w, v, -1);
    QApplication::processEvents();  // the view lays out and paints
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Refresh(benchmark::State& state, int mode) {
  App();
  const Values& v = ValuesOf(static_cast<int>(state.range(0)));
  QWidget body;
  body.resize(400, 300);
  body.show();
  auto w = Make(body, mode);
  Load(*w, v, -1);
  int turn = 0;
  for (auto _ : state) {
    Load(*w, v, (++turn % 2) ? 3 : -1);
    QApplication::processEvents();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same values as the server's reply text, read by the widget as the
// dialog hands it over.
void FromReply(benchmark::State& state, int mode) {
  App();
  const Values& v = ValuesOf(static_cast<int>(state.range(0)));
  std::string values, valids;
  for (size_t i = 0; i < v.names.size(); ++i) {
    values += (i ? "," : "") + bremox::widgets::QuoteForServer(v.names[i]) + "," +
              bremox::widgets::QuoteForServer(v.texts[i]);
    if (i % 7 != 0)
      valids += (valids.empty() ? "" : ",") + bremox::widgets::QuoteForServer(v.names[i]);
  }
  QWidget body;
  body.resize(400, 300);
  body.show();
  for (auto _ : state) {
    auto w = Make(body, mode);
    if (w->LoadValues(values, valids)) w->SortValues();
    w->SetSelectedValue("\"V2\"", {});
    QApplication::processEvents();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ListFromReply(benchmark::State& s) {
  FromReply(s, 0);
}
void BM_DropDownFromReply(benchmark::State& s) {
  FromReply(s, 1);
}
void BM_ListFirstLoad(benchmark::State& s) {
  FirstLoad(s, 0);
}
void BM_DropDownFirstLoad(benchmark::State& s) {
  FirstLoad(s, 1);
}
void BM_ListRefresh(benchmark::State& s) {
  Refresh(s, 0);
}
void BM_DropDownRefresh(benchmark::State& s) {
  Refresh(s, 1);
}

// The floors: the same texts into bare Qt widgets, converted the same way.
void BM_FloorListWidget(benchmark::State& state) {
  App();
  const Values& v = ValuesOf(static_cast<int>(state.range(0)));
  QWidget body;
  body.resize(400, 300);
  body.show();
  for (auto _ : state) {
    QListWidget list(&body);
    list.setGeometry(10, 10, 200, 150);
    list.setUniformItemSizes(true);
    list.show();
    for (const std::string& t : v.texts) list.addItem(bremox::widgets::ToQString(t));
    list.setCurrentRow(1);
    QApplication::processEvents();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FloorComboBox(benchmark::State& state) {
  App();
  const Values& v = ValuesOf(static_cast<int>(state.range(0)));
  QWidget body;
  body.resize(400, 300);
  body.show();
  for (auto _ : state) {
    QComboBox combo(&body);
    combo.setGeometry(10, 10, 200, 24);
    combo.show();
    QStringList texts;
    texts.reserve(static_cast<qsizetype>(v.texts.size()));
    for (const std::string& t : v.texts) texts.append(bremox::widgets::ToQString(t));
    combo.addItems(texts);
    combo.setCurrentIndex(1);
    QApplication::processEvents();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

#define LIST_SIZES ->Arg(500)->Arg(5000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ListFirstLoad) LIST_SIZES;
BENCHMARK(BM_FloorListWidget) LIST_SIZES;
BENCHMARK(BM_DropDownFirstLoad) LIST_SIZES;
BENCHMARK(BM_FloorComboBox) LIST_SIZES;
BENCHMARK(BM_ListRefresh) LIST_SIZES;
BENCHMARK(BM_ListFromReply) LIST_SIZES;
BENCHMARK(BM_DropDownFromReply) LIST_SIZES;
BENCHMARK(BM_DropDownRefresh) LIST_SIZES;

}  // namespace
