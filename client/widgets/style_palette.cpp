#include "client/widgets/style_palette.h"

#include <deque>

namespace bremox::widgets {

QPalette StylePalette(const QPalette& palette) {
  // More distinct colourings than a dialog set ever shows at once; past it
  // the oldest goes (its keys are then new again, as without this).
  constexpr size_t kKept = 16;
  static std::deque<QPalette> kept;
  QPalette shared = palette;
  bool found = false;
  for (const QPalette& k : kept) {
    if (k.isCopyOf(palette) || k == palette) {
      shared = k;
      found = true;
      break;
    }
  }
  if (!found) {
    if (kept.size() == kKept) kept.pop_front();
    kept.push_back(palette);
  }
  shared.setCurrentColorGroup(palette.currentColorGroup());
  return shared;
}

}  // namespace bremox::widgets
