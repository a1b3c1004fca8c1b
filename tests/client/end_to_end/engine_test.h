// The fixture of the control's end-to-end tests: the real engine library,
// registered in a registry file of the test's own, as a host on a desktop
// finds it.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "client/control/base/services.h"
#include "client/control/run/active_kq_client.h"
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

  RecordingNotifier notifier;
  QTemporaryDir dir;
  std::string registry, previous;
};

}  // namespace bremox::control
