#include "client/widgets/focus_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPen>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace bremox::widgets {

namespace {

// The application's style with the focus frame dotted, drawn whenever the
// widget has the focus (some styles draw theirs after a key only).
class TClearFocusStyle : public QProxyStyle {
 public:
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element != PE_FrameFocusRect) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const QPalette::ColorRole role =
        option->state & State_Selected ? QPalette::HighlightedText : QPalette::WindowText;
    DrawFocusFrame(*painter, option->rect.adjusted(-1, -1, 1, 1), option->palette.color(role));
  }
  // A tab's label draws its focus with the style's own frame, not through the
  // proxy: drawn here without it, the tab gets the dotted one.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (element != CE_TabBarTabLabel || !tab || !(tab->state & State_HasFocus)) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    QStyleOptionTab label = *tab;
    label.state &= ~State_HasFocus;
    QProxyStyle::drawControl(element, &label, painter, widget);
    const int inset = 1 + pixelMetric(PM_DefaultFrameWidth, option, widget);
    DrawFocusFrame(*painter, tab->rect.adjusted(inset, inset, -inset, -inset),
                   option->palette.color(QPalette::WindowText));
  }
};

}  // namespace

void DrawFocusFrame(QPainter& painter, const QRect& r, const QColor& colour) {
  if (r.width() < 3 || r.height() < 3) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(colour, 1, Qt::DotLine));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(r.adjusted(1, 1, -2, -2));
  painter.restore();
}

void UseClearFocusFrame(QWidget* widget) {
  // Made with the first widget and gone with the application, after its widgets.
  static QPointer<QStyle> style;
  if (!style) {
    style = new TClearFocusStyle;
    style->setParent(qApp);
  }
  widget->setStyle(style);
}

void PaintComboFocus(QComboBox* combo) {
  if (!combo->hasFocus() || combo->isEditable()) return;
  QStyleOptionComboBox option;
  option.initFrom(combo);
  // Drawn by the style itself after a key; the same frame otherwise.
  if (option.state & QStyle::State_KeyboardFocusChange) return;
  option.editable = false;
  option.frame = true;
  const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, combo);
  QPainter painter(combo);
  DrawFocusFrame(painter, field.adjusted(-1, 1, 0, -1),
                 combo->palette().color(QPalette::ButtonText));
}

void PaintButtonFocus(QAbstractButton* button) {
  if (!button->hasFocus()) return;
  QPainter painter(button);
  DrawFocusFrame(painter, button->rect().adjusted(3, 3, -3, -3),
                 button->palette().color(QPalette::ButtonText));
}

}  // namespace bremox::widgets
