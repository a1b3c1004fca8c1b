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
#include <optional>
#include <string>

#include "client/control/base/server_link.h"
#include "client/control/dialog/x_dialog.h"

class QWidget;

namespace bremox::control {

class TRunDialog;
struct TDialogStop;
class TBOMForm;
class TXDebugForm;
class TOptimisationHandler;

inline constexpr int32_t kStateReady = 0;
inline constexpr int32_t kStatePaused = 1;
inline constexpr int32_t kStateBusy = 2;

// Where the run is: the one value every step, answer and window consults.
enum class RunPhase {
  kReady,           // created; no step yet
  kStepping,        // a Run call and the dispatch of its stop are under way
  kAwaitingAnswer,  // a window shows the engine's stop and waits for its answer
  kPaused,          // the host has the run in its OnPause handler
  kMenuWindow,      // the menu window of a MENU stop holds the run until it closes
  kEnded,           // over
  kAbandoned,       // given up by the control: nothing more goes to the engine or the host
};

// What one dispatch decided besides the next action.
struct DispatchOutcome {
  bool again = false;  // call Run again at once (DEBUG)
  // The stop opened no window and is answered OK: the next Run may follow
  // in the same step while the step is young (see setChainTime).
  bool windowless = false;
  bool pause = false;  // a PAUSE stop
  bool menu = false;   // a MENU stop
  bool waits = false;  // a window shows the stop and waits for its answer
  bool ends = false;   // the run is over (END, or a verb the client does not know)
  // What the stop says of how the run goes: an ERROR (the run goes on), an
  // end without success or a verb the client does not know.
  std::optional<std::string> failure;
};

// The failure an "END,0" stop gives when no error was said on the way; the
// client's last reply follows it.
inline constexpr char kEndedWithoutSuccess[] = "The application ended without success";

class TInference : public QObject {
  Q_OBJECT

 public:
  // `host` is the widget the run's windows are placed on. With
  // `restartFromSaved` the first reply is the saved configuration of the
  // application ("CUD:" and its first line), when there is one.
  TInference(QObject* parent, QWidget* host, const std::string& appFile, ServerLink server,
             bool restartFromSaved, bool debugMode);
  ~TInference() override;

  // One burst of steps; never throws. A failure is told once: an answer the
  // engine refused goes back to the dialog that gave it, anything else ends
  // the run not OK (StepFailed).
  void RunLoop();

  // The control lets go of the run (a new application, an unload, the end):
  // its windows leave the screen, nothing more goes to the engine or the
  // host, and the object deletes itself once no frame of its own is on the
  // stack, since a host may let go of it from inside a handler the run called.
  void Abandon();
  bool abandoned() const { return phase_ == RunPhase::kAbandoned; }

  // Stops that open no window are chained inside one step for this long
  // before the step yields to the host's events; zero yields after each.
  void setChainTime(std::chrono::milliseconds time) { chainTime_ = time; }

  RunPhase phase() const { return phase_; }
  bool awaitingAnswer() const { return phase_ == RunPhase::kAwaitingAnswer; }
  // The window whose answer the current stop waits for; none between stops.
  QObject* answerer() const { return answerer_; }
  // The State of the control: ready before the first step, paused while the
  // host has the run, busy from the first step on.
  int32_t state() const {
    return phase_ == RunPhase::kReady    ? kStateReady
           : phase_ == RunPhase::kPaused ? kStatePaused
                                         : kStateBusy;
  }
  bool eventGuard() const { return eventGuard_; }
  void setEventGuard(bool on) { eventGuard_ = on; }
  const std::string& pauseText() const { return pauseText_; }
  const std::string& pendingAction() const { return pendingAction_; }
  // The host answers the current stop itself (DoMenu, Continue after a
  // pause): whatever window showed it has no answer to give any more.
  void HostAnswer(const std::string& action);
  const std::string& reply() const { return reply_; }
  bool notOK() const { return failure_.has_value(); }
  bool nativeApp() const { return native_; }
  bool debugMode() const { return debugMode_; }
  // Why the run did not end well, for the control's LastError.
  std::string failure() const { return failure_.value_or(std::string()); }
  TRunDialog* runner() const { return runner_; }
  // A window holds the run in a wait of its own (a menu command, the menu
  // window of a MENU stop): the host's Continue and DoMenu must not re-enter
  // Run meanwhile.
  bool waiting() const;
  // A stop is being shown: its window or box is up inside the step that
  // dispatches it (a MESSAGE, an ERROR, a DEBUG box). The host's Continue
  // and DoMenu must not re-enter Run meanwhile: the stop is not answered yet.
  bool showingStop() const { return showing_ > 0; }
  TBOMForm* configurationWindow() const;
  // The debugger window of a debug-mode run (none before its first step).
  TXDebugForm* debugger() const;
  // The optimisation windows of this run (none before the first stop).
  TOptimisationHandler* optimisation() const { return optimiser_; }

