/*
 * Keeps a dialog's picture page widgets in the order they were added and brings them up to date
 * after a refresh. Text boxes and pictures come first, then each hot spot is handed an image
 * composed from the pictures beneath it.
 */
#include "client/widgets/x_image_list.h"

#include <QPainter>

#include "client/widgets/pictures.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_text_box.h"

namespace bremox::widgets {

bool IsPicturePageWidget(const QObject* widget) {
  return qobject_cast<const TXImage*>(widget) || qobject_cast<const TXTextBox*>(widget) ||
         qobject_cast<const TXHotSpot*>(widget);
}

TXImageList::TXImageList(QObject* parent) : QObject(parent) {}

void TXImageList::Add(QObject* widget) {
  // Held through QPointer: a widget destroyed elsewhere reads as null, which the casts in the
  // loops skip.
  children_.emplace_back(widget);
}

std::vector<TXHotSpot*> TXImageList::HotSpots() const {
  std::vector<TXHotSpot*> all;
  for (const QPointer<QObject>& c : children_)
    if (auto* h = qobject_cast<TXHotSpot*>(c.data())) all.push_back(h);
  return all;
}

void TXImageList::UpdatePictures() {
  for (const QPointer<QObject>& c : children_) {
    if (auto* t = qobject_cast<TXTextBox*>(c.data())) {
      if (t->changed || firstUpdate_) t->LayoutParts();
    } else if (auto* i = qobject_cast<TXImage*>(c.data())) {
      if (i->changed || firstUpdate_) i->update();
      i->changed = false;
    }
  }
  // Hot spots after the pictures: each takes what is drawn under it now.
  for (TXHotSpot* h : HotSpots()) h->Paint(PictureUnder(h));
  firstUpdate_ = false;
}

QImage TXImageList::PictureUnder(const TXHotSpot* spot) const {
  QImage under(BoundedPictureSize(spot->size()), QImage::Format_ARGB32_Premultiplied);
  QWidget* page = spot->parentWidget();
  under.fill(page ? page->palette().color(QPalette::Window) : QColor(Qt::white));
  QPainter p(&under);
  for (const QPointer<QObject>& c : children_) {
    auto* image = qobject_cast<TXImage*>(c.data());
    // Positions compare only between widgets of one parent. A later picture covers an earlier one,
    // as the list order is the drawing order.
    if (!image || image->parentWidget() != page || image->isHidden() ||
        !image->geometry().intersects(spot->geometry()))
      continue;
    // Shifts into the hot spot's coordinates: a picture at (10, 20) under a spot at (50, 60) is
    // drawn at (-40, -40).
    p.drawImage(image->pos() - spot->pos(), image->Shown());
  }
  return under;
}

}  // namespace bremox::widgets
