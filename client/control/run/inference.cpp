#include "client/control/run/inference.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QWidget>
#include <utility>

#include "client/control/base/client_action.h"
#include "client/control/base/sav_file.h"
#include "client/control/base/services.h"
#include "client/control/base/string_routines.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/optimisation_handler.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/bom_form.h"
#include "client/control/windows/report_forms.h"
#include "client/control/windows/x_debug_form.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "platform/paths.h"
#include "platform/processes.h"

namespace bremox::control {

namespace kp = kq::platform;
using bremox::widgets::ReadReplyString;
using bremox::widgets::ToQString;

namespace {
// The system's code for a file that cannot be found or started.
constexpr char kShellFileNotFound[] = "2";
}  // namespace

TInference::TInference(QObject* parent, QWidget* host, const std::string& appFile,
                       ServerLink server, bool restartFromSaved, bool debugMode)
    : QObject(parent), server_(std::move(server)), appFile_(appFile), debugMode_(debugMode) {
  std::string appType;
  if (server_.GetSystemItem("APP_TYPE", appType) == 0) native_ = UpperText(appType) == "KORVANE";
  runner_ = new TRunDialog(
      this, host, server_, appFile_, native_,
      [this](TXDialog& dialog, const TDialogReply& reply) { return DialogReply(dialog, reply); });
  std::string line, problem;
  if (restartFromSaved && ReadSavFirstLine(appFile_, line, &problem)) {
    pendingAction_ = "CUD:" + line;
  } else if (!problem.empty()) {
    // Said as the engine says it of a line it does not apply.
    std::string title;
    server_.GetSystemItem("APP_DESC", title);
    ShowMessage("The saved configuration was not used: " + problem +
                    ". The consultation starts without it.",
                title, kp::MB_OK | MB_ICONWARNING);
  }
}

TInference::~TInference() = default;

TInference::StepScope::StepScope(TInference& run) : run_(run) {
  ++run_.depth_;
}

TInference::StepScope::~StepScope() {
  if (--run_.depth_ == 0 && run_.abandoned()) run_.deleteLater();
}

void TInference::Enter(RunPhase phase) {
  if (phase_ != RunPhase::kAbandoned) phase_ = phase;
}

std::optional<std::string> TInference::AwaitAnswerFrom(QObject* window) {
  answerer_ = window;
  // The debugger took the keyboard for the step; the window that waits now
  // takes it back, on the control the person left, so that their next keys
  // answer that window rather than press a button of the debugger.
  auto* shown = qobject_cast<QWidget*>(window);
  if (debugForm_ && shown && shown != debugForm_ && shown->isVisible()) {
    QWidget* left = std::exchange(dialogFocus_, nullptr);
    if (left && shown->isAncestorOf(left) && left->isEnabled() && left->isVisible())
      left->setFocus(Qt::OtherFocusReason);
    if (QApplication::activeWindow() == debugForm_) shown->activateWindow();
  }
  // A window of a menu command answers it; the menu window keeps the run.
  if (phase_ != RunPhase::kMenuWindow) Enter(RunPhase::kAwaitingAnswer);
  return std::nullopt;
}

bool TInference::TakesAnswerFrom(QObject* window) const {
  // While the stop's window is being shown the step is still under way; what
  // its first show hands over answers the stop as well.
  return !abandoned() && window && window == answerer_ &&
         (phase_ == RunPhase::kAwaitingAnswer || phase_ == RunPhase::kStepping ||
          phase_ == RunPhase::kMenuWindow);
}

bool TInference::Answer(QObject* window, TDialogExit exit, const std::string& action) {
  if (!TakesAnswerFrom(window)) return false;
  Resume(exit, action);
  return true;
}

namespace {

// The action an exit sends.
TAction ActionOf(TDialogExit exit) {
  switch (exit) {
    case TDialogExit::kBack:
      return TAction::Back();
    case TDialogExit::kExit:
      return TAction::Exit();
    case TDialogExit::kAgainDefs:
      return TAction::AgainDefs();
    case TDialogExit::kAgainNoDefs:
      return TAction::AgainNoDefs();
    case TDialogExit::kValidate:
      return TAction::Validate();
    default:
      return TAction::Ok();
  }
}

}  // namespace

TDialogReplyOutcome TInference::DialogReply(TXDialog& dialog, const TDialogReply& reply) {
  if (!TakesAnswerFrom(&dialog)) {
    // The stop this dialog showed has passed (the engine answered its change
    // with another window, or the host answered it): what it gives now
    // answers nothing, and it takes answers again when it is shown again.
    dialog.TakeBackExit(false);
    return {false, {}, true};
  }
  // What a widget still holds back goes out ahead of the answer.
  dialog.SendHeldChanges();
  answered_ = &dialog;
  lastExit_ = &dialog;
  QPointer<TXDialog> self = &dialog;
  if (const auto* exit = std::get_if<TDialogExit>(&reply)) {
    const TDialogExit code = lastCode_ = *exit;
    const std::string text = WriteAction(ActionOf(code));
    runner_->DialogExited(&dialog, code == TDialogExit::kOk);
    // The next step starts from a fresh event, when the stop still waits
    // for this dialog then.
    QMetaObject::invokeMethod(
        this, [this, self, code, text] { Answer(self, code, text); }, Qt::QueuedConnection);
    return {};
  }
  // A hand-over counts as a macro's exit, which keeps the dialog listed for
  // the server's re-send.
  const std::optional<TAction>& action = std::get<TDialogHandOver>(reply).action;
  lastCode_ = TDialogExit::kMacro;
  // The action goes out at once, so that the dialog's next event finds the
  // server's answer. A hand-over from a window the step it starts shows (a
  // first show's VALIDATE) nests.
  std::optional<HandingOver> outer = std::exchange(
      handingOver_, HandingOver{self, action ? action->kind : ActionKind::kDialogEvent, {}});
  // What the held changes sent may have moved the stop on already.
  Answer(self, TDialogExit::kMacro, action ? WriteAction(*action) : std::string());
  TDialogReplyOutcome outcome;
  if (handingOver_ && handingOver_->answer && self && TakesAnswerFrom(self)) {
    outcome.resent = true;
    outcome.answer = *handingOver_->answer;
  }
  handingOver_ = std::move(outer);
  return outcome;
}

void TInference::StopAnswered() {
  answerer_ = nullptr;
  if (phase_ == RunPhase::kAwaitingAnswer) Enter(RunPhase::kStepping);
}

void TInference::HostAnswer(const std::string& action) {
  if (over() || phase_ == RunPhase::kMenuWindow) return;
  // A change the dialog on screen holds back goes out ahead of the answer,
  // never after it.
  if (phase_ == RunPhase::kAwaitingAnswer) runner_->SendHeldChanges();
  DropPassedConfiguration();
  pendingAction_ = action;
  StopAnswered();
}

void TInference::Resume(TDialogExit exit, const std::string& action) {
  if (abandoned()) return;
  StepScope scope(*this);
  StopAnswered();
  if (exit == TDialogExit::kExit && !failure_) failure_.emplace();
  if (ResumeConfiguration(action)) return;
  if (!action.empty()) pendingAction_ = action;
  RunLoop();
}

void TInference::RunLoop() {
  // An ended run takes no more steps: a Run after the end would start the
  // consultation again.
  if (over()) return;
  StepScope scope(*this);
  std::string why;
  bool refused = false;  // the Run call failed
  if (!GuardServerCall([&] { Step(refused); }, &why) && !abandoned()) StepFailed(why, refused);
}

void TInference::StepFailed(const std::string& why, bool refused) {
  if (refused && pendingAction_ != WriteAction(TAction::Exit())) {
    if (TXDialog* dialog = std::exchange(answered_, nullptr)) {
      runner_->TakeBackAnswer(dialog);
      answerer_ = dialog;
      Enter(RunPhase::kAwaitingAnswer);
      return;
    }
  }
  runner_->HideWindows();
  Finish(true, why);
}

void TInference::Finish(bool failed, const std::string& why) {
  if (over()) return;
  if (failed) failure_ = why;
  answerer_ = nullptr;
  Enter(RunPhase::kEnded);
  emit runEnded();
}

void TInference::Record(const DispatchOutcome& outcome) {
  if (outcome.failure) failure_ = *outcome.failure;
}

void TInference::Step(bool& refused) {
  ++steps_;
  if (phase_ == RunPhase::kPaused && !pauseText_.empty()) {
    // The host answered from inside its OnPause handler.
    std::string value;
    server_.GetValue(pauseText_, value);
    if (value.empty()) {
      // The pause stop was consumed; what its text dispatches to is not the
      // run's outcome (a pause item's name reads as an unknown verb).
      DispatchOutcome ignored;
      std::string action = pendingAction_;
      std::string reply = reply_;
      DispatchReply(ignored, action, reply);
    }
    pauseText_.clear();
  }
  // A window waits for the person: only its answer goes on.
  if (phase_ == RunPhase::kAwaitingAnswer || phase_ == RunPhase::kMenuWindow) return;
  Enter(RunPhase::kStepping);
  bool ended = false;
  DispatchOutcome outcome;
  QElapsedTimer clock;
  clock.start();
  do {
    outcome = DispatchOutcome{};
    RunStep(pendingAction_, reply_, &refused);
    // A window the stop opened may have let the host give up the run.
    const bool goesOn = DispatchReply(outcome, pendingAction_, reply_);
    Record(outcome);
    if (!goesOn || abandoned()) ended = true;
  } while (!ended &&
           (outcome.again || (outcome.windowless && clock.elapsed() < chainTime_.count())));
  if (abandoned()) return;
  if (!ended && outcome.waits) Enter(RunPhase::kAwaitingAnswer);
  if (!ended && outcome.menu) {
    // The menu window holds the run; its closing ends it.
    if (ShowConfigurationMenu()) return;
    pendingAction_.clear();
    ended = true;
  }
  if (!ended && outcome.pause) {
    pauseText_ = reply_;
    pendingAction_ = WriteAction(TAction::Ok());
    if (!FirePause()) return;
  }
  if (std::optional<TAction> suspend = ReadAction(pendingAction_);
      suspend && suspend->kind == ActionKind::kSuspend) {
    pauseText_ = suspend->text;
    if (!FirePause()) return;
  }
  if (ended) {
    Finish();
  } else if (phase_ != RunPhase::kAwaitingAnswer) {
    emit stepDone();
  }
}

int16_t TInference::RunStep(const std::string& action, std::string& reply, bool* refused) {
  int16_t status = 0;
  if (refused) *refused = false;
  try {
    status = server_.Run(action, reply);
  } catch (...) {
    if (refused) *refused = true;
    runner_->EndHourglass();
    throw;
  }
  // The engine took the last answer a dialog gave.
  answered_ = nullptr;
  runner_->EndHourglass();
  return status;
}

bool TInference::FirePause() {
  const uint64_t before = steps_;
  Enter(RunPhase::kPaused);
  eventGuard_ = true;
  // The host has the run in its handler, whatever stop's window is being
  // shown around this step (a dialog's first show that ran on to a pause).
  const int showing = std::exchange(showing_, 0);
  emit pauseRequested();
  showing_ += showing;
  // A host that loaded another application from its handler has let go of
  // this run: nothing of it goes on.
  if (abandoned()) return false;
  eventGuard_ = false;
  // A host that answered from its handler has run on; otherwise the step goes on.
  if (phase_ == RunPhase::kPaused) Enter(RunPhase::kStepping);
  // A host that answered with DoMenu from its handler has run the next steps
  // already; this step must not end the run or chain a step a second time.
  return steps_ == before;
}

TInference::StopReader TInference::ReaderOf(const std::string& verb) {
  // The verbs of the engine's stops and who reads each.
  static constexpr struct {
    const char* verb;
    StopReader reader;
  } kReaders[] = {
      {"DIALOG", &TInference::DialogStop},
      {"DIALOGEND", &TInference::WindowlessStop},
      {"WATCHDOG", &TInference::WindowlessStop},
      {"DONEMENUIO", &TInference::WindowlessStop},
      {"DEFMENUIO", &TInference::WindowlessStop},
      {"MESSAGE", &TInference::MessageStop},
      {"OPTIMISATION", &TInference::OptimisationStop},
      {"END", &TInference::EndStop},
      {"SHELLEXEC", &TInference::ShellExecStop},
      {"REPORT", &TInference::ReportStop},
      {"SETMOUSEPOINTER", &TInference::MousePointerStop},
      {"DISPCONFIG", &TInference::ConfigurationStop},
      {"DISPEXPOSED", &TInference::ConfigurationStop},
      {"DEBUG", &TInference::DebugStop},
      {"SETFOCUS", &TInference::FocusStop},
      {"ERROR", &TInference::ErrorStop},
      {"MENU", &TInference::MenuStop},
      {"SINGLESTEP", &TInference::SingleStepStop},
      {"HELP", &TInference::HelpStop},
      {"FSELECT", &TInference::FileSelectStop},
      {"PAUSE", &TInference::PauseStop},
  };
  for (const auto& r : kReaders)
    if (verb == r.verb) return r.reader;
  return &TInference::UnknownStop;
}

bool TInference::DispatchReply(DispatchOutcome& outcome, std::string& action, std::string& reply) {
  outcome = DispatchOutcome{};
  const std::string verb = UpperText(NextToken(reply, ','));
  action.clear();
  // A new stop: no window of an earlier one answers any more.
  answerer_ = nullptr;
  runner_->HideReports();
  Stop stop{verb, reply, outcome, action};
  // Counted while the stop's reader runs: a box it shows waits inside this step.
  struct Showing {
    int& count;
    explicit Showing(int& c) : count(++c) {}
    ~Showing() { --count; }
    Showing(const Showing&) = delete;
    Showing& operator=(const Showing&) = delete;
  } showing(showing_);
  std::optional<std::string> next = (this->*ReaderOf(verb))(stop);
  // A stop that ends the run says so by its reader's outcome.
  if (outcome.ends) return false;
  outcome.waits = !next;
  action = next.value_or(std::string());
  return true;
}

std::optional<std::string> TInference::DialogStop(Stop& stop) {
  std::string& reply = stop.fields;
  TDialogStop dialog;
  const std::string seqText = NextToken(reply, ',');
  dialog.sequence = seqText.empty() ? 0 : bremox::widgets::ParseStandardInt(seqText);
  dialog.name = NextToken(reply, ',');
  dialog.askedItem = NextToken(reply, ',');
  const std::string modeWord = UpperText(NextToken(reply, ','));
  dialog.mode = modeWord == "NORMAL"       ? kModeNormal
                : modeWord == "SINGLE"     ? kModeSingle
                : modeWord == "CONSTRAINT" ? kModeConstraint
                                           : 0;
  dialog.singleItem = NextToken(reply, ',');
  dialog.answer = NextToken(reply, ',');
  dialog.refresh = NextToken(reply, ',');
  return ShowDialog(dialog, stop.action);
}

std::optional<std::string> TInference::ShowDialog(const TDialogStop& stop,
                                                  const std::string& action) {
  std::string param = "No";
  if (server_.GetAttributeParam(stop.askedItem, 1, param) == 0 && UpperText(param) == "YES") {
    // A pause item: the host answers it, no window opens.
    return WriteAction(TAction::Suspend(stop.askedItem));
  }
  TXDialog* dialog = runner_->FindDialog(stop.key());
  // The answer to what this dialog hands over reaches it when its hand-over
  // returns.
  if (dialog && handingOver_ && handingOver_->dialog == dialog) {
    handingOver_->answer = stop.answer;
    if (handingOver_->kind == ActionKind::kValidate) {
      // The dialog goes on with the change or the refresh that asked for
      // VALIDATE, and waits for the user as it did.
      runner_->KeepCurrent(dialog);
      return AwaitAnswerFrom(dialog);
    }
  }
  dialog = runner_->OpenRunDialog(stop, lastExit_, lastCode_);
  // The dialog answers the stop from its first show on.
  answerer_ = dialog;
  runner_->ShowRunDialog(dialog);
  // What the first show handed over was answered with another stop (a
  // VALIDATE answered by another dialog, a report): that stop's window is on
  // screen and answers; this dialog waits out of sight.
  if (TakesAnswerFrom(dialog)) runner_->DialogOnScreen(dialog);
  // The step that hand-over started has given the step's action since, or
  // a window of its own waits.
  if (!action.empty()) {
    answerer_ = nullptr;
    return action;
  }
  return AwaitAnswerFrom(answerer_);
}

std::optional<std::string> TInference::WindowlessStop(Stop& stop) {
  stop.outcome.windowless = true;
  return WriteAction(TAction::Ok());
}

std::optional<std::string> TInference::MessageStop(Stop& stop) {
  // What the application says is shown under its title; the answer is OK.
  // A dialog whose exit has gone out leaves the screen first, so the
  // message is not read as a question about it.
  runner_->CloseCurrentDialog();
  std::string title;
  server_.GetSystemItem("APP_DESC", title);
  ShowMessage(stop.fields, title, kp::MB_OK | MB_ICONINFORMATION);
  // A box that waited for the person has used up the step's time; one
  // that went to a log (offscreen) has not.
  stop.outcome.windowless = true;
  return WriteAction(TAction::Ok());
}

std::optional<std::string> TInference::OptimisationStop(Stop& stop) {
  const std::string command = NextToken(stop.fields, ',');
  runner_->CloseCurrentDialog();
  std::optional<std::string> next = Optimisation(command, stop.fields);
  if (!next) return AwaitAnswerFrom(optimisation());
  return next;
}

std::optional<std::string> TInference::EndStop(Stop& stop) {
  const std::string field = NextToken(stop.fields, ',');
  // "END,0" reports a failed run; a bare "END" (older clients) a good one.
  // Its text is only the client's last reply: an error the application
  // reported on the way stays the reason, unless that reply was the
  // person's Exit.
  const bool leftWithExit = UpperText(TrimSpaces(stop.fields)) == WriteAction(TAction::Exit());
  const bool errorSaid = failure_ && !failure_->empty();
  if (field == "0" && (leftWithExit || !errorSaid))
    stop.outcome.failure =
        kEndedWithoutSuccess + (stop.fields.empty() ? std::string() : ": " + stop.fields);
  stop.outcome.ends = true;
  return std::string();
}

std::optional<std::string> TInference::ShellExecStop(Stop& stop) {
  return ShellExecute(stop.fields);
}

std::optional<std::string> TInference::ReportStop(Stop& stop) {
  const std::string name = NextToken(stop.fields, ',');
  runner_->CloseCurrentDialog();
  std::string param;
  if (server_.GetAttributeParam(name, 1, param) == 0 && UpperText(param) == "YES")
    return WriteAction(TAction::Suspend(name));
  const TShownStop shown = runner_->ShowReport(name);
  if (!shown.window) return WriteAction(shown.action.value_or(TAction::Ok()));
  // The window goes with the next report or the runner: its answer is
  // checked by the window, from a fresh event.
  auto* window = static_cast<TReportWindow*>(shown.window);
  connect(window, &TReportWindow::reportClosed, this, [this, window] {
    QMetaObject::invokeMethod(
        this,
        [this, closed = QPointer<QObject>(window), text = WriteAction(window->closingAction())] {
          Answer(closed, TDialogExit::kOk, text);
        },
        Qt::QueuedConnection);
  });
  return AwaitAnswerFrom(window);
}

std::optional<std::string> TInference::MousePointerStop(Stop& stop) {
  const std::string number = TrimSpaces(stop.fields);
  if (TXDialog* d = runner_->currentDialog()) {
    d->setEnabled(true);
    if (!number.empty()) d->SetDialogCursor(bremox::widgets::ParseStandardInt(number));
  }
  return std::string();
}

std::optional<std::string> TInference::ConfigurationStop(Stop& stop) {
  runner_->CloseCurrentDialog();
  std::string action;
  ShowConfiguration(stop.fields, stop.verb == "DISPEXPOSED", action);
  if (action.empty()) return AwaitAnswerFrom(configurationWindow());
  return action;
}

std::optional<std::string> TInference::DebugStop(Stop& stop) {
  std::string message = stop.fields, caption = "Debug Information";
  const size_t bel = stop.fields.find('\x07');
  if (bel != std::string::npos) {
    message = stop.fields.substr(0, bel);
    caption = stop.fields.substr(bel + 1);
  }
  if (message.empty()) message.assign(1, ' ');
  ShowMessage(message, caption, kp::MB_OK | MB_ICONWARNING);
  stop.outcome.again = true;
  return WriteAction(TAction::Ok());
}

std::optional<std::string> TInference::FocusStop(Stop& stop) {
  if (TXDialog* d = runner_->currentDialog()) {
    d->setEnabled(true);
    d->FocusControlPath(stop.fields);
  } else {
    ShowMessage("Can not focus an invisible control", "Error", kp::MB_OK | kp::MB_ICONERROR);
  }
  return WriteAction(TAction::Ok());
}

std::optional<std::string> TInference::ErrorStop(Stop& stop) {
  ShowMessage(stop.fields, "Error", kp::MB_OK | kp::MB_ICONERROR);
  // The run goes on, and will not have ended well.
  stop.outcome.failure =
      stop.fields.empty() ? std::string("The application reported an error") : stop.fields;
  return WriteAction(TAction::Ok());
}

std::optional<std::string> TInference::MenuStop(Stop& stop) {
  stop.outcome.menu = true;
  return std::string();
}

std::optional<std::string> TInference::SingleStepStop(Stop& stop) {
  // Outside debug mode the verb is not one the client knows.
  if (!debugMode_) return UnknownStop(stop);
  SingleStep(stop.fields);
  // The debugger has the run: the dialog on screen waits with it, and gets
  // back the control the person was at (disabled, the dialog loses it).
  if (TXDialog* d = runner_->shownDialog()) {
    QWidget* focus = d->window()->focusWidget();
    if (focus && d->isAncestorOf(focus) && !dialogFocus_) dialogFocus_ = focus;
    d->setEnabled(false);
  }
  return AwaitAnswerFrom(debugger());
}

std::optional<std::string> TInference::HelpStop(Stop& stop) {
  const std::string file = NextToken(stop.fields, ',');
  const std::string contextText = NextToken(stop.fields, ',');
  const int32_t context = contextText.empty() ? 0 : bremox::widgets::ParseStandardInt(contextText);
  CurrentHelpService().ShowHelp(file, context);
  return WriteAction(TAction::Ok());
}

std::optional<std::string> TInference::FileSelectStop(Stop& stop) {
  std::string& reply = stop.fields;
  FileRequest request;
  const std::string mode = NextToken(reply, ',');
  request.save = mode != "1";
  request.fileName = ReadReplyString(reply);
  request.title = ReadReplyString(reply);
  request.folder = ReadReplyString(reply);
  request.filter = ReadReplyString(reply);
  request.defaultExtension = "txt";
  std::string chosen;
  return WriteAction(CurrentFileDialogService().ChooseFile(runner_->host(), request, chosen)
                         ? TAction::FileSelected(chosen)
                         : TAction::Exit());
}

std::optional<std::string> TInference::PauseStop(Stop& stop) {
  stop.outcome.pause = true;
  return stop.fields;
}

std::optional<std::string> TInference::UnknownStop(Stop& stop) {
  // A verb the client does not know: the run cannot go on, and did not
  // end well.
  stop.outcome.failure = "Unknown reply from the server: " + stop.verb;
  stop.outcome.ends = true;
  return std::string();
}

std::optional<std::string> TInference::ShellExecute(std::string& reply) {
  std::string file = ReadReplyString(reply);
  std::string parameters = ReadReplyString(reply);
  std::string folder = ReadReplyString(reply);
  bool wait = false;
  try {
    wait = !IsAllSpaces(reply) && bremox::widgets::ParseStandardInt(TrimSpaces(reply)) != 0;
  } catch (const bremox::widgets::ConversionError&) {
    wait = false;
  }
  QString workDir =
      folder.empty() ? QString() : bremox::widgets::NativePathToQString(kp::ToNativePath(folder));
  std::string lower = UpperText(file);
  if (lower.rfind("HTTP://", 0) == 0 || lower.rfind("HTTPS://", 0) == 0 ||
      lower.rfind("MAILTO:", 0) == 0)
    return OpenReportLink(QUrl(ToQString(file))) ? "0" : kShellFileNotFound;
  std::string native;
  if (file.empty() || !kp::ApplicationFilePath(file, native)) return kShellFileNotFound;
  QFileInfo info(bremox::widgets::NativePathToQString(native));
  if (info.isRelative() && !workDir.isEmpty()) info = QFileInfo(QDir(workDir), info.filePath());
  if (!info.exists()) return kShellFileNotFound;
  if (!(info.isFile() && info.isExecutable())) {
    // A document opens in the desktop's program for it; there is no process to wait for.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()))
               ? "0"
               : kShellFileNotFound;
  }
  // No shell: the parameters are split as a Windows command line is.
  QStringList args;
  for (const auto& a : kp::SplitArguments(parameters)) args << ToQString(a);
  if (!wait) {
    return QProcess::startDetached(info.absoluteFilePath(), args, workDir) ? "0"
                                                                           : kShellFileNotFound;
  }
  // The wait does not block the GUI thread: the run goes on when the process ends.
  auto* process = new QProcess(this);
  process->setWorkingDirectory(workDir);
  connect(process, &QProcess::finished, this, [this, process](int, QProcess::ExitStatus) {
    process->deleteLater();
    Answer(process, TDialogExit::kOk, "0");
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    Answer(process, TDialogExit::kOk, kShellFileNotFound);
  });
  process->start(info.absoluteFilePath(), args);
  return AwaitAnswerFrom(process);
}

}  // namespace bremox::control
