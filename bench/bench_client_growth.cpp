// The client's cost per item as applications grow: each piece of work at a
// size 1x, 10x and 100x, and a growth table at the end with the cost per
// row, value or control at each size and the ratio of the largest to the
// smallest (flat is 1.0; the goal is within 1.5), beside the peers in the
// same run: the dialog against bare Qt building the same widgets (plainly,
// and with the dialog's font and accessible names), the dialog's re-check
// against bare Qt setting the same widgets again, the object
// grid against a QTreeView over a plain table model doing the same parsing,
// conversion and column sizing, and against a QTreeWidget filled item by
// item. Run with repetitions interleaved (the default here) and read the
// ratios with their spread, never the times: the machine may be shared. Where the largest size
// outgrows the caches, client_recheck_counts.sh gives counts no load moves.
//
//   bench_client_growth [--benchmark_repetitions=5] [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QSortFilterProxyModel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "bench/client_dialog_description.h"
#include "bench/client_grid_rows.h"
#include "bench/peers/span_grid_peer.h"
#include "bench/ratio_reporter.h"
#include "client/control/base/server_link.h"
#include "client/control/base/services.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_usc.h"
#include "platform/class_registry.h"
#include "platform/dispatch.h"
#include "platform/notifier.h"
#include "tests/support/example_app.h"
#include "tests/support/fake_kq_server.h"
#include "tests/support/heap_in_use.h"
#include "tests/support/started_thread_pool.h"

namespace {

using bremox::control::ServerLink;
using bremox::control::TXDialog;
using bremox::widgets::TXUSC;

using kq::bench::kGridColumns;

// ---- The object grid, its replies handed over in memory.

// The replies of an object of `rows` rows, every `invalidEvery`th invalid
// (0: none); `showInvalid` false hides the invalid rows.
std::map<int16_t, std::string> GridReplies(int rows, int invalidEvery, bool showInvalid) {
  const std::string columns = kq::bench::GridColumns();
  const kq::bench::GridRowReplies replies = kq::bench::GridRows(
      rows, [invalidEvery](int r) { return invalidEvery > 0 && r % invalidEvery == 3; });
  std::map<int16_t, std::string> d;
  d[8] = std::string("TRUE,TRUE,TRUE,FALSE,TRUE,") + (showInvalid ? "TRUE" : "FALSE") + ",FALSE";
  d[34] = columns;
  d[38] = columns + "," + replies.rows;
  d[4] = replies.rows;
  d[256] = replies.validity;
  d[1024] = std::to_string(rows);
  d[16] = "TTTFFITT";
  d[64] = "";
  d[1] = "3";
  return d;
}

class MemoryHost : public bremox::widgets::TUSCHost {
 public:
  const std::map<int16_t, std::string>* replies = nullptr;
  int16_t GetUSCprop(const std::string&, const std::string&, std::string& d) override {
    d = "False";
    return 0;
  }
  int16_t GetUSCdata(const std::string&, int16_t s, std::string& d) override {
    auto it = replies->find(s);
    if (it == replies->end()) return -20;
    d = it->second;
    return 0;
  }
  int16_t SetUSCselections(const std::string&, const std::string&) override { return 0; }
  int16_t SetUSCselection(const std::string&, int32_t) override { return 0; }
  int16_t GetUSClink(const std::string&, int32_t, std::string&) override { return -1; }
  int16_t GetUSCValueFromIndex(const std::string&, int16_t, std::string&) override { return -1; }
  int16_t GetInvalidOutcomeExplanation(const std::string&, const std::string&, std::string&,
                                       std::string&, std::string&) override {
    return -1;
  }
  void ShowWhyInvalid(const std::string&, const std::string&, const std::string&) override {}
  void OpenLink(const std::string&) override {}
};

struct Grid {
  explicit Grid(const std::map<int16_t, std::string>& first) {
    auto h = std::make_unique<MemoryHost>();
    host = h.get();
    host->replies = &first;
    grid = new TXUSC(&window, std::move(h));
    grid->SetTiedItem("Parts");
    grid->setGeometry(0, 0, 800, 400);
    window.resize(820, 420);
    window.show();
    grid->LoadFromServer();
  }
  QWidget window;
  MemoryHost* host;
  TXUSC* grid;
};

void Items(benchmark::State& state, int64_t items) {
  state.counters["items"] = static_cast<double>(items);
}

// Reload mode: the rows shrink from n to n/2 and grow back, each a load.
void BM_GridShrink(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto full = GridReplies(n, 0, true), half = GridReplies(n / 2, 0, true);
  Grid g(full);
  g.grid->SetReloadRows(true);
  for (auto _ : state) {
    g.host->replies = &half;
    g.grid->LoadFromServer();
    g.host->replies = &full;
    g.grid->LoadFromServer();
  }
  if (g.grid->RowCountShown() != n) state.SkipWithError("the grid lost rows");
  Items(state, n);
}

// A full rebuild (columns, rows, sizes, sort, selection), every row shown.
void BM_GridRebuild(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto replies = GridReplies(n, 0, true);
  Grid g(replies);
  for (auto _ : state) {
    g.grid->SetPropertyList("");
    g.grid->LoadFromServer();
  }
  if (g.grid->RowCountShown() != n) state.SkipWithError("the grid lost rows");
  Items(state, n);
}

// The same with one row in seven invalid and hidden: each load shows them
// again and hides them anew.
void BM_GridRebuildHidden(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto replies = GridReplies(n, 7, false);
  Grid g(replies);
  for (auto _ : state) {
    g.grid->SetPropertyList("");
    g.grid->LoadFromServer();
  }
  if (g.grid->RowCountShown() >= n) state.SkipWithError("no row was hidden");
  Items(state, n);
}

// The peer: a QTreeView over a plain table model, fed the same reply text,
// split into fields, converted and its columns sized by their longest text.
class PlainTable : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : kGridColumns;
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (role != Qt::DisplayRole) return {};
    return rows[static_cast<size_t>(i.row())][static_cast<size_t>(i.column())];
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    return o == Qt::Horizontal && role == Qt::DisplayRole ? captions.value(s) : QVariant();
  }
  void Load(const std::string& reply) {
    beginResetModel();
    rows.clear();
    captions.clear();
    size_t pos = 0;
    auto next = [&] {
      size_t end = reply.find(',', pos);
      if (end == std::string::npos) end = reply.size();
      std::string_view f(reply.data() + pos, end - pos);
      pos = end + 1;
      return f;
    };
    const int columns = std::stoi(std::string(next()));
    for (int c = 0; c < columns; ++c) {
      next();
      std::string_view caption = next();
      captions << bremox::widgets::ToQString(std::string(caption.substr(1, caption.size() - 2)));
    }
    const int count = std::stoi(std::string(next()));
    rows.resize(static_cast<size_t>(count));
    for (auto& row : rows) {
      next();  // validity
      row.reserve(kGridColumns);
      for (int c = 0; c < kGridColumns; ++c) {
        std::string_view f = next();
        row.push_back(QString::fromLatin1(f.data(), static_cast<qsizetype>(f.size())));
      }
    }
    endResetModel();
  }
  std::vector<std::vector<QString>> rows;
  QStringList captions;
};

