// The run object: drives the consultation step by step. Each step calls the
// server's Run with the pending action and hands the stop to DispatchReply;
// when a window waits for the user the loop stops until the window hands
// its reply back. Steps are chained through queued calls (each Run starts
// from a fresh event), so the host stays responsive between them.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <string>

#include "client/control/base/server_link.h"

class QWidget;

namespace bremox::control {

class TRunDialog;
class TBOMForm;
class TXDebugForm;
class TOptimisationHandler;

inline constexpr int32_t kStateReady = 0;
inline constexpr int32_t kStatePaused = 1;
inline constexpr int32_t kStateBusy = 2;

// What one dispatch decided besides the next action.
struct DispatchOutcome {
  bool again = false;  // call Run again at once (DEBUG)
  // The stop opened no window and is answered OK: the next Run may follow
  // in the same step while the step is young (see setChainTime).
  bool windowless = false;
  bool pause = false;  // a PAUSE stop
  bool menu = false;   // a MENU stop
};

class TInference : public QObject {
  Q_OBJECT

 public:
  // `host` is the widget the run's windows are placed on. With
  // `restartFromSaved` the first reply is the saved configuration of the
  // application ("CUD:" and its first line), when there is one.
  TInference(QObject* parent, QWidget* host, const std::string& appFile, ServerLink server,
             bool restartFromSaved, bool debugMode);
  ~TInference() override;

  // One burst of steps; never throws (a failure is reported once and the
  // state stays as it was, so the next step continues).
  void RunLoop();

  // A step's stop: false ends the run.
  bool DispatchReply(DispatchOutcome& outcome, std::string& action, std::string& reply);

  // Stops that open no window are chained inside one step for this long
  // before the step yields to the host's events; zero yields after each.
  void setChainTime(std::chrono::milliseconds time) { chainTime_ = time; }

  int32_t state() const { return state_; }
  bool eventGuard() const { return eventGuard_; }
  void setEventGuard(bool on) { eventGuard_ = on; }
  const std::string& pauseText() const { return pauseText_; }
  std::string& pendingAction() { return pendingAction_; }
  const std::string& reply() const { return reply_; }
  bool notOK() const { return notOK_; }
  bool ended() const { return ended_; }
  bool nativeApp() const { return native_; }
  bool debugMode() const { return debugMode_; }
  // Why the run did not end well, for the control's LastError.
  const std::string& failure() const { return failure_; }
  TRunDialog* runner() const { return runner_; }
  // A window holds the run in a wait of its own (a menu command, the menu
  // window of a MENU stop): the host's Continue and DoMenu must not re-enter
  // Run meanwhile.
  bool waiting() const;
  TBOMForm* configurationWindow() const;
  // The debugger window of a debug-mode run (none before its first step).
  TXDebugForm* debugger() const;
  // The optimisation windows of this run (none before the first stop).
  TOptimisationHandler* optimisation() const { return optimiser_; }

  // The configuration window's server step: sends the request (after the
  // first step, the previous stop is dispatched first) and leaves the stop
  // in `reply`; false when the command's loop must stop.
  bool RunMenuRequest(bool firstStep, std::string& request, bool quit, bool& runEnded,
                      std::string& reply, std::string& title, bool debugSteps = false);

 public slots:
  // A window's reply (the former message 1025): the closed dialog's exit
  // code (EXIT marks the run not OK) and the action to send (engine text).
  void Resume(int exitCode, const std::string& action);

 signals:
  void stepDone();        // the control continues with the next step
  void runEnded();        // the run is over; the control fires OnDone
  void pauseRequested();  // the control fires OnPause with the State text

 private:
  void Step();
  // Fires OnPause (the host may answer with DoMenu from its handler); false
  // when the host's answer already ran the run on, so this step stops.
  bool FirePause();
  // The server's Run; the hourglass of a dialog's OK ends with it.
  int16_t RunStep(const std::string& action, std::string& reply);
  std::string ShellExecute(std::string& reply);
  // DISPCONFIG and DISPEXPOSED; `action` is empty when the window waits.
  // With `debugSteps` the debugger comes to the front in single-step mode at
  // each step of a menu command.
  void ShowConfiguration(const std::string& text, bool exposed, std::string& action,
                         bool debugSteps = false);
  // A MENU stop: true when the window now holds the run until it closes.
  bool ShowConfigurationMenu();
  void ConfigurationClosed(TBOMForm* form);
  // A SINGLESTEP stop in debug mode: shows it in the debugger window, which
  // holds the run until the user chooses Single Step or Run.
  std::string SingleStep(std::string& fields);
  TXDebugForm* EnsureDebugger();
  // An OPTIMISATION stop: the command number and its fields; gives the reply.
  std::string Optimisation(const std::string& command, std::string& fields);
  // A window's reply that belongs to a running menu command.
  bool ResumeConfiguration(const std::string& action);

  ServerLink server_;
  std::string appFile_, pendingAction_, reply_, pauseText_, failure_;
  int32_t state_ = kStateReady;
  uint64_t steps_ = 0;  // Step calls so far, to see a re-entry from OnPause
  bool eventGuard_ = false, menu_ = false, ended_ = false, notOK_ = false;
  bool native_ = false, debugMode_ = false, errorFlag_ = false;
  TRunDialog* runner_ = nullptr;
  QPointer<TBOMForm> bomForm_;
  QPointer<TXDebugForm> debugForm_;
  TOptimisationHandler* optimiser_ = nullptr;
  bool menuWindow_ = false;  // bomForm_ serves a MENU stop
  // Well under a frame, so the host stays responsive.
  std::chrono::milliseconds chainTime_{8};
};

}  // namespace bremox::control
