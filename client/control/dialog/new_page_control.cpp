#include "client/control/dialog/new_page_control.h"

#include <QEvent>
#include <QTabBar>
#include <vector>

#include "client/widgets/focus_frame.h"

namespace bremox::control {

TNewPageControl::TNewPageControl(QWidget* parent) : QTabWidget(parent) {
  tabBar()->setExpanding(false);
  bremox::widgets::UseClearFocusFrame(tabBar());
  setUsesScrollButtons(true);
  // A click announces the page it leaves before the page changes. The tabs
  // take the focus first, as a clicked button does: a field left by the
  // click hands its change over ahead of the page's procedures.
  connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) {
    if (index == currentIndex()) return;
    clicked_ = index;
    if (index >= 0) tabBar()->setFocus(Qt::MouseFocusReason);
    emit pageChanging(currentIndex());
  });
  // Every other change (keys, the wheel, a mnemonic, a screen reader, the
  // dialog bringing up a page) announces the page it left now. Connected
  // before anyone outside, so that comes ahead of the change's own signal.
  connect(this, &QTabWidget::currentChanged, this, [this](int index) {
    if (index != clicked_ && shown_ >= 0 && shown_ < count() && shown_ != index) {
      movingTo_ = index;
      emit pageChanging(shown_);
      movingTo_ = -1;
    }
    clicked_ = -1;
    shown_ = index;
  });
  tabBar()->installEventFilter(this);
}

void TNewPageControl::NoteShownPage() {
  shown_ = currentIndex();
}

bool TNewPageControl::eventFilter(QObject* watched, QEvent* event) {
  if (watched == tabBar() && event->type() == QEvent::MouseButtonPress) {
    // A press that announced a page and did not show it is forgotten with it.
    const bool handled = watched->event(event);
    clicked_ = -1;
    return handled;
  }
  return QTabWidget::eventFilter(watched, event);
}

void TNewPageControl::SetMarker(int index, int state) {
  if (index < 0 || index >= count()) return;
  // Each entry check sets every marker; a new icon lays out and repaints the tabs.
  const QVariant shown = tabBar()->tabData(index);
  if (shown.isValid() && shown.toInt() == state) return;
  tabBar()->setTabData(index, state);
  if (state >= 0 && state < icons_.size()) setTabIcon(index, icons_[state]);
}

int TNewPageControl::marker(int index) const {
  return tabBar()->tabData(index).toInt();
}

void ShowPagesHolding(QWidget* part, QWidget* top) {
  std::vector<TNewTabSheet*> pages;
  for (QWidget* p = part ? part->parentWidget() : nullptr; p && p != top; p = p->parentWidget())
    if (auto* page = qobject_cast<TNewTabSheet*>(p)) pages.push_back(page);
  for (auto it = pages.rbegin(); it != pages.rend(); ++it) {
    // A page lies in the tab control's stack, inside the control.
    QWidget* stack = (*it)->parentWidget();
    if (auto* control = qobject_cast<TNewPageControl*>(stack ? stack->parentWidget() : nullptr))
      control->setCurrentWidget(*it);
  }
}

}  // namespace bremox::control
