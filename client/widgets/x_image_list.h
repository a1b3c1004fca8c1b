// The picture page of a dialog: it keeps the dialog's pictures, text boxes
// and hot spots, knows which tab pages are active, and lays them out after a
// refresh. Hot spots take the pictures under them from here.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <vector>

namespace bremox::widgets {

class TXHotSpot;
class TXImage;
class TXTextBox;

// Pictures, text boxes and hot spots are drawn, never focused: they take no
// part in the tab order.
bool IsPicturePageWidget(const QObject* widget);

class TXImageList : public QObject {
  Q_OBJECT

 public:
  explicit TXImageList(QObject* parent);

  void Add(QObject* widget);
  const std::vector<QPointer<QObject>>& children() const { return children_; }
  std::vector<TXHotSpot*> HotSpots() const;

  void ClearActivePages() { activePages_.clear(); }
  void AddActivePage(QWidget* page) { activePages_.push_back(page); }

  // Lays out changed text boxes and pictures, and places and paints the hot spots.
  void UpdatePictures();
  // The pictures of the hot spot's page under its bounds, as drawn there.
  QImage PictureUnder(const TXHotSpot* spot) const;
  bool firstUpdate() const { return firstUpdate_; }

 private:
  std::vector<QPointer<QObject>> children_;
  std::vector<QPointer<QWidget>> activePages_;
  bool firstUpdate_ = true;
};

}  // namespace bremox::widgets
