// The values of a logical item as a Qt item model, shared by the list box and
// the drop-down: the entries in their shown order, each row's colour, marker
// and validity as data roles, and a proxy that leaves out the rows the
// exclusion mode hides. The widgets keep the click rules; the model keeps
// the rows, and tells the views only what changed.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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

  // Every entry, also those of a load the views have not heard of yet.
  const std::vector<TListEntry>& entries() const { return entries_; }
  int size() const { return static_cast<int>(entries_.size()); }
  const TListEntry& at(int row) const { return entries_[static_cast<size_t>(row)]; }
  // The row of the entry named `name`, -1 none.
  int RowOf(const std::string& name) const;

  // Moved: only the value's place in the server's order changed, which a
  // sort then shows.
  enum class Update { None, Added, TextChanged, ValidityChanged, Moved };
  // Adds a value or updates its text, validity and place; the views hear of
  // a change at once (or at the end of a load), of new rows together.
  Update AddValue(const std::string& name, const std::string& text, int32_t position, bool valid,
                  bool excluded);
  // A load of many values: the views hear of its new rows in one insertion
  // and of its changed rows in one notice over them all, at EndLoad, so that
  // a load of n values costs n and a load that turns many values invalid
  // hides them in one pass, not one pass a value.
  // `expected` is about how many values it brings: a first load makes room
  // for them at once rather than growing each table value by value.
  void BeginLoad(size_t expected = 0);
  void EndLoad();
  // Tells the views of the values added since they last heard, outside a
  // load; the model's own changes do it first, the events at the latest.
  void ShowAddedRows();
  // Drops the entries whose names are not in `names`; true when any went.
  // The views hear of it as one change of layout, however scattered the rows
  // that go: the indexes of the rows kept follow them, those of the dropped
  // rows end.
  bool KeepOnly(const std::vector<std::string>& names);
  // Orders the entries by `rank` (lower first) and, within a rank, by their
  // place in the server's order (TSelectStatus::Index); the views keep their
  // current rows. True when any moved.
  bool Sort(const std::function<int(const TListEntry&)>& rank);

  // The choice: the chosen flags of the entries, the one record of it. The
  // views hear of the rows whose flag changed.
  void SetSelected(int row, bool on);
  // Chooses the rows `chosen` says (one flag an entry) and no others.
  void SetChoice(const std::vector<char>& chosen);
  // Chooses `row` alone (-1: none).
  void ChooseOnly(int row);
  int ChosenCount() const { return chosenCount_; }
  // The first chosen row, -1 none.
  int FirstChosen() const;
  void SetExcludeNonSel(int row, bool on);
  // How the rows look: the exclusion mode and the entry that carries the
  // list's marker (the drop-down's marker is on its choice).
  void SetExcludeMode(int mode);
  int excludeMode() const { return excludeMode_; }
  // Whether the exclusion mode hides the entry: a hidden entry is no entry
  // to choose, to move to or to count.
  bool Hidden(int row) const { return excludeMode_ == kExcludeHide && !at(row).status.Valid; }
  void SetShowMarkers(bool on);
  void SetMarkerName(const std::string& name);
  bool IsMarkerRow(int row) const;
  int PaintOf(int row) const;

  // Counts the changes to the rows (added, dropped, their text and validity,
  // the exclusion mode), not to the choice: equal counts, the same rows.
  uint64_t rowsVersion() const { return rowsVersion_; }
  // Counts every change to what the rows are and which are chosen: the rows'
  // changes above, their order, the rows the views know, the exclusion flags
  // and the chosen flags. Equal counts, the same entries in the same rows,
  // chosen the same, so what a widget built from them stands as it was.
  uint64_t version() const { return version_; }

 signals:
  // The rows hidden by the exclusion mode may have changed.
  void hiddenRowsChanged();

 private:
  // The row of the value a load names at `position` (its place in the
  // load, from 1), -1 none; remembered for the next load, which mostly names
  // the same value there.
  int FindForLoad(const std::string& name, int32_t position);
  void RememberForLoad(int32_t position, int row);
  // After rows moved (`newRow`: each old row's new one, -1 dropped): the
  // slots' rows again from `first` on, and the last load's places.
  void RowsMoved(const std::vector<int>& newRow, int first);
  // Tells the views that rows first..last changed how they look, or keeps
  // them for the end of the load.
  void RowsLookChanged(int first, int last);
  void AllRowsLookChanged() { RowsLookChanged(0, size() - 1); }

  bool dropDown_;
  std::vector<TListEntry> entries_;
  std::vector<QString> texts_;  // the shown text of each entry
  // A name's slot, and each slot's row: a sort or a removal renumbers the
  // rows of the slots, a flat walk, and leaves the names' table alone.
  // The table: open addressing with linear probing, a cell a name's hash and
  // slot, the name itself its entry's (compared through the slot's row). No
  // allocation a name, and a removal moves the cells behind it back rather
  // than leaving a mark: a load that drops thousands of values and the next
  // that brings them back cost what their lookups cost.
  struct NameCell {
    uint32_t hash = 0;
    int slot = -1;  // -1 free
  };
  std::vector<NameCell> nameCells_;  // a power of two long, at most half full
  size_t nameCount_ = 0;
  int SlotOf(std::string_view name) const;
  // Puts `cell` in the first free cell from its hash's place on.
  static void PlaceName(std::vector<NameCell>& cells, NameCell cell);
  void AddName(std::string_view name, int slot);
  void DropName(std::string_view name, int slot);
  void ReserveNames(size_t count);
  std::vector<int> slotOf_;     // each row's slot
  std::vector<int> rowOfSlot_;  // each slot's row, -1 free
  std::vector<int> freeSlots_;
  // Room a removal and a sort work in, kept from one to the next: at
  // thousands of values, freeing and taking it again each load costs more
  // than the work (the heap gathers its small free blocks at each).
  std::vector<char> listed_;
  std::vector<int> newRow_, sortOrder_, sortNext_;
  std::vector<uint64_t> sortKeys_;
  // Dropped entries and their texts, whose strings keep their room for the
  // next values added: a server that drops thousands of values and brings
  // them back takes no block of the heap for them, nor frees one.
  std::vector<TListEntry> spareEntries_;
  std::vector<QString> spareTexts_;
  size_t spareNext_ = 0;  // the next taken; those before it are taken
  // The row each place of the last load named, -1 none: a load looks its
  // values up there first, a comparison of one name, also once a sort has
  // put the invalid values last and the rows no longer follow the server's
  // order. Kept in step as rows move; a hint, checked before it is used.
  std::vector<int> loadRows_;
  // Where RowOf found a name last and FirstChosen the choice: hints, each
  // checked before it is used.
  mutable int lastFound_ = -1, chosenHint_ = -1;
  int announced_ = 0;  // rows the views know of: all but a load's new ones
  // The rows a load changed, -1 none.
  int changedFirst_ = -1, changedLast_ = -1;
  bool loading_ = false;
  int chosenCount_ = 0;
  int excludeMode_ = kExcludeShow;
  bool showMarkers_ = true;
  std::string markerName_;
  uint64_t rowsVersion_ = 0;
  uint64_t version_ = 0;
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
