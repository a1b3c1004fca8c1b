// The rows a view shows of a flat model: the model's rows in the model's
// order, less those the subclass does not accept. It is kept as a map of
// shown rows to model rows, in step with the model's own notices: a row that
// stops being accepted leaves the views as a removal and comes back as an
// insertion, so the views keep their selection and current row across it.
// It is a table model of its own rather than a QAbstractProxyModel, whose
// setSourceModel alone (string-based connections) costs more than the rest
// of a list box. The model may insert, remove, change and reorder rows; it
// changes its columns only by a reset.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QPersistentModelIndex>
#include <climits>
#include <cstdint>
#include <vector>

namespace bremox::widgets {

class TRowFilterProxy : public QAbstractTableModel {
  Q_OBJECT

 public:
  // The subclass calls Rebuild() once it can answer Accepts.
  TRowFilterProxy(QObject* parent, QAbstractItemModel* source);

  QModelIndex mapToSource(const QModelIndex& shown) const;
  QModelIndex mapFromSource(const QModelIndex& sourceIndex) const;
  // The model row of a shown row, -1 for none; the shown row of a model row,
  // -1 while it is left out.
  int SourceRow(int shown) const {
    if (shown < 0 || shown >= ShownCount()) return -1;
    return shown_[static_cast<size_t>(shown < gapAt_ ? shown : shown + gap_)];
  }
  int ShownRow(int sourceRow) const {
    if (sourceRow < 0 || sourceRow >= static_cast<int>(at_.size())) return -1;
    const int p = at_[static_cast<size_t>(sourceRow)];
    return p < 0 || sourceRow < behindRow_ ? p : p + behindShift_;
  }

  // Counts what the views are told of the shown rows' number and order
  // (insertions, removals, reorderings, resets), once each has been told: a
  // view that laid out its rows at one count has them as they stand while the
  // count stays.
  uint64_t shapeVersion() const { return shapeVersion_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 protected:
  virtual bool Accepts(int sourceRow) const = 0;
  // Works out every row again, silently: at the start and after a reset.
  void Rebuild();
  // Shows or hides the rows first..last as Accepts now says, a run of rows
  // at a time.
  void Refilter(int first, int last);
  void RefilterAll() { Refilter(0, static_cast<int>(at_.size()) - 1); }

 private:
  int ShownCount() const { return static_cast<int>(shown_.size()) - gap_; }
  // The shown position a model row has or would have.
  int ShownPosition(int sourceRow) const;
  void Renumber(int fromShown);
  void RowsInserted(int first, int last);
  void RowsAboutToBeRemoved(int first, int last);
  void RowsRemoved(int first, int last);
  void RowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QList<int>& roles);
  void LayoutAboutToChange();
  void LayoutChanged();

  QAbstractItemModel* source_;
  std::vector<int> shown_;  // the model row of each shown row, ascending
  std::vector<int> at_;     // the shown row of each model row, -1 left out
  // While Refilter tells the views of one run after another, shown_ has a
  // gap of gap_ slots at gapAt_: the rows before it are done, those after it
  // still to be looked at. Each run then costs its own length, not the rows
  // behind it; the rows behind are renumbered once, at the end. Model rows
  // from behindRow_ on still hold their old position in at_, behindShift_
  // away from their position now.
  uint64_t shapeVersion_ = 0;
  int gapAt_ = 0, gap_ = 0;
  int behindRow_ = INT_MAX, behindShift_ = 0;
  // Across a change of the model's order: the views' indexes as model indexes.
  QModelIndexList layoutFrom_;
  QList<QPersistentModelIndex> layoutSource_;
};

}  // namespace bremox::widgets
