/*
 * Turns a column block from the dialog's description into a table of server values and writes the
 * changed columns back. LoadColumns parses the block into columns_, FillRows settles the row count
 * and the layout, and LoadValues then fills the cells, in that order. An array column keeps its
 * values in the cells, while a list column keeps them in valueList and shows descriptions. Edits
 * and clicks mark a column as changed, and SaveValues sends it when SubmitValue or SaveBeforeExit
 * asks. rows_, ClickCell and the element names count the title as row 0, the table itself starts
 * at the first value, hence the +1 and -1 throughout.
 */
#include "client/widgets/x_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "client/widgets/dialog_server.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"
#include "platform/locale_settings.h"

namespace bremox::widgets {

namespace {

std::string CellText(std::string answer) {
  // An answer may come quoted or bare; one that opens with a quote is read as a quoted field, any
  // other is shown as it stands.
  if (!answer.empty() && answer[0] == '"') return ReadReplyQuoted(answer);
  return answer;
}

// A number as the engine writes it, in either notation; 0 when it is none.
double ReadNumber(std::string text) {
  // std::from_chars knows the point alone as decimal separator and skips no leading spaces, so
  // both are dealt with first: with a comma locale " 12,5" is read as 12.5. Text behind the number
  // is ignored.
  const char sep = kq::platform::CurrentLocale().decimalSeparator;
  std::replace(text.begin(), text.end(), sep, '.');
  size_t i = text.find_first_not_of(' ');
  if (i == std::string::npos) return 0;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data() + i, text.data() + text.size(), value);
  (void)end;
  // from_chars also accepts "inf" and "nan" without an error; they count as no number here, as
  // does a value too large for a double.
  return ec == std::errc() && std::isfinite(value) ? value : 0;
}

std::string ElementName(const std::string& item, int32_t row, int32_t index) {
  return item + "[" + std::to_string(row) + "," + std::to_string(index) + "]";
}

}  // namespace

TXGrid::TXGrid(QWidget* parent, TGridServer* server) : QTableWidget(2, 1, parent), server_(server) {
  setObjectName("Grid");
  verticalHeader()->hide();
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  setShowGrid(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  // Tab leaves the grid for the next control.
  setTabKeyNavigation(false);
  // The delegate gets a function rather than a fixed editor description, so a column is looked up
  // in columns_ at the moment of the call, and a block loaded after construction counts.
  auto* delegate =
      new TGridCellDelegate(this, [this](const QModelIndex& i) { return EditorOf(i.column()); });
  setItemDelegate(delegate);
  connect(delegate, &TGridCellDelegate::keyRefused, this, &TXGrid::keyRefused);
  connect(this, &QTableWidget::cellClicked, this,
          [this](int row, int column) { ClickCell(column, row + 1); });
  // itemChanged also fires when a program sets a cell, so loading_ keeps loaded values from
  // marking a column as changed. The constructor's table has a column before columns_ has any,
  // hence the range check.
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* cell) {
    if (!loading_ && cell->column() < static_cast<int>(columns_.size()))
      columns_[cell->column()].changed = true;
  });
  // An open cell editor is a descendant of the grid, so the parents of the new focus widget are
  // walked up: moving between the grid and its editor is no exit. The report goes out once, on the
  // step from inside to outside; a null widget, as when the application loses focus, counts as
  // outside.
  focusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    bool inside = false;
    for (QWidget* w = now; w && !inside; w = w->parentWidget()) inside = w == this;
    if (inside) {
      hasFocus_ = true;
    } else if (hasFocus_) {
      hasFocus_ = false;
      Report(this, true);
    }
  });
}

TXGrid::~TXGrid() {
  // Focus leaves a grid that goes with its dialog: nothing to report then.
  disconnect(focusWatch_);
}