  // The configuration window's server step: sends the request (after the
  // first step, the previous stop is dispatched first) and leaves the stop
  // in `reply`, or none while a window it opened waits; false when the
  // command's loop must stop.
  bool RunMenuRequest(bool firstStep, std::string& request, bool quit, bool& runEnded,
                      std::optional<std::string>& reply, std::string& title,
                      bool debugSteps = false);

  // A dialog's reply to the stop it shows. An exit goes on from a fresh
  // event; an action that keeps the dialog open is sent at once, and what
  // came of it is the outcome (the dialog's next event, an OK after a typed
  // value, then follows the server's answer). A reply from a dialog whose
  // stop has passed answers nothing: the dialog takes answers again.
  TDialogReplyOutcome DialogReply(TXDialog& dialog, const TDialogReply& reply);

 public slots:
  // A window's reply to the stop it shows (the former message 1025): the
  // closed dialog's exit code (EXIT marks the run not OK) and the action to
  // send (engine text). An answer from any window but the one the current
  // stop waits for is for a stop that has passed: it is dropped, false.
  bool Answer(QObject* window, TDialogExit exit, const std::string& action);

 signals:
  void stepDone();        // the control continues with the next step
  void runEnded();        // the run is over; the control fires OnDone
  void pauseRequested();  // the control fires OnPause with the State text

 private:
  // Counts the run's own frames on the stack, so that Abandon never frees
  // the object under them; the last one out deletes an abandoned run.
  class StepScope {
   public:
    explicit StepScope(TInference& run);
    ~StepScope();
    StepScope(const StepScope&) = delete;
    StepScope& operator=(const StepScope&) = delete;

   private:
    TInference& run_;
  };

  // The current stop waits for `window`'s answer: a window waits (nullopt).
  std::optional<std::string> AwaitAnswerFrom(QObject* window);
  // The one way the phase changes: an abandoned run stays abandoned.
  void Enter(RunPhase phase);
  bool over() const { return phase_ == RunPhase::kEnded || phase_ == RunPhase::kAbandoned; }
  bool TakesAnswerFrom(QObject* window) const;
  // The current stop has its answer: no window answers it any more.
  void StopAnswered();
  // Goes on with the action the stop's window or its server step gave.
  void Resume(TDialogExit exit, const std::string& action);
  // `refused` tells whether a failure was the engine refusing the answer.
  void Step(bool& refused);
  // The one way a run ends: the phase, why it did not end well (`failed`,
  // `why`; an ERROR stop on the way counts as well) and runEnded, once.
  void Finish(bool failed = false, const std::string& why = {});
  // A step failed: the engine refused the answer (`refused`), or its stop
  // could not be shown. A refused answer goes back to the window that gave
  // it, so the person can answer again or leave; otherwise, and when the
  // refused answer was EXIT, the run ends not OK, never left hanging.
  void StepFailed(const std::string& why, bool refused);
  // Fires OnPause (the host may answer with DoMenu from its handler); false
  // when the host's answer already ran the run on, so this step stops.
  bool FirePause();
  // The server's Run; the hourglass of a dialog's OK ends with it. A Run
  // that throws sets `refused`: the engine refused the answer.
  int16_t RunStep(const std::string& action, std::string& reply, bool* refused = nullptr);
  // A step's stop: false ends the run. `action` is the step's action, which
  // a stop's window may have given already (a first show's hand-over).
  bool DispatchReply(DispatchOutcome& outcome, std::string& action, std::string& reply);
  // The run takes what a stop said of how it goes.
  void Record(const DispatchOutcome& outcome);

