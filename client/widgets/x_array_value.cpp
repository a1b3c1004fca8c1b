#include "client/widgets/x_array_value.h"

#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QTimer>
#include <QValidator>
#include <algorithm>

#include "client/widgets/dialog_server.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/numeric_key_filter.h"
#include "client/widgets/numeric_text.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"

namespace bremox::widgets {

namespace {

// Refuses any edit after which the text would hold a character without a
// Windows-1252 form: the engine would keep a '?' in its place.
class Cp1252Validator : public QValidator {
 public:
  Cp1252Validator(TXArrayValue* owner, QObject* parent) : QValidator(parent), owner_(owner) {}
  State validate(QString& input, int&) const override {
    if (IsCp1252Text(input)) return Acceptable;
    owner_->RefuseInput();
    return Invalid;
  }

 private:
  TXArrayValue* owner_;
};

}  // namespace

TXArrayValueEdit::TXArrayValueEdit(TXArrayValue* owner, QWidget* parent)
    : QLineEdit(parent), owner_(owner) {
  if (owner_->numeric()) {
    setDragEnabled(false);
    setAcceptDrops(false);
  }
  setValidator(new Cp1252Validator(owner_, this));
}

void TXArrayValueEdit::keyPressEvent(QKeyEvent* event) {
  if (!owner_->KeyPress(event)) QLineEdit::keyPressEvent(event);
}

void TXArrayValueEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  owner_->PartEntered();
}

void TXArrayValueEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
    owner_->PartLeft();
}

void TXArrayValueEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button pastes the selection on X11.
  if (owner_->numeric() && event->button() == Qt::MiddleButton) return;
  QLineEdit::mouseReleaseEvent(event);
}

void TXArrayValueEdit::contextMenuEvent(QContextMenuEvent* event) {
  // A numeric cell's menu is empty and never opens.
  if (owner_->numeric()) return;
  QLineEdit::contextMenuEvent(event);
}

TXArrayValueMemo::TXArrayValueMemo(TXArrayValue* owner, QWidget* parent)
    : QPlainTextEdit(parent), owner_(owner) {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setTabChangesFocus(true);
  // Whatever put the text in (keys, paste, drop, input method), what goes
  // beyond the limit is taken out of what was just added.
  connect(document(), &QTextDocument::contentsChange, this, [this](int at, int, int added) {
    changedAt_ = at;
    added_ = added;
  });
  connect(this, &QPlainTextEdit::textChanged, this, &TXArrayValueMemo::CutToMaxLength);
}

void TXArrayValueMemo::CutToMaxLength() {
  if (maxLength_ <= 0 || cutting_) return;
  const int over = document()->characterCount() - 1 - maxLength_;
  if (over <= 0) return;
  const int length = document()->characterCount() - 1;
  const int start = std::max(std::clamp(changedAt_ + added_, 0, length) - over, 0);
  QTextCursor cut(document());
  cut.setPosition(start);
  cut.setPosition(std::min(start + over, length), QTextCursor::KeepAnchor);
  cutting_ = true;
  cut.removeSelectedText();
  cutting_ = false;
}

void TXArrayValueMemo::keyPressEvent(QKeyEvent* event) {
  if (!owner_->KeyPress(event)) QPlainTextEdit::keyPressEvent(event);
}

void TXArrayValueMemo::insertFromMimeData(const QMimeData* source) {
  if (source && source->hasText() && !IsCp1252Text(source->text())) {
    owner_->RefuseInput();
    return;
  }
  QPlainTextEdit::insertFromMimeData(source);
}

void TXArrayValueMemo::inputMethodEvent(QInputMethodEvent* event) {
  if (!IsCp1252Text(event->commitString())) {
    owner_->RefuseInput();
    // The composition ends with nothing put in.
    QInputMethodEvent none;
    QPlainTextEdit::inputMethodEvent(&none);
    event->accept();
    return;
  }
  QPlainTextEdit::inputMethodEvent(event);
}

void TXArrayValueMemo::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  viewport()->update();  // the focus frame
  owner_->PartEntered();
}

