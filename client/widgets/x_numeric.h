// A numeric item in a dialog (control kind 4): a right-aligned edit that
// takes only well-formed numbers, or a scroll bar that steps the value by
// one. The dialog reads the server and hands the answers in; the widget
// keeps the number, writes it back in the form the server asks for, and
// reports changes through the dialog's handler.
#pragma once

#include <QLineEdit>
#include <QObject>
#include <QScrollBar>
#include <QWidget>
#include <optional>
#include <string>

#include "client/widgets/numeric_key_filter.h"
#include "client/widgets/numeric_text.h"
#include "client/widgets/x_composite.h"
#include "platform/locale_settings.h"

class QMenu;

namespace bremox::widgets {

class TXNumeric;

// The edit part: pasting is ignored (by key, menu, middle button or drop), and
// its keys and focus go to the owning widget first.
class TXNumericEdit : public QLineEdit {
  Q_OBJECT

 public:
  TXNumericEdit(TXNumeric* owner, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // An input method's text goes through the key filter too.
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  TXNumeric* owner_;
};

// The edit or the scroll bar, one shown at a time. Only the part the
// description asks for is made; the widget keeps the number and the settings
// of both.
class TXNumeric : public TXComposite {
  Q_OBJECT

 public:
  // Stands on `container` (the dialog's body or a tab page).
  explicit TXNumeric(QWidget* container);
  ~TXNumeric() override;
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  bool IsObligatory() const override { return obligatory_; }
  TEventFlags TakeEventFlags() override { return {accept_, false, false}; }
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;
  QWidget* PartInUse() const override { return GetFocusControl(); }
  // The part shows only while the widget that holds it does.
  void ShowFocusPart() override { SetVisible(true); }
  TNaming Naming() const override { return {GetFocusControl(), {edit(), bar()}, tiedItem()}; }
  void DialogShown() override { SetShown(true); }
  void TakeFirstFocus(QWidget* part) override;
  bool KeepsEnter(const QWidget* part) const override { return edit_ && part == edit_; }
  // The edit is named by the item.
  void SetTiedItem(const std::string& item) override;

  // The parts; null for one not shown yet.
  TXNumericEdit* edit() const { return edit_; }
  QScrollBar* bar() const { return bar_; }
  bool editMode() const { return editMode_; }
  bool verticalBar() const { return !editMode_ && orientation_ == Qt::Vertical; }
  QWidget* GetFocusControl() const;

  // Numbers read and written with these separators; the platform's at creation.
  void SetLocale(const kq::platform::LocaleSettings& locale) { locale_ = locale; }
  char separator() const { return locale_.decimalSeparator; }

  // Description codes.
  void SetDisplayMode(int32_t mode);
  void SetMin(int32_t value);
  void SetMax(int32_t value);
  void SetColor(uint32_t colour);
  void SetTextColor(uint32_t colour);
  void SetBorder(int32_t border);
  void SetObligatory(bool on) { obligatory_ = on; }
  bool obligatory() const { return obligatory_; }
  void SetDecimals(int32_t decimals) { decimals_ = decimals; }
  int32_t decimals() const { return decimals_; }
  void EnableObjectFlags() { objectFlags_ = true; }
  bool objectFlagsEnabled() const { return objectFlags_; }
  // Set once the dialog is on screen: only then does leaving the edit report.
  void SetShown(bool on) { shown_ = on; }

  // The server's answers, in the order the dialog reads them.
  void SetPrecisionType(bool on) { precisionType_ = on; }
  void ApplyValidState(bool valid);
  void LoadValue(const std::string& valueText);
  void ApplyUSCFlags(const TObjectFlags& flags);
  bool validState() const { return validState_; }

  // The value text for the server; none when the edit holds a text that
  // does not read as a number (nothing is written for it).
  std::optional<std::string> GetValue();
  bool CheckEntry();
  double number() const { return number_; }
  // Raised while Enter reports that the user asks to complete the dialog.
  bool acceptRequest() const { return accept_; }

  // The edit's events.
  bool EditKeyPress(QKeyEvent* event);
  void InputMethodCommit(const QString& committed);
  void EditEnter(Qt::FocusReason reason);
  void EditExit(Qt::FocusReason reason);
  void ShowPopup(const QPoint& globalPos);

 signals:
  // A typed key was refused: the dialog beeps.
  void keyRefused();
  void whyInvalidRequested(const std::string& value, const std::string& title);

 private:
  // Makes the part of the current mode when it is not there yet, and shows
  // it where the other stood.
  void UsePart();
  void MakeEdit();
  void MakeBar();
  // The edit's colours and frame as the description and validity set them.
  void ApplyEditLook();
  // The Why Invalid menu, made when first shown.
  QMenu* Popup();
  void ApplyBarRange();
  // The bar's position for the number.
  int BarPosition() const;
  void SetNumber(double number);
  // The edit's text as typed, in the locale's notation.
  bool ReadTyped(const std::string& text, double& number) const;
  void ShowText(const QString& text);
  void ScrollAction(int action);
  void ScrollReleased();
  void ReportLater();
  // Says why the edit's text is no number this field takes, and puts the
  // focus back; false when it is one (or blank, or a lone sign).
  bool ComplainIfRefused();
  // Filters one typed character; Pass leaves its insertion to the caller.
  NumericKey FilterTyped(QChar typed);
  // Says that the server refused the number `written`, and puts the focus
  // back on the part that holds it.
  void ComplainRefusedByServer(const std::string& written);

  QScrollBar* bar_ = nullptr;
  TXNumericEdit* edit_ = nullptr;
  QMenu* menu_ = nullptr;
  // What the parts show, kept here for a part made later.
  Qt::Orientation orientation_ = Qt::Horizontal;
  int min_ = 0, max_ = 10, pageStep_ = 1;
  std::optional<uint32_t> baseColour_, shownTextColour_;
  bool frame_ = true, blank_ = true;
  kq::platform::LocaleSettings locale_;
  bool editMode_ = true, obligatory_ = false, validState_ = true, modified_ = false;
  bool forceSet_ = true, objectFlags_ = false, allowBlank_ = true, allowInvalid_ = false;
  bool stepPending_ = false, edited_ = false, precisionType_ = false, shown_ = false;
  bool accept_ = false, settingText_ = false, complaining_ = false;
  bool dragging_ = false;
  int lastDirection_ = 0;  // 0 up (adds one), 1 down
  int dragStart_ = 0;
  double number_ = 0;
  int32_t decimals_ = 0;
  uint32_t textColour_ = 0;
};

}  // namespace bremox::widgets
