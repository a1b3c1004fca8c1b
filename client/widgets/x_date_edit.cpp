#include "client/widgets/x_date_edit.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QFrame>
#include <QKeyEvent>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>

#include "client/widgets/dialog_server.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/x_date.h"
#include "platform/clock.h"

namespace bremox::widgets {

namespace {

// The first character of the format that is no letter and no quote.
QChar SeparatorOf(const std::string& format) {
  for (char c : format) {
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && c != '\'' && c != '"') return ToQString(std::string(1, c)).at(0);
  }
  return u'/';
}

// Day first, month first, or else year first, by the format's first letter.
QString OrderOf(const std::string& format) {
  for (char c : format) {
    char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (u == 'D') return "DMY";
    if (u == 'M') return "MDY";
    if (u >= 'A' && u <= 'Z') return "YMD";
  }
  return "YMD";
}

// Years the check accepts lie strictly between these.
constexpr int kLowestYear = 100;
constexpr int kYearAfterLast = 3000;

bool AllDigits(const QString& s) {
  if (s.isEmpty()) return false;
  for (QChar c : s)
    if (c < u'0' || c > u'9') return false;
  return true;
}

int LengthOf(QChar letter) {
  return letter == u'Y' ? 4 : 2;
}

}  // namespace

TXDateEdit::TXDateEdit(QWidget* parent, const kq::platform::LocaleSettings& locale)
    : QLineEdit(parent),
      order_(OrderOf(locale.shortDateFormat)),
      separator_(SeparatorOf(locale.shortDateFormat)) {
  setFrame(true);
  // A refused text put right shows black again at once.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (held_ && !TextRefused()) {
      held_ = false;
      UpdateColour();
    }
  });
  setDragEnabled(false);
  setAcceptDrops(false);  // a drop would paste
  setText(Mask());
  QFontMetrics own(font());
  QFontMetrics system(QApplication::font());
  // Room for the text and its borders, as a single-line edit of this font.
  setMinimumHeight(4 + std::min(own.height(), system.height()) / 4 + own.height() + 2);
}

// The mask of an empty date spells the order a date is typed in
// ("dd.mm.yyyy", "mm/dd/yyyy"). Only the mask itself is one: a letter that
// got into a date makes it no date, never an empty one.
bool TXDateEdit::IsMask(const QString& text) const {
  return text == Mask();
}

// No date shown: the mask, or nothing at all.
bool TXDateEdit::IsBlank(const QString& text) const {
  return text.isEmpty() || IsMask(text);
}

QString TXDateEdit::Mask() const {
  QString out;
  for (QChar letter : order_) {
    if (!out.isEmpty()) out += separator_;
    out += QString(LengthOf(letter), letter.toLower());
  }
  return out;
}

QString TXDateEdit::DateText(const QDate& date) const {
  if (!date.isValid()) return Mask();
  QString out;
  for (QChar letter : order_) {
    if (!out.isEmpty()) out += separator_;
    int n = letter == u'D' ? date.day() : letter == u'M' ? date.month() : date.year();
    out += QString::number(n).rightJustified(LengthOf(letter), u'0');
  }
  return out;
}

TXDateEdit::Range TXDateEdit::SegmentRange(const QString& text, int n) const {
  int first = text.indexOf(separator_);
  int second = first < 0 ? -1 : text.indexOf(separator_, first + 1);
  if (first < 0 || second < 0) {
    // No two separators: the ranges of the locale's own form.
    int start = 0;
    for (int i = 1; i < n; ++i) start += LengthOf(order_[i - 1]) + 1;
    return {start, LengthOf(order_[n - 1])};
  }
  if (n == 1) return {0, first};
  if (n == 2) return {first + 1, second - first - 1};
  return {second + 1, static_cast<int>(text.size()) - second - 1};
}

QDate TXDateEdit::ParseText(const QString& text) const {
  if (IsMask(text)) return {};
  int year = 0, month = 0, day = 0;
  for (int n = 1; n <= 3; ++n) {
    Range r = SegmentRange(text, n);
    QString part = text.mid(r.start, r.length);
    if (!AllDigits(part) || part.size() > 4) return {};
    int v = part.toInt();
    switch (order_[n - 1].unicode()) {
      case u'D':
        day = v;
        break;
      case u'M':
        month = v;
        break;
      default:
        year = v;
        break;
    }
  }
  if (text.count(separator_) != 2 || year < 1 || year > 9999) return {};
  QDate date(year, month, day);
  return date.isValid() ? date : QDate();
}

