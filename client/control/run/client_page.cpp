#include "client/control/run/client_page.h"

#include <QChildEvent>
#include <QEvent>
#include <algorithm>

#include "client/control/dialog/x_dialog.h"

namespace bremox::control {

namespace {

// The run's windows on the page: its own children that are not windows of
// their own (the debugger and popups are).
template <typename F>
void ForEachShown(const QWidget* page, F&& f) {
  for (QObject* o : page->children()) {
    auto* w = qobject_cast<QWidget*>(o);
    if (w && !w->isWindow() && w->isVisibleTo(page)) f(w);
  }
}

bool IsDialog(const QWidget* w) {
  return qobject_cast<const TXDialog*>(w) != nullptr;
}

}  // namespace

TClientPage::TClientPage(QWidget* parent) : QWidget(parent) {}

QSize TClientPage::minimumSizeHint() const {
  QSize need(0, 0);
  ForEachShown(this, [&](QWidget* w) {
    need = need.expandedTo(IsDialog(w) ? w->size() : w->minimumSizeHint());
  });
  return need;
}

QSize TClientPage::sizeHint() const {
  QSize want(0, 0);
  ForEachShown(
      this, [&](QWidget* w) { want = want.expandedTo(IsDialog(w) ? w->size() : w->sizeHint()); });
  return want;
}

bool TClientPage::event(QEvent* event) {
  if (event->type() == QEvent::ChildAdded) {
    if (auto* w = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
      w->installEventFilter(this);
  } else if (event->type() == QEvent::ChildRemoved) {
    ContentChanged();
  }
  return QWidget::event(event);
}

bool TClientPage::eventFilter(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (w && w->parentWidget() == this && !w->isWindow()) {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
        ContentChanged();
        break;
      case QEvent::Resize:
        // A filling window is resized by the page itself.
        if (IsDialog(w) && w->isVisibleTo(this)) ContentChanged();
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TClientPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Relayout();
}

void TClientPage::ContentChanged() {
  // The scroll area sizes the page from its minimum: no smaller than what is shown.
  setMinimumSize(minimumSizeHint());
  updateGeometry();
  Relayout();
  emit contentChanged();
}

void TClientPage::Relayout() {
  ForEachShown(this, [&](QWidget* w) {
    if (IsDialog(w))
      w->move(std::max(0, (width() - w->width()) / 2), std::max(0, (height() - w->height()) / 2));
    else if (w->geometry() != rect())
      w->setGeometry(rect());
  });
}

}  // namespace bremox::control
