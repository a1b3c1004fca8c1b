// The control against the real engine library, created by ProgID through a
// registry file of the test's own, as a host on a desktop creates it.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <cstdlib>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "server/kb/store/report_block.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/com/run_app.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

namespace kp = kq::platform;

class ControlEngineTest : public EngineTest {
 protected:
  std::string Write(const std::string& name, const kq::testing::AppFileWriter& app) {
    std::string path = dir.path().toStdString() + "/" + name;
    EXPECT_TRUE(app.WriteFile(path));
    return path;
  }
};

TEST_F(ControlEngineTest, AnAgendaThatShowsAReportAndEndsIsDone) {
  kq::testing::ApplicationWriter app = kq::testing::RunApplicationWriter("@DO Parts\r\n");
  kq::kb::TReportBlock parts;
  parts.name = "Parts";
  parts.reportText = "Parts list\r\nFrame: steel\r\n";
  app.AddBlock(60, kq::kb::kBlockReport, parts.name, kq::testing::ReportBytes(parts));
  std::string file = Write("parts.kqa", app.Build());

  TActiveKqClient control;
  control.resize(640, 480);
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  control.SetFileName(file);
  control.show();
  ASSERT_TRUE(ProcessUntil(
      [&] { return control.runObject() && control.runObject()->runner()->reportWindow(); }));
  TReportWindow* report = control.runObject()->runner()->reportWindow();
  EXPECT_EQ(report->windowTitle().isEmpty(), false);
  bremox::testing::SaveScreenshot(&control, "e2e_report");
  ASSERT_NE(report->defaultButton(), nullptr);
  report->defaultButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }));
  EXPECT_TRUE(done.at(0).at(0).toBool());
  EXPECT_EQ(control.StateText(), "FINISHED");
}

TEST_F(ControlEngineTest, TheExamplesFirstDialogOpens) {
  std::string file = Write("example.kqa", kq::testing::ExampleApplication());
  TActiveKqClient control;
  control.resize(800, 600);
  control.SetFileName(file);
  control.show();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name(), "Frame");
  EXPECT_EQ(control.StateText(), "BUSY");
  EXPECT_GT(dialog->width(), 100);
  bremox::testing::SaveScreenshot(&control, "e2e_example_frame");
  // Leaving the dialog ends the run, and not well.
  QSignalSpy done(&control, &TActiveKqClient::OnDone);
  dialog->close();  // the close question is answered by its default: Yes
  ASSERT_TRUE(ProcessUntil([&] { return done.count() > 0; }));
  EXPECT_FALSE(done.at(0).at(0).toBool());
}

