// kqclient as a person meets it: its window with the real engine (closing it,
// its size, the application's title and messages, starting by hand) and the
// program itself (its options and the files it cannot open).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <functional>

#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/client_page.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "client/control/windows/x_debug_form.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_usc.h"
#include "server/kb/store/report_block.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/com/run_app.h"
#include "tests/support/example_app.h"
#include "tests/support/pages_app.h"
#include "tools/kqclient/client_window.h"

namespace bremox::control {
namespace {

namespace kp = kq::platform;
using kqclient::ClientWindow;

// Message boxes recorded with their captions and answered from a script
// (then by their default button); beeps counted.
class ScriptedNotifier : public ClientNotifier {
 public:
  struct Box {
    std::string text, caption;
    uint32_t flags;
  };
  int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override {
    boxes.push_back({std::string(text), std::string(caption), flags});
    if (answers.empty()) return kp::DefaultAnswer(flags);
    int answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void Beep() override { ++beeps; }
  std::vector<Box> boxes;
  std::deque<int> answers;
  int beeps = 0;
};

class KqclientWindowTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    kp::SetNotifier(&scripted);
  }
  std::string Write(const std::string& name, const kq::testing::AppFileWriter& app) {
    std::string path = dir.path().toStdString() + "/" + name;
    EXPECT_TRUE(app.WriteFile(path));
    return path;
  }
  std::string Example() { return Write("example.kqa", kq::testing::ExampleApplication()); }
  // An application that shows one report and ends.
  std::string ReportApp() {
    kq::testing::ApplicationWriter app = kq::testing::RunApplicationWriter("@DO Parts\r\n");
    kq::kb::TReportBlock parts;
    parts.name = "Parts";
    parts.reportText = "Parts list\r\nFrame: steel\r\nWheels: 28 inch\r\n";
    app.AddBlock(60, kq::kb::kBlockReport, parts.name, kq::testing::ReportBytes(parts));
    return Write("parts.kqa", app.Build());
  }
  static QScrollArea* Area(ClientWindow& w) {
    return qobject_cast<QScrollArea*>(w.control()->page()->parentWidget()->parentWidget());
  }
  void Settle() {
    ProcessUntil([] { return false; }, 200);
  }

