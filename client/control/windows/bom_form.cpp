/*
 * Shows a configuration as a tree, with a menu bar when the server gives a runtime menu and a
 * button panel otherwise. The text in configText_ is parsed into records_, and each tree line
 * carries an index into nodeRecords_, through which RecordOf finds its record. A command goes from
 * MenuCommand through ExecuteMenuCommand and ContinueMenuCommand to FinishMenuCommand; if an
 * engine dialog comes up in between, the command waits until ResumeMenu brings the answer.
 * CloseWith stores the reply first and closes the window, and closeEvent then emits closed.
 */
#include "client/control/windows/bom_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QPrinter>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <charconv>

#include "client/control/base/client_action.h"
#include "client/control/base/services.h"
#include "client/control/base/string_routines.h"
#include "client/control/windows/configuration_print.h"
#include "client/widgets/fonts.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/wait_cursor.h"
#include "platform/notifier.h"
#include "platform/paths.h"

namespace bremox::control {

namespace kp = kq::platform;
using bremox::widgets::ToQString;

namespace {

constexpr int kPanelHeight = 40;
constexpr int32_t kReconfigureCommand = 10;
constexpr int32_t kToggleCommand = 11;
constexpr char kSavedFolder[] = "C:\\kq3_cnfg";
constexpr char kSavedFilter[] = "Saved Configurations|*.sav";

}  // namespace

// Without a comma the whole reply is the field. "defmenuio ,6" gives "DEFMENUIO".
std::string FirstReplyField(const std::string& reply) {
  return UpperText(TrimSpaces(reply.substr(0, reply.find(','))));
}

TBOMForm::TBOMForm(QWidget* owner, ServerLink server, const std::string& configText,
                   const std::string& name, MenuStep menuStep, OptimisingQuery optimising)
    : QWidget(owner),
      server_(std::move(server)),
      menuStep_(std::move(menuStep)),
      optimising_(std::move(optimising)),
      name_(name.substr(0, 40)) {
  setObjectName("TBOMForm");
  setWindowTitle("Configuration");
  setAutoFillBackground(true);
  if (owner) setGeometry(owner->rect());

  BOMView_ = new QTreeWidget(this);
  BOMView_->setObjectName("BOMView");
  BOMView_->setAccessibleName("Configuration");
  BOMView_->setHeaderHidden(true);
  BOMView_->setIndentation(19);
  BOMView_->setFrameShape(QFrame::NoFrame);
  BOMView_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  BOMView_->setIconSize(QSize(20, 19));
  BOMView_->setFont(bremox::widgets::FontOf(-12, false, false, false, false, "MS Sans Serif"));
  BOMView_->setContextMenuPolicy(Qt::CustomContextMenu);
  // The selection stays visible while the focus is elsewhere.
  QPalette palette = BOMView_->palette();
  palette.setColor(QPalette::Inactive, QPalette::Highlight,
                   palette.color(QPalette::Active, QPalette::Highlight));
  palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                   palette.color(QPalette::Active, QPalette::HighlightedText));
  BOMView_->setPalette(palette);
  // The menu bar's entries follow the current node; those of the context menu are set in PopupFor,
  // just before it opens.
  connect(BOMView_, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { ApplyNodeStates(node, menuActions_); });
  connect(BOMView_, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (QTreeWidgetItem* node = BOMView_->itemAt(at)) PopupFor(node, at);
  });
  connect(BOMView_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) {
    if (!menuPresent_ || runtimeMenu_.defaultId == kNoDefaultCommand) return;
    // The node is made current first, since MenuCommand takes its record from the current item.
    SelectNode(node);
    MenuCommand(runtimeMenu_.defaultId);
  });

  panel1_ = new QFrame(this);
  panel1_->setObjectName("panel1");
  static_cast<QFrame*>(panel1_)->setFrameShape(QFrame::StyledPanel);
  auto button = [this](const char* object, const char* caption) {
    auto* b = new QPushButton(caption, panel1_);
    b->setObjectName(object);
    b->setAccessibleName(caption);
    return b;
  };
  OK_ = button("OK", "OK");
  Reconfig_ = button("Reconfig", "Reconfigure");
  Print_ = button("Print", "Print");
  connect(OK_, &QPushButton::clicked, this, [this] { CloseWith(WriteAction(TAction::Ok())); });
  connect(Reconfig_, &QPushButton::clicked, this, [this] {
    if (const ConfigRecord* r = RecordOf(BOMView_->currentItem()))
      CloseWith(WriteAction(TAction::Reconfigure(r->id)));
  });
  connect(Print_, &QPushButton::clicked, this, [this] {
    // Goes the same way as a print stop from the engine. The action that HandleMenuIO returns is
    // not needed here.
    if (BOMView_->currentItem()) HandleMenuIO("DEFMENUIO,6");
  });
  BOMMenu_ = new QMenuBar(this);
  BOMMenu_->setObjectName("BOMMenu");
  BOMPopupMenu_ = new QMenu(this);
  BOMPopupMenu_->setObjectName("BOMPopupMenu");

  if (server_.IsAssigned()) {
    std::string menu;
    if (server_.GetRuntimeMenu(menu) != 0) {
      // With open_ false, closeEvent will not emit closed for this window.
      open_ = false;  // the window closes at once
      hide();
      return;
    }
    // A blank menu text counts as no menu, and the window then works with the button panel.
    menuPresent_ = !IsAllSpaces(menu);
    runtimeMenu_ = ParseRuntimeMenu(menu);
  }
  configText_ = configText;
  Refresh();
}

