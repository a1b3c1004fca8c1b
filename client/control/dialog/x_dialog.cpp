// The dialog window itself: its frame and caption bar, its own record, its
// control list and size, its tab order and keyboard focus, radio groups, and
// page changes.
#include "client/control/dialog/x_dialog.h"

#include <QApplication>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>

#include "client/control/base/string_routines.h"
#include "client/control/dialog/caption_bar.h"
#include "client/control/dialog/description_pairs.h"
#include "client/control/dialog/new_page_control.h"
#include "client/widgets/accessibility.h"
#include "client/widgets/fonts.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/x_array_value.h"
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
      link_(new TDialogServerLink(std::move(server), TDialogServerLink::Failure::kRaise, this)),
      name_(dialogName),
      key_(dialogKey),
      askedItem_(askedItem),
      appFile_(appFile),
      mode_(mode),
      native_(nativeApp),
      reader_(*this, kinds_, *link_, dialogName, mode == kModeSingle, askedItem),
      events_([this](const TDialogEventQueue::Event& e) { ProcessEvent(e); }, this),
      check_(this, *link_, dialogName, mode == kModeSingle, askedItem) {
  InstallDialogAccessibility();
  setObjectName(ToQString(dialogName));
  // Tabs, captions and controls without a font record of their own.
  setFont(DefaultDialogFont());
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  // The caption bar stands in for the window's border: a child widget has none.
  captionBar_ = new TCaptionBar(this);
  captionBar_->setObjectName("CaptionBar");
  captionBar_->setFixedHeight(kCaptionBarHeight);
  connect(captionBar_->closeButton(), &QAbstractButton::clicked, this, &QWidget::close);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(captionBar_);
  // Controls are placed at the description's positions on the body.
  body_ = new TDialogBody(this);
  body_->setObjectName("Body");
  layout->addWidget(body_, 1);
  // Key preview: the dialog sees the keys of all its widgets first; each
  // widget placed on it is watched as it comes (eventFilter).
  WatchWidgets(this);

  std::string markers;
  if (link_->GetSystemItem("SHOWMARKERS", markers) == 0)
    showMarkers_ = UpperText(markers) == "TRUE";
  std::string description;
  link_->GetDialogInfo(name_, true, description);
  RegisterKinds(kinds_, *this);
  ReadDescription(description, false);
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

QObject* TXDialog::FindControlById(int32_t id) const {
  for (const ControlEntry& c : controls_)
    if (c.dialogWidget->controlId() == id) return c.widget;
  for (TNewPageControl* p : pageControls_)
    if (p->controlId == id) return p;
  return nullptr;
}

void TXDialog::AddControl(QObject* widget, TDialogWidget* dialogWidget) {
  controls_.push_back({-1, widget, dialogWidget});
  widgets_.push_back(controls_.back().dialogWidget);
  for (TNewPageControl* p : pageControls_)
    if (!p->describedNext) p->describedNext = widget;
}

void TXDialog::SetTabOrder(QObject* widget, int32_t order) {
  // A refresh finds controls made earlier: the entry is the widget's own,
  // not the last one added.
  for (auto c = controls_.rbegin(); c != controls_.rend(); ++c) {
    if (c->widget != widget) continue;
    c->tabOrder = order;
    return;
  }
}

QWidget* TXDialog::FindParentPage(int32_t number) {
  if (number == 0) return body_;
  for (TNewPageControl* p : pageControls_)
    for (int i = 0; i < p->count(); ++i)
      if (p->page(i) && p->page(i)->tag == number) return p->page(i);
  return body_;
}

void TXDialog::LoadFromServer(TDialogWidget* widget) {
  const std::vector<TDialogWidget*> widgets = Widgets();
  TRefreshContext context(*link_, widgets, mode_ == kModeSingle, askedItem_);
  widget->RefreshFromServer(context);
}

void TXDialog::ApplyDialogRecord(std::string_view& text, bool refresh) {
  int32_t count = ReadReplyInt(text);
  int left = x(), top = y(), w = width(), h = height();
  oldConstraints_ = false;
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    switch (code) {
      case 0:
      case 1:
      case 2:
      case 3: {
        int32_t v = ReadReplyInt(text);
        if (refresh) break;
        if (code == 0) left = v;
        if (code == 1) top = v;
        if (code == 2) w = v - left - 2;
        if (code == 3) h = v - top;
        break;
      }
      case 4: {
        // A bar not hidden shows with the window: shown now, it would lay
        // itself out before its caption is known.
        const bool shown = ReadReplyInt(text) != 0;
        if (shown == captionBar_->isHidden()) captionBar_->setVisible(shown);
        break;
      }
      case 5:
        captionTemplate_ = ReadReplyString(text);
        break;
      case 6: {
        colour_ = ReadReplyColour(text);
        QPalette p = palette();
        p.setColor(QPalette::Window, ToQColor(colour_));
        setPalette(p);
        break;
      }
      case 41:
        ReadReplyInt(text);
        break;
      case 42:
        do {
          ReadReplyString(text);
          ReadReplyInt(text);
        } while (!text.empty() && text[0] == '"');
        break;
      case 65:
        oldConstraints_ = ReadReplyInt(text) == 1;
        break;
      case 73:
        canExitProcedure_ = ReadReplyInt(text) != 0;
        break;
      default:
        ReadReplyString(text);
        break;  // a code the dialog record does not carry
    }
  }
  if (!refresh) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    QWidget* parent = parentWidget();
    if (parent) {
      left = w < parent->width() ? (parent->width() - w) / 2 : 0;
      top = h < parent->height() ? (parent->height() - h) / 2 : 0;
    }
    setGeometry(left, top, w, h);
  }
  RefreshCaption();
}

