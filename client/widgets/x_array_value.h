// One cell of an array item in a dialog (control kind 7): a single-line edit
// (right-aligned for numbers, masked for passwords) or a word-wrapping memo
// for text. Numeric cells take only well-formed numbers; a numeric cell the
// user did not touch gives back the server's own text.
#pragma once

#include <QColor>
#include <QLineEdit>
#include <QObject>
#include <QPlainTextEdit>
#include <QWidget>
#include <optional>
#include <string>

#include "client/widgets/numeric_text.h"
#include "client/widgets/x_composite.h"
#include "platform/locale_settings.h"

namespace bremox::widgets {

class TXArrayValue;

// The single-line part; its keys and focus go to the owning widget first.
// A numeric cell takes no paste (by key, menu, middle button or drop) and
// opens no menu, as the numeric entry does. A text cell refuses, with a
// beep, whatever edit would bring in a character without a Windows-1252
// form, however it comes (a key, a paste, a drop, an input method).
class TXArrayValueEdit : public QLineEdit {
  Q_OBJECT

 public:
  TXArrayValueEdit(TXArrayValue* owner, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TXArrayValue* owner_;
};

// The multi-line part; it holds no more than the item's longest text, as the
// single-line edit does (what goes beyond would be cut by the server unseen),
// and refuses what has no Windows-1252 form, as the edit does.
class TXArrayValueMemo : public QPlainTextEdit {
  Q_OBJECT

 public:
  TXArrayValueMemo(TXArrayValue* owner, QWidget* parent);
  void setMaxLength(int length) { maxLength_ = length; }
  int maxLength() const { return maxLength_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Pastes (by key, menu or middle button) and drops.
  void insertFromMimeData(const QMimeData* source) override;
  void inputMethodEvent(QInputMethodEvent* event) override;

 private:
  void CutToMaxLength();

  TXArrayValue* owner_;
  int maxLength_ = 0;  // 0: no limit
  int changedAt_ = 0, added_ = 0;
  bool cutting_ = false;
};

// The memo or the one-line edit, one shown at a time. Only the part in use is
// made; a part made when the server turns the cell to it takes the text the
// other held.
class TXArrayValue : public TXComposite {
  Q_OBJECT

 public:
  // Stands on `container` (the dialog's body or a tab page).
  TXArrayValue(QWidget* container, bool isNumeric);
  ~TXArrayValue() override;
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  bool IsObligatory() const override { return obligatory != 0; }
  TEventFlags TakeEventFlags() override { return {accept_, false, false}; }
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;
  QWidget* PartInUse() const override { return GetFocusControl(); }
  TNaming Naming() const override;
  void TakeFirstFocus(QWidget* part) override;
  bool KeepsEnter(const QWidget* part) const override {
    return part && (part == edit_ || part == memo_);
  }
  std::optional<std::string> DialogControlName() const override { return controlName; }
  void ShowAsServerSays(bool visible, bool multiLine) override {
    SetMultiLine(multiLine ? 1 : 0);
    SetVisible(visible);
  }

  // The parts; null for one not shown yet.
  TXArrayValueEdit* edit() const { return edit_; }
  TXArrayValueMemo* memo() const { return memo_; }
  bool numeric() const { return numeric_; }
  bool multiLine() const { return multiLine_; }
  void SetLocale(const kq::platform::LocaleSettings& locale) { locale_ = locale; }

  int32_t obligatory = 0;
  int32_t dim1 = 0, dim2 = 0;
  std::string controlName;
  // The name the server reads the cell by ("item[2;3]") and the one it
  // writes it by ("item[2]" for a one-column array, else "item[2,3]").
  std::string ReadName() const;
  std::string WriteName() const;

  void SetPassword(int32_t value);
  void SetMultiLine(int32_t value);
  // The text colour of both parts.
  void SetTextColour(const QColor& colour);
  // Names the edit by the cell it writes (WriteName).
  void NameEdit();
  QWidget* GetFocusControl() const;

  // The server's answers: the item's type and extra (decimals of a number,
  // the longest text), then the cell's value text.
  void SetItemType(int32_t type, int32_t extra);
  void LoadValue(const std::string& valueText);
  int32_t decimals() const { return decimals_; }

  std::string GetValue() const;
  bool CheckEntry();
  bool acceptRequest() const { return accept_; }

  bool KeyPress(QKeyEvent* event);
  // A text the engine could not hold: refused with a beep.
  void RefuseInput() { emit keyRefused(); }
  void PartEntered();
  void PartLeft();

 signals:
  void keyRefused();

 private:
  void ShowValue(const std::string& valueText);
  // Why a numeric cell's typed text is no number the cell takes; none for
  // a number, a blank, a lone sign or a text the user did not touch.
  std::optional<NumberFault> Fault() const;
  // Says so and puts the focus back; false when there is nothing to say.
  bool ComplainIfRefused();
  // Makes the part in use when it is not there yet, with the text the other
  // part holds, and shows it where the other stood.
  void UsePart();
  void MakeEdit();
  void MakeMemo();
  // Sets a part's text as the server's, not as typed.
  void SetPartText(const QString& text);
  // Gives a part the text colour the description set.
  void PaintText(QWidget* part);

  TXArrayValueMemo* memo_ = nullptr;
  TXArrayValueEdit* edit_ = nullptr;
  kq::platform::LocaleSettings locale_;
  bool numeric_, multiLine_ = false;
  std::optional<bool> password_;  // as code 69 last set it
  bool multiLineAsked_ = false;   // as code 77 or the server last asked
  bool changed_ = false, accept_ = false, editNamed_ = false;
  bool complaining_ = false;
  int32_t decimals_ = 0, maxLength_ = 0;
  std::optional<QColor> textColour_;
  std::string valueText_, textAtEntry_;
};

}  // namespace bremox::widgets