TBOMForm::~TBOMForm() = default;

void TBOMForm::Refresh() {
  setWindowTitle(menuPresent_ ? ToQString(name_ + " - " + title_) : QStringLiteral("Hierarchy"));
  setAccessibleName(windowTitle());
  BOMMenu_->setVisible(menuPresent_);
  panel1_->setVisible(!menuPresent_);
  BuildMenus();
  RebuildTree();
  // Showing or hiding the menu bar and the panel changes the space left for the tree, so the
  // layout is worked out again. The handler does not use its event, hence the null.
  resizeEvent(nullptr);
}

void TBOMForm::BuildMenus() {
  BOMMenu_->clear();
  BOMPopupMenu_->clear();
  // These lists hold plain pointers to the menus' actions, so they are emptied together with the
  // menus; ApplyNodeStates would otherwise reach actions that are gone.
  menuActions_.clear();
  popupActions_.clear();
  for (const TRuntimeMenuNode& node : runtimeMenu_.entries) {
    if (node.kind == kMenuSeparator) {
      BOMMenu_->addSeparator();
    } else if (node.kind == kMenuSubmenu) {
      QMenu* sub = BOMMenu_->addMenu(ToQString(node.name));
      AddMenuItems(sub, node.children);
    } else {
      QAction* a = BOMMenu_->addAction(ToQString(node.name));
      // The id travels with the action, as ApplyNodeStates picks the entries to enable by it.
      a->setData(node.id);
      menuActions_.push_back(a);
      connect(a, &QAction::triggered, this, [this, id = node.id] { MenuCommand(id); });
    }
  }
  AddPopupItems(runtimeMenu_.entries);
}

void TBOMForm::AddMenuItems(QMenu* menu, const std::vector<TRuntimeMenuNode>& nodes) {
  for (const TRuntimeMenuNode& node : nodes) {
    if (node.kind == kMenuSeparator) {
      menu->addSeparator();
    } else if (node.kind == kMenuSubmenu) {
      AddMenuItems(menu->addMenu(ToQString(node.name)), node.children);
    } else {
      QAction* a = menu->addAction(ToQString(node.name));
      a->setData(node.id);
      menuActions_.push_back(a);
      connect(a, &QAction::triggered, this, [this, id = node.id] { MenuCommand(id); });
    }
  }
}

