/*
 * Keeps two inverse row maps, shown_ from view rows to model rows and at_ back, and turns the
 * source model's notices into notices of its own. Insertions and data changes go through Refilter,
 * which asks Accepts and announces each run of rows that appear or vanish. Removals cut the rows
 * out of both maps, while resets and reorderings recompute them through Rebuild. Views may query
 * the proxy during any of these signals, so the maps must match what has been announced at that
 * moment.
 */
#include "client/widgets/row_filter_proxy.h"

#include <algorithm>

namespace bremox::widgets {

// The maps stay empty here, as a base constructor cannot reach the subclass's Accepts.
TRowFilterProxy::TRowFilterProxy(QObject* parent, QAbstractItemModel* source)
    : QAbstractTableModel(parent), source_(source) {
  // Flat models append, drop, change, reorder and reset rows.
  connect(source, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { RowsInserted(first, last); });
  connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
          [this](const QModelIndex&, int first, int last) { RowsAboutToBeRemoved(first, last); });
  connect(source, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { RowsRemoved(first, last); });
  connect(source, &QAbstractItemModel::dataChanged, this, &TRowFilterProxy::RowsChanged);
  connect(source, &QAbstractItemModel::headerDataChanged, this,
          [this](Qt::Orientation orientation, int first, int last) {
            // Vertical changes are not passed on: their numbers are model rows, not shown rows.
            if (orientation == Qt::Horizontal) emit headerDataChanged(orientation, first, last);
          });
  connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
          &TRowFilterProxy::LayoutAboutToChange);
  connect(source, &QAbstractItemModel::layoutChanged, this, &TRowFilterProxy::LayoutChanged);
  connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
          &TRowFilterProxy::beginResetModel);
  connect(source, &QAbstractItemModel::modelReset, this, [this] {
    // Between begin and end of the reset, so views that react to its end read the new maps.
    Rebuild();
    endResetModel();
    ++shapeVersion_;
  });
}

// Outside Refilter only, where shown_ has no gap.
int TRowFilterProxy::ShownPosition(int sourceRow) const {
  // Needs shown_ ascending. With shown_ {0, 2, 5}, row 5 is at position 2, and row 3, left out,
  // would also stand at 2.
  return static_cast<int>(std::lower_bound(shown_.begin(), shown_.end(), sourceRow) -
                          shown_.begin());
}

void TRowFilterProxy::Renumber(int fromShown) {
  for (size_t p = static_cast<size_t>(fromShown); p < shown_.size(); ++p)
    at_[static_cast<size_t>(shown_[p])] = static_cast<int>(p);
}

// With four rows and row 1 refused, shown_ becomes {0, 2, 3} and at_ {0, -1, 1, 2}.
void TRowFilterProxy::Rebuild() {
  const int n = source_->rowCount();
  shown_.clear();
  at_.assign(static_cast<size_t>(n), -1);
  for (int row = 0; row < n; ++row) {
    if (!Accepts(row)) continue;
    at_[static_cast<size_t>(row)] = static_cast<int>(shown_.size());
    shown_.push_back(row);
  }
}

void TRowFilterProxy::Refilter(int first, int last) {
  // The runs of rows that change, each run all one way.
  struct Run {
    int first, last;
    bool show;
  };
  std::vector<Run> runs;
  int showing = 0;
  for (int row = first; row <= last; ++row) {
    const bool shown = at_[static_cast<size_t>(row)] >= 0;
    if (Accepts(row) == shown) continue;
    // A run's `show` is the opposite of its rows' present state, so this joins neighbours that
    // change the same way. An unchanged row between them starts a new run.
    if (!runs.empty() && runs.back().last == row - 1 && runs.back().show != shown)
      ++runs.back().last;
    else
      runs.push_back({row, row, !shown});
    if (!shown) ++showing;
  }
  if (runs.empty()) return;

  // The gap opens where the first run starts, wide enough for every row
  // that comes back.
  gapAt_ = ShownPosition(runs.front().first);
  // Example: shown_ {0, 2, 3, 4}, row 1 returns and row 3 goes. One slot opens at 1, giving {0,
  // -1, 2, 3, 4}; row 1 fills it, row 2 stays in place, row 3 becomes the gap, and closing it
  // leaves {0, 1, 2, 4}. Only returning rows need slots made, as hidden ones give up their own.
  shown_.insert(shown_.begin() + gapAt_, static_cast<size_t>(showing), -1);
  gap_ = showing;
  behindRow_ = runs.front().first;
  behindShift_ = 0;
  size_t read = static_cast<size_t>(gapAt_ + gap_);  // the next row behind the gap
  for (const Run& run : runs) {
    // The shown rows before the run move in front of the gap.
    while (read < shown_.size() && shown_[read] < run.first) {
      const int row = shown_[read++];
      shown_[static_cast<size_t>(gapAt_)] = row;
      at_[static_cast<size_t>(row)] = gapAt_++;
    }
    // Rows before the run now have their final position in at_, so ShownRow must stop adding the
    // shift to them.
    behindRow_ = run.first;
    const int count = run.last - run.first + 1;
    const int p = gapAt_;
    if (!run.show) {
      // The maps change only after the announcement: views still see the old rows during it, and
      // the new state once endRemoveRows signals.
      beginRemoveRows({}, p, p + count - 1);
      for (int r = run.first; r <= run.last; ++r) at_[static_cast<size_t>(r)] = -1;
      read += static_cast<size_t>(count);
      gap_ += count;
      behindShift_ -= count;
      behindRow_ = run.last + 1;
      endRemoveRows();
      ++shapeVersion_;
    } else {
      beginInsertRows({}, p, p + count - 1);
      for (int r = run.first; r <= run.last; ++r) {
        shown_[static_cast<size_t>(gapAt_)] = r;
        at_[static_cast<size_t>(r)] = gapAt_++;
      }
      gap_ -= count;
      behindShift_ += count;
      // The rows just shown were stored with their new positions, so the shift must apply only
      // behind them.
      behindRow_ = run.last + 1;
      endInsertRows();
      ++shapeVersion_;
    }
  }
  // The gap closes, and the rows behind it take their new positions.
  const int from = gapAt_;
  shown_.erase(shown_.begin() + gapAt_, shown_.begin() + gapAt_ + gap_);
  // With no gap left SourceRow indexes shown_ directly again, and ShownPosition may be used.
  gapAt_ = gap_ = 0;
  behindRow_ = INT_MAX;
  behindShift_ = 0;
  Renumber(from);
}

