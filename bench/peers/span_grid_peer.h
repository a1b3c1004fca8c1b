// A peer of the object grid's rebuild written apart from the grid and from
// the growth benchmark's own peers: a QTreeView over a table model that keeps
// the rows reply as it came, one byte buffer with each cell a span into it,
// turns a cell into a QString only when the view asks for it, and sizes each
// column by its longest cell (in bytes, the caption included) as the grid
// does. Every row is taken as valid, nothing is sorted, one row is chosen.
#pragma once

#include <QAbstractTableModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace kq::bench::peers {

class SpanGridModel : public QAbstractTableModel {
 public:
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || columns_ == 0 ? 0 : static_cast<int>(cells_.size() / columns_);
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    return Text(Cell(index.row(), index.column()));
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return captions_.value(section);
  }

  // The column reply ("count,name,caption,...") and the rows reply
  // ("count,validity,cell,...,validity,cell,..."), the rows taken over.
  bool Load(const std::string& columnReply, std::string&& rowReply) {
    std::vector<std::string_view> heads;
    Split(columnReply, heads);
    if (heads.empty()) return false;
    const size_t columns = static_cast<size_t>(std::stoi(std::string(heads[0])));
    if (heads.size() < 1 + 2 * columns) return false;
    QStringList captions;
    for (size_t c = 0; c < columns; ++c) captions << Text(Unquote(heads[2 + 2 * c]));
    beginResetModel();
    bytes_ = std::move(rowReply);
    cells_.clear();
    columns_ = columns;
    captions_ = captions;
    // The count, then per row its validity and its cells, read in one pass.
    const char* const begin = bytes_.data();
    const char* const end = begin + bytes_.size();
    const char* p = begin;
    auto next = [&](std::string_view& field) {
      if (p > end) return false;
      const char* comma = static_cast<const char*>(std::memchr(p, ',', size_t(end - p)));
      const char* stop = comma ? comma : end;
      field = std::string_view(p, size_t(stop - p));
      p = stop + 1;
      return true;
    };
    std::string_view field;
    const size_t rows =
        next(field) ? static_cast<size_t>(std::atoi(std::string(field).c_str())) : 0;
    cells_.reserve(rows * columns);
    for (size_t r = 0; r < rows; ++r) {
      if (!next(field)) break;  // the validity: every row is valid here
      for (size_t c = 0; c < columns && next(field); ++c) {
        field = Unquote(field);  // the engine quotes texts
        cells_.push_back(
            {static_cast<uint32_t>(field.data() - begin), static_cast<uint32_t>(field.size())});
      }
    }
    endResetModel();
    return true;
  }

  // The row whose cell of `column` is longest, or -1.
  int LongestRow(int column) const {
    int best = -1;
    uint32_t most = 0;
    for (size_t r = 0, rows = static_cast<size_t>(rowCount()); r < rows; ++r) {
      const uint32_t size = cells_[r * columns_ + static_cast<size_t>(column)].size;
      if (best < 0 || size > most) {
        best = static_cast<int>(r);
        most = size;
      }
    }
    return best;
  }

 private:
  struct Span {
    uint32_t at, size;
  };
  std::string_view Cell(int row, int column) const {
    const Span& s = cells_[static_cast<size_t>(row) * columns_ + static_cast<size_t>(column)];
    return std::string_view(bytes_).substr(s.at, s.size);
  }
  static QString Text(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  }
  static std::string_view Unquote(std::string_view text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
      return text.substr(1, text.size() - 2);
    return text;
  }
  // Comma-separated fields (the replies here quote no comma).
  static void Split(std::string_view text, std::vector<std::string_view>& out) {
    size_t from = 0;
    for (;;) {
      const size_t comma = text.find(',', from);
      out.push_back(text.substr(from, comma == std::string_view::npos ? comma : comma - from));
      if (comma == std::string_view::npos) return;
      from = comma + 1;
    }
  }

  std::string bytes_;
  std::vector<Span> cells_;
  size_t columns_ = 0;
  QStringList captions_;
};

// The view: built once; each Rebuild loads a reply, sizes the columns and
// chooses a row.
class SpanGridPeer {
 public:
  explicit SpanGridPeer(QWidget* parent) : view_(new QTreeView(parent)) {
    view_->setModel(&model_);
    view_->setRootIsDecorated(false);
    view_->setUniformRowHeights(true);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setGeometry(0, 0, 800, 400);
  }

  bool Rebuild(const std::string& columnReply, std::string rowReply, int chosen) {
    if (!model_.Load(columnReply, std::move(rowReply))) return false;
    const QFontMetrics metrics(view_->font());
    for (int c = 0; c < model_.columnCount(); ++c) {
      const int row = model_.LongestRow(c);
      const QString text =
          row < 0 ? QString() : model_.data(model_.index(row, c), Qt::DisplayRole).toString();
      const QString caption = model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      const QString& wide = caption.size() > text.size() ? caption : text;
      view_->setColumnWidth(c, metrics.horizontalAdvance(wide) + 12);
    }
    if (chosen >= 0 && chosen < model_.rowCount())
      view_->selectionModel()->setCurrentIndex(
          model_.index(chosen, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
  }

  const SpanGridModel& model() const { return model_; }
  QTreeView* view() const { return view_; }

 private:
  SpanGridModel model_;
  QTreeView* view_;
};

}  // namespace kq::bench::peers