// Only commands marked for the popup get in; separators and submenu titles are left out. A marked
// command two submenus deep therefore stands directly in the context menu.
void TBOMForm::AddPopupItems(const std::vector<TRuntimeMenuNode>& nodes) {
  // One level, in tree order, children after their parent.
  for (const TRuntimeMenuNode& node : nodes) {
    if (node.kind == kMenuCommand && node.popup) {
      QAction* a = BOMPopupMenu_->addAction(ToQString(node.name));
      a->setData(node.id);
      popupActions_.push_back(a);
      connect(a, &QAction::triggered, this, [this, id = node.id] { MenuCommand(id); });
    }
    AddPopupItems(node.children);
  }
}

void TBOMForm::RebuildTree() {
  if (menuPresent_) Recaption();
  // The tree and nodeRecords_ go before records_ is replaced, because nodeRecords_ points into
  // records_ and the tree lines index nodeRecords_.
  BOMView_->clear();
  nodeRecords_.clear();
  records_ = ParseConfigurationText(configText_);
  AddRecords(records_, nullptr);
  collapsible_ = AnyCollapsible(records_);
  BOMView_->setRootIsDecorated(collapsible_);
  BOMView_->setItemsExpandable(collapsible_);
  // When no record can be collapsed the tree has no expand marks, so a closed branch could not be
  // opened by hand.
  if (!collapsible_) BOMView_->expandAll();
  Reconfig_->setVisible(AnyReconfigurable(records_));
  if (!BOMView_->currentItem() && BOMView_->topLevelItemCount() > 0)
    BOMView_->setCurrentItem(BOMView_->topLevelItem(0));
  CheckButtons();
}

// Walks the records depth first. The stored pointers stay good only while records_ is left alone,
// so a change to it must go through RebuildTree.
void TBOMForm::AddRecords(const std::vector<ConfigRecord>& records, QTreeWidgetItem* parent) {
  for (const ConfigRecord& record : records) {
    const int index = static_cast<int>(nodeRecords_.size());
    nodeRecords_.push_back(&record);
    const QIcon icon(ConfigNodePicture(ConfigPictureOf(record.picture), 20, 19));
    QTreeWidgetItem* last = nullptr;
    // A record of several lines becomes several sibling nodes with one index, so selecting any of
    // them finds the same record.
    for (const std::string& line : record.lines) {
      last = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(BOMView_);
      last->setText(0, ToQString(line));
      last->setIcon(0, icon);
      last->setData(0, Qt::UserRole, index);
    }
    // Children hang under the record's last line; a record without lines passes them on to its own
    // parent.
    AddRecords(record.children, last ? last : parent);
    if (last) last->setExpanded(record.collapse != kWordTrue);
  }
}

// Null for no node, for a node without an index and for an index outside the current records;
// callers take null as nothing selected.
const ConfigRecord* TBOMForm::RecordOf(QTreeWidgetItem* node) const {
  if (!node) return nullptr;
  bool ok = false;
  int index = node->data(0, Qt::UserRole).toInt(&ok);
  if (!ok || index < 0 || index >= static_cast<int>(nodeRecords_.size())) return nullptr;
  return nodeRecords_[index];
}

// Without a record the actions keep their state. The two commands are judged differently:
// reconfiguring needs kWordTrue, while toggling is refused only for kWordNA.
void TBOMForm::ApplyNodeStates(QTreeWidgetItem* node, const std::vector<QAction*>& actions) {
  const ConfigRecord* r = RecordOf(node);
  if (!r) return;
  for (QAction* a : actions) {
    const int id = a->data().toInt();
    if (id == kReconfigureCommand) a->setEnabled(r->reconfigure == kWordTrue);
    if (id == kToggleCommand) a->setEnabled(r->collapse != kWordNA);
  }
  if (!menuPresent_) Reconfig_->setEnabled(r->reconfigure == kWordTrue);
}

void TBOMForm::SelectNode(QTreeWidgetItem* node) {
  BOMView_->setCurrentItem(node);
  // Called directly as well, since currentItemChanged is not emitted when the node already was the
  // current one.
  ApplyNodeStates(node, menuActions_);
}