void TXArrayValueMemo::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  // The style frames a multi-line edit alike with and without the focus: the
  // dotted frame says where the keys go, reached by mouse or by Tab.
  if (!hasFocus()) return;
  QPainter painter(viewport());
  DrawFocusFrame(painter, viewport()->rect(), palette().color(QPalette::Text));
}

void TXArrayValueMemo::focusOutEvent(QFocusEvent* event) {
  QPlainTextEdit::focusOutEvent(event);
  viewport()->update();
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
    owner_->PartLeft();
}

TXArrayValue::TXArrayValue(QWidget* container, bool isNumeric)
    : TXComposite(container), locale_(kq::platform::CurrentLocale()), numeric_(isNumeric) {}

void TXArrayValue::MakeEdit() {
  // The parts ask this widget how it is set: made once it is.
  edit_ = new TXArrayValueEdit(this, this);
  if (numeric_) edit_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  if (maxLength_ > 0) edit_->setMaxLength(maxLength_);
  if (password_) SetPassword(*password_ ? 1 : 0);
  if (editNamed_) edit_->setObjectName(ToQString(WriteName()));
  connect(edit_, &QLineEdit::textChanged, this, [this] { changed_ = true; });
}

void TXArrayValue::MakeMemo() {
  memo_ = new TXArrayValueMemo(this, this);
  if (maxLength_ > 0) memo_->setMaxLength(maxLength_);
  connect(memo_, &QPlainTextEdit::textChanged, this, [this] { changed_ = true; });
}

void TXArrayValue::UsePart() {
  const bool made = multiLine_ ? !memo_ : !edit_;
  if (made) {
    if (multiLine_)
      MakeMemo();
    else
      MakeEdit();
    if (textColour_) PaintText(multiLine_ ? static_cast<QWidget*>(memo_) : edit_);
  }
  QWidget* shown = multiLine_ ? static_cast<QWidget*>(memo_) : edit_;
  QWidget* before = shownPart();
  if (before == shown) return;
  // The text goes with the turn: one part holds it at a time.
  if (before) SetPartText(before == edit_ ? edit_->text() : memo_->toPlainText());
  ShowPart(shown, made);
}

void TXArrayValue::SetPartText(const QString& text) {
  // Set as the server's, or carried over: no change of the user's.
  // A text already shown stays as it is, caret and selection too: a refresh
  // that follows another widget's event may come after the person tabbed in,
  // and what they type then must still replace the selected text.
  const bool changed = changed_;
  if (multiLine_) {
    if (memo_->toPlainText() != text) {
      memo_->setPlainText(text);
      memo_->moveCursor(QTextCursor::End);
    }
  } else if (edit_->text() != text) {
    edit_->setText(text);
    edit_->end(false);
  }
  changed_ = changed;
}

void TXArrayValue::TakeFirstFocus(QWidget* part) {
  TDialogWidget::TakeFirstFocus(part);
  // The edit shows its text whole, not selected.
  if (edit_ && part == edit_) edit_->deselect();
}

void TXArrayValue::PaintText(QWidget* part) {
  QPalette p = part->palette();
  p.setColor(QPalette::Text, *textColour_);
  part->setPalette(p);
}

void TXArrayValue::SetTextColour(const QColor& colour) {
  textColour_ = colour;
  for (QWidget* part : {static_cast<QWidget*>(edit_), static_cast<QWidget*>(memo_)})
    if (part) PaintText(part);
}

void TXArrayValue::NameEdit() {
  editNamed_ = true;
  if (edit_) edit_->setObjectName(ToQString(WriteName()));
}

TXArrayValue::~TXArrayValue() {
  // The parts report their loss of focus to this widget: they go while this
  // widget is whole, not with the children QWidget frees.
  DropParts();
}

std::string TXArrayValue::ReadName() const {
  return tiedItem() + "[" + std::to_string(dim1) + ";" + std::to_string(dim2) + "]";
}

std::string TXArrayValue::WriteName() const {
  if (dim2 == 1) return tiedItem() + "[" + std::to_string(dim1) + "]";
  return tiedItem() + "[" + std::to_string(dim1) + "," + std::to_string(dim2) + "]";
}

