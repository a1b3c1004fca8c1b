// What every client test runs in: an offscreen QApplication with the Fusion
// style, fixed fonts and 96 DPI (set up by the test main), and screenshots
// of what a test builds when KQ_SCREENSHOTS names a folder.
#pragma once

#include <string>

class QColor;
class QWidget;

namespace bremox::testing {

// Writes QWidget::grab of the widget as <KQ_SCREENSHOTS>/<name>.png; does
// nothing when the variable is not set. For a person to look at, never for
// pixel comparisons.
void SaveScreenshot(QWidget* widget, const std::string& name);

// A w x h picture of one colour, as the bytes of a JPEG file.
std::string Jpeg(int w, int h, const QColor& colour);

}  // namespace bremox::testing