  ScriptedNotifier scripted;
};

// The window manager's close mid-run asks what the dialog's Exit asks; No
// keeps the run, Yes leaves it and the program ends with status 1.
TEST_F(KqclientWindowTest, ClosingTheWindowLeavesTheRunAsExitDoes) {
  struct Case {
    const char* what;
    bool report;
    int answer;
    const char* question;  // the example asks its own; the other the engine's
  };
  // The report's Exit and the window's close ask one question.
  const Case cases[] = {{"a dialog, kept", false, kp::IDNO, "Leave the configurator?"},
                        {"a dialog, left", false, kp::IDYES, "Leave the configurator?"},
                        {"a report, kept", true, kp::IDNO, "Close Application?"},
                        {"a report, left", true, kp::IDYES, "Close Application?"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClientWindow window;
    QSignalSpy finished(&window, &ClientWindow::finished);
    QSignalSpy done(window.control(), &TActiveKqClient::OnDone);
    window.control()->SetFileName(c.report ? ReportApp() : Example());
    window.show();
    QPointer<QWidget> shown;
    ASSERT_TRUE(ProcessUntil([&] {
      shown = c.report ? static_cast<QWidget*>(ShownReport(*window.control()))
                       : ShownDialog(*window.control());
      return shown != nullptr;
    }));
    scripted.boxes.clear();
    scripted.answers = {c.answer};
    EXPECT_FALSE(window.close());
    ASSERT_EQ(scripted.boxes.size(), 1u);
    EXPECT_EQ(scripted.boxes[0].text, c.question);
    EXPECT_EQ(scripted.boxes[0].flags & 0xF, kp::MB_YESNO);
    if (c.answer == kp::IDNO) {
      Settle();
      EXPECT_TRUE(shown->isVisible());
      EXPECT_EQ(window.control()->StateText(), "BUSY");
      EXPECT_EQ(finished.count(), 0);
      EXPECT_EQ(done.count(), 0);
    } else {
      ASSERT_TRUE(ProcessUntil([&] { return finished.count() > 0; }));
      EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
      EXPECT_EQ(window.status(), 1);
      EXPECT_TRUE(!shown || !shown->isVisible());
      EXPECT_EQ(window.control()->StateText(), "FINISHED");
      // Standard error says the person left by closing the window, not that
      // the run failed, nor that Exit was pressed.
      EXPECT_TRUE(window.closedByWindow());
      EXPECT_EQ(kqclient::RunEndText(window.control()->LastError(), window.closedByWindow()),
                "the consultation was left by closing its window before it ended")
          << window.control()->LastError().toStdString();
    }
  }
}

// kqclient --debug: a page change in the dialog runs the page's procedure
// step by step, and the debugger holds the run with the dialog shown but
// disabled. The window manager's close then asks whether to close, and Yes
// ends the program at once (status 1): the dialog's Exit would answer no
// stop, and the run would have waited on with the window left empty.
TEST_F(KqclientWindowTest, ClosingTheWindowWhileTheDebuggerWaitsEndsTheProgram) {
  ClientWindow window;
  QSignalSpy finished(&window, &ClientWindow::finished);
  TActiveKqClient* control = window.control();
  control->SetRunOptions(false, true);
  control->SetFileName(Write("pages.kqa", kq::testing::PagesApplication()));
  window.show();
  auto debugger = [&]() -> TXDebugForm* {
    TInference* run = control->runObject();
    return run ? run->debugger() : nullptr;
  };
  auto waits = [&] { return debugger() && debugger()->waiting(); };
  // Single steps until the dialog waits for the person.
  TXDialog* planner = nullptr;
  for (int step = 0; step < 200 && !planner; ++step) {
    ASSERT_TRUE(ProcessUntil([&] {
      TInference* run = control->runObject();
      planner = ShownDialog(*control);
      if (planner && !(run && run->awaitingAnswer() && run->answerer() == planner))
        planner = nullptr;
      return waits() || planner;
    }));
    if (!planner) debugger()->SingleStep();
  }
  ASSERT_NE(planner, nullptr);
  ASSERT_EQ(planner->pageControls().size(), 1u);
  TNewPageControl* pages = planner->pageControls()[0];
  QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(1).center());
  ASSERT_TRUE(ProcessUntil(waits));
  EXPECT_TRUE(planner->isVisible());
  EXPECT_FALSE(planner->isEnabled());
  scripted.boxes.clear();
  scripted.answers = {kp::IDYES};
  EXPECT_FALSE(window.close());
  ASSERT_EQ(scripted.boxes.size(), 1u);
  EXPECT_EQ(scripted.boxes[0].text, "Close Application?");
  ASSERT_TRUE(ProcessUntil([&] { return finished.count() > 0; }, 3000));
  EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
  EXPECT_TRUE(window.closedByWindow());
}

// Alt+F4 on the window at the example's parts dialog, with and without
// --debug: the Alt that begins the gesture reaches the object grid, which
// has the focus, and tells the engine nothing (in debug mode a change would
// have started a single step, and the debugger would have taken the window
// manager's close). The close then asks the dialog's own question, and Yes
// ends the program as at the first dialog.
TEST_F(KqclientWindowTest, AltF4AtThePartsGridAsksAndLeavesInDebugModeToo) {
  const std::string file = Write(
      "parts.kqa", kq::testing::ExampleApplication("@ASSIGN BikeType = 'Racing'\r\n@DO Parts\r\n"));
  for (bool debug : {false, true}) {
    SCOPED_TRACE(debug ? "--debug" : "without --debug");
    ClientWindow window;
    QSignalSpy finished(&window, &ClientWindow::finished);
    TActiveKqClient* control = window.control();
    control->SetRunOptions(false, debug);
    control->SetFileName(file);
    window.show();
    auto debugger = [&]() -> TXDebugForm* {
      TInference* run = control->runObject();
      return run ? run->debugger() : nullptr;
    };
    auto debuggerWaits = [&] { return debugger() && debugger()->waiting(); };
    auto dialogWaits = [&]() -> TXDialog* {
      TInference* run = control->runObject();
      TXDialog* shown = ShownDialog(*control);
      return shown && run && run->awaitingAnswer() && run->answerer() == shown ? shown : nullptr;
    };
    TXDialog* parts = nullptr;
    for (int step = 0; step < 200 && !parts; ++step) {
      ASSERT_TRUE(ProcessUntil([&] { return (parts = dialogWaits()) || debuggerWaits(); }));
      if (!parts) debugger()->SingleStep();
    }
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->name(), "Parts");
    widgets::TXUSC* grid = nullptr;
    for (const auto& c : parts->controls())
      if (auto* g = qobject_cast<widgets::TXUSC*>(c.widget)) grid = g;
    ASSERT_NE(grid, nullptr);
    Settle();
    const uint64_t runs = control->server().CallCount("Run");
    QTest::keyClick(grid, Qt::Key_Alt);
    Settle();
    EXPECT_EQ(control->server().CallCount("Run"), runs);
    EXPECT_FALSE(debuggerWaits());
    EXPECT_EQ(dialogWaits(), parts);
    scripted.boxes.clear();
    scripted.answers = {kp::IDYES};
    EXPECT_FALSE(window.close());
    ASSERT_EQ(scripted.boxes.size(), 1u);
    EXPECT_EQ(scripted.boxes[0].text, "Leave the configurator?");
    ASSERT_TRUE(ProcessUntil([&] { return finished.count() > 0; }, 3000));
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(window.closedByWindow());
    EXPECT_EQ(kqclient::RunEndText(control->LastError(), window.closedByWindow()),
              "the consultation was left by closing its window before it ended")
        << control->LastError().toStdString();
  }
}

