// A check box (control kind 9) tied to a two-valued attribute, whose first
// value it shows checked and second unchecked, or to one value of a list
// attribute (its logical value), which it adds to or removes from the
// selection. It shows validity by its text colour and refuses changes into
// states the server does not allow.
#pragma once

#include <QCheckBox>
#include <optional>
#include <string>

#include "client/widgets/dialog_widget.h"

class QMenu;

namespace bremox::widgets {

// Silver: a state that is shown but may not be chosen.
inline constexpr uint32_t kUnselectableTextColour = 0xC0C0C0;

class TXCheckBox : public QCheckBox, public TDialogWidget {
  Q_OBJECT

 public:
  explicit TXCheckBox(QWidget* parent);
  // The dialog widget contract.
  void RefreshFromServer(TRefreshContext& context) override;
  void RefreshCaption(TRefreshContext& context) override;
  std::optional<TEntryRow> CheckEntryRow(TRefreshContext& context) override;
  TEventFlags TakeEventFlags() override { return {false, false, makeValid_}; }
  TNaming Naming() const override;
  std::optional<TSubmitted> SubmitValue(TDialogServer& server, bool makeValid,
                                        bool closing) override;
  void WriteFinalValue(TDialogServer& server, const std::function<void(int16_t)>& report) override;

  std::string captionTemplate;
  std::string logicalValue;  // empty for a two-valued attribute
  bool selectableGrey = false;
  int32_t itemType = -1;
  void SetBackColour(uint32_t colour) { backColour_ = colour; }
  void SetTextColour(uint32_t colour);
  uint32_t textColour() const { return shownColour_; }
  uint32_t normalTextColour() const { return normalColour_; }
  void EnableObjectFlags() { objectFlags_ = true; }
  void ShowCaption(const std::string& caption);

  // The server's value names, selection and valid values, and the object
  // flags when they were read; false on the first refresh of an unchecked
  // two-state box (the dialog then writes its unchecked value).
  bool ApplyValueState(const std::string& names, const std::string& selection,
                       const std::string& validValues, const TObjectFlags* flags);
  std::string GetValue() const;
  bool IsMakingValid() const { return makeValid_; }
  const std::string& checkedText() const { return checkedText_; }
  const std::string& uncheckedText() const { return uncheckedText_; }
  // The popup's items for the box as it is now (for a right click).
  QMenu* PreparePopup();

 signals:
  void whyInvalidRequested(const std::string& value, const std::string& title);

 protected:
  void nextCheckState() override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ShowTextColour(uint32_t colour);

  std::string checkedText_, uncheckedText_;
  uint32_t backColour_ = 0xFFFFFFFF, normalColour_ = 0, shownColour_ = 0;
  bool refreshedBefore_ = false, coloursCaptured_ = false, makeValid_ = false;
  bool objectFlags_ = false, allowBlank_ = false, allowInvalid_ = false;
  bool checkedValid_ = true, uncheckedValid_ = true;
  QMenu* Popup();
  QMenu* menu_ = nullptr;
  std::optional<std::string> shownCaption_;  // what ShowCaption last showed
};

}  // namespace bremox::widgets
