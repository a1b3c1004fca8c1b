#include "client/control/windows/x_debug_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QShowEvent>
#include <QSizeGrip>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWindow>

#include "client/control/base/services.h"
#include "client/control/windows/x_add_watch.h"
#include "client/control/windows/x_break_form.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"

namespace bremox::control {

using bremox::widgets::FromQString;
using bremox::widgets::ToQString;

namespace {

QTableWidget* NewGrid(QWidget* parent, const char* name, int rows) {
  auto* grid = new QTableWidget(rows, 2, parent);
  grid->setObjectName(name);
  grid->setAccessibleName(name);
  // One header over both grids (the splitter of "Item" and "Data") sets their columns.
  grid->horizontalHeader()->hide();
  grid->verticalHeader()->hide();
  grid->horizontalHeader()->setStretchLastSection(true);
  grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  grid->setSelectionMode(QAbstractItemView::NoSelection);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setFocusPolicy(Qt::NoFocus);
  return grid;
}

// The window's own title: a window manager draws its buttons whatever the
// window asks for, so the debugger draws its title and nothing else; a drag
// on it moves the window.
class TToolTitle : public QLabel {
 public:
  TToolTitle(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setObjectName("Caption");
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Highlight);
    setForegroundRole(QPalette::HighlightedText);
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setContentsMargins(4, 2, 4, 2);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && window()->windowHandle() &&
        window()->windowHandle()->startSystemMove()) {
      event->accept();
      return;
    }
    QLabel::mousePressEvent(event);
  }
};

void SetCell(QTableWidget* grid, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = grid->item(row, column))
    item->setText(text);
  else
    grid->setItem(row, column, new QTableWidgetItem(text));
}

QString CellText(QTableWidget* grid, int row, int column) {
  QTableWidgetItem* item = grid->item(row, column);
  return item ? item->text() : QString();
}

}  // namespace

TXDebugForm::TXDebugForm(QWidget* owner, ServerLink server)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), server_(std::move(server)) {
  setObjectName("TXDebugForm");
  setWindowTitle("Debug");
  setAccessibleName("Debug");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  // A tool window without border icons: its title is its own (TToolTitle).
  layout->addWidget(new TToolTitle(windowTitle(), this));
  toolBar_ = new QToolBar(this);
  toolBar_->setObjectName("ToolBar");
  layout->addWidget(toolBar_);
  auto action = [this](const char* name, const char* hint) {
    QAction* a = toolBar_->addAction(hint);
    a->setObjectName(name);
    a->setToolTip(hint);
    return a;
  };
  RunBut_ = action("RunBut", "Run");
  StepBut_ = action("StepBut", "Single Step");
  BreakBut_ = action("BreakBut", "Set Breakpoint");
  EvalBut_ = action("EvalBut", "Set Watch");
  auto* spacer = new QWidget(toolBar_);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolBar_->addWidget(spacer);
  OnTopBut_ = action("OnTopBut", "Always On Top");
  OnTopBut_->setCheckable(true);
  HelpBut_ = action("HelpBut", "Help");
  // A keyboard user reaches every button by Tab and presses it with Space;
  // a tool bar leaves its buttons out of the focus chain.
  for (QAction* a : {RunBut_, StepBut_, BreakBut_, EvalBut_, OnTopBut_, HelpBut_})
    if (QWidget* button = toolBar_->widgetForAction(a)) {
      button->setFocusPolicy(Qt::StrongFocus);
      button->setAccessibleName(a->toolTip());
    }
  connect(RunBut_, &QAction::triggered, this, &TXDebugForm::RunOn);
  connect(StepBut_, &QAction::triggered, this, &TXDebugForm::SingleStep);
  connect(BreakBut_, &QAction::triggered, this, [this] { SetBreakpoint(); });
  connect(EvalBut_, &QAction::triggered, this, [this] { SetWatch(); });
  connect(OnTopBut_, &QAction::triggered, this, &TXDebugForm::ToggleOnTop);
  connect(HelpBut_, &QAction::triggered, this,
          [] { CurrentHelpService().ShowHelp("Kq3.Hlp", 210); });

  Splitter1_ = new QSplitter(Qt::Horizontal, this);
  Splitter1_->setObjectName("Splitter1");
  Splitter1_->setChildrenCollapsible(false);
  auto caption = [this](const char* name, const char* text) {
    auto* panel = new QLabel(text, Splitter1_);
    panel->setObjectName(name);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    Splitter1_->addWidget(panel);
    return panel;
  };
  Panel8_ = caption("Panel8", "Item");
  Panel9_ = caption("Panel9", "Data");
  layout->addWidget(Splitter1_);
  Grid_ = NewGrid(this, "Grid", 4);
  const char* labels[] = {"Current Task", "Current Attribute", "Current Procedure Line",
                          "Current Object"};
  for (int row = 0; row < 4; ++row) SetCell(Grid_, row, 0, labels[row]);
  Grid_->setFixedHeight(4 * Grid_->rowHeight(0) + 2 * Grid_->frameWidth());
  Grid_->resizeColumnToContents(0);
  const int itemWidth = Grid_->columnWidth(0) + 8;
  layout->addWidget(Grid_);
  WatchGrid_ = NewGrid(this, "WatchGrid", 1);
  layout->addWidget(WatchGrid_, 1);
  Panel8_->installEventFilter(this);
  Panel9_->installEventFilter(this);
  auto* status = new QWidget(this);
  auto* statusLayout = new QHBoxLayout(status);
  statusLayout->setContentsMargins(2, 0, 2, 0);
  statusLayout->addWidget(new QLabel(" Status:", status));
  StatusLabel_ = new QLabel("Executing", status);
  StatusLabel_->setObjectName("StatusLabel");
  StatusLabel_->setAccessibleName("Status");
  statusLayout->addWidget(StatusLabel_, 1);
  // Sizeable without a frame: a grip in the corner.
  statusLayout->addWidget(new QSizeGrip(status), 0, Qt::AlignBottom | Qt::AlignRight);
  layout->addWidget(status);
  resize(std::max(560, sizeHint().width()), 320);
  Splitter1_->setSizes({itemWidth, std::max(1, width() - itemWidth)});
  FitColumns();
  // At the right edge of the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().right() - width(), screen->availableGeometry().top());
}

