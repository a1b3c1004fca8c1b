// The palette a widget hands the style when it draws. The style keys the
// pixmaps it caches by the palette's cache key, which is new for every
// widget a dialog builds; Qt keeps the text of each such key after the cache
// is cleared (until the same text is asked for again), so a control that
// builds its dialogs again for every run would keep a few hundred bytes a
// run for ever.
#pragma once

#include <QPalette>

class QTreeView;

namespace bremox::widgets {

// A palette of the same colours as `palette`, in its colour group, whose
// cache key stays the same for as long as the process draws those colours.
// The few palettes kept are bounded; drawing with the answer looks exactly as
// drawing with `palette`.
QPalette StylePalette(const QPalette& palette);

// Gives `view` a header and scroll bars that draw with StylePalette, in
// place of its own: called on a view just made, before it is set up, so
// every setting it then gets lands on them and Qt's defaults are kept.
void DrawWithStylePalettes(QTreeView* view);

}  // namespace bremox::widgets
