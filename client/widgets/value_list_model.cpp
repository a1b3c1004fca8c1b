#include "client/widgets/value_list_model.h"

#include <QTimer>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <numeric>
#include <string_view>
#include <utility>

#include "client/widgets/qt_text.h"
#include "client/widgets/validity_delegate.h"

namespace bremox::widgets {

TValueListModel::TValueListModel(QObject* parent, bool dropDown)
    : QAbstractListModel(parent), dropDown_(dropDown) {}

int TValueListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : announced_;
}

QVariant TValueListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= announced_) return {};
  const int row = index.row();
  const TListEntry& e = at(row);
  switch (role) {
    case Qt::DisplayRole:
      return texts_[static_cast<size_t>(row)];
    case Qt::AccessibleDescriptionRole:
      return !e.status.Valid ? QStringLiteral("invalid")
                             : (e.status.ExcludeNonSel ? QStringLiteral("excluded") : QString());
    case kRoleRefused:
      return PaintOf(row);
    case kRoleMarker:
      return IsMarkerRow(row);
    case kRoleValid:
      return e.status.Valid;
    case kRoleChosen:
      return e.selected;
    default:
      return {};
  }
}

int TValueListModel::PaintOf(int row) const {
  const TListEntry& e = at(row);
  if (!e.Refused()) return kPaintNormal;
  // A chosen excluded value is shown chosen (red) whatever the mode: it can be
  // chosen. The drop-down shows its choice red whatever it is.
  const bool red =
      e.selected && (dropDown_ || excludeMode_ != kExcludeUnselectable || e.status.Valid);
  return red ? kPaintRed : kPaintGrey;
}

bool TValueListModel::IsMarkerRow(int row) const {
  const TListEntry& e = at(row);
  if (dropDown_) return showMarkers_ && e.selected;
  if (!showMarkers_ || markerName_.empty() || e.name != markerName_ || e.selected) return false;
  return excludeMode_ != kExcludeUnselectable || e.status.Valid;
}

int TValueListModel::RowOf(const std::string& name) const {
  // A load and a choice look the values up in the order the rows stand
  // mostly, and a widget asks again for the value it has just added: the
  // row found last and the one after it are tried before the table, a
  // comparison of one name in place of hashing it and a jump into memory
  // far away.
  for (const int row : {lastFound_, lastFound_ + 1})
    if (row >= 0 && row < size() && entries_[static_cast<size_t>(row)].name == name)
      return lastFound_ = row;
  const int slot = SlotOf(name);
  if (slot < 0) return -1;
  return lastFound_ = rowOfSlot_[static_cast<size_t>(slot)];
}

namespace {

uint32_t NameHash(std::string_view name) {
  return static_cast<uint32_t>(std::hash<std::string_view>()(name));
}

}  // namespace

int TValueListModel::SlotOf(std::string_view name) const {
  if (nameCells_.empty()) return -1;
  const uint32_t hash = NameHash(name);
  const size_t mask = nameCells_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const NameCell& c = nameCells_[i];
    if (c.slot < 0) return -1;
    if (c.hash == hash &&
        entries_[static_cast<size_t>(rowOfSlot_[static_cast<size_t>(c.slot)])].name == name)
      return c.slot;
  }
}

void TValueListModel::PlaceName(std::vector<NameCell>& cells, NameCell cell) {
  const size_t mask = cells.size() - 1;
  size_t i = cell.hash & mask;
  while (cells[i].slot >= 0) i = (i + 1) & mask;
  cells[i] = cell;
}

void TValueListModel::ReserveNames(size_t count) {
  if (2 * count <= nameCells_.size()) return;
  std::vector<NameCell> cells(std::bit_ceil(std::max<size_t>(16, 2 * count)));
  for (const NameCell& c : nameCells_)
    if (c.slot >= 0) PlaceName(cells, c);
  nameCells_ = std::move(cells);
}

void TValueListModel::AddName(std::string_view name, int slot) {
  ReserveNames(nameCount_ + 1);
  PlaceName(nameCells_, {NameHash(name), slot});
  ++nameCount_;
}

