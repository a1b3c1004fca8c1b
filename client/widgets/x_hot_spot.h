// A hot spot of a dialog (control kind 8): an area of a picture that stands
// for one value of a list item. The hot spots of one dialog with the same
// tied item form a group of which at most one is selected, wherever they lie.
// A selected hot spot shows the picture under it inverted or a raised frame,
// an invalid one the picture hatched; an invalid one takes no clicks unless
// the item allows invalid values, and a right click on it offers "Why
// Invalid?", as a list does for its greyed values.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <string>

#include "client/widgets/dialog_widget.h"

class QMenu;

namespace bremox::widgets {

class TXImageList;

class TXHotSpot : public QWidget, public TDialogWidget {
  Q_OBJECT

 public:
  // How a hot spot shows its selection: inverted or framed, with or without
  // its dotted outline.
  enum Style { hsInvertNo = 0, hsBorderNo = 1, hsInvertYes = 2, hsBorderYes = 3 };

  TXHotSpot(QWidget* parent, TXImageList* owner);
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  bool RefreshPicture(TRefreshContext&) override { return needsRedraw; }
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  bool IsObligatory() const override { return Required(); }
  TEventFlags TakeEventFlags() override { return {doubleClicked_, false, false}; }
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;
  QWidget* TabStop(const std::vector<TDialogWidget*>&) const override;
  bool OnPicturePage() const override { return true; }
  bool FocusedOnFailure() const override { return false; }
  QWidget* GroupTabStop(const std::vector<TDialogWidget*>&) const override { return GroupStop(); }
  TNaming Naming() const override { return {const_cast<TXHotSpot*>(this), {}, tiedItem(), true}; }

  int32_t hotSpotStyle = hsInvertNo;
  std::string logicalValue;  // the value name it stands for
  int32_t obligatory = 0;
  QWidget* page = nullptr;  // the tab page or dialog body it belongs to
  bool needsRedraw = true;
  bool shown = true;    // the description's visible mark
  bool locked = false;  // SINGLE mode: another item's hot spot stays disabled

  bool selected() const { return selected_; }
  void SetSelected(bool on) { selected_ = on; }
  bool valid() const { return valid_; }
  bool allowInvalid() const { return allowInvalid_; }
  bool doubleClicked() const { return doubleClicked_; }
  bool blinking() const { return blink_.isActive(); }

  // The object flags: visible, enabled, allow-blank and allow-invalid from
  // the server's words; a failed query (`status` not 0) makes it visible and
  // enabled, allows a blank and refuses invalid values.
  void RefreshUSCFlags(int16_t status, const std::string& words);
  // A value must be chosen: the description says so (code 19), or the item
  // does not allow a blank, as for a group of radio buttons. The engine's
  // dialogs never mark a hot spot obligatory, so the item's flag is the one
  // way an application asks for a choice on its picture.
  bool Required() const { return obligatory != 0 || blankRefused_; }
  // The server's valid values and selection of the tied item.
  void ApplyValueState(const std::string& validValues, const std::string& selection);

  // Whether a person may choose it now: shown, enabled, and valid or
  // allowed to be invalid.
  bool CanChoose() const;
  // The group's one tab stop: its selected hot spot, else its first, of
  // those that can be chosen; none when no hot spot of the group can be.
  TXHotSpot* GroupStop() const;

  // Group operations over the hot spots of the dialog with the same tied item.
  bool CheckEntry() const;
  // The value of the selected hot spot of the group; `text` stays as it is
  // when none is selected.
  void GetSelectedValue(std::string& text) const;

  // A click as the user makes it; ignored when it may not be chosen.
  void Click();
  void DoubleClick();
  // Takes the picture under it for the selected and invalid looks, and repaints.
  void Paint(const QImage& under);

 signals:
  // "Why Invalid?" chosen on it: the value it stands for.
  void whyInvalidRequested(const std::string& value);

 protected:
  // A right click reaches it while it is disabled for being invalid.
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  // Space acts as a click; the arrow keys move to the next (previous) hot
  // spot of the group and choose it, as in a group of radio buttons.
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void Blink();
  // The click rules' own test: valid or allowed to be invalid, and shown and
  // enabled by the object's flags.
  bool CanTakeClicks() const;
  void SendHeldClick();
  // Selects it and deselects the rest of its group, and shows them so.
  void Select();

  TXImageList* owner_;
  bool selected_ = false;
  bool valid_ = true;
  bool allowInvalid_ = false;
  bool visibleFlag_ = true, enabledFlag_ = true, blankRefused_ = false;
  bool doubleClicked_ = false;
  bool pressTookChoice_ = false;  // the last press deselected it
  bool holdingPress_ = false;
  // The report of a press that took the choice away, until a double click
  // could no longer follow.
  QTimer heldClick_;
  bool lastValid_ = true, lastSelected_ = false;
  bool boxShown_ = false;
  QImage look_;  // the picture under it, inverted or hatched; null: none shown
  QTimer blink_;
  QMenu* popup_ = nullptr;  // "Why Invalid?", made at the first right click
};

}  // namespace bremox::widgets
