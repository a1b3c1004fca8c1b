// The run object's side of its windows that hold the run: the configuration
// window (opened for a configuration or menu stop, the server steps of its
// menu commands, its closing) and the debugger window of single steps.
#include <QAction>

#include "client/control/base/client_action.h"
#include "client/control/run/inference.h"
#include "client/control/run/optimisation_handler.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/bom_form.h"
#include "client/control/windows/optimisation_form.h"
#include "client/control/windows/x_debug_form.h"
#include "client/widgets/reply_fields.h"

namespace bremox::control {

namespace {
// The configuration window's menu step hears in its reply that a window
// of the run holds the command.
}  // namespace

void TInference::Abandon() {
  if (abandoned()) return;
  Enter(RunPhase::kAbandoned);
  runner_->HideWindows();
  if (bomForm_) bomForm_->hide();
  if (debugForm_) debugForm_->hide();
  if (optimiser_)
    if (QWidget* w = optimiser_->visibleWindow()) w->hide();
  if (depth_ == 0) deleteLater();
}

bool TInference::waiting() const {
  return (bomForm_ && (phase_ == RunPhase::kMenuWindow || bomForm_->menuRunning())) ||
         (debugForm_ && debugForm_->waiting()) || (optimiser_ && optimiser_->keptOpen());
}

std::optional<std::string> TInference::Optimisation(const std::string& command,
                                                    std::string& fields) {
  if (!optimiser_) {
    optimiser_ = new TOptimisationHandler(this, runner_->host(), server_);
    runner_->SetOptimisationWindow([this]() -> QWidget* { return optimiser_->visibleWindow(); });
    // A kept-open window's OK goes on with the run (message 1030).
    connect(
        optimiser_, &TOptimisationHandler::closed, this,
        [this] { Answer(optimiser_, TDialogExit::kOk, WriteAction(TAction::Ok())); },
        Qt::QueuedConnection);
  }
  const int32_t number = command.empty() ? 0 : bremox::widgets::ParseStandardInt(command);
  return optimiser_->HandleOptimisation(number, fields);
}

TXDebugForm* TInference::debugger() const {
  return debugForm_;
}

TXDebugForm* TInference::EnsureDebugger() {
  if (!debugForm_) {
    debugForm_ = new TXDebugForm(runner_->host(), server_);
    debugForm_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    debugForm_->onTopButton()->setChecked(true);
    connect(this, &QObject::destroyed, debugForm_.data(), &QObject::deleteLater);
    connect(
        debugForm_.data(), &TXDebugForm::stepChosen, this,
        [this] { Answer(debugForm_, TDialogExit::kOk, WriteAction(debugForm_->StepAction())); },
        Qt::QueuedConnection);
  }
  return debugForm_;
}

void TInference::SingleStep(std::string& fields) {
  using bremox::widgets::ReadReplyString;
  EnsureDebugger();
  std::string task = ReadReplyString(fields), attribute = ReadReplyString(fields);
  std::string object = ReadReplyString(fields), line = ReadReplyString(fields);
  debugForm_->SetTask(task);
  debugForm_->SetAttribute(attribute);
  debugForm_->SetObject(object);
  debugForm_->SetProcedureLine(line);
  debugForm_->RefreshWatches();
  debugForm_->WaitForStep();
}

TBOMForm* TInference::configurationWindow() const {
  return bomForm_;
}

bool TInference::ResumeConfiguration(const std::string& action) {
  if (!bomForm_ || !bomForm_->waitingForDialog()) return false;
  // The configuration window holds the run while its command goes on.
  AwaitAnswerFrom(bomForm_);
  bomForm_->ResumeMenu(action);
  return true;
}

void TInference::ShowConfiguration(const std::string& text, bool exposed, std::string& action,
                                   bool debugSteps) {
  std::string description;
  server_.GetSystemItem("APP_DESC", description);
  if (bomForm_) bomForm_->deleteLater();
  auto* form = new TBOMForm(
      runner_->host(), server_, text, description,
      [this, debugSteps](bool first, std::string& request, bool quit, bool& runEnded,
                         std::optional<std::string>& reply, std::string& title) {
        return RunMenuRequest(first, request, quit, runEnded, reply, title, debugSteps);
      },
      // Menu commands wait while this run optimises.
      [this] { return optimiser_ && optimiser_->optimising(); });
  if (!form->isOpen()) {
    // GetRuntimeMenu failed: the window closed at once.
    action = WriteAction(TAction::Ok());
    form->deleteLater();
    return;
  }
  if (exposed) form->setWindowTitle("Exposed");
  bomForm_ = form;
  // A window that replaces the menu window no longer holds the run for it.
  if (phase_ == RunPhase::kMenuWindow) Enter(RunPhase::kStepping);
  connect(form, &TBOMForm::closed, this, &TInference::ConfigurationClosed, Qt::QueuedConnection);
  // The window goes with the run (a new application, a restart).
  connect(this, &QObject::destroyed, form, &QObject::deleteLater);
  form->ShowConfiguration();
  action.clear();
}

bool TInference::ShowConfigurationMenu() {
  std::string action;
  ShowConfiguration(reply_, false, action, debugMode_);
  if (!bomForm_ || !action.empty()) return false;
  Enter(RunPhase::kMenuWindow);
  return true;
}

void TInference::ConfigurationClosed(TBOMForm* form) {
  if (!form || abandoned()) return;
  std::string reply = form->reply();
  const bool ended = form->runEnded();
  form->deleteLater();
  const bool menu = form == bomForm_ && phase_ == RunPhase::kMenuWindow;
  if (form == bomForm_) bomForm_ = nullptr;
  if (menu || ended) {
    // The menu window's reply is the run's last; a menu command that ran the
    // application to its end ends the run as well.
    pendingAction_ = menu ? reply : std::string();
    Finish();
    return;
  }
  // Only the stop the window shows takes its reply: one that has passed (the
  // host answered it) has another window, which answers for itself.
  Answer(form, TDialogExit::kOk, reply.empty() ? WriteAction(TAction::Ok()) : reply);
}

void TInference::DropPassedConfiguration() {
  // A configuration window of a stop (not the menu window, nor one whose
  // command is under way) leaves the screen when its stop is answered
  // otherwise; its closing then answers nothing.
  if (!bomForm_ || phase_ == RunPhase::kMenuWindow || bomForm_->menuRunning() ||
      answerer_ != bomForm_.data())
    return;
  TBOMForm* form = std::exchange(bomForm_, nullptr);
  disconnect(form, &TBOMForm::closed, this, nullptr);
  form->hide();
  form->deleteLater();
}

bool TInference::RunMenuRequest(bool firstStep, std::string& request, bool quit, bool& runEnded,
                                std::optional<std::string>& reply, std::string& title,
                                bool debugSteps) {
  if (abandoned()) return false;
  StepScope scope(*this);
  bool stopped = false, waits = false;
  runEnded = false;
  // A debug run's menu command is followed step by step.
  if (debugSteps) EnsureDebugger()->ShowInStepMode();
  // After a step that waited for a dialog, its answer is the request.
  if (!firstStep && reply) {
    DispatchOutcome outcome;
    std::string action;
    std::string stop = request;
    const bool goesOn = DispatchReply(outcome, action, stop);
    Record(outcome);
    if (!goesOn) {
      stopped = true;
      runEnded = true;
    }
    if (outcome.menu) stopped = true;
    waits = goesOn && outcome.waits;
    request = action;
  }
  // No window of the command's stops waits (its MENU reply ends the command):
  // the window whose command this is answers its own stop again when it closes.
  if (!waits && !runEnded && bomForm_) answerer_ = bomForm_.data();
  if (stopped || waits) {
    if (waits) reply.reset();
    return !stopped;
  }
  if (!reply) reply.emplace();
  int16_t status = RunStep(request, *reply);
  while (*reply == "WATCHDOG") status = server_.Run(WriteAction(TAction::Ok()), *reply);
  if (quit && status != 0) title = "Untitled";
  return true;
}

}  // namespace bremox::control
