/*
 * Loads pictures into QImage and draws the substitute and highlight images that go with them.
 * LoadPicture resolves an application name and leaves the format to Qt, while LoadDialogPicture
 * takes a native path, checks the file, reads it into memory and has ChoosePictureDecoder pick the
 * reader. The drawing functions at the end do not depend on the loaders; each returns a new image
 * and leaves its input as it was.
 */
#include "client/widgets/pictures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QPainter>
#include <algorithm>

#include "client/widgets/qt_text.h"
#include "platform/paths.h"
#include "platform/picture.h"

namespace bremox::widgets {

// `error` may be null, and is written only on failure, so a caller reusing the string has to clear
// it first.
QImage LoadPicture(const std::string& name, std::string* error) {
  std::string native;
  if (name.empty() || !kq::platform::ApplicationFilePath(name, native)) {
    if (error) *error = "Invalid picture name";
    return {};
  }
  QImageReader reader(NativePathToQString(native));
  // Makes Qt ignore the file's suffix and look at its content alone.
  reader.setDecideFormatFromContent(true);
  // In Qt this limit is static: it applies to every QImageReader of the process, not just this
  // one. It has to be set before read().
  reader.setAllocationLimit(kPictureAllocationLimitMb);
  QImage image = reader.read();
  if (image.isNull() && error) *error = FromQString(reader.errorString());
  return image;
}

namespace {

// Only `text` is lowered, and only its ASCII letters, so `tail` must be passed in lower case.
bool EndsWithNoCase(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  for (size_t i = 0; i < tail.size(); ++i) {
    char a = text[text.size() - tail.size() + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != tail[i]) return false;
  }
  return true;
}

}  // namespace

PictureDecoder ChoosePictureDecoder(std::string_view fileName, std::string_view head) {
  // The casts matter where char is signed: a byte of 0xFF would otherwise compare as -1 and never
  // match.
  if (head.size() >= 3 && static_cast<uint8_t>(head[0]) == 0xFF &&
      static_cast<uint8_t>(head[1]) == 0xD8 && static_cast<uint8_t>(head[2]) == 0xFF)
    return PictureDecoder::Jpeg;
  // substr shortens itself on a head of fewer than six bytes, so a tiny or empty file just fails
  // the comparison.
  if (head.substr(0, 6) == "GIF87a" || head.substr(0, 6) == "GIF89a") return PictureDecoder::Gif;
  if (head.substr(0, 2) == "BM") return PictureDecoder::Bmp;
  if (EndsWithNoCase(fileName, ".jpg")) return PictureDecoder::Jpeg;
  if (EndsWithNoCase(fileName, ".gif")) return PictureDecoder::Gif;
  return PictureDecoder::Bmp;
}

// `image` is assigned only when the result is Loaded; on the other results the caller's picture
// stays as it was.
PictureLoad LoadDialogPicture(const std::string& nativePath, QImage& image, std::string& error) {
  error.clear();
  QFileInfo info(NativePathToQString(nativePath));
  if (info.fileName().isEmpty()) {
    error = "No FileName Availble For Loaded Bitmap Image.";
    return PictureLoad::Failed;
  }
  // Only regular files of a bounded size: a device or a huge file is never read.
  if (!info.isFile() || info.size() > kPictureFileLimitBytes) {
    error = "not a picture file of at most " + std::to_string(kPictureFileLimitBytes) + " bytes";
    return PictureLoad::Failed;
  }
  QFile file(info.filePath());
  if (!file.open(QIODevice::ReadOnly)) {
    error = FromQString(file.errorString());
    return PictureLoad::Failed;
  }
  // As much as the file holds: a read of the limit would allocate the limit.
  QByteArray bytes = file.read(std::min<qint64>(file.size(), kPictureFileLimitBytes));
  // The view points into `bytes` without copying, so `bytes` must stay alive and unchanged while a
  // decoder uses it.
  std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
  // Eight bytes cover the longest signature compared, the six of a GIF.
  switch (ChoosePictureDecoder(nativePath, view.substr(0, 8))) {
    case PictureDecoder::Bmp: {
      kq::platform::PictureRef picture = kq::platform::ReadDialogBmp(view, error);
      if (!picture) return PictureLoad::NotShown;
      // This QImage only borrows the pixels of `picture`. The row length is passed because the
      // rows are packed: at a width of 5 a row takes 15 bytes, where Qt would assume 16.
      QImage rgb(reinterpret_cast<const uchar*>(picture->Pixels().data()),
                 static_cast<int>(picture->Width()), static_cast<int>(picture->Height()),
                 static_cast<qsizetype>(picture->Width()) * 3, QImage::Format_RGB888);
      // The copy has to be made here, while `picture` still holds the pixels.
      image = rgb.convertToFormat(QImage::Format_RGB32);  // a deep copy
      return PictureLoad::Loaded;
    }
    case PictureDecoder::Jpeg:
    case PictureDecoder::Gif: {
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::ReadOnly);
      const bool jpeg = ChoosePictureDecoder(nativePath, view.substr(0, 8)) == PictureDecoder::Jpeg;
      QImageReader reader(&buffer, jpeg ? "jpeg" : "gif");
      reader.setAllocationLimit(kPictureAllocationLimitMb);
      QImage read = reader.read();
      if (read.isNull()) {
        error = FromQString(reader.errorString());
        return PictureLoad::Failed;
      }
      // An opaque picture stays 32-bit RGB, as a bitmap's is: converting
      // it would copy every pixel for nothing.
      image = read.convertToFormat(read.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                          : QImage::Format_RGB32);
      return PictureLoad::Loaded;
    }
  }
  return PictureLoad::Failed;
}

