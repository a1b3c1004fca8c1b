#include "client/widgets/x_array_list.h"

#include <QApplication>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QStringListModel>
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "client/widgets/dialog_server.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"
#include "platform/locale_settings.h"

namespace bremox::widgets {

namespace {

// The list part. Qt changes its selection by keys without a click: that is
// reported as a click is. A double click on a chosen row keeps what was
// chosen before its first press, which toggled that row off.
class TArrayListView : public QListView {
 public:
  // `keyChange` reports a change by keys; `beforeInput` runs before any
  // other key, press or leaving acts.
  TArrayListView(QWidget* parent, std::function<void()> keyChange,
                 std::function<void()> beforeInput)
      : QListView(parent), keyChange_(std::move(keyChange)), beforeInput_(std::move(beforeInput)) {}

  // The last press hit a row that was chosen before it.
  bool PressHitChosen() const {
    return pressedRow_ >= 0 &&
           std::find(beforePress_.begin(), beforePress_.end(), pressedRow_) != beforePress_.end();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    beforeInput_();
    const std::vector<int> before = ChosenRows();
    QListView::keyPressEvent(event);
    if (ChosenRows() != before) keyChange_();
  }
  void mousePressEvent(QMouseEvent* event) override {
    beforeInput_();
    beforePress_ = ChosenRows();
    pressedRow_ = indexAt(event->position().toPoint()).row();
    QListView::mousePressEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    // Only the person moving on tells it now (not a popup, another window or
    // the widget going away).
    if (PersonMovedFocus(event->reason())) beforeInput_();
    QListView::focusOutEvent(event);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    const int row = indexAt(event->position().toPoint()).row();
    const std::vector<int> before = std::exchange(beforePress_, {});
    const bool wasChosen = std::find(before.begin(), before.end(), row) != before.end();
    if (row >= 0 && row == pressedRow_ && wasChosen &&
        !selectionModel()->isSelected(model()->index(row, 0))) {
      QItemSelection chosen;
      for (int r : before)
        if (r < model()->rowCount()) chosen.select(model()->index(r, 0), model()->index(r, 0));
      selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    }
    QListView::mouseDoubleClickEvent(event);
  }

