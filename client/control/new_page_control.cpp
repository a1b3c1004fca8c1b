#include "client/control/new_page_control.h"

#include <QTabBar>

namespace bremox::control {

TNewPageControl::TNewPageControl(QWidget* parent) : QTabWidget(parent) {
  tabBar()->setExpanding(false);
  setUsesScrollButtons(true);
  connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
    if (index != currentIndex()) emit pageChanging(currentIndex());
  });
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