void SizeColumns(QTreeView& view, const std::vector<std::vector<QString>>& rows,
                 const QStringList& captions) {
  const QFontMetrics metrics(view.font());
  for (int c = 0; c < kGridColumns; ++c) {
    const QString* longest = &captions[c];
    for (const auto& row : rows)
      if (row[static_cast<size_t>(c)].size() > longest->size())
        longest = &row[static_cast<size_t>(c)];
    view.setColumnWidth(c, metrics.horizontalAdvance(*longest) + 12);
  }
}

void BM_GridPeerTreeView(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto replies = GridReplies(n, 0, true);
  QWidget window;
  auto* view = new QTreeView(&window);
  PlainTable model;
  view->setModel(&model);
  view->setRootIsDecorated(false);
  view->setUniformRowHeights(true);
  view->setGeometry(0, 0, 800, 400);
  window.resize(820, 420);
  window.show();
  for (auto _ : state) {
    model.Load(replies.at(38));
    SizeColumns(*view, model.rows, model.captions);
  }
  Items(state, n);
}

// The fair peer: a QTreeView over a table model that keeps its cells as the
// grid keeps them, as spans of one buffer of engine text, converted only
// when a view asks for one. It receives the same replies through the same
// host, reads the rows reply whole before the view hears of it (a count the
// reply cannot hold changes nothing), sizes each column by its longest text
// in bytes, converting only that one, and makes the server's chosen row
// current and chosen: the view shows what the grid shows, with its cell
// colours and sorting left out.
class SpanTable : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : static_cast<int>(live_.letters.size());
  }
  int columnCount(const QModelIndex& p = {}) const override {
    return p.isValid() ? 0 : std::max(live_.columns, 1);
  }
  QVariant data(const QModelIndex& i, int role) const override {
    if (!i.isValid()) return {};
    if (role == Qt::DisplayRole) return CellText(Cell(i.row(), i.column()));
    if (role == Qt::TextAlignmentRole)
      return QVariant::fromValue(Qt::Alignment(
          (RightAligned(i.column()) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
    return {};
  }
  QVariant headerData(int s, Qt::Orientation o, int role) const override {
    return o == Qt::Horizontal && role == Qt::DisplayRole ? live_.captions.value(s) : QVariant();
  }
  Qt::ItemFlags flags(const QModelIndex& i) const override {
    return i.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                       : Qt::NoItemFlags;
  }

  std::string_view Cell(int row, int column) const {
    const Span s = live_.spans[static_cast<size_t>(row) * static_cast<size_t>(live_.columns) +
                               static_cast<size_t>(column)];
    return std::string_view(live_.bytes).substr(s.at, s.size);
  }
  size_t CellSize(int row, int column) const {
    return live_
        .spans[static_cast<size_t>(row) * static_cast<size_t>(live_.columns) +
               static_cast<size_t>(column)]
        .size;
  }
  char Letter(int row) const { return live_.letters[static_cast<size_t>(row)]; }
  const QString& Caption(int column) const { return live_.captions[column]; }
  bool RightAligned(int column) const {
    const size_t c = static_cast<size_t>(column);
    return c < live_.types.size() && (live_.types[c] == 'F' || live_.types[c] == 'I');
  }

  // Reads the rebuild reply (columns, then rows) with its column types;
  // false, and nothing changed, when the reply does not hold what it says.
  bool Load(const std::string& reply, const std::string& types) {
    Rows& next = spare_;
    next.bytes.clear();
    next.bytes.reserve(reply.size());
    next.spans.clear();
    next.letters.clear();
    next.captions.clear();
    next.types = types;
    Fields f(reply);
    int32_t columns = 0;
    if (!f.Count(columns) || columns > 1024) return false;
    for (int32_t c = 0; c < columns; ++c) {
      if (!f.Next(next.bytes)) return false;  // the name
      const size_t at = next.bytes.size();
      if (!f.Next(next.bytes)) return false;
      next.captions << CellText(std::string_view(next.bytes).substr(at));
    }
    next.bytes.clear();
    int32_t rows = 0;
    if (!f.Count(rows) || static_cast<size_t>(rows) > reply.size()) return false;
    next.columns = columns;
    next.letters.reserve(static_cast<size_t>(rows));
    next.spans.resize(static_cast<size_t>(rows) * static_cast<size_t>(columns));
    Span* span = next.spans.data();
    std::string validity;
    for (int32_t r = 0; r < rows; ++r) {
      validity.clear();
      if (!f.Next(validity)) return false;
      const size_t b = validity.find_first_not_of(" \t");
      next.letters.push_back(b != std::string::npos && (validity[b] | 0x20) == 't' ? 'V' : 'I');
      for (int32_t c = 0; c < columns; ++c) {
        const uint32_t at = static_cast<uint32_t>(next.bytes.size());
        if (!f.Next(next.bytes)) return false;
        *span++ = {at, static_cast<uint32_t>(next.bytes.size() - at)};
      }
    }
    beginResetModel();
    std::swap(live_, spare_);
    endResetModel();
    return true;
  }

 private:
  struct Span {
    uint32_t at = 0, size = 0;
  };
  struct Rows {
    int columns = 0;
    std::string bytes, types;
    std::vector<Span> spans;
    std::vector<char> letters;
    QStringList captions;
  };
  // The fields of a reply: bare up to the next comma, blanks around dropped,
  // or double-quoted with "" for one quote.
  class Fields {
   public:
    explicit Fields(const std::string& text) : p_(text.data()), end_(p_ + text.size()) {}
    // Appends the next field to `out`; false when the reply has no more.
    bool Next(std::string& out) {
      if (done_) return false;
      while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
      const char* stop;
      if (p_ < end_ && *p_ == '"') {
        for (++p_; p_ < end_; ++p_) {
          if (*p_ == '"' && (p_ + 1 == end_ || p_[1] != '"')) break;
          if (*p_ == '"') ++p_;
          out += *p_;
        }
        stop = static_cast<const char*>(std::memchr(p_, ',', static_cast<size_t>(end_ - p_)));
      } else {
        const char* e = p_;
        while (e < end_ && *e != ',') ++e;
        stop = e < end_ ? e : nullptr;
        while (e > p_ && (e[-1] == ' ' || e[-1] == '\t')) --e;
        out.append(p_, static_cast<size_t>(e - p_));
      }
      done_ = !stop;
      p_ = stop ? stop + 1 : end_;
      return true;
    }
    bool Count(int32_t& n) {
      std::string f;
      if (!Next(f)) return false;
      auto [e, ec] = std::from_chars(f.data(), f.data() + f.size(), n);
      return ec == std::errc() && e == f.data() + f.size() && n >= 0;
    }

   private:
    const char* p_;
    const char* end_;
    bool done_ = false;
  };

  static QString CellText(std::string_view text) {
    for (char c : text)
      if (static_cast<unsigned char>(c) >= 0x80) return bremox::widgets::ToQString(text);
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  }

  Rows live_, spare_;
};

// The columns sized as the grid sizes them: each by its longest text in
// characters (the first column's with the row's validity letter), only that
// text converted and measured.
void SizeSpanColumns(QTreeView& view, const SpanTable& model) {
  const QFontMetrics metrics(view.font());
  const int rows = model.rowCount(), columns = model.columnCount();
  std::vector<int> longest(static_cast<size_t>(columns), -1);
  std::vector<size_t> most(static_cast<size_t>(columns), 0);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c)
      if (const size_t size = model.CellSize(r, c);
          longest[static_cast<size_t>(c)] < 0 || size > most[static_cast<size_t>(c)]) {
        most[static_cast<size_t>(c)] = size;
        longest[static_cast<size_t>(c)] = r;
      }
  for (int c = 0; c < columns; ++c) {
    const int at = longest[static_cast<size_t>(c)];
    QString text = at < 0 ? QString() : model.data(model.index(at, c), Qt::DisplayRole).toString();
    if (at >= 0 && c == 0) text.prepend(QChar(model.Letter(at)));
    const QString& caption = model.Caption(c);
    const QString& wide = caption.size() > text.size() ? caption : text;
    view.setColumnWidth(c, metrics.horizontalAdvance(wide) + (wide.size() < 4 ? 24 : 12));
  }
}

void BM_GridPeerSpans(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto replies = GridReplies(n, 0, true);
  MemoryHost host;
  host.replies = &replies;
  QWidget window;
  auto* view = new QTreeView(&window);
  SpanTable model;
  view->setModel(&model);
  view->setRootIsDecorated(false);
  view->setIndentation(0);
  view->setUniformRowHeights(true);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setGeometry(0, 0, 800, 400);
  window.resize(820, 420);
  window.show();
  std::string reply, types, chosen;
  for (auto _ : state) {
    if (host.GetUSCdata("Parts", 38, reply) != 0 || host.GetUSCdata("Parts", 16, types) != 0 ||
        host.GetUSCdata("Parts", 1, chosen) != 0 || !model.Load(reply, types))
      state.SkipWithError("the peer could not read the replies");
    SizeSpanColumns(*view, model);
    if (const int row = std::atoi(chosen.c_str()); row >= 0 && row < model.rowCount())
      view->selectionModel()->setCurrentIndex(
          model.index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  if (model.rowCount() != n) state.SkipWithError("the peer lost rows");
  Items(state, n);
}

// ---- The grid against the peer written apart (bench/peers/span_grid_peer.h),
// two row sets alternating, so that every rebuild shows other texts.

// The replies of GridReplies with every row's texts those of row r + shift.
std::map<int16_t, std::string> ShiftedReplies(int rows, int shift) {
  std::map<int16_t, std::string> d = GridReplies(rows, 0, true);
  std::string text = std::to_string(rows);
  text.reserve(static_cast<size_t>(rows) * 90);
  for (int r = 0; r < rows; ++r) {
    text += ",TRUE";
    for (int c = 0; c < kGridColumns; ++c) text += "," + kq::bench::GridCell(r + shift, c);
  }
  d[38] = d[34] + "," + text;
  d[4] = text;
  return d;
}

void BM_GridRebuildAlternating(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto first = ShiftedReplies(n, 0), second = ShiftedReplies(n, n);
  Grid g(first);
  bool other = false;
  for (auto _ : state) {
    other = !other;
    g.host->replies = other ? &second : &first;
    g.grid->SetPropertyList("");
    g.grid->LoadFromServer();
  }
  if (g.grid->RowCountShown() != n) state.SkipWithError("the grid lost rows");
  Items(state, n);
}

void BM_GridPeerApart(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto first = ShiftedReplies(n, 0), second = ShiftedReplies(n, n);
  MemoryHost host;
  QWidget window;
  kq::bench::peers::SpanGridPeer peer(&window);
  window.resize(820, 420);
  window.show();
  bool other = false;
  std::string columns, rows, chosen;
  for (auto _ : state) {
    other = !other;
    host.replies = other ? &second : &first;
    if (host.GetUSCdata("Parts", 34, columns) != 0 || host.GetUSCdata("Parts", 4, rows) != 0 ||
        host.GetUSCdata("Parts", 1, chosen) != 0 ||
        !peer.Rebuild(columns, std::move(rows), std::atoi(chosen.c_str())))
      state.SkipWithError("the peer could not read the replies");
  }
  if (peer.model().rowCount() != n) state.SkipWithError("the peer lost rows");
  Items(state, n);
}

// The floor of old: a QTreeWidget cleared and filled item by item.
void BM_GridPeerTreeWidget(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  kq::bench::TreeWidgetFloor floor(n);
  for (auto _ : state) floor.Fill();
  Items(state, n);
}

// ---- A list that hides invalid values: half of them turn invalid and
// valid again, each a load as the dialog hands the reply over.

void BM_ListHideHalf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string values, all, odd;
  for (int i = 1; i <= n; ++i) {
    const std::string name = bremox::widgets::QuoteForServer("V" + std::to_string(i));
    values += (i > 1 ? "," : "") + name + "," +
              bremox::widgets::QuoteForServer("Value number " + std::to_string(i));
    all += (i > 1 ? "," : "") + name;
    if (i % 2) odd += (odd.empty() ? "" : ",") + name;
  }
  QWidget body;
  body.resize(400, 300);
  body.show();
  bremox::widgets::TXLogical w(&body);
  w.SetDisplayMode(0);
  w.SetExcludeMode(bremox::widgets::kExcludeHide);
  w.SetGeometry(10, 10, 200, 150);
  w.SetEnabled(true);
  w.LoadValues(values, all);
  QApplication::processEvents();
  for (auto _ : state) {
    w.LoadValues(values, odd);
    QApplication::processEvents();
    w.LoadValues(values, all);
    QApplication::processEvents();
  }
  Items(state, n);
}

// ---- The refresh of a list or drop-down that hides invalid values, as the
// dialog runs it: the values loaded, sorted when they changed, and the chosen
// value set; half of them turn invalid and valid again, each a refresh. The
// chosen value stays valid throughout, or (ChoiceHides) is among those that
// turn invalid, and is chosen again once it is valid.

struct HideHalfReplies {
  HideHalfReplies(int n, bool choiceHides) {
    for (int i = 1; i <= n; ++i) {
      const std::string name = bremox::widgets::QuoteForServer("V" + std::to_string(i));
      values += (i > 1 ? "," : "") + name + "," +
                bremox::widgets::QuoteForServer("Value number " + std::to_string(i));
      all += (i > 1 ? "," : "") + name;
      if (i % 2) odd += (odd.empty() ? "" : ",") + name;
    }
    // The even values turn invalid.
    const int chosenValue = choiceHides ? n / 2 + n / 2 % 2 : n / 2 | 1;
    chosen = bremox::widgets::QuoteForServer("V" + std::to_string(chosenValue));
  }
  std::string values, all, odd, chosen;
};

// A logical widget in hide mode on a shown page, refreshed as the dialog
// refreshes it: the load, a sort when anything changed, the chosen value,
// and the events. `displayMode` 0 the list, 1 the drop-down.
class HidingLogical {
 public:
  HidingLogical(int displayMode, bool sortInvalid) {
    body_.resize(400, 300);
    body_.show();
    w = std::make_unique<bremox::widgets::TXLogical>(&body_);
    w->SetDisplayMode(displayMode);
    w->SetExcludeMode(bremox::widgets::kExcludeHide);
    w->SetSortInvalid(sortInvalid);
    w->SetGeometry(10, 10, 200, 150);
    w->SetEnabled(true);
  }
  void Refresh(const std::string& values, const std::string& valids, const std::string& chosen) {
    if (w->LoadValues(values, valids)) w->SortValues();
    w->SetSelectedValue(chosen, {});
    QApplication::processEvents();
  }

 private:
  QWidget body_;

 public:
  std::unique_ptr<bremox::widgets::TXLogical> w;
};

void RefreshHideHalf(benchmark::State& state, int displayMode, bool sortInvalid,
                     bool choiceHides = false) {
  const int n = static_cast<int>(state.range(0));
  const HideHalfReplies r(n, choiceHides);
  HidingLogical logical(displayMode, sortInvalid);
  logical.Refresh(r.values, r.all, r.chosen);
  for (auto _ : state) {
    logical.Refresh(r.values, r.odd, r.chosen);
    logical.Refresh(r.values, r.all, r.chosen);
  }
  if (logical.w->GetSelectedValue() != r.chosen) state.SkipWithError("the chosen value was lost");
  Items(state, n);
}

void BM_RefreshList(benchmark::State& state) {
  RefreshHideHalf(state, 0, true);
}
void BM_RefreshListUnsorted(benchmark::State& state) {
  RefreshHideHalf(state, 0, false);
}
void BM_RefreshDropDown(benchmark::State& state) {
  RefreshHideHalf(state, 1, true);
}
void BM_RefreshDropDownUnsorted(benchmark::State& state) {
  RefreshHideHalf(state, 1, false);
}
void BM_RefreshDropDownChoiceHides(benchmark::State& state) {
  RefreshHideHalf(state, 1, true, true);
}

// ---- The same refresh where the server drops every other value and the
// next refresh brings them back: the chosen value stays listed throughout.

void RefreshDropHalf(benchmark::State& state, int displayMode) {
  const int n = static_cast<int>(state.range(0));
  std::string values, halfValues, all, odd;
  for (int i = 1; i <= n; ++i) {
    const std::string name = bremox::widgets::QuoteForServer("V" + std::to_string(i));
    const std::string value =
        name + "," + bremox::widgets::QuoteForServer("Value number " + std::to_string(i));
    values += (i > 1 ? "," : "") + value;
    all += (i > 1 ? "," : "") + name;
    if (i % 2 == 0) continue;
    halfValues += (halfValues.empty() ? "" : ",") + value;
    odd += (odd.empty() ? "" : ",") + name;
  }
  const std::string chosen = bremox::widgets::QuoteForServer("V" + std::to_string(n / 2 | 1));
  HidingLogical logical(displayMode, true);
  logical.Refresh(values, all, chosen);
  for (auto _ : state) {
    logical.Refresh(halfValues, odd, chosen);
    logical.Refresh(values, all, chosen);
  }
  if (logical.w->GetSelectedValue() != chosen) state.SkipWithError("the chosen value was lost");
  Items(state, n);
}

void BM_RefreshListDropHalf(benchmark::State& state) {
  RefreshDropHalf(state, 0);
}
void BM_RefreshDropDownDropHalf(benchmark::State& state) {
  RefreshDropHalf(state, 1);
}

// The peer: a QListView over a QSortFilterProxyModel that leaves out the
// invalid rows of a plain model, fed the same replies: the valid values
// parsed and looked up as ours are, the proxy filtered and sorted again, and
// the chosen row made current and selected.
class ValidityModel : public QAbstractListModel {
 public:
  ValidityModel(const std::string& values, QObject* parent) : QAbstractListModel(parent) {
    for (size_t pos = 0; pos < values.size();) {
      const size_t before = pos;
      std::string name = bremox::widgets::ReadReplyStringAt(values, pos);
      std::string text = bremox::widgets::ReadReplyStringAt(values, pos);
      if (pos <= before) break;
      rows_.emplace(name, static_cast<int>(names.size()));
      names.push_back(std::move(name));
      texts.push_back(bremox::widgets::ToQString(text));
    }
    valid.assign(names.size(), true);
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(names.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return texts[static_cast<size_t>(index.row())];
    if (role == Qt::UserRole) return static_cast<bool>(valid[static_cast<size_t>(index.row())]);
    return {};
  }
  int RowOf(const std::string& name) const {
    auto it = rows_.find(name);
    return it == rows_.end() ? -1 : it->second;
  }
  std::vector<std::string> names;
  std::vector<QString> texts;
  std::vector<char> valid;

 private:
  std::unordered_map<std::string, int> rows_;
};

class ValidOnlyProxy : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  void Refilter() { invalidate(); }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex&) const override {
    return static_cast<const ValidityModel*>(sourceModel())->valid[static_cast<size_t>(row)];
  }
  bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
    return a.row() < b.row();
  }
};

