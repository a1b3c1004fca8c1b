// The client control: a widget that a Qt host places in its window. It
// creates the engine by ProgID ("korvane.server2k"), loads the application
// its properties name, runs the consultation step by step and shows the
// engine's dialogs and reports inside its own scroll area. The host hears the
// run's course through the signals OnPause, OnStart and OnDone.
//
// Everything runs on the GUI thread; a member called from another thread
// does nothing (the automation face answers RPC_E_WRONG_THREAD).
//
// A host that lets untrusted scripts drive the control must gate two things:
// DoProcedure runs any command line of the application language, and
// KQA_Location downloads and unpacks an application.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "client/control/base/server_link.h"
#include "client/control/run/inference.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace bremox::control {

class PropertyBag;
class TInference;
class TDeployJob;
class TDownloadPanel;
struct TDownloadProgress;
struct TDownloadResult;

inline constexpr char kClientClassId[] = "{4571C6A3-CB9E-11D0-BDE2-0000F4B02CED}";
inline constexpr char kClientProgId[] = "BremoX.BremoKqClient";
inline constexpr int32_t kRequiredInterfaceVersion = 10;

// A member failed: the text the automation face passes on, and that the Qt
// API reports through the notifier.
class ControlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TActiveKqClient : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString KQA_File READ KQA_File WRITE setKQA_File)
  Q_PROPERTY(QString KQA_Location READ KQA_Location WRITE setKQA_Location)
  Q_PROPERTY(QString CUD READ CUD)
  Q_PROPERTY(bool AutoStart READ AutoStart WRITE setAutoStart)
  Q_PROPERTY(bool Restart READ Restart WRITE setRestart)
  Q_PROPERTY(QString State READ State)
  Q_PROPERTY(QString LastError READ LastError)
  Q_PROPERTY(QString VersionNumber READ VersionNumber)
  Q_PROPERTY(bool DesignMode READ DesignMode WRITE setDesignMode)

 public:
  explicit TActiveKqClient(QWidget* parent = nullptr);
  ~TActiveKqClient() override;

  // Properties (Qt API; texts are converted at this boundary).
  QString KQA_File() const;
  // A file in a folder whose name engine text cannot hold is set as its
  // own name, with the process changed into that folder; a file whose own
  // name engine text cannot hold is refused.
  void setKQA_File(const QString& file);
  QString KQA_Location() const;
  void setKQA_Location(const QString& location);
  QString CUD();
  bool AutoStart() const { return autoStart_; }
  void setAutoStart(bool on);
  bool Restart() const { return restart_; }
  void setRestart(bool on);
  QString State() const;
  QString LastError() const;
  QString VersionNumber();
  bool DesignMode() const { return designMode_; }
  void setDesignMode(bool on);

  // Methods. A failure is reported once through the notifier and answers
  // the value given for it.
  Q_INVOKABLE QString Items(const QString& name);
  Q_INVOKABLE void SetItems(const QString& name, const QString& value);
  Q_INVOKABLE int DoProcedure(const QString& procedure);  // -1 on failure
  Q_INVOKABLE int Continue();                             // -1 without a run
  Q_INVOKABLE int Get_NodeCount(int value);               // -1 on failure
  Q_INVOKABLE int Get_NodeLevel(const QString& node);     // -1 on failure
  Q_INVOKABLE int Get_NodeType(const QString& node);      // -1 on failure
  Q_INVOKABLE QString Get_NodeName(const QString& node);
  // DoMenu, RefreshDialog and DoStart need a run: without one they answer
  // -1 and set LastError, and the person is shown nothing of the host's
  // mistake.
  Q_INVOKABLE int DoMenu(int item);  // 0, or -1 without a run
  Q_INVOKABLE QString GetAttributeValues(const QString& attribute);
  Q_INVOKABLE bool ConfigLoad(const QString& name);
  Q_INVOKABLE bool ConfigSave(const QString& name);
  Q_INVOKABLE int RefreshDialog();
  Q_INVOKABLE int DoStart();

  // The same members on engine text (Windows-1252); they raise ControlError
  // or kq::platform::OleException. The automation face calls these.
  std::string ItemsText(const std::string& name);
  void SetItemsText(const std::string& name, const std::string& value);
  int32_t DoProcedureText(const std::string& procedure);
  int32_t ContinueRun();
  int32_t NodeCount(int32_t value);
  int32_t NodeLevel(const std::string& node);
  int32_t NodeType(const std::string& node);
  std::string NodeName(const std::string& node);
  int32_t Menu(int32_t item);
  std::string AttributeValues(const std::string& attribute);
  bool LoadConfiguration(const std::string& name);
  bool SaveConfiguration(const std::string& name);
  int32_t RefreshDialogs();
  int32_t Start();
  std::string CudText();
  std::string VersionText();
  std::string StateText() const;
  const std::string& fileName() const { return kqaFile_; }
  void SetFileName(const std::string& file);
  const std::string& location() const { return location_; }
  void SetLocation(const std::string& location);
  const std::string& lastErrorText() const { return lastError_; }

  // Persistence: the property bag (six keys read, five written) and the
  // state stream (four values behind a magic and a version).
  void Load(PropertyBag& bag);
  void Save(PropertyBag& bag);
  QByteArray SaveState();
  // False, with nothing changed, for a damaged or foreign state.
  bool RestoreState(const QByteArray& state);
  bool IsDirty() const { return dirty_; }

  // The server object (empty when none) and the run object, for hosts and tests.
  ServerLink server() const { return server_; }
  TInference* runObject() const { return run_; }
  bool isLoaded() const { return loaded_; }
  // The widget that the run's windows are placed on.
  QWidget* page() const { return page_; }
  QLabel* statusLabel() const { return label1_; }
  QPushButton* restartButton() const { return button1_; }
  QLabel* logo() const { return logo_Bmp_; }
  // The client kind word given to LoadApplication.
  std::string ClientKind() const;

  // Starts the application now (what the first show does after deploying).
  void StartApplication();
  // Deployment: whether a download of the application archive is running
  // or waits to be unpacked, and the panel that shows it.
  bool downloadPending() const { return downloadPending_; }
  TDownloadPanel* downloadPanel() const { return dloadpanel_; }
  // Options of the run object that a host may switch on: the first reply is
  // the saved configuration beside the application, and debug mode.
  void SetRunOptions(bool fromSaved, bool debugMode);

 signals:
  void OnPause(QString item);
  void OnStart();
  void OnDone(bool finishOK);
  // The application could not be started (no engine, wrong version, or a
  // load status); the text says why.
  void loadFailed(const QString& reason);
  // The application is loaded and its run object made; the run starts now
  // with AutoStart, otherwise when the host calls DoStart.
  void applicationLoaded();

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private slots:
  // Each hears only the run it was connected for: a run the host has let go
  // of (a new application loaded from a handler) steps and ends no other.
  void ContinueMessage(TInference* run);
  void RunEnded(TInference* run);
  void PauseMessage();
  void ActivateEvent();

 private:
  // What deployment leaves the start to do.
  enum class TDeployStep { kStartNow, kDownloading, kStopped };
  TDeployStep DeployApplication();
  bool ExtractApplicationCab();
  void CancelDeployment();
  void DeployThenStart();
  void DownloadStarted(uint64_t generation);
  void DownloadProgress(uint64_t generation, const TDownloadProgress& progress);
  void DownloadFinished(uint64_t generation, const TDownloadResult& result);
  void UnpackFinished(uint64_t generation, bool ok, const std::string& error);
  void HaltDeployment(const std::string& why);
  void UnloadForNewApplication();
  void CheckThread() const;
  void RequireRun(const char* member) const;
  // Whether a run is there for the host's `member`; without one LastError
  // says so.
  bool RunThereFor(const char* member);
  void ShowStatus(const QString& text, const QString& hint = QString());
  // Shows or hides the logo, status and restart page in place of the consultation.
  void ShowIdlePage(bool on);
  void ReleaseRun();
  void UnloadServer();
  void StartApplicationOrThrow();
  template <typename F>
  auto Guarded(F&& f, decltype(f()) failed) -> decltype(f());

  std::string kqaFile_, location_, cud_, logo_, lastError_;
  bool autoStart_ = true, restart_ = false, designMode_ = false;
  bool loaded_ = false, activatedOnce_ = false, dirty_ = false;
  bool fromSaved_ = false, debugRun_ = false;
  ServerLink server_;
  QPointer<TInference> run_;
  QScrollArea* scroll_ = nullptr;
  QWidget* page_ = nullptr;
  QLabel* label1_ = nullptr;
  QLabel* logo_Bmp_ = nullptr;
  QPushButton* button1_ = nullptr;
  // The logo, the status and the restart button, in a column in the middle
  // of the control while no consultation is shown.
  QWidget* idlePage_ = nullptr;
  TDownloadPanel* dloadpanel_ = nullptr;
  // The deployment with its download and unpacking workers; queued reports
  // of an abandoned one carry an older generation and are dropped.
  std::unique_ptr<TDeployJob> deploy_;
  uint64_t deployGeneration_ = 0;
  bool downloadPending_ = false;
};

}  // namespace bremox::control
