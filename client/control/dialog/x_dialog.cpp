// The dialog window itself: its frame and caption bar, its size, its tab
// order and keyboard focus, radio groups, and page changes.
#include "client/control/dialog/x_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>

#include "client/control/dialog/description_pairs.h"
#include "client/control/dialog/new_page_control.h"
#include "client/control/run/services.h"
#include "client/control/run/string_routines.h"
#include "client/widgets/accessibility.h"
#include "client/widgets/fonts.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"

namespace bremox::control {

using namespace bremox::widgets;

namespace {
constexpr int kCaptionBarHeight = 22;
}

TXDialog::TXDialog(QWidget* parent, bool nativeApp, const std::string& appFile,
                   const std::string& askedItem, uint8_t mode, const std::string& dialogKey,
                   const std::string& dialogName, ServerLink server, bool show)
    : QFrame(parent),
      server_(std::move(server)),
      name_(dialogName),
      key_(dialogKey),
      askedItem_(askedItem),
      appFile_(appFile),
      mode_(mode),
      native_(nativeApp) {
  InstallDialogAccessibility();
  setObjectName(ToQString(dialogName));
  // Tabs, captions and controls without a font record of their own.
  setFont(DefaultDialogFont());
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  // The caption bar stands in for the window's border: a child widget has none.
  captionBar_ = new QWidget(this);
  captionBar_->setObjectName("CaptionBar");
  captionBar_->setAutoFillBackground(true);
  QPalette bar = captionBar_->palette();
  bar.setColor(QPalette::Window, bar.color(QPalette::Active, QPalette::Highlight));
  bar.setColor(QPalette::WindowText, bar.color(QPalette::Active, QPalette::HighlightedText));
  captionBar_->setPalette(bar);
  captionBar_->setFixedHeight(kCaptionBarHeight);
  auto* barLayout = new QHBoxLayout(captionBar_);
  barLayout->setContentsMargins(4, 0, 2, 0);
  captionLabel_ = new QLabel(captionBar_);
  captionLabel_->setObjectName("Caption");
  barLayout->addWidget(captionLabel_, 1);
  closeButton_ = new QToolButton(captionBar_);
  closeButton_->setObjectName("CloseButton");
  closeButton_->setText("X");
  closeButton_->setAccessibleName("Close");
  closeButton_->setAutoRaise(true);
  connect(closeButton_, &QToolButton::clicked, this, &QWidget::close);
  // The close box belongs to the frame, as a window's does: no tab stop.
  closeButton_->setFocusPolicy(Qt::NoFocus);
  barLayout->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(captionBar_);
  // Controls are placed at the description's positions on the body.
  body_ = new TDialogBody(this);
  body_->setObjectName("Body");
  layout->addWidget(body_, 1);
  itemList_.push_back("(sentinel),-1");
  tabControlIds_.push_back("-1");
  tabMarkers_.push_back(-1);
  link_ = new TDialogServerLink(server_, TDialogServerLink::Failure::kRaise, this);
  // Key preview: the dialog sees the keys of all its widgets first; each
  // widget placed on it is watched as it comes (eventFilter).
  WatchWidgets(this);

  std::string markers;
  if (server_.GetSystemItem("SHOWMARKERS", markers) == 0)
    showMarkers_ = UpperText(markers) == "TRUE";
  std::string description;
  server_.GetDialogInfo(name_, true, description);
  RegisterKinds();
  BuildDialogControls(description, false);
  AssignTabOrder();
  FitControls();
  runItemProcedures_ = true;
  if (show) setVisible(true);
}

void TXDialog::FitControls() {
  // The caption bar and the border take room that the description's height
  // does not always leave: the window grows until no control is cut off.
  layout()->activate();
  QRect used;
  for (QObject* o : body_->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow() && !w->isHidden())
      used |= w->geometry();
  if (used.isEmpty()) return;
  const int wider = std::max(0, used.right() + 1 - body_->width());
  const int taller = std::max(0, used.bottom() + 1 - body_->height());
  if (wider == 0 && taller == 0) return;
  setGeometry(std::max(x() - wider / 2, 0), std::max(y() - taller / 2, 0), width() + wider,
              height() + taller);
}

bool TXDialog::hasCaptionBar() const {
  return !captionBar_->isHidden();
}

void TXDialog::RefreshControls() {
  std::string description;
  server_.GetDialogInfo2(name_, true, true, description);
  BuildDialogControls(description, true);
}

void TXDialog::AssignTabOrder() {
  std::stable_sort(
      controls_.begin(), controls_.end(),
      [](const ControlEntry& a, const ControlEntry& b) { return a.tabOrder < b.tabOrder; });
  firstFocus_ = nullptr;
  QWidget* previous = nullptr;
  for (const ControlEntry& c : controls_) {
    QWidget* part = c.dialogWidget->FocusPart();
    if (!part || c.dialogWidget->OnPicturePage()) continue;
    if (c.tabOrder < 0) {
      part->setFocusPolicy(Qt::ClickFocus);  // no tab stop
      continue;
    }
    if (previous) QWidget::setTabOrder(previous, part);
    previous = part;
    if (!firstFocus_ && part->isEnabled() && !part->isHidden()) firstFocus_ = part;
  }
}

std::vector<QWidget*> TXDialog::TabStops() const {
  // Each container (the body, a tab page) holds its controls in the order of
  // the control list and its page controls each in their place: where the
  // first control of their pages stands, else before the control described
  // after them.
  struct Entry {
    double place;
    TDialogWidget* control;
    TNewPageControl* tabs;
  };
  std::map<QWidget*, std::vector<Entry>> held;
  auto container = [this](QWidget* part) -> QWidget* {
    for (QWidget* p = part ? part->parentWidget() : nullptr; p && p != this; p = p->parentWidget())
      if (auto* page = qobject_cast<TNewTabSheet*>(p)) return page;
    return body_;
  };
  const std::vector<TDialogWidget*> widgets = Widgets();
  for (size_t i = 0; i < controls_.size(); ++i)
    if (controls_[i].tabOrder >= 0)
      held[container(widgets[i]->FocusPart())].push_back(
          {static_cast<double>(i), widgets[i], nullptr});
  for (TNewPageControl* p : pageControls_) {
    const size_t none = controls_.size();
    size_t first = none, after = none;
    for (size_t i = 0; i < controls_.size(); ++i) {
      QWidget* part = widgets[i]->FocusPart();
      if (first == none && part && p->isAncestorOf(part)) first = i;
      if (controls_[i].widget == p->describedNext) after = i;
    }
    const size_t at = first != none ? first : after;
    held[container(p)].push_back({static_cast<double>(at) - 0.5, nullptr, p});
  }
  for (auto& [c, entries] : held)
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.place < b.place; });
  std::vector<QWidget*> stops;
  auto reachable = [](const QWidget* w) { return w && w->isVisible() && w->isEnabled(); };
  std::function<void(QWidget*)> visit = [&](QWidget* c) {
    auto it = held.find(c);
    if (it == held.end()) return;
    for (const Entry& e : it->second) {
      if (e.tabs) {
        if (reachable(e.tabs->tabBar())) stops.push_back(e.tabs->tabBar());
        if (QWidget* page = e.tabs->currentWidget(); page && page->isVisible()) visit(page);
      } else if (QWidget* stop = e.control->TabStop(widgets); reachable(stop)) {
        stops.push_back(stop);
      }
    }
  };
  visit(body_);
  return stops;
}

