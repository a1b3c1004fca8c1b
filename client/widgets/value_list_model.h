// The values of a logical item as a Qt item model, shared by the list box and
// the drop-down: the entries in their shown order, each row's colour, marker
// and validity as data roles, and a proxy that leaves out the rows the
// exclusion mode hides. The widgets keep the click rules; the model keeps
// the rows, and tells the views only what changed.
#pragma once

#include <QAbstractListModel>
#include <QPersistentModelIndex>
#include <QString>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "client/widgets/list_entry.h"

namespace bremox::widgets {

class TValueListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit TValueListModel(QObject* parent, bool dropDown);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Every entry, also those added since the views last heard of new rows.
  const std::vector<TListEntry>& entries() const { return entries_; }
  int size() const { return static_cast<int>(entries_.size()); }
  const TListEntry& at(int row) const { return entries_[static_cast<size_t>(row)]; }
  // The row of the entry named `name`, -1 none.
  int RowOf(const std::string& name) const;

  enum class Update { None, Added, TextChanged, ValidityChanged };
  // Adds a value or updates its text and validity. New rows reach the views
  // in one insertion, at the next Flush, so that a load of n values costs n.
  Update AddValue(const std::string& name, const std::string& text, int32_t position, bool valid,
                  bool excluded);
  // Tells the views of the rows added since the last call.
  void Flush();
  // Drops the entries whose names are not in `names`; true when any went.
  bool KeepOnly(const std::vector<std::string>& names);
  // Orders the entries, stable, by `before`; the views keep their current rows.
  void Sort(const std::function<bool(const TListEntry&, const TListEntry&)>& before);

  // The chosen flags; the caller says when it is done (Changed).
  void SetSelected(int row, bool on) { entries_[static_cast<size_t>(row)].selected = on; }
  void SetExcludeNonSel(int row, bool on) {
    entries_[static_cast<size_t>(row)].status.ExcludeNonSel = on;
  }
  // How the rows look: the exclusion mode and the entry that carries the
  // list's marker (the drop-down's marker is on its choice).
  void SetExcludeMode(int mode);
  int excludeMode() const { return excludeMode_; }
  void SetShowMarkers(bool on) { showMarkers_ = on; }
  void SetMarkerName(const std::string& name) { markerName_ = name; }
  bool IsMarkerRow(int row) const;
  int PaintOf(int row) const;

  // One change notice over every shown row, after the chosen flags or the
  // marker changed.
  void Changed();

 signals:
  // The rows hidden by the exclusion mode may have changed.
  void hiddenRowsChanged();

 private:
  void Reindex();

  bool dropDown_;
  std::vector<TListEntry> entries_;
  std::vector<QString> texts_;  // the shown text of each entry
  std::unordered_map<std::string, int> rows_;
  int announced_ = 0;  // rows the views know of
  int excludeMode_ = kExcludeShow;
  bool showMarkers_ = true;
  std::string markerName_;
};

// The rows a view shows: the model's, less the invalid ones the exclusion
// mode hides. The order is the model's (sorted when the widget says so, not
// on every change, so rows never jump under the user's hand). A proxy of the
// model kept as a flat map of shown rows to entry rows, in step with the
// model's own notices: a hidden row leaves the view as a removal and comes
// back as an insertion, so the view keeps its selection and current row
// across it. It is a list model of its own rather than a QAbstractProxyModel,
// whose setSourceModel alone (string-based connections) costs more than the
// rest of a list box.
class TValueListProxy : public QAbstractListModel {
  Q_OBJECT

 public:
  TValueListProxy(QObject* parent, TValueListModel* model);

  // The entry row of a shown row and back (-1, or an invalid index, for none).
  int EntryRow(const QModelIndex& shown) const;
  QModelIndex ShownIndex(int entryRow) const;
  QModelIndex mapToSource(const QModelIndex& shown) const;
  QModelIndex mapFromSource(const QModelIndex& entry) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  bool Accepts(int entryRow) const;
  // The shown position an entry row has or would have.
  int ShownPosition(int entryRow) const;
  // Shows or hides the entries of rows first..last as the mode says, a run
  // of rows at a time.
  void Refilter(int first, int last);
  void Renumber(int fromShown);
  void EntriesInserted(int first, int last);
  void EntriesAboutToBeRemoved(int first, int last);
  void EntriesRemoved(int first, int last);
  void EntriesChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                      const QList<int>& roles);
  void LayoutAboutToChange();
  void LayoutChanged();
  void Rebuild();

  TValueListModel* model_;
  std::vector<int> shown_;  // the entry row of each shown row, ascending
  std::vector<int> at_;     // the shown row of each entry row, -1 hidden
  // Across a change of the model's order: the views' indexes as entries.
  QModelIndexList layoutFrom_;
  QList<QPersistentModelIndex> layoutEntries_;
};

}  // namespace bremox::widgets
