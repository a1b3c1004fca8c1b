// How a dialog window ends or hands control back: its buttons, the exit check
// with its questions and the application's exit procedure, the final writing
// of every value, the close question, the first show, and printing.
#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPrinter>
#include <cmath>

#include "client/control/base/confirm_close.h"
#include "client/control/base/sav_file.h"
#include "client/control/base/services.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/accessibility.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_numeric.h"
#include "platform/locale_settings.h"

namespace bremox::control {

using namespace bremox::widgets;
namespace kp = kq::platform;

TDialogReplyOutcome TXDialog::Reply(TDialogReply reply) {
  // A value committed late, or a second button, after the exit went out
  // would leave the run two replies for one stop.
  if (exit_) return {};
  if (const auto* exit = std::get_if<TDialogExit>(&reply)) exit_ = *exit;
  if (!replyHandler_) return {true, {}};
  return replyHandler_(*this, reply);
}

void TXDialog::SendHeldChanges() {
  // No focus: a grid's editor stays; only what a widget holds back goes.
  // Walked on a copy: the server's answers may add controls meanwhile.
  for (TDialogWidget* w : std::vector<TDialogWidget*>(Widgets())) w->SaveBeforeExit(nullptr);
}

void TXDialog::Leave(TDialogExit exit) {
  if (exit_) return;
  if (mode_ != kModeSingle) hide();
  Reply(exit);
}

void TXDialog::TakeBackExit(bool show) {
  exit_.reset();
  if (!show) return;
  setEnabled(true);
  if (isHidden()) this->show();
}

bool TXDialog::DoButtonAction(QObject* sender) {
  auto* pressed = dynamic_cast<TDialogWidget*>(sender);
  const TButtonAction* action = pressed ? pressed->ButtonAction() : nullptr;
  if (!action) return false;
  // A press that arrives after the exit went out changes nothing.
  if (exit_) return false;
  const TButtonAction& a = *action;
  switch (a.buttonType) {
    case kButtonOk:
      return CheckDialogExitWith(action);
    case kButtonBack:
      Leave(TDialogExit::kBack);
      return false;
    case kButtonExit:
      if (!a.exitCheck || ConfirmClose()) {
        hide();
        Reply(TDialogExit::kExit);
      }
      return false;
    case kButtonAgain: {
      int answer =
          ShowMessage("Run again with defaults?", caption_, kp::MB_YESNOCANCEL | MB_ICONQUESTION);
      if (answer == kp::IDYES || answer == kp::IDNO) {
        hide();
        Reply(answer == kp::IDYES ? TDialogExit::kAgainDefs : TDialogExit::kAgainNoDefs);
      }
      return false;
    }
    case kButtonHelp: {
      std::string file;
      link_->GetSystemItem("HELP", file);
      if (file.empty()) {
        ShowMessage("Cannot find the <blank> help file.", "Korvane Quenvari",
                    kp::MB_OK | MB_ICONWARNING);
        return false;
      }
      int32_t context = a.helpLiteral;
      if (a.isHelpAttOrLit) {
        std::string value;
        link_->GetValue(a.helpAttribute, value);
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
      // The macro's answer put another window on screen (a sub-dialog, a
      // report): this dialog's stop has passed, and it waits out of sight.
      if (!HandOverProcedure(a.macroProcedure).resent) return false;
      if (a.macroAutoOk) {
        RefreshControlValues();
        return CheckDialogExitWith(action);
      }
      return false;
    case kButtonSave: {
      RefreshControlValues();
      std::string cud, error;
      if (link_->GetCUDstring(cud, false) == 0 && !WriteSavFile(appFile_, cud, error))
        ShowMessage(error, "Error", kp::MB_OK | kp::MB_ICONERROR);
      return false;
    }
    case kButtonHow: {
      TXHowDlg how(this, a.briefHowText, link_->link());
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
  // The exit procedure goes to the server once until it is answered: a
  // second OK (a double click, Enter twice) waits for the first one's answer.
  if (awaitingExitAnswer_) return false;
  // A grid that holds the focus as the dialog exits writes its cells first.
  QWidget* focus = QApplication::focusWidget();
  for (TDialogWidget* w : std::vector<TDialogWidget*>(Widgets())) w->SaveBeforeExit(focus);
  int32_t reason = 0;
  bool ok = CheckDialogEntries(true, reason);
  std::string exitProc;
  link_->GetSystemItem("DLGEXITPROC", exitProc);
  if (!exitProc.empty() || canExitProcedure_) {
    // The server runs the procedure and re-sends the dialog with its answer,
    // taken after the re-sent dialog has read its values again.
    awaitingExitAnswer_ = true;
    QPointer<TXDialog> alive = this;
    TDialogReplyOutcome outcome =
        Reply(TDialogHandOver{exitProc.empty() ? TAction::CanExitProc() : TAction::ExitProc()});
    if (!alive) return false;
    // Not re-sent: no answer is coming (another window answered it, or it
    // did not go out), and the next OK asks again.
    if (!outcome.resent) awaitingExitAnswer_ = false;
    if (outcome.resent) {
      // Read in the C form whatever the process locale; no number is 0.
      char* end = nullptr;
      const double read = kq::platform::StrToDoubleC(outcome.answer.c_str(), &end);
      const int32_t answer = end != outcome.answer.c_str() && std::fabs(read) < 2147483647.0
                                 ? static_cast<int32_t>(std::lround(read))
                                 : 0;
      QPointer<TXDialog> self = this;
      QMetaObject::invokeMethod(
          this,
          [self, answer] {
            if (self) self->ExitProcAnswer(answer);
          },
          Qt::QueuedConnection);
    }
    return false;
  }
  return FinishDialogExit(ok, reason, okAction);
}

void TXDialog::ExitProcAnswer(int32_t answer) {
  awaitingExitAnswer_ = false;
  if (exit_) return;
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
      ShowRefusal();
      return false;
    }
  }
  if (okAction) check_.MarkOkItems(*okAction, ok ? 0 : reason);
  WriteAllValues();
  // After OK the window stays on screen until the next stop replaces it.
  Reply(TDialogExit::kOk);
  return true;
}

void TXDialog::ShowRefusal() {
  QPointer<QWidget> part = check_.failingPart();
  if (!part) {
    Beep();
    return;
  }
  // The entry as the user knows it: its group's label (a radio button's own
  // caption is one of the answers), its label, else its item's question or
  // name.
  std::string name = FromQString(AccessibleGroupName(part).simplified());
  if (name.empty()) name = FromQString(part->accessibleName().simplified());
  const std::string& item = check_.failingItem();
  if (name.empty() && !item.empty()) name = QuestionOf(item);
  if (name.empty()) name = item;
  // A label's colon is no part of the name it gives.
  while (!name.empty() && (name.back() == ':' || name.back() == ' ')) name.pop_back();
  // A typed text that is no value of its kind: the widget says what it takes;
  // the application's words are about values that do not fit.
  const TDialogWidget* holder = HolderOf(part);
  std::optional<std::string> own = holder ? holder->RefusalText(name) : std::nullopt;
  std::string message;
  if (own) {
    message = std::move(*own);
  } else {
    const bool invalid = check_.failingState() == 1 || check_.failingState() == 3;
    std::string text;
    link_->GetSystemItem(invalid ? "INVALID_MESSAGE" : "INCOMPLETE_MESSAGE", text);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos)
      text = invalid ? "\"$1\" holds a value that is not valid here. Change it before you go on; "
                       "a right click on a grey entry asks why."
                     : "Please complete \"$1\" before you go on.";
    for (size_t at = 0; at < text.size(); ++at) {
      if (text.compare(at, 2, "$1") == 0) {
        message += name;
        ++at;
      } else {
        message += text[at];
      }
    }
  }
  ShowMessage(message, caption_, kp::MB_OK | MB_ICONWARNING);
  if (part && part->isVisible() && part->isEnabled()) part->setFocus(Qt::OtherFocusReason);
}

void TXDialog::WriteAllValues() {
  auto report = [this](int16_t status) {
    if (status != 0) ShowMessage("Error: Seting Attribute", caption_, kp::MB_OK | MB_ICONWARNING);
  };
  for (TDialogWidget* w : std::vector<TDialogWidget*>(Widgets()))
    w->WriteFinalValue(*link_, report);
}

bool TXDialog::ConfirmClose() {
  return ConfirmCloseApplication(link_->link(), caption_);
}

bool TXDialog::CloseQuery() {
  // A dialog whose exit has gone out has nothing more to hand over.
  if (exit_) return false;
  bool confirmed = false;
  if (!GuardServerCall([&] { confirmed = ConfirmClose(); }) || !confirmed) return false;
  hide();
  Reply(TDialogExit::kExit);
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
    events_.Post(TEventKind::kRefreshAll, true);
    int32_t reason = 0;
    CheckDialogEntries(false, reason);
    UpdateRadioPageFlags();
    // Focus moves from now on are the user's: numbers report when left.
    for (TDialogWidget* w : std::vector<TDialogWidget*>(Widgets())) w->DialogShown();
    // Keys typed at once go where the person sees the focus: never into a
    // control the server's refresh has hidden or disabled since it was built.
    QWidget* first = firstFocus_;
    if (!first || !first->isVisible() || !first->isEnabled()) {
      const std::vector<QWidget*> stops = TabStops();
      first = stops.empty() ? nullptr : stops.front();
    }
    // Hot spots are shown only now, so the tab order left them out of the
    // first control: a group of them before it is the first answer.
    if (first)
      for (QWidget* stop : TabStops()) {
        if (stop == first || stop->isAncestorOf(first)) break;
        if (TDialogWidget* holder = HolderOf(stop); holder && holder->OnPicturePage()) {
          first = stop;
          break;
        }
      }
    if (!first) return;
    if (TDialogWidget* holder = HolderOf(first))
      holder->TakeFirstFocus(first);
    else
      first->setFocus(Qt::OtherFocusReason);
  });
}

void TXDialog::PrintDialog() {
  auto printer = CurrentPrintService().GetPrinter(this, caption_);
  if (!printer) return;
  QPainter painter(printer.get());
  const int passes = PrintPasses(*printer);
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
