// The dialog runner: keeps the open dialog windows of a run by their keys
// (dialog name and sequence number), shows the report windows, and turns a
// closed window into the next reply, which it hands to the run object.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/control/base/client_action.h"
#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/wait_cursor.h"

class QWidget;

namespace bremox::control {

class TXDialog;
class TReportForm;
class TIReportForm;
class TReportWindow;

class TRunDialog : public QObject {
  Q_OBJECT

 public:
  // `host` is the widget that dialogs and report windows are placed on.
  TRunDialog(QObject* parent, QWidget* host, ServerLink server, const std::string& appFile,
             bool nativeApp);
  ~TRunDialog() override;

  // A DIALOG stop. `action` stays empty when the window now waits for the user.
  void ShowRunDialog(const std::string& name, const std::string& askedItem, uint8_t mode,
                     const std::string& singleItem, const std::string& answer, int32_t sequence,
                     const std::string& refresh, std::string& action);
  // A REPORT stop that is shown; `action` is empty when a window waits.
  void ShowReport(const std::string& name, std::string& action);
  void CloseCurrentDialog();
  // The run is given up: every window of it leaves the screen.
  void HideWindows();
  // The engine took the last answer a dialog gave.
  void AnswerTaken() { answered_ = nullptr; }
  // The engine refused it: the dialog that gave it is the person's again,
  // listed and shown as before, and returned; none when no dialog gave it.
  TXDialog* TakeBackAnswer();
  // The run's side: whether the current stop takes this window's answer, and
  // which dialog shows the current stop (told before it is shown, since its
  // first show may hand over an action already).
  void SetRun(std::function<bool(QObject*)> takesAnswerFrom,
              std::function<void(QObject*)> showing) {
    answerCheck_ = std::move(takesAnswerFrom);
    showing_ = std::move(showing);
  }
  // A new stop: a report window of an earlier one leaves the screen.
  void HideReports();
  // Every open dialog re-checks its entries.
  void RefreshDialogs();
  // The host answers the stop: the dialog on screen sends what it holds back.
  void SendHeldChanges();
  // The run's optimisation window when it is visible: kept from the input
  // while a dialog is being brought up over it.
  void SetOptimisationWindow(std::function<QWidget*()> current) {
    optimisationWindow_ = std::move(current);
  }

  TXDialog* currentDialog() const { return current_; }
  TXDialog* shownDialog() const { return shown_; }
  TXDialog* FindDialog(const std::string& key) const;
  TReportWindow* reportWindow() const;
  QWidget* host() const { return host_; }
  std::vector<std::string> openKeys() const;
  const std::string& currentAppFile() const { return currentAppFile_; }
  // The hourglass that an OK leaves on screen ends when the server has
  // answered the step it started.
  void EndHourglass();

 signals:
  // The next reply: the window that gives it, the closed window's exit code
  // (0 for windows other than dialogs) and its closing action (engine text).
  void resume(QObject* window, int exitCode, const std::string& action);
  // A dialog that stays open hands over an action (a dialog event, a macro,
  // an exit procedure): the run object sends it before the dialog goes on
  // with its next event, so a later OK follows the server's answer.
  void handOver(QObject* window, int exitCode, const std::string& action);

 public:
  // A dialog's reply to the stop it shows. An exit goes to the run after
  // this event; an action that keeps the dialog open is sent at once, and
  // what came of it is the outcome (the dialog's next event, an OK after a
  // typed value, then follows the server's answer).
  TDialogReplyOutcome DialogClosed(TXDialog* dialog, const TDialogReply& reply);

 private:
  void ReportClosed();
  void PruneDialogs();
  // A listed dialog the server sends again: its values are read again.
  void ShowAgain(TXDialog* dialog, const std::string& answer, const std::string& refresh);
  // One window at a time: every dialog but `keep` leaves the screen (a
  // listed one stays open and shows again when the server asks for it).
  void HideOtherDialogs(TXDialog* keep);

  QWidget* host_;
  ServerLink server_;
  std::string appFile_, currentAppFile_;
  bool native_;
  QPointer<TXDialog> current_, shown_;
  QPointer<TXDialog> answered_;  // the dialog whose answer went out last
  // The last dialog that gave an exit code, and the code (MACRO for an
  // action it handed over and stayed open).
  QPointer<TXDialog> lastCoded_;
  int32_t lastCode_ = kExitUndecided;
  // The action a dialog hands over while it stays open, until the step that
  // sends it returns: a re-send of that dialog is its outcome.
  struct HandingOver {
    QPointer<TXDialog> dialog;
    ActionKind kind = ActionKind::kOk;
    std::optional<std::string> answer;  // the re-send's answer field, once re-sent
  };
  std::optional<HandingOver> handingOver_;
  std::string shownKey_;
  std::vector<std::pair<std::string, QPointer<TXDialog>>> open_;
  std::vector<std::pair<std::string, QPointer<TXDialog>>> files_;
  QPointer<TReportForm> textReport_;
  QPointer<TIReportForm> htmlReport_;
  std::function<QWidget*()> optimisationWindow_;
  std::function<bool(QObject*)> answerCheck_;
  std::function<void(QObject*)> showing_;
  std::optional<bremox::widgets::WaitCursor> hourglass_;
};

}  // namespace bremox::control