void TXGrid::CommitEditor() {
  QWidget* editor = QApplication::focusWidget();
  if (!editor || !viewport()->isAncestorOf(editor)) return;
  // The text has to reach the cell before the editor is closed, because closing alone drops it.
  // The resulting itemChanged marks the column as changed.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

void TXGrid::focusInEvent(QFocusEvent* event) {
  hasFocus_ = true;
  QTableWidget::focusInEvent(event);
  viewport()->update();
}

bool TXGrid::KeepsEnter(const QWidget*) const {
  const QModelIndex at = currentIndex();
  return state() == EditingState || !at.isValid() ||
         at.column() >= static_cast<int>(columns_.size()) || !columns_[at.column()].IsList();
}

void TXGrid::keyPressEvent(QKeyEvent* event) {
  // The arrows only move; Space answers the value under the focus as a
  // click does, so a list column is answered from the keyboard too. Enter
  // there is the dialog's (KeepsEnter).
  const int key = event->key();
  const QModelIndex at = currentIndex();
  // The keypad modifier is let through, any other modifier leaves Space to the table. Read-only
  // and array columns fall through as well, so Space can still open an editor in an array cell.
  if (key == Qt::Key_Space && !(event->modifiers() & ~Qt::KeypadModifier) &&
      state() != EditingState && at.isValid() && at.column() < static_cast<int>(columns_.size()) &&
      columns_[at.column()].IsList() && !columns_[at.column()].readOnly) {
    event->accept();
    ClickCell(at.column(), at.row() + 1);
    return;
  }
  QTableWidget::keyPressEvent(event);
}

// A table widget has no item for a cell that was never set. One is made on demand and the table
// owns it from then on.
QTableWidgetItem* TXGrid::Cell(int row, int column) {
  QTableWidgetItem* cell = item(row, column);
  if (!cell) {
    cell = new QTableWidgetItem();
    setItem(row, column, cell);
  }
  return cell;
}

std::string TXGrid::LoadColumns(std::string& text) {
  return ReadFront(text, [this](std::string_view& rest) { return LoadColumns(rest); });
}

std::string TXGrid::LoadColumns(std::string_view& text) {
  const int32_t count = ReadReplyInt(text);
  rowsSource_ = ReadReplyString(text);
  columns_.clear();
  firstWritable_ = -1;
  allReadOnly_ = true;
  // A negative count is refused too, and the loop below then skips nothing. The field count is
  // widened to 64 bits because count times 5 could overflow 32, and the loop ends early when the
  // text runs out.
  if (count < 0 || count > kGridMaxColumns) {
    // The block is passed over so that the description goes on behind it.
    for (int64_t field = 0; field < int64_t{count} * 5 && !text.empty(); ++field)
      ReadReplyString(text);
    setColumnCount(0);
    setRowCount(0);
    // The title row alone is left, so the loops that run from 1 up to rows_ have nothing to do.
    rows_ = 1;
    return "A grid of " + std::to_string(count) + " columns is refused: a grid takes at most " +
           std::to_string(kGridMaxColumns) + ".";
  }
  for (int32_t n = 0; n < count; ++n) {
    TGridColumn c;
    c.arrayIndex = ReadReplyInt(text);
    c.itemName = ReadReplyString(text);
    c.readOnly = ReadReplyInt(text) == 1;
    c.width = ReadReplyInt(text);
    c.title = ReadReplyString(text);
    // When the type can't be had, type 0 makes the column neither list nor array: it keeps its
    // title and width but gets no values and is not saved.
    if (server_->GetItemType(c.itemName, c.itemType, c.extra) != 0) c.itemType = c.extra = 0;
    if (!c.readOnly && firstWritable_ < 0) {
      firstWritable_ = n;
      allReadOnly_ = false;
    }
    columns_.push_back(std::move(c));
  }
  // LoadValues stops at rows_, so the rows must be counted first.
  FillRows();
  LoadValues();
  if (firstWritable_ >= 0 && rowCount() > 0) setCurrentCell(0, firstWritable_);
  return {};
}

void TXGrid::FillRows() {
  int64_t count = 0;
  // The row count has three sources: the named item if there is one, else the elements of a first
  // array column, else the values of a first list column. With none of them the table has no value
  // rows.
  if (!rowsSource_.empty()) {
    std::string name = rowsSource_;
    // "{Count}" asks for Count; a lone "{" leaves an empty name.
    if (name[0] == '{') name = name.size() >= 2 ? name.substr(1, name.size() - 2) : std::string();
    std::string answer;
    if (server_->GetValue(name, answer) != 0) answer.assign(1, '0');
    const double rows = std::trunc(ReadNumber(ReplyStringOf(answer)));
    // Clamping comes before the cast, since converting a double outside the integer's range is
    // undefined. 12.7 gives 12 rows, -3 gives 0 and 50000 gives 9999, which with the title row
    // makes kGridMaxRows.
    count = static_cast<int64_t>(std::clamp(rows, 0.0, double{kGridMaxRows - 1}));
  } else if (!columns_.empty()) {
    const TGridColumn& first = columns_[0];
    if (first.IsArray()) {
      std::string answer;
      // The elements are probed one by one until the server refuses one: answers for rows 1 to 3
      // and a refusal for 4 give a count of 3.
      while (count < kGridMaxCountedRows &&
             server_->GetValue(ElementName(first.itemName, static_cast<int32_t>(count) + 1, 1),
                               answer) == 0)
        ++count;
    } else if (first.IsList()) {
      std::string values;
      if (server_->GetAttributeValues(first.itemName, false, values) == 0)
        count = std::min<int64_t>(static_cast<int64_t>(ValueFields(values).size()),
                                  kGridMaxCountedRows);
    }
  }
  // Three value rows make rows_ 4, while the table itself gets 3.
  rows_ = static_cast<int32_t>(count) + 1;
  const QSignalBlocker block(this);
  setColumnCount(static_cast<int>(columns_.size()));
  setRowCount(rows_ - 1);
  // Rows as high as the text, and a grid no higher than its rows.
  const int rowHeight = fontMetrics().height() + 2;
  // The header holds sections to its minimum size, which could be higher than a line of text, so
  // the minimum is lowered before the row height is set.
  verticalHeader()->setMinimumSectionSize(1);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  for (int r = 0; r < rowCount(); ++r) setRowHeight(r, rowHeight);
  const int header = horizontalHeader()->sizeHint().height();
  const int rowsHeight = 2 * frameWidth() + header + rowHeight * rowCount();
  if (rowsHeight <= height()) {
    resize(width(), rowsHeight);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  } else {
    const int body = height() - 2 * frameWidth() - header;
    // Cuts the height so that no row shows in part. With a height of 150, a frame of 1, a header
    // of 20 and rows of 18, the body is 128; the remainder of 2 goes and seven whole rows stay.
    resize(width(), height() - body % rowHeight);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  }
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QStringList titles;
  int total = 0;
  for (size_t c = 0; c < columns_.size(); ++c) {
    const TGridColumn& col = columns_[c];
    std::string title = col.title;
    if (title.size() >= 2 && title[0] == '<') {
      std::string answer;
      // The brackets are cut off and the item between them is asked for the title; if that fails
      // the header stays blank.
      title = server_->GetValue(title.substr(1, title.size() - 2), answer) == 0 ? CellText(answer)
                                                                                : std::string();
    }
    titles << ToQString(title);
    setColumnWidth(static_cast<int>(c), std::clamp(col.width, 0, 4096));
    // The width is read back because the header may have held the column to its own limits.
    total += columnWidth(static_cast<int>(c));
  }
  setHorizontalHeaderLabels(titles);
  // The last column takes what the others leave, and narrows until every
  // column is in view.
  if (!columns_.empty()) {
    const int last = columnCount() - 1;
    // After the resize above, rowsHeight exceeds the height just when rows are left to scroll to,
    // so room for the bar is kept only then.
    const int bar = rowsHeight > height() ? verticalScrollBar()->sizeHint().width() : 0;
    const int room = width() - 2 * frameWidth() - bar;
    const int others = total - columnWidth(last);
    // With a width of 300, a frame of 1, no bar and columns of 100, 80 and 60, the room is 298 and
    // the last column gets 118. Where the others fill the room it keeps one pixel.
    setColumnWidth(last, std::max(1, room - others));
  }
}

void TXGrid::LoadValues() {
  loading_ = true;
  const QSignalBlocker block(this);
  for (size_t c = 0; c < columns_.size(); ++c) {
    TGridColumn& col = columns_[c];
    const int column = static_cast<int>(c);
    if (col.IsArray()) {
      col.elements = 0;
      for (int32_t j = 1; j < rows_; ++j) {
        std::string answer;
        if (server_->GetValue(ElementName(col.itemName, j, col.arrayIndex), answer) != 0) break;
        // Ends as the last row answered without a gap; MayEdit refuses the cells below it.
        col.elements = j;
        QTableWidgetItem* cell = Cell(j - 1, column);
        cell->setText(ToQString(CellText(answer)));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!col.readOnly) flags |= Qt::ItemIsEditable;
        cell->setFlags(flags);
      }
      continue;
    }
    if (!col.IsList()) continue;
    std::string values;
    if (server_->GetAttributeValues(col.itemName, true, values) != 0) continue;
    col.valueList.clear();
    std::string current;
    if (!col.readOnly && server_->GetValue(col.itemName, current) != 0) break;
    int32_t row = 1;
    while (!values.empty() && row < rows_) {
      // The length is remembered so that the loop ends if a pass takes nothing off the text; it
      // would otherwise run on the same text again.
      const size_t before = values.size();
      std::string value = ReadReplyString(values);
      std::string description = ReadReplyString(values);
      // Whole names compare: a current Dark Red never selects Red.
      col.valueList.push_back({!col.readOnly && HasValueField(current, value), value});
      QTableWidgetItem* cell = Cell(row - 1, column);
      // The cell shows the description while the value stays in valueList. Entry i belongs to
      // table row i, and PaintEntries and ClickCell rely on that.
      cell->setText(ToQString(description));
      // A click toggles the value; the cell is never edited nor selected.
      cell->setFlags(col.readOnly ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::ItemIsEnabled);
      ++row;
      if (values.size() >= before) break;
    }
    PaintEntries(column);
  }
  loaded_ = true;
  loading_ = false;
}

