// The test main of the client tests (not globbed: its source ends in .cc).
#include "tests/client/client_test_env.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPixmap>
#include <QStyleFactory>
#include <QWidget>
#include <cstdlib>

namespace bremox::testing {

void SaveScreenshot(QWidget* widget, const std::string& name) {
  const char* dir = std::getenv("KQ_SCREENSHOTS");
  if (!dir || !*dir || !widget) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  widget->grab().save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name) + ".png");
}

}  // namespace bremox::testing

int main(int argc, char** argv) {
  // Before the application exists: the platform plugin and the DPI are read
  // at its creation. No display is needed, and what is drawn does not depend
  // on the machine's fonts or screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_FONT_DPI", "96");
  qunsetenv("QT_SCALE_FACTOR");
  if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
    QByteArray runtime = QDir::tempPath().toLocal8Bit() + "/kq-client-tests-runtime";
    QDir().mkpath(QString::fromLocal8Bit(runtime));
    QFile::setPermissions(QString::fromLocal8Bit(runtime),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", runtime);
  }
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  QApplication app(argc, argv);
  QFont font("DejaVu Sans");
  font.setPixelSize(12);
  QApplication::setFont(font);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