QDate TXDateEdit::Today() {
  // The platform's clock, which tests set: an OLE date, day 0 is 1899-12-30.
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(kq::platform::Today())));
}

QDate TXDateEdit::Value() const {
  return ParseText(text());
}

void TXDateEdit::SetValue(const QDate& date) {
  QString t = date.isValid() ? DateText(date) : Mask();
  if (t != text()) setText(t);
}

void TXDateEdit::ApplyValidState(bool valid) {
  validState_ = valid;
  UpdateColour();
}

void TXDateEdit::UpdateColour() {
  // A valid date is drawn in the text colour it inherits (black): a palette
  // of the edit's own would give the step buttons inside it palettes of
  // their own, new in every dialog, and the style keeps the key of each
  // picture it caches for a palette after the cache is cleared.
  if (validState_ && !held_) {
    if (testAttribute(Qt::WA_SetPalette)) setPalette(QPalette());
    return;
  }
  QPalette p = palette();
  p.setColor(QPalette::Text, QColor(255, 0, 0));
  setPalette(p);
}

bool TXDateEdit::ApplyServerValue(const std::string& field) {
  held_ = false;
  UpdateColour();
  if (field.empty()) {
    SetValue({});
    return true;
  }
  // Year, month and day at their places: "2024-03-07".
  QString f = ToQString(field);
  QDate date;
  if (f.size() >= 10 && f[4] == u'-' && f[7] == u'-' && AllDigits(f.mid(0, 4)) &&
      AllDigits(f.mid(5, 2)) && AllDigits(f.mid(8, 2)) && (f.size() == 10 || f[10] == u' '))
    date = QDate(f.mid(0, 4).toInt(), f.mid(5, 2).toInt(), f.mid(8, 2).toInt());
  if (!date.isValid() || date.year() < 1) {
    // No date this widget can show: it shows none, and the check says so.
    SetValue({});
    return false;
  }
  SetValue(date);
  return true;
}

void TXDateEdit::ApplyUSCFlags(const TObjectFlags& flags) {
  setVisible(flags.isVisible);
  setEnabled(flags.isEnabled);
  obligatory = flags.allowBlank ? 0 : 1;
}

bool TXDateEdit::TextRefused() const {
  const QString t = text();
  if (IsBlank(t)) return false;
  const QDate date = ParseText(t);
  return !date.isValid() || date.year() <= kLowestYear || date.year() >= kYearAfterLast ||
         DateText(date) != t;
}

bool TXDateEdit::CheckEntry() {
  reason_ = kReasonAcceptable;
  bool ok = true;
  if (IsBlank(text())) {
    reason_ = kReasonIncomplete;
    ok = false;
  } else if (TextRefused()) {
    // A typed text that is no usable date is an invalid entry, obligatory
    // or not: passed as missing, it would clear the item.
    reason_ = kReasonInvalid;
    ok = false;
  }
  if (!validState_) {
    reason_ = kReasonInvalid;
    ok = false;
  }
  // An empty date is no fault where none is needed.
  if (!ok && reason_ == kReasonIncomplete && obligatory == 0 && validState_) {
    reason_ = kReasonAcceptable;
    ok = true;
  }
  return ok;
}

void TXDateEdit::CreateSpinButton(int32_t mode) {
  delete buttons_;
  calendarMode_ = mode == 1;
  buttons_ = new TXDate(this, calendarMode_);
  buttons_->SetFocusControl(this);
  connect(buttons_, &TXDate::upClick, this, &TXDateEdit::UpClick);
  connect(buttons_, &TXDate::downClick, this, &TXDateEdit::DownClick);
  connect(buttons_, &TXDate::dropDownClick, this, &TXDateEdit::DropDown);
  LayoutButtons();
  buttons_->show();
}

void TXDateEdit::LayoutButtons() {
  if (!buttons_) {
    setTextMargins(0, 0, 0, 0);
    return;
  }
  int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
  buttons_->setGeometry(width() - frame - TXDate::kWidth, frame, TXDate::kWidth,
                        std::max(height() - 2 * frame, 0));
  // The text ends two pixels before the buttons.
  setTextMargins(0, 0, TXDate::kWidth + 2, 0);
}

