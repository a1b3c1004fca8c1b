#include "client/widgets/x_numeric.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <cmath>

#include "client/widgets/dialog_server.h"
#include "client/widgets/numeric_key_filter.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "platform/notifier.h"

namespace bremox::widgets {

namespace {

// SetValue's answer for a value text the server cannot read.
constexpr int16_t kSetValueRefused = -1;

}  // namespace

TXNumericEdit::TXNumericEdit(TXNumeric* owner, QWidget* parent) : QLineEdit(parent), owner_(owner) {
  setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  setDragEnabled(false);
  setAcceptDrops(false);
}

void TXNumericEdit::keyPressEvent(QKeyEvent* event) {
  if (!owner_->EditKeyPress(event)) QLineEdit::keyPressEvent(event);
}

void TXNumericEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  owner_->EditEnter(event->reason());
}

void TXNumericEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  owner_->EditExit(event->reason());
}

void TXNumericEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button pastes the selection on X11: ignored like every paste.
  if (event->button() == Qt::MiddleButton) return;
  QLineEdit::mouseReleaseEvent(event);
}

void TXNumericEdit::inputMethodEvent(QInputMethodEvent* event) {
  // The composition ends with nothing put in; what it commits is typed.
  const QString committed = event->commitString();
  QInputMethodEvent none;
  QLineEdit::inputMethodEvent(&none);
  event->accept();
  owner_->InputMethodCommit(committed);
}

void TXNumericEdit::contextMenuEvent(QContextMenuEvent* event) {
  owner_->ShowPopup(event->globalPos());
}

TXNumeric::TXNumeric(QWidget* container)
    : TXComposite(container), locale_(kq::platform::CurrentLocale()) {
  textColour_ = FromQColor(palette().color(QPalette::Text));
}

void TXNumeric::MakeEdit() {
  edit_ = new TXNumericEdit(this, this);
  if (!tiedItem().empty()) edit_->setObjectName(ToQString(tiedItem()));
  ShowText(blank_ ? QString()
                  : ToQString(FormatFixed(number_, decimals_, locale_.decimalSeparator)));
  edited_ = false;
  ApplyEditLook();
  connect(edit_, &QLineEdit::textChanged, this, [this] {
    if (!settingText_) edited_ = true;
  });
}

QMenu* TXNumeric::Popup() {
  // Made when first shown: most numbers are never invalid.
  if (menu_) return menu_;
  menu_ = new QMenu(edit_);
  menu_->setAccessibleName("Invalid value");
  QAction* why = menu_->addAction("Why Invalid?");
  why->setObjectName("WhyInvalid");
  connect(why, &QAction::triggered, this, [this] {
    std::optional<std::string> value = GetValue();
    if (!value) return;
    emit whyInvalidRequested(*value, tiedItem() + " - " + *value);
  });
  return menu_;
}

void TXNumeric::MakeBar() {
  bar_ = new QScrollBar(orientation_, this);
  ApplyBarRange();
  {
    QSignalBlocker block(bar_);
    bar_->setValue(BarPosition());
  }
  connect(bar_, &QAbstractSlider::actionTriggered, this, &TXNumeric::ScrollAction);
  connect(bar_, &QAbstractSlider::sliderReleased, this, &TXNumeric::ScrollReleased);
}

void TXNumeric::UsePart() {
  const bool made = editMode_ ? !edit_ : !bar_;
  if (made) {
    if (editMode_)
      MakeEdit();
    else
      MakeBar();
  }
  ShowPart(editMode_ ? static_cast<QWidget*>(edit_) : bar_, made);
}

void TXNumeric::SetTiedItem(const std::string& item) {
  TDialogWidget::SetTiedItem(item);
  if (edit_) edit_->setObjectName(ToQString(item));
}

void TXNumeric::TakeFirstFocus(QWidget* part) {
  TDialogWidget::TakeFirstFocus(part);
  // The edit shows its number whole, not selected.
  if (edit_ && part == edit_) edit_->deselect();
}

TXNumeric::~TXNumeric() {
  // The edit reports its loss of focus to this widget: it goes while this
  // widget is whole, not with the children QWidget frees.
  DropParts();
}

QWidget* TXNumeric::GetFocusControl() const {
  // Made when first asked for: a description cut short still has a part to show.
  const_cast<TXNumeric*>(this)->UsePart();
  return editMode_ ? static_cast<QWidget*>(edit_) : bar_;
}

void TXNumeric::SetDisplayMode(int32_t mode) {
  editMode_ = mode == 0;
  if (!editMode_) orientation_ = mode == 1 ? Qt::Horizontal : Qt::Vertical;
  if (bar_) bar_->setOrientation(orientation_);
  UsePart();
}