bool TXDialog::CheckDialogEntries(bool focusFirst, int32_t& reason) {
  return check_.Run(*link_, Widgets(), pageControls_, OkAction(), focusFirst, reason, layoutMoves_);
}

void TXDialog::RefreshControls() {
  // A control that turns to its other part (a list into a drop-down) loses
  // the focus with the part it leaves: the focus stays with the control.
  QWidget* focus = QApplication::focusWidget();
  TDialogWidget* holder = focus && isAncestorOf(focus) ? HolderOf(focus) : nullptr;
  std::string description;
  link_->GetDialogInfo2(name_, true, true, description);
  ReadDescription(description, true);
  if (!holder) return;
  const std::vector<TDialogWidget*> widgets = Widgets();
  if (std::find(widgets.begin(), widgets.end(), holder) == widgets.end()) return;
  if (QWidget* now = QApplication::focusWidget(); now && HolderOf(now) == holder) return;
  QWidget* part = holder->FocusPart();
  if (part && part->isVisible() && part->isEnabled()) part->setFocus(Qt::OtherFocusReason);
}

void TXDialog::ReadDescription(const std::string& description, bool refresh) {
  // Records tied to one object ask for its flags once: nothing in the reading
  // changes them.
  TDialogServerLink::KeptFlags kept(*link_);
  named_.reset();
  reader_.Read(description, refresh);
}

void TXDialog::AssignTabOrder() {
  std::stable_sort(
      controls_.begin(), controls_.end(),
      [](const ControlEntry& a, const ControlEntry& b) { return a.tabOrder < b.tabOrder; });
  widgets_.clear();  // the control-list order is the tab order now
  ++layoutMoves_;    // and the naming record's order with it
  for (const ControlEntry& c : controls_) widgets_.push_back(c.dialogWidget);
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
    // A part is hidden with the widget that holds it, or with its page.
    if (!firstFocus_ && part->isEnabled() && part->isVisibleTo(this)) firstFocus_ = part;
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
  // A field the hidden page took the focus from hands its value over first.
  events_.TakeLeaveReports();
  activeTabNumber_ = control->currentIndex() + 1;
  link_->SetTabInfo(name_, activeTabNumber_);
  if (TNewTabSheet* page = control->page(control->currentIndex());
      page && !page->enterProcedure.empty())
    HandOverPageProcedure(page->enterProcedure);
  UpdateRadioPageFlags();
}

TDialogReplyOutcome TXDialog::HandOverProcedure(const std::string& procedure) {
  return Reply(TDialogHandOver{TAction::Macro(procedure)});
}

void TXDialog::HandOverPageProcedure(const std::string& procedure) {
  // Owed ones go first: the pages changed in that order.
  if (!owedProcedures_.empty() || HandOverProcedure(procedure).passed)
    owedProcedures_.push_back(procedure);
}

void TXDialog::RefreshCaption() {
  std::string caption = captionTemplate_;
  if (link_->IsAssigned() && link_->ExpandEmbeddedString(caption) != 0) caption = captionTemplate_;
  // Every refresh expands the caption again; the window shows it again only
  // when it changed.
  if (captionShown_ && caption == caption_) return;
  captionShown_ = true;
  caption_ = caption;
  QString q = ToQString(caption);
  captionBar_->SetCaption(q);
  setWindowTitle(q);
  if (accessibleName() != q) setAccessibleName(q);  // a reader hears every change
}

}  // namespace bremox::control