void TXDateEdit::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  LayoutButtons();
}

void TXDateEdit::contextMenuEvent(QContextMenuEvent* event) {
  // No edit menu: its cut and paste would break the segments.
  event->accept();
}

bool TXDateEdit::FillMask() {
  if (!IsMask(text())) return false;
  setText(DateText(Today()));
  setModified(true);
  return true;
}

void TXDateEdit::ShowSegment(int n) {
  segment_ = std::clamp(n, 1, 3);
  Range r = SegmentRange(text(), segment_);
  setSelection(r.start, r.length);
}

bool TXDateEdit::SelectSegment(int n) {
  const bool filled = FillMask();
  typed_.clear();
  advanced_ = false;
  ShowSegment(n);
  return filled;
}

void TXDateEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    // The dialog's default button acts; the text stays as it is.
    event->ignore();
    return;
  }
  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
      (event->modifiers() & Qt::ControlModifier)) {
    // Ctrl+Tab changes the page of the tab control around, as from any
    // other field: the date has no use for it.
    event->ignore();
    return;
  }
  event->accept();
  switch (key) {
    case Qt::Key_Left:
      SelectSegment(std::max(segment_ - 1, 1));
      return;
    case Qt::Key_Right:
      SelectSegment(std::min(segment_ + 1, 3));
      return;
    case Qt::Key_Up:
      UpClick();
      return;
    case Qt::Key_Down:
      if (event->modifiers() & Qt::AltModifier) {
        if (calendarMode_) DropDown();
      } else {
        DownClick();
      }
      return;
    default:
      break;
  }
  if (event->matches(QKeySequence::Copy)) {
    copy();
    return;
  }
  if (event->matches(QKeySequence::SelectAll)) {
    selectAll();
    return;
  }
  if (event->matches(QKeySequence::Cut)) {
    Cut();
    return;
  }
  const bool whole = WholeSelected();
  if (whole && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
      (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
    // The whole date selected, deleting empties it, as cutting does but for
    // the clipboard: a part of a date deleted would be no date.
    Clear();
    return;
  }
  // Deletions, moves and pasting: the text changes only by typing over
  // segments, or by cutting the whole date.
  if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return;
  switch (key) {
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return;
    default:
      break;
  }
  const QString typed = event->text();
  if (typed.isEmpty()) return;
  // Typed over the whole date, a digit starts the date afresh at its first
  // segment, wherever the caret stood before the selection took it all.
  if (whole && !isReadOnly() && typed.at(0) >= u'0' && typed.at(0) <= u'9') SelectSegment(1);
  TypeChar(typed.at(0));
}

void TXDateEdit::inputMethodEvent(QInputMethodEvent* event) {
  // What an input method commits is typed, one character at a time, through
  // the same filter as keys; its composition never reaches the text.
  const QString committed = event->commitString();
  QInputMethodEvent none;
  QLineEdit::inputMethodEvent(&none);
  event->accept();
  for (QChar c : committed) TypeChar(c);
}

void TXDateEdit::TypeChar(QChar c) {
  bool control = c.unicode() < 0x20;
  bool valid =
      (c >= u'0' && c <= u'9') || c == separator_ || (control && c != u'\b' && c != QChar(0x1B));
  if (!valid) {
    emit beepRequested();
    return;
  }
  if (c == separator_) {
    // Typed right after a segment filled up, it stands for the move made.
    if (advanced_) {
      advanced_ = false;
      return;
    }
    SelectSegment(segment_ % 3 + 1);
    return;
  }
  if (control) return;  // cut and paste among them: ignored
  if (isReadOnly()) {
    emit beepRequested();
    return;
  }
  TypeDigit(c);
}

bool TXDateEdit::WholeSelected() const {
  return hasSelectedText() && selectionStart() == 0 && selectedText().size() == text().size();
}

void TXDateEdit::Cut() {
  if (isReadOnly() || !isEnabled()) {
    emit beepRequested();
    return;
  }
  if (IsBlank(text())) return;
  // The whole date goes: a part cut out of a segment would be no date.
  selectAll();
  copy();
  Clear();
}

