// Pictures of the configuration tree and the printed configuration: framed
// boxes of each record's lines with its picture, children one level further
// in, laid out over as many pages as the drawing needs (page columns, then
// page rows), each headed "n of N".
#pragma once

#include <QFont>
#include <QPixmap>
#include <cstdint>
#include <string>
#include <vector>

#include "client/control/configuration_text.h"

class QPainter;
class QPrinter;
class QRect;

namespace bremox::control {

// The picture of a tree node (48 to 51) or, monochrome, of a picture code.
QPixmap ConfigNodePicture(int32_t index, int width, int height);
void DrawConfigPicture(QPainter& painter, const QRect& box, int32_t index, bool monochrome);
// The node picture of a record's picture code: 48, 49, 50 for 1, 2, 3, else 51.
int32_t ConfigPictureOf(int32_t pictureCode);

// Prints the records; answers the number of pages printed (0 for an empty
// configuration, after the message "No Configuration to print.", or when the
// printer cannot start).
int32_t PrintConfiguration(const std::vector<ConfigRecord>& records, QPrinter* printer,
                           const QFont& font, const std::string& title);

}  // namespace bremox::control
