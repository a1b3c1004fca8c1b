// The object grid's rows as a Qt item model: every row the grid holds, in
// list order, with its server row number and validity letter as data roles;
// a proxy that leaves out the rows hidden as invalid; and the delegate that
// colours a row by its validity and lets the style draw it. The grid keeps
// the server rules; the model keeps the rows, and the rows hidden as invalid
// stay in it, only the proxy leaves them out.
//
// The model holds exactly the server's rows: one row for each row number
// from 0 to size() - 1, hidden or not, in list order. Every change keeps it
// so, and the model keeps the one map from a row number to its row; the
// shown rows and what a click sends both go through it.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/widgets/row_filter_proxy.h"

namespace bremox::widgets {

// The server's row number (0-based) of a row.
inline constexpr int kRoleRowNumber = Qt::UserRole;
// The validity letter of a row: 'V' valid, 'I' invalid, '?' not arrived.
inline constexpr int kRoleValidity = Qt::UserRole + 1;

// The texts of every row by row number and column, as the engine sent them
// (Windows-1252, one character a byte): a cell read as it stands in the
// load's reply is a span into that reply, which the texts keep, and any
// other (an unquoted cell, an edit) is appended to a buffer of their own. A
// load of many rows then copies no cell, and a cell becomes a QString only
// when a view asks for it. The bytes an edit leaves behind in the own buffer
// are dropped once they outweigh the rest.
class TUSCTexts {
 public:
  // The most text one load may bring: the cells of two loads, and what
  // edits leave behind, then stay within 32-bit offsets.
  static constexpr size_t kMaxLoad = size_t{1} << 29;

  // No rows, `columns` cells a row from now on; room for `rows` rows and
  // `bytes` of own text; cells may be spans into `reply`. The memory of
  // earlier rows is kept for the new ones.
  void Reset(int columns, size_t rows = 0, size_t bytes = 0,
             std::shared_ptr<const std::string> reply = nullptr);
  int columns() const { return columns_; }
  // Adds rows numbered on from the last up to `count`, each cell empty or
  // "unknown"; drops the rows numbered `count` and above.
  void Grow(int count, bool unknown);
  void Shrink(int count);
  std::string_view Get(int32_t number, int column) const {
    if (number < 0 || column < 0 || column >= columns_) return {};
    const size_t i =
        static_cast<size_t>(number) * static_cast<size_t>(columns_) + static_cast<size_t>(column);
    if (i >= spans_.size()) return {};
    const Span s = spans_[i];
    if (s.size == kUnknown) return kUnknownText;
    if (s.at & kInReply) return reply_.substr(s.at & ~kInReply, s.size);
    return std::string_view(bytes_).substr(s.at, s.size);
  }
  // False when the cell already holds `text`.
  bool Set(int32_t number, int column, std::string_view text);
  // Fills a cell still empty since Reset or Grow, within one load's text:
  // text that lies in the reply is pointed at, any other copied.
  void Fill(int32_t number, int column, std::string_view text) {
    Span& span = *SpanOf(number, column);
    span.size = static_cast<uint32_t>(text.size());
    if (std::less_equal<>()(reply_.data(), text.data()) &&
        std::less_equal<>()(text.data() + text.size(), reply_.data() + reply_.size())) {
      span.at = static_cast<uint32_t>(text.data() - reply_.data()) | kInReply;
      return;
    }
    span.at = static_cast<uint32_t>(bytes_.size());
    bytes_.append(text);
  }
  // The length of a cell's text, in bytes and characters alike.
  size_t Size(int32_t number, int column) const {
    const Span s = spans_[static_cast<size_t>(number) * static_cast<size_t>(columns_) +
                          static_cast<size_t>(column)];
    return s.size == kUnknown ? kUnknownText.size() : s.size;
  }

 private:
  struct Span {
    uint32_t at = 0, size = 0;
  };
  static constexpr uint32_t kUnknown = UINT32_MAX;  // a size: the text "unknown"
  // An offset's top bit: the span lies in the reply (loads are far shorter).
  static constexpr uint32_t kInReply = uint32_t{1} << 31;
  static constexpr std::string_view kUnknownText = "unknown";
  Span* SpanOf(int32_t number, int column) {
    return &spans_[static_cast<size_t>(number) * static_cast<size_t>(columns_) +
                   static_cast<size_t>(column)];
  }
  void Compact();

