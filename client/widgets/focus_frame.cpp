#include "client/widgets/focus_frame.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPen>

namespace bremox::widgets {

void DrawFocusFrame(QPainter& painter, const QRect& r, const QColor& colour) {
  if (r.width() < 3 || r.height() < 3) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(colour, 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(r.adjusted(1, 1, -2, -2));
  painter.restore();
}

void PaintButtonFocus(QAbstractButton* button) {
  if (!button->hasFocus()) return;
  QPainter painter(button);
  DrawFocusFrame(painter, button->rect().adjusted(3, 3, -3, -3),
                 button->palette().color(QPalette::ButtonText));
}

}  // namespace bremox::widgets