void TXNumeric::ApplyBarRange() {
  if (!bar_) return;
  bar_->setRange(min_, max_);
  bar_->setPageStep(pageStep_);
}

void TXNumeric::SetMin(int32_t value) {
  min_ = value;
  max_ = std::max(max_, value);
  // The large step grows with the range.
  if (max_ - min_ > 10) pageStep_ = (max_ - min_) / 10;
  ApplyBarRange();
}

void TXNumeric::SetMax(int32_t value) {
  max_ = value < min_ ? max_ : value;
  if (max_ - min_ > 10) pageStep_ = (max_ - min_) / 10;
  ApplyBarRange();
}

void TXNumeric::ApplyEditLook() {
  if (!edit_) return;
  QPalette p = edit_->palette();
  if (baseColour_) p.setColor(QPalette::Base, ToQColor(*baseColour_));
  if (shownTextColour_) p.setColor(QPalette::Text, ToQColor(*shownTextColour_));
  edit_->setPalette(p);
  edit_->setFrame(frame_);
}

void TXNumeric::SetColor(uint32_t colour) {
  if (!editMode_) return;
  baseColour_ = colour;
  ApplyEditLook();
}

void TXNumeric::SetTextColor(uint32_t colour) {
  textColour_ = colour;
  if (!editMode_) return;
  shownTextColour_ = colour;
  ApplyEditLook();
}

void TXNumeric::SetBorder(int32_t border) {
  if (!editMode_) return;
  frame_ = border == 1;
  ApplyEditLook();
}

void TXNumeric::ApplyValidState(bool valid) {
  validState_ = valid;
  shownTextColour_ = valid ? textColour_ : kInvalidTextColour;
  ApplyEditLook();
}

void TXNumeric::LoadValue(const std::string& valueText) {
  std::string value = ReplyStringOf(valueText);
  if (value == "-") return;
  if (value.empty()) {
    ShowText(QString());
    number_ = 0;
    forceSet_ = true;
    blank_ = true;
    return;
  }
  double n = 0;
  // A text that is no number keeps what is shown.
  if (ReadNumber(value, locale_.decimalSeparator, n) || ReadNumber(value, '.', n)) SetNumber(n);
}

void TXNumeric::ApplyUSCFlags(const TObjectFlags& flags) {
  if (!objectFlags_) return;
  SetVisible(flags.isVisible);
  SetEnabled(flags.isEnabled);
  allowBlank_ = flags.allowBlank;
  obligatory_ = !allowBlank_;
  allowInvalid_ = flags.allowInvalid;
}

void TXNumeric::ShowText(const QString& text) {
  if (!edit_) return;
  settingText_ = true;
  edit_->setText(text);
  settingText_ = false;
}

int TXNumeric::BarPosition() const {
  // Clamped while still a double: a number beyond int's range (or none)
  // has no int to cast to.
  const double wanted = number_ > max_ ? 0.0 : std::trunc(number_);
  const int position = wanted >= max_ ? max_ : wanted >= min_ ? static_cast<int>(wanted) : min_;
  // A vertical bar has its larger values at the top.
  return orientation_ == Qt::Vertical ? max_ + min_ - position : position;
}

void TXNumeric::SetNumber(double number) {
  if (number == number_ && !forceSet_) return;
  forceSet_ = false;
  blank_ = false;
  number_ = number;
  if (bar_) {
    QSignalBlocker block(bar_);
    bar_->setValue(BarPosition());
  }
  ShowText(ToQString(FormatFixed(number, decimals_, locale_.decimalSeparator)));
  edited_ = false;
}

bool TXNumeric::ReadTyped(const std::string& text, double& number) const {
  const std::optional<std::string> plain =
      PlainTypedNumber(text, locale_.decimalSeparator, locale_.thousandSeparator, decimals_ > 0);
  return plain && ReadNumber(*plain, locale_.decimalSeparator, number);
}

std::optional<std::string> TXNumeric::GetValue() {
  UsePart();
  if (editMode_) {
    const std::string text = FromQString(edit_->text());
    // A lone "-" is no number yet: written as empty, never as a 0 nobody
    // typed (the check refuses it where a number is needed).
    if (text.empty() || text == "-") {
      number_ = kBlankNumber;
      return std::string("\"\"");
    }
    if (edited_) {
      double n = 0;
      if (!ReadTyped(text, n)) return std::nullopt;
      number_ = n;
    }
  } else if (stepPending_) {
    number_ += lastDirection_ == 0 ? 1 : -1;
    stepPending_ = false;
  }
  if (edited_ && !precisionType_)
    return QuoteForServer(FormatFixed(number_, decimals_, locale_.decimalSeparator));
  return FormatGeneral(number_, locale_.decimalSeparator);
}