// A keyboard user steps through the example in debug mode: each wait of the
// debugger has the keys on its Single Step, and when the run waits for the
// dialog again the keys are back on the control the person left there.
TEST_F(KqclientWindowTest, InDebugModeTheKeysGoWhereTheRunWaits) {
  ClientWindow window;
  TActiveKqClient* control = window.control();
  control->SetRunOptions(false, true);
  control->SetFileName(Example());
  window.show();
  window.activateWindow();
  auto debugger = [&]() -> TXDebugForm* {
    TInference* run = control->runObject();
    return run ? run->debugger() : nullptr;
  };
  auto dialogWaits = [&]() -> TXDialog* {
    TInference* run = control->runObject();
    TXDialog* shown = ShownDialog(*control);
    return shown && run && run->awaitingAnswer() && run->answerer() == shown ? shown : nullptr;
  };
  // Space on what has the focus, wherever the debugger waits, until the
  // dialog waits for the person.
  auto stepByKeys = [&]() -> TXDialog* {
    for (int step = 0; step < 200; ++step) {
      TXDialog* dialog = nullptr;
      bool stepped = ProcessUntil([&] {
        dialog = dialogWaits();
        return dialog ||
               (debugger() && debugger()->waiting() && QApplication::activeWindow() == debugger());
      });
      if (!stepped) {
        ADD_FAILURE() << "the debugger waits without the keys";
        return nullptr;
      }
      if (dialog) return dialog;
      QWidget* focus = QApplication::focusWidget();
      if (!focus || focus->accessibleName() != "Single Step") {
        ADD_FAILURE() << "the keys are at " << (focus ? focus->accessibleName().toStdString() : "");
        return nullptr;
      }
      QTest::keyClick(focus, Qt::Key_Space);
    }
    return nullptr;
  };
  TXDialog* frame = stepByKeys();
  ASSERT_NE(frame, nullptr);
  ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &window; }));
  QWidget* list = QApplication::focusWidget();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(frame->isAncestorOf(list));
  // The person chooses another frame: its procedure is stepped, and the keys
  // come back to the list.
  for (int choice = 0; choice < 2; ++choice) {
    QTest::keyClick(list, Qt::Key_Up);
    ASSERT_TRUE(ProcessUntil([&] { return debugger() && debugger()->waiting(); }));
    ASSERT_EQ(stepByKeys(), frame);
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::activeWindow() == &window; }));
    EXPECT_EQ(QApplication::focusWidget(), list);
  }
}

// Without AutoStart the window offers Start; closed before it, it ends at
// once (nothing to ask) and not well.
TEST_F(KqclientWindowTest, WithoutAutoStartTheWindowOffersStart) {
  for (bool start : {true, false}) {
    SCOPED_TRACE(start ? "started" : "closed");
    ClientWindow window;
    QSignalSpy finished(&window, &ClientWindow::finished);
    window.control()->setAutoStart(false);
    window.control()->SetFileName(Example());
    window.show();
    ASSERT_TRUE(ProcessUntil([&] { return window.startButton()->isVisible(); }));
    EXPECT_EQ(window.windowTitle(), "Bicycle configurator");
    // The button in the middle of a window that shows nothing else, under a
    // line naming what it starts.
    auto* text = window.findChild<QLabel*>("StartText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), "Start begins the consultation of Bicycle configurator (example.kqa).");
    EXPECT_FALSE(window.control()->isVisible());
    const QRect button(window.startButton()->mapTo(&window, QPoint()),
                       window.startButton()->size());
    const QRect inside = window.centralWidget()->geometry();
    EXPECT_LE(std::abs(button.center().x() - inside.center().x()), 2);
    EXPECT_LE(std::abs(button.center().y() - inside.center().y()), inside.height() / 4);
    EXPECT_LT(window.width(), 800);
    bremox::testing::SaveScreenshot(&window, "kqclient_start");
    Settle();
    EXPECT_EQ(ShownDialog(*window.control()), nullptr);
    scripted.boxes.clear();
    if (start) {
      window.startButton()->click();
      TXDialog* frame = AwaitDialog(*window.control());
      ASSERT_NE(frame, nullptr);
      EXPECT_EQ(frame->name(), "Frame");
      EXPECT_FALSE(window.startButton()->isVisible());
      // The bar has gone: the window fits the dialog alone.
      Settle();
      EXPECT_EQ(Area(window)->maximumViewportSize(), ShownDialog(*window.control())->size());
    } else {
      window.close();
      ASSERT_TRUE(ProcessUntil([&] { return finished.count() > 0; }));
      EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
      EXPECT_TRUE(scripted.boxes.empty());
    }
  }
}

// A file that cannot be opened is said where the Start button would be, in
// the person's words, not in the control's status line over its logo; the
// next application that loads takes the window back.
TEST_F(KqclientWindowTest, AFailureIsSaidInTheMiddleOfTheWindow) {
  ClientWindow window;
  window.resize(640, 480);
  window.show();
  Settle();
  const QString said =
      "Cannot open the application file \"/a/notes.kqa\": it is not an "
      "application file.";
  window.ShowFailure(said);
  auto* text = window.findChild<QLabel*>("StartText");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->isVisible());
  EXPECT_EQ(text->text(), said);
  EXPECT_FALSE(window.startButton()->isVisible());
  EXPECT_FALSE(window.control()->isVisible());
  const QRect at(text->mapTo(&window, QPoint()), text->size());
  EXPECT_LE(std::abs(at.center().y() - window.centralWidget()->geometry().center().y()), 40);
  bremox::testing::SaveScreenshot(&window, "kqclient_failure");
  window.control()->SetFileName(Example());
  ASSERT_NE(AwaitDialog(*window.control()), nullptr);
  EXPECT_TRUE(window.control()->isVisible());
  EXPECT_FALSE(text->isVisible());
}

