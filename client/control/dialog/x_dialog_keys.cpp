// The dialog window's keys and the server's focus and pointer requests: the
// key preview over the dialog and its widgets (Enter, arrows in a radio
// group, function keys, the access word), SETFOCUS and SETMOUSEPOINTER.
#include <QApplication>
#include <QKeyEvent>

#include "client/control/base/services.h"
#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/falling_blocks_form.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/wait_cursor.h"

namespace bremox::control {

using namespace bremox::widgets;
namespace kp = kq::platform;

void TXDialog::WatchWidgets(QWidget* widget) {
  widget->installEventFilter(this);
  // Mostly a widget just made, whose parts come later (and are watched as
  // they come): a search of none would still build its list.
  if (widget->children().isEmpty()) return;
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool TXDialog::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::ParentChange:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::FontChange:
      ++layoutMoves_;  // the controls may be named otherwise now
      break;
    default:
      break;
  }
  if (event->type() == QEvent::ChildAdded) {
    // Whatever is placed on the dialog is watched with it.
    // Models, layouts and actions are children too: only widgets take keys.
    if (QObject* child = static_cast<QChildEvent*>(event)->child(); child->isWidgetType())
      WatchWidgets(static_cast<QWidget*>(child));
    return QFrame::eventFilter(watched, event);
  }
  if (event->type() == QEvent::FocusIn) {
    // Remembered for the dialog's return to the keyboard (focusInEvent).
    if (auto* w = qobject_cast<QWidget*>(watched); w && w != this && isAncestorOf(w))
      lastFocus_ = w;
    return QFrame::eventFilter(watched, event);
  }
  if (event->type() != QEvent::KeyPress) return QFrame::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  QWidget* w = qobject_cast<QWidget*>(watched);
  if (!w || (w != this && !isAncestorOf(w))) return false;
  bool used = false;
  if (!GuardServerCall([&] { used = KeyUsed(w, key); })) return true;
  return used;
}

void TXDialog::HandleControlEvent(QObject* sender, bool commit) {
  auto* pressed = dynamic_cast<TDialogWidget*>(sender);
  if (!pressed || !pressed->ButtonAction()) {
    events_.Post(sender, commit);
    return;
  }
  QPointer<QWidget> left = LeaveFieldFor(pressed);
  if (!left) {
    events_.Post(sender, commit);
    return;
  }
  // A field that would not be left (a number it cannot take, said in a
  // box) keeps the focus: the press is not answered.
  if (QApplication::focusWidget() == left) return;
  QPointer<QWidget> movedTo = QApplication::focusWidget();
  QPointer<TXDialog> self = this;
  events_.Post(sender, commit);
  // A key pressed the button: where nothing else took the focus since, the
  // person goes on in the field they were in.
  if (self && !exit_ && isVisible() && left && left->isVisible() && left->isEnabled() &&
      QApplication::focusWidget() == movedTo.data())
    left->setFocus(Qt::OtherFocusReason);
}

QWidget* TXDialog::LeaveFieldFor(TDialogWidget* button) {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !isAncestorOf(focus)) return nullptr;
  const TDialogWidget* holder = HolderOf(focus);
  if (!holder || holder == button || holder->ButtonAction()) return nullptr;
  // The field reports its change as it is left; the report waits for the
  // press, which answers it first.
  QWidget* part = button->FocusPart();
  if (part && part->isVisible() && part->isEnabled() && part->focusPolicy() != Qt::NoFocus)
    part->setFocus(Qt::OtherFocusReason);
  else
    focus->clearFocus();
  return focus;
}

TDialogWidget* TXDialog::HolderOf(const QWidget* w) const {
  for (const QWidget* p = w; p && p != this; p = p->parentWidget())
    for (const ControlEntry& c : controls_)
      if (c.widget == p) return c.dialogWidget;
  return nullptr;
}