  // The readers of the stops, one a verb: each gives
  // the action to send, or none when a window now waits for the person.
  struct Stop {
    const std::string& verb;
    std::string& fields;  // what follows the verb
    DispatchOutcome& outcome;
    const std::string& action;  // the step's action so far
  };
  using StopReader = std::optional<std::string> (TInference::*)(Stop&);
  static StopReader ReaderOf(const std::string& verb);
  std::optional<std::string> DialogStop(Stop& stop);
  std::optional<std::string> WindowlessStop(Stop& stop);
  std::optional<std::string> MessageStop(Stop& stop);
  std::optional<std::string> OptimisationStop(Stop& stop);
  std::optional<std::string> EndStop(Stop& stop);
  std::optional<std::string> ShellExecStop(Stop& stop);
  std::optional<std::string> ReportStop(Stop& stop);
  std::optional<std::string> MousePointerStop(Stop& stop);
  std::optional<std::string> ConfigurationStop(Stop& stop);
  std::optional<std::string> DebugStop(Stop& stop);
  std::optional<std::string> FocusStop(Stop& stop);
  std::optional<std::string> ErrorStop(Stop& stop);
  std::optional<std::string> MenuStop(Stop& stop);
  std::optional<std::string> SingleStepStop(Stop& stop);
  std::optional<std::string> HelpStop(Stop& stop);
  std::optional<std::string> FileSelectStop(Stop& stop);
  std::optional<std::string> PauseStop(Stop& stop);
  std::optional<std::string> UnknownStop(Stop& stop);
  // The dialog of a DIALOG stop: its window waits, or the action its first
  // show led to goes out.
  std::optional<std::string> ShowDialog(const TDialogStop& stop, const std::string& action);

  std::optional<std::string> ShellExecute(std::string& reply);
  // DISPCONFIG and DISPEXPOSED; `action` is empty when the window waits.
  // With `debugSteps` the debugger comes to the front in single-step mode at
  // each step of a menu command.
  void ShowConfiguration(const std::string& text, bool exposed, std::string& action,
                         bool debugSteps = false);
  // A MENU stop: true when the window now holds the run until it closes.
  bool ShowConfigurationMenu();
  void ConfigurationClosed(TBOMForm* form);
  // The host answered the stop a configuration window shows: the window goes.
  void DropPassedConfiguration();
  // A SINGLESTEP stop in debug mode: shows it in the debugger window, which
  // holds the run until the user chooses Single Step or Run.
  void SingleStep(std::string& fields);
  TXDebugForm* EnsureDebugger();
  // An OPTIMISATION stop: the command number and its fields; gives the
  // reply, none while a kept-open window holds the run.
  std::optional<std::string> Optimisation(const std::string& command, std::string& fields);
  // A window's reply that belongs to a running menu command.
  bool ResumeConfiguration(const std::string& action);

  ServerLink server_;
  std::string appFile_, pendingAction_, reply_, pauseText_;
  // The run did not end well, and why (empty: no why, as after EXIT).
  std::optional<std::string> failure_;
  RunPhase phase_ = RunPhase::kReady;
  QPointer<QObject> answerer_;
  uint64_t steps_ = 0;  // Step calls so far, to see a re-entry from OnPause
  bool eventGuard_ = false;
  bool native_ = false, debugMode_ = false;
  int depth_ = 0;    // StepScope frames
  int showing_ = 0;  // stops being dispatched (a reader's box may be up)
  // The dialog whose answer went out last, for the engine's refusal.
  QPointer<TXDialog> answered_;
  // The last dialog that gave an exit code, and the code (MACRO for an
  // action it handed over and stayed open): a re-send of it forgets what
  // the code ends.
  QPointer<TXDialog> lastExit_;
  TDialogExit lastCode_ = TDialogExit::kUndecided;
  // The action a dialog hands over while it stays open, until the step that
  // sends it returns: a re-send of that dialog is its outcome.
  struct HandingOver {
    QPointer<TXDialog> dialog;
    ActionKind kind = ActionKind::kOk;
    std::optional<std::string> answer;  // the re-send's answer field, once re-sent
  };
  std::optional<HandingOver> handingOver_;
  TRunDialog* runner_ = nullptr;
  QPointer<TBOMForm> bomForm_;
  QPointer<TXDebugForm> debugForm_;
  // The dialog's control that had the focus when a single step disabled the
  // dialog: it has it again when the dialog waits for the person again.
  QPointer<QWidget> dialogFocus_;
  TOptimisationHandler* optimiser_ = nullptr;
  // Well under a frame, so the host stays responsive.
  std::chrono::milliseconds chainTime_{8};
};

}  // namespace bremox::control
