#include "client/control/run/inference.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <QWidget>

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
constexpr char kInDialog[] = "INDIALOG";
// The system's code for a file that cannot be found or started.
constexpr char kShellFileNotFound[] = "2";
}  // namespace

TInference::TInference(QObject* parent, QWidget* host, const std::string& appFile,
                       ServerLink server, bool restartFromSaved, bool debugMode)
    : QObject(parent), server_(std::move(server)), appFile_(appFile), debugMode_(debugMode) {
  std::string appType;
  if (server_.GetSystemItem("APP_TYPE", appType) == 0) native_ = UpperText(appType) == "KORVANE";
  runner_ = new TRunDialog(this, host, server_, appFile_, native_);
  // Each closed window's reply starts the next step from a fresh event; an
  // action that an open dialog hands over is sent at once, so that the
  // dialog's next event (an OK after a typed value) finds the server's answer.
  connect(runner_, &TRunDialog::resume, this, &TInference::Answer, Qt::QueuedConnection);
  connect(runner_, &TRunDialog::handOver, this, &TInference::Answer, Qt::DirectConnection);
  runner_->SetRun([this](QObject* window) { return TakesAnswerFrom(window); },
                  [this](QObject* window) { answerer_ = window; });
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
  if (--run_.depth_ == 0 && run_.abandoned_) run_.deleteLater();
}

std::string TInference::AwaitAnswerFrom(QObject* window) {
  answerer_ = window;
  // A window of a menu command answers it; the menu window keeps the run.
  if (phase_ != RunPhase::kMenuWindow) phase_ = RunPhase::kAwaitingAnswer;
  return kInDialog;
}

bool TInference::TakesAnswerFrom(QObject* window) const {
  // While the stop's window is being shown the step is still under way; what
  // its first show hands over answers the stop as well.
  return !abandoned_ && window && window == answerer_ &&
         (phase_ == RunPhase::kAwaitingAnswer || phase_ == RunPhase::kStepping ||
          phase_ == RunPhase::kMenuWindow);
}

bool TInference::Answer(QObject* window, int exitCode, const std::string& action) {
  if (!TakesAnswerFrom(window)) return false;
  Resume(exitCode, action);
  return true;
}

void TInference::StopAnswered() {
  answerer_ = nullptr;
  if (phase_ == RunPhase::kAwaitingAnswer) phase_ = RunPhase::kStepping;
}

void TInference::HostAnswer(const std::string& action) {
  if (abandoned_ || phase_ == RunPhase::kEnded || phase_ == RunPhase::kMenuWindow) return;
  // A change the dialog on screen holds back goes out ahead of the answer,
  // never after it.
  if (phase_ == RunPhase::kAwaitingAnswer) runner_->SendHeldChanges();
  pendingAction_ = action;
  StopAnswered();
}

void TInference::Resume(int exitCode, const std::string& action) {
  if (abandoned_) return;
  StepScope scope(*this);
  StopAnswered();
  notOK_ = notOK_ || exitCode == kExitExit;
  if (ResumeConfiguration(action)) return;
  if (!action.empty()) pendingAction_ = action;
  RunLoop();
}

void TInference::RunLoop() {
  // An ended run takes no more steps: a Run after the end would start the
  // consultation again.
  if (abandoned_ || phase_ == RunPhase::kEnded) return;
  StepScope scope(*this);
  std::string why;
  if (!GuardServerCall([this] { Step(); }, &why) && !abandoned_) StepFailed(why, refused_);
}

void TInference::StepFailed(const std::string& why, bool refused) {
  if (refused && pendingAction_ != WriteAction(TAction::Exit())) {
    if (TXDialog* dialog = runner_->TakeBackAnswer()) {
      answerer_ = dialog;
      phase_ = RunPhase::kAwaitingAnswer;
      return;
    }
  }
  runner_->HideWindows();
  Finish(true, why);
}

void TInference::Finish(bool failed, const std::string& why) {
  if (phase_ == RunPhase::kEnded) return;
  if (failed) {
    notOK_ = true;
    failure_ = why;
  }
  if (errorFlag_) {
    notOK_ = true;
    errorFlag_ = false;
    if (failure_.empty()) failure_ = "The application reported an error";
  }
  answerer_ = nullptr;
  phase_ = RunPhase::kEnded;
  emit runEnded();
}

