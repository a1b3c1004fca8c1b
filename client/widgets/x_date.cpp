/*
 * Builds either a calendar button or an up/down pair, and relays their clicks as this widget's own
 * signals, which the date edit turns into steps or an open calendar. The mode is fixed at
 * construction, so the buttons of the other mode stay null.
 */
#include "client/widgets/x_date.h"

namespace bremox::widgets {

TTimerSpeedButton::TTimerSpeedButton(QWidget* parent) : QToolButton(parent) {
  // While held, the button emits clicked again at each repeat, so one long press sends a run of
  // upClick or downClick signals.
  setAutoRepeat(true);
  setAutoRepeatDelay(kFirstRepeatMs);
  setAutoRepeatInterval(kRepeatMs);
}

TXDate::TXDate(QWidget* parent, bool dropDown) : QWidget(parent) {
  setCursor(Qt::ArrowCursor);  // not the edit's text cursor
  if (dropDown) {
    dropButton_ = new QToolButton(this);
    dropButton_->setObjectName("DropDown");
    dropButton_->setAccessibleName("Calendar");
    dropButton_->setArrowType(Qt::DownArrow);
    Prepare(dropButton_);
    connect(dropButton_, &QToolButton::clicked, this, &TXDate::dropDownClick);
  } else {
    upButton_ = new TTimerSpeedButton(this);
    upButton_->setObjectName("Up");
    upButton_->setAccessibleName("Up");
    upButton_->setArrowType(Qt::UpArrow);
    Prepare(upButton_);
    connect(upButton_, &QToolButton::clicked, this, &TXDate::upClick);
    downButton_ = new TTimerSpeedButton(this);
    downButton_->setObjectName("Down");
    downButton_->setAccessibleName("Down");
    downButton_->setArrowType(Qt::DownArrow);
    Prepare(downButton_);
    connect(downButton_, &QToolButton::clicked, this, &TXDate::downClick);
  }
  resize(kWidth, kHeight);
}

void TXDate::Prepare(QToolButton* button) {
  button->setFocusPolicy(Qt::NoFocus);
  button->setAutoRaise(false);
  button->setIconSize(QSize(7, 5));
  // A press puts the focus in the edit, so the step goes to its segment.
  connect(button, &QToolButton::pressed, this, [this] {
    // Pressed comes before clicked, so the edit has the focus before the step arrives. The
    // QPointer reads null once the edit is destroyed, and repeats find the focus already there.
    if (focusControl_ && focusControl_->isEnabled() && !focusControl_->hasFocus())
      focusControl_->setFocus(Qt::MouseFocusReason);
  });
}

void TXDate::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (dropButton_) {
    dropButton_->setGeometry(rect());
    return;
  }
  // The halves overlap by one pixel, as the edges of two raised buttons do.
  int w = std::max(width(), kWidth);
  // At height 17 the upper button takes rows 0 to 8 and the lower rows 8 to 16.
  int upHeight = height() / 2 + 1;
  upButton_->setGeometry(0, 0, w, upHeight);
  downButton_->setGeometry(0, upHeight - 1, w, height() - upHeight + 1);
}

}  // namespace bremox::widgets