void BM_RefreshPeerQt(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const HideHalfReplies r(n, false);
  QWidget body;
  body.resize(400, 300);
  body.show();
  ValidityModel model(r.values, nullptr);
  ValidOnlyProxy proxy;
  proxy.setSourceModel(&model);
  proxy.sort(0);
  QListView view(&body);
  view.setUniformItemSizes(true);
  view.setGeometry(10, 10, 200, 150);
  view.setModel(&proxy);
  view.show();
  const auto refresh = [&](const std::string& valids) {
    std::vector<std::string> v = bremox::widgets::ValueFields(valids);
    std::sort(v.begin(), v.end());
    for (size_t i = 0; i < model.names.size(); ++i)
      model.valid[i] = std::binary_search(v.begin(), v.end(), model.names[i]);
    proxy.Refilter();
    const std::vector<std::string> chosen = bremox::widgets::ValueFields(r.chosen);
    const QModelIndex at = proxy.mapFromSource(model.index(model.RowOf(chosen.at(0))));
    view.selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect);
    QApplication::processEvents();
  };
  refresh(r.all);
  for (auto _ : state) {
    refresh(r.odd);
    refresh(r.all);
  }
  Items(state, n);
}

// ---- The dialog: construction with the first show, against bare Qt, and
// the re-check after a commit.

