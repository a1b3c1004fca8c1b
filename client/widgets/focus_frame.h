// The keyboard focus as a person sees it on every control of a dialog: a
// dotted frame in the colour of the text it surrounds, as the dialog buttons
// show it. The styles' own focus marks are faint (a 1-px tint) or, on a push
// button, look like the default button's frame.
#pragma once

#include <QColor>
#include <QRect>
#include <Qt>

class QAbstractButton;
class QComboBox;
class QPainter;

namespace bremox::widgets {

// A dotted frame just inside `r`.
void DrawFocusFrame(QPainter& painter, const QRect& r, const QColor& colour);

// A push button draws its focus over what the style drew: call it at the end
// of the button's paintEvent.
void PaintButtonFocus(QAbstractButton* button);

// A closed drop-down shows its focus also after a pick by mouse, where the
// style draws it after a key only: call it at the end of its paintEvent.
void PaintComboFocus(QComboBox* combo);

// Widgets whose focus the style draws as its focus frame (radio buttons,
// check boxes, tab bars) draw it dotted instead: the widget gets a proxy of
// the application's style, one for the process.
void UseClearFocusFrame(QWidget* widget);

// The focus left because the person moved it (Tab, a click, a shortcut), not
// for a popup, another window or a widget going away.
inline bool PersonMovedFocus(Qt::FocusReason reason) {
  return reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
         reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
}

}  // namespace bremox::widgets
