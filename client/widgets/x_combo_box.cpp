#include "client/widgets/x_combo_box.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWheelEvent>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_widget.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/style_palette.h"
#include "client/widgets/validity_delegate.h"
#include "client/widgets/value_fields.h"

namespace bremox::widgets {

TXComboBox::TXComboBox(QWidget* parent)
    : QComboBox(parent),
      model_(new TValueListModel(this, true)),
      proxy_(new TValueListProxy(this, model_)) {
  setModel(proxy_);
  setMaxVisibleItems(4);
  UseClearFocusFrame(this);
  connect(this, qOverload<int>(&QComboBox::activated), this, &TXComboBox::ChooseRow);
  // Qt makes the first row of an empty drop-down current when rows come; the
  // current row is the choice, also then.
  connect(model_, &QAbstractItemModel::rowsInserted, this, [this] {
    QSignalBlocker block(this);
    setCurrentIndex(proxy_->ShownIndex(model_->FirstChosen()).row());
  });
}

QMenu* TXComboBox::Popup() {
  // Made at the first right click: most drop-downs never show it.
  if (popup_) return popup_;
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
  return popup_;
}

void TXComboBox::PrepareView() {
  if (delegateSet_) return;
  delegateSet_ = true;
  setItemDelegate(new TValidityDelegate(this, true));
  view()->setAccessibleName(accessibleName());  // named as the drop-down is
}

QAbstractItemView* TXComboBox::MadeView() {
  if (!delegateSet_ && findChild<QAbstractItemView*>()) PrepareView();
  return delegateSet_ ? view() : nullptr;
}

void TXComboBox::showPopup() {
  PrepareView();
  QComboBox::showPopup();
}

void TXComboBox::setExcludeMode(int mode) {
  model_->SetExcludeMode(mode);
  // A hidden value is no entry: it leaves the choice.
  if (const int row = model_->FirstChosen(); row >= 0 && model_->Hidden(row)) Choose(-1);
  Sync();
}

void TXComboBox::setShowMarkers(bool on) {
  model_->SetShowMarkers(on);
}

const TListEntry* TXComboBox::Chosen() const {
  const int row = model_->FirstChosen();
  return row < 0 ? nullptr : &model_->at(row);
}

void TXComboBox::Choose(int row) {
  model_->ChooseOnly(row);
}

bool TXComboBox::AddValue(const std::string& name, const std::string& text, int32_t position,
                          bool valid, bool excluded) {
  using Update = TValueListModel::Update;
  const Update what = model_->AddValue(name, text, position, valid, excluded);
  if (what == Update::None) return false;
  // The choice turned invalid: it leaves the drop-down that refuses it.
  if (what == Update::ValidityChanged && !valid && model_->excludeMode() != kExcludeShow &&
      model_->at(model_->RowOf(name)).selected) {
    Choose(-1);
    Sync();
  }
  // A load's new rows reach the drop-down together, at its end.
  return true;
}

bool TXComboBox::KeepOnly(const std::vector<std::string>& names) {
  const bool visited = !entries().empty();
  model_->KeepOnly(names);
  Sync();
  return visited;
}

void TXComboBox::SortValues() {
  if (entries().empty()) return;
  // Unsorted, the values stand in the server's order: one that comes later
  // (hidden until it became valid) takes its place there, not the end.
  const bool invalidLast = sortInvalid_;
  if (model_->Sort(
          [invalidLast](const TListEntry& e) { return invalidLast && e.Refused() ? 1 : 0; }) ||
      invalidLast)
    Sync();
}

void TXComboBox::ApplySelection(const std::string& selection) {
  model_->ShowAddedRows();
  std::vector<std::string> fields = ValueFields(selection);
  int row = fields.empty() ? -1 : model_->RowOf(fields[0]);
  // Only a shown entry can be the choice: a hidden one would show a blank
  // box over a value that is still written.
  if (row >= 0 && model_->Hidden(row)) row = -1;
  Choose(row);
  Sync();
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

void TXComboBox::ChooseRow(int shown) {
  model_->ShowAddedRows();
  const int row = proxy_->EntryRow(proxy_->index(shown, 0));
  const TListEntry* chosen = Chosen();
  if (!chosen && row < 0) return;
  if (row < 0) {
    Sync();  // no row: the accepted one stays
    return;
  }
  const TListEntry& e = model_->at(row);
  if (chosen == &e) {
    Choose(-1);
  } else if (model_->excludeMode() == kExcludeShow || e.status.Valid) {
    Choose(row);  // excluded ones can be chosen
  } else {
    Sync();  // refused: the accepted row comes back
    return;
  }
  Sync();
  if (onChange) onChange(this, true);
}

bool TXComboBox::Choosable(int shown) const {
  const int row = proxy_->EntryRow(proxy_->index(shown, 0));
  return row >= 0 && (model_->excludeMode() == kExcludeShow || model_->at(row).status.Valid);
}

void TXComboBox::keyPressEvent(QKeyEvent* event) {
  // The keys that move the choice of a closed drop-down move over the values
  // it can take only: an unselectable one would be refused and send the
  // choice back, so that the values past it were out of reach.
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers();
  int step = 0;
  int from = currentIndex();
  if ((key == Qt::Key_Down && !(mods & (Qt::AltModifier | Qt::ControlModifier))) ||
      key == Qt::Key_PageDown) {
    step = 1;
  } else if ((key == Qt::Key_Up && !(mods & (Qt::AltModifier | Qt::ControlModifier))) ||
             key == Qt::Key_PageUp) {
    step = -1;
  } else if (key == Qt::Key_Home) {
    step = 1;
    from = -1;
  } else if (key == Qt::Key_End) {
    step = -1;
    from = count();
  }
  if (step == 0) {
    QComboBox::keyPressEvent(event);
    return;
  }
  event->accept();
  StepChoice(from, step);
}

void TXComboBox::wheelEvent(QWheelEvent* event) {
  // The wheel steps as the arrow keys do: over the values that cannot be
  // chosen, which would otherwise send the choice back at every turn. Qt's
  // own wheel only skips rows it is told are disabled.
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const int delta = event->angleDelta().y();
  if (!style()->styleHint(QStyle::SH_ComboBox_AllowWheelScrolling, &option, this) || delta == 0) {
    QComboBox::wheelEvent(event);
    return;
  }
  // Asked without making the pop-up list: most drop-downs never need it.
  if (const auto* open = findChild<QAbstractItemView*>(); open && open->isVisible()) {
    QComboBox::wheelEvent(event);
    return;
  }
  event->accept();
  StepChoice(currentIndex(), delta > 0 ? -1 : 1);
}

void TXComboBox::StepChoice(int from, int step) {
  model_->ShowAddedRows();
  int to = from + step;
  while (to >= 0 && to < count() && !Choosable(to)) to += step;
  if (to < 0 || to >= count() || to == currentIndex()) return;
  setCurrentIndex(to);
  emit activated(to);
}

void TXComboBox::Sync() {
  hasValid_ = false;
  for (int shown = 0; shown < proxy_->rowCount() && !hasValid_; ++shown)
    hasValid_ = !model_->at(proxy_->EntryRow(proxy_->index(shown, 0))).Refused();
  const TListEntry* c = Chosen();
  {
    QSignalBlocker block(this);
    setCurrentIndex(proxy_->ShownIndex(model_->FirstChosen()).row());
  }
  // A refused choice is red; otherwise the style's text colour (a dark palette's too).
  QPalette p = palette();
  const QColor normal = QApplication::palette(this).color(QPalette::ButtonText);
  p.setColor(QPalette::ButtonText, c && c->Refused() ? QColor(255, 0, 0) : normal);
  p.setColor(QPalette::Text, p.color(QPalette::ButtonText));
  // Set only when it changes: each setting goes through every child.
  if (!testAttribute(Qt::WA_SetPalette) || p != palette()) setPalette(p);
  update();
}

void TXComboBox::initStyleOption(QStyleOptionComboBox* option) const {
  QComboBox::initStyleOption(option);
  option->palette = StylePalette(option->palette);
}

void TXComboBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  PaintComboFocus(this);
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
  ShowPopupMenu(Popup(), *event);
}

}  // namespace bremox::widgets