// The first dialog sets the window's size within the screen; a smaller
// window scrolls to every part of the dialog, a larger one centres it.
TEST_F(KqclientWindowTest, TheDialogFitsScrollsAndCentres) {
  ClientWindow window;
  window.control()->SetFileName(Example());
  window.show();
  TXDialog* dialog = AwaitDialog(*window.control());
  ASSERT_NE(dialog, nullptr);
  Settle();
  QScrollArea* area = Area(window);
  QRect screen = window.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(window.frameGeometry())) << window.frameGeometry().width();
  EXPECT_EQ(area->maximumViewportSize(), dialog->size());
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  bremox::testing::SaveScreenshot(&window, "kqclient_fitted");

  window.resize(dialog->width() / 2, dialog->height() / 2);
  Settle();
  EXPECT_TRUE(area->verticalScrollBar()->isVisible());
  EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
  ASSERT_NE(dialog->okButton(), nullptr);
  EXPECT_TRUE(dialog->okButton()->visibleRegion().isEmpty());
  area->ensureWidgetVisible(dialog->okButton());
  Settle();
  EXPECT_FALSE(dialog->okButton()->visibleRegion().isEmpty());
  bremox::testing::SaveScreenshot(&window, "kqclient_small");

  window.resize(dialog->width() + 400, dialog->height() + 300);
  Settle();
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  QWidget* page = window.control()->page();
  EXPECT_LE(std::abs(dialog->geometry().center().x() - page->rect().center().x()), 1);
  EXPECT_LE(std::abs(dialog->geometry().center().y() - page->rect().center().y()), 1);
  bremox::testing::SaveScreenshot(&window, "kqclient_large");
}

// A later dialog larger than the window makes it grow, while the person has
// not sized it by hand.
TEST_F(KqclientWindowTest, ALargerDialogLaterMakesTheWindowGrow) {
  ClientWindow window;
  window.control()->SetFileName(Example());
  window.show();
  TXDialog* frame = AwaitDialog(*window.control());
  ASSERT_NE(frame, nullptr);
  Settle();
  widgets::TXRadioButton* rim = nullptr;
  for (const auto& c : frame->controls())
    if (auto* r = qobject_cast<widgets::TXRadioButton*>(c.widget); r && r->value == "Rim brakes")
      rim = r;
  ASSERT_NE(rim, nullptr);
  rim->click();
  Settle();
  const int frameWidth = frame->width();
  frame->okButton()->click();
  TXDialog* parts = AwaitDialog(*window.control(), "Parts");
  ASSERT_NE(parts, nullptr);
  Settle();
  ASSERT_GT(parts->width(), frameWidth);
  QScrollArea* area = Area(window);
  EXPECT_GE(area->viewport()->width(), parts->width());
  EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
}

// A report follows the window's size and its buttons stay on it; in a window
// too narrow for them, they are scrolled to.
TEST_F(KqclientWindowTest, TheReportFollowsTheWindowAndKeepsItsButtons) {
  ClientWindow window;
  window.control()->SetFileName(ReportApp());
  window.show();
  TReportWindow* report = AwaitReport(*window.control());
  ASSERT_NE(report, nullptr);
  ASSERT_FALSE(report->reportButtons().empty());
  QWidget* page = window.control()->page();
  for (QSize size : {QSize(700, 500), QSize(300, 160), QSize(60, 50)}) {
    SCOPED_TRACE(size.width());
    window.resize(size);
    Settle();
    EXPECT_EQ(report->geometry(), page->rect());
    for (TReportButton* b : report->reportButtons()) {
      EXPECT_TRUE(b->isVisible()) << b->text().toStdString();
      Area(window)->ensureWidgetVisible(b);
      Settle();
      EXPECT_FALSE(b->visibleRegion().isEmpty()) << b->text().toStdString();
    }
  }
}

