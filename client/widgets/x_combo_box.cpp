#include "client/widgets/x_combo_box.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/validity_delegate.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

TXComboBox::TXComboBox(QWidget* parent) : QComboBox(parent) {
  setItemDelegate(new TValidityDelegate(this, true));
  setMaxVisibleItems(4);
  popup_ = new QMenu(this);
  popup_->setAccessibleName("Invalid value");
  QAction* why = popup_->addAction("Why Invalid?");
  QAction* make = popup_->addAction("Make Valid");
  connect(why, &QAction::triggered, this, [this] {
    if (const TListEntry* e = Chosen())
      emit whyInvalidRequested(ToQString(e->name), ToQString(e->name));
  });
  connect(make, &QAction::triggered, this, [this] {
    makeValid_ = true;
    if (onChange) onChange(this, true);
    makeValid_ = false;
  });
  connect(this, qOverload<int>(&QComboBox::activated), this, &TXComboBox::ChooseRow);
}

void TXComboBox::setExcludeMode(int mode) {
  excludeMode_ = mode;
  Rebuild();
}

const TListEntry* TXComboBox::Chosen() const {
  if (!hasChosen_) return nullptr;
  for (const TListEntry& e : entries_)
    if (e.name == chosen_) return &e;
  return nullptr;
}

std::vector<const TListEntry*> TXComboBox::Visible() const {
  std::vector<const TListEntry*> v;
  for (const TListEntry& e : entries_)
    if (excludeMode_ != kExcludeHide || e.status.Valid) v.push_back(&e);
  return v;
}

bool TXComboBox::AddValue(const std::string& name, const std::string& text, int32_t position,
                          bool valid, bool excluded) {
  for (TListEntry& e : entries_) {
    if (e.name != name) continue;
    if (e.status.Key != text) {
      e.status.Key = text;
      e.status.Valid = valid;
    } else if (e.status.Valid != valid) {
      e.status.Valid = valid;
      if (!valid && hasChosen_ && chosen_ == name && excludeMode_ != kExcludeShow)
        hasChosen_ = false;
    } else {
      return false;
    }
    Rebuild();
    return true;
  }
  if (excludeMode_ == kExcludeHide && !valid) return false;
  TListEntry e;
  e.name = name;
  e.status = {text, valid, position - 1, excluded};
  entries_.push_back(std::move(e));
  Rebuild();
  return true;
}

bool TXComboBox::KeepOnly(const std::vector<std::string>& names) {
  bool visited = !entries_.empty();
  std::erase_if(entries_, [&](const TListEntry& e) {
    return std::find(names.begin(), names.end(), e.name) == names.end();
  });
  if (!Chosen()) hasChosen_ = false;
  Rebuild();
  return visited;
}

void TXComboBox::SortValues() {
  if (!sortInvalid_ || entries_.empty()) return;
  std::stable_sort(entries_.begin(), entries_.end(), [](const TListEntry& a, const TListEntry& b) {
    if (a.Refused() != b.Refused()) return !a.Refused();
    return a.status.Index < b.status.Index;
  });
  Rebuild();
}

void TXComboBox::ApplySelection(const std::string& selection) {
  std::vector<std::string> fields = ValueFields(selection);
  hasChosen_ = false;
  if (!fields.empty())
    for (const TListEntry& e : entries_)
      if (e.name == fields[0]) {
        chosen_ = e.name;
        hasChosen_ = true;
      }
  Rebuild();
}

std::string TXComboBox::GetSelectedValue() const {
  const TListEntry* e = Chosen();
  return QuoteForServer(e ? e->name : std::string());
}

int32_t TXComboBox::Status() const {
  const TListEntry* e = Chosen();
  if (!e) return kReasonIncomplete;
  return e->Refused() ? kReasonInvalid : kReasonAcceptable;
}

bool TXComboBox::SelectionIconShown() const {
  const TListEntry* e = Chosen();
  return e && e->Refused() && hasValid_;
}

void TXComboBox::ChooseRow(int row) {
  std::vector<const TListEntry*> visible = Visible();
  if (row >= static_cast<int>(visible.size())) row = -1;
  if (!hasChosen_ && row < 0) return;
  if (row < 0) {
    Rebuild();  // no row: the accepted one stays
    return;
  }
  const TListEntry* e = visible[row];
  if (hasChosen_ && e->name == chosen_) {
    hasChosen_ = false;
  } else if (excludeMode_ == kExcludeShow || e->status.Valid) {  // excluded ones can be chosen
    chosen_ = e->name;
    hasChosen_ = true;
  } else {
    Rebuild();  // refused: the accepted row comes back
    return;
  }
  Rebuild();
  if (onChange) onChange(this, true);
}

void TXComboBox::Rebuild() {
  QSignalBlocker block(this);
  std::vector<const TListEntry*> visible = Visible();
  clear();
  hasValid_ = false;
  int current = -1;
  for (size_t i = 0; i < visible.size(); ++i) {
    const TListEntry* e = visible[i];
    if (!e->Refused()) hasValid_ = true;
    addItem(ToQString(e->status.Key));
    bool isChosen = hasChosen_ && e->name == chosen_;
    if (isChosen) current = static_cast<int>(i);
    int paint = kPaintNormal;
    if (e->Refused()) paint = isChosen ? kPaintRed : kPaintGrey;
    setItemData(static_cast<int>(i), paint, kRoleRefused);
    setItemData(static_cast<int>(i), showMarkers_ && isChosen, kRoleMarker);
    setItemData(static_cast<int>(i),
                !e->status.Valid ? "invalid" : (e->status.ExcludeNonSel ? "excluded" : ""),
                Qt::AccessibleDescriptionRole);
  }
  setCurrentIndex(current);
  QPalette p = palette();
  const TListEntry* c = Chosen();
  p.setColor(QPalette::ButtonText, c && c->Refused() ? QColor(255, 0, 0) : QColor(Qt::black));
  p.setColor(QPalette::Text, p.color(QPalette::ButtonText));
  setPalette(p);
  update();
}

void TXComboBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  if (!SelectionIconShown()) return;
  // The selection icon: valid choices exist for this invalid one.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QRect r(width() - 35, 3, 16, 16);
  p.setBrush(QColor(255, 200, 0));
  p.setPen(QColor(160, 100, 0));
  p.drawEllipse(r.adjusted(1, 1, -1, -1));
  p.setPen(Qt::black);
  p.drawText(r, Qt::AlignCenter, "!");
}

void TXComboBox::contextMenuEvent(QContextMenuEvent* event) {
  const TListEntry* e = Chosen();
  if (!isEnabled() || !e || !e->Refused()) return;
  ShowPopupMenu(popup_, *event);
}

}  // namespace bremox::widgets