// The bench dialog built on `host` and shown, its first refresh done (out of
// line, so that a profiler can take one build apart from the others).
[[gnu::noinline]] TXDialog* BuildAndShow(QWidget& host, const ServerLink& link) {
  auto* dialog = new TXDialog(&host, false, "", "", 1, "Bench1", "Bench", link);
  dialog->show();
  QApplication::processEvents();
  return dialog;
}

void BM_DialogConstruction(benchmark::State& state) {
  bremox::testing::FakeKqServer fake;
  fake.model().dialogs["Bench"] = {kq::bench::Description(fake.model(), state.range(0)), ""};
  ServerLink link = ServerLink::CreateByProgId();
  QWidget host;
  host.resize(2000, 2000);
  host.show();
  for (auto _ : state) {
    fake.model().calls.clear();
    TXDialog* dialog = BuildAndShow(host, link);
    state.PauseTiming();
    delete dialog;
    state.ResumeTiming();
  }
  Items(state, state.range(0));
}

// The same dialog built in bare Qt and shown (out of line, as BuildAndShow).
[[gnu::noinline]] QWidget* BuildBareAndShow(QWidget& host, int controls, bool asTheClient) {
  QWidget* frame = kq::bench::BuildBareDialog(&host, controls, asTheClient);
  QApplication::processEvents();
  return frame;
}

void BM_DialogBareQt(benchmark::State& state) {
  QWidget host;
  host.resize(2000, 2000);
  host.show();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    QWidget* frame = BuildBareAndShow(host, n, false);
    state.PauseTiming();
    delete frame;
    state.ResumeTiming();
  }
  Items(state, n);
}

