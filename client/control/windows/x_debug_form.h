// The client's debugger window of a run in debug mode: the current task,
// attribute, procedure line and object of each single step, the watched
// items with their values, and the choice between Single Step and Run. The
// wait for that choice is a state: WaitForStep returns at once and the
// window signals the choice (stepChosen), which resumes the run.
#pragma once

#include <QPointer>
#include <QWidget>
#include <string>

#include "client/control/base/client_action.h"
#include "client/control/base/server_link.h"

class QAction;
class QLabel;
class QSplitter;
class QTableWidget;
class QToolBar;
class QWindow;

namespace bremox::control {

class TXAddWatch;
class TXBreakForm;

class TXDebugForm : public QWidget {
  Q_OBJECT

 public:
  TXDebugForm(QWidget* owner, ServerLink server);
  ~TXDebugForm() override;

  void SetTask(const std::string& text);
  void SetAttribute(const std::string& text);
  void SetProcedureLine(const std::string& text);
  void SetObject(const std::string& text);
  void RefreshWatches();
  // Shows the stop and waits for the user's choice (signalled by stepChosen):
  // the window comes to the front and takes the keyboard, so that a keyboard
  // user steps at once.
  void WaitForStep();
  TAction StepAction() const { return stepMode_ ? TAction::Step() : TAction::Run(); }

  // The toolbar's buttons.
  void SingleStep();
  void RunOn();
  // Brought to the front in single-step mode (the steps of a menu command);
  // a window waiting for the user's choice keeps waiting.
  void ShowInStepMode();
  // Set Watch: opens the add-watch window; its OK adds the watch.
  TXAddWatch* SetWatch();
  // Adds a watch unless it is empty or already watched; false when not added.
  bool AddWatch(const std::string& item);
  TXBreakForm* SetBreakpoint();
  void ToggleOnTop();

  bool waiting() const { return waiting_; }
  bool stepMode() const { return stepMode_; }
  QString status() const;
  QTableWidget* grid() const { return Grid_; }
  QTableWidget* watchGrid() const { return WatchGrid_; }
  QSplitter* splitter() const { return Splitter1_; }
  QAction* runButton() const { return RunBut_; }
  QAction* stepButton() const { return StepBut_; }
  QAction* onTopButton() const { return OnTopBut_; }

 signals:
  // The user chose Single Step or Run; StepAction() is the reply.
  void stepChosen();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SetRow(int row, const std::string& text);
  void SetStatus(const char* text);
  void FitColumns();
  // Disables Single Step and Run while the chosen step runs; `pressed` is
  // the one chosen.
  void StartStep(QAction* pressed);
  // Raises and activates the window with the focus on the button pressed
  // last (Single Step at first), unless the person has put it elsewhere in
  // this window since that press.
  void TakeKeyboard();
  // Whether another program took the native window away while the window
  // should be on screen (xdotool windowclose, a window manager's destroy):
  // Qt then keeps a widget on a window that is no longer mapped, or one
  // neither shown nor hidden, which show and raise cannot bring back.
  bool WindowTakenAway() const;
  // Whether the widget has lost its native window altogether (the window
  // neither shown nor hidden, or without a platform window).
  bool WindowGone() const;
  // Brings such a window back where it was, on a native window of its own.
  void ShowAgain();
  // A window gone while the run waits comes back at once; one only taken off
  // the screen comes back at the next wait.
  void CheckWindowSoon();

  ServerLink server_;
  QToolBar* toolBar_ = nullptr;
  QAction *RunBut_ = nullptr, *StepBut_ = nullptr, *BreakBut_ = nullptr, *EvalBut_ = nullptr;
  QAction *OnTopBut_ = nullptr, *HelpBut_ = nullptr;
  QSplitter* Splitter1_ = nullptr;
  QLabel *Panel8_ = nullptr, *Panel9_ = nullptr;
  QTableWidget* Grid_ = nullptr;
  QTableWidget* WatchGrid_ = nullptr;
  QLabel* StatusLabel_ = nullptr;
  TXBreakForm* breakForm_ = nullptr;
  // The button (Single Step or Run) pressed last: disabled while the step
  // runs, it gets the focus back when the debugger waits again, so a
  // keyboard user's next Space steps again.
  QPointer<QWidget> pressedLast_;
  // Where the focus went in this window when that button was disabled: a
  // focus elsewhere in the window at the next wait is the person's choice.
  QPointer<QWidget> focusAfterPress_;
  // The native window shown, and whether it has been on screen.
  QPointer<QWindow> watchedWindow_;
  bool windowExposedOnce_ = false;
  bool stepMode_ = false;
  bool waiting_ = false;
};

}  // namespace bremox::control