void TXGrid::PaintEntries(int column) {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return;
  const TGridColumn& col = columns_[column];
  const QSignalBlocker block(this);
  for (size_t i = 0; i < col.valueList.size(); ++i) {
    QTableWidgetItem* cell = item(static_cast<int>(i), column);
    if (!cell) continue;
    const bool marked = col.valueList[i].marked && !allReadOnly_;
    // An empty brush gives the cell back the table's own colours, so a deselected value loses its
    // highlight.
    cell->setBackground(marked ? palette().highlight() : QBrush());
    cell->setForeground(marked ? palette().highlightedText() : QBrush());
    // Colour alone tells a screen reader nothing, so the state is also given as text.
    cell->setData(Qt::AccessibleDescriptionRole, marked ? "selected" : "");
  }
}

void TXGrid::ClickCell(int32_t column, int32_t row) {
  if (row < 1 || column < 0 || column >= static_cast<int32_t>(columns_.size())) return;
  TGridColumn& col = columns_[column];
  if (col.readOnly || !col.IsList()) return;
  if (row > static_cast<int32_t>(col.valueList.size())) return;
  TGridColumn::Entry& entry = col.valueList[row - 1];
  // Type 1 holds one choice at most: with the second value marked, a click on the fourth clears
  // the second first, while type 2 keeps both. A click on a marked value just clears it, so either
  // type can end with none.
  if (!entry.marked && col.itemType == 1)
    for (TGridColumn::Entry& other : col.valueList) other.marked = false;
  entry.marked = !entry.marked;
  col.changed = true;
  PaintEntries(column);
}

