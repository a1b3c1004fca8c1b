// The caption bar of a dialog window. A dialog is a child widget of the
// control, with no frame of the desktop's: the bar draws the style's own
// title bar (its active colours, the caption, the close box) in its place.
#pragma once

#include <QAbstractButton>
#include <QString>
#include <QWidget>

class QStyleOptionTitleBar;

namespace bremox::control {

class TCaptionBar : public QWidget {
 public:
  explicit TCaptionBar(QWidget* parent);

  void SetCaption(const QString& caption);
  const QString& caption() const { return caption_; }
  // The close box: a button for the keyboard-less click and for a reader,
  // drawn by the bar as the style draws a title bar's close box.
  QAbstractButton* closeButton() const { return close_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QStyleOptionTitleBar Option() const;
  void PlaceCloseButton();

  QString caption_;
  QAbstractButton* close_;
};

}  // namespace bremox::control
