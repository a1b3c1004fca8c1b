// Draws list and drop-down rows with their validity: red for a refused value
// that is chosen, grey for one that is not, grey on silver for what is not
// chosen in a disabled control, and the small marker triangle of the value
// clicked last. The colours go into the style option and the style draws the
// row, so its elision and palette (a dark one too) stay the style's; the row
// under the keys of a focused list gets a clear dotted frame.
#pragma once

#include <QStyledItemDelegate>

namespace bremox::widgets {

// Values of kRoleRefused: how the row's text is coloured.
inline constexpr int kPaintNormal = 0;
inline constexpr int kPaintGrey = 1;
inline constexpr int kPaintRed = 2;

class TValidityDelegate : public QStyledItemDelegate {
 public:
  // `blueMarker`: the drop-down's marker (blue) and the style's row height;
  // the list's marker is the highlight, its rows one line of its font high,
  // and drawn chosen as kRoleChosen says.
  TValidityDelegate(QObject* parent, bool blueMarker)
      : QStyledItemDelegate(parent), blueMarker_(blueMarker) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

 private:
  bool blueMarker_;
};

}  // namespace bremox::widgets
