#include "client/widgets/validity_delegate.h"

#include <QPainter>
#include <QPolygon>

#include "client/widgets/dialog_widget.h"
#include "client/widgets/list_entry.h"
#include "client/widgets/system_colours.h"

namespace bremox::widgets {

void TValidityDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  bool enabled = opt.state & QStyle::State_Enabled;
  bool selected = opt.state & QStyle::State_Selected;
  int paintMode = index.data(kRoleRefused).toInt();
  QColor text = opt.palette.color(QPalette::Text);
  QColor back = opt.palette.color(QPalette::Base);
  if (!enabled) {
    back = ToQColor(kDisabledBackColour);
    text = ToQColor(kExcludedTextColour);
  } else if (paintMode == kPaintRed) {
    text = ToQColor(kInvalidTextColour);
    back = selected ? opt.palette.color(QPalette::Highlight) : back;
    if (selected) text = opt.palette.color(QPalette::HighlightedText);
    if (selected) back = back.lighter(160);
    if (selected) text = ToQColor(kInvalidTextColour);
  } else if (paintMode == kPaintGrey) {
    text = ToQColor(kExcludedTextColour);
  } else if (selected) {
    back = opt.palette.color(QPalette::Highlight);
    text = opt.palette.color(QPalette::HighlightedText);
  }
  painter->save();
  painter->fillRect(opt.rect, back);
  painter->setPen(text);
  painter->setFont(opt.font);
  QRect r = opt.rect.adjusted(2, 0, -10, 0);
  painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, opt.text);
  if (index.data(kRoleMarker).toBool()) {
    const QRect& b = opt.rect;
    int mid = b.top() + b.height() / 2;
    QPolygon tri;
    if (blueMarker_) {
      tri << QPoint(b.right() - 2, b.top()) << QPoint(b.right() - 2, b.bottom() - 2)
          << QPoint(b.right() - 9, mid);
      painter->setPen(QColor(0, 0, 255));
      painter->setBrush(QColor(0, 0, 255));
    } else {
      tri << QPoint(b.right() - 1, b.top() + 4) << QPoint(b.right() - 1, b.bottom() - 4)
          << QPoint(b.right() - 8, mid);
      painter->setPen(Qt::black);
      painter->setBrush(opt.palette.color(QPalette::Highlight));
    }
    painter->drawPolygon(tri);
  }
  if (opt.state & QStyle::State_HasFocus) {
    painter->setPen(QPen(opt.palette.color(QPalette::Text), 1, Qt::DotLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(opt.rect.adjusted(0, 0, -1, -1));
  }
  painter->restore();
}

}  // namespace bremox::widgets