void TXDateEdit::Clear() {
  if (isReadOnly() || !isEnabled()) {
    emit beepRequested();
    return;
  }
  if (IsBlank(text())) return;
  setText(Mask());
  setModified(true);
  typed_.clear();
  advanced_ = false;
  segment_ = 1;
}

void TXDateEdit::TypeDigit(QChar digit) {
  const int n = segment_ >= 1 && segment_ <= 3 ? segment_ : 1;
  FillMask();
  advanced_ = false;
  const QString previous = text();
  const QChar letter = order_[n - 1];
  const int length = LengthOf(letter);
  const Range r = SegmentRange(previous, n);
  // The digits typed since the segment was entered fill it from the right;
  // what it held before is typed over, never shifted along. Digits no day,
  // month or year can be (a month 20: a date typed in another order) stand
  // as typed, so the date is refused on leaving rather than quietly made
  // into one the person did not type.
  typed_ += digit;
  const QString part = typed_.rightJustified(length, u'0');
  QString result = previous;
  // A first 0 waits for the next digit; a segment typed full of zeros stands.
  if (part != QString(length, u'0') || typed_.size() == length)
    result.replace(r.start, r.length, part);
  if (result != previous) {
    setText(result);
    setModified(true);
  }
  if (typed_.size() < length) {
    ShowSegment(n);
    return;
  }
  // Filled: the next digits go to the next segment (the last starts over,
  // and a separator typed then moves on to the first).
  typed_.clear();
  ShowSegment(std::min(n + 1, 3));
  advanced_ = n < 3;
}

void TXDateEdit::UpClick() {
  Step(1);
}

void TXDateEdit::DownClick() {
  Step(-1);
}

void TXDateEdit::Step(int direction) {
  if (isReadOnly()) {
    emit beepRequested();
    return;
  }
  if (text().isEmpty()) setText(DateText(Today()));
  if (!IsBlank(text()) && TextRefused()) {
    // No date to step from (a day its month lacks, a year of two digits):
    // put right by typing. A year typed is never moved into a century.
    emit beepRequested();
    return;
  }
  if (!SelectSegment(segment_)) StepSegment(direction);
  Commit();
}

void TXDateEdit::StepSegment(int direction) {
  QDate date = Value();
  if (!date.isValid()) return;
  int year = date.year(), month = date.month(), day = date.day();
  const QChar letter = order_[segment_ - 1];
  if (letter == u'D') {
    day += direction;
    int last = QDate(year, month, 1).daysInMonth();
    if (day > last) day = 1;
    if (day < 1) day = last;  // 31, then 30, 29, 28 until the month has it
  } else if (letter == u'M') {
    month += direction;
    if (month > 12) month = 1;
    if (month < 1) month = 12;
  } else {
    year += direction;
    // Stepping makes no date the check refuses: at the ends the date stays.
    if (year <= kLowestYear || year >= kYearAfterLast) return;
  }
  // A day the new month or year lacks becomes its last day: the one final
  // date, reported once.
  day = std::min(day, QDate(year, month, 1).daysInMonth());
  setText(DateText(QDate(year, month, day)));
  Range r = SegmentRange(text(), segment_);
  setSelection(r.start, r.length);
}

void TXDateEdit::Commit() {
  // Cleared first: the report may move the focus, which must not report again.
  setModified(false);
  Report(this, true);
}

void TXDateEdit::mouseReleaseEvent(QMouseEvent* event) {
  // The middle button pastes the selection on X11: ignored like every paste.
  if (event->button() == Qt::MiddleButton) {
    event->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QString t = text();
  const int caret = cursorPosition();
  int n = 3;
  if (caret <= SegmentRange(t, 1).start + SegmentRange(t, 1).length)
    n = 1;
  else if (caret <= SegmentRange(t, 2).start + SegmentRange(t, 2).length)
    n = 2;
  SelectSegment(n);
  Commit();
}

void TXDateEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  typed_.clear();
  advanced_ = false;
  // The current segment shows selected; a mask stays a mask until used.
  if (!IsMask(text())) {
    Range r = SegmentRange(text(), segment_);
    setSelection(r.start, r.length);
  }
}

void TXDateEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // The calendar opening, or the window losing the focus, is not leaving.
  if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason)
    return;
  typed_.clear();
  advanced_ = false;
  // setText clears the modified flag: what was typed is noted first.
  const bool modified = isModified();
  const QString before = text();
  // A typed text becomes the date's own text; a year stays the year typed
  // (two digits make no century here: that is the check's to refuse).
  if (const QDate date = Value(); date.isValid()) SetValue(date);
  if (TextRefused()) {
    // No date the person can have meant: it stays as typed and red, and
    // nothing is written until it is put right.
    held_ = true;
    UpdateColour();
    setModified(false);
    if (modified) emit beepRequested();
    return;
  }
  if (modified || text() != before) Commit();
}

void TXDateEdit::DropDown() {
  if (!calendarMode_ || !isEnabled()) return;
  if (!panel_) {
    panel_ = new QFrame(this, Qt::Popup);
    panel_->setObjectName("CalendarPanel");
    panel_->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(1, 1, 1, 1);
    calendar_ = new QCalendarWidget(panel_);
    calendar_->setObjectName("Calendar");
    calendar_->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    layout->addWidget(calendar_);
    // A day clicked, or Enter (or a double click) on one, is the answer.
    connect(calendar_, &QCalendarWidget::clicked, this, &TXDateEdit::AcceptCalendar);
    connect(calendar_, &QCalendarWidget::activated, this, &TXDateEdit::AcceptCalendar);
  }
  QDate shown = Value();
  if (!shown.isValid()) shown = Today();
  calendar_->setSelectedDate(shown);
  calendar_->setCurrentPage(shown.year(), shown.month());
  panel_->adjustSize();
  panel_->move(mapToGlobal(QPoint(0, height())));
  panel_->show();
  calendar_->setFocus(Qt::PopupFocusReason);
}

void TXDateEdit::AcceptCalendar(const QDate& date) {
  if (!panel_ || !panel_->isVisible()) return;
  panel_->hide();
  SetValue(date);
  Commit();
}

std::string FormatDialogDate(const QDate& date) {
  if (!date.isValid()) return {};
  return FromQString(date.toString("yyyy-MM-dd"));
}

// The dialog's side of the date: value, validity and flags from the server,
// its row of the entry check and the date it writes.

void TXDateEdit::RefreshFromServer(TRefreshContext& context) {
  const std::string& item = tiedItem();
  if (item.empty()) return;
  TDialogServer& server = context.server();
  bool valid = true;
  if (server.GetValidState(item, valid) == 0) ApplyValidState(valid);
  // A refused entry stays until the person puts it right: the server's
  // value would silently take the place of what was typed.
  std::string value;
  if (!held_ && server.GetValue(item, value) == 0) ApplyServerValue(ReplyStringOf(value));
  std::string flags;
  if (server.GetUSCdata(item, 8, flags) == 0) ApplyUSCFlags(ReadObjectFlags(flags));
  if (context.LockedOut(item)) setEnabled(false);
}

std::optional<TEntryRow> TXDateEdit::CheckEntryRow(TRefreshContext&) {
  TEntryRow row;
  row.ok = CheckEntry();
  row.state = reason();
  row.obligatory = obligatory != 0;
  return row;
}

std::optional<TSubmitted> TXDateEdit::SubmitValue(TDialogServer& server, bool, bool closing) {
  // Leaving the edit as the window closes is no change to hand over; a
  // refused text is no date to write.
  if (closing || TextRefused()) return std::nullopt;
  TSubmitted s;
  s.item = tiedItem();
  s.text = QuoteForServer(FormatDialogDate(Value()));
  s.status = server.SetValue(s.item, s.text);
  return s;
}

std::optional<std::string> TXDateEdit::RefusalText(const std::string& entry) const {
  if (!TextRefused()) return std::nullopt;
  // The order the digits go in, as the empty mask spells it.
  return "\"" + entry + "\": \"" + FromQString(text()) + "\" is not a date.\nType the date as " +
         FromQString(Mask()) + ", with a year of four digits.";
}

void TXDateEdit::WriteFinalValue(TDialogServer& server,
                                 const std::function<void(int16_t)>& report) {
  if (isEnabled() && !tiedItem().empty() && !TextRefused())
    report(server.SetValue(tiedItem(), QuoteForServer(FormatDialogDate(Value()))));
}

}  // namespace bremox::widgets
