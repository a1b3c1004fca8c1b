/*
 * Keeps track of the windows that a run puts on its host widget. open_ lists the dialogs by key,
 * files_ notes the application file each belongs to, current_ is the dialog being worked with and
 * shown_ the one on screen. OpenRunDialog finds or builds a window, ShowRunDialog brings it up,
 * and DialogOnScreen records it as shown and hides the rest. DialogExited only unlists a dialog;
 * its window lives on until CloseCurrentDialog finds it unlisted. The window pointers are
 * QPointers, so a window destroyed elsewhere reads as null.
 */
#include "client/control/run/run_dialog.h"

#include <QWidget>
#include <cmath>

#include "client/control/base/string_routines.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/report_forms.h"
#include "platform/text_case.h"

namespace bremox::control {

TRunDialog::TRunDialog(QObject* parent, QWidget* host, ServerLink server,
                       const std::string& appFile, bool nativeApp, TXDialog::ReplyHandler replies)
    : QObject(parent),
      host_(host),
      server_(std::move(server)),
      appFile_(appFile),
      native_(nativeApp),
      replyHandler_(std::move(replies)) {}

TRunDialog::~TRunDialog() {
  EndHourglass();
  // The windows live on the host widget; the runner releases what it opened.
  for (auto& [key, dialog] : open_)
    if (dialog) delete dialog.data();
  // A dialog that gave its exit is no longer in open_ but may still be the shown one. If the loop
  // has already deleted it, the QPointer is null by now, so nothing is deleted twice.
  if (shown_) delete shown_.data();
  if (textReport_) delete textReport_.data();
  if (htmlReport_) delete htmlReport_.data();
}

// Null for an unknown key, and also for a listed key whose window has been destroyed.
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

TXDialog* TRunDialog::OpenRunDialog(const TDialogStop& stop, const TXDialog* lastExit,
                                    TDialogExit lastCode) {
  const std::string key = stop.key();
  if (TXDialog* listed = FindDialog(key)) {
    // Pruning comes before ShowAgain, which replaces both current_ and currentAppFile_, the values
    // that PruneDialogs compares and falls back on.
    PruneDialogs(lastExit, lastCode);
    ShowAgain(listed, stop.answer, stop.refresh);
    return listed;
  }
  // Shown once the run knows it as the stop's window, since its first show
  // may hand over an action already.
  auto* dialog = new TXDialog(host_, native_, appFile_, stop.singleItem, stop.mode, key, stop.name,
                              server_, false);
  dialog->SetReplyHandler(replyHandler_);
  current_ = dialog;
  open_.emplace_back(key, dialog);
  // Noted beside the dialog, so that ShowAgain can bring this file back when the dialog is sent
  // again.
  currentAppFile_ = server_.GetDialogKQA();
  files_.emplace_back(currentAppFile_, dialog);
  dialog->setRunItemProcedures(true);
  // No live window is listed under the key at this point, so a shown SINGLE dialog with the same
  // key is an earlier window. The flag makes CloseCurrentDialog treat it as unlisted.
  if (shown_ && shownKey_ == key && shown_->mode() == kModeSingle) shownGoes_ = true;
  // The new dialog is the last entry, so the one before it is at size - 2.
  if (open_.size() >= 2 && open_[open_.size() - 2].second) {
    // The dialog underneath waits for this one, out of sight.
    open_[open_.size() - 2].second->setEnabled(false);
    open_[open_.size() - 2].second->hide();
  }
  return dialog;
}

void TRunDialog::ShowRunDialog(TXDialog* dialog) {
  // Held by a QPointer because showing the dialog may hand over an action, and the window may be
  // gone when it is to be enabled again.
  QPointer<QWidget> optimisation = optimisationWindow_ ? optimisationWindow_() : nullptr;
  if (optimisation) optimisation->setEnabled(false);
  if (!(dialog->isVisible() && dialog->isEnabled())) {
    dialog->setEnabled(true);
    dialog->show();
    dialog->raise();
  }
  if (optimisation) optimisation->setEnabled(true);
}

void TRunDialog::DialogOnScreen(TXDialog* dialog) {
  // Must run while shown_ still names the old window. If that one is still listed it stays alive
  // and is merely hidden below.
  if (shown_ && shown_ != dialog) CloseCurrentDialog();
  shown_ = dialog;
  shownKey_ = dialog->key();
  shownGoes_ = false;
  HideOtherDialogs(dialog);
}

void TRunDialog::ShowAgain(TXDialog* dialog, const std::string& answer,
                           const std::string& refresh) {
  current_ = dialog;
  for (const auto& [file, d] : files_)
    if (d == dialog) currentAppFile_ = file;
  dialog->setRunItemProcedures(answer == "1");
  if (refresh == "REFRESH") dialog->RefreshControls();
  // The re-sent dialog reads its values again and checks its entries.
  QPointer<TXDialog> again = dialog;
  // Queued, so the check runs from the event loop once the caller is done with the window; the
  // QPointer covers a dialog deleted in the meantime.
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
  // A dialog that has given its exit is missing from open_, so the shown window is looked at
  // separately. With a null `keep` all of them are hidden.
  if (shown_ && shown_ != keep) shown_->hide();
}

// Touches files_ but not open_. OK and Back forget the one dialog, Exit hides and forgets all
// dialogs noted under the same application file, and other codes change nothing. It acts only if
// the dialog that exited is still the current one.
void TRunDialog::PruneDialogs(const TXDialog* lastExit, TDialogExit code) {
  if (!current_ || current_ != lastExit) return;
  auto forget = [this](TXDialog* d) {
    std::erase_if(files_, [d](const auto& e) { return e.second == d; });
  };
  if (code == TDialogExit::kOk || code == TDialogExit::kBack) {
    forget(current_);
  } else if (code == TDialogExit::kExit) {
    std::string file = currentAppFile_.empty() ? server_.GetDialogKQA() : currentAppFile_;
    for (auto& [f, d] : files_)
      if (f == file && d) d->hide();
    std::erase_if(files_, [&](const auto& e) { return e.first == file; });
  }
}

// Drops the shown window if open_ no longer lists it, then gives the focus to the current dialog.
// A window that is still listed is left as it is.
void TRunDialog::CloseCurrentDialog() {
  if (shown_) {
    // Listed means this window: a dialog re-sent under its key after its
    // exit is a new window, and the old one goes.
    bool listed = false;
    for (const auto& [k, d] : open_)
      if (!shownGoes_ && kq::platform::EqualsNoCase(k, shownKey_))
        listed = (k == shownKey_ && d == shown_);
    if (!listed) {
      TXDialog* gone = shown_;
      gone->hide();
      if (current_ == gone) current_ = nullptr;
      std::erase_if(open_, [gone](const auto& e) { return e.second == gone; });
      std::erase_if(files_, [gone](const auto& e) { return e.second == gone; });
      // Cleared by hand, since the object lives until the event loop deletes it and the QPointer
      // would go on naming it. The late deletion also allows a call from the window's own code.
      shown_ = nullptr;
      gone->deleteLater();
    }
  }
  if (current_) current_->setFocus();
}

// The window stays in shown_ and on screen until the next stop decides about it. A hourglass that
// is already up is kept, so EndHourglass ends it in one go.
void TRunDialog::DialogExited(TXDialog* dialog, bool ok) {
  std::erase_if(open_, [dialog](const auto& e) { return e.second == dialog; });
  // After OK the user waits for the engine's next stop.
  if (ok && !hourglass_) hourglass_.emplace();
}

TShownStop TRunDialog::ShowReport(const std::string& name) {
  ReportRequest r;
  r.name = name;
  r.appFile = appFile_;
  r.server = server_;
  // When the report cannot be had, or its parameters are blank, there is no window and the stop is
  // answered with OK at once.
  if (server_.GetReportInfo(name, r.text, r.title, r.params) != 0 || IsAllSpaces(r.params))
    return {nullptr, TAction::Ok()};
  server_.GetSystemItem("HELP", r.helpFile);
  if (textReport_) textReport_->deleteLater();
  if (htmlReport_) htmlReport_->deleteLater();
  // The kind is told by the first six characters after leading line breaks, in any letter case:
  // "\r\n<html>..." opens the HTML window.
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
  TShownStop shown;
  // Such a window is never shown: its action is taken before it is given up for deletion.
  if (window->closeAtOnce()) {
    shown.action = window->closingAction();
    window->deleteLater();
  } else {
    window->ShowReport();
    shown.window = window;
  }
  // Report windows are not in open_, so this hides the dialogs and leaves the report on screen.
  HideOtherDialogs(nullptr);
  return shown;
}

// Undoes DialogExited: the hourglass ends and the dialog is listed again if its key was dropped.
// Another shown window is hidden, not deleted.
void TRunDialog::TakeBackAnswer(TXDialog* dialog) {
  EndHourglass();
  if (!FindDialog(dialog->key())) open_.emplace_back(dialog->key(), dialog);
  current_ = dialog;
  if (shown_ && shown_ != dialog) shown_->hide();
  shown_ = dialog;
  shownKey_ = dialog->key();
  shownGoes_ = false;
  dialog->TakeBackExit(true);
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
