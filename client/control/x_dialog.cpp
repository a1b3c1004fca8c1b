#include "client/control/x_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/control/services.h"
#include "client/control/string_routines.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"

namespace bremox::control {

using namespace bremox::widgets;

namespace {
constexpr int kCaptionBarHeight = 22;
}

TXDialog::TXDialog(QWidget* parent, bool nativeApp, const std::string& appFile,
                   const std::string& askedItem, uint8_t mode, const std::string& dialogKey,
                   const std::string& dialogName, ServerLink server)
    : QFrame(parent),
      server_(std::move(server)),
      name_(dialogName),
      key_(dialogKey),
      askedItem_(askedItem),
      appFile_(appFile),
      mode_(mode),
      native_(nativeApp) {
  setObjectName(ToQString(dialogName));
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  setAutoFillBackground(true);
  // The caption bar stands in for the window's border: a child widget has none.
  captionBar_ = new QWidget(this);
  captionBar_->setObjectName("CaptionBar");
  captionBar_->setAutoFillBackground(true);
  QPalette bar = captionBar_->palette();
  bar.setColor(QPalette::Window, bar.color(QPalette::Active, QPalette::Highlight));
  bar.setColor(QPalette::WindowText, bar.color(QPalette::Active, QPalette::HighlightedText));
  captionBar_->setPalette(bar);
  captionBar_->setFixedHeight(kCaptionBarHeight);
  auto* barLayout = new QHBoxLayout(captionBar_);
  barLayout->setContentsMargins(4, 0, 2, 0);
  captionLabel_ = new QLabel(captionBar_);
  captionLabel_->setObjectName("Caption");
  barLayout->addWidget(captionLabel_, 1);
  closeButton_ = new QToolButton(captionBar_);
  closeButton_->setObjectName("CloseButton");
  closeButton_->setText("X");
  closeButton_->setAccessibleName("Close");
  closeButton_->setAutoRaise(true);
  connect(closeButton_, &QToolButton::clicked, this, &QWidget::close);
  barLayout->addWidget(closeButton_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(captionBar_);
  layout->addStretch(1);

  std::string markers;
  if (server_.GetSystemItem("SHOWMARKERS", markers) == 0)
    showMarkers_ = UpperText(markers) == "TRUE";
  std::string description;
  server_.GetDialogInfo(name_, true, description);
  BuildDialogControls(description, false);
  runItemProcedures_ = true;
  setVisible(true);
}

bool TXDialog::hasCaptionBar() const {
  return !captionBar_->isHidden();
}

void TXDialog::RefreshControls() {
  std::string description;
  server_.GetDialogInfo2(name_, true, true, description);
  BuildDialogControls(description, true);
}

void TXDialog::BuildDialogControls(std::string description, bool refresh) {
  description_ = description;
  std::string text = std::move(description);
  while (!text.empty()) {
    ReadReplyString(text);  // the visibility marker; the dialog's own is always "V"
    int32_t kind = ReadReplyInt(text);
    ReadReplyInt(text);    // the control id
    if (kind != 0) break;  // the entry widgets are built by their own creators
    ApplyDialogRecord(text, refresh);
  }
}

void TXDialog::ApplyDialogRecord(std::string& text, bool refresh) {
  int32_t count = ReadReplyInt(text);
  int left = x(), top = y(), w = width(), h = height();
  oldConstraints_ = false;
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    switch (code) {
      case 0:
      case 1:
      case 2:
      case 3: {
        int32_t v = ReadReplyInt(text);
        if (refresh) break;
        if (code == 0) left = v;
        if (code == 1) top = v;
        if (code == 2) w = v - left - 2;
        if (code == 3) h = v - top;
        break;
      }
      case 4:
        captionBar_->setVisible(ReadReplyInt(text) != 0);
        break;
      case 5:
        captionTemplate_ = ReadReplyString(text);
        break;
      case 6: {
        colour_ = ReadReplyColour(text);
        QPalette p = palette();
        p.setColor(QPalette::Window, ToQColor(colour_));
        setPalette(p);
        break;
      }
      case 41:
        ReadReplyInt(text);
        break;
      case 42:
        do {
          ReadReplyString(text);
          ReadReplyInt(text);
        } while (!text.empty() && text[0] == '"');
        break;
      case 65:
        oldConstraints_ = ReadReplyInt(text) == 1;
        break;
      case 73:
        canExitProcedure_ = ReadReplyInt(text) != 0;
        break;
      default:
        ReadReplyString(text);
        break;  // a code the dialog record does not carry
    }
  }
  if (!refresh) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    QWidget* parent = parentWidget();
    if (parent) {
      left = w < parent->width() ? (parent->width() - w) / 2 : 0;
      top = h < parent->height() ? (parent->height() - h) / 2 : 0;
    }
    setGeometry(left, top, w, h);
  }
  RefreshCaption();
}

void TXDialog::RefreshCaption() {
  std::string caption = captionTemplate_;
  if (server_.IsAssigned() && server_.ExpandEmbeddedString(caption) != 0)
    caption = captionTemplate_;
  caption_ = caption;
  QString q = ToQString(caption);
  captionLabel_->setText(q);
  setWindowTitle(q);
  setAccessibleName(q);
}

void TXDialog::PostClosed() {
  emit closed(this);
}

bool TXDialog::CheckDialogExit() {
  std::string exitProc;
  server_.GetSystemItem("DLGEXITPROC", exitProc);
  if (!exitProc.empty() || canExitProcedure_) {
    // The server runs the procedure and re-sends the dialog with its answer.
    int32_t saved = exitCode_;
    exitCode_ = kExitStoredAction;
    pendingAction_ = exitProc.empty() ? "ACTION=CANEXITPROC" : "ACTION=EXITPROC";
    awaitingExitAnswer_ = true;
    PostClosed();
    exitCode_ = saved;
    return false;
  }
  return FinishDialogExit(true);
}

void TXDialog::ExitProcAnswer(int32_t answer) {
  awaitingExitAnswer_ = false;
  if (answer == 1 || answer == 2) FinishDialogExit(true);
}

bool TXDialog::FinishDialogExit(bool ok) {
  if (!ok) {
    Beep();
    return false;
  }
  exiting_ = true;
  exitCode_ = kExitOk;
  if (mode_ == kModeSingle) {
    if (!singleClosePosted_) {
      singleClosePosted_ = true;
      PostClosed();
    }
  } else if (open_) {
    open_ = false;
    PostClosed();
  }
  return true;
}

bool TXDialog::ConfirmClose() {
  if (!exiting_) exitCode_ = kExitExit;
  if (exiting_) return true;
  std::string confirm;
  server_.GetSystemItem("EXITCONFIRM", confirm);
  if (!confirm.empty() && UpperText(confirm) != "TRUE") return true;
  std::string text;
  server_.GetSystemItem("EXITTEXT", text);
  if (text.empty()) text = "Close application?";
  return ShowMessage(text, caption_, kq::platform::MB_YESNO | MB_ICONWARNING) ==
         kq::platform::IDYES;
}

void TXDialog::closeEvent(QCloseEvent* event) {
  // The window never closes itself: the runner releases it after the exit.
  event->ignore();
  bool confirmed = false;
  try {
    confirmed = ConfirmClose();
  } catch (const std::exception& e) {
    ShowMessage(e.what(), "Error", kq::platform::MB_OK | kq::platform::MB_ICONERROR);
    return;
  }
  if (!confirmed) return;
  exitCode_ = kExitExit;
  hide();
  open_ = false;
  PostClosed();
}

}  // namespace bremox::control
