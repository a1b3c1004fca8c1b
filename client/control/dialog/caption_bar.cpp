#include "client/control/dialog/caption_bar.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>

namespace bremox::control {

namespace {

// Shows nothing itself: the bar draws it, pressed and hovered as it is.
class TCloseBox : public QAbstractButton {
 public:
  explicit TCloseBox(QWidget* bar) : QAbstractButton(bar) {
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::pressed, bar, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::released, bar, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {}
  bool event(QEvent* e) override {
    if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
      parentWidget()->update();
    return QAbstractButton::event(e);
  }
};

}  // namespace

TCaptionBar::TCaptionBar(QWidget* parent) : QWidget(parent), close_(new TCloseBox(this)) {
  close_->setObjectName("CloseButton");
  close_->setAccessibleName("Close");
  close_->setToolTip("Close");
  // The close box belongs to the frame, as a window's does: no tab stop.
  close_->setFocusPolicy(Qt::NoFocus);
}

void TCaptionBar::SetCaption(const QString& caption) {
  if (caption_ == caption) return;
  caption_ = caption;
  update();
}

QStyleOptionTitleBar TCaptionBar::Option() const {
  QStyleOptionTitleBar opt;
  opt.initFrom(this);
  opt.text = caption_;
  opt.titleBarFlags = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
  // The dialog in the control is the one the person answers: an active title
  // (the styles read it from the title bar's state, as a sub-window sets it).
  opt.titleBarState = QStyle::State_Active;
  opt.state |= QStyle::State_Active;
  opt.palette.setCurrentColorGroup(QPalette::Active);
  opt.subControls = QStyle::SC_TitleBarLabel | QStyle::SC_TitleBarCloseButton;
  opt.activeSubControls = QStyle::SC_None;
  if (close_->isDown() || close_->underMouse()) {
    opt.activeSubControls = QStyle::SC_TitleBarCloseButton;
    opt.state |= QStyle::State_MouseOver;
    if (close_->isDown()) opt.state |= QStyle::State_Sunken;
  }
  return opt;
}

void TCaptionBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QStyleOptionTitleBar opt = Option();
  style()->drawComplexControl(QStyle::CC_TitleBar, &opt, &painter, this);
}

void TCaptionBar::PlaceCloseButton() {
  const QStyleOptionTitleBar opt = Option();
  close_->setGeometry(
      style()->subControlRect(QStyle::CC_TitleBar, &opt, QStyle::SC_TitleBarCloseButton, this));
}

void TCaptionBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceCloseButton();
}

bool TCaptionBar::event(QEvent* event) {
  if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
    PlaceCloseButton();
  return QWidget::event(event);
}

}  // namespace bremox::control