// What the application says in a MESSAGE stop is shown under its title (the
// window's title too), and the run goes on.
TEST_F(KqclientWindowTest, AMessageIsShownUnderTheApplicationsTitle) {
  kq::testing::ApplicationWriter app =
      kq::testing::RunApplicationWriter("@MESSAGE 'The price is 430'\r\n");
  app.header().title = "Price list";
  std::string file = Write("message.kqa", app.Build());
  ClientWindow window;
  QSignalSpy finished(&window, &ClientWindow::finished);
  window.control()->SetFileName(file);
  window.show();
  ASSERT_TRUE(ProcessUntil([&] { return finished.count() > 0; }));
  EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
  EXPECT_EQ(window.windowTitle(), "Price list");
  ASSERT_EQ(scripted.boxes.size(), 1u);
  EXPECT_EQ(scripted.boxes[0].text, "The price is 430");
  EXPECT_EQ(scripted.boxes[0].caption, "Price list");
  EXPECT_EQ(scripted.boxes[0].flags, kp::MB_OK | MB_ICONINFORMATION);

  // Offscreen the program writes it to its standard output and goes on.
  QProcess kqclient;
  kqclient.start(KQ_KQCLIENT_PATH, {QString::fromStdString(file)});
  ASSERT_TRUE(kqclient.waitForFinished(60000));
  EXPECT_EQ(kqclient.exitCode(), 0) << kqclient.readAllStandardError().toStdString();
  EXPECT_EQ(kqclient.readAllStandardOutput().toStdString(), "The price is 430\n");
}

// OK on the example's Frame with the obligatory brakes open: the dialog stays
// and says, in the example's words, what is missing.
TEST_F(KqclientWindowTest, RefusedOkSaysWhatIsMissing) {
  ClientWindow window;
  window.control()->SetFileName(Example());
  window.show();
  TXDialog* dialog = AwaitDialog(*window.control());
  ASSERT_NE(dialog, nullptr);
  Settle();
  ASSERT_NE(dialog->okButton(), nullptr);
  dialog->okButton()->click();
  Settle();
  ASSERT_EQ(scripted.boxes.size(), 1u);
  EXPECT_EQ(scripted.boxes[0].text,
            "The configurator needs your answer to \"Brakes\" before it can go on.");
  EXPECT_EQ(scripted.boxes[0].caption, "Frame");
  EXPECT_EQ(scripted.boxes[0].flags, kp::MB_OK | MB_ICONWARNING);
  EXPECT_EQ(ShownDialog(*window.control()), dialog);
  EXPECT_EQ(dialog->exitKind(), TDialogExit::kUndecided);
}

