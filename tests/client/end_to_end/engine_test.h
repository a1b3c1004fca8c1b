// The fixture of the control's end-to-end tests: the real engine library,
// registered in a registry file of the test's own, as a host on a desktop
// finds it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/control/base/services.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/run/active_kq_client.h"
#include "client/control/run/inference.h"
#include "client/control/run/run_dialog.h"
#include "client/control/windows/report_forms.h"
#include "platform/class_registry.h"
#include "platform/notifier.h"
#include "tests/support/example_app.h"

namespace bremox::control {

// Message boxes are recorded, logged and answered by their default button.
class RecordingNotifier : public ClientNotifier {
 public:
  int MessageBox(std::string_view text, std::string_view caption, uint32_t flags) override {
    messages.emplace_back(text);
    captions.emplace_back(caption);
    if (onMessage) onMessage(text);
    return kq::platform::LoggingNotifier().MessageBox(text, caption, flags);
  }
  void Beep() override {}
  std::vector<std::string> messages, captions;
  // Called with each text as its box would show: what else is on screen then.
  std::function<void(std::string_view)> onMessage;
};

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kq::platform::SetNotifier(&notifier);
    ASSERT_TRUE(dir.isValid());
    registry = dir.path().toStdString() + "/registry.ini";
    if (const char* outer = std::getenv("KQ_REGISTRY")) previous = outer;
    setenv("KQ_REGISTRY", registry.c_str(), 1);
    ASSERT_EQ(kq::platform::RegisterServerLibrary(KQ_SERVER_LIBRARY), kq::platform::S_OK);
    QFile file(QString::fromStdString(registry));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The registry names the engine library, not the client's.
    ASSERT_NE(file.readAll().indexOf("libkqserver"), -1);
  }
  void TearDown() override {
    // The registry of the run that started the tests is theirs again.
    if (previous.empty())
      unsetenv("KQ_REGISTRY");
    else
      setenv("KQ_REGISTRY", previous.c_str(), 1);
    kq::platform::SetNotifier(nullptr);
  }
  // The example application written into the test's folder and shown in
  // `control` at 800 x 600, which starts its run.
  void ShowExample(TActiveKqClient& control) {
    std::string file = dir.path().toStdString() + "/example.kqa";
    ASSERT_TRUE(kq::testing::ExampleApplication().WriteFile(file));
    control.resize(800, 600);
    control.SetFileName(file);
    control.show();
  }
  template <typename Condition>
  bool ProcessUntil(Condition done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
  }

  // The dialog that waits for the person: shown and taking input (under the
  // debugger's step it is shown but disabled). None between dialogs.
  static TXDialog* ShownDialog(TActiveKqClient& control) {
    for (auto* d : control.page()->findChildren<TXDialog*>())
      if (d->isVisible() && d->isEnabled()) return d;
    return nullptr;
  }
  // Waits until the dialog of that name (any dialog for an empty name) waits
  // for the person; it, or none when it did not come.
  TXDialog* AwaitDialog(TActiveKqClient& control, const std::string& name = {}) {
    TXDialog* shown = nullptr;
    ProcessUntil([&] {
      shown = ShownDialog(control);
      return shown && (name.empty() || shown->name() == name);
    });
    return shown && (name.empty() || shown->name() == name) ? shown : nullptr;
  }
  // The report window on screen; none when none is.
  static TReportWindow* ShownReport(TActiveKqClient& control) {
    TInference* run = control.runObject();
    TReportWindow* report = run ? run->runner()->reportWindow() : nullptr;
    return report && report->isVisible() ? report : nullptr;
  }
  TReportWindow* AwaitReport(TActiveKqClient& control) {
    TReportWindow* report = nullptr;
    ProcessUntil([&] { return (report = ShownReport(control)) != nullptr; });
    return report;
  }
  // The text a report window shows, as plain text.
  static std::string ReportText(TReportWindow* report) {
    if (auto* form = qobject_cast<TReportForm*>(report))
      return form->memo()->toPlainText().toStdString();
    if (auto* html = qobject_cast<TIReportForm*>(report))
      return html->browser()->toPlainText().toStdString();
    return {};
  }

  RecordingNotifier notifier;
  QTemporaryDir dir;
  std::string registry, previous;
};

}  // namespace bremox::control
