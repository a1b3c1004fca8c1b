// System colours: a negative colour field of a description names a Windows
// colour index. One table maps those indices to the roles of the current Qt
// palette, so dialogs follow the style the host runs with.
#pragma once

#include <QColor>
#include <cstdint>

namespace bremox::widgets {

// The colour value (red in the low byte) of Windows colour index `index`;
// unknown indices give black. Without a Qt application the classic Windows
// colours answer.
uint32_t SystemColour(int index);

// Colour values (red in the low byte, as descriptions carry them) and Qt.
QColor ToQColor(uint32_t colour);
uint32_t FromQColor(const QColor& colour);

}  // namespace bremox::widgets