void TBOMForm::PopupFor(QTreeWidgetItem* node, const QPoint& at) {
  SelectNode(node);
  ApplyNodeStates(node, popupActions_);
  // The position is relative to the tree's viewport, so it is mapped from there to the screen.
  if (menuPresent_ && !popupActions_.empty())
    BOMPopupMenu_->popup(BOMView_->viewport()->mapToGlobal(at));
}

void TBOMForm::CheckButtons() {
  // Each button shows only while it fits in the window's width.
  const int gap = 7, top = (kPanelHeight - OK_->sizeHint().height()) / 2;
  int x = 8;
  // With three buttons of 75 the left edges are 8, 90 and 172, so Print needs a width of 247. An
  // unwanted Reconfigure takes no room: Print moves to 90 and needs 165. A wanted button that does
  // not fit is hidden but keeps its place.
  auto place = [&](QPushButton* b, bool wanted) {
    const int w = std::max(75, b->sizeHint().width());
    b->setGeometry(x, top, w, b->sizeHint().height());
    const bool fits = x + w <= width();
    b->setVisible(wanted && fits);
    if (wanted) x += w + gap;
  };
  place(OK_, true);
  place(Reconfig_, AnyReconfigurable(records_));
  place(Print_, true);
}

// The children are placed by hand, with either the menu bar at the top or the panel at the bottom.
// Without a menu and at a height of 300, the tree gets 260 and the panel starts at 260.
void TBOMForm::resizeEvent(QResizeEvent*) {
  const int menuHeight = menuPresent_ ? BOMMenu_->sizeHint().height() : 0;
  BOMMenu_->setGeometry(0, 0, width(), menuHeight);
  const int panel = menuPresent_ ? 0 : kPanelHeight;
  BOMView_->setGeometry(0, menuHeight, width(), std::max(0, height() - menuHeight - panel));
  panel1_->setGeometry(0, height() - panel, width(), panel);
  CheckButtons();
}

void TBOMForm::ShowConfiguration() {
  // Fitted to the owner again, whose size may have changed since the window was built.
  if (parentWidget()) setGeometry(parentWidget()->rect());
  show();
  raise();
  window()->activateWindow();  // the application comes to the foreground
  if (!BOMView_->currentItem() && BOMView_->topLevelItemCount() > 0)
    BOMView_->setCurrentItem(BOMView_->topLevelItem(0));
  BOMView_->setFocus();
}

void TBOMForm::Recaption() {
  setWindowTitle(ToQString(name_ + " - " + kp::ExtractFileName(title_)));
  setAccessibleName(windowTitle());
}

// The position counts all nodes in tree order, including those inside closed branches. Unlike an
// item pointer it can still be used after RebuildTree; NodeAt turns it back into a node.
int32_t TBOMForm::SelectedIndex() const {
  QTreeWidgetItem* current = BOMView_->currentItem();
  if (!current) return -1;
  int32_t index = 0;
  for (QTreeWidgetItemIterator it(BOMView_); *it; ++it, ++index)
    if (*it == current) return index;
  return -1;
}

QTreeWidgetItem* TBOMForm::NodeAt(int32_t index) const {
  if (index < 0) return nullptr;
  QTreeWidgetItemIterator it(BOMView_);
  for (int32_t i = 0; *it && i < index; ++i) ++it;
  // An index past the end stops the walk at the iterator's null, so the caller gets null.
  return *it;
}

void TBOMForm::MenuCommand(int32_t id) {
  // Nothing while an optimisation runs, nor while a command is under way.
  if (menuRunning_ || (optimising_ && optimising_())) return;
  int32_t nodeId = 0;
  if (const ConfigRecord* r = RecordOf(BOMView_->currentItem())) {
    nodeId = r->id;
  } else if (BOMView_->topLevelItemCount() > 0) {
    BOMView_->setCurrentItem(BOMView_->topLevelItem(0));
  }
  // Kept for the toggle in HandleMenuIO, which finds its node by this position.
  menuNodeIndex_ = SelectedIndex();
  ExecuteMenuCommand(WriteAction(TAction::MenuCommand(id, nodeId)), id);
}

