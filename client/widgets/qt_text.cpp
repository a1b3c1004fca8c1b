#include "client/widgets/qt_text.h"

#include "platform/text_encoding.h"

namespace bremox::widgets {

QString ToQString(std::string_view cp1252) {
  return QString::fromStdU16String(kq::platform::StringToWide(cp1252));
}

std::string FromQString(const QString& text) {
  return kq::platform::WideToString(text.toStdU16String());
}

QString NativePathToQString(std::string_view native) {
  return QString::fromUtf8(native.data(), static_cast<qsizetype>(native.size()));
}

bool IsCp1252Text(const QString& text) {
  std::u16string wide = text.toStdU16String();
  if (wide.find(u'\0') != std::u16string::npos) return false;
  return kq::platform::StringToWide(kq::platform::WideToString(wide)) == wide;
}

}  // namespace bremox::widgets
