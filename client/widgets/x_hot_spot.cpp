#include "client/widgets/x_hot_spot.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFrame>
#include <utility>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_server.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/pictures.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/value_fields.h"
#include "client/widgets/x_image_list.h"

namespace bremox::widgets {

TXHotSpot::TXHotSpot(QWidget* parent, TXImageList* owner) : QWidget(parent), owner_(owner) {
  setFocusPolicy(Qt::StrongFocus);
  blink_.setInterval(400);
  connect(&blink_, &QTimer::timeout, this, &TXHotSpot::Blink);
  heldClick_.setSingleShot(true);
  connect(&heldClick_, &QTimer::timeout, this, [this] { Report(this, true); });
}

void TXHotSpot::SendHeldClick() {
  if (!heldClick_.isActive()) return;
  heldClick_.stop();
  Report(this, true);
}

void TXHotSpot::RefreshUSCFlags(int16_t status, const std::string& words) {
  if (status != 0) {
    visibleFlag_ = enabledFlag_ = true;
    allowInvalid_ = blankRefused_ = false;
    return;
  }
  TObjectFlags f = ReadObjectFlags(words);
  visibleFlag_ = f.isVisible;
  enabledFlag_ = f.isEnabled;
  allowInvalid_ = f.allowInvalid;
  blankRefused_ = !f.allowBlank;
}

void TXHotSpot::ApplyValueState(const std::string& validValues, const std::string& selection) {
  std::vector<std::string> chosen = ValueFields(selection);
  selected_ = !chosen.empty() && chosen[0] == logicalValue;
  valid_ = HasValueField(validValues, logicalValue);
  setEnabled((valid_ || allowInvalid_) && !locked);
  if (valid_ != lastValid_ || selected_ != lastSelected_) {
    needsRedraw = true;
    look_ = QImage();
  }
}

bool TXHotSpot::CanChoose() const {
  return isVisible() && isEnabled() && visibleFlag_ && enabledFlag_ && (valid_ || allowInvalid_);
}

TXHotSpot* TXHotSpot::GroupStop() const {
  TXHotSpot* first = nullptr;
  for (TXHotSpot* h : owner_->HotSpots()) {
    if (h->tiedItem() != tiedItem() || !h->CanChoose()) continue;
    if (h->selected_) return h;
    if (!first) first = h;
  }
  return first;
}

bool TXHotSpot::CheckEntry() const {
  bool ok = !Required();
  for (const TXHotSpot* h : owner_->HotSpots())
    if (h->tiedItem() == tiedItem() && h->selected_) ok = true;
  const_cast<TXHotSpot*>(this)->reason_ = ok ? kReasonAcceptable : kReasonIncomplete;
  return ok;
}

void TXHotSpot::GetSelectedValue(std::string& text) const {
  for (const TXHotSpot* h : owner_->HotSpots()) {
    if (h->tiedItem() == tiedItem() && h->selected_) {
      text = h->logicalValue;
      return;
    }
  }
}

bool TXHotSpot::CanTakeClicks() const {
  return (valid_ || allowInvalid_) && visibleFlag_ && enabledFlag_;
}

void TXHotSpot::Click() {
  if (!CanTakeClicks()) return;
  blink_.stop();
  boxShown_ = false;
  if (selected_) {
    selected_ = false;
    blink_.start();
    needsRedraw = true;
    Paint(owner_->PictureUnder(this));
  } else {
    doubleClicked_ = false;
    Select();
  }
  if (holdingPress_)
    heldClick_.start(QApplication::doubleClickInterval());
  else
    Report(this, true);
}

void TXHotSpot::Select() {
  std::vector<TXHotSpot*> repaint = {this};
  for (TXHotSpot* h : owner_->HotSpots()) {
    if (h == this || h->tiedItem() != tiedItem() || !h->selected_) continue;
    h->selected_ = false;
    h->needsRedraw = true;
    repaint.push_back(h);
  }
  selected_ = true;
  needsRedraw = true;
  // The new looks show at once; the refresh that follows the report keeps them.
  for (TXHotSpot* h : repaint) h->Paint(owner_->PictureUnder(h));
}

void TXHotSpot::DoubleClick() {
  if (!selected_) return;
  doubleClicked_ = true;
  Report(this, true);
  Report(this, false);
  doubleClicked_ = false;
}

void TXHotSpot::Paint(const QImage& under) {
  lastValid_ = valid_;
  lastSelected_ = selected_;
  needsRedraw = false;
  raise();
  const bool inverts = hotSpotStyle == hsInvertNo || hotSpotStyle == hsInvertYes;
  if (valid_ || !visibleFlag_)
    look_ = selected_ && visibleFlag_ && inverts ? InvertedPicture(under) : QImage();
  else
    look_ = HatchedPicture(under);
  update();
}

void TXHotSpot::Blink() {
  QPoint cursor = parentWidget() ? parentWidget()->mapFromGlobal(QCursor::pos()) : QPoint();
  if (!geometry().contains(cursor)) {
    boxShown_ = false;
    blink_.stop();
  } else {
    boxShown_ = !boxShown_;
  }
  update();
}

void TXHotSpot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!look_.isNull()) p.drawImage(0, 0, look_);
  if (hasFocus()) {
    // A solid frame in the highlight colour, edged in white to be seen on
    // any picture: told apart from the dotted outline of the hot spots.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Qt::white, 1));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
    p.drawRect(rect().adjusted(4, 4, -5, -5));
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.drawRect(QRectF(rect()).adjusted(3, 3, -3, -3));
  }
  if (!valid_ && visibleFlag_) return;
  if (hotSpotStyle == hsInvertYes || hotSpotStyle == hsBorderYes) {
    p.setPen(QPen(Qt::black, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  auto bevel = [&](int width) {
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = width;
    option.state |= QStyle::State_Raised;
    style()->drawPrimitive(QStyle::PE_Frame, &option, &p, this);
  };
  if ((hotSpotStyle == hsBorderNo || hotSpotStyle == hsBorderYes) && selected_) bevel(2);
  if (boxShown_) bevel(1);
}

void TXHotSpot::keyPressEvent(QKeyEvent* event) {
  SendHeldClick();
  const int key = event->key();
  if (key == Qt::Key_Space) {
    if (!event->isAutoRepeat()) Click();
    return;
  }
  const bool next = key == Qt::Key_Down || key == Qt::Key_Right;
  if (!next && key != Qt::Key_Up && key != Qt::Key_Left) {
    QWidget::keyPressEvent(event);
    return;
  }
  std::vector<TXHotSpot*> group;
  int at = -1;
  for (TXHotSpot* h : owner_->HotSpots()) {
    if (h->tiedItem() != tiedItem() || !(h == this || h->CanChoose())) continue;
    if (h == this) at = static_cast<int>(group.size());
    group.push_back(h);
  }
  if (at < 0) return;
  const int n = static_cast<int>(group.size());
  TXHotSpot* to = group[(at + (next ? 1 : n - 1)) % n];
  if (to != this) to->setFocus(Qt::OtherFocusReason);
  if (!to->selected_) to->Click();
}

bool TXHotSpot::event(QEvent* event) {
  if (event->type() != QEvent::ContextMenu) return QWidget::event(event);
  // Qt passes a disabled widget's right click to its parent unseen: an
  // invalid hot spot is disabled, so it is taken here, before that.
  if (valid_ || !visibleFlag_ || tiedItem().empty()) return QWidget::event(event);
  if (!popup_) {
    popup_ = new QMenu(this);
    popup_->setAccessibleName("Invalid value");
    connect(popup_->addAction("Why Invalid?"), &QAction::triggered, this,
            [this] { emit whyInvalidRequested(logicalValue); });
  }
  ShowPopupMenu(popup_, *static_cast<QContextMenuEvent*>(event));
  event->accept();
  return true;
}

void TXHotSpot::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  SendHeldClick();
  const bool was = selected_;
  // A press that takes the choice away is told once no double click
  // follows: the server never hears of a choice taken and given back.
  holdingPress_ = was;
  Click();
  holdingPress_ = false;
  pressTookChoice_ = was && !selected_;
}

void TXHotSpot::focusOutEvent(QFocusEvent* event) {
  // Only the person moving on tells it now (not a popup, another window or
  // the widget going away): otherwise it waits for its time.
  if (PersonMovedFocus(event->reason())) SendHeldClick();
  QWidget::focusOutEvent(event);
}

void TXHotSpot::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The first press of a double click on the chosen hot spot took the choice
  // away and was held back: a double click keeps the choice, and the report
  // below is the gesture's one write.
  const bool held = heldClick_.isActive();
  heldClick_.stop();
  if (std::exchange(pressTookChoice_, false) && !selected_ && CanTakeClicks()) {
    blink_.stop();
    boxShown_ = false;
    Select();
  }
  if (held && !selected_) Report(this, true);
  DoubleClick();
}