// Prepares a command and starts its first step. Toggling, commands 2 to 4 with an empty action,
// and a window without menuStep_ go straight to FinishMenuCommand.
void TBOMForm::ExecuteMenuCommand(const std::string& action, int32_t id) {
  pendingAction_.clear();
  runEnded_ = false;
  // With -1 no node is restored at the end, so after commands 1 and 5 the selection is whatever
  // the refreshed tree has.
  restoreIndex_ = id == 1 || id == 5 ? -1 : SelectedIndex();
  // Expanding or collapsing the node is the window's own business: the
  // engine is not asked.
  if (id == kToggleCommand) HandleMenuIO("DEFMENUIO,11");
  const bool skip = ((id == 2 || id == 3 || id == 4) && action.empty()) || id == kToggleCommand;
  if (skip || !menuStep_) {
    FinishMenuCommand();
    return;
  }
  pendingAction_ = action;
  // The window takes no input while the command runs; FinishMenuCommand enables it again.
  setEnabled(false);
  firstStep_ = true;
  quit_ = id == 2;
  menuRunning_ = true;
  ContinueMenuCommand();
}

// A reply that comes while no command waits is ignored. The flag is cleared before going on, so
// one reply resumes the command once.
void TBOMForm::ResumeMenu(const std::string& action) {
  if (!waitingForDialog_) return;
  waitingForDialog_ = false;
  pendingAction_ = action;
  ContinueMenuCommand();
}

// Steps the command until menuStep_ returns false. Each step sends pendingAction_ and leaves its
// answer in reply_, which becomes the action of the next step.
void TBOMForm::ContinueMenuCommand() {
  bool waits = false;
  const bool stepped = GuardServerCall([&] {
    while (menuStep_(firstStep_, pendingAction_, quit_, runEnded_, reply_, title_)) {
      pendingAction_.clear();
      firstStep_ = false;
      // An engine dialog is on the screen: its reply resumes the command.
      if (!reply_) {
        waitingForDialog_ = waits = true;
        // Leaves only the lambda; `waits` tells the code below that the command is paused, not
        // finished.
        return;
      }
      const std::string verb = FirstReplyField(*reply_);
      if (verb == "DEFMENUIO") {
        // The window answers this stop itself and sends its action to the server. The server's
        // answer replaces reply_, so the next step goes on from there.
        pendingAction_ = HandleMenuIO(*reply_);
        server_.Run(pendingAction_, *reply_);
      }
      std::string background;
      server_.GetSystemItem("BKGND_BOM", background);
      if (UpperText(TrimSpaces(background)) == "YES") RefreshFromReport();
      pendingAction_ = *reply_;
    }
  });
  // menuRunning_ stays set while the dialog waits, which keeps other commands out and closeEvent
  // from closing the window.
  if (waits) return;
  // After a failed server call the run does not count as ended, so FinishMenuCommand leaves the
  // window open.
  if (!stepped) runEnded_ = false;
  FinishMenuCommand();
}

void TBOMForm::FinishMenuCommand() {
  menuRunning_ = false;
  waitingForDialog_ = false;
  setEnabled(true);
  BOMView_->setFocus();
  GuardServerCall([this] { RefreshFromReport(); });
  // Comes after the refresh, which may have rebuilt the tree and dropped its items; hence the
  // position and not a pointer.
  if (QTreeWidgetItem* node = NodeAt(restoreIndex_)) BOMView_->setCurrentItem(node);
  // Works only because menuRunning_ was cleared above: closeEvent refuses to close during a
  // command.
  if (runEnded_) CloseWith(reply());
}

