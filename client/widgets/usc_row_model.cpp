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

void TUSCRowModel::Reset(const QStringList& captions, const std::vector<bool>& rightAligned,
                         std::vector<TUSCRow> rows) {
  beginResetModel();
  captions_ = captions;
  rightAligned_ = rightAligned;
  rows_ = std::move(rows);
  endResetModel();
}

void TUSCRowModel::Append(std::vector<TUSCRow> rows) {
  if (rows.empty()) return;
  beginInsertRows({}, size(), size() + static_cast<int>(rows.size()) - 1);
  for (TUSCRow& r : rows) rows_.push_back(std::move(r));
  endInsertRows();
}

void TUSCRowModel::Remove(int row) {
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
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
