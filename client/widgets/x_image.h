// A picture of a dialog (control kind 2): loaded from a JPEG, GIF or BMP file
// named by the description, or, for a picture the dialog itself holds, from
// the file the engine wrote for it. A picture that cannot be loaded shows a
// framed box with its name; a file that does not exist leaves the picture as
// it was.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "client/widgets/dialog_widget.h"

namespace bremox::widgets {

class TXImage : public QWidget, public TDialogWidget {
  Q_OBJECT

 public:
  explicit TXImage(QWidget* parent);
  // The dialog widget contract.
  bool RefreshPicture(TRefreshContext& context) override;
  QWidget* TabStop(const std::vector<TDialogWidget*>&) const override { return nullptr; }
  bool OnPicturePage() const override { return true; }

  // Passes a text through the server's expansion of embedded references;
  // leaves it as it was when the server cannot.
  using Expander = std::function<void(std::string&)>;

  QWidget* page = nullptr;  // the tab page or dialog body it belongs to
  bool fromHandle = false;  // the dialog holds the picture itself
  int designLeft = 0, designTop = 0;
  uint32_t transparentColour = 0;
  bool transparent = false;
  bool stretched = false;
  std::string fileName;
  int32_t bitmapHandle = 0, paletteHandle = 0;  // kept; no handle is shared here
  // The file written for a picture the dialog holds, in engine text (empty:
  // none was).
  std::string heldPictureFile;
  bool changed = false;

  // Loads or draws the picture; true when it changed.
  bool Render(const Expander& expand);
  // The picture as it is drawn at the control's size (a null image when none).
  QImage Shown() const;
  const QImage& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void LoadFile(const std::string& native, const QString& shownName);
  void ApplyTransparency();

  QImage picture_;
  std::string lastLoaded_;
};

}  // namespace bremox::widgets
