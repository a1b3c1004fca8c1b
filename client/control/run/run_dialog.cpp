#include "client/control/run/run_dialog.h"

#include <QWidget>
#include <cmath>

#include "client/control/base/string_routines.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/report_forms.h"
#include "platform/text_case.h"

namespace bremox::control {

TRunDialog::TRunDialog(QObject* parent, QWidget* host, ServerLink server,
                       const std::string& appFile, bool nativeApp)
    : QObject(parent),
      host_(host),
      server_(std::move(server)),
      appFile_(appFile),
      native_(nativeApp) {}

TRunDialog::~TRunDialog() {
  EndHourglass();
  // The windows live on the host widget; the runner releases what it opened.
  for (auto& [key, dialog] : open_)
    if (dialog) delete dialog.data();
  if (shown_) delete shown_.data();
  if (textReport_) delete textReport_.data();
  if (htmlReport_) delete htmlReport_.data();
}

TXDialog* TRunDialog::FindDialog(const std::string& key) const {
  for (const auto& [k, d] : open_)
    if (k == key) return d;
  return nullptr;
}

std::vector<std::string> TRunDialog::openKeys() const {
  std::vector<std::string> keys;
  for (const auto& [k, d] : open_) keys.push_back(k);
  return keys;
}

TReportWindow* TRunDialog::reportWindow() const {
  // Shown, even while the host itself is not on screen.
  if (textReport_ && !textReport_->isHidden()) return textReport_;
  if (htmlReport_ && !htmlReport_->isHidden()) return htmlReport_;
  return nullptr;
}

void TRunDialog::ShowRunDialog(const std::string& name, const std::string& askedItem, uint8_t mode,
                               const std::string& singleItem, const std::string& answer,
                               int32_t sequence, const std::string& refresh, std::string& action) {
  action.clear();
  std::string param = "No";
  if (server_.GetAttributeParam(askedItem, 1, param) == 0 && UpperText(param) == "YES") {
    // A pause item: the host answers it, no window opens.
    action = WriteAction(TAction::Suspend(askedItem));
    return;
  }
  std::string key = name + std::to_string(sequence);
  TXDialog* dialog = FindDialog(key);
  if (!dialog) {
    // Shown once, below, when the runner hears what its first show hands over.
    dialog = new TXDialog(host_, native_, appFile_, singleItem, mode, key, name, server_, false);
    dialog->SetReplyHandler(
        [this](TXDialog& d, const TDialogReply& reply) { return DialogClosed(&d, reply); });
    current_ = dialog;
    open_.emplace_back(key, dialog);
    currentAppFile_ = server_.GetDialogKQA();
    files_.emplace_back(currentAppFile_, dialog);
    dialog->setRunItemProcedures(true);
    if (shown_ && shownKey_ == key && shown_->mode() == kModeSingle) shownKey_ += "DELETE";
    if (open_.size() >= 2 && open_[open_.size() - 2].second) {
      // The dialog underneath waits for this one, out of sight.
      open_[open_.size() - 2].second->setEnabled(false);
      open_[open_.size() - 2].second->hide();
    }
  } else {
    // The answer to what this dialog hands over reaches it when its
    // hand-over returns.
    const bool answersHandOver = handingOver_ && handingOver_->dialog == dialog;
    if (answersHandOver) handingOver_->answer = answer;
    if (answersHandOver && handingOver_->kind == ActionKind::kValidate) {
      // The dialog goes on with the change or the refresh that asked for
      // VALIDATE, and waits for the user as it did.
      current_ = dialog;
      if (showing_) showing_(dialog);
      return;
    }
    ShowAgain(dialog, answer, refresh);
  }
  if (showing_) showing_(dialog);
  QPointer<QWidget> optimisation = optimisationWindow_ ? optimisationWindow_() : nullptr;
  if (optimisation) optimisation->setEnabled(false);
  if (!(dialog->isVisible() && dialog->isEnabled())) {
    dialog->setEnabled(true);
    dialog->show();
    dialog->raise();
  }
  // What the first show handed over was answered with another stop (a
  // VALIDATE answered by another dialog, a report): that stop's window is on
  // screen and answers; this dialog waits out of sight.
  if (answerCheck_ && !answerCheck_(dialog)) {
    if (optimisation) optimisation->setEnabled(true);
    return;
  }
  if (shown_ && shown_ != dialog) CloseCurrentDialog();
  shown_ = dialog;
  shownKey_ = key;
  HideOtherDialogs(dialog);
  if (optimisation) optimisation->setEnabled(true);
}

void TRunDialog::ShowAgain(TXDialog* dialog, const std::string& answer,
                           const std::string& refresh) {
  PruneDialogs();
  current_ = dialog;
  for (const auto& [file, d] : files_)
    if (d == dialog) currentAppFile_ = file;
  dialog->setRunItemProcedures(answer == "1");
  if (refresh == "REFRESH") dialog->RefreshControls();
  // The re-sent dialog reads its values again and checks its entries.
  QPointer<TXDialog> again = dialog;
  QMetaObject::invokeMethod(
      dialog,
      [again] {
        if (again) again->RecheckDialog();
      },
      Qt::QueuedConnection);
}

void TRunDialog::HideOtherDialogs(TXDialog* keep) {
  for (auto& [k, d] : open_)
    if (d && d != keep) d->hide();
  if (shown_ && shown_ != keep) shown_->hide();
}

void TRunDialog::PruneDialogs() {
  if (!current_ || current_ != lastCoded_) return;
  const int32_t code = lastCode_;
  auto forget = [this](TXDialog* d) {
    std::erase_if(files_, [d](const auto& e) { return e.second == d; });
  };
  if (code == kExitOk || code == kExitBack) {
    forget(current_);
  } else if (code == kExitExit) {
    std::string file = currentAppFile_.empty() ? server_.GetDialogKQA() : currentAppFile_;
    for (auto& [f, d] : files_)
      if (f == file && d) d->hide();
    std::erase_if(files_, [&](const auto& e) { return e.first == file; });
  }
}

void TRunDialog::CloseCurrentDialog() {
  if (shown_) {
    // Listed means this window: a dialog re-sent under its key after its
    // exit is a new window, and the old one goes.
    bool listed = false;
    for (const auto& [k, d] : open_)
      if (kq::platform::EqualsNoCase(k, shownKey_)) listed = (k == shownKey_ && d == shown_);
    if (!listed) {
      TXDialog* gone = shown_;
      gone->hide();
      if (current_ == gone) current_ = nullptr;
      std::erase_if(open_, [gone](const auto& e) { return e.second == gone; });
      std::erase_if(files_, [gone](const auto& e) { return e.second == gone; });
      shown_ = nullptr;
      gone->deleteLater();
    }
  }
  if (current_) current_->setFocus();
}

TDialogReplyOutcome TRunDialog::DialogClosed(TXDialog* dialog, const TDialogReply& reply) {
  if (answerCheck_ && !answerCheck_(dialog)) {
    // The stop this dialog showed has passed (the engine answered its change
    // with another window, or the host answered it): what it gives now
    // answers nothing, and it takes answers again when it is shown again.
    dialog->TakeBackExit(false);
    return {false, {}, true};
  }
  // What a widget still holds back goes out ahead of the answer.
  dialog->SendHeldChanges();
  std::optional<TAction> action;
  switch (reply.exitCode) {
    case kExitBack:
      action = TAction::Back();
      break;
    case kExitExit:
      action = TAction::Exit();
      break;
    case kExitAgainDefs:
      action = TAction::AgainDefs();
      break;
    case kExitAgainNoDefs:
      action = TAction::AgainNoDefs();
      break;
    case kExitValidate:
      action = TAction::Validate();
      break;
    case kExitMacro:
      // A macro's procedure, or none (an empty name).
      action = reply.action.value_or(TAction::Macro({}));
      break;
    case kExitStoredAction:
      // A change without an item hands over no action: an empty text.
      action = reply.action;
      break;
    default:
      action = TAction::Ok();
      break;
  }
  answered_ = dialog;
  lastCoded_ = dialog;
  lastCode_ = reply.staysOpen() ? kExitMacro : reply.exitCode;
  const std::string text = action ? WriteAction(*action) : std::string();
  if (!reply.staysOpen()) {
    std::erase_if(open_, [dialog](const auto& e) { return e.second == dialog; });
    // After OK the user waits for the engine's next stop.
    if (reply.exitCode == kExitOk && !hourglass_) hourglass_.emplace();
    emit resume(dialog, reply.exitCode, text);
    return {};
  }
  // The dialog stays listed for the server's re-send. A hand-over from a
  // window the step it starts shows (a first show's VALIDATE) nests.
  QPointer<TXDialog> self = dialog;
  std::optional<HandingOver> outer = std::exchange(
      handingOver_, HandingOver{self, action ? action->kind : ActionKind::kDialogEvent, {}});
  emit handOver(dialog, reply.exitCode, text);
  TDialogReplyOutcome outcome;
  if (handingOver_ && handingOver_->answer && self && answerCheck_ && answerCheck_(self)) {
    outcome.resent = true;
    outcome.answer = *handingOver_->answer;
  }
  handingOver_ = std::move(outer);
  return outcome;
}

void TRunDialog::ShowReport(const std::string& name, std::string& action) {
  ReportRequest r;
  r.name = name;
  r.appFile = appFile_;
  r.server = server_;
  if (server_.GetReportInfo(name, r.text, r.title, r.params) != 0 || IsAllSpaces(r.params)) {
    action = WriteAction(TAction::Ok());
    return;
  }
  server_.GetSystemItem("HELP", r.helpFile);
  if (textReport_) textReport_->deleteLater();
  if (htmlReport_) htmlReport_->deleteLater();
  std::string head = UpperText(StripLeadingLineBreaks(r.text).substr(0, 6));
  TReportWindow* window;
  if (head == "<HTML>") {
    auto* w = new TIReportForm(host_, r);
    htmlReport_ = w;
    window = w;
  } else {
    auto* w = new TReportForm(host_, r);
    textReport_ = w;
    window = w;
  }
  if (window->closeAtOnce()) {
    action = WriteAction(window->closingAction());
    window->deleteLater();
  } else {
    connect(window, &TReportWindow::reportClosed, this, &TRunDialog::ReportClosed);
    if (showing_) showing_(window);
    window->ShowReport();
    action.clear();
  }
  HideOtherDialogs(nullptr);
}

void TRunDialog::ReportClosed() {
  auto* window = qobject_cast<TReportWindow*>(sender());
  if (!window) return;
  // The window goes with the next report or the runner: the run checks its
  // answer by the window, after this event.
  emit resume(window, 0, WriteAction(window->closingAction()));
}

TXDialog* TRunDialog::TakeBackAnswer() {
  TXDialog* dialog = answered_;
  answered_ = nullptr;
  if (!dialog) return nullptr;
  EndHourglass();
  if (!FindDialog(dialog->key())) open_.emplace_back(dialog->key(), dialog);
  current_ = dialog;
  if (shown_ && shown_ != dialog) shown_->hide();
  shown_ = dialog;
  shownKey_ = dialog->key();
  dialog->TakeBackExit(true);
  return dialog;
}

void TRunDialog::HideReports() {
  if (textReport_) textReport_->hide();
  if (htmlReport_) htmlReport_->hide();
}

void TRunDialog::HideWindows() {
  EndHourglass();
  HideOtherDialogs(nullptr);
  HideReports();
}

void TRunDialog::EndHourglass() {
  hourglass_.reset();
}

void TRunDialog::SendHeldChanges() {
  if (shown_) shown_->SendHeldChanges();
}

void TRunDialog::RefreshDialogs() {
  for (auto& [key, dialog] : open_)
    if (dialog) dialog->RecheckDialog();
}

}  // namespace bremox::control
