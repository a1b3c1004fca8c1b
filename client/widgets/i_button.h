// A click area over a dialog picture (control kind 14): invisible, it carries
// a dialog action like a push button. A click first takes the focus, so an
// edit being left reports its change before the action.
#pragma once

#include <QAbstractButton>

#include "client/widgets/button_action.h"
#include "client/widgets/dialog_widget.h"

namespace bremox::widgets {

class TIButton : public QAbstractButton, public TDialogWidget {
  Q_OBJECT

 public:
  explicit TIButton(QWidget* parent);
  // The dialog widget contract.
  const TButtonAction* ButtonAction() const override { return &action; }
  bool PressButton() override {
    if (!isEnabled()) return false;
    click();
    return true;
  }
  TNaming Naming() const override {
    auto* self = const_cast<TIButton*>(this);
    return {self, {self}, {}, false, true};
  }

  TButtonAction action;
  int32_t helpContext = 0;

  void SetActionKind(int32_t kind) { action.buttonType = kind; }
  void PerformClick();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool inClick_ = false;
};

}  // namespace bremox::widgets
