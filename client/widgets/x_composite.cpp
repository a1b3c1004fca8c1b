#include "client/widgets/x_composite.h"

#include <QPointer>
#include <algorithm>

namespace bremox::widgets {

// The part in use fills the widget; the parts are placed by hand rather than
// by a layout, which would post a layout request for every widget of a dialog.
// The widget is enabled as it is made: the dialog says at once, and each part
// made inside a disabled widget would be announced disabled, then enabled.
TXComposite::TXComposite(QWidget* container) : QWidget(container) {}

QSize TXComposite::sizeHint() const {
  QSize hint(0, 0);
  for (QWidget* p : parts_)
    if (p) hint = hint.expandedTo(p->sizeHint());
  return hint.isNull() ? QWidget::sizeHint() : hint;
}

QSize TXComposite::minimumSizeHint() const {
  QSize hint(0, 0);
  for (QWidget* p : parts_)
    if (p) hint = hint.expandedTo(p->minimumSizeHint());
  return hint.isNull() ? QWidget::minimumSizeHint() : hint;
}

void TXComposite::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (shown_) shown_->setGeometry(rect());
}

bool TXComposite::ShowPart(QWidget* part, bool made) {
  if (made) {
    auto free = std::find(parts_.begin(), parts_.end(), nullptr);
    if (free != parts_.end()) *free = part;
  }
  if (part == shown_) return false;
  QWidget* before = shown_;
  shown_ = part;
  // The focus goes with the turn when the part left had it.
  bool hadFocus = false;
  if (before) {
    const QPointer<QWidget> focus = window()->focusWidget();
    hadFocus = focus && before->isAncestorOf(focus);
    before->clearFocus();
    before->hide();
    part->raise();
  }
  part->setGeometry(rect());
  part->show();
  setFocusProxy(part);
  if (hadFocus) {
    if (QWidget* inside = part->focusWidget())
      inside->setFocus();
    else
      part->setFocus();
  }
  // A part made while the widget stands on a page already on screen shows
  // only with the widget shown again, as the dialog last asked.
  if (made) setVisible(!(isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide)));
  return true;
}

void TXComposite::SetGeometry(int left, int top, int width, int height) {
  designed_ = QRect(left, top, std::max(width, 0), std::max(height, 0));
  if (PartWithBounds()) PartInUse();
  Fit();
}

void TXComposite::SetFont(const QFont& font) {
  setFont(font);
  Fit();
}

void TXComposite::Fit() {
  Place();
  if (shown_) shown_->setGeometry(rect());
}

void TXComposite::SetParentControl(QWidget* parent) {
  // A widget given a new parent is hidden until shown again; one the dialog
  // hid stays hidden.
  const bool hidden = isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide);
  setParent(parent);
  setVisible(!hidden);
}

void TXComposite::DropParts() {
  for (QWidget*& p : parts_) {
    if (p == shown_) shown_ = nullptr;
    delete p;
    p = nullptr;
  }
}

}  // namespace bremox::widgets
