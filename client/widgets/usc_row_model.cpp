/*
 * Keeps rows and their cell texts apart: a row carries a number and its texts are found by that
 * number, so sorting moves rows and leaves the texts where they are. Reset loads rows, Resize adds
 * or drops them and Reorder permutes them, and each leaves rowOf_ matching rows_ again. An edit
 * goes through SetText into the text store, which appends it and compacts at times; views hear of
 * it only once Changed is called. The proxy leaves out hidden rows, and the delegate turns the
 * validity letter into colours.
 */
#include "client/widgets/usc_row_model.h"

#include <QFontMetrics>
#include <algorithm>

#include "client/widgets/qt_text.h"

namespace bremox::widgets {

namespace {

// A cell's text: plain ASCII as it is, anything else through the code page.
QString CellText(std::string_view text) {
  // The cast matters where char is signed: byte 0x80 would read as -128 and pass for ASCII.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return ToQString(text);
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void TUSCTexts::Reset(int columns, size_t rows, size_t bytes,
                      std::shared_ptr<const std::string> reply) {
  columns_ = std::max(columns, 1);
  kept_ = std::move(reply);
  // A reply longer than kMaxLoad gives an empty view, so Fill finds no text inside it and copies
  // the cells instead; offsets into a reply thus never reach the kInReply bit.
  reply_ = kept_ && kept_->size() <= kMaxLoad ? std::string_view(*kept_) : std::string_view();
  bytes_.clear();
  bytes_.reserve(std::min(bytes, kMaxLoad));
  spans_.clear();
  spans_.reserve(rows * static_cast<size_t>(columns_));
  dropped_ = 0;
}

void TUSCTexts::Grow(int count, bool unknown) {
  const size_t cells = static_cast<size_t>(std::max(count, 0)) * static_cast<size_t>(columns_);
  if (cells <= spans_.size()) return;
  if (unknown)
    spans_.resize(cells, Span{0, kUnknown});
  else
    spans_.resize(cells);
}

void TUSCTexts::Shrink(int count) {
  const size_t keep = static_cast<size_t>(std::max(count, 0)) * static_cast<size_t>(columns_);
  if (keep >= spans_.size()) return;
  // Only cells with text in bytes_ leave waste behind; unknown cells and spans into the reply use
  // none of it.
  for (size_t i = keep; i < spans_.size(); ++i)
    if (spans_[i].size != kUnknown && !(spans_[i].at & kInReply)) dropped_ += spans_[i].size;
  spans_.resize(keep);
}

// Also false, with the cell unchanged, for a column out of range or a text longer than kMaxLoad.
bool TUSCTexts::Set(int32_t number, int column, std::string_view text) {
  if (number < 0 || column < 0 || column >= columns_) return false;
  if (Get(number, column) == text || text.size() > kMaxLoad) return false;
  Span* span = SpanOf(number, column);
  if (span->size != kUnknown && !(span->at & kInReply)) dropped_ += span->size;
  // The buffer never holds more than twice the live text and one cell: the
  // loads are bounded, so offsets stay 32-bit.
  if (dropped_ > bytes_.size() / 2 && dropped_ > 4096) {
    Compact();
    span = SpanOf(number, column);
  }
  span->at = static_cast<uint32_t>(bytes_.size());
  span->size = static_cast<uint32_t>(text.size());
  bytes_.append(text);
  return true;
}

// Copies the live own texts in row number order and moves each span to its new offset; spans into
// the reply stay as they are.
void TUSCTexts::Compact() {
  std::string kept;
  kept.reserve(bytes_.size() - std::min(dropped_, bytes_.size()));
  for (Span& s : spans_) {
    if (s.size == kUnknown || (s.at & kInReply)) continue;
    const uint32_t at = static_cast<uint32_t>(kept.size());
    kept.append(bytes_, s.at, s.size);
    s.at = at;
  }
  bytes_ = std::move(kept);
  dropped_ = 0;
}

int TUSCRowModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : size();
}

int TUSCRowModel::columnCount(const QModelIndex& parent) const {
  // At least one column even without captions; Reset sizes the text store by this same count.
  return parent.isValid() ? 0 : std::max<int>(static_cast<int>(captions_.size()), 1);
}

QVariant TUSCRowModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= size()) return {};
  const TUSCRow& row = at(index.row());
  const auto column = static_cast<size_t>(index.column());
  switch (role) {
    case Qt::DisplayRole:
      return CellText(texts_.Get(row.number, static_cast<int>(column)));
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

QString TUSCRowModel::Text(int row, int column) const {
  return CellText(TextBytes(row, column));
}

bool TUSCRowModel::SetText(int row, int column, std::string_view text) {
  if (row < 0 || row >= size()) return false;
  return texts_.Set(at(row).number, column, text);
}

// Writes the inverse of the rows' numbers from row `from` on: numbers 2, 0, 1 give rowOf_ 1, 2, 0.
// Rows before `from` must not have moved.
void TUSCRowModel::Renumber(int from) {
  rowOf_.resize(rows_.size());
  for (size_t i = static_cast<size_t>(from); i < rows_.size(); ++i)
    rowOf_[static_cast<size_t>(rows_[i].number)] = static_cast<int>(i);
}

void TUSCRowModel::Reset(const QStringList& captions, const std::vector<bool>& rightAligned,
                         int count, std::shared_ptr<const std::string> reply,
                         const std::function<void(std::vector<TUSCRow>&, TUSCTexts&)>& fill) {
  beginResetModel();
  captions_ = captions;
  rightAligned_ = rightAligned;
  count = std::max(count, 0);
  // The rows kept are set afresh where they are: a reload of many rows
  // neither frees nor builds them again.
  rows_.resize(static_cast<size_t>(count));
  for (int n = 0; n < count; ++n) {
    TUSCRow& row = rows_[static_cast<size_t>(n)];
    row = TUSCRow();
    row.number = n;
  }
  // Needs captions_ already set, as columnCount() reads them. Grow must come before `fill`,
  // because TUSCTexts::Fill writes into existing spans and adds none.
  texts_.Reset(columnCount(), static_cast<size_t>(count), 0, std::move(reply));
  texts_.Grow(count, false);
  fill(rows_, texts_);
  Renumber(0);
  endResetModel();
}

bool TUSCRowModel::Resize(int count) {
  count = std::max(count, 0);
  const int have = size();
  if (count > have) {
    beginInsertRows({}, have, count - 1);
    rows_.reserve(static_cast<size_t>(count));
    for (int n = have; n < count; ++n) {
      TUSCRow row;
      row.number = n;
      rows_.push_back(std::move(row));
    }
    texts_.Grow(count, true);
    // The new rows stand behind the old ones, so only their entries are missing.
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
  // `order` holds the surviving rows; if all lie before `count`, the rows to drop are already at
  // the end. For numbers 0, 4, 1, 3, 2 and count 3 it holds 0, 2, 4, then gains 1, 3, and Reorder
  // leaves 0, 1, 2, 4, 3.
  const bool together = std::all_of(order.begin(), order.end(), [&](int i) { return i < count; });
  if (!together) {
    for (int i = 0; i < have; ++i)
      if (at(i).number >= count) order.push_back(i);
    Reorder(order);
  }
  beginRemoveRows({}, count, have - 1);
  rows_.erase(rows_.begin() + count, rows_.end());
  // Survivors keep their rows in the removal, so cutting the map is enough.
  rowOf_.resize(static_cast<size_t>(count));
  texts_.Shrink(count);
  endRemoveRows();
  return true;
}

// `order` must name every row once, since rows_ is rebuilt from it alone.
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
  // These indexes still carry the old rows, which newRowOf translates; without this, selections
  // would stay at positions instead of following their rows.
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
  // Called here, with model_ set, because Accepts reads it and a call during the base constructor
  // would not reach this override.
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
  // Both text roles get the colour, in all colour groups, so it holds whichever of them the style
  // picks.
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