void TXArrayValue::SetPassword(int32_t value) {
  password_ = value != 0;
  // A memo cannot mask its text: a password stays in the masked one-line
  // edit, whatever form was asked for, and takes that form when it is no
  // password any more.
  if (multiLine_ != (multiLineAsked_ && !*password_)) {
    multiLine_ = !multiLine_;
    UsePart();
  }
  if (!edit_) return;
  edit_->setEchoMode(*password_ ? QLineEdit::Password : QLineEdit::Normal);
  // One "*" for every character, whatever the style draws by default.
  edit_->setStyleSheet(*password_ ? "lineedit-password-character: 42" : "");
}

void TXArrayValue::SetMultiLine(int32_t value) {
  multiLineAsked_ = value == 1 && !numeric_;
  multiLine_ = multiLineAsked_ && !password_.value_or(false);
  UsePart();
}

QWidget* TXArrayValue::GetFocusControl() const {
  // Made when first asked for: a description cut short still has a part to show.
  const_cast<TXArrayValue*>(this)->UsePart();
  return multiLine_ ? static_cast<QWidget*>(memo_) : edit_;
}

void TXArrayValue::SetItemType(int32_t type, int32_t extra) {
  if (type == 3 || type == 9 || type == 11) {
    decimals_ = extra;
  } else if (extra > 0) {
    maxLength_ = extra;
    if (edit_) edit_->setMaxLength(extra);
    if (memo_) memo_->setMaxLength(extra);
  }
}

void TXArrayValue::LoadValue(const std::string& valueText) {
  changed_ = true;
  // A numeric cell keeps the server's text: an untouched cell gives it back.
  valueText_ = ReplyStringOf(valueText);
  ShowValue(valueText);
  changed_ = false;
}

void TXArrayValue::ShowValue(const std::string& valueText) {
  UsePart();
  std::string value = ReplyStringOf(valueText);
  if (!IsNotNegativeZero(value)) {
    ComplainInvalidNumber(value, NumberFault::kNegativeZero, decimals_, locale_.decimalSeparator);
    if (multiLine_) {
      memo_->clear();
    } else {
      edit_->setFocus(Qt::OtherFocusReason);
      edit_->clear();
    }
    return;
  }
  if (!numeric_) {
    SetPartText(ToQString(value));
    return;
  }
  // A number shows in the one-line edit only, with the item's decimals.
  size_t minus = valueText.find('-');
  bool plain = minus == std::string::npos || (minus == 1 && valueText[0] == '"') ||
               (minus == 0 && valueText[0] != '"');
  double number = 0;
  if (plain && (value.empty() || ReadNumber(value, locale_.decimalSeparator, number) ||
                ReadNumber(value, '.', number))) {
    const QString shown = value.empty()
                              ? QString()
                              : ToQString(FormatFixed(number, decimals_, locale_.decimalSeparator));
    // As SetPartText: the same number again leaves caret and selection alone.
    if (edit_->text() == shown) return;
    edit_->setText(shown);
  }
  edit_->end(false);
}

std::string TXArrayValue::GetValue() const {
  GetFocusControl();  // makes the part in use
  if (multiLine_) return FromQString(memo_->toPlainText());
  if (numeric_ && !changed_) return valueText_;
  const std::string text = FromQString(edit_->text());
  if (!numeric_) return text;
  // The server reads the locale's plain notation; a text that is no number
  // is refused before it could be written (Fault).
  return PlainTypedNumber(text, locale_.decimalSeparator, locale_.thousandSeparator, decimals_ > 0)
      .value_or(text);
}

std::optional<NumberFault> TXArrayValue::Fault() const {
  if (!numeric_ || multiLine_ || !changed_ || !edit_) return std::nullopt;
  const std::string text = FromQString(edit_->text());
  if (text.empty() || text == "-") return std::nullopt;
  return TypedNumberFault(text, locale_.decimalSeparator, locale_.thousandSeparator, decimals_);
}

bool TXArrayValue::ComplainIfRefused() {
  const std::optional<NumberFault> fault = Fault();
  if (!fault) return false;
  // The message box takes the focus; the edit gets it back when it closes.
  complaining_ = true;
  ComplainInvalidNumber(FromQString(edit_->text()), *fault, decimals_, locale_.decimalSeparator);
  edit_->setFocus(Qt::OtherFocusReason);
  complaining_ = false;
  return true;
}

