#include "client/control/run/inference.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QWidget>

#include "client/control/base/sav_file.h"
#include "client/control/base/services.h"
#include "client/control/base/string_routines.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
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
  connect(runner_, &TRunDialog::resume, this, &TInference::Resume, Qt::QueuedConnection);
  connect(runner_, &TRunDialog::handOver, this, &TInference::Resume, Qt::DirectConnection);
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

void TInference::Resume(int exitCode, const std::string& action) {
  notOK_ = notOK_ || exitCode == kExitExit;
  if (ResumeConfiguration(action)) return;
  if (!action.empty()) pendingAction_ = action;
  RunLoop();
}

void TInference::RunLoop() {
  try {
    Step();
  } catch (const std::exception& e) {
    ShowMessage(e.what(), "Error", kp::MB_OK | kp::MB_ICONERROR);
  }
}

void TInference::Step() {
  ++steps_;
  ended_ = false;
  if (state_ == kStatePaused && !pauseText_.empty()) {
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
    state_ = kStateReady;
    pauseText_.clear();
  }
  state_ = kStateBusy;
  if (pendingAction_ == kInDialog) return;
  DispatchOutcome outcome;
  QElapsedTimer clock;
  clock.start();
  do {
    outcome = DispatchOutcome{};
    RunStep(pendingAction_, reply_);
    if (!DispatchReply(outcome, pendingAction_, reply_)) ended_ = true;
  } while (!ended_ &&
           (outcome.again || (outcome.windowless && clock.elapsed() < chainTime_.count())));
  if (!ended_ && outcome.menu) {
    // The menu window holds the run; its closing ends it.
    if (ShowConfigurationMenu()) return;
    pendingAction_.clear();
    ended_ = true;
  }
  if (!ended_ && outcome.pause) {
    pauseText_ = reply_;
    pendingAction_ = "ACTION=OK";
    if (!FirePause()) return;
  }
  if (pendingAction_.compare(0, 7, "SUSPEND") == 0) {
    size_t comma = pendingAction_.find(',');
    pauseText_ = comma == std::string::npos ? std::string() : pendingAction_.substr(comma + 1);
    if (!FirePause()) return;
  }
  if (ended_) {
    if (errorFlag_) {
      notOK_ = true;
      errorFlag_ = false;
      if (failure_.empty()) failure_ = "The application reported an error";
    }
    emit runEnded();
  } else if (pendingAction_ != kInDialog) {
    emit stepDone();
  }
}

int16_t TInference::RunStep(const std::string& action, std::string& reply) {
  int16_t status = 0;
  try {
    status = server_.Run(action, reply);
  } catch (...) {
    runner_->EndHourglass();
    throw;
  }
  runner_->EndHourglass();
  return status;
}

bool TInference::FirePause() {
  const uint64_t before = steps_;
  state_ = kStatePaused;
  eventGuard_ = true;
  emit pauseRequested();
  eventGuard_ = false;
  state_ = kStateBusy;
  // A host that answered with DoMenu from its handler has run the next steps
  // already; this step must not end the run or chain a step a second time.
  return steps_ == before;
}

bool TInference::DispatchReply(DispatchOutcome& outcome, std::string& action, std::string& reply) {
  outcome = DispatchOutcome{};
  bool result = true;
  std::string verb = UpperText(NextToken(reply, ','));
  action.clear();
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
    if (action.empty()) action = kInDialog;
  } else if (verb == "DIALOGEND" || verb == "WATCHDOG" || verb == "DONEMENUIO" ||
             verb == "DEFMENUIO") {
    action = "ACTION=OK";
    outcome.windowless = true;
  } else if (verb == "MESSAGE") {
    // What the application says is shown under its title; the answer is OK.
    // A dialog whose exit has gone out leaves the screen first, so the
    // message is not read as a question about it.
    runner_->CloseCurrentDialog();
    std::string title;
    server_.GetSystemItem("APP_DESC", title);
    ShowMessage(reply, title, kp::MB_OK | MB_ICONINFORMATION);
    action = "ACTION=OK";
    // A box that waited for the person has used up the step's time; one
    // that went to a log (offscreen) has not.
    outcome.windowless = true;
  } else if (verb == "OPTIMISATION") {
    std::string command = NextToken(reply, ',');
    runner_->CloseCurrentDialog();
    action = Optimisation(command, reply);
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
      action = "SUSPEND," + name;
    } else {
      runner_->ShowReport(name, action);
      if (action.empty()) action = kInDialog;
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
    if (action.empty()) action = kInDialog;
  } else if (verb == "DEBUG") {
    std::string message = reply, caption = "Debug Information";
    size_t bel = reply.find('\x07');
    if (bel != std::string::npos) {
      message = reply.substr(0, bel);
      caption = reply.substr(bel + 1);
    }
    if (message.empty()) message = " ";
    ShowMessage(message, caption, kp::MB_OK | MB_ICONWARNING);
    action = "ACTION=OK";
    outcome.again = true;
  } else if (verb == "SETFOCUS") {
    if (TXDialog* d = runner_->currentDialog()) {
      d->setEnabled(true);
      d->FocusControlPath(reply);
    } else {
      ShowMessage("Can not focus an invisible control", "Error", kp::MB_OK | kp::MB_ICONERROR);
    }
    action = "ACTION=OK";
  } else if (verb == "ERROR") {
    ShowMessage(reply, "Error", kp::MB_OK | kp::MB_ICONERROR);
    errorFlag_ = true;
    failure_ = reply;
    action = "ACTION=OK";
  } else if (verb == "MENU") {
    outcome.menu = true;
  } else if (verb == "SINGLESTEP" && debugMode_) {
    action = SingleStep(reply);
  } else if (verb == "HELP") {
    std::string file = NextToken(reply, ',');
    std::string contextText = NextToken(reply, ',');
    int32_t context = contextText.empty() ? 0 : bremox::widgets::ParseStandardInt(contextText);
    CurrentHelpService().ShowHelp(file, context);
    action = "ACTION=OK";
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
    action = CurrentFileDialogService().ChooseFile(host, request, chosen)
                 ? "ACTION=FSELECT_OK," + chosen
                 : "ACTION=EXIT";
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
  QString workDir = folder.empty() ? QString() : ToQString(kp::ToNativePath(folder));
  std::string lower = UpperText(file);
  if (lower.rfind("HTTP://", 0) == 0 || lower.rfind("HTTPS://", 0) == 0 ||
      lower.rfind("MAILTO:", 0) == 0)
    return OpenReportLink(QUrl(ToQString(file))) ? "0" : kShellFileNotFound;
  std::string native;
  if (file.empty() || !kp::ApplicationFilePath(file, native)) return kShellFileNotFound;
  QFileInfo info(ToQString(native));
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
    Resume(0, "0");
  });
  connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    process->deleteLater();
    Resume(0, kShellFileNotFound);
  });
  process->start(info.absoluteFilePath(), args);
  return kInDialog;
}

}  // namespace bremox::control