QSize BoundedPictureSize(QSize size) {
  // Raises to 1 first, then caps: 0 x 5000 becomes 1 x 4096, and an invalid size of -1 x -1
  // becomes 1 x 1.
  return size.expandedTo(QSize(1, 1)).boundedTo(QSize(kMaxDrawnPictureSide, kMaxDrawnPictureSide));
}

QImage FramedPictureBox(QSize size, const QColor& background, const QFont& font,
                        const QString& text) {
  QImage box(BoundedPictureSize(size), QImage::Format_RGB32);
  box.fill(background);
  QPainter p(&box);
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  // A one-pixel pen draws the right and bottom edges at x + width and y + height, so one is taken
  // off each to keep them inside the box.
  p.drawRect(QRect(0, 0, box.width() - 1, box.height() - 1));
  p.setFont(font);
  QFontMetrics metrics(font);
  // Negative when the text is wider than the box; both ends are then cut off evenly.
  const int x = (box.width() - metrics.horizontalAdvance(text)) / 2;
  const int top = box.height() / 2 - metrics.height();
  // drawText places the baseline, so the ascent is added to the top. In a box 100 high with a font
  // height of 16, the top lies at 34.
  p.drawText(x, top + metrics.ascent(), text);
  return box;
}

QImage InvertedPicture(const QImage& under) {
  QImage out = under.convertToFormat(QImage::Format_RGB32);
  QPainter p(&out);
  // This mode inverts what is already there and ignores the source, so the black of the fill has
  // no effect on the result.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  p.fillRect(out.rect(), Qt::black);
  return out;
}

QImage HatchedPicture(const QImage& under) {
  // The picture keeps its colours between the lines: a picture combined
  // with a white ground by exclusive-or would show the opposite colour (a
  // green swatch magenta), another value than the one refused. Each line is
  // black edged in white, seen on any picture.
  QImage out = under.convertToFormat(QImage::Format_RGB32);
  QPainter p(&out);
  // The white hatch goes first, shifted one pixel to the right; the black one then covers it
  // except for the edge beside each line. In the reverse order, white would overwrite black where
  // the lines cross.
  p.setBrushOrigin(1, 0);
  p.fillRect(out.rect(), QBrush(Qt::white, Qt::DiagCrossPattern));
  p.setBrushOrigin(0, 0);
  p.fillRect(out.rect(), QBrush(Qt::black, Qt::DiagCrossPattern));
  return out;
}

}  // namespace bremox::widgets
