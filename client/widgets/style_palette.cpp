#include "client/widgets/style_palette.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyleOptionSlider>
#include <QTreeView>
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

namespace {

class StyleHeader : public QHeaderView {
 public:
  using QHeaderView::QHeaderView;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    option->palette = StylePalette(option->palette);
  }
};

class StyleScrollBar : public QScrollBar {
 public:
  using QScrollBar::QScrollBar;

 protected:
  void initStyleOption(QStyleOptionSlider* option) const override {
    QScrollBar::initStyleOption(option);
    option->palette = StylePalette(option->palette);
  }
};

}  // namespace

void DrawWithStylePalettes(QTreeView* view) {
  // What a tree view gives the header it makes itself.
  QHeaderView* old = view->header();
  auto* header = new StyleHeader(old->orientation(), view);
  header->setSectionsMovable(old->sectionsMovable());
  header->setFirstSectionMovable(old->isFirstSectionMovable());
  header->setStretchLastSection(old->stretchLastSection());
  header->setDefaultAlignment(old->defaultAlignment());
  view->setHeader(header);  // which deletes the old one
  // The view follows its bars' actions and values through connections Qt
  // makes once, when the view is made; a replaced bar gets them again.
  view->setVerticalScrollBar(new StyleScrollBar(Qt::Vertical, view));
  view->setHorizontalScrollBar(new StyleScrollBar(Qt::Horizontal, view));
  for (QScrollBar* bar : {view->verticalScrollBar(), view->horizontalScrollBar()}) {
    const bool vertical = bar == view->verticalScrollBar();
    QObject::connect(
        bar, SIGNAL(actionTriggered(int)), view,
        vertical ? SLOT(verticalScrollbarAction(int)) : SLOT(horizontalScrollbarAction(int)),
        Qt::UniqueConnection);
    QObject::connect(bar, SIGNAL(valueChanged(int)), view,
                     vertical ? SLOT(verticalScrollbarValueChanged(int))
                              : SLOT(horizontalScrollbarValueChanged(int)),
                     Qt::UniqueConnection);
  }
}

}  // namespace bremox::widgets
