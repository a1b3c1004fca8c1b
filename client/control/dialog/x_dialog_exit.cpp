// How a dialog window ends or hands control back: its buttons, the exit check
// with its questions and the application's exit procedure, the final writing
// of every value, the close question, the first show, and printing.
#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPrinter>

#include "client/control/base/confirm_close.h"
#include "client/control/base/sav_file.h"
#include "client/control/base/services.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/i_button.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_numeric.h"

namespace bremox::control {

using namespace bremox::widgets;
namespace kp = kq::platform;

void TXDialog::PostClosed() {
  // Exiting and open guard against a second exit: a value committed late,
  // or a second button, after the exit went out would leave the run two
  // replies for one stop.
  if (exitHandedOver_) return;
  if (exitCode_ != kExitMacro && exitCode_ != kExitStoredAction) exitHandedOver_ = true;
  emit closed(this);
}

void TXDialog::TakeBackExit(bool show) {
  exitHandedOver_ = false;
  exiting_ = false;
  singleClosePosted_ = false;
  awaitingExitAnswer_ = false;
  open_ = true;
  exitCode_ = kExitUndecided;
  if (!show) return;
  setEnabled(true);
  if (isHidden()) this->show();
}

bool TXDialog::DoButtonAction(QObject* sender) {
  auto* pressed = dynamic_cast<TDialogWidget*>(sender);
  const TButtonAction* action = pressed ? pressed->ButtonAction() : nullptr;
  if (!action) return false;
  // A press that arrives after the exit went out changes nothing.
  if (exitHandedOver_) return false;
  const TButtonAction& a = *action;
  auto leave = [this](int32_t code) {
    exitCode_ = code;
    exiting_ = true;
    if (mode_ == kModeSingle) {
      singleClosePosted_ = true;
    } else {
      hide();
      open_ = false;
    }
    PostClosed();
  };
  switch (a.buttonType) {
    case kButtonOk:
      return CheckDialogExitWith(action);
    case kButtonBack:
      leave(kExitBack);
      return false;
    case kButtonExit:
      exitCode_ = kExitExit;
      if (!a.exitCheck || ConfirmClose()) {
        hide();
        open_ = false;
        PostClosed();
      }
      return false;
    case kButtonAgain: {
      int answer =
          ShowMessage("Run again with defaults?", caption_, kp::MB_YESNOCANCEL | MB_ICONQUESTION);
      if (answer == kp::IDYES || answer == kp::IDNO) {
        exitCode_ = answer == kp::IDYES ? kExitAgainDefs : kExitAgainNoDefs;
        exiting_ = true;
        hide();
        open_ = false;
        PostClosed();
      }
      return false;
    }
    case kButtonHelp: {
      std::string file;
      server_.GetSystemItem("HELP", file);
      if (file.empty()) {
        ShowMessage("Cannot find the <blank> help file.", "Korvane Quenvari",
                    kp::MB_OK | MB_ICONWARNING);
        return false;
      }
      int32_t context = a.helpLiteral;
      if (a.isHelpAttOrLit) {
        std::string value;
        server_.GetValue(a.helpAttribute, value);
        std::string first = ReplyStringOf(value);
        if (value.empty() || first.empty()) return false;
        context = ReplyIntOf(first);
      }
      if (!CurrentHelpService().ShowHelp(file, context))
        ShowMessage("Cannot find the " + file + " help file.", "Korvane Quenvari",
                    kp::MB_OK | MB_ICONWARNING);
      return false;
    }
    case kButtonMacro:
      if (a.macroProcedure.empty()) return false;
      HandOverProcedure(a.macroProcedure);
      // The macro's answer put another window on screen (a sub-dialog, a
      // report): this dialog's stop has passed, and it waits out of sight.
      if (isHidden()) return false;
      if (a.macroAutoOk) {
        RefreshControlValues();
        return CheckDialogExitWith(action);
      }
      return false;
    case kButtonSave: {
      RefreshControlValues();
      std::string cud, error;
      if (server_.GetCUDstring(cud, false) == 0 && !WriteSavFile(appFile_, cud, error))
        ShowMessage(error, "Error", kp::MB_OK | kp::MB_ICONERROR);
      return false;
    }
    case kButtonHow: {
      TXHowDlg how(this, a.briefHowText, server_);
      how.exec();
      return false;
    }
    case kButtonPrint:
      PrintDialog();
      return false;
    default:
      return false;
  }
}

bool TXDialog::CheckDialogExit() {
  return CheckDialogExit(okButton_, okImageButton_);
}

bool TXDialog::CheckDialogExit(TXButton* button, TIButton* image) {
  return CheckDialogExitWith(button ? &button->action : image ? &image->action : nullptr);
}

bool TXDialog::CheckDialogExitWith(const TButtonAction* okAction) {
  // A grid that holds the focus as the dialog exits writes its cells first.
  QWidget* focus = QApplication::focusWidget();
  for (TDialogWidget* w : Widgets()) w->SaveBeforeExit(focus);
  int32_t reason = 0;
  bool ok = CheckDialogEntries(true, reason);
  std::string exitProc;
  server_.GetSystemItem("DLGEXITPROC", exitProc);
  if (!exitProc.empty() || canExitProcedure_) {
    // The server runs the procedure and re-sends the dialog with its answer.
    int32_t saved = exitCode_;
    exitCode_ = kExitStoredAction;
    pendingAction_ = exitProc.empty() ? TAction::CanExitProc() : TAction::ExitProc();
    awaitingExitAnswer_ = true;
    PostClosed();
    exitCode_ = saved;
    return false;
  }
  return FinishDialogExit(ok, reason, okAction);
}

void TXDialog::ExitProcAnswer(int32_t answer) {
  awaitingExitAnswer_ = false;
  int32_t reason = 0;
  if (answer == 1) {
    FinishDialogExit(true, 0, OkAction());
  } else if (answer == 2) {
    bool ok = CheckDialogEntries(true, reason);
    FinishDialogExit(ok, reason, OkAction());
  } else if (QWidget* part = check_.focusedPart(); answer == 0 && part) {
    part->setFocus(Qt::OtherFocusReason);
  }
}

const TButtonAction* TXDialog::OkAction() const {
  return okButton_ ? &okButton_->action : okImageButton_ ? &okImageButton_->action : nullptr;
}

bool TXDialog::FinishDialogExit(bool ok, int32_t reason, const TButtonAction* okAction) {
  if (!ok) {
    if (!okAction || reason == 0) return false;
    const std::string &invalidAtt = okAction->invalidAtt, &incompleteAtt = okAction->incompleteAtt;
    auto ask = [this](const char* text) {
      return ShowMessage(text, caption_, kp::MB_YESNO | MB_ICONWARNING) == kp::IDYES;
    };
    if (reason == 2 && !incompleteAtt.empty()) {
      if (!ask("Obligatory item(s) not selected.\r\nContinue?")) return false;
    } else if (reason == 1 && !invalidAtt.empty()) {
      if (!ask("Invalid item(s) selected.\r\nContinue?")) return false;
    } else if (reason == 3 && !invalidAtt.empty() && !incompleteAtt.empty()) {
      if (!ask("Invalid item(s) selected and Obligatory item(s) not selected.\r\nContinue?"))
        return false;
    } else {
      Beep();
      return false;
    }
  }
  if (okAction) check_.MarkOkItems(*okAction, ok ? 0 : reason);
  WriteAllValues();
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

void TXDialog::WriteAllValues() {
  auto report = [this](int16_t status) {
    if (status != 0) ShowMessage("Error: Seting Attribute", caption_, kp::MB_OK | MB_ICONWARNING);
  };
  for (TDialogWidget* w : Widgets()) w->WriteFinalValue(*link_, report);
}

bool TXDialog::ConfirmClose() {
  if (!exiting_) exitCode_ = kExitExit;
  if (exiting_) return true;
  return ConfirmCloseApplication(server_, caption_);
}

bool TXDialog::CloseQuery() {
  // A dialog whose exit has gone out has nothing more to hand over.
  if (exitHandedOver_) return false;
  bool confirmed = false;
  if (!GuardServerCall([&] { confirmed = ConfirmClose(); }) || !confirmed) return false;
  exitCode_ = kExitExit;
  hide();
  open_ = false;
  PostClosed();
  return true;
}

void TXDialog::closeEvent(QCloseEvent* event) {
  // The window never closes itself: the runner releases it after the exit.
  event->ignore();
  CloseQuery();
}

void TXDialog::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  GuardServerCall([this] {
    HandleControlEvent(nullptr, true);
    int32_t reason = 0;
    CheckDialogEntries(false, reason);
    UpdateRadioPageFlags();
    // Focus moves from now on are the user's: numbers report when left.
    for (TDialogWidget* w : Widgets()) w->DialogShown();
    if (firstFocus_ && firstFocus_->isEnabled())
      if (TDialogWidget* holder = HolderOf(firstFocus_)) holder->TakeFirstFocus(firstFocus_);
  });
}

void TXDialog::PrintDialog() {
  auto printer = CurrentPrintService().GetPrinter(this, caption_);
  if (!printer) return;
  QPainter painter(printer.get());
  // A printer that makes the copies itself gets one pass.
  const int passes = printer->supportsMultipleCopies() ? 1 : std::max(printer->copyCount(), 1);
  for (int copy = 0; copy < passes; ++copy) {
    if (copy) printer->newPage();
    QRect page = painter.viewport();
    double scale = std::min(page.width() / double(std::max(width(), 1)),
                            page.height() / double(std::max(height(), 1)));
    painter.save();
    painter.scale(scale, scale);
    render(&painter);
    painter.restore();
  }
}

}  // namespace bremox::control
