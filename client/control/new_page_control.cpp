#include "client/control/new_page_control.h"

#include <QKeyEvent>
#include <QTabBar>

namespace bremox::control {

TNewPageControl::TNewPageControl(QWidget* parent) : QTabWidget(parent) {
  tabBar()->setExpanding(false);
  setUsesScrollButtons(true);
  connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
    if (index != currentIndex()) emit pageChanging(currentIndex());
  });
  // Connected before anyone outside, so the page being left is announced
  // ahead of the change's own signal.
  connect(this, &QTabWidget::currentChanged, this, [this](int index) {
    if (leaving_ >= 0 && leaving_ != index) emit pageChanging(leaving_);
    leaving_ = -1;
  });
  tabBar()->installEventFilter(this);
}

bool TNewPageControl::eventFilter(QObject* watched, QEvent* event) {
  // Arrows, Home and End on the tab bar, a tab's mnemonic and the mouse
  // wheel change the page without a click: the page being left is noted
  // while the tab bar handles the event, and announced if the page changes.
  if (watched == tabBar() && leaving_ < 0 &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::Shortcut ||
       event->type() == QEvent::Wheel)) {
    leaving_ = currentIndex();
    watched->event(event);
    leaving_ = -1;
    return true;
  }
  return QTabWidget::eventFilter(watched, event);
}

void TNewPageControl::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Tab and Ctrl+Page Up/Down from inside a page.
  leaving_ = currentIndex();
  QTabWidget::keyPressEvent(event);
  leaving_ = -1;
}

void TNewPageControl::SetMarker(int index, int state) {
  if (index < 0 || index >= count()) return;
  tabBar()->setTabData(index, state);
  if (state >= 0 && state < icons_.size()) setTabIcon(index, icons_[state]);
}

int TNewPageControl::marker(int index) const {
  return tabBar()->tabData(index).toInt();
}

}  // namespace bremox::control
