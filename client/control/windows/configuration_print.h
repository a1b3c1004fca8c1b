// Pictures of the configuration tree and the printed configuration: framed
// boxes of each record's lines with its picture, children one level further
// in, laid out over as many pages as the drawing needs (page columns, then
// page rows), each headed "n of N".
#pragma once

#include <QFont>
#include <QPixmap>
#include <QRect>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/control/windows/configuration_text.h"

class QPaintDevice;
class QPainter;
class QPrinter;
class QWidget;

namespace bremox::control {

// The picture of a tree node (48 to 51) or, monochrome, of a picture code.
QPixmap ConfigNodePicture(int32_t index, int width, int height);
void DrawConfigPicture(QPainter& painter, const QRect& box, int32_t index, bool monochrome);
// The node picture of a record's picture code: 48, 49, 50 for 1, 2, 3, else 51.
int32_t ConfigPictureOf(int32_t pictureCode);

// Where printed pages go: a device painted on page after page.
struct ConfigPrintTarget {
  QPaintDevice* device = nullptr;
  QRect page;          // the printable area in device pixels, from the painter's origin
  int32_t copies = 1;  // passes over all pages
  std::function<bool()> newPage;
};

// Draws the records over the target's pages, each page headed by its number,
// " of " and the count; answers the count of one copy (0 when the device
// cannot be painted on).
int32_t PrintConfigurationPages(const std::vector<ConfigRecord>& records,
                                const ConfigPrintTarget& target, const QFont& font);

// Prints the records on a printer chosen in the print dialog, with a message
// window naming the printer (over `owner`) while the job runs; answers the
// number of pages of one copy (0 for an empty configuration, after the message
// "No Configuration to print.", or when the printer cannot start).
int32_t PrintConfiguration(const std::vector<ConfigRecord>& records, QPrinter* printer,
                           const QFont& font, const std::string& title, QWidget* owner = nullptr);

}  // namespace bremox::control