void TRowFilterProxy::RowsInserted(int first, int last) {
  const int count = last - first + 1;
  // Shown rows at or behind the insertion get higher model numbers, but their shown positions
  // hold: two rows inserted at 1 turn {0, 2} into {0, 4}. The new rows enter at_ as left out, and
  // Refilter then announces those accepted.
  for (size_t i = static_cast<size_t>(ShownPosition(first)); i < shown_.size(); ++i)
    shown_[i] += count;
  at_.insert(at_.begin() + first, static_cast<size_t>(count), -1);
  Refilter(first, last);
}

void TRowFilterProxy::RowsAboutToBeRemoved(int first, int last) {
  // Searching for last + 1 gives the end of the shown part, whatever is left out in between. If
  // nothing in the range is shown, the views are told nothing.
  const int p = ShownPosition(first), q = ShownPosition(last + 1);
  if (q > p) beginRemoveRows({}, p, q - 1);
}

void TRowFilterProxy::RowsRemoved(int first, int last) {
  const int count = last - first + 1;
  // shown_ has not changed since the removal was announced, so p and q match that call, and
  // endRemoveRows below runs exactly when beginRemoveRows did.
  const int p = ShownPosition(first), q = ShownPosition(last + 1);
  shown_.erase(shown_.begin() + p, shown_.begin() + q);
  for (size_t i = static_cast<size_t>(p); i < shown_.size(); ++i) shown_[i] -= count;
  at_.erase(at_.begin() + first, at_.begin() + last + 1);
  Renumber(p);
  if (q > p) {
    endRemoveRows();
    ++shapeVersion_;
  }
}

void TRowFilterProxy::RowsChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                  const QList<int>& roles) {
  // A changed row can stop or start being accepted.
  Refilter(topLeft.row(), bottomRight.row());
  // Looked up after Refilter, since hiding or showing rows moves the positions; only rows still
  // shown are reported.
  const int p = ShownPosition(topLeft.row()), q = ShownPosition(bottomRight.row() + 1);
  if (q > p)
    emit dataChanged(index(p, topLeft.column()), index(q - 1, bottomRight.column()), roles);
}

void TRowFilterProxy::LayoutAboutToChange() {
  // Emitted before the list is taken, so that indexes the views make persistent in response are
  // included.
  emit layoutAboutToBeChanged();
  layoutFrom_ = persistentIndexList();
  layoutSource_.clear();
  layoutSource_.reserve(layoutFrom_.size());
  // Persistent source indexes follow their rows through the reordering; each stays paired by place
  // with its entry in layoutFrom_.
  for (const QModelIndex& i : layoutFrom_) layoutSource_.append(mapToSource(i));
}

void TRowFilterProxy::LayoutChanged() {
  // Comes first because mapFromSource reads at_. A row no longer accepted maps to an invalid
  // index, which drops the view's persistent one.
  Rebuild();
  QModelIndexList to;
  to.reserve(layoutFrom_.size());
  for (const QPersistentModelIndex& s : layoutSource_) to.append(mapFromSource(s));
  changePersistentIndexList(layoutFrom_, to);
  layoutFrom_.clear();
  layoutSource_.clear();
  emit layoutChanged();
  ++shapeVersion_;
}

int TRowFilterProxy::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ShownCount();
}

int TRowFilterProxy::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : source_->columnCount();
}

QVariant TRowFilterProxy::data(const QModelIndex& index, int role) const {
  return source_->data(mapToSource(index), role);
}

Qt::ItemFlags TRowFilterProxy::flags(const QModelIndex& index) const {
  return source_->flags(mapToSource(index));
}

QVariant TRowFilterProxy::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // A vertical section is a shown row and must be translated; columns are the same on both
    // sides.
    const int row = SourceRow(section);
    return row < 0 ? QVariant() : source_->headerData(row, orientation, role);
  }
  return source_->headerData(section, orientation, role);
}

QModelIndex TRowFilterProxy::mapToSource(const QModelIndex& shown) const {
  // An index of another model is refused, as its row number would mean nothing in these maps.
  if (!shown.isValid() || shown.model() != this) return {};
  const int row = SourceRow(shown.row());
  return row < 0 ? QModelIndex() : source_->index(row, shown.column());
}

QModelIndex TRowFilterProxy::mapFromSource(const QModelIndex& sourceIndex) const {
  if (!sourceIndex.isValid() || sourceIndex.model() != source_) return {};
  const int shown = ShownRow(sourceIndex.row());
  return shown < 0 ? QModelIndex() : createIndex(shown, sourceIndex.column());
}

}  // namespace bremox::widgets
