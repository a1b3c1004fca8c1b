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

// A DIALOG stop's fields.
struct TDialogStop {
  int32_t sequence = 0;
  std::string name, askedItem;
  uint8_t mode = 0;
  std::string singleItem, answer, refresh;
  // The key the runner lists the dialog under.
  std::string key() const { return name + std::to_string(sequence); }
};

// What a stop put on screen: the window that now answers it, or, where no
// window waits, the action to send at once.
struct TShownStop {
  QObject* window = nullptr;
  std::optional<TAction> action;
};

class TRunDialog : public QObject {
  Q_OBJECT

 public:
  // `host` is the widget that dialogs and report windows are placed on;
  // `replies` hears every dialog's replies (the run).
  TRunDialog(QObject* parent, QWidget* host, ServerLink server, const std::string& appFile,
             bool nativeApp, TXDialog::ReplyHandler replies);
  ~TRunDialog() override;

  // The window of a DIALOG stop: the listed dialog under the stop's key, read
  // again, or a new one, not shown yet (its first show may hand over an
  // action, which the run must take from it). `lastExit` is the dialog that
  // last gave an exit code, and the code: a dialog re-sent after it forgets
  // what the code ends.
  TXDialog* OpenRunDialog(const TDialogStop& stop, const TXDialog* lastExit, TDialogExit lastCode);
  // A dialog answering its own VALIDATE goes on as the current one, unshown.
  void KeepCurrent(TXDialog* dialog) { current_ = dialog; }
  // Puts the opened dialog on screen (its first show hands over what it must).
  void ShowRunDialog(TXDialog* dialog);
  // The shown dialog answers the stop: the one window on screen.
  void DialogOnScreen(TXDialog* dialog);
  // A REPORT stop that is shown: the window that now answers the stop, or the
  // action to send at once (no report, or one that closes at once).
  TShownStop ShowReport(const std::string& name);
  void CloseCurrentDialog();
  // The run is given up: every window of it leaves the screen.
  void HideWindows();
  // A dialog gave its exit: it is no longer listed; after OK the hourglass
  // shows until the engine answers.
  void DialogExited(TXDialog* dialog, bool ok);
  // The engine refused the answer `dialog` gave: it is the person's again,
  // listed and shown as before.
  void TakeBackAnswer(TXDialog* dialog);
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

 private:
  void PruneDialogs(const TXDialog* lastExit, TDialogExit lastCode);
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
  std::string shownKey_;
  // The shown window goes when it leaves the screen: a SINGLE dialog the
  // engine sends again under its key is built anew.
  bool shownGoes_ = false;
  std::vector<std::pair<std::string, QPointer<TXDialog>>> open_;
  std::vector<std::pair<std::string, QPointer<TXDialog>>> files_;
  QPointer<TReportForm> textReport_;
  QPointer<TIReportForm> htmlReport_;
  std::function<QWidget*()> optimisationWindow_;
  TXDialog::ReplyHandler replyHandler_;
  std::optional<bremox::widgets::WaitCursor> hourglass_;
};

}  // namespace bremox::control
