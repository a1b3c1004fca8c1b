// kqclient: the desktop host of the client control. One main window with one
// control that runs a consultation of the application named on the command
// line. Exit status: 0 when the run ends well, 1 when it ends badly, is left
// by closing the window or by SIGTERM or SIGINT, or the application cannot be
// opened; 2 for a usage error.

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QSocketNotifier>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "client/control/base/services.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/property_bag.h"
#include "client/control/windows/report_forms.h"
#include "client/control/windows/x_debug_form.h"
#include "client/widgets/fonts.h"
#include "client/widgets/qt_text.h"
#include "platform/held_folder.h"
#include "platform/locale_settings.h"
#include "platform/paths.h"
#include "platform/text_encoding.h"
#include "tools/kqclient/client_window.h"

namespace {

using bremox::control::TActiveKqClient;

constexpr char kUsage[] =
    "usage: kqclient [options] APP\n"
    "  APP                  the application file (.kqa), relative or absolute; it may\n"
    "                       be left out when the properties file names it (KQA_File)\n"
    "  --location URL       where the application is downloaded from\n"
    "  --properties FILE    the control's properties: KEY=VALUE lines\n"
    "  --no-autostart       load the application and wait for its Start button\n"
    "  --restart            offer to run again when the run has ended\n"
    "  --debug              run in debug mode (single steps are asked; offscreen each\n"
    "                       step is written to stderr and answered Single Step)\n"
    "  --from-saved         start from the configuration saved beside APP\n"
    "  --screenshot FILE    offscreen: write a PNG of the first dialog or report and exit\n"
    "  --help               show this text\n"
    "Started from a desktop menu without APP, it asks for the application file.\n"
    "Exit status: 0 when the run ends well; 1 when it ends badly, is left by closing\n"
    "the window, or the application cannot be opened; 2 for a usage error.\n";

struct Options {
  std::string app, location, properties, screenshot;
  bool noAutoStart = false, restart = false, debug = false, fromSaved = false, help = false;
  // Neither APP nor a properties file was given: a usage error from a
  // terminal, a file chooser on a desktop.
  bool noApplication = false;
};

// Whether a path's bytes come back the same from a QString: a folder copied
// from an old system ("Caf\xe9") has bytes that are no UTF-8.
bool KeepsBytes(const std::string& path) {
  return QString::fromLocal8Bit(path.c_str()).toLocal8Bit().toStdString() == path;
}

// The argument as the program was given it, byte for byte: the parser's
// QString has lost the bytes that are no UTF-8.
std::string GivenBytes(int argc, char** argv, const QString& parsed) {
  for (int i = argc - 1; i >= 1; --i)
    if (QString::fromLocal8Bit(argv[i]) == parsed) return argv[i];
  return parsed.toLocal8Bit().toStdString();
}

// False with `error` set for a usage error. The arguments are read before
// the application object exists: whether it runs offscreen depends on them.
bool ParseOptions(int argc, char** argv, Options& o, std::string& error) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const QCommandLineOption location("location", {}, "URL");
  const QCommandLineOption properties("properties", {}, "FILE");
  const QCommandLineOption screenshot("screenshot", {}, "FILE");
  const QCommandLineOption noAutoStart("no-autostart");
  const QCommandLineOption restart("restart");
  const QCommandLineOption debug("debug");
  const QCommandLineOption fromSaved("from-saved");
  const QCommandLineOption help(QStringList{"h", "help"});
  QCommandLineParser parser;
  // "-x" is an option of its own, never a set of one-letter ones.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addOptions(
      {location, properties, screenshot, noAutoStart, restart, debug, fromSaved, help});
  parser.addPositionalArgument("APP", "the application file");
  const auto text = [](const QString& s) { return std::string(s.toLocal8Bit().constData()); };
  if (!parser.parse(arguments)) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      error = "unknown option " + std::string(unknown.first().size() == 1 ? "-" : "--") +
              text(unknown.first());
    } else {
      // A value is missing only after the last argument: any other takes the next.
      error = "the option " + text(arguments.last()) + " needs a value";
    }
    return false;
  }
  if (parser.isSet(help)) {
    o.help = true;
    return true;
  }
  o.location = text(parser.value(location));
  o.properties = text(parser.value(properties));
  o.screenshot = text(parser.value(screenshot));
  if (parser.isSet(properties) && o.properties.empty()) {
    error = "the option --properties needs a file name";
    return false;
  }
  o.noAutoStart = parser.isSet(noAutoStart);
  o.restart = parser.isSet(restart);
  o.debug = parser.isSet(debug);
  o.fromSaved = parser.isSet(fromSaved);
  const QStringList apps = parser.positionalArguments();
  if (apps.size() > 1) {
    error = "one application only: " + text(apps[1]) + " follows " + text(apps[0]);
    return false;
  }
  // The properties file may name the application instead; it is read later.
  if ((apps.isEmpty() || apps[0].isEmpty()) && o.properties.empty()) {
    error = "no application file given";
    o.noApplication = true;
    return false;
  }
  if (!apps.isEmpty()) o.app = GivenBytes(argc, argv, apps[0]);
  return true;
}

