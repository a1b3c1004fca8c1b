/*
 * Checks the control's Qt services: file filter translation, text conversion between Windows-1252
 * bytes and QString, the clipboard, and the windows opened on the engine's behalf. The plain tests
 * call the services directly, while the HostWindowsTest cases get scripted answers from the
 * fixture's notifier and files objects and read back the requests these recorded. Windows that
 * really open and block are answered by a timer, which has to be armed before the blocking call.
 */
#include "client/control/base/services.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <thread>

#include "client/control/base/host_windows_qt.h"
#include "client/widgets/qt_text.h"
#include "tests/client/client_test_env.h"
#include "tests/client/control/control_fixture.h"

namespace bremox::control {
namespace {

using bremox::testing::ControlTest;
namespace kp = kq::platform;

TEST(ServicesTest, FileFiltersInQtSyntax) {
  EXPECT_EQ(QtFilterOf("Text|*.txt"), "Text (*.txt)");
  EXPECT_EQ(QtFilterOf("HTML Files | *.HTML"), "HTML Files (*.HTML)");
  // Names and patterns alternate between the bars; semicolons inside a pattern become spaces and
  // the pairs are joined with ";;".
  EXPECT_EQ(QtFilterOf("Pictures|*.bmp;*.jpg|All|*.*"), "Pictures (*.bmp *.jpg);;All (*.*)");
  EXPECT_EQ(QtFilterOf("Only a name"), "Only a name (*)");
  EXPECT_EQ(QtFilterOf(""), "");
}

TEST(ServicesTest, TextThroughTheCodePageTables) {
  using bremox::widgets::FromQString;
  using bremox::widgets::IsCp1252Text;
  using bremox::widgets::ToQString;
  // 0x80 is the euro sign and 0x93/0x94 curly quotes in Windows-1252, not
  // control characters as in Latin-1.
  EXPECT_EQ(ToQString("\x80 \x93x\x94 \x8C"), QString::fromUtf8("€ “x” Œ"));
  EXPECT_EQ(FromQString(QString::fromUtf8("€ “x”")), "\x80 \x93x\x94");
  EXPECT_TRUE(IsCp1252Text(QString::fromUtf8("Crème brûlée €5")));
  EXPECT_FALSE(IsCp1252Text(QString::fromUtf8("Ω")));
  // A NUL is refused even though it would fit in a single byte.
  EXPECT_FALSE(IsCp1252Text(QString(QChar(0))));
}

TEST(ServicesTest, TheClipboardIsSharedWithTheDesktop) {
  QtClipboard clipboard;
  clipboard.SetText("\x80 12");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("€ 12"));
  // Set through Qt rather than through QtClipboard, so the read below cannot be satisfied by the
  // text stored earlier.
  QGuiApplication::clipboard()->setText("from the desktop");
  std::string text;
  ASSERT_TRUE(clipboard.GetText(text));
  EXPECT_EQ(text, "from the desktop");
  // The engine thread reads what the GUI thread last saw.
  std::string fromEngine;
  std::thread([&] { clipboard.GetText(fromEngine); }).join();
  EXPECT_EQ(fromEngine, "from the desktop");
}

class HostWindowsTest : public ControlTest {};

TEST_F(HostWindowsTest, EngineWindowsGoThroughTheClientServices) {
  QtHostWindows windows;
  notifier.answers = {kp::IDNO};
  EXPECT_EQ(windows.Question("Compile first?", "Check"), kp::IDNO);
  // The low four bits of the message box flags hold the button set; the mask drops icon and
  // default-button bits.
  EXPECT_EQ(notifier.messages[0].flags & 0xF, kp::MB_YESNOCANCEL);
  files.answer = "/data/in.csv";
  std::string chosen;
  EXPECT_TRUE(windows.ChooseFile("Data|*.csv", chosen));
  EXPECT_EQ(chosen, "/data/in.csv");
  EXPECT_EQ(files.requests[0].filter, "Data|*.csv");
  // An empty answer plays the cancelled dialog, which ChooseFile reports as false.
  files.answer.clear();
  EXPECT_FALSE(windows.ChooseFile("Data|*.csv", chosen));
  windows.Progress("Compiling");
  windows.Progress("");
}

TEST_F(HostWindowsTest, BeepsAreCounted) {
  Beep();
  Beep();
  EXPECT_EQ(notifier.beeps, 2);
}

}  // namespace
}  // namespace bremox::control

namespace bremox::control {
namespace {

// Answers the modal window the next call opens by clicking its button.
void ClickInNextModal(const QString& button, const std::string& screenshot) {
  // The timer fires inside the modal window's own event loop, after this function has returned, so
  // the lambda captures its strings by value.
  QTimer::singleShot(30, [button, screenshot] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    bremox::testing::SaveScreenshot(modal, screenshot);
    for (auto* b : modal->findChildren<QAbstractButton*>()) {
      // Removing the mnemonic marker lets "&Run" match "Run".
      if (b->accessibleName() == button || b->text().remove('&') == button) {
        b->click();
        return;
      }
    }
  });
}

TEST_F(HostWindowsTest, TheCheckingReportAndTheStepDebugger) {
  QtHostWindows windows;
  ClickInNextModal("OK", "host_checking_report");
  windows.ShowReport("Runtime Checking Report", "Procedure A : unknown item X\r\nDone");

  kp::DebugWindowView view;
  view.caption = "Debug Window";
  view.pageCaption = "MainAgenda";
  view.lines = {"@DO Frame", "@DO Price", "@REPORT Parts"};
  view.currentLine = 1;
  view.watches = {"Price  : 120"};
  view.status = "Knowledge Module : example";
  ClickInNextModal("Step Over", "host_step_debugger");
  EXPECT_EQ(windows.WaitForDebugCommand(view).command, kp::DebugCommand::StepOver);
  // The timer is single-shot, so the second wait needs a click of its own.
  ClickInNextModal("Run", "host_step_debugger_run");
  EXPECT_EQ(windows.WaitForDebugCommand(view).command, kp::DebugCommand::Run);
}

}  // namespace
}  // namespace bremox::control