// The same with the dialog's font and accessible names: a stronger peer.
void BM_DialogBareQtAsTheClient(benchmark::State& state) {
  QWidget host;
  host.resize(2000, 2000);
  host.show();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    QWidget* frame = BuildBareAndShow(host, n, true);
    state.PauseTiming();
    delete frame;
    state.ResumeTiming();
  }
  Items(state, n);
}

// One pass of the bare re-check (out of line, so that a profiler can take
// it apart from the building).
[[gnu::noinline]] void SetAgain(const std::vector<QListWidget*>& lists,
                                const std::vector<QRadioButton*>& radios,
                                const std::vector<QPushButton*>& buttons) {
  const auto name = [](QWidget* w, const QString& to) {
    if (w->accessibleName() != to) w->setAccessibleName(to);
  };
  for (QListWidget* l : lists) {
    for (int row = 0; row < l->count(); ++row) l->item(row)->setSelected(row == 0);
    l->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    l->setEnabled(true);
    name(l, l->accessibleName());
  }
  for (QRadioButton* r : radios) {
    r->setChecked(r->isChecked());
    r->setText(QStringLiteral("A"));
    r->setEnabled(true);
    name(r, QStringLiteral("A"));
  }
  for (QPushButton* b : buttons) {
    b->setText(QStringLiteral("Button"));
    b->setEnabled(true);
    name(b, QStringLiteral("Button"));
  }
}

// The passes after the first.
[[gnu::noinline]] void SetAgainTimed(const std::vector<QListWidget*>& lists,
                                     const std::vector<QRadioButton*>& radios,
                                     const std::vector<QPushButton*>& buttons) {
  SetAgain(lists, radios, buttons);
}

// The floor of a re-check: the bare dialog's widgets each set once more to
// the state they already show, as a hand-written Qt dialog refreshing from
// unchanged answers would: a list's choice and current row, a radio button's
// check and text, a button's text, and each one's enabled state and
// accessible name.
void BM_DialogRecheckBareQt(benchmark::State& state) {
  QWidget host;
  host.resize(2000, 2000);
  host.show();
  const int n = static_cast<int>(state.range(0));
  QWidget* frame = kq::bench::BuildBareDialog(&host, n, true);
  QApplication::processEvents();
  const QList<QWidget*> widgets = frame->findChildren<QWidget*>();
  std::vector<QListWidget*> lists;
  std::vector<QRadioButton*> radios;
  std::vector<QPushButton*> buttons;
  for (QWidget* w : widgets) {
    if (auto* l = qobject_cast<QListWidget*>(w)) lists.push_back(l);
    if (auto* r = qobject_cast<QRadioButton*>(w)) radios.push_back(r);
    if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == "Button") buttons.push_back(b);
  }
  // A first pass lays the lists' rows out, as the client's first re-check does.
  SetAgain(lists, radios, buttons);
  QApplication::processEvents();
  for (auto _ : state) SetAgainTimed(lists, radios, buttons);
  delete frame;
  Items(state, n);
}

// ---- The stronger peer of a re-check: a hand-written refresh of the same
// widgets that keeps what each control showed last and touches a widget only
// where its answer changed. A re-check that changes nothing reads each
// control's answers and its kept values, and no widget.

// A control's answers as a hand-written dialog holds them after asking: a
// list's chosen row, a radio button's check, a caption, the enabled state.
struct BareAnswer {
  int row = -1;
  bool checked = false;
  bool enabled = true;
  QString caption;
};

// What the refresh keeps of a control: its widget and what it shows.
struct KeptControl {
  enum Kind : uint8_t { kList, kRadio, kButton };
  QWidget* widget = nullptr;
  Kind kind = kButton;
  BareAnswer shown;
};

// Shows `a` on `k`'s widget where it differs from what `k` shows.
void ShowChanged(KeptControl& k, const BareAnswer& a) {
  BareAnswer& shown = k.shown;
  if (k.kind == KeptControl::kList && a.row != shown.row) {
    static_cast<QListWidget*>(k.widget)->setCurrentRow(a.row, QItemSelectionModel::ClearAndSelect);
    shown.row = a.row;
  }
  if (k.kind == KeptControl::kRadio && a.checked != shown.checked) {
    static_cast<QRadioButton*>(k.widget)->setChecked(a.checked);
    shown.checked = a.checked;
  }
  if (k.kind != KeptControl::kList && a.caption != shown.caption) {
    static_cast<QAbstractButton*>(k.widget)->setText(a.caption);
    k.widget->setAccessibleName(a.caption);
    shown.caption = a.caption;
  }
  if (a.enabled != shown.enabled) {
    k.widget->setEnabled(a.enabled);
    shown.enabled = a.enabled;
  }
}

// One refresh of every control (out of line, so that a profiler can take it
// apart from the building).
[[gnu::noinline]] void RefreshKept(std::vector<KeptControl>& kept,
                                   const std::vector<BareAnswer>& answers) {
  for (size_t i = 0; i < kept.size(); ++i) ShowChanged(kept[i], answers[i]);
}

// The refreshes after the first.
[[gnu::noinline]] void RefreshKeptTimed(std::vector<KeptControl>& kept,
                                        const std::vector<BareAnswer>& answers) {
  RefreshKept(kept, answers);
}

// The stronger floor of a re-check: the bare dialog (with the client's font
// and names) refreshed from answers that have not changed since the last
// refresh, which a hand-written dialog that kept them finds by comparing.
void BM_DialogRecheckBareQtKept(benchmark::State& state) {
  QWidget host;
  host.resize(2000, 2000);
  host.show();
  const int n = static_cast<int>(state.range(0));
  QWidget* frame = kq::bench::BuildBareDialog(&host, n, true);
  QApplication::processEvents();
  std::vector<KeptControl> kept;
  std::vector<BareAnswer> answers;
  for (QWidget* w : frame->findChildren<QWidget*>()) {
    KeptControl k;
    k.widget = w;
    BareAnswer a;
    if (qobject_cast<QListWidget*>(w)) {
      k.kind = KeptControl::kList;
      a.row = 0;
    } else if (auto* r = qobject_cast<QRadioButton*>(w)) {
      k.kind = KeptControl::kRadio;
      a.caption = r->text();
    } else if (auto* b = qobject_cast<QPushButton*>(w); b && b->text() == "Button") {
      a.caption = b->text();
    } else {
      continue;
    }
    // Nothing is shown yet: the first refresh shows every answer.
    k.shown.row = -2;
    k.shown.enabled = !a.enabled;
    kept.push_back(std::move(k));
    answers.push_back(std::move(a));
  }
  RefreshKept(kept, answers);
  QApplication::processEvents();
  // The answers come again, each held anew as the dialog asked for it.
  for (BareAnswer& a : answers) a.caption = QString(a.caption.constData(), a.caption.size());
  for (auto _ : state) RefreshKeptTimed(kept, answers);
  for (const KeptControl& k : kept)
    if (k.kind == KeptControl::kList && static_cast<QListWidget*>(k.widget)->currentRow() != 0)
      state.SkipWithError("a list lost its choice");
  delete frame;
  Items(state, n);
}

// ---- The re-check after a commit, against an engine whose side costs the
// same at every size, and the engine's side alone.

using kq::platform::DISPID;
using kq::platform::DispParams;
using kq::platform::ExcepInfo;
using kq::platform::HRESULT;
using kq::platform::Ref;
using kq::platform::Variant;

