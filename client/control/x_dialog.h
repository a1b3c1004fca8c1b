// The window of one dialog of the running application: a child widget in the
// control's scroll area with its own caption bar. It asks the server for the
// dialog's description, applies the dialog's own record (bounds, caption,
// colour, flags), and ends through its exit code, which the dialog runner
// turns into the next reply.
#pragma once

#include <QFrame>
#include <QPointer>
#include <cstdint>
#include <string>

#include "client/control/server_link.h"

class QLabel;
class QToolButton;

namespace bremox::control {

// Exit codes of a dialog.
inline constexpr int32_t kExitUndecided = -666;
inline constexpr int32_t kExitOk = 0;
inline constexpr int32_t kExitBack = 1;
inline constexpr int32_t kExitExit = 2;
inline constexpr int32_t kExitAgainDefs = 3;
inline constexpr int32_t kExitAgainNoDefs = -3;
inline constexpr int32_t kExitValidate = 4;
inline constexpr int32_t kExitMacro = 5;
inline constexpr int32_t kExitStoredAction = 99;

// Dialog modes of the DIALOG request.
inline constexpr uint8_t kModeNormal = 1;
inline constexpr uint8_t kModeSingle = 2;
inline constexpr uint8_t kModeConstraint = 3;

class TXDialog : public QFrame {
  Q_OBJECT

 public:
  // Builds the window from the server's description; raises OleException or
  // ConversionError when the server or the description fails.
  TXDialog(QWidget* parent, bool nativeApp, const std::string& appFile,
           const std::string& askedItem, uint8_t mode, const std::string& dialogKey,
           const std::string& dialogName, ServerLink server);

  // A re-sent dialog with the refresh field: only the changed records.
  void RefreshControls();
  void RefreshCaption();

  // The exit check of the OK button. Without entry widgets every entry is
  // acceptable, so only the exit procedures can hold the dialog.
  bool CheckDialogExit();
  // The server's answer to the exit procedure (1 exit, 2 check again, 0 stay).
  void ExitProcAnswer(int32_t answer);
  // The user closes the window: EXIT after the close confirmation.
  bool ConfirmClose();

  int32_t exitCode() const { return exitCode_; }
  void setExitCode(int32_t code) { exitCode_ = code; }
  uint8_t mode() const { return mode_; }
  const std::string& key() const { return key_; }
  const std::string& name() const { return name_; }
  const std::string& caption() const { return caption_; }
  std::string& pendingAction() { return pendingAction_; }
  bool runItemProcedures() const { return runItemProcedures_; }
  void setRunItemProcedures(bool on) { runItemProcedures_ = on; }
  bool awaitingExitAnswer() const { return awaitingExitAnswer_; }
  bool showFlag() const { return showFlag_; }
  bool isOpen() const { return open_; }
  bool canExitProcedure() const { return canExitProcedure_; }
  bool oldConstraints() const { return oldConstraints_; }
  uint32_t colour() const { return colour_; }
  bool hasCaptionBar() const;
  void ClearFocusControl() {}

 signals:
  // The dialog closed or hands over an action (its exit code says which).
  void closed(TXDialog* dialog);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildDialogControls(std::string description, bool refresh);
  void ApplyDialogRecord(std::string& text, bool refresh);
  void PostClosed();
  bool FinishDialogExit(bool ok);

  ServerLink server_;
  std::string name_, key_, askedItem_, appFile_;
  std::string captionTemplate_, caption_, description_, pendingAction_;
  uint8_t mode_ = 0;
  bool native_ = false;
  int32_t exitCode_ = kExitUndecided;
  bool exiting_ = false, open_ = true, runItemProcedures_ = true, awaitingExitAnswer_ = false;
  bool showFlag_ = true, singleClosePosted_ = false, showMarkers_ = false;
  bool canExitProcedure_ = false, oldConstraints_ = false;
  uint32_t colour_ = 0;
  QLabel* captionLabel_ = nullptr;
  QToolButton* closeButton_ = nullptr;
  QWidget* captionBar_ = nullptr;
};

}  // namespace bremox::control