void TValueListModel::DropName(std::string_view name, int slot) {
  // Found by its slot: the entries may be moving while their names go.
  const size_t mask = nameCells_.size() - 1;
  size_t hole = NameHash(name) & mask;
  while (nameCells_[hole].slot != slot) {
    if (nameCells_[hole].slot < 0) return;  // not listed
    hole = (hole + 1) & mask;
  }
  // Each cell behind the hole, up to the next free one, moves into it when
  // its own place does not lie between the hole and where it stands.
  for (size_t i = (hole + 1) & mask; nameCells_[i].slot >= 0; i = (i + 1) & mask) {
    const size_t home = nameCells_[i].hash & mask;
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      nameCells_[hole] = nameCells_[i];
      hole = i;
    }
  }
  nameCells_[hole] = NameCell{};
  --nameCount_;
}

int TValueListModel::FindForLoad(const std::string& name, int32_t position) {
  if (position >= 1 && static_cast<size_t>(position) <= loadRows_.size()) {
    const int row = loadRows_[static_cast<size_t>(position - 1)];
    if (row >= 0 && row < size() && entries_[static_cast<size_t>(row)].name == name)
      return lastFound_ = row;
  }
  const int row = RowOf(name);
  RememberForLoad(position, row);
  return row;
}

void TValueListModel::RememberForLoad(int32_t position, int row) {
  // Bounded by the rows (a load that hides most of its values names more
  // places than there are rows): a place beyond is looked up by name.
  if (position < 1 || static_cast<size_t>(position) > 4 * entries_.size() + 1024) return;
  if (static_cast<size_t>(position) > loadRows_.size())
    loadRows_.resize(static_cast<size_t>(position), -1);
  loadRows_[static_cast<size_t>(position - 1)] = row;
}

TValueListModel::Update TValueListModel::AddValue(const std::string& name, const std::string& text,
                                                  int32_t position, bool valid, bool excluded) {
  const int row = FindForLoad(name, position);
  if (row < 0) {
    if (excludeMode_ == kExcludeHide && !valid) return Update::None;
    ++rowsVersion_, ++version_;
    // Values added one by one reach the views together, at the next change
    // or read of the rows or once the events run: n values cost n.
    if (!loading_ && announced_ == size()) QTimer::singleShot(0, this, [this] { ShowAddedRows(); });
    int slot = static_cast<int>(rowOfSlot_.size());
    if (!freeSlots_.empty()) {
      slot = freeSlots_.back();
      freeSlots_.pop_back();
    } else {
      rowOfSlot_.push_back(-1);
    }
    AddName(name, slot);
    rowOfSlot_[static_cast<size_t>(slot)] = size();
    slotOf_.push_back(slot);
    RememberForLoad(position, size());
    // A dropped entry's room is taken again first, its strings keep theirs,
    // in the order the entries were dropped: values that come back in the
    // server's order take back their own room, which lies in the order of
    // the rows, and a load that compares their texts reads memory in order.
    if (spareNext_ < spareEntries_.size()) {
      entries_.push_back(std::move(spareEntries_[spareNext_]));
      texts_.push_back(std::move(spareTexts_[spareNext_]));
      if (++spareNext_ == spareEntries_.size()) {
        spareEntries_.clear();
        spareTexts_.clear();
        spareNext_ = 0;
      }
    } else {
      entries_.emplace_back();
      texts_.emplace_back();
    }
    // Every field is set one by one: a reused entry keeps nothing of the
    // dropped value but its strings' room (assigning a new entry whole would
    // take new room for them).
    TListEntry& e = entries_.back();
    e.name = name;
    e.status.Key = text;
    e.status.Valid = valid;
    e.status.Index = position - 1;
    e.status.ExcludeNonSel = excluded;
    e.selected = false;
    AssignQString(texts_.back(), text);
    return Update::Added;
  }
  // A load mostly walks the rows in order: the texts of the next rows, each
  // in a block of its own, are fetched while this one is compared.
  for (const size_t ahead : {1, 2})
    if (static_cast<size_t>(row) + ahead < entries_.size())
      __builtin_prefetch(entries_[static_cast<size_t>(row) + ahead].status.Key.data());
  TSelectStatus& s = entries_[static_cast<size_t>(row)].status;
  // The place is the server's order of this load: a value kept from an
  // earlier load sorts among those that come back by where it stands now,
  // not where it stood when it first came.
  const bool moved = s.Index != position - 1;
  s.Index = position - 1;
  Update what = Update::None;
  if (s.Key != text) {
    s.Key = text;
    s.Valid = valid;
    AssignQString(texts_[static_cast<size_t>(row)], text);
    what = Update::TextChanged;
  } else if (s.Valid != valid) {
    s.Valid = valid;
    what = Update::ValidityChanged;
  } else if (moved) {
    ++rowsVersion_, ++version_;
    return Update::Moved;
  } else {
    return Update::None;
  }
  ++rowsVersion_, ++version_;
  RowsLookChanged(row, row);
  return what;
}