void TInference::Step() {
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
      const bool notOK = notOK_, error = errorFlag_;
      const std::string failure = failure_;
      DispatchReply(ignored, action, reply);
      notOK_ = notOK;
      errorFlag_ = error;
      failure_ = failure;
    }
    pauseText_.clear();
  }
  // A window waits for the person: only its answer goes on.
  if (phase_ == RunPhase::kAwaitingAnswer || phase_ == RunPhase::kMenuWindow) return;
  phase_ = RunPhase::kStepping;
  bool ended = false;
  DispatchOutcome outcome;
  QElapsedTimer clock;
  clock.start();
  do {
    outcome = DispatchOutcome{};
    RunStep(pendingAction_, reply_);
    // A window the stop opened may have let the host give up the run.
    if (!DispatchReply(outcome, pendingAction_, reply_) || abandoned_) ended = true;
  } while (!ended &&
           (outcome.again || (outcome.windowless && clock.elapsed() < chainTime_.count())));
  if (abandoned_) return;
  if (!ended && pendingAction_ == kInDialog) {
    pendingAction_.clear();
    phase_ = RunPhase::kAwaitingAnswer;
  }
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

int16_t TInference::RunStep(const std::string& action, std::string& reply) {
  int16_t status = 0;
  refused_ = false;
  try {
    status = server_.Run(action, reply);
  } catch (...) {
    refused_ = true;
    runner_->EndHourglass();
    throw;
  }
  runner_->AnswerTaken();
  runner_->EndHourglass();
  return status;
}

bool TInference::FirePause() {
  const uint64_t before = steps_;
  phase_ = RunPhase::kPaused;
  eventGuard_ = true;
  emit pauseRequested();
  // A host that loaded another application from its handler has let go of
  // this run: nothing of it goes on.
  if (abandoned_) return false;
  eventGuard_ = false;
  // A host that answered from its handler has run on; otherwise the step goes on.
  if (phase_ == RunPhase::kPaused) phase_ = RunPhase::kStepping;
  // A host that answered with DoMenu from its handler has run the next steps
  // already; this step must not end the run or chain a step a second time.
  return steps_ == before;
}