// The program's own answers: its usage, and a file it cannot open named with
// what is wrong with it.
TEST_F(KqclientWindowTest, TheProgramSaysWhatIsWrong) {
  QString folder = dir.path();
  auto file = [&](const QString& name, const QByteArray& bytes) {
    QFile f(folder + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  QByteArray noise;
  for (int i = 0; i < 4096; ++i) noise.append(static_cast<char>((i * 7919 + 13) % 251));
  ASSERT_TRUE(QDir(folder).mkdir("folder.kqa"));
  struct Case {
    const char* what;
    QStringList args;
    int status;
    const char* out;           // in standard output
    const char* err;           // in standard error
    QString startFolder = {};  // the folder kqclient is started in
  };
  const QString missing = folder + "/missing.kqa";
  const QString text = file("notes.kqa", "not an application\n");
  const QString random = file("noise.kqa", noise);
  const QString empty = file("empty.kqa", "");
  const QString dirApp = folder + "/folder.kqa";
  // A pipe with no writer would block an open for ever.
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "/pipe.kqa").constData(), 0600), 0);
  const Case cases[] = {
      {"help", {"--help"}, 0, "usage: kqclient", ""},
      {"unknown option", {"--no-such-option", text}, 2, "", "unknown option --no-such-option"},
      {"option without its value", {"--location"}, 2, "", "--location needs a value"},
      {"missing", {missing}, 1, "", "the file does not exist"},
      {"text", {text}, 1, "", "it is not an application file. (load status -12)"},
      {"random bytes", {random}, 1, "", "it is not an application file"},
      {"empty", {empty}, 1, "", "it is not an application file"},
      {"folder", {dirApp}, 1, "", "it is a folder, not an application file"},
      {"pipe", {folder + "/pipe.kqa"}, 1, "", "it is not a regular file"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // The properties file: read from the folder kqclient is started in, before
  // the application file is looked at (its location deploys a missing one),
  // and anything but a small regular file refused before it is opened.
  ASSERT_TRUE(QDir(folder).mkdir("apps"));
  file("start.ini", "KQA_LOCATION=" + folder.toLocal8Bit() + "/nowhere.cab#v=2,0,0,0\n");
  const QString fifo = folder + "/pipe.ini";
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString large = file("large.ini", QByteArray(2 << 20, '\n'));
  const Case propertiesCases[] = {
      {"properties beside the start folder",
       {"--properties", "start.ini", folder + "/apps/gone.kqa"},
       1,
       "",
       "download failed",
       folder},
      {"properties missing",
       {"--properties", "nowhere.ini", text},
       2,
       "",
       "does not exist",
       folder},
      {"properties a folder", {"--properties", "apps", text}, 2, "", "it is a folder", folder},
      {"properties a fifo", {"--properties", fifo, text}, 2, "", "it is not a regular file"},
      {"properties a device", {"--properties", "/dev/zero", text}, 2, "", "not a regular file"},
      {"properties too large", {"--properties", large, text}, 2, "", "it is larger than"},
      {"properties without a name", {"--properties", "", text}, 2, "", "needs a file name"},
  };
  all.insert(all.end(), std::begin(propertiesCases), std::end(propertiesCases));
  // A file its owner may not read (root reads everything).
  const QString locked = file("locked.kqa", "x");
  if (geteuid() != 0 && QFile::setPermissions(locked, QFileDevice::WriteOwner))
    all.push_back({"unreadable", {locked}, 1, "", "the file cannot be read"});
  for (const Case& c : all) {
    SCOPED_TRACE(c.what);
    QProcess kqclient;
    if (!c.startFolder.isEmpty()) kqclient.setWorkingDirectory(c.startFolder);
    kqclient.start(KQ_KQCLIENT_PATH, c.args);
    ASSERT_TRUE(kqclient.waitForFinished(60000));
    std::string out = kqclient.readAllStandardOutput().toStdString();
    std::string err = kqclient.readAllStandardError().toStdString();
    EXPECT_EQ(kqclient.exitCode(), c.status) << err;
    EXPECT_NE(out.find(c.out), std::string::npos) << out;
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    if (c.status == 1) EXPECT_NE(err.find(c.args.back().toStdString()), std::string::npos) << err;
    // The engine's own words stay out of what the person reads.
    EXPECT_EQ(err.find("Invalid KQA file Name"), std::string::npos) << err;
    if (c.status == 2) EXPECT_NE(err.find("usage: kqclient"), std::string::npos) << err;
  }
}

// An application whose first procedure fails: the box says the
// application's error, and so does standard error when the run has ended,
// not the client's last reply; the status is 1.
TEST_F(KqclientWindowTest, AFailedFirstProcedureIsSaidInItsOwnWords) {
  const std::string app =
      Write("f\xc3\xa4llt.kqa", kq::testing::RunApplicationWriter("@DO Fehlt\r\n").Build());
  QProcess kqclient;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  kqclient.setProcessEnvironment(env);
  kqclient.start(KQ_KQCLIENT_PATH, {QString::fromStdString(app)});
  ASSERT_TRUE(kqclient.waitForFinished(60000));
  const std::string err = kqclient.readAllStandardError().toStdString();
  EXPECT_EQ(kqclient.exitCode(), 1) << err;
  const std::string ended = "kqclient: Command error in procedure : MainAgenda";
  EXPECT_NE(err.find(ended), std::string::npos) << err;
  EXPECT_EQ(err.find("ACTION=OK"), std::string::npos) << err;
}

// With Restart, a run the engine ended with an error leaves the page that
// offers to run it again saying that error, as the engine wrote it.
TEST_F(KqclientWindowTest, TheRestartPageSaysTheApplicationsError) {
  const std::string app =
      Write("fehlt.kqa", kq::testing::RunApplicationWriter("@DO Fehlt\r\n").Build());
  ClientWindow window;
  window.control()->setRestart(true);
  QSignalSpy done(window.control(), &TActiveKqClient::OnDone);
  window.control()->SetFileName(app);
  window.show();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }));
  Settle();
  EXPECT_FALSE(done.at(0).at(0).toBool());
  EXPECT_EQ(window.control()->statusLabel()->text().toStdString(),
            "The consultation ended because of an error:\nCommand error in procedure : "
            "MainAgenda\nError : Unknown variable\nFehlt");
  EXPECT_TRUE(window.control()->restartButton()->isVisible());
}