 private:
  std::vector<int> ChosenRows() const {
    std::vector<int> rows;
    for (const QModelIndex& i : selectionModel()->selectedIndexes()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  std::function<void()> keyChange_, beforeInput_;
  std::vector<int> beforePress_;
  int pressedRow_ = -1;
};

}  // namespace

TXArrayList::TXArrayList(QWidget* container)
    : TXComposite(container),
      rows_(new QStringListModel(this)),
      selection_(new QItemSelectionModel(rows_, this)) {
  heldClick_.setSingleShot(true);
  connect(&heldClick_, &QTimer::timeout, this, [this] { Report(this, true); });
  // With a mark a row, the drop-down shows the first row marked, whichever
  // part marked it.
  connect(selection_, &QItemSelectionModel::selectionChanged, this, [this] {
    if (multiSelect_ == 1) Choose(FirstMarked());
  });
}

int TXArrayList::FirstMarked() const {
  for (int row = 0; row < rows_->rowCount(); ++row)
    if (IsSelected(row)) return row;
  return -1;
}

TXArrayList::~TXArrayList() {
  // The parts go before the rows and the selection they show.
  DropParts();
}

void TXArrayList::MakeList() {
  // The widget itself is the sender: the dialog needs no look-up of its parts.
  list_ = new TArrayListView(
      this, [this] { Report(this, true); }, [this] { SendHeldClick(); });
  // The rows are the array's: shown, never edited here.
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setModel(rows_);
  QItemSelectionModel* own = list_->selectionModel();
  list_->setSelectionModel(selection_);
  delete own;
  list_->setSelectionMode(multiSelect_ == 1 ? QAbstractItemView::MultiSelection
                                            : QAbstractItemView::SingleSelection);
  if (!tiedItem().empty()) list_->setAccessibleName(ToQString(tiedItem()));
  // A click on a chosen row (which may have taken it away) is told only once
  // no second press makes it a double click: the double click's one report
  // then writes the choice kept, and nothing else goes out.
  connect(list_, &QAbstractItemView::clicked, this, [this] {
    if (static_cast<TArrayListView*>(list_)->PressHitChosen())
      heldClick_.start(QApplication::doubleClickInterval());
    else
      Report(this, true);
  });
  connect(list_, &QAbstractItemView::doubleClicked, this, [this] {
    heldClick_.stop();
    doubleClick_ = true;
    Report(this, true);
    doubleClick_ = false;
  });
}

void TXArrayList::MakeCombo() {
  combo_ = new QComboBox(this);
  combo_->setModel(rows_);
  combo_->setCurrentIndex(chosen_);
  if (!tiedItem().empty()) combo_->setAccessibleName(ToQString(tiedItem()));
  // Only a person's choice chooses: Qt makes the first row of an empty
  // drop-down current when rows come, which chooses nothing.
  connect(combo_, qOverload<int>(&QComboBox::activated), this, [this](int row) {
    chosen_ = row;
    // A drop-down holds one value: with a mark a row, the row chosen is
    // the one marked.
    if (multiSelect_ == 1 && row >= 0 && row < rows_->rowCount())
      selection_->select(rows_->index(row), QItemSelectionModel::ClearAndSelect);
    Report(this, true);
  });
  connect(rows_, &QAbstractItemModel::rowsInserted, combo_, [this] {
    if (combo_->currentIndex() != chosen_) combo_->setCurrentIndex(chosen_);
  });
}

void TXArrayList::UsePart() {
  const bool made = listMode_ ? !list_ : !combo_;
  if (made) {
    if (listMode_)
      MakeList();
    else
      MakeCombo();
  }
  if (ShowPart(listMode_ ? static_cast<QWidget*>(list_) : static_cast<QWidget*>(combo_), made))
    Fit();
}

QWidget* TXArrayList::inUse() const {
  // Made when first asked for: a description cut short still has a part to show.
  const_cast<TXArrayList*>(this)->UsePart();
  return listMode_ ? static_cast<QWidget*>(list_) : static_cast<QWidget*>(combo_);
}

void TXArrayList::SetTiedItem(const std::string& item) {
  TDialogWidget::SetTiedItem(item);
  if (list_) list_->setAccessibleName(ToQString(item));
  if (combo_) combo_->setAccessibleName(ToQString(item));
}

void TXArrayList::SetListStyle(int32_t style) {
  listMode_ = style == 0;
  UsePart();
  Fit();
}

void TXArrayList::SetMultiSelect(int32_t mode) {
  multiSelect_ = mode;
  if (list_)
    list_->setSelectionMode(mode == 1 ? QAbstractItemView::MultiSelection
                                      : QAbstractItemView::SingleSelection);
  if (mode == 1) Choose(FirstMarked());
}

void TXArrayList::Place() {
  const QRect designed = geometry();
  if (listMode_)
    setGeometry(designed);
  else
    setGeometry(designed.x(), designed.y(), designed.width(), inUse()->sizeHint().height());
}

int TXArrayList::GetItemCount() const {
  return rows_->rowCount();
}

void TXArrayList::Choose(int row) {
  chosen_ = row;
  if (combo_) combo_->setCurrentIndex(row);
}

void TXArrayList::SetItem(const std::string& text, int index) {
  QString q = ToQString(text);
  if (listMode_) SetEnabled(true);
  const int count = rows_->rowCount();
  if (index < count) {
    const QModelIndex at = rows_->index(index);
    if (at.data().toString() != q) rows_->setData(at, q);
    return;
  }
  rows_->insertRows(count, 1);
  rows_->setData(rows_->index(count), q);
}

void TXArrayList::SetSelected(int index, bool selected) {
  if (index == -1) return;
  const int count = rows_->rowCount();
  if (multiSelect_ == 1) {
    // A row's mark, the row counted from 0; the drop-down follows the marks.
    if (index >= 0 && index < count)
      selection_->select(rows_->index(index),
                         selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
    return;
  }
  if (index > 0 && index <= count) {
    selection_->setCurrentIndex(rows_->index(index - 1), QItemSelectionModel::ClearAndSelect);
    Choose(index - 1);
  }
}

void TXArrayList::SendHeldClick() {
  if (!heldClick_.isActive()) return;
  heldClick_.stop();
  Report(this, true);
}

bool TXArrayList::IsSelected(int row) const {
  return row >= 0 && row < rows_->rowCount() && selection_->isSelected(rows_->index(row));
}

void TXArrayList::ClearItems() {
  remembered_ = listMode_ ? selection_->currentIndex().row() : chosen_;
  selection_->clear();
  rows_->removeRows(0, rows_->rowCount());
  Choose(-1);
}

std::string TXArrayList::GetValue() const {
  const int count = rows_->rowCount();
  if (listMode_ && count == 0) return {};
  // A mark a row in either part: a row number written to the target would
  // stand in place of its marks.
  if (multiSelect_ == 1) {
    std::string out;
    for (int i = 0; i < count; ++i) {
      if (i) out += ",";
      out += IsSelected(i) ? "\"1\"" : "\"0\"";
    }
    return out;
  }
  int row = chosen_;
  if (listMode_) {
    const QModelIndexList selected = selection_->selectedIndexes();
    row = selected.isEmpty() ? -1 : selected.first().row();
  }
  return std::to_string(row + 1);
}

bool TXArrayList::CheckEntry() const {
  if (obligatory == 0) return true;
  if (listMode_) return selection_->hasSelection();
  return chosen_ >= 0;
}

// The dialog's side of the list: its rows from the array item, the row the
// target item chose, and the value it writes to the target.

void TXArrayList::RefreshFromServer(TRefreshContext& context) {
  TDialogServer& server = context.server();
  // The rows run to the array's last cell that holds a text: an empty cell
  // between is a row too, or the rows after it would be lost and the
  // numbers of those shown no longer the array's. The engine refuses a row
  // past the array's end.
  std::vector<std::string> cells;
  int read = 0;
  for (int i = 1; i < 100000; ++i) {
    std::string value;
    if (server.GetValue(tiedItem() + "[" + std::to_string(i) + ",1]", value) != 0) break;
    cells.push_back(ReplyStringOf(value));
    if (!cells.back().empty()) read = i;
  }
  for (int i = 0; i < read; ++i) SetItem(cells[static_cast<size_t>(i)], i);
  if (read == 0) {
    ClearItems();
    return;
  }
  // Rows the array has lost go, and a choice of one with them.
  if (GetItemCount() > read) {
    if (chosen_ >= read) Choose(-1);
    rows_->removeRows(read, GetItemCount() - read);
  }
  std::string target;
  if (targetItem.empty() || server.GetValue(targetItem, target) != 0) return;
  if (multiSelect() != 1) {
    // The engine's row, or none: 0, a row the array lacks, or no number.
    const std::string text = ReplyStringOf(target);
    char* end = nullptr;
    const double number = kq::platform::StrToDoubleC(text.c_str(), &end);
    const bool isNumber = !text.empty() && end == text.c_str() + text.size();
    const int row = isNumber && number >= 0.5 && number < read + 0.5
                        ? static_cast<int>(std::nearbyint(number))
                        : 0;
    if (row > 0) {
      SetSelected(row, true);
    } else {
      selection_->clear();
      Choose(-1);
    }
    return;
  }
  // A row is marked exactly where the engine marks it "1".
  std::vector<std::string> marks = ValueFields(target);
  for (int row = 0; row < GetItemCount(); ++row) {
    const bool marked = row < static_cast<int>(marks.size()) && marks[row] == "1";
    if (marked != IsSelected(row)) SetSelected(row, marked);
  }
}

std::optional<TEntryRow> TXArrayList::CheckEntryRow(TRefreshContext&) {
  TEntryRow row;
  row.ok = CheckEntry();
  row.state = row.ok ? 0 : 2;  // a missing choice
  row.line = TEntryRow::Line::kRunning;
  row.obligatory = obligatory != 0;
  return row;
}

std::optional<TSubmitted> TXArrayList::SubmitValue(TDialogServer& server, bool, bool) {
  TSubmitted s;
  s.item = tiedItem();
  if (!targetItem.empty()) {
    s.text = GetValue();
    s.status = server.SetValue(targetItem, s.text);
  }
  return s;
}

void TXArrayList::WriteFinalValue(TDialogServer& server,
                                  const std::function<void(int16_t)>& report) {
  if (inUse()->isEnabled() && !targetItem.empty()) report(server.SetValue(targetItem, GetValue()));
}

TNaming TXArrayList::Naming() const {
  return {inUse(), {list_, combo_, combo_ ? combo_->view() : nullptr}, tiedItem()};
}

}  // namespace bremox::widgets
