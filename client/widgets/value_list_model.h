// The values of a logical item as a Qt item model, shared by the list box and
// the drop-down: the entries in their shown order, each row's colour, marker
// and validity as data roles, and a proxy that leaves out the rows the
// exclusion mode hides. The widgets keep the click rules; the model keeps
// the rows, and tells the views only what changed.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/widgets/list_entry.h"
#include "client/widgets/row_filter_proxy.h"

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
  // in one insertion, at the next Flush, so that a load of n values costs n;
  // changed rows too while the changes are held.
  Update AddValue(const std::string& name, const std::string& text, int32_t position, bool valid,
                  bool excluded);
  // Tells the views of the rows changed and added since the last call, and
  // stops holding changes.
  void Flush();
  // Until the next Flush, the views hear of changed rows in one notice over
  // them all: a load that turns many values invalid then hides them in one
  // pass, not one pass a value.
  void HoldChanges() { holding_ = true; }
  // Drops the entries whose names are not in `names`; true when any went.
  bool KeepOnly(const std::vector<std::string>& names);
  // Orders the entries, stable, by `before`; the views keep their current
  // rows. True when any moved.
  bool Sort(const std::function<bool(const TListEntry&, const TListEntry&)>& before);

  // The chosen flags; the caller says when it is done (Changed).
  void SetSelected(int row, bool on) { Set(entries_[static_cast<size_t>(row)].selected, on); }
  void SetExcludeNonSel(int row, bool on) {
    Set(entries_[static_cast<size_t>(row)].status.ExcludeNonSel, on);
  }
  // How the rows look: the exclusion mode and the entry that carries the
  // list's marker (the drop-down's marker is on its choice).
  void SetExcludeMode(int mode);
  int excludeMode() const { return excludeMode_; }
  // Whether the exclusion mode hides the entry: a hidden entry is no entry
  // to choose, to move to or to count.
  bool Hidden(int row) const { return excludeMode_ == kExcludeHide && !at(row).status.Valid; }
  void SetShowMarkers(bool on) { Set(showMarkers_, on); }
  void SetMarkerName(const std::string& name) {
    if (markerName_ != name) ++version_, markerName_ = name;
  }
  bool IsMarkerRow(int row) const;
  int PaintOf(int row) const;

  // One change notice over every shown row, after the chosen flags or the
  // marker changed; none when nothing changed since the last.
  void Changed();
  // Counts the changes to the rows and to how they look: equal counts, the
  // same rows looking the same.
  uint64_t version() const { return version_; }

 signals:
  // The rows hidden by the exclusion mode may have changed.
  void hiddenRowsChanged();

 private:
  void Reindex();
  void Set(bool& flag, bool on) {
    if (flag != on) ++version_, flag = on;
  }
  // Asks for a Flush once the events run, unless one is already due.
  void QueueFlush();

  bool dropDown_;
  std::vector<TListEntry> entries_;
  std::vector<QString> texts_;  // the shown text of each entry
  std::unordered_map<std::string, int> rows_;
  int announced_ = 0;  // rows the views know of
  // The rows changed since the views last heard, -1 none.
  int changedFirst_ = -1, changedLast_ = -1;
  bool holding_ = false;
  int excludeMode_ = kExcludeShow;
  bool showMarkers_ = true;
  std::string markerName_;
  uint64_t version_ = 0, noticedVersion_ = 0;
};

// The rows a view shows: the model's, less the invalid ones the exclusion
// mode hides. The order is the model's (sorted when the widget says so, not
// on every change, so rows never jump under the user's hand).
class TValueListProxy : public TRowFilterProxy {
  Q_OBJECT

 public:
  TValueListProxy(QObject* parent, TValueListModel* model);

  // The entry row of a shown row and back (-1, or an invalid index, for none).
  int EntryRow(const QModelIndex& shown) const;
  QModelIndex ShownIndex(int entryRow) const;

 protected:
  bool Accepts(int entryRow) const override;

 private:
  TValueListModel* model_;
};

}  // namespace bremox::widgets