// The engine ends its texts' lines Windows' way ("Command error in procedure
// : MainAgenda\r\n"); what kqclient writes of them ends each line with "\n"
// only, never with a stray "\r" or a blank line after the text, whichever
// of its lines carries the text: the logged error box, the end of the run,
// the debugger's steps.
TEST_F(KqclientWindowTest, ItsLinesEndInOneLineFeed) {
  const std::string app =
      Write("fehlt.kqa", kq::testing::RunApplicationWriter("@DO Fehlt\r\n").Build());
  const struct {
    const char* what;
    QStringList options;
    std::vector<std::string> lines;  // among the lines written
  } cases[] = {
      {"a failed run",
       {},
       {"[message] Error: Command error in procedure : MainAgenda", "Error : Unknown variable",
        "Fehlt -> 1", "kqclient: Command error in procedure : MainAgenda", "Fehlt"}},
      {"a failed run stepped",
       {"--debug"},
       {"kqclient: step:  |  |  | @DO Fehlt",
        "[message] Error: Command error in procedure : MainAgenda", "Fehlt -> 1",
        "kqclient: Command error in procedure : MainAgenda", "Fehlt"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess kqclient;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    kqclient.setProcessEnvironment(env);
    kqclient.start(KQ_KQCLIENT_PATH, c.options + QStringList{QString::fromStdString(app)});
    ASSERT_TRUE(kqclient.waitForFinished(60000));
    const std::string err = kqclient.readAllStandardError().toStdString();
    EXPECT_EQ(kqclient.exitCode(), 1) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.back(), '\n');
    EXPECT_EQ(err.find("\n\n"), std::string::npos) << err;
    std::vector<std::string> lines;
    for (const QString& line : QString::fromStdString(err).split('\n'))
      lines.push_back(line.toStdString());
    for (const std::string& line : c.lines)
      EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << err;
  }
}

// The properties file as kqclient reads it: its KQA_File names the
// application when APP is left out, and a switch that is no truth value is
// refused rather than passed over.
TEST_F(KqclientWindowTest, ThePropertiesFileNamesTheApplicationAndRefusesBadSwitches) {
  const QString folder = dir.path();
  const std::string example = Example();
  auto ini = [&](const QString& name, const std::string& lines) {
    QFile f(folder + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(lines.c_str());
    return name;
  };
  {
    QFile notes(folder + "/notes.kqa");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not an application\n");
  }
  const QString shot = folder + "/shot.png";
  struct Case {
    const char* what;
    QStringList args;
    int status;
    const char* err;
  };
  const Case cases[] = {
      {"KQA_File names the application",
       {"--screenshot", shot, "--properties",
        ini("example.ini", "KQA_File=" + example + "\nAutoStart = yes\nRestart=0\n")},
       0,
       "wrote"},
      {"a relative KQA_File, from the start folder",
       {"--properties", ini("notes.ini", "kqa_file=notes.kqa\n")},
       1,
       "notes.kqa\": it is not an application file"},
      {"APP wins over KQA_File",
       {"--properties", ini("gone.ini", "KQA_File=gone.kqa\n"), folder + "/notes.kqa"},
       1,
       "notes.kqa\": it is not an application file"},
      {"no APP and no KQA_File",
       {"--properties", ini("empty.ini", "CUD=x\n")},
       2,
       "no application file given"},
      {"AutoStart=on",
       {"--properties", ini("on.ini", "AutoStart=on\n"), folder + "/notes.kqa"},
       2,
       "AUTOSTART=on is no truth value"},
      {"Restart=maybe",
       {"--properties", ini("maybe.ini", "KQA_File=notes.kqa\nRESTART=maybe\n")},
       2,
       "RESTART=maybe is no truth value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcess kqclient;
    kqclient.setWorkingDirectory(folder);
    kqclient.start(KQ_KQCLIENT_PATH, c.args);
    ASSERT_TRUE(kqclient.waitForFinished(60000));
    std::string err = kqclient.readAllStandardError().toStdString();
    EXPECT_EQ(kqclient.exitCode(), c.status) << err;
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
    if (c.status == 2) EXPECT_NE(err.find("usage: kqclient"), std::string::npos) << err;
  }
  EXPECT_TRUE(QFileInfo(shot).size() > 0);
}

// Without an application kqclient asks for one only on a display and when
// not started from a terminal; the chooser says what to choose.
TEST(KqclientShell, WithoutAnApplicationAChooserOnlyOffATerminal) {
  const struct {
    bool display, stdinTerminal, stderrTerminal, asks;
  } cases[] = {
      {true, false, false, true},    // a menu entry, a file manager
      {true, true, true, false},     // a terminal on the desktop
      {true, true, false, false},    // errors sent to a file from a terminal
      {true, false, true, false},    // input from a pipe in a terminal
      {false, false, false, false},  // no display: nothing to show a chooser on
      {false, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.display << c.stdinTerminal << c.stderrTerminal);
    EXPECT_EQ(kqclient::AsksForApplication(c.display, c.stdinTerminal, c.stderrTerminal), c.asks);
  }
  QFileDialog chooser;
  kqclient::SetUpApplicationChooser(chooser);
  EXPECT_EQ(chooser.windowTitle(), "kqclient - Choose the knowledge application to run");
  EXPECT_EQ(chooser.fileMode(), QFileDialog::ExistingFile);
  EXPECT_EQ(chooser.acceptMode(), QFileDialog::AcceptOpen);
  ASSERT_FALSE(chooser.nameFilters().isEmpty());
  const QString filter = chooser.nameFilters().first();
  for (const char* pattern : {"*.kqa", "*.kqam", "*.KQA", "*.KQAM"})
    EXPECT_TRUE(filter.contains(pattern)) << filter.toStdString();
  EXPECT_EQ(chooser.labelText(QFileDialog::Accept), "&Run");
}

// A run left with Exit or by closing the window is said to be left so; other
// failures keep their words.
TEST(KqclientShell, TheEndOfARunInWords) {
  const struct {
    const char* lastError;
    bool closed;
    const char* said;
  } cases[] = {
      {"The application ended without success: ACTION=EXIT", false,
       "the consultation was left with Exit before it ended"},
      {"The application ended without success: action=exit", false,
       "the consultation was left with Exit before it ended"},
      {"The application ended without success: ACTION=EXIT", true,
       "the consultation was left by closing its window before it ended"},
      {"The application ended without success", false, "The application ended without success"},
      {"The application reported an error", true, "The application reported an error"},
  };
  for (const auto& c : cases) EXPECT_EQ(kqclient::RunEndText(c.lastError, c.closed), c.said);
}

// A text on a line of kqclient's output: Windows line ends become "\n" and
// the line ends at the text's last character; everything else is kept.
TEST(KqclientShell, AnOutputLineFromWindowsText) {
  const struct {
    const char* text;
    const char* written;
  } cases[] = {
      {"Disk full", "Disk full"},
      {"Disk full\r\n", "Disk full"},
      {"Error: x\r\nProcedure: Main\r\n", "Error: x\nProcedure: Main"},
      {"old Mac\rline", "old Mac\nline"},
      {"two\n\nparagraphs\n", "two\n\nparagraphs"},
      {"\r\n", ""},
      {"", ""},
      {"caf\xc3\xa9 \t tab", "caf\xc3\xa9 \t tab"},
  };
  for (const auto& c : cases) EXPECT_EQ(kqclient::OutputText(c.text), c.written) << c.text;
}

// A file that cannot be opened is said in a sentence; the engine's code is a
// detail beside it, and only when the sentence names the problem.
TEST(KqclientShell, ALoadFailureInAPersonsWords) {
  const QString reason = "Invalid KQA file Name (Code =-12 )";
  EXPECT_EQ(kqclient::LoadFailureText("/a/notes.kqa", "it is not an application file", reason),
            "Cannot open the application file \"/a/notes.kqa\": it is not an application file.");
  EXPECT_EQ(kqclient::LoadFailureDetail("it is not an application file", reason),
            "load status -12");
  EXPECT_EQ(kqclient::LoadFailureDetail("the file does not exist", ""), "");
  // Nothing else says what is wrong: the control's text is the sentence.
  EXPECT_EQ(kqclient::LoadFailureText("/a/x.kqa", "", "Application file download failed."),
            "Cannot open the application file \"/a/x.kqa\": Application file download failed.");
  EXPECT_EQ(kqclient::LoadFailureDetail("", reason), "");
}

// The system's regional settings as the engine and the client read them:
// dates always typed as numbers with four-digit years, a blank that groups
// digits kept a blank.
TEST(KqclientLocale, TheSystemsSettingsAsTheEngineReadsThem) {
  struct Case {
    const char* locale;
    char decimal, group;
    const char* date;
  } cases[] = {
      {"C", '.', ',', "yyyy-MM-dd"},    // its own date names the month
      {"en_US", '.', ',', "M/d/yyyy"},  // a report's date as the date edit's
      {"de_DE", ',', '.', "dd.MM.yyyy"},
      {"fr_FR", ',', ' ', "dd/MM/yyyy"},  // a narrow no-break space groups
      {"en_GB", '.', ',', "dd/MM/yyyy"},
  };
  for (const Case& c : cases) {
    QLocale locale = std::string(c.locale) == "C" ? QLocale::c() : QLocale(c.locale);
    kp::LocaleSettings s = kqclient::LocaleSettingsOf(locale);
    EXPECT_EQ(s.decimalSeparator, c.decimal) << c.locale;
    EXPECT_EQ(s.thousandSeparator, c.group) << c.locale;
    EXPECT_EQ(s.shortDateFormat, c.date) << c.locale;
    EXPECT_EQ(s.shortDateFormat.find("MMM"), std::string::npos) << c.locale;
  }
}

}  // namespace
}  // namespace bremox::control
