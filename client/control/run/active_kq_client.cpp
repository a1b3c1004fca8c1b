#include "client/control/run/active_kq_client.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QLabel>
#include <QPainter>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QThread>
#include <QVBoxLayout>
#include <filesystem>

#include "client/control/base/client_action.h"
#include "client/control/base/services.h"
#include "client/control/base/string_routines.h"
#include "client/control/deploy/deploy_files.h"
#include "client/control/deploy/deploy_module.h"
#include "client/control/deploy/deploy_version.h"
#include "client/control/deploy/download_progress.h"
#include "client/control/run/client_page.h"
#include "client/control/run/inference.h"
#include "client/control/run/property_bag.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/download_panel.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "platform/paths.h"

namespace bremox::control {

namespace kp = kq::platform;
using bremox::widgets::FromQString;
using bremox::widgets::ToQString;

namespace {

constexpr kp::HRESULT RPC_E_WRONG_THREAD = static_cast<kp::HRESULT>(0x8001010E);
constexpr quint32 kStateMagic = 0x4B514243;  // "KQBC"
constexpr quint16 kStateVersion = 1;
// Why Continue and DoMenu answer -1 while a stop's box waits for the person.
constexpr char kStopOnScreen[] = "the application's message is still on screen";
// Why they answer -1 while a window of the run (the menu window, a menu
// command, the step debugger) holds it.
constexpr char kRunHeldByWindow[] = "a window of the application holds the run";

// The line of the page a run with Restart leaves. A run that failed says
// why, in the application's words, so that the person knows what to mend
// (or whom to tell) before running it again; a run that ended well, or that
// the person left with Exit, has simply ended.
QString EndedText(bool ok, const std::string& failure) {
  const QString ended = QStringLiteral("The consultation has ended.");
  if (ok) return ended;
  // The engine's lines end Windows' way; the page shows them as lines.
  QString why = ToQString(failure).replace("\r\n", "\n").replace('\r', '\n').trimmed();
  if (why.isEmpty() || why.endsWith(ToQString(WriteAction(TAction::Exit())), Qt::CaseInsensitive))
    return ended;
  // The engine said only that it failed; its text is the client's last reply.
  if (why.startsWith(kEndedWithoutSuccess))
    return QStringLiteral("The consultation ended without success.");
  // A reason of several lines starts on a line of its own, as the engine
  // wrote it.
  if (why.contains('\n')) return "The consultation ended because of an error:\n" + why;
  if (!why.endsWith('.') && !why.endsWith('!') && !why.endsWith('?')) why += '.';
  return "The consultation ended because of an error: " + why;
}

std::string NotRunningText(const char* member) {
  return std::string(member) + ": the application is not running";
}

// A truth value of a property bag; anything else keeps the default.
bool ReadBool(PropertyBag& bag, const char* key, bool& value) {
  std::string text;
  if (!bag.Read(key, text)) return false;
  std::optional<bool> truth = PropertyTruth(text);
  if (truth) value = *truth;
  return truth.has_value();
}

QPixmap DrawLogo() {
  QPixmap pixmap(240, 60);
  pixmap.fill(QColor(0x20, 0x40, 0x80));
  QPainter p(&pixmap);
  p.setPen(Qt::white);
  QFont f("Liberation Sans");
  f.setPixelSize(28);
  f.setBold(true);
  p.setFont(f);
  p.drawText(pixmap.rect(), Qt::AlignCenter, "BremoX");
  return pixmap;
}

// The "VERSION" of an application file, read through a second server object
// of its own that is released at once. False when the file does not load.
bool ReadApplicationVersion(const std::string& clientKind, const std::string& file,
                            std::string& version) {
  try {
    ServerLink second = ServerLink::CreateByProgId();
    second.SetClientVersion(kRequiredInterfaceVersion);
    if (second.LoadApplication(clientKind, file, false) != 0) return false;
    int16_t status = second.GetSystemItem("VERSION", version);
    second.UnloadApplication();
    return status == 0;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

TActiveKqClient::TActiveKqClient(QWidget* parent) : QWidget(parent) {
  // An internal name only: a reader hears the window and its dialog.
  setObjectName("BremoKqClient");
  InstallClientServices();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // While nothing runs (a load failure, the end of a run with Restart, design
  // mode, a download) the control shows a page of its own, laid out as the
  // host's Start page: a line of text and the button under it, in the
  // middle; the logo at its own size above them, except at the end of a run,
  // which shows the Start page's own two.
  idlePage_ = new QWidget(this);
  idlePage_->setObjectName("IdlePage");
  auto* idle = new QVBoxLayout(idlePage_);
  idle->setContentsMargins(24, 24, 24, 24);
  idle->setSpacing(12);
  logo_Bmp_ = new QLabel(idlePage_);
  logo_Bmp_->setObjectName("LogoBmp");
  logo_Bmp_->setAccessibleName("Logo");
  logo_Bmp_->setPixmap(DrawLogo());
  logo_Bmp_->setAlignment(Qt::AlignCenter);
  logo_Bmp_->hide();
  label1_ = new QLabel(idlePage_);
  label1_->setObjectName("Label1");
  label1_->setAlignment(Qt::AlignCenter);
  // A long status wraps within the control instead of widening the window.
  label1_->setWordWrap(true);
  label1_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  label1_->hide();
  button1_ = new QPushButton("Restart Inference", idlePage_);
  button1_->setObjectName("Button1");
  button1_->setAccessibleName("Restart Inference");
  button1_->setMinimumWidth(120);
  // As the Start button: Enter presses it, not only Space.
  button1_->setDefault(true);
  button1_->hide();
  connect(button1_, &QPushButton::clicked, this, &TActiveKqClient::StartApplication);
  idle->addStretch(1);
  idle->addWidget(logo_Bmp_, 0, Qt::AlignHCenter);
  idle->addWidget(label1_);
  idle->addWidget(button1_, 0, Qt::AlignHCenter);
  idle->addStretch(1);
  idlePage_->hide();
  layout->addWidget(idlePage_, 1);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName("ScrollArea");
  scroll_->setAccessibleName("Consultation");
  scroll_->setWidgetResizable(true);
  scroll_->setFrameStyle(QFrame::NoFrame);
  page_ = new TClientPage;
  page_->setObjectName("Page");
  scroll_->setWidget(page_);
  layout->addWidget(scroll_, 1);
  // Laid over the page while deploying, so it is outside the layout.
  dloadpanel_ = new TDownloadPanel(this);
  // A person who gives up on a slow download stops it; nothing stays behind.
  connect(dloadpanel_, &TDownloadPanel::cancelRequested, this, [this] {
    Guarded(
        [&] {
          HaltDeployment("the deployment was cancelled");
          return 0;
        },
        0);
  });
}

TActiveKqClient::~TActiveKqClient() {
  // The transfer stops and its thread is joined before anything it reports to goes.
  CancelDeployment();
  ReleaseRun();
  try {
    UnloadServer();
  } catch (const std::exception&) {
    // The engine is going away with the control; nothing is left to tell.
  }
}

void TActiveKqClient::CheckThread() const {
  if (QThread::currentThread() != thread())
    throw kp::OleException(RPC_E_WRONG_THREAD, "The control is called from another thread");
}

template <typename F>
auto TActiveKqClient::Guarded(F&& f, decltype(f()) failed) -> decltype(f()) {
  if (QThread::currentThread() != thread()) {
    kp::LoggingNotifier().MessageBox("The control is called from another thread", "BremoX",
                                     kp::MB_OK);
    return failed;
  }
  auto result = failed;
  GuardServerCall([&] { result = f(); });
  return result;
}

void TActiveKqClient::ShowStatus(const QString& text, const QString& hint) {
  label1_->setText(text);
  label1_->setAccessibleName(text);
  label1_->setToolTip(hint);
  label1_->setVisible(true);
  label1_->setEnabled(isEnabled());
  logo_Bmp_->setVisible(true);
  ShowIdlePage(true);
}

void TActiveKqClient::ShowIdlePage(bool on) {
  idlePage_->setVisible(on);
  // A running consultation keeps its place (a new location may download
  // while it runs); otherwise the page has the control to itself.
  scroll_->setVisible(!on || run_);
}

std::string TActiveKqClient::ClientKind() const {
  return location_.empty() ? "BREMO" : "ACTIVEX";
}

// ---- properties ----

QString TActiveKqClient::KQA_File() const {
  return ToQString(kqaFile_);
}

void TActiveKqClient::setKQA_File(const QString& file) {
  // A file in a folder whose name engine text cannot hold (a Russian
  // user's desktop) is opened through its folder: the process changes into
  // it, as a host does for an application's relative paths, and the engine
  // gets the file's own name.
  QString name = file;
  const QFileInfo info(file);
  if (!bremox::widgets::IsCp1252Text(file) && bremox::widgets::IsCp1252Text(info.fileName())) {
    if (!QDir::setCurrent(info.absolutePath())) {
      const QString why = "The folder \"" + info.absolutePath() + "\" cannot be entered";
      lastError_ = FromQString(why);
      ShowMessageText(why, "BremoX", kp::MB_OK | kp::MB_ICONERROR);
      return;
    }
    name = info.fileName();
  }
  if (!bremox::widgets::IsCp1252Text(name)) {
    // The box shows the name whole; the host's error text, engine text,
    // has '?' for what it cannot hold. The file stays as it was.
    const QString why = "The file name \"" + file + "\" holds characters the engine cannot take";
    lastError_ = FromQString(why);
    ShowMessageText(why, "BremoX", kp::MB_OK | kp::MB_ICONERROR);
    return;
  }
  Guarded(
      [&] {
        SetFileName(FromQString(name));
        return 0;
      },
      0);
}

void TActiveKqClient::SetFileName(const std::string& file) {
  CheckThread();
  kqaFile_ = file;
  dirty_ = true;
  CancelDeployment();
  if (loaded_) UnloadForNewApplication();
  if (!designMode_ && activatedOnce_) DeployThenStart();
}

void TActiveKqClient::UnloadForNewApplication() {
  loaded_ = false;
  cud_.clear();
  ReleaseRun();
  UnloadServer();
}

QString TActiveKqClient::KQA_Location() const {
  return ToQString(location_);
}

void TActiveKqClient::setKQA_Location(const QString& location) {
  Guarded(
      [&] {
        SetLocation(FromQString(location));
        return 0;
      },
      0);
}

void TActiveKqClient::SetLocation(const std::string& location) {
  CheckThread();
  location_ = location;
  dirty_ = true;
  // A new location is deployed at once; before the first show it waits for it.
  if (designMode_ || !activatedOnce_) return;
  CancelDeployment();
  DeployThenStart();
}

QString TActiveKqClient::CUD() {
  return Guarded([&] { return ToQString(CudText()); }, QString());
}

std::string TActiveKqClient::CudText() {
  CheckThread();
  // Without a server the stored text is the answer, and it stays for the start.
  if (server_.IsAssigned()) server_.GetPostString(cud_);
  return cud_;
}

void TActiveKqClient::setAutoStart(bool on) {
  if (QThread::currentThread() != thread()) return;
  autoStart_ = on;
  dirty_ = true;
}

void TActiveKqClient::setRestart(bool on) {
  if (QThread::currentThread() != thread()) return;
  restart_ = on;
  dirty_ = true;
}

void TActiveKqClient::setDesignMode(bool on) {
  designMode_ = on;
  if (on) ShowStatus("Design Mode");
}

QString TActiveKqClient::State() const {
  return ToQString(StateText());
}

std::string TActiveKqClient::StateText() const {
  if (!run_) return "FINISHED";
  if (run_->state() == kStateBusy) return "BUSY";
  if (!run_->pauseText().empty()) return run_->pauseText();
  return "READY";
}

QString TActiveKqClient::LastError() const {
  return ToQString(lastError_);
}

QString TActiveKqClient::VersionNumber() {
  return Guarded([&] { return ToQString(VersionText()); }, QString());
}

std::string TActiveKqClient::VersionText() {
  CheckThread();
  lastError_.clear();
  std::string version;
  if (server_.IsAssigned() && server_.GetSystemItem("VERSION", version) == 0) return version;
  lastError_ = "Error getting version number";
  return {};
}

// ---- methods ----

QString TActiveKqClient::Items(const QString& name) {
  return Guarded([&] { return ToQString(ItemsText(FromQString(name))); }, QString());
}

std::string TActiveKqClient::ItemsText(const std::string& name) {
  CheckThread();
  lastError_.clear();
  if (!server_.IsAssigned()) return {};
  std::string value;
  if (server_.GetValue(name, value) != 0) {
    lastError_ = "Error getting item value";
    return {};
  }
  return bremox::widgets::ReplyStringOf(value);
}

void TActiveKqClient::SetItems(const QString& name, const QString& value) {
  if (!bremox::widgets::IsCp1252Text(value)) {
    lastError_ = "Error setting item value";
    return;
  }
  Guarded(
      [&] {
        SetItemsText(FromQString(name), FromQString(value));
        return 0;
      },
      0);
}

void TActiveKqClient::SetItemsText(const std::string& name, const std::string& value) {
  CheckThread();
  lastError_.clear();
  if (!server_.IsAssigned()) return;
  if (server_.SetValue(name, bremox::widgets::QuoteForServer(value)) != 0)
    lastError_ = "Error setting item value";
}

int TActiveKqClient::DoProcedure(const QString& procedure) {
  return Guarded([&] { return DoProcedureText(FromQString(procedure)); }, -1);
}

int32_t TActiveKqClient::DoProcedureText(const std::string& procedure) {
  CheckThread();
  return server_.DoProcedure2(procedure);
}

int TActiveKqClient::Continue() {
  return Guarded([&] { return ContinueRun(); }, -1);
}

int32_t TActiveKqClient::ContinueRun() {
  CheckThread();
  // A run that has ended is no run, though its OnDone is still to come.
  if (!run_ || run_->phase() == RunPhase::kEnded) {
    lastError_ = NotRunningText("Continue");
    return -1;
  }
  // A window holds the run in a wait of its own; it resumes the run itself.
  if (run_->waiting()) {
    lastError_ = std::string("Continue: ") + kRunHeldByWindow;
    return -1;
  }
  // A stop's box is up (a MESSAGE, an ERROR, a DEBUG text): its own step
  // answers it when the person has read it.
  if (run_->showingStop()) {
    lastError_ = std::string("Continue: ") + kStopOnScreen;
    return -1;
  }
  if (!run_->eventGuard()) {
    if (run_->state() == kStatePaused) run_->HostAnswer(WriteAction(TAction::Ok()));
    run_->RunLoop();
  }
  return 0;
}

int TActiveKqClient::Get_NodeCount(int value) {
  return Guarded([&] { return NodeCount(value); }, -1);
}

int32_t TActiveKqClient::NodeCount(int32_t value) {
  CheckThread();
  int32_t count = 0;
  if (server_.GetConfigLines(value == 0, count) != 0)
    throw ControlError("Invalid Value : " + std::to_string(value));
  return count;
}

int TActiveKqClient::Get_NodeLevel(const QString& node) {
  return Guarded([&] { return NodeLevel(FromQString(node)); }, -1);
}

int32_t TActiveKqClient::NodeLevel(const std::string& node) {
  CheckThread();
  int32_t index = 0;
  bool selected = bremox::widgets::ParseSelectedNode(node, index);
  int32_t indent = 0;
  if (server_.GetConfigLineIndent(selected, index, indent) != 0)
    throw ControlError("Invalid Node  : " + node);
  return indent;
}

int TActiveKqClient::Get_NodeType(const QString& node) {
  return Guarded([&] { return NodeType(FromQString(node)); }, -1);
}

int32_t TActiveKqClient::NodeType(const std::string& node) {
  CheckThread();
  int32_t index = 0;
  bool selected = bremox::widgets::ParseSelectedNode(node, index);
  int32_t type = 0;
  if (server_.GetConfigLineType(selected, index, type) != 0)
    throw ControlError("Invalid Node  : " + node);
  return type;
}

QString TActiveKqClient::Get_NodeName(const QString& node) {
  return Guarded([&] { return ToQString(NodeName(FromQString(node))); }, QString());
}

std::string TActiveKqClient::NodeName(const std::string& node) {
  CheckThread();
  int32_t index = 0;
  bool selected = bremox::widgets::ParseSelectedNode(node, index);
  std::string name;
  if (server_.GetConfigLineName(selected, index, name) != 0)
    throw ControlError("Invalid Node  : " + node);
  return name;
}

void TActiveKqClient::RequireRun(const char* member) const {
  if (!run_ || run_->phase() == RunPhase::kEnded) throw ControlError(NotRunningText(member));
}

bool TActiveKqClient::RunThereFor(const char* member) {
  if (run_ && run_->phase() != RunPhase::kEnded) return true;
  lastError_ = NotRunningText(member);
  return false;
}

int TActiveKqClient::DoMenu(int item) {
  return Guarded([&] { return RunThereFor("DoMenu") ? Menu(item) : -1; }, -1);
}

int32_t TActiveKqClient::Menu(int32_t item) {
  CheckThread();
  RequireRun("DoMenu");
  // The menu window, a menu command or the step debugger holds the run, or a
  // stop's box is up: the command would answer a stop nobody asked it for.
  if (run_->waiting() || run_->showingStop()) {
    lastError_ = std::string("DoMenu: ") + (run_->showingStop() ? kStopOnScreen : kRunHeldByWindow);
    return -1;
  }
  // No stop has come yet (the host's OnStart): the engine reads the first
  // reply as the start of the run, so a menu command there would be lost,
  // and with it the saved configuration that reply may carry.
  if (run_->phase() == RunPhase::kReady) {
    lastError_ = "DoMenu: the run has not reached a stop yet";
    return -1;
  }
  run_->HostAnswer(WriteAction(TAction::MenuCommand(item)));
  run_->RunLoop();
  return 0;
}

QString TActiveKqClient::GetAttributeValues(const QString& attribute) {
  return Guarded([&] { return ToQString(AttributeValues(FromQString(attribute))); }, QString());
}

std::string TActiveKqClient::AttributeValues(const std::string& attribute) {
  CheckThread();
  std::string values;
  server_.GetAttributeValues(attribute, false, values);
  return values;
}

bool TActiveKqClient::ConfigLoad(const QString& name) {
  return Guarded([&] { return LoadConfiguration(FromQString(name)); }, false);
}

bool TActiveKqClient::LoadConfiguration(const std::string& name) {
  CheckThread();
  return server_.LoadConfig(name) == 0;
}

bool TActiveKqClient::ConfigSave(const QString& name) {
  return Guarded([&] { return SaveConfiguration(FromQString(name)); }, false);
}

bool TActiveKqClient::SaveConfiguration(const std::string& name) {
  CheckThread();
  return server_.SaveConfig(name) == 0;
}

int TActiveKqClient::RefreshDialog() {
  return Guarded([&] { return RunThereFor("RefreshDialog") ? RefreshDialogs() : -1; }, -1);
}

int32_t TActiveKqClient::RefreshDialogs() {
  CheckThread();
  RequireRun("RefreshDialog");
  run_->runner()->RefreshDialogs();
  return 0;
}

int TActiveKqClient::DoStart() {
  return Guarded([&] { return RunThereFor("DoStart") ? Start() : -1; }, -1);
}

int32_t TActiveKqClient::Start() {
  CheckThread();
  RequireRun("DoStart");
  // From inside the run's own OnStart or OnPause: a start there would fire
  // OnStart inside its own handler, without end.
  if (run_->eventGuard()) {
    lastError_ = "DoStart: called from inside an event of the run";
    return -1;
  }
  QPointer<TInference> run = run_;
  run->setEventGuard(true);
  emit OnStart();
  // A host that loaded another application from its handler started that
  // one's own course; this run is gone.
  if (!run || run != run_) return 0;
  run->setEventGuard(false);
  run->RunLoop();
  return 0;
}

// ---- the course of a run ----

void TActiveKqClient::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  if (designMode_) {
    ShowStatus("Design Mode");
    return;
  }
  // The first show is the first activation; later focus changes are not.
  if (!activatedOnce_)
    QMetaObject::invokeMethod(
        this, [this] { ActivateEvent(); }, Qt::QueuedConnection);
}

void TActiveKqClient::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  dloadpanel_->Relayout();
}

void TActiveKqClient::ActivateEvent() {
  if (activatedOnce_ || designMode_) return;
  activatedOnce_ = true;
  std::string why;
  if (!GuardServerCall([this] { DeployThenStart(); }, &why)) emit loadFailed(ToQString(why));
}

void TActiveKqClient::StartApplication() {
  if (QThread::currentThread() != thread()) return;
  std::string why;
  if (!GuardServerCall([this] { StartApplicationOrThrow(); }, &why))
    emit loadFailed(ToQString(why));
}

void TActiveKqClient::SetRunOptions(bool fromSaved, bool debugMode) {
  fromSaved_ = fromSaved;
  debugRun_ = debugMode;
}

void TActiveKqClient::StartApplicationOrThrow() {
  if (loaded_ || designMode_) return;
  // Still downloading: the worker's end starts the application.
  if (deploy_ && deploy_->Downloading() && !downloadPending_) return;
  if (downloadPending_ && !ExtractApplicationCab()) return;
  button1_->hide();
  label1_->hide();
  ShowIdlePage(false);
  ServerLink server = ServerLink::CreateByProgId();
  loaded_ = false;
  int32_t version = server.InterfaceVersion();
  if (version != kRequiredInterfaceVersion) {
    throw ControlError("Incompatible version of KqServer.dll (expected version" +
                       std::to_string(kRequiredInterfaceVersion) + ", found version" +
                       std::to_string(version) + ")");
  }
  server_ = server;
  server_.SetClientVersion(kRequiredInterfaceVersion);
  int16_t status = server_.LoadApplication(ClientKind(), kqaFile_, debugRun_);
  loaded_ = status == 0;
  if (!loaded_) {
    if (status == -19)
      ShowStatus("Unable to load Non-Internet KQA file.");
    else
      ShowStatus("Invalid KQA file Name", QString("Invalid KQA file Name (Code =%1 )").arg(status));
    // The host reads the status text there as well.
    lastError_ = FromQString(label1_->toolTip().isEmpty() ? label1_->text() : label1_->toolTip());
    emit loadFailed(ToQString(lastError_));
    return;
  }
  logo_Bmp_->hide();
  server_.SetPostString(cud_);
  run_ = new TInference(this, page_, kqaFile_, server_, fromSaved_, debugRun_);
  QPointer<TInference> run = run_;
  connect(
      run, &TInference::stepDone, this, [this, run] { ContinueMessage(run); },
      Qt::QueuedConnection);
  connect(
      run, &TInference::runEnded, this, [this, run] { RunEnded(run); }, Qt::QueuedConnection);
  connect(run, &TInference::pauseRequested, this, &TActiveKqClient::PauseMessage);
  emit applicationLoaded();
  // A host that connects after creating the control still hears OnStart.
  // The start is this run's: a run let go of before it comes (another file
  // named meanwhile) starts nothing, and the next run has a start of its own.
  if (autoStart_)
    QMetaObject::invokeMethod(
        this,
        [this, run] {
          if (run && run == run_) DoStart();
        },
        Qt::QueuedConnection);
}

void TActiveKqClient::ContinueMessage(TInference* run) {
  if (loaded_ && run && run == run_) run_->RunLoop();
}

void TActiveKqClient::PauseMessage() {
  emit OnPause(State());
}

void TActiveKqClient::RunEnded(TInference* run) {
  if (!run || run != run_) return;
  bool ok = !run_->notOK();
  if (!ok) lastError_ = run_->failure();
  // Read now: the host's OnDone handler may set LastError anew.
  const QString endedText = EndedText(ok, lastError_);
  run_->setEventGuard(true);
  emit OnDone(ok);
  // A host that loaded another application from OnDone has its new run, and
  // its new server, which stay.
  if (run != run_) return;
  ReleaseRun();
  if (restart_) {
    loaded_ = false;
    Guarded(
        [&] {
          UnloadServer();
          return 0;
        },
        0);
    ShowStatus(endedText);
    // The page the run began on, again: a line and the button, no logo (the
    // Start page has none, and the library's own is only its inner name).
    logo_Bmp_->hide();
    button1_->setVisible(true);
    button1_->setEnabled(isEnabled());
    // As on the Start page, the keyboard starts again at once.
    button1_->setFocus();
  }
}

void TActiveKqClient::ReleaseRun() {
  if (!run_) return;
  TInference* run = run_;
  run_ = nullptr;
  run->Abandon();
}

void TActiveKqClient::UnloadServer() {
  if (!server_.IsAssigned()) return;
  ServerLink server = server_;
  server_.Reset();
  server.UnloadApplication();
  // The style keys what it draws for a widget (buttons, drop-downs, grid
  // headers) by the widget's palette, and every dialog of a run has palettes
  // of its own that no later widget has again: left in Qt's application-wide
  // pixmap cache, they would take about 50 KB a run until the cache is full.
  // The cache is only a cache; what a shown widget needs is drawn again.
  QPixmapCache::clear();
}

// ---- deployment ----

void TActiveKqClient::DeployThenStart() {
  if (DeployApplication() == TDeployStep::kStartNow) StartApplicationOrThrow();
}

TActiveKqClient::TDeployStep TActiveKqClient::DeployApplication() {
  downloadPending_ = false;
  dloadpanel_->SetLogo(logo_);
  if (location_.empty()) return TDeployStep::kStartNow;
  TDeployLocation location = ParseDeployLocation(location_);
  std::string appFile, error;
  auto refuse = [&](const std::string& text, const std::string& why) {
    lastError_ = why.empty() ? text : text + " " + why;
    ShowStatus(ToQString(text), ToQString(why));
    emit loadFailed(ToQString(lastError_));
    return TDeployStep::kStopped;
  };
  TDeployModule* module = LoadDeployModule(error);
  if (!module) return refuse(kLabelDownloadFailed, error);
  if (!module->ResolveApplicationFile(kqaFile_, appFile, error))
    return refuse(kLabelDownloadFailed, error);
  // A missing folder sends the application to the private per-user folder.
  kqaFile_ = appFile;

  TInstalledApp installed;
  std::error_code ec;
  installed.exists = std::filesystem::exists(kp::ToNativePath(appFile), ec);
  if (NeedsInstalledVersion(location, installed.exists))
    installed.loaded = ReadApplicationVersion(ClientKind(), appFile, installed.versionText);
  TDeployDecision decision = DecideDeployment(location, installed);
  if (decision.action == TDeployAction::kRefuse) return refuse(decision.message, "");
  if (decision.action == TDeployAction::kNone) return TDeployStep::kStartNow;

  deploy_ = module->Prepare(appFile, error);
  if (!deploy_) return refuse(kLabelDownloadFailed, error);
  ShowStatus(kLabelDownloading);
  // The worker's reports come on its own thread: each is queued to this one.
  uint64_t generation = ++deployGeneration_;
  TDownloadCallbacks callbacks;
  callbacks.started = [this, generation](const std::string&) {
    QMetaObject::invokeMethod(
        this, [this, generation] { DownloadStarted(generation); }, Qt::QueuedConnection);
  };
  callbacks.progress = [this, generation](const TDownloadProgress& progress) {
    QMetaObject::invokeMethod(
        this, [this, generation, progress] { DownloadProgress(generation, progress); },
        Qt::QueuedConnection);
  };
  callbacks.finished = [this, generation](const TDownloadResult& result) {
    QMetaObject::invokeMethod(
        this, [this, generation, result] { DownloadFinished(generation, result); },
        Qt::QueuedConnection);
  };
  deploy_->StartDownload(location.source, std::move(callbacks));
  return TDeployStep::kDownloading;
}

void TActiveKqClient::CancelDeployment() {
  ++deployGeneration_;
  deploy_.reset();
  downloadPending_ = false;
  dloadpanel_->hide();
}

void TActiveKqClient::DownloadStarted(uint64_t generation) {
  if (generation != deployGeneration_) return;
  dloadpanel_->ShowStarted(kqaFile_);
}

void TActiveKqClient::DownloadProgress(uint64_t generation, const TDownloadProgress& progress) {
  if (generation != deployGeneration_) return;
  dloadpanel_->ShowProgress(progress);
}

void TActiveKqClient::DownloadFinished(uint64_t generation, const TDownloadResult& result) {
  if (generation != deployGeneration_ || !deploy_ || !deploy_->Downloading()) return;
  if (!result.ok) {
    deploy_.reset();
    dloadpanel_->hide();
    lastError_ = std::string(kLabelDownloadFailed) + " " + result.error;
    ShowStatus(kLabelDownloadFailed, ToQString(result.error));
    emit loadFailed(ToQString(lastError_));
    return;
  }
  dloadpanel_->ShowDecompressing(kqaFile_);
  // Checking and unpacking may take long: off this thread.
  deploy_->StartUnpack(result, [this, generation](bool ok, const std::string& error) {
    QMetaObject::invokeMethod(
        this, [this, generation, ok, error] { UnpackFinished(generation, ok, error); },
        Qt::QueuedConnection);
  });
}

void TActiveKqClient::UnpackFinished(uint64_t generation, bool ok, const std::string& error) {
  if (generation != deployGeneration_ || !deploy_) return;
  deploy_->EndUnpack();
  if (!ok) {
    Guarded(
        [&] {
          HaltDeployment(error);
          return 0;
        },
        0);
    return;
  }
  downloadPending_ = true;
  // A new location may have arrived while an application was running.
  Guarded(
      [&] {
        if (loaded_) UnloadForNewApplication();
        return 0;
      },
      0);
  StartApplication();
}

bool TActiveKqClient::ExtractApplicationCab() {
  if (deploy_) deploy_->EndDownload();
  downloadPending_ = false;
  if (!deploy_) return false;
  std::string error;
  // A signed archive of an older version is refused, so an old one cannot be replayed.
  TInstalledApp unpacked{true, false, {}};
  unpacked.loaded =
      ReadApplicationVersion(ClientKind(), deploy_->StagedAppFile(), unpacked.versionText);
  if (!SatisfiesRequirement(ParseDeployLocation(location_), unpacked)) {
    HaltDeployment(unpacked.loaded
                       ? "the archive holds version " + ShortenForMessage(unpacked.versionText) +
                             ", older than the required one"
                       : "the application in the archive does not load");
    return false;
  }
  if (!deploy_->Install(error)) {
    HaltDeployment(error);
    return false;
  }
  deploy_.reset();
  dloadpanel_->hide();
  return true;
}

void TActiveKqClient::HaltDeployment(const std::string& why) {
  ++deployGeneration_;
  deploy_.reset();  // removes the staging folder and all it holds
  downloadPending_ = false;
  lastError_ = std::string(kLabelHalted) + ": " + why;
  ShowStatus(kLabelHalted, ToQString(why));
  logo_Bmp_->hide();
  dloadpanel_->ShowStopped();
  // Over the stopped panel: the page draws no background of its own.
  idlePage_->raise();
  emit loadFailed(ToQString(lastError_));
}

// ---- persistence ----

void TActiveKqClient::Load(PropertyBag& bag) {
  ReadBool(bag, "AUTOSTART", autoStart_);
  bag.Read("CUD", cud_);
  bag.Read("KQA_LOCATION", location_);
  ReadBool(bag, "RESTART", restart_);
  bag.Read("KQA_File", kqaFile_);
  bag.Read("LOGO", logo_);
}

void TActiveKqClient::Save(PropertyBag& bag) {
  bag.Write("KQA_File", kqaFile_);
  bag.Write("CUD", cud_);
  bag.Write("KQA_LOCATION", location_);
  bag.Write("RESTART", restart_ ? "True" : "False");
  bag.Write("AUTOSTART", autoStart_ ? "True" : "False");
  dirty_ = false;
}

QByteArray TActiveKqClient::SaveState() {
  QByteArray data;
  QDataStream out(&data, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kStateMagic << kStateVersion
      << QByteArray(kqaFile_.data(), static_cast<qsizetype>(kqaFile_.size()))
      << QByteArray(location_.data(), static_cast<qsizetype>(location_.size())) << restart_
      << autoStart_;
  dirty_ = false;
  return data;
}

bool TActiveKqClient::RestoreState(const QByteArray& state) {
  QDataStream in(state);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0;
  quint16 version = 0;
  QByteArray file, location;
  bool restart = false, autoStart = true;
  in >> magic >> version;
  if (in.status() != QDataStream::Ok || magic != kStateMagic || version != kStateVersion)
    return false;
  in >> file >> location >> restart >> autoStart;
  if (in.status() != QDataStream::Ok || !in.atEnd()) return false;
  return Guarded(
      [&] {
        SetLocation(location.toStdString());
        restart_ = restart;
        autoStart_ = autoStart;
        SetFileName(file.toStdString());
        dirty_ = false;
        return true;
      },
      false);
}

}  // namespace bremox::control
