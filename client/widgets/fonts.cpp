/*
 * Turns a font record into a QFont: the fields are taken off the front of the text in a fixed
 * order, then FontOf maps the face and sets size and styles. The default dialog font is built by
 * the same FontOf, so it follows the same rules.
 */
#include "client/widgets/fonts.h"

#include <cstdlib>

#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "platform/text_case.h"

namespace bremox::widgets {

QString MapFaceName(const std::string& face) {
  using kq::platform::EqualsNoCase;
  // Whole names are compared without regard to case: "arial" is mapped, while "Arial Narrow" is
  // kept.
  if (EqualsNoCase(face, "MS Sans Serif") || EqualsNoCase(face, "Arial") ||
      EqualsNoCase(face, "System") || EqualsNoCase(face, "MS Shell Dlg") ||
      EqualsNoCase(face, "Microsoft Sans Serif"))
    return "Liberation Sans";
  if (EqualsNoCase(face, "Times New Roman")) return "Liberation Serif";
  if (EqualsNoCase(face, "Courier New")) return "Liberation Mono";
  return ToQString(face);
}

QFont FontOf(int32_t height, bool bold, bool italic, bool underline, bool strikeOut,
             const std::string& face) {
  QFont font(MapFaceName(face));
  // Height 0 is the face's default size; others are pixels either way.
  int pixels = height == 0 ? 13 : std::abs(height);
  // A height of -11 gives 11 pixels; 4000 is held to 1000.
  font.setPixelSize(std::min(pixels, 1000));
  font.setBold(bold);
  font.setItalic(italic);
  font.setUnderline(underline);
  font.setStrikeOut(strikeOut);
  return font;
}

QFont DefaultDialogFont() {
  return FontOf(-11, false, false, false, false, "MS Sans Serif");
}

QFont ReadFontRecord(std::string_view& text) {
  int32_t height = ReadReplyInt(text);
  // Only 1 turns a style on; any other number leaves it off.
  bool bold = ReadReplyInt(text) == 1;
  bool italic = ReadReplyInt(text) == 1;
  bool underline = ReadReplyInt(text) == 1;
  bool strike = ReadReplyInt(text) == 1;
  std::string face = ReadReplyString(text);
  // FontOf then maps this to Liberation Sans.
  if (face.empty()) face = "System";
  return FontOf(height, bold, italic, underline, strike, face);
}

QFont ReadFontRecord(std::string& text) {
  return ReadFront(text, [](std::string_view& rest) { return ReadFontRecord(rest); });
}

}  // namespace bremox::widgets
