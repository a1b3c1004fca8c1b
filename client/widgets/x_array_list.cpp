#include "client/widgets/x_array_list.h"

#include <QComboBox>
#include <QListWidget>
#include <QStackedLayout>

#include "client/widgets/dialog_server.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

TXArrayList::TXArrayList(QWidget* container)
    : QWidget(container),
      stack_(new QStackedLayout(this)),
      list_(new QListWidget(this)),
      combo_(new QComboBox(this)) {
  stack_->setContentsMargins(0, 0, 0, 0);
  // The designed bounds hold even where they are smaller than a part's hint.
  stack_->setSizeConstraint(QLayout::SetNoConstraint);
  stack_->addWidget(list_);
  stack_->addWidget(combo_);
  stack_->setCurrentWidget(list_);
  setFocusProxy(list_);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  // The widget itself is the sender: the dialog needs no look-up of its parts.
  connect(list_, &QListWidget::itemClicked, this, [this] { Report(this, true); });
  connect(combo_, qOverload<int>(&QComboBox::activated), this, [this] { Report(this, true); });
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    doubleClick_ = true;
    Report(this, true);
    doubleClick_ = false;
  });
}

QWidget* TXArrayList::inUse() const {
  return listMode_ ? static_cast<QWidget*>(list_) : static_cast<QWidget*>(combo_);
}

void TXArrayList::SetTiedItem(const std::string& item) {
  TDialogWidget::SetTiedItem(item);
  list_->setAccessibleName(ToQString(item));
  combo_->setAccessibleName(ToQString(item));
}

void TXArrayList::SetListStyle(int32_t style) {
  listMode_ = style == 0;
  stack_->setCurrentWidget(inUse());
  setFocusProxy(inUse());
  FitParts();
}

void TXArrayList::SetMultiSelect(int32_t mode) {
  multiSelect_ = mode;
  list_->setSelectionMode(mode == 1 ? QAbstractItemView::MultiSelection
                                    : QAbstractItemView::SingleSelection);
}

void TXArrayList::SetGeometry(int left, int top, int width, int height) {
  designed_ = QRect(left, top, std::max(width, 0), std::max(height, 0));
  FitParts();
}

void TXArrayList::FitParts() {
  if (listMode_)
    setGeometry(designed_);
  else
    setGeometry(designed_.x(), designed_.y(), designed_.width(), combo_->sizeHint().height());
}

void TXArrayList::SetListFont(const QFont& font) {
  setFont(font);
}

void TXArrayList::SetParentControl(QWidget* parent) {
  setParent(parent);
  // A widget given a new parent is hidden until shown again.
  SetVisible(visible_);
}

void TXArrayList::SetVisible(bool on) {
  visible_ = on;
  setVisible(on);
}

void TXArrayList::SetEnabled(bool on) {
  list_->setEnabled(on);
  combo_->setEnabled(on);
}

bool TXArrayList::IsShowing() const {
  return inUse()->isVisible();
}

int TXArrayList::GetItemCount() const {
  return list_->count();
}

void TXArrayList::SetItem(const std::string& text, int index) {
  QString q = ToQString(text);
  if (listMode_) list_->setEnabled(true);
  if (index < list_->count()) {
    if (list_->item(index)->text() != q) list_->item(index)->setText(q);
    if (index < combo_->count() && combo_->itemText(index) != q) combo_->setItemText(index, q);
  } else {
    list_->addItem(q);
    combo_->addItem(q);
  }
}

void TXArrayList::SetSelected(int index, bool selected) {
  if (index == -1) return;
  if (multiSelect_ == 1) {
    if (index >= 0 && index < list_->count()) list_->item(index)->setSelected(selected);
  } else if (index > 0 && index <= list_->count()) {
    list_->setCurrentRow(index - 1);
    list_->item(index - 1)->setSelected(true);
  }
  if (index > 0 && index <= combo_->count()) combo_->setCurrentIndex(index - 1);
}

bool TXArrayList::IsSelected(int row) const {
  return row >= 0 && row < list_->count() && list_->item(row)->isSelected();
}

void TXArrayList::ClearItems() {
  remembered_ = listMode_ ? list_->currentRow() : combo_->currentIndex();
  list_->clear();
  combo_->clear();
}

std::string TXArrayList::GetValue() const {
  if (listMode_ && list_->count() == 0) return {};
  if (listMode_ && multiSelect_ == 1) {
    std::string out;
    for (int i = 0; i < list_->count(); ++i) {
      if (i) out += ",";
      out += list_->item(i)->isSelected() ? "\"1\"" : "\"0\"";
    }
    return out;
  }
  int row = -1;
  if (listMode_) {
    auto selected = list_->selectedItems();
    row = selected.isEmpty() ? -1 : list_->row(selected.first());
  } else {
    row = combo_->currentIndex();
  }
  return std::to_string(row + 1);
}

bool TXArrayList::CheckEntry() const {
  if (obligatory == 0) return true;
  if (listMode_) return !list_->selectedItems().isEmpty();
  return combo_->currentIndex() >= 0;
}

// The dialog's side of the list: its rows from the array item, the row the
// target item chose, and the value it writes to the target.

void TXArrayList::RefreshFromServer(TRefreshContext& context) {
  TDialogServer& server = context.server();
  int read = 0;
  for (int i = 1; i < 100000; ++i) {
    std::string value;
    if (server.GetValue(tiedItem() + "[" + std::to_string(i) + ",1]", value) != 0) break;
    std::string first = ReplyStringOf(value);
    if (first.empty()) break;
    SetItem(first, i - 1);
    ++read;
  }
  if (read == 0) {
    ClearItems();
    return;
  }
  std::string target;
  if (targetItem.empty() || server.GetValue(targetItem, target) != 0) return;
  if (multiSelect() != 1) {
    double row = 0;
    try {
      row = std::stod(ReplyStringOf(target));
    } catch (const std::exception&) {
      return;
    }
    SetSelected(static_cast<int>(std::nearbyint(row)), true);
    return;
  }
  std::vector<std::string> marks = ValueFields(target);
  for (int row = 0; row < GetItemCount() && row < static_cast<int>(marks.size()); ++row) {
    if (marks[row] == "1" && !IsSelected(row)) SetSelected(row, true);
    if (marks[row] == "0" && IsSelected(row)) SetSelected(row, false);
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
  return {inUse(), {list(), combo(), combo()->view()}, tiedItem()};
}

}  // namespace bremox::widgets