void TValueListModel::RowsLookChanged(int first, int last) {
  ShowAddedRows();
  last = std::min(last, announced_ - 1);
  if (first > last) return;
  if (!loading_) {
    emit dataChanged(index(first), index(last));
    return;
  }
  changedFirst_ = changedFirst_ < 0 ? first : std::min(changedFirst_, first);
  changedLast_ = std::max(changedLast_, last);
}

void TValueListModel::BeginLoad(size_t expected) {
  loading_ = true;
  if (!entries_.empty() || expected == 0) return;
  entries_.reserve(expected);
  texts_.reserve(expected);
  slotOf_.reserve(expected);
  rowOfSlot_.reserve(expected);
  loadRows_.reserve(expected);
  ReserveNames(expected);
}

void TValueListModel::EndLoad() {
  loading_ = false;
  if (changedFirst_ >= 0) {
    const int first = changedFirst_, last = changedLast_;
    changedFirst_ = changedLast_ = -1;
    emit dataChanged(index(first), index(last));
  }
  ShowAddedRows();
}

void TValueListModel::ShowAddedRows() {
  if (loading_ || announced_ >= size()) return;
  beginInsertRows({}, announced_, size() - 1);
  announced_ = size();
  ++version_;
  endInsertRows();
}

void TValueListModel::SetSelected(int row, bool on) {
  TListEntry& e = entries_[static_cast<size_t>(row)];
  if (e.selected == on) return;
  e.selected = on;
  chosenCount_ += on ? 1 : -1;
  ++version_;
  if (on) chosenHint_ = row;
  RowsLookChanged(row, row);
}

void TValueListModel::SetChoice(const std::vector<char>& chosen) {
  // One notice over the rows whose flag changed.
  int first = -1, last = -1;
  for (int row = 0; row < size(); ++row) {
    TListEntry& e = entries_[static_cast<size_t>(row)];
    const bool on = static_cast<size_t>(row) < chosen.size() && chosen[static_cast<size_t>(row)];
    if (e.selected == on) continue;
    e.selected = on;
    chosenCount_ += on ? 1 : -1;
    if (first < 0) first = row;
    last = row;
  }
  if (first < 0) return;
  ++version_;
  RowsLookChanged(first, last);
}

void TValueListModel::ChooseOnly(int row) {
  if (chosenCount_ > 1) {
    std::vector<char> only(entries_.size(), 0);
    if (row >= 0) only[static_cast<size_t>(row)] = 1;
    SetChoice(only);
    return;
  }
  if (const int was = FirstChosen(); was >= 0 && was != row) SetSelected(was, false);
  if (row >= 0) SetSelected(row, true);
}

int TValueListModel::FirstChosen() const {
  if (chosenCount_ == 0) return -1;
  // A single choice is found where it was last, without a look over the rows.
  if (chosenCount_ == 1 && chosenHint_ >= 0 && chosenHint_ < size() && at(chosenHint_).selected)
    return chosenHint_;
  for (int row = 0; row < size(); ++row)
    if (at(row).selected) return chosenHint_ = row;
  return -1;
}

void TValueListModel::SetExcludeNonSel(int row, bool on) {
  bool& flag = entries_[static_cast<size_t>(row)].status.ExcludeNonSel;
  if (flag == on) return;
  flag = on;
  ++version_;
  RowsLookChanged(row, row);
}