// A host calls the control from inside its handlers of the run's events, as
// an embedding program does: it loads another application, or answers the
// pause at once. Each run ends once with its own OnDone, nothing is said in
// a box, and the control ends FINISHED.
TEST_F(ControlEngineTest, AHostCallingFromItsHandlersGetsEachRunToItsEnd) {
  kq::testing::ApplicationWriter other = kq::testing::RunApplicationWriter("@DO Parts\r\n");
  kq::kb::TReportBlock parts;
  parts.name = "Parts";
  parts.reportText = "Parts list\r\nFrame: steel\r\n";
  other.AddBlock(60, kq::kb::kBlockReport, parts.name, kq::testing::ReportBytes(parts));
  const QString otherFile = QString::fromStdString(Write("other.kqa", other.Build()));
  const std::string pauses =
      Write("pauses.kqa",
            kq::testing::RunApplicationWriter("@PAUSE 'first'\r\n@PAUSE 'second'\r\n").Build());
  const std::string ends = Write("ends.kqa", kq::testing::RunApplicationWriter("").Build());

  enum class Event { Start, Pause, Done };
  enum class Call { LoadOther, Continue };
  struct Case {
    Event event;
    Call call;
    const std::string& file;
    int dones;         // OnDone events in all
    bool reportShown;  // the other application's report comes up
  } cases[] = {
      {Event::Start, Call::LoadOther, ends, 1, true},
      {Event::Pause, Call::LoadOther, pauses, 1, true},
      {Event::Done, Call::LoadOther, ends, 2, true},
      {Event::Pause, Call::Continue, pauses, 1, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(static_cast<int>(k.event) * 10 + static_cast<int>(k.call));
    notifier.messages.clear();
    TActiveKqClient control;
    control.resize(640, 480);
    QSignalSpy done(&control, &TActiveKqClient::OnDone);
    QSignalSpy paused(&control, &TActiveKqClient::OnPause);
    bool called = false;
    auto call = [&] {
      if (called) return;
      called = true;
      if (k.call == Call::LoadOther)
        control.setKQA_File(otherFile);
      else
        control.Continue();
    };
    switch (k.event) {
      case Event::Start:
        QObject::connect(&control, &TActiveKqClient::OnStart, &control, call);
        break;
      case Event::Pause:
        QObject::connect(&control, &TActiveKqClient::OnPause, &control, call);
        break;
      case Event::Done:
        QObject::connect(&control, &TActiveKqClient::OnDone, &control, call);
        break;
    }
    // A pause the host did not answer in its handler is answered after it.
    QObject::connect(&control, &TActiveKqClient::OnPause, &control, [&] {
      QMetaObject::invokeMethod(
          &control, [&] { control.Continue(); }, Qt::QueuedConnection);
    });
    control.SetFileName(k.file);
    control.show();
    if (k.reportShown) {
      ASSERT_TRUE(ProcessUntil(
          [&] { return control.runObject() && control.runObject()->runner()->reportWindow(); }));
      TReportWindow* report = control.runObject()->runner()->reportWindow();
      ASSERT_NE(report->defaultButton(), nullptr);
      report->defaultButton()->click();
    }
    ASSERT_TRUE(ProcessUntil([&] { return done.count() >= k.dones; }));
    // Nothing more follows.
    ProcessUntil([] { return false; }, 200);
    EXPECT_TRUE(called);
    EXPECT_EQ(done.count(), k.dones);
    for (const auto& args : done)
      EXPECT_TRUE(args.at(0).toBool()) << control.LastError().toStdString();
    if (k.call == Call::Continue) {
      std::vector<std::string> texts;
      for (const auto& args : paused) texts.push_back(args.at(0).toString().toStdString());
      EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
    }
    EXPECT_TRUE(notifier.messages.empty()) << notifier.messages.front();
    EXPECT_EQ(control.StateText(), "FINISHED");
  }
}

}  // namespace
}  // namespace bremox::control

namespace bremox::control {
namespace {

// kqclient as a person runs it without a display: the first dialog of the
// example as a picture, and its exit statuses.
TEST_F(ControlEngineTest, KqclientWritesTheFirstDialogOffscreen) {
  std::string file = Write("example.kqa", kq::testing::ExampleApplication());
  std::string png = dir.path().toStdString() + "/frame.png";
  QProcess kqclient;
  kqclient.setProcessChannelMode(QProcess::MergedChannels);
  kqclient.start(KQ_KQCLIENT_PATH,
                 {"--screenshot", QString::fromStdString(png), QString::fromStdString(file)});
  ASSERT_TRUE(kqclient.waitForFinished(60000));
  EXPECT_EQ(kqclient.exitCode(), 0) << kqclient.readAll().toStdString();
  QImage image(QString::fromStdString(png));
  EXPECT_FALSE(image.isNull());
  EXPECT_GT(image.width(), 100);

  kqclient.start(KQ_KQCLIENT_PATH, {"--no-such-option", QString::fromStdString(file)});
  ASSERT_TRUE(kqclient.waitForFinished(60000));
  EXPECT_EQ(kqclient.exitCode(), 2);

  std::string notAnApp = dir.path().toStdString() + "/notes.kqa";
  QFile notes(QString::fromStdString(notAnApp));
  ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
  notes.write("not an application");
  notes.close();
  kqclient.start(KQ_KQCLIENT_PATH, {QString::fromStdString(notAnApp)});
  ASSERT_TRUE(kqclient.waitForFinished(60000));
  EXPECT_EQ(kqclient.exitCode(), 1);
  EXPECT_NE(kqclient.readAll().indexOf("it is not an application file. (load status -12)"), -1);
}

}  // namespace
}  // namespace bremox::control