bool TXNumeric::CheckEntry() {
  reason_ = kReasonAcceptable;
  UsePart();
  if (editMode_) {
    const std::string text = FromQString(edit_->text());
    double n = 0;
    if (text.empty()) {
      if (obligatory_) {
        reason_ = kReasonIncomplete;
        return false;
      }
    } else if (text == "-") {
      if (obligatory_) {
        reason_ = kReasonInvalid;
        return false;
      }
    } else if (!ReadTyped(text, n)) {
      // Whether obligatory or not: such a text is never written, and it
      // stays for the person to correct.
      reason_ = kReasonInvalid;
      return false;
    }
  }
  if (!validState_ && (!objectFlags_ || !allowInvalid_)) {
    reason_ = kReasonInvalid;
    return false;
  }
  return true;
}

bool TXNumeric::EditKeyPress(QKeyEvent* event) {
  const int key = event->key();
  if (event->matches(QKeySequence::Paste) ||
      (key == Qt::Key_Insert && event->modifiers() & Qt::ShiftModifier))
    return true;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // A text that is no number the field takes is neither written nor accepted.
    if (ComplainIfRefused()) return true;
    if (modified_) {
      modified_ = false;
      Report(this, true);
    }
    // The default button acts: the dialog reads the request while it is up.
    accept_ = true;
    Report(this, false);
    accept_ = false;
    return true;
  }
  if (key == Qt::Key_Delete) {
    forceSet_ = true;
    modified_ = true;
    return false;
  }
  forceSet_ = false;
  if (key == Qt::Key_Backspace) {
    modified_ = true;
    if (edit_->text().size() <= 1) {
      edit_->clear();
      return true;
    }
    return false;
  }
  const QString typed = event->text();
  if (typed.isEmpty() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  return FilterTyped(typed[0]) != NumericKey::Pass;
}

NumericKey TXNumeric::FilterTyped(QChar typed) {
  const QChar decimal(uchar(locale_.decimalSeparator));
  const QChar group(uchar(locale_.thousandSeparator));
  // In a whole number every separator stays as typed, a second one too:
  // leaving refuses the text with a message, where dropping the key would
  // make "52.5" read 525 and "1.000.000" read 1.
  const bool separator = typed == decimal || typed == group || typed == u'.' || typed == u',';
  const NumericKey result = decimals_ <= 0 && separator
                                ? NumericKey::Pass
                                : FilterNumericKey(*edit_, typed, decimal, group, true);
  if (result == NumericKey::Refused)
    emit keyRefused();
  else
    modified_ = true;
  return result;
}

void TXNumeric::InputMethodCommit(const QString& committed) {
  // Typed one character at a time through the filter of keys, as the date
  // edit takes it; control characters put nothing in.
  for (QChar c : committed) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7f) continue;
    if (FilterTyped(c) == NumericKey::Pass) edit_->insert(QString(c));
  }
}