void TBOMForm::RefreshFromReport() {
  if (!server_.IsAssigned()) return;
  // Starts as the present text, so a call that fills in nothing counts as no change. The tree is
  // rebuilt only for a different text, which otherwise keeps the selection and the open branches.
  std::string report = configText_;
  server_.GetConfigReport(report);
  // An empty answer is no report (this engine gives none): the tree stays.
  if (!report.empty() && report != configText_) {
    configText_ = report;
    RebuildTree();
  }
}

// Carries out a DEFMENUIO stop in the window and returns the action that answers it. An operation
// without a case of its own just gives the plain action set up below.
std::string TBOMForm::HandleMenuIO(const std::string& stop) {
  int32_t op = 0;
  // "DEFMENUIO," is ten characters long, so "DEFMENUIO,6" leaves "6". The blanks are trimmed
  // because from_chars does not skip them; without digits op stays 0.
  const std::string field = TrimSpaces(stop.size() > 10 ? stop.substr(10) : std::string());
  std::from_chars(field.data(), field.data() + field.size(), op);
  std::string action = WriteAction(TAction::DefMenuInfo());
  // On a choice the title takes the bare file name while the action carries the chosen name in
  // full. When nothing is chosen both stay as they were, and the calling case answers with Exit.
  auto choose = [&](bool save, const char* caption) {
    FileRequest request;
    request.save = save;
    request.title = caption;
    request.folder = kSavedFolder;
    request.filter = kSavedFilter;
    request.defaultExtension = "sav";
    std::string chosen;
    if (!CurrentFileDialogService().ChooseFile(this, request, chosen)) return false;
    title_ = kp::ExtractFileName(chosen);
    action = WriteAction(TAction::DefMenuInfo(chosen));
    return true;
  };
  bool recaption = true;
  switch (op) {
    case 2:
      if (!choose(false, "Load Saved Configuration")) return WriteAction(TAction::Exit());
      break;
    case 3:
      // A name is asked for only while the configuration is still "Untitled".
      if (title_ != "Untitled")
        action = WriteAction(TAction::DefMenuInfo(title_));
      else if (!choose(true, "Save Configuration"))
        return WriteAction(TAction::Exit());
      break;
    case 4:
      if (!choose(true, "Save Configuration As")) return WriteAction(TAction::Exit());
      break;
    case 5:
      title_ = "Untitled";
      break;
    case 6: {
      bremox::widgets::WaitCursor wait;
      bool printed = true;
      if (records_.empty()) {
        PrintConfiguration(records_, nullptr, BOMView_->font(), title_);
        printed = false;
      } else if (auto printer = CurrentPrintService().GetPrinter(this, title_)) {
        printed = PrintConfiguration(records_, printer.get(), BOMView_->font(), title_, this) > 0;
      }
      // The wait cursor ends before the message, which needs the person's answer.
      wait.Restore();
      if (!printed)
        ShowMessage("Could not Print Configuration view", "Print", kp::MB_OK | MB_ICONINFORMATION);
      break;
    }
    case 7:
      CurrentPrintService().SetupPrinter(this);
      break;
    case kToggleCommand:
      if (QTreeWidgetItem* node = NodeAt(menuNodeIndex_)) {
        // A closed node may always be opened, but an open one is closed only if the tree has
        // something to collapse.
        if (collapsible_ || !node->isExpanded()) node->setExpanded(!node->isExpanded());
      } else {
        action.clear();
        recaption = false;
      }
      break;
    default:
      break;
  }
  if (recaption && menuPresent_) Recaption();
  return action;
}

void TBOMForm::CloseWith(const std::string& reply) {
  // Stored before close, because closeEvent emits closed and whoever hears it may want the reply.
  reply_ = reply;
  close();
}

void TBOMForm::closeEvent(QCloseEvent* event) {
  if (menuRunning_) {
    // A command is under way: the engine still owes it a stop.
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
  if (!open_) return;
  // Cleared before the signal, so that a further close event does not emit closed a second time.
  open_ = false;
  hide();
  emit closed(this);
}

}  // namespace bremox::control