  int columns_ = 1;
  std::shared_ptr<const std::string> kept_;  // the reply the spans point into
  std::string_view reply_;                   // its bytes
  std::string bytes_;
  std::vector<Span> spans_;  // columns_ a row, by row number
  size_t dropped_ = 0;       // bytes no cell uses any longer
};

struct TUSCRow {
  int32_t number = 0;
  char prefix = '?';
  // While hidden as invalid: the list position the row had then, and the
  // order in which the rows were hidden (they come back in that order).
  bool hidden = false;
  int home = 0;
  int64_t hiddenOrder = 0;
  // Sort keys, set before each sort.
  bool invalidGroup = false, keyed = false, readable = false, textKey = false;
  double value = 0;
  QString sortText;
};

class TUSCRowModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  // Every row's flags, as a table model gives them.
  static constexpr Qt::ItemFlags kRowFlags =
      Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;

  explicit TUSCRowModel(QObject* parent) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? kRowFlags : Qt::NoItemFlags;
  }

  int size() const { return static_cast<int>(rows_.size()); }
  TUSCRow& at(int row) { return rows_[static_cast<size_t>(row)]; }
  const TUSCRow& at(int row) const { return rows_[static_cast<size_t>(row)]; }
  QString caption(int column) const;
  // A cell's text as the engine sent it, and as the views show it.
  std::string_view TextBytes(int row, int column) const {
    return row >= 0 && row < size() ? texts_.Get(at(row).number, column) : std::string_view();
  }
  QString Text(int row, int column) const;
  // The length of a cell's text; `row` and `column` must exist.
  size_t TextSize(int row, int column) const { return texts_.Size(at(row).number, column); }
  // Changes a cell's text in place, told through Changed(); false when it
  // already held `text`.
  bool SetText(int row, int column, std::string_view text);

  // Replaces columns and rows at once with `count` rows numbered 0 up in
  // that order, their cells empty, which `fill` then fills (letters and
  // texts), by row number. A grid has at least one column. The rows are
  // filled where the old ones were, so a reload of many rows reuses their
  // memory; the texts keep `reply`, and cells read from it point into it.
  void Reset(const QStringList& captions, const std::vector<bool>& rightAligned, int count,
             std::shared_ptr<const std::string> reply,
             const std::function<void(std::vector<TUSCRow>&, TUSCTexts&)>& fill);
  // Makes the rows those of a server with `count` rows: placeholder rows
  // (letter '?', every text "unknown") for the numbers it lacks, appended;
  // the rows numbered `count` and above dropped, hidden or not. False when
  // nothing changed.
  bool Resize(int count);
  // The row that carries server row `number`, -1 none.
  int RowOfNumber(int32_t number) const {
    return number >= 0 && number < size() ? rowOf_[static_cast<size_t>(number)] : -1;
  }
  // Puts the rows in the order of `order` (old row numbers, each once); the
  // views keep their selection and current row on the same rows.
  void Reorder(const std::vector<int>& order);
  // Texts and letters are changed in place through at(); this tells the
  // views once, for the rows from `first` to `last` (the views measure every
  // cell of the range, so it is kept to the rows that changed).
  void Changed(int first, int last);
  int RowOf(const TUSCRow* row) const { return static_cast<int>(row - rows_.data()); }

 private:
  void Renumber(int from);

  QStringList captions_;
  std::vector<bool> rightAligned_;
  std::vector<TUSCRow> rows_;
  std::vector<int> rowOf_;  // the row of each row number
  TUSCTexts texts_;
};

// The rows a view shows: the model's, in the model's order, less those
// hidden as invalid. The grid sorts the model itself, once when it says so.
class TUSCRowProxy : public TRowFilterProxy {
  Q_OBJECT

 public:
  TUSCRowProxy(QObject* parent, TUSCRowModel* model);

  // The model row of a shown row.
  int ModelRow(int shown) const { return SourceRow(shown); }
  // Call after rows were hidden or shown again.
  void HiddenChanged() { RefilterAll(); }
  // The model's flags, the same for every row: a view laying out many rows
  // asks for each, and need not go through the model for it.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? TUSCRowModel::kRowFlags : Qt::NoItemFlags;
  }

 protected:
  bool Accepts(int sourceRow) const override;

 private:
  TUSCRowModel* model_;
};

// Invalid rows grey, red while chosen; a disabled grid grey. The colours go
// into the style option and the style draws the cell, so its elision and
// palette stay the style's; rows are one line of the font high. The grid
// draws its own focus frame over the whole row, so the cell's is left out.
class TUSCRowDelegate : public QStyledItemDelegate {
 public:
  explicit TUSCRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace bremox::widgets
