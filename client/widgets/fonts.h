// Fonts of dialog descriptions. Windows faces map to the metric-compatible
// Liberation families, so absolutely placed dialogs keep their layout; a
// description's font height becomes a pixel size.
#pragma once

#include <QFont>
#include <QString>
#include <string>
#include <string_view>

namespace bremox::widgets {

// "MS Sans Serif", "Arial" (and "System") -> Liberation Sans, "Times New
// Roman" -> Liberation Serif, "Courier New" -> Liberation Mono; any other face
// is kept.
QString MapFaceName(const std::string& face);

// A description's font: height (negative: the character height, positive:
// the cell height; both taken as pixels), bold, italic, underline,
// strike-out and face.
QFont FontOf(int32_t height, bool bold, bool italic, bool underline, bool strikeOut,
             const std::string& face);

// The font of dialogs and of everything the client shows around them (tabs,
// message boxes, reports) unless a description names its own: the platform's
// dialog face, 11 pixels high.
QFont DefaultDialogFont();

// Reads a font record (five integers, then the face name; an empty face is
// "System") from the front of a description. Raises ConversionError.
QFont ReadFontRecord(std::string& text);
QFont ReadFontRecord(std::string_view& text);

}  // namespace bremox::widgets
