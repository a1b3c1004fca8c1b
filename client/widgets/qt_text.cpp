/*
 * Converts between Windows-1252 bytes and QString through the platform's code-page tables, sizing
 * the target at one UTF-16 unit per byte; native paths go through UTF-8 instead.
 */
#include "client/widgets/qt_text.h"

#include "platform/text_encoding.h"

namespace bremox::widgets {

QString ToQString(std::string_view cp1252) {
  // Widened straight into the string's own room: one allocation.
  QString text(static_cast<qsizetype>(cp1252.size()), Qt::Uninitialized);
  kq::platform::StringToWide(cp1252, reinterpret_cast<char16_t*>(text.data()));
  return text;
}

void AssignQString(QString& out, std::string_view cp1252) {
  out.resize(static_cast<qsizetype>(cp1252.size()));
  kq::platform::StringToWide(cp1252, reinterpret_cast<char16_t*>(out.data()));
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
  // A character the code page lacks comes back as '?', so the texts differ; a '?' that was typed
  // survives the round trip.
  return kq::platform::StringToWide(kq::platform::WideToString(wide)) == wide;
}

}  // namespace bremox::widgets
