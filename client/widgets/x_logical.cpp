#include "client/widgets/x_logical.h"

#include <QFontMetrics>
#include <cmath>

#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"

namespace bremox::widgets {

TXLogical::TXLogical(QWidget* container) : QObject(container) {
  list_ = new TXListBox(container);
  combo_ = new TXComboBox(container);
  combo_->hide();
  combo_->setEnabled(false);
  auto forward = [this](QObject* sender, bool commit) { Report(sender, commit); };
  list_->onChange = forward;
  combo_->onChange = forward;
  connect(list_, &TXListBox::whyInvalidRequested, this, &TXLogical::whyInvalidRequested);
  connect(combo_, &TXComboBox::whyInvalidRequested, this, &TXLogical::whyInvalidRequested);
  connect(list_, &TXListBox::helpRequested, this, &TXLogical::helpRequested);
}

TXLogical::~TXLogical() {
  delete list_.data();
  delete combo_.data();
}

QWidget* TXLogical::inUse() const {
  return listMode_ ? static_cast<QWidget*>(list_) : static_cast<QWidget*>(combo_);
}

void TXLogical::SetTiedItem(const std::string& item) {
  TDialogWidget::SetTiedItem(item);
  QString name = ToQString(item);
  for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(combo_)}) {
    w->setAccessibleName(name);
    w->setObjectName(name);
  }
}

void TXLogical::SetObligatory(bool on) {
  obligatory_ = on;
  if (itemType_ == 1 || itemType_ == 5 || itemType_ == 15) {
    list_->setMin(on ? 1 : 0);
    list_->setMax(1);
  }
}

void TXLogical::SetItemType(int32_t type) {
  itemType_ = type;
  if (type == 1 || type == 5 || type == 15 || type == 16) list_->setMin(obligatory_ ? 1 : 0);
}

void TXLogical::SetDisplayMode(int32_t mode) {
  listMode_ = mode == 0;
  list_->setVisible(visible_ && listMode_);
  combo_->setVisible(visible_ && !listMode_);
  list_->setEnabled(enabled_ && listMode_);
  combo_->setEnabled(enabled_ && !listMode_);
}

void TXLogical::SetExcludeMode(int32_t mode) {
  excludeMode_ = mode;
  if (listMode_)
    list_->setExcludeMode(mode);
  else
    combo_->setExcludeMode(mode);
}

void TXLogical::SetGeometry(int left, int top, int width, int height) {
  list_->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
  // The drop-down keeps its own height: one line of its font.
  combo_->setGeometry(left, top, std::max(width, 0), combo_->sizeHint().height());
}

QRect TXLogical::geometry() const {
  return list_->geometry();
}

void TXLogical::SetFont(const QFont& font) {
  list_->setFont(font);
  combo_->setFont(font);
  combo_->setGeometry(list_->x(), list_->y(), list_->width(), combo_->sizeHint().height());
  // Rows of the open drop-down: the widget's height over the item height,
  // never zero (a zero font height must not divide).
  int itemHeight = static_cast<int>(std::nearbyint(std::abs(QFontMetrics(font).height()) * 1.25));
  itemHeight = std::max(itemHeight, 1);
  combo_->setMaxVisibleItems(std::max(list_->height() / itemHeight, 1));
}

QFont TXLogical::font() const {
  return list_->font();
}

void TXLogical::SetParentControl(QWidget* parent) {
  QRect g = list_->geometry(), c = combo_->geometry();
  list_->setParent(parent);
  combo_->setParent(parent);
  list_->setGeometry(g);
  combo_->setGeometry(c);
  SetVisible(visible_);
}

bool TXLogical::AddValue(const std::string& name, const std::string& text, int32_t position,
                         bool valid) {
  bool excluded = excludeNonSel_ == 1;
  if (listMode_) return list_->AddValue(name, text, position, valid, excluded);
  return combo_->AddValue(name, text, position, valid, excluded);
}

bool TXLogical::KeepOnly(const std::vector<std::string>& names) {
  return listMode_ ? list_->KeepOnly(names) : combo_->KeepOnly(names);
}

void TXLogical::SortValues() {
  if (listMode_)
    list_->SortValues();
  else
    combo_->SortValues();
}

void TXLogical::SetSelectedValue(const std::string& selection,
                                 const std::function<bool(std::string&)>& defaultRow) {
  if (!listMode_) {
    combo_->ApplySelection(selection);
    return;
  }
  if (!ReplyStringOf(selection).empty()) {
    list_->ApplySelection(selection);
    return;
  }
  std::string answer;
  if (!defaultRow || !defaultRow(answer)) return;
  std::string index = ReadReplyStringToComma(answer);
  std::string name = answer;
  std::string upper;
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "(NONE)" || index == "-1") {
    list_->ApplySelection("");
    return;
  }
  int32_t row = ReplyIntOf(index);
  if (row >= 0 && row < static_cast<int32_t>(list_->entries().size()))
    list_->SelectRowAsServer(row);
}

std::string TXLogical::GetSelectedValue() const {
  return listMode_ ? list_->GetSelectedValue() : combo_->GetSelectedValue();
}

bool TXLogical::CheckEntry() {
  reason_ = listMode_ ? list_->Status() : combo_->Status();
  if (obligatory_) return reason_ == kReasonAcceptable;
  if (reason_ == kReasonInvalid) return false;
  if (!listMode_) return true;
  // A minimum that was never set counts as none.
  return list_->min() <= 0 || reason_ == kReasonAcceptable;
}

std::vector<std::string> TXLogical::GetValueList() const {
  std::vector<std::string> names;
  const auto& entries = listMode_ ? list_->entries() : combo_->entries();
  for (const TListEntry& e : entries) names.push_back(e.name);
  return names;
}

void TXLogical::SetEnabled(bool on) {
  enabled_ = on;
  inUse()->setEnabled(on);
}

void TXLogical::SetVisible(bool on) {
  visible_ = on;
  list_->setVisible(on && listMode_);
  combo_->setVisible(on && !listMode_);
}

bool TXLogical::IsShowing() const {
  return inUse()->isVisible();
}

void TXLogical::SetSortInvalid(bool on) {
  list_->setSortInvalid(on);
  combo_->setSortInvalid(on);
}

void TXLogical::SetShowMarkers(bool on) {
  list_->setShowMarkers(on);
  combo_->setShowMarkers(on);
}

void TXLogical::ApplyUSCFlags(const TObjectFlags& flags) {
  SetVisible(flags.isVisible);
  SetEnabled(flags.isEnabled);
  SetObligatory(!flags.allowBlank);
}

bool TXLogical::IsMakingValid() const {
  return listMode_ ? list_->makingValid() : combo_->makingValid();
}

}  // namespace bremox::widgets
