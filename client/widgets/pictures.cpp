#include "client/widgets/pictures.h"

#include <QImageReader>

#include "platform/paths.h"

namespace bremox::widgets {

QImage LoadPicture(const std::string& name, std::string* error) {
  std::string native;
  if (name.empty() || !kq::platform::ApplicationFilePath(name, native)) {
    if (error) *error = "Invalid picture name";
    return {};
  }
  QImageReader reader(QString::fromStdString(native));
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(kPictureAllocationLimitMb);
  QImage image = reader.read();
  if (image.isNull() && error) *error = reader.errorString().toStdString();
  return image;
}

}  // namespace bremox::widgets
