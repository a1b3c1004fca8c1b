#include "client/widgets/x_new_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <algorithm>
#include <cctype>

#include "client/widgets/dialog_server.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

namespace {

bool IsYes(const std::string& mark, char letter) {
  return mark.size() == 1 && std::toupper(static_cast<unsigned char>(mark[0])) == letter;
}

// The value of an element answer: the quoted text, or the bare field.
std::string CellText(std::string answer) {
  if (!answer.empty() && answer[0] == '"') return ReadReplyQuoted(answer);
  return answer;
}

// An optional sign and decimal digits, blanks around; false for anything
// else ("3.7", "", "12 rows").
bool ReadWholeNumber(const std::string& text, int64_t& value) {
  size_t i = 0, end = text.size();
  while (i < end && text[i] == ' ') ++i;
  while (end > i && text[end - 1] == ' ') --end;
  bool negative = false;
  if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == end) return false;
  value = 0;
  for (; i < end; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{1} << 40);
  }
  if (negative) value = -value;
  return true;
}

}  // namespace

TXNewGrid::TXNewGrid(QWidget* parent, TGridServer* server) : QTableWidget(parent), server_(server) {
  setObjectName("NewGrid");
  horizontalHeader()->hide();
  verticalHeader()->hide();
  // Lines between all cells and resizable columns; nothing else until the
  // description says so.
  setShowGrid(true);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // The cell sizes of a string grid: 64 pixels wide, 24 high.
  horizontalHeader()->setDefaultSectionSize(64);
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(24);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setTabKeyNavigation(false);
  auto* delegate =
      new TGridCellDelegate(this, [this](const QModelIndex& i) { return EditorOf(i.column()); });
  setItemDelegate(delegate);
  connect(delegate, &TGridCellDelegate::keyRefused, this, &TXNewGrid::keyRefused);
  connect(this, &QTableWidget::cellClicked, this, [this](int row, int) {
    if (rowSelect_) RowClicked(row);
  });
  // In whole-row selection the picked row is the selected one, however it
  // moves (a click, a drag, the keys): each change goes to the server.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (rowSelect_ && !loading_) PickedRowChanged();
  });
  // A column with a list shows its drop-down as soon as a cell of it is chosen.
  connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
    if (loading_ || row < 0 || column < 0 || rowSelect_ || !MayEdit(column)) return;
    if (column < static_cast<int>(lists_.size()) && !lists_[column].empty())
      edit(model()->index(row, column));
  });
  // Leaving the grid, its editors and their pop-ups commits the cells.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    bool inside = false;
    for (QWidget* w = now; w && !inside; w = w->parentWidget()) inside = w == this;
    if (inside) {
      hasFocus_ = true;
    } else if (hasFocus_) {
      hasFocus_ = false;
      FocusLeft();
    }
  });
}

TXNewGrid::~TXNewGrid() {
  // Focus leaves a grid that goes with its dialog: nothing to report then.
  disconnect(focusWatch_);
}

void TXNewGrid::CommitEditor() {
  QWidget* editor = QApplication::focusWidget();
  if (!editor || !viewport()->isAncestorOf(editor)) return;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TXNewGrid::focusInEvent(QFocusEvent* event) {
  hasFocus_ = true;
  QTableWidget::focusInEvent(event);
}

void TXNewGrid::mousePressEvent(QMouseEvent* event) {
  const QModelIndex at = indexAt(event->position().toPoint());
  // Headings take no clicks: the picked row stays as it is.
  if (at.isValid() && IsFixed(at.row(), at.column())) {
    event->accept();
    return;
  }
  pickedAtPress_ = currentRow_;
  QTableWidget::mousePressEvent(event);
}

QModelIndex TXNewGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
  // Picking rows, Home and End go to the first and the last row.
  if (rowSelect_ && (action == MoveHome || action == MoveEnd)) modifiers |= Qt::ControlModifier;
  const QModelIndex next = QTableWidget::moveCursor(action, modifiers);
  if (!next.isValid()) return next;
  // The keys stop at the first row and column of values.
  const int row = fixedRow() && next.row() == 0 ? 1 : next.row();
  const int column = fixedColumn() && next.column() == 0 ? 1 : next.column();
  return model()->index(row, column);
}

void TXNewGrid::FocusLeft() {
  Report(this, true);
}

void TXNewGrid::SetRowSelect(bool on) {
  rowSelect_ = on;
  if (on) {
    editing_ = false;
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
  } else {
    setSelectionBehavior(QAbstractItemView::SelectItems);
  }
}

void TXNewGrid::SetEditing(bool on) {
  editing_ = on;
  if (on) {
    rowSelect_ = false;
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  } else {
    setEditTriggers(QAbstractItemView::NoEditTriggers);
  }
}

void TXNewGrid::SetFixedColumn(bool on) {
  fixedColumnOn_ = on;
  ApplyFixedCells();
}

void TXNewGrid::SetFixedRow(bool on) {
  fixedRowOn_ = on;
  ApplyFixedCells();
}

int32_t TXNewGrid::CountOf(const std::string& text, int32_t bound) const {
  std::string expanded = text;
  if (server_->ExpandEmbeddedString(expanded) != 0) expanded = text;
  int64_t n = 0;
  if (!ReadWholeNumber(expanded, n) || n < 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(n, bound));
}

void TXNewGrid::SetRowCountText(const std::string& text) {
  setRowCount(CountOf(text, kNewGridMaxRows));
  ApplyFixedCells();
}

void TXNewGrid::SetColCountText(const std::string& text) {
  setColumnCount(CountOf(text, kNewGridMaxColumns));
  ApplyFixedCells();
}

