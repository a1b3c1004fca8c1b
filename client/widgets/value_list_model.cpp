#include "client/widgets/value_list_model.h"

#include <QTimer>
#include <algorithm>
#include <numeric>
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
  // mostly: the row after the one found last is tried before the table,
  // a comparison of one name in place of hashing it and a jump into memory
  // far away.
  const size_t next = static_cast<size_t>(lastFound_ + 1);
  if (next < entries_.size() && entries_[next].name == name)
    return lastFound_ = static_cast<int>(next);
  auto it = rows_.find(name);
  if (it == rows_.end()) return -1;
  return lastFound_ = it->second;
}

TValueListModel::Update TValueListModel::AddValue(const std::string& name, const std::string& text,
                                                  int32_t position, bool valid, bool excluded) {
  const int row = RowOf(name);
  if (row < 0) {
    if (excludeMode_ == kExcludeHide && !valid) return Update::None;
    TListEntry e;
    e.name = name;
    e.status = {text, valid, position - 1, excluded};
    ++rowsVersion_;
    // Values added one by one reach the views together, at the next change
    // or read of the rows or once the events run: n values cost n.
    if (!loading_ && announced_ == size()) QTimer::singleShot(0, this, [this] { ShowAddedRows(); });
    rows_.emplace(name, size());
    entries_.push_back(std::move(e));
    texts_.push_back(ToQString(text));
    return Update::Added;
  }
  TSelectStatus& s = entries_[static_cast<size_t>(row)].status;
  Update what = Update::None;
  if (s.Key != text) {
    s.Key = text;
    s.Valid = valid;
    texts_[static_cast<size_t>(row)] = ToQString(text);
    what = Update::TextChanged;
  } else if (s.Valid != valid) {
    s.Valid = valid;
    what = Update::ValidityChanged;
  } else {
    return Update::None;
  }
  ++rowsVersion_;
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
  endInsertRows();
}

void TValueListModel::SetSelected(int row, bool on) {
  TListEntry& e = entries_[static_cast<size_t>(row)];
  if (e.selected == on) return;
  e.selected = on;
  chosenCount_ += on ? 1 : -1;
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
  if (first >= 0) RowsLookChanged(first, last);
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
  std::vector<char> listed(entries_.size(), 0);
  size_t marked = 0;
  for (const std::string& name : names)
    if (const int row = RowOf(name); row >= 0 && !listed[static_cast<size_t>(row)])
      listed[static_cast<size_t>(row)] = 1, ++marked;
  if (marked == entries_.size()) return false;
  // Runs of dropped rows go from the end, so the rows before them keep their numbers.
  for (int end = size() - 1; end >= 0;) {
    if (listed[static_cast<size_t>(end)]) {
      --end;
      continue;
    }
    int first = end;
    while (first > 0 && !listed[static_cast<size_t>(first - 1)]) --first;
    beginRemoveRows({}, first, end);
    for (int row = first; row <= end; ++row) {
      chosenCount_ -= at(row).selected ? 1 : 0;
      rows_.erase(at(row).name);
    }
    entries_.erase(entries_.begin() + first, entries_.begin() + end + 1);
    texts_.erase(texts_.begin() + first, texts_.begin() + end + 1);
    announced_ = size();
    endRemoveRows();
    end = first - 1;
  }
  Reindex();
  ++rowsVersion_;
  return true;
}

bool TValueListModel::Sort(
    const std::function<bool(const TListEntry&, const TListEntry&)>& before) {
  ShowAddedRows();
  // Mostly the rows stand sorted already: a look over them costs less than a sort.
  if (std::is_sorted(entries_.begin(), entries_.end(), before)) return false;
  std::vector<int> order(entries_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return before(at(a), at(b)); });
  bool moved = false;
  for (size_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != static_cast<int>(i);
  if (!moved) return false;
  emit layoutAboutToBeChanged();
  std::vector<TListEntry> entries;
  std::vector<QString> texts;
  std::vector<int> newRow(order.size());
  entries.reserve(order.size());
  texts.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    entries.push_back(std::move(entries_[static_cast<size_t>(order[i])]));
    texts.push_back(std::move(texts_[static_cast<size_t>(order[i])]));
    newRow[static_cast<size_t>(order[i])] = static_cast<int>(i);
  }
  entries_ = std::move(entries);
  texts_ = std::move(texts);
  const QModelIndexList from = persistentIndexList();
  QModelIndexList to;
  to.reserve(from.size());
  for (const QModelIndex& i : from) to.append(index(newRow[static_cast<size_t>(i.row())]));
  changePersistentIndexList(from, to);
  Reindex();
  emit layoutChanged();
  return true;
}

void TValueListModel::SetExcludeMode(int mode) {
  if (mode == excludeMode_) return;
  excludeMode_ = mode;
  ++rowsVersion_;
  ShowAddedRows();
  emit hiddenRowsChanged();
  AllRowsLookChanged();
}

void TValueListModel::Reindex() {
  // The rows take their new numbers in place: a refresh that sorts keeps
  // its names, and building the table anew would copy every one of them.
  for (int i = 0; i < size(); ++i) rows_.find(at(i).name)->second = i;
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
