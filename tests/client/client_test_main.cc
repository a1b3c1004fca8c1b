// The test main of the client tests (not globbed: its source ends in .cc):
// an offscreen QApplication with the Fusion style, fixed fonts and 96 DPI.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QStyleFactory>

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