std::vector<std::string> TXNewGrid::ReadColumnArray(const std::string& name, int32_t limit) const {
  std::vector<std::string> entries;
  if (name.empty()) return entries;
  // An array that never refuses an element ends at the column count.
  for (int32_t i = 1; i <= limit; ++i) {
    std::string answer;
    if (server_->GetValue(name + "[" + std::to_string(i) + "]", answer) != 0) break;
    entries.push_back(ReadReplyString(answer));
  }
  return entries;
}

void TXNewGrid::LoadColumnSettings() {
  const int32_t columns = columnCount();
  editable_ = ReadColumnArray(editableArray_, columns);
  types_ = ReadColumnArray(typesArray_, columns);
  lists_ = ReadColumnArray(listsArray_, columns);
  std::vector<std::string> widths = ReadColumnArray(widthsArray_, columns);
  for (size_t i = 0; i < widths.size(); ++i) {
    int64_t w = 0;
    if (ReadWholeNumber(widths[i], w) && w >= 0)
      setColumnWidth(static_cast<int>(i), static_cast<int>(std::min<int64_t>(w, 4096)));
  }
}

bool TXNewGrid::MayEdit(int column) const {
  if (rowSelect_ || !editing_ || column < 0) return false;
  if (fixedColumn() && column == 0) return false;
  return column >= static_cast<int>(editable_.size()) || IsYes(editable_[column], 'Y');
}

TCellEditor TXNewGrid::EditorOf(int column) const {
  TCellEditor e;
  e.emptyOnBackspace = true;
  if (allNumeric_ ||
      (column >= 0 && column < static_cast<int>(types_.size()) && IsYes(types_[column], 'N')))
    e.kind = TCellEditor::kNumeric;
  if (column >= 0 && column < static_cast<int>(lists_.size()) && !lists_[column].empty()) {
    e.kind = TCellEditor::kList;
    std::string values;
    if (server_->GetAttributeValues(lists_[column], false, values) == 0)
      e.values = ValueFields(values);
  }
  return e;
}

std::string TXNewGrid::CellName(int column, int row) const {
  return tiedItem() + "[" + std::to_string(column + 1) + "," + std::to_string(row + 1) + "]";
}

void TXNewGrid::ApplyFixedCells() {
  const QBrush fixedBrush = palette().button();
  for (int r = 0; r < rowCount(); ++r) {
    for (int c = 0; c < columnCount(); ++c) {
      QTableWidgetItem* cell = item(r, c);
      if (!cell) continue;
      const bool fixed = IsFixed(r, c);
      Qt::ItemFlags flags = Qt::ItemIsEnabled;
      if (!fixed) flags |= Qt::ItemIsSelectable;
      if (!fixed && MayEdit(c)) flags |= Qt::ItemIsEditable;
      cell->setFlags(flags);
      cell->setBackground(fixed ? fixedBrush : QBrush());
    }
  }
}

void TXNewGrid::LoadCells() {
  loading_ = true;
  const QSignalBlocker block(this);
  for (int c = 0; c < columnCount(); ++c) {
    for (int r = 0; r < rowCount(); ++r) {
      std::string answer;
      QString text;
      if (server_->GetValue(CellName(c, r), answer) == 0) text = ToQString(CellText(answer));
      QTableWidgetItem* cell = item(r, c);
      if (!cell) {
        cell = new QTableWidgetItem();
        setItem(r, c, cell);
      }
      cell->setText(text);
    }
  }
  ApplyFixedCells();
  if (currentRow_ < 0) clearSelection();
  if (!sized_) {
    sized_ = true;
    // A grid larger than its cells shrinks to them.
    int w = 2 * frameWidth(), h = 2 * frameWidth();
    for (int c = 0; c < columnCount(); ++c) w += columnWidth(c);
    for (int r = 0; r < rowCount(); ++r) h += rowHeight(r);
    if (columnCount() > 0 && rowCount() > 0) resize(std::min(w, width()), std::min(h, height()));
  }
  loading_ = false;
}

int16_t TXNewGrid::SaveCells() {
  if (rowSelect_) return 0;
  for (int c = 0; c < columnCount(); ++c)
    for (int r = 0; r < rowCount(); ++r) {
      QTableWidgetItem* cell = item(r, c);
      server_->SetValue(CellName(c, r), QuoteForServer(cell ? FromQString(cell->text()) : ""));
    }
  return 0;
}

bool TXNewGrid::IsFixed(int row, int column) const {
  return (fixedRow() && row == 0) || (fixedColumn() && column == 0);
}

void TXNewGrid::RowClicked(int row) {
  // A click on the row that was picked before it takes the pick away; the
  // press that picked a row has sent it already.
  if (row >= 0 && row == pickedAtPress_ && row == currentRow_) clearSelection();
}

void TXNewGrid::PickedRowChanged() {
  const QModelIndexList chosen = selectionModel()->selectedIndexes();
  const int32_t row = chosen.isEmpty() ? -1 : chosen.front().row();
  if (row == currentRow_) return;
  currentRow_ = row;
  const std::string number = row < 0 ? "0" : std::to_string(row + 1);
  if (!selectedRowItem_.empty()) server_->SetValue(selectedRowItem_, QuoteForServer(number));
}

std::optional<TSubmitted> TXNewGrid::SubmitValue(TDialogServer&, bool, bool closing) {
  TSubmitted s;
  s.item = tiedItem();  // a table of several items names none
  s.status = SaveCells();
  // Left as the window closes: the values are written, the exit stands.
  if (closing) return std::nullopt;
  return s;
}

void TXNewGrid::SaveBeforeExit(QWidget* focus) {
  if (!focus || (focus != this && !isAncestorOf(focus))) return;
  CommitEditor();
  SaveCells();
}

}  // namespace bremox::widgets