bool TXArrayValue::CheckEntry() {
  reason_ = kReasonAcceptable;
  // Whether obligatory or not: a text that is no number is never written.
  if (Fault()) {
    reason_ = kReasonInvalid;
    return false;
  }
  if (obligatory == 0) return true;
  std::string value = GetValue();
  if (!value.empty() && !(numeric_ && value == "-")) return true;
  reason_ = kReasonIncomplete;
  return false;
}

bool TXArrayValue::KeyPress(QKeyEvent* event) {
  const int key = event->key();
  if (numeric_ && (event->matches(QKeySequence::Paste) ||
                   (key == Qt::Key_Insert && event->modifiers() & Qt::ShiftModifier)))
    return true;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (multiLine_) return false;  // a new line in the memo
    // A text that is no number is neither written nor accepted.
    if (ComplainIfRefused()) return true;
    Report(this, true);
    accept_ = true;
    Report(this, false);
    accept_ = false;
    return true;
  }
  if (key == Qt::Key_Backspace) {
    QString text = multiLine_ ? memo_->toPlainText() : edit_->text();
    if (text.size() <= 1) {
      if (edit_) edit_->clear();
      if (memo_) memo_->clear();
      return true;
    }
    return false;
  }
  const QString typed = event->text();
  if (typed.isEmpty() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
  if (!IsCp1252Text(typed)) {
    // What is shown must be what the engine stores.
    emit keyRefused();
    return true;
  }
  if (!numeric_) return false;
  // The separator stays as typed in a whole number too: leaving refuses the
  // text with a message, where dropping the key would make "52.5" read 525.
  switch (FilterNumericKey(*edit_, typed[0], QChar(uchar(locale_.decimalSeparator)),
                           QChar(uchar(locale_.thousandSeparator)), true)) {
    case NumericKey::Refused:
      emit keyRefused();
      return true;
    case NumericKey::Handled:
      return true;
    case NumericKey::Pass:
      return false;
  }
  return false;
}

void TXArrayValue::PartEntered() {
  if (complaining_) return;
  textAtEntry_ = GetValue();
}

void TXArrayValue::PartLeft() {
  if (complaining_) return;
  // Said at every leaving, never dropped: the server would refuse it unseen
  // and the next refresh would put the old value back.
  if (ComplainIfRefused()) return;
  if (GetValue() == textAtEntry_) return;
  textAtEntry_ = GetValue();
  ReportOnLeave(this);
}

// The dialog's side of the cell: its value from the server, its row of the
// entry check and the value it writes under its cell's name.

void TXArrayValue::RefreshFromServer(TRefreshContext& context) {
  if (tiedItem().empty()) return;
  TDialogServer& server = context.server();
  int32_t type = -1, extra = 0;
  if (server.GetItemType(tiedItem(), type, extra) == 0) SetItemType(type, extra);
  std::string value;
  if (server.GetValue(ReadName(), value) == 0) LoadValue(value);
}

std::optional<TEntryRow> TXArrayValue::CheckEntryRow(TRefreshContext&) {
  TEntryRow row;
  row.ok = CheckEntry();
  row.state = reason_;  // a missing entry, or a text that is no number
  row.line = TEntryRow::Line::kRunning;
  row.obligatory = obligatory != 0;
  return row;
}

std::optional<TSubmitted> TXArrayValue::SubmitValue(TDialogServer& server, bool, bool) {
  // A text that is no number is not written; the entry check tells why.
  if (Fault()) return std::nullopt;
  // The event names the array: a cell's name holds the field separator.
  TSubmitted s;
  s.item = tiedItem();
  s.text = QuoteForServer(GetValue());
  s.status = server.SetValue(WriteName(), s.text);
  return s;
}

void TXArrayValue::WriteFinalValue(TDialogServer& server,
                                   const std::function<void(int16_t)>& report) {
  if (GetFocusControl()->isEnabled() && !tiedItem().empty() && !Fault())
    report(server.SetValue(WriteName(), QuoteForServer(GetValue())));
  // The window is going: the cell reports nothing more.
  SetEventHandler(nullptr);
}

TNaming TXArrayValue::Naming() const {
  return {GetFocusControl(), {edit(), memo()}, tiedItem()};
}

}  // namespace bremox::widgets
