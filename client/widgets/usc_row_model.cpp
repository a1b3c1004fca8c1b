#include "client/widgets/usc_row_model.h"

#include <QFontMetrics>
#include <algorithm>

namespace bremox::widgets {

int TUSCRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

int TUSCRowModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : std::max<int>(static_cast<int>(captions_.size()), 1);
}

QVariant TUSCRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= size()) return {};
  const TUSCRow& row = at(index.row());
  const auto column = static_cast<size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return column < row.texts.size() ? row.texts[column] : QString();
    case Qt::TextAlignmentRole:
      if (column < rightAligned_.size() && rightAligned_[column])
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case kRoleRowNumber:
      return row.number;
    case kRoleValidity:
      return QChar(row.prefix);
    case Qt::AccessibleDescriptionRole:
      // Said as the lists say it: a reader cannot see the grey.
      return row.prefix == 'I' ? QStringLiteral("invalid") : QString();
    default:
      return {};
  }
}

QVariant TUSCRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return caption(section);
}

QString TUSCRowModel::caption(int column) const {
  return column >= 0 && column < captions_.size() ? captions_[column] : QString();
}

void TUSCRowModel::Renumber(int from) {
  rowOf_.resize(rows_.size());
  for (size_t i = static_cast<size_t>(from); i < rows_.size(); ++i)
    rowOf_[static_cast<size_t>(rows_[i].number)] = static_cast<int>(i);
}

void TUSCRowModel::Reset(const QStringList& captions, const std::vector<bool>& rightAligned,
                         std::vector<TUSCRow> rows) {
  beginResetModel();
  captions_ = captions;
  rightAligned_ = rightAligned;
  rows_ = std::move(rows);
  Renumber(0);
  endResetModel();
}

bool TUSCRowModel::Resize(int count) {
  count = std::max(count, 0);
  const int have = size();
  if (count > have) {
    const size_t columns = static_cast<size_t>(columnCount());
    beginInsertRows({}, have, count - 1);
    rows_.reserve(static_cast<size_t>(count));
    for (int n = have; n < count; ++n) {
      TUSCRow row;
      row.number = n;
      row.texts.assign(columns, QStringLiteral("unknown"));
      rows_.push_back(std::move(row));
    }
    Renumber(have);
    endInsertRows();
    return true;
  }
  if (count == have) return false;
  // The rows that go are brought together at the end, keeping the order of
  // the others, and leave in one removal.
  std::vector<int> order;
  order.reserve(rows_.size());
  for (int i = 0; i < have; ++i)
    if (at(i).number < count) order.push_back(i);
  const bool together = std::all_of(order.begin(), order.end(), [&](int i) { return i < count; });
  if (!together) {
    for (int i = 0; i < have; ++i)
      if (at(i).number >= count) order.push_back(i);
    Reorder(order);
  }
  beginRemoveRows({}, count, have - 1);
  rows_.erase(rows_.begin() + count, rows_.end());
  rowOf_.resize(static_cast<size_t>(count));
  endRemoveRows();
  return true;
}

void TUSCRowModel::Reorder(const std::vector<int>& order) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  std::vector<int> newRowOf(rows_.size());
  std::vector<TUSCRow> sorted;
  sorted.reserve(rows_.size());
  for (size_t i = 0; i < order.size(); ++i) {
    newRowOf[static_cast<size_t>(order[i])] = static_cast<int>(i);
    sorted.push_back(std::move(rows_[static_cast<size_t>(order[i])]));
  }
  rows_ = std::move(sorted);
  Renumber(0);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before)
    after.append(index(newRowOf[static_cast<size_t>(i.row())], i.column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TUSCRowModel::Changed(int first, int last) {
  if (first < 0 || last < first || last >= size()) return;
  emit dataChanged(index(first, 0), index(last, columnCount() - 1));
}

TUSCRowProxy::TUSCRowProxy(QObject* parent, TUSCRowModel* model)
    : TRowFilterProxy(parent, model), model_(model) {
  Rebuild();
}

bool TUSCRowProxy::Accepts(int sourceRow) const {
  return !model_->at(sourceRow).hidden;
}

void TUSCRowDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  QPalette& palette = option->palette;
  const bool selected = option->state & QStyle::State_Selected;
  QColor colour;
  if (!(option->state & QStyle::State_Enabled))
    colour = QColor(128, 128, 128);
  else if (index.data(kRoleValidity).toChar() == QLatin1Char('I'))
    colour = selected ? QColor(255, 0, 0) : QColor(128, 128, 128);
  else
    colour = palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::HighlightedText, colour);
  // A chosen row keeps the active highlight also while its window is not
  // the active one, and fills its whole cell.
  const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
  palette.setColor(QPalette::Highlight, highlight);
  option->backgroundBrush = selected ? highlight : palette.color(QPalette::Base);
  option->state &= ~QStyle::State_HasFocus;
}

QSize TUSCRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), QFontMetrics(option.font).height()};
}

}  // namespace bremox::widgets
