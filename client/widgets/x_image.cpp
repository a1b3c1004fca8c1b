/*
 * Finds, loads and paints one picture of a dialog. A refresh has the server expand the file name;
 * Render then turns it into a native path, stops early when that path was the last one loaded, and
 * otherwise loads it and applies the transparent colour. The result stays in picture_, which
 * paintEvent and Shown both draw.
 */
#include "client/widgets/x_image.h"

#include <QFileInfo>
#include <QPainter>

#include "client/widgets/dialog_server.h"
#include "client/widgets/pictures.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/system_colours.h"
#include "platform/paths.h"

namespace bremox::widgets {

namespace {

std::string Trimmed(const std::string& s) {
  // Only spaces are cut, and a name of nothing but spaces becomes empty: "  a.bmp " gives b = 2
  // and a last index of 6, so 5 characters are kept.
  size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool IsFile(const std::string& native) {
  return !native.empty() && QFileInfo(NativePathToQString(native)).isFile();
}

}  // namespace

TXImage::TXImage(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

bool TXImage::Render(const Expander& expand) {
  bool found = false;
  std::string name = Trimmed(fileName);
  if (!name.empty()) {
    // Expands the local copy: fileName keeps its references, so each refresh resolves them anew.
    if (expand) expand(name);
    std::string native;
    if (kq::platform::ApplicationFilePath(name, native) && IsFile(native)) {
      found = true;
      if (native == lastLoaded_) {
        changed = false;
        return false;
      }
      // Noted before loading, so a file that fails to load is not tried again until the path
      // differs.
      lastLoaded_ = native;
      LoadFile(native, ToQString(fileName));
    }
  }
  if (fromHandle && !found) {
    // The engine wrote the dialog's own pictures as files; without one the
    // framed box says that the picture cannot be shown here.
    // The file's name is engine text, as every name the engine writes.
    std::string held;
    if (kq::platform::ApplicationFilePath(heldPictureFile, held) && IsFile(held)) {
      if (held == lastLoaded_) {
        changed = false;
        return false;
      }
      lastLoaded_ = held;
      LoadFile(held, "Unsuported OnWindows NT");
    } else {
      // Forgetting the path lets a held file that turns up later be loaded.
      lastLoaded_.clear();
      picture_ = FramedPictureBox(size(), palette().color(QPalette::Window), font(),
                                  "Unsuported OnWindows NT");
      changed = true;
    }
  }
  ApplyTransparency();
  update();
  return true;
}

void TXImage::LoadFile(const std::string& native, const QString& shownName) {
  QImage image;
  std::string error;
  switch (LoadDialogPicture(native, image, error)) {
    case PictureLoad::Loaded:
      picture_ = image;
      break;
    case PictureLoad::NotShown:
      break;  // no error is raised: the picture stays as it was
    case PictureLoad::Failed:
      picture_ = FramedPictureBox(size(), palette().color(QPalette::Window), font(), shownName);
      break;
  }
  // Tells TXImageList::UpdatePictures to repaint this picture; it resets the flag there.
  changed = true;
}

void TXImage::ApplyTransparency() {
  if (!transparent || picture_.isNull()) return;
  QImage argb = picture_.convertToFormat(QImage::Format_ARGB32);
  // Both sides of the comparison get full alpha, so only red, green and blue decide. A match
  // becomes 0, fully transparent; running this again over the same picture does no harm.
  const QRgb key = ToQColor(transparentColour).rgb() | 0xFF000000u;
  for (int y = 0; y < argb.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x)
      if ((line[x] | 0xFF000000u) == key) line[x] = 0;
  }
  picture_ = argb;
}

QImage TXImage::Shown() const {
  if (picture_.isNull()) return {};
  QImage out(BoundedPictureSize(size()), QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels; an unstretched picture smaller than the control leaves
  // the rest transparent.
  out.fill(Qt::transparent);
  QPainter p(&out);
  if (stretched)
    p.drawImage(out.rect(), picture_);
  else
    p.drawImage(0, 0, picture_);
  return out;
}

void TXImage::paintEvent(QPaintEvent*) {
  if (picture_.isNull()) return;
  QPainter p(this);
  if (stretched)
    p.drawImage(rect(), picture_);
  else
    p.drawImage(0, 0, picture_);
}

bool TXImage::RefreshPicture(TRefreshContext& context) {
  // A picture the dialog holds itself does not change.
  if (fromHandle) return false;
  return Render([&context](std::string& name) {
    // The server works on a copy, so whatever a failed call leaves in it is dropped.
    std::string expanded = name;
    if (context.server().ExpandEmbeddedString(expanded) == 0) name = expanded;
  });
}

}  // namespace bremox::widgets
