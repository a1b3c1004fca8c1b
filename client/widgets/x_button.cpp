#include "client/widgets/x_button.h"

#include "client/widgets/qt_text.h"

namespace bremox::widgets {

TXButton::TXButton(QWidget* parent) : QPushButton(parent) {
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, &TXButton::Clicked);
}

void TXButton::ShowCaption(const std::string& caption) {
  QString text = ToQString(caption);
  setText(text);
  // Set only when it changes: a reader hears every change of a name.
  if (const QString name = QString(text).remove('&'); accessibleName() != name)
    setAccessibleName(name);
}

void TXButton::Clicked() {
  if (inClick_) return;  // a click caused by this click's own handling
  inClick_ = true;
  bool focused = window()->focusWidget() == this || hasFocus();
  Report(this, action.buttonType == kButtonOk && !focused);
  inClick_ = false;
}

}  // namespace bremox::widgets
