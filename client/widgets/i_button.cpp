#include "client/widgets/i_button.h"

#include <QPainter>

namespace bremox::widgets {

TIButton::TIButton(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  connect(this, &QAbstractButton::clicked, this, &TIButton::PerformClick);
}

void TIButton::PerformClick() {
  // A disabled click area does nothing, however it is reached.
  if (inClick_ || !isEnabled()) return;
  inClick_ = true;
  if (parentWidget()) parentWidget()->setFocus();
  Report(this, false);
  inClick_ = false;
}

void TIButton::paintEvent(QPaintEvent*) {
  // Transparent: only the keyboard focus shows.
  if (!hasFocus()) return;
  QPainter p(this);
  p.setPen(QPen(palette().color(QPalette::WindowText), 1, Qt::DotLine));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace bremox::widgets