void TValueListModel::SetShowMarkers(bool on) {
  if (showMarkers_ == on) return;
  showMarkers_ = on;
  AllRowsLookChanged();
}

void TValueListModel::SetMarkerName(const std::string& name) {
  if (markerName_ == name) return;
  const int was = markerName_.empty() ? -1 : RowOf(markerName_);
  markerName_ = name;
  const int now = name.empty() ? -1 : RowOf(name);
  if (was >= 0) RowsLookChanged(was, was);
  if (now >= 0) RowsLookChanged(now, now);
}

bool TValueListModel::KeepOnly(const std::vector<std::string>& names) {
  ShowAddedRows();
  // Marks by row, not a set of the names: mostly every entry is listed still,
  // and a load then costs no more than its lookups.
  std::vector<char>& listed = listed_;
  listed.assign(entries_.size(), 0);
  size_t marked = 0;
  // The names come in the load's order: each is looked up at its place first.
  for (size_t i = 0; i < names.size(); ++i)
    if (const int row =
            FindForLoad(names[i], static_cast<int32_t>(std::min<size_t>(i + 1, INT32_MAX)));
        row >= 0 && !listed[static_cast<size_t>(row)])
      listed[static_cast<size_t>(row)] = 1, ++marked;
  if (marked == entries_.size()) return false;
  // The kept rows close up in one pass, and the views hear of it as one
  // change of layout in which the dropped rows' indexes end. A removal notice
  // a run of dropped rows would move the rows behind each run, here and in
  // every proxy: a server dropping every other value of thousands would cost
  // their square. The widgets place their current row and selection from the
  // choice right after, as they do after a sort.
  emit layoutAboutToBeChanged();
  // Where each row goes, -1 dropped, for the views and the load's places.
  std::vector<int>& newRow = newRow_;
  newRow.assign(entries_.size(), -1);
  int firstDropped = size();
  size_t kept = 0;
  for (size_t row = 0; row < entries_.size(); ++row) {
    if (!listed[row]) {
      firstDropped = std::min(firstDropped, static_cast<int>(row));
      chosenCount_ -= entries_[row].selected ? 1 : 0;
      const int slot = slotOf_[row];
      DropName(entries_[row].name, slot);
      rowOfSlot_[static_cast<size_t>(slot)] = -1;
      freeSlots_.push_back(slot);
      spareEntries_.push_back(std::move(entries_[row]));
      spareTexts_.push_back(std::move(texts_[row]));
      continue;
    }
    if (kept != row) {
      entries_[kept] = std::move(entries_[row]);
      texts_[kept] = std::move(texts_[row]);
      slotOf_[kept] = slotOf_[row];
    }
    newRow[row] = static_cast<int>(kept++);
  }
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
  texts_.erase(texts_.begin() + static_cast<std::ptrdiff_t>(kept), texts_.end());
  slotOf_.resize(kept);
  // Room for at most as many values again as the list holds: a list that
  // shrank for good gives the rest back, the oldest first.
  if (spareEntries_.size() - spareNext_ > kept) spareNext_ = spareEntries_.size() - kept;
  spareEntries_.erase(spareEntries_.begin(),
                      spareEntries_.begin() + static_cast<std::ptrdiff_t>(spareNext_));
  spareTexts_.erase(spareTexts_.begin(),
                    spareTexts_.begin() + static_cast<std::ptrdiff_t>(spareNext_));
  spareNext_ = 0;
  announced_ = size();
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from) {
    const int row = newRow[static_cast<size_t>(i.row())];
    to.append(row < 0 ? QModelIndex() : index(row));
  }
  changePersistentIndexList(from, to);
  RowsMoved(newRow, firstDropped);
  emit layoutChanged();
  ++rowsVersion_, ++version_;
  return true;
}

