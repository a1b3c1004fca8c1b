// A push button of a dialog (control kind 6). It carries its dialog action;
// every press reports with Commit false, except an OK button pressed while
// another control has the focus (Enter in an edit), which reports with
// Commit true so that the edit's value goes first.
#pragma once

#include <QPushButton>
#include <optional>
#include <string>

#include "client/widgets/button_action.h"
#include "client/widgets/dialog_widget.h"

namespace bremox::widgets {

class TXButton : public QPushButton, public TDialogWidget {
  Q_OBJECT

 public:
  explicit TXButton(QWidget* parent);
  // The dialog widget contract.
  void RefreshCaption(TRefreshContext& context) override;
  const TButtonAction* ButtonAction() const override { return &action; }
  bool WaitsBehindChanges() const override { return true; }
  bool PressButton() override {
    if (!isEnabled()) return false;
    click();
    return true;
  }

  TButtonAction action;
  std::string captionTemplate;

  void SetActionKind(int32_t kind) { action.buttonType = kind; }
  // Shows an expanded caption; the accessible name drops the mnemonic "&".
  void ShowCaption(const std::string& caption);

 protected:
  void paintEvent(QPaintEvent* event) override;
  // What the style draws is keyed by a palette that repeats across runs.
  void initStyleOption(QStyleOptionButton* option) const override;

 private:
  void Clicked();
  bool inClick_ = false;
  std::optional<std::string> shownCaption_;  // what ShowCaption last showed
};

}  // namespace bremox::widgets
