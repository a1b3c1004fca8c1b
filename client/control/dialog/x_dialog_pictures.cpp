// The dialog window's picture page: the files of the pictures the dialog
// holds itself, and the refresh of its pictures, text boxes and hot spots.
#include "client/control/dialog/description_pairs.h"
#include "client/control/dialog/new_page_control.h"
#include "client/control/dialog/x_dialog.h"
#include "client/widgets/fonts.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/wait_cursor.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_text_box.h"

namespace bremox::control {

using namespace bremox::widgets;

TXImageList* TXDialog::imageList() {
  if (!imageList_) imageList_ = new TXImageList(this);
  return imageList_;
}

std::string TXDialog::HeldPictureFile(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!picturesWritten_) {
    // The engine writes every picture of the dialog once, named by its
    // control's bounds, into the application's private picture folder.
    picturesWritten_ = true;
    pictureFolder_ = link_->DialogPictureFolder();
    if (!pictureFolder_.empty()) link_->MaterializeDialogImages(name_, pictureFolder_);
  }
  if (pictureFolder_.empty()) return {};
  return pictureFolder_ + "/" + name_ + "_" + std::to_string(left) + "_" + std::to_string(top) +
         "_" + std::to_string(int64_t{right} - left) + "_" + std::to_string(int64_t{bottom} - top) +
         ".jpg";
}

void TXDialog::RefreshPictures(TRefreshContext& context) {
  if (!imageList_) return;
  bool rebuild = imageList_->firstUpdate();
  const std::vector<TDialogWidget*>& widgets = context.widgets();
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
    rebuild |= (*it)->RefreshPicture(context);
  if (rebuild) imageList_->UpdatePictures();
  for (TXHotSpot* h : imageList_->HotSpots()) h->setVisible(h->shown);
}

}  // namespace bremox::control
