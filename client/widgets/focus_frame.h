// The keyboard focus as a person sees it on every control of a dialog: a
// dotted frame in the colour of the text it surrounds, as the dialog buttons
// show it. The styles' own focus marks are faint (a 1-px tint) or, on a push
// button, look like the default button's frame.
#pragma once

#include <QColor>
#include <QRect>

class QAbstractButton;
class QPainter;

namespace bremox::widgets {

// A dotted frame just inside `r`.
void DrawFocusFrame(QPainter& painter, const QRect& r, const QColor& colour);

// A push button draws its focus over what the style drew: call it at the end
// of the button's paintEvent.
void PaintButtonFocus(QAbstractButton* button);

// Widgets whose focus the style draws as its focus frame (radio buttons,
// check boxes, tab bars) draw it dotted instead: the widget gets a proxy of
// the application's style, one for the process.
void UseClearFocusFrame(QWidget* widget);

}  // namespace bremox::widgets
