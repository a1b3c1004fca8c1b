#include "tools/kqclient/client_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "client/control/base/confirm_close.h"
#include "client/control/base/services.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/client_page.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/widgets/qt_text.h"

namespace kqclient {

using bremox::control::TActiveKqClient;
using bremox::control::TClientPage;

ClientWindow::ClientWindow(QWidget* parent) : QMainWindow(parent) {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  control_ = new TActiveKqClient(central);
  layout->addWidget(control_, 1);
  // Without AutoStart the person starts the run here: in the middle of the
  // window, which shows nothing else until the first dialog, under a line
  // that names what it starts.
  startBar_ = new QWidget(central);
  startBar_->setObjectName("StartPanel");
  auto* bar = new QVBoxLayout(startBar_);
  bar->setContentsMargins(24, 24, 24, 24);
  bar->setSpacing(12);
  startText_ = new QLabel("The application is loaded.", startBar_);
  startText_->setObjectName("StartText");
  startText_->setAlignment(Qt::AlignCenter);
  startText_->setWordWrap(true);
  startButton_ = new QPushButton("&Start", startBar_);
  startButton_->setObjectName("StartButton");
  startButton_->setDefault(true);
  startButton_->setMinimumWidth(120);
  bar->addStretch(1);
  bar->addWidget(startText_);
  bar->addWidget(startButton_, 0, Qt::AlignHCenter);
  bar->addStretch(1);
  startBar_->hide();
  layout->addWidget(startBar_, 1);
  setCentralWidget(central);
  setWindowTitle("kqclient");

  connect(startButton_, &QPushButton::clicked, control_, [this] { control_->DoStart(); });
  connect(control_, &TActiveKqClient::OnStart, startBar_, [this] {
    startBar_->hide();
    control_->show();
  });
  connect(control_, &TActiveKqClient::applicationLoaded, this, &ClientWindow::ApplicationLoaded);
  connect(control_, &TActiveKqClient::OnDone, this, &ClientWindow::RunDone);
  if (auto* page = qobject_cast<TClientPage*>(control_->page()))
    connect(page, &TClientPage::contentChanged, this, &ClientWindow::FitToContent);

  // Until the first window of the run is shown: a size that fits the screen.
  QSize size(800, 600);
  if (QScreen* s = screen()) size = size.boundedTo(s->availableGeometry().size());
  resize(size);
}

ClientWindow::~ClientWindow() {
  // The control and its page report to this window while they are destroyed.
  QObject::disconnect(control_, nullptr, this, nullptr);
  QObject::disconnect(control_->page(), nullptr, this, nullptr);
}

void ClientWindow::ShowFailure(const QString& text) {
  startText_->setText(text);
  startButton_->hide();
  control_->hide();
  startBar_->show();
}

void ClientWindow::ApplicationLoaded() {
  // A failure shown before (another file chosen since) gives way.
  startButton_->show();
  startBar_->hide();
  control_->show();
  std::string title;
  if (control_->server().GetSystemItem("APP_DESC", title) == 0 && !title.empty()) {
    title_ = bremox::widgets::ToQString(title);
    setWindowTitle(title_);
    // Every window of the program carries the application's title, message
    // boxes too, instead of the program's name.
    QGuiApplication::setApplicationDisplayName(title_);
  }
  if (!control_->AutoStart()) {
    const QString file = QFileInfo(control_->KQA_File()).fileName();
    const QString name = title_.isEmpty() ? file : title_ + " (" + file + ")";
    startText_->setText("Start begins the consultation of " + name + ".");
    startButton_->setAccessibleDescription(startText_->text());
    control_->hide();
    startBar_->show();
    startButton_->setFocus();
    // Until the first dialog: a window the size of what it shows.
    if (!fitted_) resize(startBar_->sizeHint().expandedTo(QSize(480, 240)));
  }
}

void ClientWindow::RunDone(bool ok) {
  status_ = ok && !abandoned_ ? 0 : 1;
  // With Restart the window stays for the next run, unless it was closed.
  if (abandoned_ || !control_->Restart()) emit finished(status_);
}

void ClientWindow::closeEvent(QCloseEvent* event) {
  // The window goes when the program ends, which the run decides.
  event->ignore();
  bremox::control::TInference* run = control_->runObject();
  if (!run) {
    emit finished(status_);
    return;
  }
  try {
    // The shown dialog or report asks and ends the run with EXIT; the run's
    // end then ends the program.
    bremox::control::TRunDialog* runner = run->runner();
    bremox::control::TXDialog* dialog = runner->shownDialog();
    bremox::control::TReportWindow* report = runner->reportWindow();
    // Another window holds the run (the debugger's single step): the
    // dialog's or report's Exit would answer no stop, and the run would wait
    // on with the window left empty. The close is asked here instead.
    const QObject* answerer = run->answerer();
    const bool heldElsewhere = answerer && answerer != dialog && answerer != report;
    if (!heldElsewhere && dialog && dialog->isVisible()) {
      if (dialog->CloseQuery()) abandoned_ = true;
      return;
    }
    if (!heldElsewhere && report) {
      if (report->CloseQuery()) abandoned_ = true;
      return;
    }
    // Not started yet, between windows, or held by another window: nothing
    // to hand EXIT to.
    if (run->state() == bremox::control::kStateReady ||
        bremox::control::ConfirmCloseApplication(control_->server(),
                                                 bremox::widgets::FromQString(title_))) {
      abandoned_ = true;
      status_ = 1;
      emit finished(status_);
    }
  } catch (const std::exception& e) {
    bremox::control::ShowMessage(e.what(), "Error",
                                 kq::platform::MB_OK | kq::platform::MB_ICONERROR);
  }
}

void ClientWindow::FitToContent() {
  auto* page = qobject_cast<TClientPage*>(control_->page());
  QSize content = page ? page->sizeHint() : QSize();
  if (content.isEmpty()) return;
  // Once the person has sized the window, that size stays.
  if (fitted_ && size() != fittedSize_) return;
  if (isMaximized() || isFullScreen()) return;
  auto* area = qobject_cast<QScrollArea*>(page->parentWidget()->parentWidget());
  if (!area) return;
  // The Start bar may have gone just now: the window's minimum without it.
  centralWidget()->layout()->activate();
  layout()->activate();
  // What surrounds the page in this window, and the window manager's frame.
  QSize chrome = size() - area->maximumViewportSize();
  QSize frame = frameGeometry().size() - geometry().size();
  QRect available = screen() ? screen()->availableGeometry() : QRect(QPoint(), content + chrome);
  // The first window sets the size; a later, larger one makes it grow.
  QSize target = content + chrome;
  if (fitted_) target = target.expandedTo(size());
  target = target.boundedTo(available.size() - frame);
  fitted_ = true;
  if (target != size()) resize(target);
  fittedSize_ = size();
  // The whole window on the screen.
  QRect outer(frameGeometry().topLeft(), target + frame);
  int left = std::clamp(outer.left(), available.left(),
                        std::max(available.left(), available.right() + 1 - outer.width()));
  int top = std::clamp(outer.top(), available.top(),
                       std::max(available.top(), available.bottom() + 1 - outer.height()));
  if (left != outer.left() || top != outer.top()) move(left, top);
}

QString RunEndText(const QString& lastError, bool closedByWindow) {
  // The engine's END reply ends with the answer that ended the run.
  if (!lastError.endsWith("ACTION=EXIT", Qt::CaseInsensitive)) return lastError;
  if (closedByWindow) return "the consultation was left by closing its window before it ended";
  return "the consultation was left with Exit before it ended";
}

std::string OutputText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool AsksForApplication(bool onDisplay, bool stdinIsTerminal, bool stderrIsTerminal) {
  return onDisplay && !stdinIsTerminal && !stderrIsTerminal;
}

void SetUpApplicationChooser(QFileDialog& dialog) {
  dialog.setWindowTitle("kqclient - Choose the knowledge application to run");
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // The file system tells letter case apart; application files come in either.
  dialog.setNameFilters({"Knowledge applications (*.kqa *.kqam *.KQA *.KQAM)", "All files (*)"});
  dialog.setLabelText(QFileDialog::Accept, "&Run");
  dialog.setLabelText(QFileDialog::FileType, "Files of type:");
}

kq::platform::LocaleSettings LocaleSettingsOf(const QLocale& system) {
  kq::platform::LocaleSettings s;
  QString dec = system.decimalPoint();
  QString group = system.groupSeparator();
  if (dec.size() == 1 && dec[0].unicode() < 128) s.decimalSeparator = dec[0].toLatin1();
  if (group.size() == 1 && group[0].unicode() < 128) {
    s.thousandSeparator = group[0].toLatin1();
  } else if (group.size() == 1 && group[0].isSpace()) {
    // A no-break space groups digits in French and others: a blank here,
    // never the default comma, which may be the decimal separator.
    s.thousandSeparator = ' ';
  }
  QString date = system.language() == QLocale::C ? QString("yyyy-MM-dd")
                                                 : system.dateFormat(QLocale::ShortFormat);
  date.replace("MMMM", "MM").replace("MMM", "MM");
  // Years have four digits wherever a date is shown, as every date entry
  // takes them: "3/15/27" could be any century.
  if (!date.contains("yyyy")) date.replace("yy", "yyyy");
  s.shortDateFormat = date.toStdString();
  // Minutes are "nn" in the engine's patterns, hours "hh".
  QString time = system.timeFormat(QLocale::LongFormat);
  time.replace("mm", "nn").replace("HH", "hh").replace("H", "h");
  time.remove(" t").remove("t");
  s.longTimeFormat = time.trimmed().toStdString();
  return s;
}

QString FileProblem(const QString& file) {
  // Asked first: a name changed on its way to the engine would name another
  // file or none. Only the file's own name counts: the control opens a file
  // in a folder whose name the engine cannot take through that folder.
  QFileInfo info(file);
  if (!bremox::widgets::IsCp1252Text(info.fileName()))
    return "the file name holds characters the engine cannot take";
  if (!info.exists()) return "the file does not exist";
  if (info.isDir()) return "it is a folder, not an application file";
  // A pipe or device would block the open or never end: only files are read.
  if (!info.isFile()) return "it is not a regular file";
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return "the file cannot be read (" + f.errorString() + ")";
  return QString();
}

QString LoadStatusProblem(const QString& statusText) {
  static const QRegularExpression code("Code =(-?\\d+)");
  const QRegularExpressionMatch m = code.match(statusText);
  if (!m.hasMatch()) return QString();
  switch (m.captured(1).toInt()) {
    case -10:
    case -11:
      return "the engine finds no file of that name";
    case -12:
      return "it is not an application file";
    case -13:
      return "the application file is damaged or cannot be read";
    default:
      return QString();
  }
}

QString LoadFailureText(const QString& file, const QString& problem, const QString& reason) {
  QString text = "Cannot open the application file \"" + file + "\": ";
  if (problem.isEmpty()) return text + reason;
  return text + problem + ".";
}

QString LoadFailureDetail(const QString& problem, const QString& reason) {
  if (problem.isEmpty() || reason.isEmpty()) return QString();
  static const QRegularExpression code("Code =(-?\\d+)");
  const QRegularExpressionMatch m = code.match(reason);
  return m.hasMatch() ? "load status " + m.captured(1) : reason;
}

}  // namespace kqclient