bool TXGrid::MayEdit(int row, int column) const {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return false;
  const TGridColumn& col = columns_[column];
  // List values toggle by click; a cell with no element behind it, or of an
  // item the server did not type, has nothing to write to.
  return !col.readOnly && col.IsArray() && row >= 0 && row < col.elements;
}

// The view's edit triggers, keys and clicks alike, come through this override, so MayEdit is
// enforced here for all of them.
bool TXGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (index.isValid() && !MayEdit(index.row(), index.column())) return false;
  return QTableWidget::edit(index, trigger, event);
}

TCellEditor TXGrid::EditorOf(int column) const {
  TCellEditor e;
  e.refusePaste = true;
  if (column < 0 || column >= static_cast<int>(columns_.size())) return e;
  const TGridColumn& col = columns_[column];
  if (col.itemType == 11) {
    e.kind = TCellEditor::kNumeric;
    // A numeric array whose item has no decimals takes no decimal separator.
    e.allowSeparator = col.extra != 0;
  } else if (col.itemType == 12) {
    e.maxLength = std::max(col.extra, 0);
  }
  return e;
}

// Changes are noted per column, so one edited cell sends its whole column. A failed write doesn't
// stop the ones after it.
int16_t TXGrid::SaveValues() {
  int16_t result = 0;
  for (size_t c = 0; c < columns_.size(); ++c) {
    const TGridColumn& col = columns_[c];
    if (!col.changed || col.readOnly) continue;
    if (col.IsArray()) {
      for (int32_t j = 1; j < rows_; ++j) {
        QTableWidgetItem* cell = item(j - 1, static_cast<int>(c));
        const int16_t status =
            server_->SetValue(ElementName(col.itemName, j, col.arrayIndex),
                              QuoteForServer(cell ? FromQString(cell->text()) : std::string()));
        if (status != 0) result = status;
      }
    } else if (col.IsList()) {
      std::string text;
      for (const TGridColumn::Entry& e : col.valueList)
        if (e.marked) {
          if (!text.empty()) text += ',';
          text += QuoteForServer(e.value);
        }
      // With nothing marked, a quoted empty value is sent instead of no text at all. Two marked
      // values go out as two quoted fields with a comma between them.
      if (text.empty()) text = QuoteForServer("");
      const int16_t status = server_->SetValue(col.itemName, text);
      if (status != 0) result = status;
    }
  }
  return result;
}

// The writes go through server_, the grid server given at construction, and not through the dialog
// server passed in.
std::optional<TSubmitted> TXGrid::SubmitValue(TDialogServer&, bool, bool closing) {
  TSubmitted s;
  s.item = tiedItem();  // a table of several items names none
  s.status = SaveValues();
  // Left as the window closes: the values are written, the exit stands.
  if (closing) return std::nullopt;
  return s;
}

void TXGrid::SaveBeforeExit(QWidget* focus) {
  if (!focus || (focus != this && !isAncestorOf(focus))) return;
  // The open editor is committed first: its text is not in the cell yet, and without the commit
  // its column might not count as changed and would be skipped.
  CommitEditor();
  SaveValues();
}

TNaming TXGrid::Naming() const {
  // A table of several items: its first column's item speaks for it.
  std::string item = tiedItem();
  if (item.empty() && !columns_.empty()) item = columns_.front().itemName;
  auto* self = const_cast<TXGrid*>(this);
  return {self, {self}, item};
}

}  // namespace bremox::widgets