bool TInference::DispatchReply(DispatchOutcome& outcome, std::string& action, std::string& reply) {
  outcome = DispatchOutcome{};
  bool result = true;
  std::string verb = UpperText(NextToken(reply, ','));
  action.clear();
  // A new stop: no window of an earlier one answers any more.
  answerer_ = nullptr;
  runner_->HideReports();
  QWidget* host = runner_->host();
  if (verb == "DIALOG") {
    std::string seqText = NextToken(reply, ',');
    int32_t sequence = seqText.empty() ? 0 : bremox::widgets::ParseStandardInt(seqText);
    std::string name = NextToken(reply, ',');
    std::string asked = NextToken(reply, ',');
    std::string modeWord = UpperText(NextToken(reply, ','));
    uint8_t mode = modeWord == "NORMAL"       ? kModeNormal
                   : modeWord == "SINGLE"     ? kModeSingle
                   : modeWord == "CONSTRAINT" ? kModeConstraint
                                              : 0;
    std::string single = NextToken(reply, ',');
    std::string answer = NextToken(reply, ',');
    std::string refresh = NextToken(reply, ',');
    runner_->ShowRunDialog(name, asked, mode, single, answer, sequence, refresh, action);
    // The dialog told the run it shows the stop; a stop its first show led
    // to has told the run its own window since.
    if (action.empty())
      action = AwaitAnswerFrom(answerer_);
    else
      answerer_ = nullptr;
  } else if (verb == "DIALOGEND" || verb == "WATCHDOG" || verb == "DONEMENUIO" ||
             verb == "DEFMENUIO") {
    action = WriteAction(TAction::Ok());
    outcome.windowless = true;
  } else if (verb == "MESSAGE") {
    // What the application says is shown under its title; the answer is OK.
    // A dialog whose exit has gone out leaves the screen first, so the
    // message is not read as a question about it.
    runner_->CloseCurrentDialog();
    std::string title;
    server_.GetSystemItem("APP_DESC", title);
    ShowMessage(reply, title, kp::MB_OK | MB_ICONINFORMATION);
    action = WriteAction(TAction::Ok());
    // A box that waited for the person has used up the step's time; one
    // that went to a log (offscreen) has not.
    outcome.windowless = true;
  } else if (verb == "OPTIMISATION") {
    std::string command = NextToken(reply, ',');
    runner_->CloseCurrentDialog();
    action = Optimisation(command, reply);
    if (action == kInDialog) AwaitAnswerFrom(optimisation());
  } else if (verb == "END") {
    std::string field = NextToken(reply, ',');
    // "END,0" reports a failed run; a bare "END" (older clients) a good one.
    if (field == "0") {
      notOK_ = true;
      failure_ =
          "The application ended without success" + (reply.empty() ? std::string() : ": " + reply);
    }
    result = false;
  } else if (verb == "SHELLEXEC") {
    action = ShellExecute(reply);
  } else if (verb == "REPORT") {
    std::string name = NextToken(reply, ',');
    runner_->CloseCurrentDialog();
    std::string param;
    if (server_.GetAttributeParam(name, 1, param) == 0 && UpperText(param) == "YES") {
      action = WriteAction(TAction::Suspend(name));
    } else {
      runner_->ShowReport(name, action);
      // The report window told the run it shows the stop (answerer_).
      if (action.empty()) action = AwaitAnswerFrom(answerer_);
    }
  } else if (verb == "SETMOUSEPOINTER") {
    std::string number = TrimSpaces(reply);
    if (TXDialog* d = runner_->currentDialog()) {
      d->setEnabled(true);
      if (!number.empty()) {
        d->SetDialogCursor(bremox::widgets::ParseStandardInt(number));
      }
    }
  } else if (verb == "DISPCONFIG" || verb == "DISPEXPOSED") {
    runner_->CloseCurrentDialog();
    ShowConfiguration(reply, verb == "DISPEXPOSED", action);
    if (action.empty()) action = AwaitAnswerFrom(configurationWindow());
  } else if (verb == "DEBUG") {
    std::string message = reply, caption = "Debug Information";
    size_t bel = reply.find('\x07');
    if (bel != std::string::npos) {
      message = reply.substr(0, bel);
      caption = reply.substr(bel + 1);
    }
    if (message.empty()) message = " ";
    ShowMessage(message, caption, kp::MB_OK | MB_ICONWARNING);
    action = WriteAction(TAction::Ok());
    outcome.again = true;
  } else if (verb == "SETFOCUS") {
    if (TXDialog* d = runner_->currentDialog()) {
      d->setEnabled(true);
      d->FocusControlPath(reply);
    } else {
      ShowMessage("Can not focus an invisible control", "Error", kp::MB_OK | kp::MB_ICONERROR);
    }
    action = WriteAction(TAction::Ok());
  } else if (verb == "ERROR") {
    ShowMessage(reply, "Error", kp::MB_OK | kp::MB_ICONERROR);
    errorFlag_ = true;
    failure_ = reply;
    action = WriteAction(TAction::Ok());
  } else if (verb == "MENU") {
    outcome.menu = true;
  } else if (verb == "SINGLESTEP" && debugMode_) {
    action = SingleStep(reply);
    // The debugger has the run: the dialog on screen waits with it.
    if (TXDialog* d = runner_->shownDialog()) d->setEnabled(false);
    AwaitAnswerFrom(debugger());
  } else if (verb == "HELP") {
    std::string file = NextToken(reply, ',');
    std::string contextText = NextToken(reply, ',');
    int32_t context = contextText.empty() ? 0 : bremox::widgets::ParseStandardInt(contextText);
    CurrentHelpService().ShowHelp(file, context);
    action = WriteAction(TAction::Ok());
  } else if (verb == "FSELECT") {
    FileRequest request;
    std::string mode = NextToken(reply, ',');
    request.save = mode != "1";
    request.fileName = ReadReplyString(reply);
    request.title = ReadReplyString(reply);
    request.folder = ReadReplyString(reply);
    request.filter = ReadReplyString(reply);
    request.defaultExtension = "txt";
    std::string chosen;
    action = WriteAction(CurrentFileDialogService().ChooseFile(host, request, chosen)
                             ? TAction::FileSelected(chosen)
                             : TAction::Exit());
  } else if (verb == "PAUSE") {
    outcome.pause = true;
    action = reply;
  } else {
    // A verb the client does not know: the run cannot go on, and did not
    // end well.
    notOK_ = true;
    failure_ = "Unknown reply from the server: " + verb;
    result = false;
  }
  return result;
}

std::string TInference::ShellExecute(std::string& reply) {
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
    Answer(process, 0, "0");
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    Answer(process, 0, kShellFileNotFound);
  });
  process->start(info.absoluteFilePath(), args);
  return AwaitAnswerFrom(process);
}

}  // namespace bremox::control
