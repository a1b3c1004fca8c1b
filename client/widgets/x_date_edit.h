// A date item as a segmented edit (control kind 5). The text is always the
// date in the locale's order (day, month, year; month, day, year; or year,
// month, day) with a two-digit day and month and a four-digit year, or a
// mask that shows that order ("dd.mm.yyyy") when there is no date. The user types over one segment
// at a time, steps a segment with the arrow keys or the spin buttons, or
// picks a day from a drop-down calendar.
//
// The order and the separator come from a locale-settings object the widget
// is given (the platform's current one by default). The four-digit year is
// the widget's own: it never changes the locale it was given, nor anything
// shared, so the engine in the same process keeps formatting dates as before.
//
// The widget talks to no server: the dialog reads value, validity and object
// flags and hands them over; the widget reports changes through its handler.
#pragma once

#include <QCalendarWidget>
#include <QDate>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <string>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/x_date.h"
#include "platform/locale_settings.h"

namespace bremox::widgets {

// A date as the dialog writes it: "2004-03-07"; no date gives "".
std::string FormatDialogDate(const QDate& date);

class TXDateEdit : public QLineEdit, public TDialogWidget {
  Q_OBJECT

 public:
  explicit TXDateEdit(QWidget* parent,
                      const kq::platform::LocaleSettings& locale = kq::platform::CurrentLocale());
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  TNaming Naming() const override {
    auto* self = const_cast<TXDateEdit*>(this);
    return {self, {self}, tiedItem()};
  }
  bool IsObligatory() const override { return obligatory != 0; }
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;
  std::optional<std::string> RefusalText(const std::string& entry) const override;
  // Shows its text whole, not selected.
  void TakeFirstFocus(QWidget* part) override {
    TDialogWidget::TakeFirstFocus(part);
    deselect();
  }

  // Code 81: 1 gives one button that drops the calendar down, any other
  // value an up and a down button. A second call replaces the buttons.
  void CreateSpinButton(int32_t mode);
  TXDate* buttons() const { return buttons_; }
  bool calendarMode() const { return calendarMode_; }

  // The text read as a date; a null date when it is the mask or no date.
  QDate Value() const;
  // Shows the date, or the mask for a null date.
  void SetValue(const QDate& date);

  // What the dialog reads from the server.
  void ApplyValidState(bool valid);
  // The first field of the server's value: "yyyy-mm-dd" or empty. Anything
  // else is no date the widget can show: the mask, and false.
  bool ApplyServerValue(const std::string& field);
  void ApplyUSCFlags(const TObjectFlags& flags);

  // True when the entry is acceptable; reason() then says why not: 2 no
  // date (the mask), 1 an invalid date (the server's, or a text that is no
  // date, has a year outside 101..2999, or is not the date's own text).
  bool CheckEntry();
  // The text is no date the widget writes: not the mask, and no date, or a
  // year outside 101..2999, or not the date's own text. Such a text is never
  // written; left, it stays as typed and shows red until put right.
  bool TextRefused() const;
  int32_t obligatory = 0;
  bool validState() const { return validState_; }

  // Stepping the current segment (the arrow keys and the spin buttons).
  void UpClick();
  void DownClick();
  // Opens the calendar below the edit (calendar mode only).
  void DropDown();
  QCalendarWidget* calendar() const { return calendar_; }
  QFrame* calendarPanel() const { return panel_; }

  // Segments 1 to 3, in the order of the text.
  int segment() const { return segment_; }
  // Selects segment n; a masked text is first filled with today's date, and
  // the result says whether that happened. Digits typed next start the
  // segment afresh.
  bool SelectSegment(int n);

  // The texts of this widget's locale.
  QString Mask() const;
  QString DateText(const QDate& date) const;
  QChar separator() const { return separator_; }
  const QString& order() const { return order_; }

 signals:
  // A refused key; the dialog beeps through its notifier.
  void beepRequested();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Range {
    int start, length;
  };
  Range SegmentRange(const QString& text, int n) const;
  bool IsMask(const QString& text) const;
  bool IsBlank(const QString& text) const;
  QDate ParseText(const QString& text) const;
  bool FillMask();
  void ShowSegment(int n);
  void TypeChar(QChar c);
  void TypeDigit(QChar digit);
  // Ctrl+X, Shift+Delete: the whole date to the clipboard, the mask shown.
  void Cut();
  // Delete or Backspace over the whole date: the mask shown.
  void Clear();
  // The selection covers the whole text.
  bool WholeSelected() const;
  void UpdateColour();
  void Step(int direction);
  void StepSegment(int direction);
  void LayoutButtons();
  void AcceptCalendar(const QDate& date);
  void Commit();
  static QDate Today();

  QString order_;  // "DMY", "MDY" or "YMD"
  QChar separator_;
  int segment_ = 1;
  bool validState_ = true;
  // The digits typed since the segment was entered; a segment they fill
  // hands on to the next, and a separator typed right then is the one that
  // move stands for.
  QString typed_;
  bool advanced_ = false;
  // A refused text the person left: it stays, red, until it is a date.
  bool held_ = false;
  bool calendarMode_ = false;
  QPointer<TXDate> buttons_;
  QPointer<QFrame> panel_;
  QPointer<QCalendarWidget> calendar_;
};

}  // namespace bremox::widgets
