// Screenshots of the client tests (not globbed: its source ends in .cc).
#include "tests/client/client_test_env.h"

#include <QDir>
#include <QPixmap>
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