// The fake engine's answers kept by the call's inputs: the first call of a
// kind asks the fake; later ones find it next in the order of the last pass,
// or else a hash of the inputs away. The fake looks
// items up by name in ordered maps and records every call, which grows with
// the dialog and is not the client's cost. The in-out arguments' incoming
// values are not part of a call's inputs, but for ExpandEmbeddedString, which
// reads its text.
class KeptAnswers : public kq::platform::RefCounted<kq::platform::IDispatch> {
 public:
  struct Call {
    DISPID id;
    uint16_t flags;
    std::vector<Variant> args;  // by-reference ones by their value at the call
    std::vector<bool> byRef;
    std::vector<DISPID> namedArgs;
  };

  explicit KeptAnswers(Ref<kq::platform::IDispatch> engine) : engine_(std::move(engine)) {
    expandId_ = IdOf(u"ExpandEmbeddedString");
    statusId_ = IdOf(u"SetSelectionStatusData");
  }

  HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, uint32_t lcid,
                        DISPID* ids) override {
    return engine_->GetIDsOfNames(names, count, lcid, ids);
  }

  HRESULT Invoke(DISPID id, uint32_t lcid, uint16_t flags, DispParams& params, Variant* result,
                 ExcepInfo* excep, uint32_t* argErr) override {
    if (recording_) Record(id, flags, params);
    // The status text is kept by the engine and answers nothing.
    if (id == statusId_) return kq::platform::S_OK;
    key_.clear();
    Append(id);
    Append(flags);
    for (const Variant& a : params.args) AppendArg(a, id == expandId_);
    // A pass makes the same calls in the same order as the one before: the
    // answer is the next in that order, found without a lookup, when its
    // inputs hash the same.
    const size_t hash = std::hash<std::string>()(key_);
    Answer* answer = nullptr;
    if (next_ < order_.size() && order_[next_].hash == hash) answer = order_[next_].answer;
    if (!answer) answer = &Find(id, lcid, flags, params, argErr);
    if (next_ < order_.size())
      order_[next_] = {hash, answer};
    else
      order_.push_back({hash, answer});
    ++next_;
    for (const auto& [i, out] : answer->outs) kq::platform::AssignByRef(params.args[i], out);
    const Answer& a = *answer;
    if (result) *result = a.result;
    if (excep && a.hr == kq::platform::DISP_E_EXCEPTION) *excep = a.excep;
    return a.hr;
  }

  // A pass begins: its calls are looked for in the order of the last.
  void Rewind() { next_ = 0; }
  // The calls made between StartRecording and StopRecording.
  void StartRecording() {
    recorded_.clear();
    recording_ = true;
  }
  std::vector<Call> StopRecording() {
    recording_ = false;
    return std::move(recorded_);
  }
  // Calls the fake answered: after the first re-check, none.
  uint64_t asked() const { return asked_; }

 private:
  struct Answer {
    HRESULT hr = kq::platform::S_OK;
    Variant result;
    ExcepInfo excep;
    std::vector<std::pair<size_t, Variant>> outs;
  };

  // The answer kept for the inputs in key_, asked of the fake the first time.
  Answer& Find(DISPID id, uint32_t lcid, uint16_t flags, DispParams& params, uint32_t* argErr) {
    auto kept = answers_.find(key_);
    if (kept != answers_.end()) return kept->second;
    ++asked_;
    Answer a;
    a.hr = engine_->Invoke(id, lcid, flags, params, &a.result, &a.excep, argErr);
    for (size_t i = 0; i < params.args.size(); ++i) {
      if (!params.args[i].IsByRef()) continue;
      Variant out;
      kq::platform::VariantCopyInd(out, params.args[i]);
      a.outs.emplace_back(i, std::move(out));
    }
    return answers_.emplace(key_, std::move(a)).first->second;
  }

  DISPID IdOf(std::u16string name) {
    DISPID id = kq::platform::DISPID_UNKNOWN;
    engine_->GetIDsOfNames(&name, 1, kq::platform::LOCALE_SYSTEM_DEFAULT, &id);
    return id;
  }
  template <typename T>
  void Append(T v) {
    key_.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void AppendText(const std::u16string& s) {
    Append(s.size());
    key_.append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
  }
  void AppendArg(const Variant& a, bool readsRef) {
    using namespace kq::platform;
    if (a.IsByRef() && !readsRef) {
      key_ += 'R';
      return;
    }
    if (a.vt() == (VT_BYREF | VT_VARIANT))
      return AppendArg(*static_cast<Variant*>(a.byref()), true);
    const VARTYPE base = a.vt() & VT_TYPEMASK;
    Append(base);
    if (a.vt() == (VT_BYREF | VT_BSTR)) return AppendText(*static_cast<std::u16string*>(a.byref()));
    Variant v;
    if (a.IsByRef()) VariantCopyInd(v, a);
    const Variant& value = a.IsByRef() ? v : a;
    switch (base) {
      case VT_BSTR:
        return AppendText(value.text());
      case VT_I2:
      case VT_BOOL:
        return Append(value.int16());
      case VT_I4:
      case VT_ERROR:
        return Append(value.int32());
      case VT_R8:
      case VT_DATE:
        return Append(value.dbl());
      case VT_CY:
        return Append(value.currency());
      default:
        return;
    }
  }
  void Record(DISPID id, uint16_t flags, const DispParams& params) {
    Call c{id, flags, {}, {}, params.namedArgs};
    for (const Variant& a : params.args) {
      Variant v;
      kq::platform::VariantCopyInd(v, a);
      c.args.push_back(std::move(v));
      c.byRef.push_back(a.IsByRef());
    }
    recorded_.push_back(std::move(c));
  }

  Ref<kq::platform::IDispatch> engine_;
  DISPID expandId_, statusId_;
  std::string key_;
  std::unordered_map<std::string, Answer> answers_;
  struct InOrder {
    size_t hash;
    Answer* answer;  // the map's nodes stay where they are
  };
  std::vector<InOrder> order_;
  size_t next_ = 0;
  uint64_t asked_ = 0;
  bool recording_ = false;
  std::vector<Call> recorded_;
};

// A dialog of `controls` controls on the kept answers, re-checked once so
// that every answer a re-check asks for is kept.
struct RecheckedDialog {
  explicit RecheckedDialog(int controls) {
    fake.model().dialogs["Bench"] = {kq::bench::Description(fake.model(), controls), ""};
    kept = new KeptAnswers(ServerLink::CreateByProgId().object());
    ServerLink link{Ref<kq::platform::IDispatch>(kept)};
    host.resize(2000, 2000);
    dialog = new TXDialog(&host, false, "", "", 1, "Bench1", "Bench", link);
    dialog->show();
    QApplication::processEvents();
    dialog->RecheckDialog();
    kept->Rewind();
    dialog->RecheckDialog();  // the order of a re-check's calls
  }
  ~RecheckedDialog() { delete dialog; }

  // The calls one re-check makes, in their order.
  std::vector<KeptAnswers::Call> RecordCalls() {
    kept->StartRecording();
    kept->Rewind();
    dialog->RecheckDialog();
    return kept->StopRecording();
  }

  bremox::testing::FakeKqServer fake;
  KeptAnswers* kept;  // held by the dialog's link
  QWidget host;
  TXDialog* dialog;
};

