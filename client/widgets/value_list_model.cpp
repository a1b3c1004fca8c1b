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
  auto it = rows_.find(name);
  return it == rows_.end() ? -1 : it->second;
}

TValueListModel::Update TValueListModel::AddValue(const std::string& name, const std::string& text,
                                                  int32_t position, bool valid, bool excluded) {
  const int row = RowOf(name);
  if (row < 0) {
    if (excludeMode_ == kExcludeHide && !valid) return Update::None;
    TListEntry e;
    e.name = name;
    e.status = {text, valid, position - 1, excluded};
    // The views hear of new rows at the next step of the load, or once the
    // events run.
    QueueFlush();
    ++version_;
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
  ++version_;
  if (row >= announced_) return what;
  if (!holding_) {
    emit dataChanged(index(row), index(row));
    return what;
  }
  QueueFlush();
  changedFirst_ = changedFirst_ < 0 ? row : std::min(changedFirst_, row);
  changedLast_ = std::max(changedLast_, row);
  return what;
}

void TValueListModel::QueueFlush() {
  // A held load flushes at its end: nothing to ask the events for.
  if (holding_) return;
  if (announced_ == size() && changedFirst_ < 0)
    QTimer::singleShot(0, this, &TValueListModel::Flush);
}

void TValueListModel::Flush() {
  holding_ = false;
  if (changedFirst_ >= 0) {
    const int first = changedFirst_, last = changedLast_;
    changedFirst_ = changedLast_ = -1;
    emit dataChanged(index(first), index(last));
  }
  if (announced_ >= size()) return;
  beginInsertRows({}, announced_, size() - 1);
  announced_ = size();
  endInsertRows();
}

bool TValueListModel::KeepOnly(const std::vector<std::string>& names) {
  Flush();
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
    entries_.erase(entries_.begin() + first, entries_.begin() + end + 1);
    texts_.erase(texts_.begin() + first, texts_.begin() + end + 1);
    announced_ = size();
    endRemoveRows();
    end = first - 1;
  }
  Reindex();
  ++version_;
  return true;
}

bool TValueListModel::Sort(
    const std::function<bool(const TListEntry&, const TListEntry&)>& before) {
  Flush();
  std::vector<int> order(entries_.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return before(at(a), at(b)); });
  bool moved = false;
  for (size_t i = 0; i < order.size() && !moved; ++i) moved = order[i] != static_cast<int>(i);
  if (!moved) return false;
  ++version_;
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
  ++version_;
  emit hiddenRowsChanged();
  Changed();
}

void TValueListModel::Changed() {
  if (std::exchange(noticedVersion_, version_) == version_) return;
  if (announced_ > 0) emit dataChanged(index(0), index(announced_ - 1));
}

void TValueListModel::Reindex() {
  rows_.clear();
  rows_.reserve(entries_.size());
  for (int i = 0; i < size(); ++i) rows_.emplace(at(i).name, i);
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
