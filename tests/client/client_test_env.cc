// Screenshots of the client tests (not globbed: its source ends in .cc).
#include "tests/client/client_test_env.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

namespace bremox::testing {

// Both helpers encode a picture with Qt: one grabs a widget into a PNG file, the other fills an
// image and returns its JPEG bytes from memory.
void SaveScreenshot(QWidget* widget, const std::string& name) {
  const char* dir = std::getenv("KQ_SCREENSHOTS");
  if (!dir || !*dir || !widget) return;
  // QPixmap::save creates no folders, so the path is made first; mkpath also succeeds when it
  // already exists.
  QDir().mkpath(QString::fromLocal8Bit(dir));
  widget->grab().save(QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name) + ".png");
}

std::string Jpeg(int w, int h, const QColor& colour) {
  QImage image(w, h, QImage::Format_RGB32);
  // A new QImage holds uninitialised pixels until filled.
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // JPEG is lossy even at 95, so decoded pixels can differ slightly from the colour.
  image.save(&buffer, "JPG", 95);
  return bytes.toStdString();
}

}  // namespace bremox::testing