void BM_DialogRecheck(benchmark::State& state) {
  RecheckedDialog d(static_cast<int>(state.range(0)));
  const uint64_t asked = d.kept->asked();
  for (auto _ : state) {
    d.kept->Rewind();
    d.dialog->RecheckDialog();
  }
  if (d.kept->asked() != asked) state.SkipWithError("a re-check asked what the first did not");
  Items(state, state.range(0));
}

// One re-check's calls made again, in their order (out of line, so that a
// profiler can take them apart from the setup).
[[gnu::noinline]] void ReplayCalls(KeptAnswers& kept, const std::vector<KeptAnswers::Call>& calls) {
  kept.Rewind();
  std::vector<Variant> held;
  for (const KeptAnswers::Call& c : calls) {
    held = c.args;
    DispParams params;
    params.namedArgs = c.namedArgs;
    params.args.reserve(held.size());
    for (size_t i = 0; i < held.size(); ++i)
      params.args.push_back(c.byRef[i] ? Variant::RefVariant(&held[i]) : held[i]);
    Variant result;
    ExcepInfo excep;
    uint32_t argErr = 0;
    kept.Invoke(c.id, 0, c.flags, params, &result, &excep, &argErr);
  }
}

// The same calls with the same arguments, made straight to the same engine:
// what of the re-check is the engine's side.
void BM_DialogRecheckCalls(benchmark::State& state) {
  RecheckedDialog d(static_cast<int>(state.range(0)));
  const std::vector<KeptAnswers::Call> calls = d.RecordCalls();
  const uint64_t asked = d.kept->asked();
  for (auto _ : state) ReplayCalls(*d.kept, calls);
  if (d.kept->asked() != asked) state.SkipWithError("the calls asked what the re-check did not");
  state.counters["calls"] = static_cast<double>(calls.size());
  Items(state, state.range(0));
}

// ---- The fair peer of a re-check: a hand-written refresh over the same
// engine. The engine's calls are part of every refresh (the dialog re-reads
// each widget's answers from them), so this peer makes the re-check's calls
// with the same arguments, each argument made for its call once as a caller
// holding the values would, and compares every answer (result and out
// arguments) with the one it kept from the refresh before. A widget would be
// touched only where an answer changed; in these passes none does.

// Whether two answers are the same value of the same type.
bool SameAnswer(const Variant& a, const Variant& b) {
  using namespace kq::platform;
  if (a.vt() != b.vt()) return false;
  switch (a.vt()) {
    case VT_BSTR:
      return a.text() == b.text();
    case VT_I2:
    case VT_BOOL:
      return a.int16() == b.int16();
    case VT_I4:
    case VT_ERROR:
      return a.int32() == b.int32();
    case VT_R8:
    case VT_DATE:
      return a.dbl() == b.dbl();
    case VT_CY:
      return a.currency() == b.currency();
    case VT_EMPTY:
    case VT_NULL:
      return true;
    default:
      return false;  // objects are asked again every time
  }
}

// What the hand-written refresh keeps of a call's last answer.
struct KeptAnswer {
  bool held = false;  // set by the first refresh
  HRESULT hr = kq::platform::S_OK;
  Variant result;
  std::vector<Variant> outs;  // by argument, empty where passed by value
};

// One refresh: every call made and its answer compared with the kept one,
// which changed answers replace. Gives the number of calls whose answer
// changed (out of line, so that a profiler can take it apart from the setup).
[[gnu::noinline]] size_t AskAndCompare(KeptAnswers& engine,
                                       const std::vector<KeptAnswers::Call>& calls,
                                       std::vector<KeptAnswer>& kept) {
  engine.Rewind();
  size_t changed = 0;
  DispParams params;
  std::vector<Variant> outs;
  for (size_t k = 0; k < calls.size(); ++k) {
    const KeptAnswers::Call& c = calls[k];
    KeptAnswer& last = kept[k];
    const size_t n = c.args.size();
    outs.resize(n);  // no growth below: the references stay valid
    params.args.clear();
    params.namedArgs = c.namedArgs;
    for (size_t i = 0; i < n; ++i) {
      if (c.byRef[i]) {
        outs[i] = c.args[i];
        params.args.push_back(Variant::RefVariant(&outs[i]));
      } else {
        params.args.push_back(c.args[i]);
      }
    }
    Variant result;
    ExcepInfo excep;
    uint32_t argErr = 0;
    const HRESULT hr = engine.Invoke(c.id, 0, c.flags, params, &result, &excep, &argErr);
    bool same =
        last.held && hr == last.hr && SameAnswer(result, last.result) && last.outs.size() == n;
    for (size_t i = 0; same && i < n; ++i) same = !c.byRef[i] || SameAnswer(outs[i], last.outs[i]);
    if (same) continue;
    ++changed;
    last.held = true;
    last.hr = hr;
    last.result = std::move(result);
    last.outs.assign(n, Variant());
    for (size_t i = 0; i < n; ++i)
      if (c.byRef[i]) last.outs[i] = std::move(outs[i]);
  }
  return changed;
}

void BM_DialogRecheckCallsKept(benchmark::State& state) {
  RecheckedDialog d(static_cast<int>(state.range(0)));
  const std::vector<KeptAnswers::Call> calls = d.RecordCalls();
  const uint64_t asked = d.kept->asked();
  std::vector<KeptAnswer> kept(calls.size());
  // The first refresh keeps every answer.
  if (AskAndCompare(*d.kept, calls, kept) != calls.size())
    state.SkipWithError("a first refresh found an answer it had kept");
  size_t changed = 0;
  for (auto _ : state) changed += AskAndCompare(*d.kept, calls, kept);
  if (changed != 0) state.SkipWithError("an answer changed between refreshes");
  if (d.kept->asked() != asked) state.SkipWithError("the calls asked what the re-check did not");
  Items(state, state.range(0));
}

// ---- The control's heap over many runs of the whole example, against the
// real engine, in reload mode (one control, the application loaded again
// for each run): the bytes the process holds after each number of runs,
// counted exactly (tests/support/heap_in_use.h), and the growth a run. Flat
// is 0. The heap is read while the next run waits at its first dialog, with
// Qt's thread pool kept whole (tests/support/started_thread_pool.h).

// Message boxes (the price) answered at once by their default button.
class QuietNotifier : public bremox::control::ClientNotifier {
 public:
  int MessageBox(std::string_view, std::string_view, uint32_t flags) override {
    return kq::platform::DefaultAnswer(flags);
  }
  void Beep() override {}
};

struct HeapRow {
  long long runs = 0;
  double before = 0, after = 0, perRun = 0;
};
std::vector<HeapRow>& HeapRows() {
  static std::vector<HeapRow> rows;
  return rows;
}

