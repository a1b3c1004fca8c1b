// Draws list and drop-down rows with their validity: red for a refused value
// that is chosen, grey for one that is not, grey on silver in a disabled
// control, and the small marker triangle of the value clicked last.
#pragma once

#include <QStyledItemDelegate>

namespace bremox::widgets {

// Values of kRoleRefused: how the row's text is coloured.
inline constexpr int kPaintNormal = 0;
inline constexpr int kPaintGrey = 1;
inline constexpr int kPaintRed = 2;

class TValidityDelegate : public QStyledItemDelegate {
 public:
  // `blueMarker`: the drop-down's marker (blue); the list's is the highlight.
  TValidityDelegate(QObject* parent, bool blueMarker)
      : QStyledItemDelegate(parent), blueMarker_(blueMarker) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

 private:
  bool blueMarker_;
};

}  // namespace bremox::widgets
