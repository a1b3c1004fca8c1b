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
#include <vector>

#include "client/widgets/row_filter_proxy.h"

namespace bremox::widgets {

// The server's row number (0-based) of a row.
inline constexpr int kRoleRowNumber = Qt::UserRole;
// The validity letter of a row: 'V' valid, 'I' invalid, '?' not arrived.
inline constexpr int kRoleValidity = Qt::UserRole + 1;

struct TUSCRow {
  int32_t number = 0;
  char prefix = '?';
  std::vector<QString> texts;  // one per column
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
  explicit TUSCRowModel(QObject* parent) : QAbstractTableModel(parent) {}

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int size() const { return static_cast<int>(rows_.size()); }
  TUSCRow& at(int row) { return rows_[static_cast<size_t>(row)]; }
  const TUSCRow& at(int row) const { return rows_[static_cast<size_t>(row)]; }
  QString caption(int column) const;

  // Replaces columns and rows at once. A grid has at least one column. The
  // rows carry the numbers 0 to rows.size() - 1, in any order.
  void Reset(const QStringList& captions, const std::vector<bool>& rightAligned,
             std::vector<TUSCRow> rows);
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
