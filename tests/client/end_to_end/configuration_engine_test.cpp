// The configuration window against the real engine: the example's hierarchy
// display and the exposed items, and Reconfigure back into the consultation.
#include <gtest/gtest.h>

#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstdlib>

#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/windows/bom_form.h"
#include "client/control/windows/x_debug_form.h"
#include "tests/client/client_test_env.h"
#include "tests/client/end_to_end/engine_test.h"
#include "tests/support/example_app.h"

namespace bremox::control {
namespace {

namespace kp = kq::platform;

using ConfigurationEngineTest = EngineTest;

TEST_F(ConfigurationEngineTest, TheExamplesConfigurationShowsAndReconfigureGoesBack) {
  const char* agenda =
      "@ASSIGN BikeType = 'Racing'\r\n"
      "@DO BikeParts\r\n"
      "@HIERARCHYSHOW BikeParts\r\n"
      "@EXPOSEDSHOW\r\n"
      "@DO Frame\r\n";
  std::string file = dir.path().toStdString() + "/example.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication(agenda).WriteFile(file));
  TActiveKqClient control;
  control.resize(800, 600);
  control.SetFileName(file);
  control.show();
  auto window = [&]() -> TBOMForm* {
    TInference* run = control.runObject();
    TBOMForm* form = run ? run->configurationWindow() : nullptr;
    return form && form->isVisible() ? form : nullptr;
  };
  ASSERT_TRUE(ProcessUntil([&] { return window() != nullptr; }));
  TBOMForm* form = window();
  EXPECT_EQ(form->windowTitle(), "Hierarchy");
  ASSERT_EQ(form->tree()->topLevelItemCount(), 1);
  EXPECT_EQ(form->tree()->topLevelItem(0)->text(0), "FrameSize=56");
  EXPECT_TRUE(form->okButton()->isVisible());
  bremox::testing::SaveScreenshot(&control, "e2e_configuration");
  QPointer<TBOMForm> first = form;
  form->okButton()->click();

  // The exposed items follow in a window of their own.
  ASSERT_TRUE(ProcessUntil([&] { return !first && window() != nullptr; }));
  form = window();
  EXPECT_EQ(form->windowTitle(), "Exposed");
  std::vector<std::string> nodes;
  for (QTreeWidgetItemIterator it(form->tree()); *it; ++it)
    nodes.push_back((*it)->text(0).toStdString());
  ASSERT_EQ(nodes.size(), 6u);
  EXPECT_EQ(nodes[0], "BikeType=Racing");
  EXPECT_FALSE(form->tree()->rootIsDecorated());  // NA everywhere
  bremox::testing::SaveScreenshot(&control, "e2e_exposed");

  // Reconfigure the frame size. The engine marks no record for it, so the
  // button is hidden and disabled; the test enables it to send the reply a
  // person gives where it is offered. The engine takes it and the
  // consultation goes on.
  form->SelectNode(form->tree()->topLevelItem(2));
  QPointer<TBOMForm> old = form;
  EXPECT_FALSE(form->reconfigButton()->isEnabled());
  form->reconfigButton()->setEnabled(true);
  form->reconfigButton()->click();
  ASSERT_TRUE(ProcessUntil([&] { return !old; }));
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name(), "Frame");
  EXPECT_EQ(control.StateText(), "BUSY");
  EXPECT_TRUE(notifier.messages.empty());
}

// A debug run as kqclient --debug starts it: the engine stops before each
// line of the main agenda, the debugger window shows it, and Single Step and
// Run answer.
TEST_F(ConfigurationEngineTest, DebugRunStepsThroughTheExample) {
  std::string file = dir.path().toStdString() + "/example.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication().WriteFile(file));
  TActiveKqClient control;
  control.resize(800, 600);
  control.SetRunOptions(false, true);
  control.SetFileName(file);
  control.show();
  auto debugger = [&]() -> TXDebugForm* {
    TInference* run = control.runObject();
    TXDebugForm* d = run ? run->debugger() : nullptr;
    return d && d->waiting() ? d : nullptr;
  };
  std::vector<std::string> attributes;  // the procedure line of each step
  for (int step = 0; step < 3; ++step) {
    ASSERT_TRUE(ProcessUntil([&] { return debugger() != nullptr; })) << "step " << step;
    TXDebugForm* d = debugger();
    attributes.push_back(d->grid()->item(2, 1) ? d->grid()->item(2, 1)->text().toStdString() : "");
    if (step == 0) {
      d->AddWatch("BikeType");
      d->RefreshWatches();
      bremox::testing::SaveScreenshot(d, "e2e_debugger");
    }
    d->stepButton()->trigger();
  }
  // The main agenda, line by line.
  EXPECT_EQ(attributes, (std::vector<std::string>{"@REM Main agenda: the price of the chosen parts",
                                                  "@DIM total:N", "@ASSIGN BikeType = 'Racing'"}));
  // The watch shows the value the third line assigned.
  ASSERT_TRUE(ProcessUntil([&] { return debugger() != nullptr; }));
  EXPECT_EQ(debugger()->watchGrid()->item(0, 1)->text(), "Racing");
  bremox::testing::SaveScreenshot(debugger(), "e2e_debugger_watch");
  ASSERT_TRUE(ProcessUntil([&] { return debugger() != nullptr; }));
  debugger()->runButton()->trigger();
  TXDialog* dialog = AwaitDialog(control);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->name(), "Frame");
}

// kqclient --debug as a person starts it without a display: its own process,
// the engine found through the test's registry; each step of the main agenda
// is written out and answered Single Step, until the first dialog is shown.
TEST_F(ConfigurationEngineTest, KqclientDebugStepsThroughTheExampleInItsOwnProcess) {
  std::string file = dir.path().toStdString() + "/example.kqa";
  ASSERT_TRUE(kq::testing::ExampleApplication().WriteFile(file));
  const QString png = dir.path() + "/frame.png";
  QProcess kqclient;
  kqclient.setProcessChannelMode(QProcess::MergedChannels);
  kqclient.start(KQ_KQCLIENT_PATH, {"--debug", "--screenshot", png, QString::fromStdString(file)});
  ASSERT_TRUE(kqclient.waitForFinished(120000));
  const QString output = QString::fromLocal8Bit(kqclient.readAll());
  EXPECT_EQ(kqclient.exitCode(), 0) << output.toStdString();
  std::vector<std::string> lines;  // the procedure line of each step
  for (const QString& line : output.split('\n'))
    if (line.startsWith("kqclient: step: ")) lines.push_back(line.section(" | ", -1).toStdString());
  ASSERT_GE(lines.size(), 3u) << output.toStdString();
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
            (std::vector<std::string>{"@REM Main agenda: the price of the chosen parts",
                                      "@DIM total:N", "@ASSIGN BikeType = 'Racing'"}));
  // Stepped on to the first dialog, which is the picture.
  QImage image(png);
  ASSERT_FALSE(image.isNull()) << output.toStdString();
  EXPECT_GT(image.width(), 100);
  if (const char* shots = std::getenv("KQ_SCREENSHOTS"))
    image.save(QString::fromLocal8Bit(shots) + "/e2e_kqclient_debug.png");
}

}  // namespace
}  // namespace bremox::control
