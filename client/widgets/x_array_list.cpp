#include "client/widgets/x_array_list.h"

#include <QComboBox>
#include <QListWidget>
#include <QStackedLayout>

#include "client/widgets/qt_text.h"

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

}  // namespace bremox::widgets
