#include "client/widgets/validity_delegate.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/focus_frame.h"
#include "client/widgets/list_entry.h"
#include "client/widgets/system_colours.h"

namespace bremox::widgets {

void TValidityDelegate::initStyleOption(QStyleOptionViewItem* option,
                                        const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // The list's rows are drawn chosen as its model says; the drop-down's
  // pop-up highlights the row under the mouse, as Qt's selection has it.
  if (!blueMarker_) {
    if (index.data(kRoleChosen).toBool())
      option->state |= QStyle::State_Selected;
    else
      option->state &= ~QStyle::State_Selected;
  }
  QPalette& palette = option->palette;
  const int paintMode = index.data(kRoleRefused).toInt();
  if (!(option->state & QStyle::State_Enabled)) {
    // A disabled control: grey on silver, but what is chosen stays
    // highlighted, so that a person sees what the item holds.
    if (!(option->state & QStyle::State_Selected)) {
      option->backgroundBrush = ToQColor(kDisabledBackColour);
      palette.setColor(QPalette::Text, ToQColor(kExcludedTextColour));
    }
  } else if (paintMode == kPaintRed) {
    // Chosen but refused: red, on a paler highlight.
    palette.setColor(QPalette::Text, ToQColor(kInvalidTextColour));
    palette.setColor(QPalette::HighlightedText, ToQColor(kInvalidTextColour));
    for (auto group : {QPalette::Active, QPalette::Inactive})
      palette.setColor(group, QPalette::Highlight,
                       palette.color(group, QPalette::Highlight).lighter(160));
  } else if (paintMode == kPaintGrey) {
    palette.setColor(QPalette::Text, ToQColor(kExcludedTextColour));
    option->state &= ~QStyle::State_Selected;
  }
}

QSize TValidityDelegate::sizeHint(const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  QSize size = QStyledItemDelegate::sizeHint(option, index);
  if (!blueMarker_) size.setHeight(std::max(QFontMetrics(option.font).height() + 2, 1));
  return size;
}

void TValidityDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  // The style's focus mark on a row is a faint tint: the row under the keys
  // gets the dotted frame the dialog's buttons show.
  QStyleOptionViewItem row = option;
  const bool focus = row.state & QStyle::State_HasFocus;
  row.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, row, index);
  if (focus) {
    initStyleOption(&row, index);
    const bool selected = row.state & QStyle::State_Selected;
    DrawFocusFrame(*painter, row.rect,
                   row.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  }
  if (!index.data(kRoleMarker).toBool()) return;
  const QRect& b = option.rect;
  const int mid = b.top() + b.height() / 2;
  QPolygon tri;
  painter->save();
  if (blueMarker_) {
    tri << QPoint(b.right() - 2, b.top()) << QPoint(b.right() - 2, b.bottom() - 2)
        << QPoint(b.right() - 9, mid);
    painter->setPen(QColor(0, 0, 255));
    painter->setBrush(QColor(0, 0, 255));
  } else {
    tri << QPoint(b.right() - 1, b.top() + 4) << QPoint(b.right() - 1, b.bottom() - 4)
        << QPoint(b.right() - 8, mid);
    painter->setPen(option.palette.color(QPalette::Text));
    painter->setBrush(option.palette.color(QPalette::Highlight));
  }
  painter->drawPolygon(tri);
  painter->restore();
}

}  // namespace bremox::widgets