namespace {

// The order of `keys`, stable: a radix sort a byte at a time over the bytes
// in which the keys differ, linear in their number where a comparison sort
// grows by its log.
void StableOrder(const std::vector<uint64_t>& keys, std::vector<int>& order,
                 std::vector<int>& next) {
  const size_t n = keys.size();
  order.resize(n);
  next.resize(n);
  std::iota(order.begin(), order.end(), 0);
  uint64_t differ = 0;
  for (const uint64_t k : keys) differ |= k ^ keys[0];
  for (int shift = 0; shift < 64; shift += 8) {
    if (((differ >> shift) & 0xFF) == 0) continue;
    size_t start[257] = {};
    for (const uint64_t k : keys) ++start[((k >> shift) & 0xFF) + 1];
    for (int d = 0; d < 256; ++d) start[d + 1] += start[d];
    for (const int row : order)
      next[start[(keys[static_cast<size_t>(row)] >> shift) & 0xFF]++] = row;
    order.swap(next);
  }
}

// A signed number as an unsigned one of the same order.
uint64_t Ordered(int32_t v) {
  return static_cast<uint32_t>(v) ^ 0x80000000u;
}

}  // namespace

bool TValueListModel::Sort(const std::function<int(const TListEntry&)>& rank) {
  ShowAddedRows();
  // Each row's rank and place as one number.
  std::vector<uint64_t>& keys = sortKeys_;
  keys.resize(entries_.size());
  bool sorted = true;
  for (size_t i = 0; i < entries_.size(); ++i) {
    keys[i] = Ordered(rank(entries_[i])) << 32 | Ordered(entries_[i].status.Index);
    sorted = sorted && (i == 0 || keys[i - 1] <= keys[i]);
  }
  // Mostly the rows stand sorted already: the look over them is all.
  if (sorted) return false;
  std::vector<int>& order = sortOrder_;
  StableOrder(keys, order, sortNext_);
  emit layoutAboutToBeChanged();
  std::vector<TListEntry> entries;
  std::vector<QString> texts;
  std::vector<int>& slotOf = sortNext_;  // the sort's room, free again
  std::vector<int>& newRow = newRow_;
  newRow.resize(order.size());
  entries.reserve(order.size());
  texts.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const size_t from = static_cast<size_t>(order[i]);
    entries.push_back(std::move(entries_[from]));
    texts.push_back(std::move(texts_[from]));
    slotOf[i] = slotOf_[from];
    newRow[from] = static_cast<int>(i);
  }
  entries_ = std::move(entries);
  texts_ = std::move(texts);
  slotOf_.swap(slotOf);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from) to.append(index(newRow[static_cast<size_t>(i.row())]));
  changePersistentIndexList(from, to);
  RowsMoved(newRow, 0);
  ++version_;
  emit layoutChanged();
  return true;
}

void TValueListModel::SetExcludeMode(int mode) {
  if (mode == excludeMode_) return;
  excludeMode_ = mode;
  ++rowsVersion_, ++version_;
  ShowAddedRows();
  emit hiddenRowsChanged();
  AllRowsLookChanged();
}

void TValueListModel::RowsMoved(const std::vector<int>& newRow, int first) {
  // The slots take their rows' new numbers; the names' table stays as it is.
  for (int row = first; row < size(); ++row)
    rowOfSlot_[static_cast<size_t>(slotOf_[static_cast<size_t>(row)])] = row;
  for (int& row : loadRows_)
    if (row >= 0)
      row = static_cast<size_t>(row) < newRow.size() ? newRow[static_cast<size_t>(row)] : -1;
}

TValueListProxy::TValueListProxy(QObject* parent, TValueListModel* model)
    : TRowFilterProxy(parent, model), model_(model) {
  connect(model, &TValueListModel::hiddenRowsChanged, this, [this] { RefilterAll(); });
  Rebuild();
}

bool TValueListProxy::Accepts(int entryRow) const {
  return !model_->Hidden(entryRow);
}

int TValueListProxy::EntryRow(const QModelIndex& shown) const {
  if (!shown.isValid()) return -1;
  return mapToSource(shown).row();
}

QModelIndex TValueListProxy::ShownIndex(int entryRow) const {
  if (entryRow < 0 || entryRow >= model_->rowCount()) return {};
  return mapFromSource(model_->index(entryRow));
}

}  // namespace bremox::widgets