TXDebugForm::~TXDebugForm() = default;

void TXDebugForm::SetRow(int row, const std::string& text) {
  SetCell(Grid_, row, 1, ToQString(text));
}
void TXDebugForm::SetTask(const std::string& text) {
  SetRow(0, text);
}
void TXDebugForm::SetAttribute(const std::string& text) {
  SetRow(1, text);
}
void TXDebugForm::SetProcedureLine(const std::string& text) {
  // The engine's line keeps its line break; the row shows one line.
  std::string line = text;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  SetRow(2, line);
}
void TXDebugForm::SetObject(const std::string& text) {
  SetRow(3, text);
}

void TXDebugForm::RefreshWatches() {
  for (int row = 0; row < WatchGrid_->rowCount(); ++row) {
    const std::string name = FromQString(CellText(WatchGrid_, row, 0));
    if (name.empty()) continue;
    std::string value;
    if (server_.GetValue(name, value) != 0) continue;  // keeps its last value
    // A quoted answer is read as one quoted value; any other text is the
    // value as it stands (a time's ":" or a text's "," stays in it).
    if (!value.empty() && value[0] == '"') value = bremox::widgets::ReadReplyQuoted(value);
    SetCell(WatchGrid_, row, 1, value.empty() ? QStringLiteral("N/A") : ToQString(value));
  }
}

void TXDebugForm::WaitForStep() {
  waiting_ = true;
  RunBut_->setEnabled(true);
  StepBut_->setEnabled(true);
  SetStatus("Stopped     (Single Step Mode)");
  if (WindowTakenAway())
    ShowAgain();
  else
    show();
  TakeKeyboard();
}

void TXDebugForm::TakeKeyboard() {
  raise();
  // The focus left the pressed button when it was disabled; it comes back
  // unless the person has put it elsewhere in the debugger meanwhile. A
  // focus in the dialog does not count: the dialog waits with the run.
  QWidget* now = focusWidget();
  const bool personsChoice = now && now != focusAfterPress_ && now->isEnabled();
  QWidget* target = personsChoice ? now : pressedLast_.data();
  if (!target || !target->isEnabled()) target = toolBar_->widgetForAction(StepBut_);
  if (target) target->setFocus(Qt::OtherFocusReason);
  focusAfterPress_ = focusWidget();
  // A window of the debugger's own (Set Watch, Breakpoints) keeps the
  // keyboard it has.
  if (!QApplication::activeModalWidget()) activateWindow();
}

bool TXDebugForm::WindowGone() const {
  if (isHidden()) return false;
  const QWindow* window = windowHandle();
  return !isVisible() || !window || !window->handle();
}