void BM_ControlHeapOverRuns(benchmark::State& state) {
  // The smoke pass of the test command only shows that it runs.
  const int runs = std::getenv("KQ_BENCH_MIN_TIME") ? 2 : static_cast<int>(state.range(0));
  QTemporaryDir dir;
  const QByteArray registry = qgetenv("KQ_REGISTRY");
  qputenv("KQ_REGISTRY", (dir.path() + "/registry.ini").toUtf8());
  kq::platform::RegisterServerLibrary(KQ_SERVER_LIBRARY);
  const std::string file = dir.path().toStdString() + "/example.kqa";
  // Every dialog of the example, the price message and the parts list; its
  // obligatory answers given beforehand, the delivery date typed.
  const std::string agenda = std::string(
                                 "@ASSIGN Brakes = 'Rim brakes'\r\n@ASSIGN FrameColour = 'Red'\r\n"
                                 "@ASSIGN Distance = 125\r\n") +
                             kq::testing::kExampleMainAgenda;
  if (!kq::testing::ExampleApplication(agenda.c_str()).WriteFile(file)) {
    state.SkipWithError("the example could not be written");
    return;
  }
  QuietNotifier notifier;
  kq::platform::SetNotifier(&notifier);
  const bremox::testing::StartedThreadPool pool;
  HeapRow row;
  row.runs = runs;
  for (auto _ : state) {
    bremox::control::TActiveKqClient control;
    control.resize(800, 600);
    control.setRestart(true);
    control.SetFileName(file);
    int done = 0;
    QObject::connect(&control, &bremox::control::TActiveKqClient::OnDone, &control,
                     [&] { ++done; });
    control.show();
    const auto until = [](auto condition, int ms) {
      QElapsedTimer timer;
      timer.start();
      while (!condition() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      return condition();
    };
    const auto shownDialog = [&]() -> TXDialog* {
      for (auto* d : control.page()->findChildren<TXDialog*>())
        if (d->isVisible() && d->isEnabled()) return d;
      return nullptr;
    };
    const auto shownReport = [&]() -> bremox::control::TReportWindow* {
      bremox::control::TInference* run = control.runObject();
      bremox::control::TReportWindow* r = run ? run->runner()->reportWindow() : nullptr;
      return r && r->isVisible() ? r : nullptr;
    };
    // One run to its end, then Restart up to the next run's first dialog.
    const auto oneRun = [&](int n) {
      for (int step = 0; step < 20 && done < n; ++step) {
        until([&] { return done >= n || shownDialog() || shownReport(); }, 10000);
        if (TXDialog* d = shownDialog()) {
          if (auto* grid = d->findChild<TXUSC*>()) {
            until([&] { return grid->RowCountShown() > 0; }, 10000);
            int r = 0;
            while (r < grid->RowCountShown() && grid->RowText(r, 0) != "Chain") ++r;
            if (r < grid->RowCountShown()) {
              QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->RowRect(r).center());
              until([] { return false; }, 50);
              if (!(d = shownDialog())) continue;
            }
          }
          if (d->name() == "When")
            if (auto* date = d->findChild<bremox::widgets::TXDateEdit*>()) {
              date->setFocus();
              QTest::keyClicks(date, "24/07/2096");
            }
          d->okButton()->click();
        } else if (bremox::control::TReportWindow* r = shownReport()) {
          r->defaultButton()->click();
        }
        until([] { return false; }, 20);
      }
      if (done < n) return false;
      until([] { return false; }, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      control.restartButton()->click();
      if (!until([&] { return shownDialog() != nullptr; }, 10000)) return false;
      until([] { return false; }, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      return true;
    };
    const int warmUp = 10;
    int n = 0;
    bool ok = true;
    for (; ok && n < warmUp; ++n) ok = oneRun(n + 1);
    row.before = static_cast<double>(HeapInUse());
    for (; ok && n < warmUp + runs; ++n) ok = oneRun(n + 1);
    row.after = static_cast<double>(HeapInUse());
    if (!ok) state.SkipWithError("a run of the example did not end");
  }
  kq::platform::SetNotifier(nullptr);
  if (registry.isNull())
    qunsetenv("KQ_REGISTRY");
  else
    qputenv("KQ_REGISTRY", registry);
  row.perRun = (row.after - row.before) / runs;
  state.counters["heap_per_run"] = row.perRun;
  HeapRows().push_back(row);
}

BENCHMARK(BM_GridShrink)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRebuild)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRebuildHidden)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPeerTreeView)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPeerSpans)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRebuildAlternating)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPeerApart)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridPeerTreeWidget)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListHideHalf)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshList)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshListUnsorted)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshDropDown)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshDropDownUnsorted)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshDropDownChoiceHides)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshListDropHalf)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshDropDownDropHalf)
    ->Arg(500)
    ->Arg(5000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshPeerQt)->Arg(500)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogConstruction)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogBareQt)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogBareQtAsTheClient)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogRecheck)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogRecheckCalls)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogRecheckCallsKept)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogRecheckBareQt)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DialogRecheckBareQtKept)->Arg(50)->Arg(500)->Arg(5000)->Unit(benchmark::kMillisecond);

// Each size once: a thousand runs of the example take a while.
BENCHMARK(BM_ControlHeapOverRuns)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Iterations(1)
    ->Repetitions(1)
    ->Unit(benchmark::kSecond);

// Prints, after the console's lines, the growth table and each piece of work
// against its peers, every ratio with its spread over the repetitions.
class GrowthReporter : public kq::bench::RatioReporter {
 public:
  // The control's heap over runs of the whole example: what it held after
  // the warm-up and after the runs, and the growth a run.
  static void PrintControlHeap() {
    if (HeapRows().empty()) return;
    std::printf("\nControl heap over runs of the whole example (bytes; flat is 0)\n");
    std::printf("%-8s %14s %14s %14s\n", "runs", "before", "after", "a run");
    std::vector<HeapRow> rows = HeapRows();
    std::sort(rows.begin(), rows.end(),
              [](const HeapRow& a, const HeapRow& b) { return a.runs < b.runs; });
    for (const HeapRow& r : rows)
      std::printf("%-8lld %14.0f %14.0f %+14.1f\n", r.runs, r.before, r.after, r.perRun);
  }

  void Finalize() override {
    RatioReporter::Finalize();
    PrintGrowth("Growth");
    PrintControlHeap();
    PrintPeer("BM_DialogConstruction", "BM_DialogBareQt");
    PrintPeer("BM_DialogConstruction", "BM_DialogBareQtAsTheClient");
    PrintPeer("BM_GridRebuild", "BM_GridPeerSpans");
    PrintPeer("BM_GridRebuild", "BM_GridPeerTreeView");
    PrintPeer("BM_GridRebuild", "BM_GridPeerTreeWidget");
    PrintPeer("BM_GridRebuildAlternating", "BM_GridPeerApart");
    PrintLess("BM_DialogRecheck", "BM_DialogRecheckCalls");
    PrintPeer("BM_DialogRecheck", "BM_DialogRecheckBareQt");
    PrintPeer("BM_DialogRecheck", "BM_DialogRecheckBareQtKept");
    PrintPeer("BM_DialogRecheck", "BM_DialogRecheckCallsKept");
    PrintLessPeer("BM_DialogRecheck", "BM_DialogRecheckCalls", "BM_DialogRecheckBareQtKept");
    PrintPeer("BM_RefreshList", "BM_RefreshPeerQt");
    PrintPeer("BM_RefreshListUnsorted", "BM_RefreshPeerQt");
    PrintPeer("BM_RefreshDropDown", "BM_RefreshPeerQt");
    PrintPeer("BM_RefreshDropDownUnsorted", "BM_RefreshPeerQt");
    PrintPeer("BM_RefreshDropDownChoiceHides", "BM_RefreshPeerQt");
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Interleaved repetitions unless the caller says otherwise.
  kq::bench::BenchArguments args(argc, argv);
  if (!args.ok) return 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(args.count, args.args.data());
  GrowthReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  qDeleteAll(QApplication::topLevelWidgets());
  reporter.PrintFailures();
  return reporter.failed().empty() ? 0 : 1;
}
