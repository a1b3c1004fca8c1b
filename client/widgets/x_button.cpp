#include "client/widgets/x_button.h"

#include <QStyleOptionButton>

#include "client/widgets/accessibility.h"
#include "client/widgets/dialog_server.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/style_palette.h"

namespace bremox::widgets {

TXButton::TXButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, &TXButton::Clicked);
}

void TXButton::ShowCaption(const std::string& caption) {
  ShowButtonCaption(this, shownCaption_, caption);
}

void TXButton::Clicked() {
  if (inClick_) return;  // a click caused by this click's own handling
  inClick_ = true;
  bool focused = window()->focusWidget() == this || hasFocus();
  Report(this, action.buttonType == kButtonOk && !focused);
  inClick_ = false;
}

void TXButton::paintEvent(QPaintEvent* event) {
  QPushButton::paintEvent(event);
  // The style draws the focus like the default button's frame; a dotted
  // rectangle inside tells a keyboard user which button Space and Enter press.
  PaintButtonFocus(this);
}

void TXButton::initStyleOption(QStyleOptionButton* option) const {
  QPushButton::initStyleOption(option);
  option->palette = StylePalette(option->palette);
}

void TXButton::RefreshCaption(TRefreshContext& context) {
  std::string caption = captionTemplate;
  if (context.server().ExpandEmbeddedString(caption) != 0) caption = captionTemplate;
  ShowCaption(caption);
}

}  // namespace bremox::widgets