bool TXDebugForm::WindowTakenAway() const {
  if (isHidden()) return false;
  if (WindowGone()) return true;
  // A window not yet mapped after its show is not exposed either.
  const QWindow* window = windowHandle();
  return window == watchedWindow_ && windowExposedOnce_ && !window->isExposed();
}

void TXDebugForm::ShowAgain() {
  const QRect place = geometry();
  hide();
  // The native window is let go of and made again at the show.
  destroy(true, false);
  setGeometry(place);
  show();
}

void TXDebugForm::CheckWindowSoon() {
  // After the event that told it: Qt finishes its own handling first.
  QTimer::singleShot(0, this, [this] {
    if (!waiting_ || !WindowGone()) return;
    ShowAgain();
    TakeKeyboard();
  });
}

void TXDebugForm::StartStep(QAction* pressed) {
  pressedLast_ = toolBar_->widgetForAction(pressed);
  RunBut_->setEnabled(false);
  StepBut_->setEnabled(false);
  focusAfterPress_ = focusWidget();
}

void TXDebugForm::SingleStep() {
  stepMode_ = true;
  StartStep(StepBut_);
  SetStatus("Executing (Single Step Mode)");
  if (waiting_) {
    waiting_ = false;
    emit stepChosen();
  }
}

void TXDebugForm::RunOn() {
  stepMode_ = false;
  StartStep(RunBut_);
  SetStatus("Executing ");
  if (waiting_) {
    waiting_ = false;
    emit stepChosen();
  }
}

void TXDebugForm::ShowInStepMode() {
  if (!waiting_) SingleStep();
  show();
  raise();
}

QString TXDebugForm::status() const {
  return StatusLabel_->text();
}

void TXDebugForm::SetStatus(const char* text) {
  StatusLabel_->setText(text);
}

bool TXDebugForm::AddWatch(const std::string& item) {
  if (item.empty()) return false;
  const QString name = ToQString(item);
  for (int row = 0; row < WatchGrid_->rowCount(); ++row)
    if (CellText(WatchGrid_, row, 0) == name) return false;
  const int last = WatchGrid_->rowCount() - 1;
  SetCell(WatchGrid_, last, 0, name);
  WatchGrid_->insertRow(last + 1);  // always one empty row at the end
  return true;
}

TXAddWatch* TXDebugForm::SetWatch() {
  auto* watch = new TXAddWatch(this, server_);
  watch->setAttribute(Qt::WA_DeleteOnClose);
  connect(watch, &QDialog::accepted, this, [this, watch] {
    if (AddWatch(watch->accepted())) RefreshWatches();
  });
  watch->open();
  return watch;
}

TXBreakForm* TXDebugForm::SetBreakpoint() {
  if (!breakForm_) breakForm_ = new TXBreakForm(this, server_);
  breakForm_->open();
  return breakForm_;
}

void TXDebugForm::ToggleOnTop() {
  const bool onTop = !(windowFlags() & Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
  OnTopBut_->setChecked(onTop);
  show();
}

void TXDebugForm::FitColumns() {
  // Both grids as wide as the two captions, column 0 under "Item", 1 under "Data".
  // (column 1 fills the rest, less a scroll bar when the watches need one).
  const int item = Panel8_->width() + Splitter1_->handleWidth();
  for (QTableWidget* grid : {Grid_, WatchGrid_}) grid->setColumnWidth(0, item);
}

bool TXDebugForm::eventFilter(QObject* watched, QEvent* event) {
  // A window that stops being on screen is only looked at when the run next
  // waits: a person who iconifies it or turns to another desktop is not
  // followed while this stop waits.
  if (watched == watchedWindow_ && event->type() == QEvent::Expose && watchedWindow_->isExposed())
    windowExposedOnce_ = true;
  // The captions change size with the window and with the splitter.
  if ((watched == Panel8_ || watched == Panel9_) && event->type() == QEvent::Resize) FitColumns();
  return QWidget::eventFilter(watched, event);
}

void TXDebugForm::closeEvent(QCloseEvent* event) {
  // The window has no close box and lives as long as the run: a close from
  // the window manager would leave nothing that can continue a waiting run.
  event->ignore();
}

void TXDebugForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Each native window is watched for being taken away from outside.
  if (QWindow* window = windowHandle(); window && window != watchedWindow_) {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
    watchedWindow_ = window;
    windowExposedOnce_ = window->isExposed();
    window->installEventFilter(this);
  }
}

void TXDebugForm::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Hidden by another hand than the widget's own hide (its native window
  // destroyed): as a close, it leaves the waiting debugger on screen.
  CheckWindowSoon();
}

}  // namespace bremox::control