bool TXDialog::KeyUsed(QWidget* w, QKeyEvent* key) {
  if (DialogKeyDown(key->key(), key->modifiers())) return true;
  const int k = key->key();
  TDialogWidget* holder = HolderOf(w);
  if (holder && !(key->modifiers() & ~Qt::KeypadModifier) &&
      (k == Qt::Key_Up || k == Qt::Key_Down || k == Qt::Key_Left || k == Qt::Key_Right) &&
      holder->ArrowKey(k == Qt::Key_Down || k == Qt::Key_Right, Widgets()))
    return true;
  if (k != Qt::Key_Return && k != Qt::Key_Enter) return false;
  // A focused push button or click area is pressed by Enter, as by Space.
  if (holder && holder->ButtonAction()) {
    holder->PressButton();
    return true;
  }
  // Elsewhere Enter presses the OK button, except where it means something
  // in the focused part itself.
  if (okButton_ && okButton_->isEnabled() && !okButton_->isHidden() &&
      !(holder && holder->KeepsEnter(w))) {
    okButton_->click();
    return true;
  }
  return false;
}

bool TXDialog::DialogKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  if (key >= Qt::Key_F1 && key <= Qt::Key_F10) {
    int32_t code = 112 + (key - Qt::Key_F1);
    bool used = false;
    for (const ControlEntry& c : controls_) {
      const TButtonAction* action = c.dialogWidget->ButtonAction();
      if (!action || action->fkeyCode != code) continue;
      // A button the person cannot see takes no key, as Tab skips it.
      const QWidget* part = c.dialogWidget->FocusPart();
      if (!part || !part->isVisibleTo(this)) continue;
      if (c.dialogWidget->PressButton()) used = true;
    }
    return used;
  }
  bool chord = (modifiers & Qt::ControlModifier) && (modifiers & Qt::ShiftModifier);
  if (!chord || key < Qt::Key_A || key > Qt::Key_Z) {
    if (key != Qt::Key_Control && key != Qt::Key_Shift) accessPos_ = 0;
    return false;
  }
  char letter = static_cast<char>('A' + (key - Qt::Key_A));
  if (accessWord_[accessPos_] != letter) accessPos_ = 0;
  if (accessWord_[accessPos_] == letter) ++accessPos_;
  if (accessPos_ >= accessWord_.size()) {
    accessPos_ = 0;
    if (!game_) game_ = OpenFallingBlocksGame(this);
  }
  return false;
}

bool TXDialog::FocusControlPath(const std::string& target) {
  size_t comma = target.find(',');
  bool byId = comma != std::string::npos;
  int32_t id = 0;
  if (byId) id = ParseStandardInt(target.substr(comma + 1));
  bool lastAnswer = false, asked = false;
  auto serverSaysVisible = [&](const std::string& item) {
    std::string answer;
    asked = true;
    lastAnswer = link_->GetUSCdata(item, 4096, answer) == 0 && IsTrueWord(answer);
    return lastAnswer;
  };
  for (const ControlEntry& c : controls_) {
    TDialogWidget* dw = c.dialogWidget;
    if (dw->ButtonAction()) continue;
    if (byId ? dw->controlId() != id : dw->tiedItem() != target) continue;
    QWidget* part = dw->FocusPart();
    if (!part) continue;
    bool showing = part->isVisible();
    const std::optional<std::string> ownName = dw->DialogControlName();
    if (ownName && !showing) {
      // The dialog's own control by its name: the server says whether it
      // shows, and in which of its two parts.
      bool multi = false;
      asked = true;
      lastAnswer = link_->IsDlgControlVisible(name_ + "." + *ownName, multi);
      dw->ShowAsServerSays(lastAnswer, multi);
      if (!lastAnswer) continue;
      // A part made by the turn is named as the others were.
      if (QWidget* shown = dw->FocusPart(); shown != part) {
        part = shown;
        NameControls();
      }
    } else if (!(showing && (byId || part->isEnabled()))) {
      if (!serverSaysVisible(dw->tiedItem())) continue;
      dw->ShowFocusPart();
    }
    ShowPagesHolding(part, this);
    if (!part->isEnabled() || !part->isVisible()) {
      ShowMessage("Can not focus a disabled or invisible control", "Error",
                  kp::MB_OK | kp::MB_ICONERROR);
      return false;
    }
    part->setFocus(Qt::OtherFocusReason);
    return false;
  }
  if (!asked || !lastAnswer)
    ShowMessage("Can not focus a disabled or invisible control", "Error",
                kp::MB_OK | kp::MB_ICONERROR);
  return false;
}

bool TXDialog::SetDialogCursor(int32_t kind) {
  setCursor(kind == 1   ? Qt::WaitCursor
            : kind == 2 ? Qt::BusyCursor
            : kind == 3 ? Qt::PointingHandCursor
                        : Qt::ArrowCursor);
  return false;
}

}  // namespace bremox::control