// What the properties file gives beyond the control's own reading: the
// application when no APP is given, and switches whose value is no truth
// value refused, as the control would pass over them without a word. False
// with `error` set for a usage error.
bool TakeProperties(bremox::control::IniPropertyBag& properties, Options& o, std::string& error) {
  for (const char* key : {"AUTOSTART", "RESTART"}) {
    std::string value;
    if (properties.Read(key, value) && !bremox::control::PropertyTruth(value)) {
      error = std::string(key) + "=" + kq::platform::Cp1252ToUtf8(value) +
              " is no truth value (True, False, Yes, No, 1, 0 or -1)";
      return false;
    }
  }
  if (!o.app.empty()) return true;  // APP wins over the file's KQA_File
  std::string written, file;
  if (!properties.ReadAsWritten("KQA_File", written) || written.empty()) {
    error = "no application file given (no APP and no KQA_File in the properties)";
    return false;
  }
  // A name engine text cannot hold goes on as written, to be refused with
  // its name as APP would be, never turned into a name with '?' in it.
  if (!kq::platform::Utf8ToCp1252Exact(written, file)) {
    o.app = written;
    return true;
  }
  // Windows paths pass the path layer as the engine's own file names do; the
  // value is engine text, which the path layer turns into the native name.
  std::string native;
  if (!kq::platform::ApplicationFilePath(file, native)) {
    error = "the KQA_File of the properties is no file name";
    return false;
  }
  o.app = native;
  return true;
}

// SIGTERM and SIGINT end the program through its event loop, so that what it
// leaves on the way out is cleaned as on any other end: the control cancels
// its download and removes its staging folder, and each dialog its folder of
// pictures. The handler only writes to a pipe; a second signal ends the
// process at once, should the cleaning hang.
int gSignalPipe[2] = {-1, -1};

extern "C" void OnEndingSignal(int) {
  int saved = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(gSignalPipe[1], &byte, 1);
  errno = saved;
}

void EndCleanlyOnSignals(QApplication& app) {
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
    notifier->setEnabled(false);
    std::fputs("kqclient: ended by a signal\n", stderr);
    QApplication::exit(1);
  });
  struct sigaction sa {};
  sa.sa_handler = OnEndingSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

// One line on standard error, "kqclient: " and the text, ended by one "\n"
// whatever line ends the text brings.
void SayLine(const std::string& text) {
  const std::string line = "kqclient: " + kqclient::OutputText(text) + "\n";
  std::fputs(line.c_str(), stderr);
}
void SayLine(const QString& text) {
  SayLine(std::string(text.toLocal8Bit().constData()));
}

// Message boxes offscreen: nobody is there to answer them. What the
// application tells the person goes to standard output; everything else is
// logged to standard error and answered by default.
class ConsoleNotifier : public bremox::control::ClientNotifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override {
    if (flags == (kq::platform::MB_OK | bremox::control::MB_ICONINFORMATION)) {
      std::string line = kqclient::OutputText(kq::platform::Cp1252ToUtf8(text)) + "\n";
      std::fputs(line.c_str(), stdout);
      std::fflush(stdout);
      return kq::platform::IDOK;
    }
    // The log's line holds the text: its line ends are made "\n" as well.
    return kq::platform::LoggingNotifier().MessageBox(kqclient::OutputText(text),
                                                      kqclient::OutputText(caption), flags);
  }
  void Beep() override {}
};

// The first dialog or report the control shows, if one is up.
QWidget* ShownWindow(TActiveKqClient& control) {
  for (auto* d : control.page()->findChildren<bremox::control::TXDialog*>())
    if (d->isVisible()) return d;
  for (auto* r : control.page()->findChildren<bremox::control::TReportWindow*>())
    if (r->isVisible()) return r;
  return nullptr;
}

// Tells, once, that the window `shown` gives has painted itself (after the
// events of that paint have run).
class FirstPaintWatch : public QObject {
 public:
  FirstPaintWatch(std::function<QWidget*()> shown, std::function<void()> painted)
      : shown_(std::move(shown)), painted_(std::move(painted)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!fired_ && event->type() == QEvent::Paint) {
      QWidget* shown = shown_();
      if (shown && watched->isWidgetType() &&
          (watched == shown || shown->isAncestorOf(static_cast<QWidget*>(watched)))) {
        fired_ = true;
        QTimer::singleShot(0, this, [this] { painted_(); });
      }
    }
    return false;
  }

 private:
  std::function<QWidget*()> shown_;
  std::function<void()> painted_;
  bool fired_ = false;
};