bool TXDialog::focusNextPrevChild(bool next) {
  std::vector<QWidget*> stops = TabStops();
  if (stops.empty()) return false;
  QWidget* focus = QApplication::focusWidget();
  // A radio button or hot spot that was clicked stands for its group's stop.
  if (TDialogWidget* holder = HolderOf(focus))
    if (QWidget* stop = holder->GroupTabStop(Widgets())) focus = stop;
  const int n = static_cast<int>(stops.size());
  int at = -1;
  for (int i = 0; i < n && at < 0; ++i)
    if (stops[i] == focus || stops[i]->isAncestorOf(focus)) at = i;
  int to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
  stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void TXDialog::focusInEvent(QFocusEvent* event) {
  QFrame::focusInEvent(event);
  // The frame takes no keys itself: the focus goes on to the control used
  // last, else to the first stop.
  QWidget* to = lastFocus_;
  if (!to || !to->isVisible() || !to->isEnabled()) {
    std::vector<QWidget*> stops = TabStops();
    to = stops.empty() ? nullptr : stops.front();
  }
  if (to) to->setFocus(event->reason());
}

void TXDialog::UpdateRadioPageFlags() {
  for (TXRadioButton* r : RadioButtons()) {
    bool active = r->parentWidget() == body_;
    for (TNewPageControl* p : pageControls_)
      if (r->parentWidget() == p->currentWidget()) active = true;
    r->SetOnActivePage(active);
  }
}

void TXDialog::PageChanged(TNewPageControl* control) {
  activeTabNumber_ = control->currentIndex() + 1;
  server_.SetTabInfo(name_, activeTabNumber_);
  if (TNewTabSheet* page = control->page(control->currentIndex());
      page && !page->enterProcedure.empty())
    HandOverProcedure(page->enterProcedure);
  UpdateRadioPageFlags();
}

void TXDialog::HandOverProcedure(const std::string& procedure) {
  exitCode_ = kExitMacro;
  pendingAction_ = procedure;
  busy_ = true;
  PostClosed();
  busy_ = false;
}

void TXDialog::RefreshCaption() {
  std::string caption = captionTemplate_;
  if (server_.IsAssigned() && server_.ExpandEmbeddedString(caption) != 0)
    caption = captionTemplate_;
  caption_ = caption;
  QString q = ToQString(caption);
  captionLabel_->setText(q);
  setWindowTitle(q);
  if (accessibleName() != q) setAccessibleName(q);  // a reader hears every change
}

}  // namespace bremox::control
