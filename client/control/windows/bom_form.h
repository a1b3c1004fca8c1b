// The configuration window: the configuration text of a DISPCONFIG or
// DISPEXPOSED stop as a tree with pictures, with OK, Reconfigure and Print.
// When the application gives a runtime menu the window carries it as its
// menu bar and as a context menu on the nodes; a menu command is sent to the
// engine and run to its next stop while the window stays open. Waiting for
// an engine dialog during a command is a state of the window, resumed when
// the dialog's reply arrives (ResumeMenu); nothing loops inside an event.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/control/base/server_link.h"
#include "client/control/windows/configuration_text.h"
#include "client/control/windows/runtime_menu.h"

class QAction;
class QMenu;
class QMenuBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace bremox::control {

class TBOMForm : public QWidget {
  Q_OBJECT

 public:
  // One server step of a menu command (the run loop's RunMenuRequest): sends
  // `request` (on later steps the previous stop, dispatched first), leaves
  // the stop in `reply`, or none while an engine dialog is on the screen
  // (its reply resumes the command); false when the command's loop must stop.
  using MenuStep =
      std::function<bool(bool firstStep, std::string& request, bool quit, bool& runEnded,
                         std::optional<std::string>& reply, std::string& title)>;
  // Whether an optimisation is running for this window's control.
  using OptimisingQuery = std::function<bool()>;

  // Asks the runtime menu when `server` is set; a failed GetRuntimeMenu
  // closes the window at once (see isOpen()).
  TBOMForm(QWidget* owner, ServerLink server, const std::string& configText,
           const std::string& name, MenuStep menuStep = {}, OptimisingQuery optimising = {});
  ~TBOMForm() override;

  void ShowConfiguration();
  // The reply of an engine dialog shown during a menu command (message 1025).
  void ResumeMenu(const std::string& action);

  // A menu command by its runtime-menu id, for the selected node (or the
  // first one when none is selected).
  void MenuCommand(int32_t id);
  // The operations of a DEFMENUIO stop; gives the next action.
  std::string HandleMenuIO(const std::string& stop);

  bool isOpen() const { return open_; }
  bool menuPresent() const { return menuPresent_; }
  bool menuRunning() const { return menuRunning_; }
  bool waitingForDialog() const { return waitingForDialog_; }
  // A menu command's run reached its end: reply() is its last stop.
  bool runEnded() const { return runEnded_; }
  std::string reply() const { return reply_.value_or(std::string()); }
  const std::string& title() const { return title_; }
  const std::string& configurationText() const { return configText_; }
  const RuntimeMenu& runtimeMenu() const { return runtimeMenu_; }
  int32_t defaultCommand() const { return runtimeMenu_.defaultId; }
  QTreeWidget* tree() const { return BOMView_; }
  QPushButton* okButton() const { return OK_; }
  QPushButton* reconfigButton() const { return Reconfig_; }
  QPushButton* printButton() const { return Print_; }
  QMenuBar* menuBar() const { return BOMMenu_; }
  QMenu* contextMenu() const { return BOMPopupMenu_; }
  // The record of a tree node.
  const ConfigRecord* RecordOf(QTreeWidgetItem* node) const;
  // Selects a node and applies its states, as a click does.
  void SelectNode(QTreeWidgetItem* node);
  void PopupFor(QTreeWidgetItem* node, const QPoint& at);

 signals:
  // The window closed (message 1027); reply() is the reply.
  void closed(TBOMForm* form);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Refresh();
  void RebuildTree();
  void AddRecords(const std::vector<ConfigRecord>& records, QTreeWidgetItem* parent);
  void BuildMenus();
  void AddMenuItems(QMenu* menu, const std::vector<TRuntimeMenuNode>& nodes);
  void AddPopupItems(const std::vector<TRuntimeMenuNode>& nodes);
  void CheckButtons();
  void ApplyNodeStates(QTreeWidgetItem* node, const std::vector<QAction*>& actions);
  void Recaption();
  void ExecuteMenuCommand(const std::string& action, int32_t id);
  void ContinueMenuCommand();
  void FinishMenuCommand();
  void RefreshFromReport();
  void CloseWith(const std::string& reply);
  int32_t SelectedIndex() const;
  QTreeWidgetItem* NodeAt(int32_t index) const;

  ServerLink server_;
  MenuStep menuStep_;
  OptimisingQuery optimising_;
  RuntimeMenu runtimeMenu_;
  bool menuPresent_ = false;
  std::string name_, title_ = "Untitled", configText_, pendingAction_;
  std::optional<std::string> reply_ = std::string();
  std::vector<ConfigRecord> records_;
  std::vector<const ConfigRecord*> nodeRecords_;  // by the index stored in each node
  int32_t menuNodeIndex_ = -1;
  int32_t restoreIndex_ = -1;
  bool open_ = true;
  bool collapsible_ = true;
  // The state of a running menu command.
  bool menuRunning_ = false, waitingForDialog_ = false, firstStep_ = false, quit_ = false;
  bool runEnded_ = false;
  QTreeWidget* BOMView_ = nullptr;
  QWidget* panel1_ = nullptr;
  QPushButton *OK_ = nullptr, *Reconfig_ = nullptr, *Print_ = nullptr;
  QMenuBar* BOMMenu_ = nullptr;
  QMenu* BOMPopupMenu_ = nullptr;
  std::vector<QAction*> menuActions_, popupActions_;
};

// The first ","-separated field of a stop, trimmed and upper-cased.
std::string FirstReplyField(const std::string& reply);

}  // namespace bremox::control