// The debugger window when it waits for the user's choice.
bremox::control::TXDebugForm* WaitingDebugger(TActiveKqClient& control) {
  bremox::control::TInference* run = control.runObject();
  bremox::control::TXDebugForm* debugger = run ? run->debugger() : nullptr;
  return debugger && debugger->waiting() ? debugger : nullptr;
}

// "step: task | attribute | object | procedure line", as the debugger shows them.
std::string StepLine(bremox::control::TXDebugForm& debugger) {
  auto cell = [&](int row) {
    QTableWidgetItem* item = debugger.grid()->item(row, 1);
    return item ? item->text() : QString();
  };
  return ("step: " + cell(0) + " | " + cell(1) + " | " + cell(3) + " | " + cell(2))
      .toLocal8Bit()
      .toStdString();
}

// A relative path taken against the current folder (the one the program was
// started in, before it changes into the application's).
std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.string();
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string usageError;
  const bool onDisplay =
      std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  const bool choose = !ParseOptions(argc, argv, o, usageError) && o.noApplication &&
                      o.screenshot.empty() &&
                      kqclient::AsksForApplication(onDisplay, ::isatty(0), ::isatty(2));
  if (!usageError.empty() && !choose) {
    SayLine(usageError);
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // The properties are read first, from the folder the program was started
  // in: their location may deploy an application that is not there yet.
  bremox::control::IniPropertyBag properties(AbsolutePath(o.properties));
  if (!o.properties.empty()) {
    std::string problem;
    if (!properties.Load(problem) || !TakeProperties(properties, o, problem)) {
      SayLine("the properties file \"" + o.properties + "\" cannot be used: " + problem);
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  std::string location = o.location;
  if (location.empty()) properties.Read("KQA_LOCATION", location);
  bool shot = !o.screenshot.empty();
  bool offscreen = shot || !onDisplay;
  if (offscreen) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("kqclient");
  EndCleanlyOnSignals(app);
  // The program ends when the run says so, not with its last window.
  QApplication::setQuitOnLastWindowClosed(false);
  if (shot) QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The process's regional settings, read once: the engine in this process
  // and the client read numbers and dates through them.
  kq::platform::SetCurrentLocale(kqclient::LocaleSettingsOf(QLocale::system()));
  // Message boxes, reports and the control in the font of the dialogs.
  QApplication::setFont(bremox::widgets::DefaultDialogFont());
  ConsoleNotifier console;
  // Offscreen nobody can answer a message box: it is logged and answered by default.
  if (offscreen) kq::platform::SetNotifier(&console);

  // Started from a menu without a file: the person picks one; cancelled, the
  // program ends as a window closed before Start does.
  auto chooseApplication = [&]() -> bool {
    QFileDialog chooser;
    kqclient::SetUpApplicationChooser(chooser);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
    o.app = chooser.selectedFiles().first().toLocal8Bit().toStdString();
    return true;
  };
  if (choose && !chooseApplication()) return 1;

  // Named from the folder the program was started in.
  const QString screenshot =
      shot ? QFileInfo(QString::fromLocal8Bit(o.screenshot.c_str())).absoluteFilePath() : QString();
  // A folder whose bytes no QString keeps is held open and named through its
  // descriptor, "/proc/<pid>/fd/<n>/" (platform/held_folder.h): the file goes
  // on by that name, which reaches it whatever the current folder, and a
  // person reads the path as given.
  kq::platform::HeldFolder heldFolder;
  QString shown;
  if (!KeepsBytes(o.app)) {
    const std::filesystem::path given(o.app);
    const std::string own = given.filename().string();
    if (!own.empty() && KeepsBytes(own) && heldFolder.Open(given.parent_path().string())) {
      shown = QString::fromLocal8Bit(o.app.c_str());
      o.app = heldFolder.name() + own;
    }
  }
  QFileInfo appFile(QString::fromLocal8Bit(o.app.c_str()));
  QString absolute = appFile.absoluteFilePath();
  if (shown.isEmpty()) shown = absolute;
  // A load failure is written to standard error and, with a display, shown
  // where the person looks before the program ends: the sentence says what
  // is wrong, the engine's code follows as a detail.
  auto failed = [&](const QString& text, const QString& detail = QString()) {
    const QString line = detail.isEmpty() ? text : text + " (" + detail + ")";
    SayLine(line);
    if (!offscreen)
      bremox::control::ShowMessageText(
          detail.isEmpty() ? text : text + "\n\nDetails: " + detail + ".", "kqclient",
          kq::platform::MB_OK | kq::platform::MB_ICONERROR);
  };
  // With a location the file may be missing: the control downloads it. A
  // file chosen in the chooser that cannot be opened is named, and the
  // chooser offered again.
  while (location.empty()) {
    QString problem = kqclient::FileProblem(absolute);
    if (problem.isEmpty()) break;
    bremox::control::InstallClientServices();
    failed(kqclient::LoadFailureText(shown, problem, QString()));
    if (!choose || !chooseApplication()) {
      kq::platform::SetNotifier(nullptr);
      return 1;
    }
    heldFolder.Close();
    appFile = QFileInfo(QString::fromLocal8Bit(o.app.c_str()));
    shown = absolute = appFile.absoluteFilePath();
  }
  // The application's own folder, as its relative paths expect.
  QDir::setCurrent(appFile.absolutePath());

  kqclient::ClientWindow window;
  window.setWindowTitle("kqclient - " + appFile.fileName());
  TActiveKqClient* control = window.control();
  if (!o.properties.empty()) control->Load(properties);
  if (!o.location.empty()) control->SetLocation(o.location);
  if (o.noAutoStart) control->setAutoStart(false);
  if (o.restart) control->setRestart(true);
  control->SetRunOptions(o.fromSaved, o.debug);
  control->setKQA_File(absolute);

  QObject::connect(&window, &kqclient::ClientWindow::finished, &app,
                   [](int status) { QApplication::exit(status); });
  // Offered again after a chosen file that does not load: the next choice
  // loads in the same window; cancelled, the program ends.
  auto chooseAgain = [&] {
    for (;;) {
      if (!chooseApplication()) {
        QApplication::exit(1);
        return;
      }
      heldFolder.Close();
      appFile = QFileInfo(QString::fromLocal8Bit(o.app.c_str()));
      shown = absolute = appFile.absoluteFilePath();
      QString problem = kqclient::FileProblem(absolute);
      if (problem.isEmpty()) break;
      QString text = kqclient::LoadFailureText(absolute, problem, QString());
      window.ShowFailure(text);
      failed(text);
    }
    QDir::setCurrent(appFile.absolutePath());
    window.setWindowTitle("kqclient - " + appFile.fileName());
    control->setKQA_File(absolute);
  };
  QObject::connect(control, &TActiveKqClient::loadFailed, &app, [&](const QString& why) {
    // The control has shown an error of its own in a box; a load status or a
    // deployment failure only in its label.
    if (control->statusLabel()->isHidden()) {
      SayLine(why);
    } else {
      QString problem = location.empty() ? kqclient::FileProblem(absolute) : QString();
      if (problem.isEmpty() && control->statusLabel()->text() == "Invalid KQA file Name")
        problem = kqclient::LoadStatusProblem(control->statusLabel()->toolTip());
      QString text = kqclient::LoadFailureText(
          heldFolder.held() && control->KQA_File() == absolute ? shown : control->KQA_File(),
          problem, why);
      window.ShowFailure(text);
      failed(text, kqclient::LoadFailureDetail(problem, why));
    }
    // Out of the control's own call before the chooser opens.
    if (choose)
      QTimer::singleShot(0, &app, chooseAgain);
    else
      QApplication::exit(1);
  });
  QObject::connect(control, &TActiveKqClient::OnDone, &app, [&](bool ok) {
    if (!ok && !control->LastError().isEmpty())
      SayLine(kqclient::RunEndText(control->LastError(), window.closedByWindow()));
    if (shot) {
      SayLine(std::string("the run ended before a window was shown"));
      QApplication::exit(window.status());
    }
  });
  // Offscreen nobody can choose Single Step or Run: each step is written out
  // and answered Single Step, as message boxes are answered by default.
  QTimer stepper;
  if (o.debug && offscreen) {
    QObject::connect(&stepper, &QTimer::timeout, &app, [&] {
      if (bremox::control::TXDebugForm* debugger = WaitingDebugger(*control)) {
        SayLine(StepLine(*debugger));
        debugger->SingleStep();
      }
    });
    stepper.start(10);
  }
  // The picture is taken once the first dialog or report has painted itself.
  FirstPaintWatch firstPaint([&] { return ShownWindow(*control); },
                             [&] {
                               app.removeEventFilter(&firstPaint);
                               bool saved = window.grab().save(screenshot, "PNG");
                               SayLine((saved ? "wrote " : "cannot write ") + screenshot);
                               QApplication::exit(saved ? 0 : 1);
                             });
  if (shot) {
    app.installEventFilter(&firstPaint);
    QTimer::singleShot(60000, &app, [] {
      SayLine(std::string("no window was shown within a minute"));
      QApplication::exit(1);
    });
  }
  window.show();
  int code = app.exec();
  kq::platform::SetNotifier(nullptr);
  return code;
}