// The dialog's side of the hot spot: the group's state and flags from the
// item, its row of the entry check and the value it stands for.

void TXHotSpot::RefreshFromServer(TRefreshContext& context) {
  if (tiedItem().empty()) return;
  const TRefreshContext::LogicalInfo& in = context.Info(tiedItem());
  if (in.Usable()) ApplyValueState(in.valids, in.selection);
  const TRefreshContext::FlagWords& f = context.ObjectFlags(tiedItem());
  RefreshUSCFlags(f.status, f.words);
}

std::optional<TEntryRow> TXHotSpot::CheckEntryRow(TRefreshContext&) {
  TEntryRow row;
  row.ok = CheckEntry();
  row.state = row.ok ? 0 : 2;  // nothing chosen in an obligatory group
  row.line = TEntryRow::Line::kRunning;
  row.obligatory = Required();
  return row;
}

std::optional<TSubmitted> TXHotSpot::SubmitValue(TDialogServer& server, bool, bool) {
  TSubmitted s;
  s.item = tiedItem();
  std::string value;
  GetSelectedValue(value);
  s.text = QuoteForServer(value);
  s.status = server.SetValue(s.item, s.text);
  return s;
}

void TXHotSpot::WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) {
  // One value per group: the selected hot spot's.
  if (isEnabled() && selected()) report(server.SetValue(tiedItem(), QuoteForServer(logicalValue)));
}

QWidget* TXHotSpot::TabStop(const std::vector<TDialogWidget*>&) const {
  return GroupStop() == this ? const_cast<TXHotSpot*>(this) : nullptr;
}

}  // namespace bremox::widgets