void TXNumeric::EditEnter(Qt::FocusReason reason) {
  // The window coming back, or a popup closing, is no entering.
  if (complaining_ || reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
    return;
  edit_->selectAll();
}

void TXNumeric::EditExit(Qt::FocusReason reason) {
  // A popup menu or another window taking the focus is no leaving.
  if (complaining_ || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
    return;
  if (ComplainIfRefused()) return;
  edit_->setCursorPosition(0);
  if (modified_ && shown_) {
    modified_ = false;
    ReportLater();
  }
}

bool TXNumeric::ComplainIfRefused() {
  const std::string text = FromQString(edit_->text());
  if (text.empty() || text == "-") return false;
  // A separator is kept as typed, also in a whole number ("52.5"): such a
  // text is said at once and never written as another number.
  const std::optional<NumberFault> fault =
      TypedNumberFault(text, locale_.decimalSeparator, locale_.thousandSeparator, decimals_);
  if (!fault) return false;
  // The message box takes the focus: once per leaving, and the edit gets
  // the focus back when it is closed.
  complaining_ = true;
  ComplainInvalidNumber(text, *fault, decimals_, locale_.decimalSeparator);
  edit_->setFocus(Qt::OtherFocusReason);
  complaining_ = false;
  return true;
}

void TXNumeric::ReportLater() {
  // The focus moves on first; the dialog then writes the value and refreshes.
  ReportOnLeave(this);
}

void TXNumeric::ScrollAction(int action) {
  switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
    case QAbstractSlider::SliderPageStepAdd:
    case QAbstractSlider::SliderSingleStepSub:
    case QAbstractSlider::SliderPageStepSub: {
      // Right and up are more. The bar's position is the number, so the
      // thumb follows it: an arrow moves the thumb its own way and the number
      // with it. A left arrow that added one would send the thumb to the
      // right, away from the arrow pressed, so the left and down arrows take
      // one away. Qt's vertical bar grows downwards: its larger values are
      // shown at the top (SetNumber), so there the add actions step down.
      bool add = action == QAbstractSlider::SliderSingleStepAdd ||
                 action == QAbstractSlider::SliderPageStepAdd;
      if (bar_->orientation() == Qt::Vertical) add = !add;
      lastDirection_ = add ? 0 : 1;
      stepPending_ = true;
      Report(this, true);
      break;
    }
    case QAbstractSlider::SliderMove:
      // A drag is one step, the way the thumb went, when it is let go.
      if (!dragging_) {
        dragging_ = true;
        dragStart_ = bar_->value();
      }
      break;
    default:
      break;
  }
}

void TXNumeric::ScrollReleased() {
  if (!dragging_) return;
  dragging_ = false;
  int delta = bar_->value() - dragStart_;
  if (bar_->orientation() == Qt::Vertical) delta = -delta;
  if (delta == 0) return;
  lastDirection_ = delta > 0 ? 0 : 1;
  stepPending_ = true;
  Report(this, true);
}

void TXNumeric::ShowPopup(const QPoint& globalPos) {
  if (validState_) return;
  Popup()->popup(globalPos);
}

// The dialog's side of the number: value, validity and flags from the server,
// its row of the entry check with the item's own check, and its value.

void TXNumeric::RefreshFromServer(TRefreshContext& context) {
  const std::string& item = tiedItem();
  if (item.empty()) return;
  TDialogServer& server = context.server();
  SetPrecisionType(server.GetPrecisionType());
  bool valid = true;
  if (server.GetValidState(item, valid) == 0) ApplyValidState(valid);
  std::string value;
  if (server.GetValue(item, value) == 0) LoadValue(value);
  std::string flags;
  if (objectFlags_ && server.GetUSCdata(item, 8, flags) == 0) ApplyUSCFlags(ReadObjectFlags(flags));
}

std::optional<TEntryRow> TXNumeric::CheckEntryRow(TRefreshContext& context) {
  TEntryRow row;
  row.ok = CheckEntry();
  row.state = reason();
  row.obligatory = obligatory_;
  // A number the widget refuses tells its tab but is no listed reason.
  row.listed = false;
  const std::string& item = tiedItem();
  double answer = 1;
  // The item's own check (its procedure run with mode 999) may refuse the
  // number: then it is invalid, and the dialog says so.
  if (row.ok && !item.empty() && context.server().DoProcedure(item, 999, answer) == 0 &&
      answer != 1.0) {
    row.ok = false;
    row.state = kReasonInvalid;
    row.listed = true;
  }
  return row;
}

std::optional<TSubmitted> TXNumeric::SubmitValue(TDialogServer& server, bool, bool closing) {
  const double before = number_;
  std::optional<std::string> value = GetValue();
  // A text that is no number is not written; the entry check tells why.
  if (!value) return std::nullopt;
  TSubmitted s;
  s.item = tiedItem();
  s.text = *value;
  s.status = server.SetValue(s.item, s.text);
  // Once the dialog's exit has gone out, its own report of the failed write stands.
  if (s.status == kSetValueRefused && !closing) {
    // The server kept its number: a bar goes back to it, an edit keeps what
    // was typed to be corrected, and leaving it again writes it again.
    if (!editMode_) number_ = before;
    modified_ = editMode_;
    ComplainRefusedByServer(s.text);
    // Said here, in the field; nothing changed to hand over.
    return std::nullopt;
  }
  return s;
}

void TXNumeric::ComplainRefusedByServer(const std::string& written) {
  QWidget* part = GetFocusControl();
  // What the person typed, as typed; a bar's step as written.
  const std::string typed = editMode_ ? FromQString(edit_->text()) : written;
  constexpr uint32_t kIconWarning = 0x30;  // the platform's MB_ICONWARNING
  complaining_ = true;
  kq::platform::CurrentNotifier().MessageBox(
      "\"" + typed + "\" was not taken.\nThe value was not stored; type it again or another.",
      "Invalid Number", kq::platform::MB_OK | kIconWarning);
  if (part->isVisible() && part->isEnabled()) part->setFocus(Qt::OtherFocusReason);
  complaining_ = false;
}

void TXNumeric::WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) {
  if (!GetFocusControl()->isEnabled() || tiedItem().empty()) return;
  std::optional<std::string> value = GetValue();
  if (value && !value->empty()) report(server.SetValue(tiedItem(), *value));
}

}  // namespace bremox::widgets
