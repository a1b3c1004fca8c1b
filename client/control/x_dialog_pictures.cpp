// The dialog window's pictures, text boxes and hot spots: their creators,
// the files of the pictures the dialog holds itself, and the refresh of the
// picture page.
#include <QTemporaryDir>

#include "client/control/description_pairs.h"
#include "client/control/new_page_control.h"
#include "client/control/x_dialog.h"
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

namespace {

// Left, top, right and bottom as the description gives them.
struct Bounds {
  // Takes the edges inclusively, as Extent expects: a widget at x 10 with width 5 gives right 14,
  // and Extent(10, 14) gives 5 back. Starting from the widget's present geometry means that an
  // edge the description leaves out stays where it was.
  explicit Bounds(const QRect& g)
      : left(g.x()), top(g.y()), right(g.x() + g.width() - 1), bottom(g.y() + g.height() - 1) {}
  // Codes 0 to 3 take their value off the text. For any other code the text is left untouched and
  // false returned, so the caller must still read or skip that value.
  bool Read(int32_t code, std::string& text) {
    switch (code) {
      case 0:
        left = ReadReplyInt(text);
        return true;
      case 1:
        top = ReadReplyInt(text);
        return true;
      case 2:
        right = ReadReplyInt(text);
        return true;
      case 3:
        bottom = ReadReplyInt(text);
        return true;
      default:
        return false;
    }
  }
  int32_t left, top, right, bottom;
};

// Counts both ends: 10 to 19 gives 10. Reversed edges such as 19 to 10 give -8, which becomes 0,
// and the upper limit is 1048576. The 64-bit arguments keep the subtraction of two extreme 32-bit
// edges from overflowing.
int Extent(int64_t from, int64_t to) {
  return static_cast<int>(std::clamp<int64_t>(to - from + 1, 0, 1 << 20));
}

}  // namespace

// Made on first use and owned by the dialog through Qt's parent link. RefreshPictures tests the
// field itself instead, so a dialog without pictures never makes a list there.
TXImageList* TXDialog::imageList() {
  if (!imageList_) imageList_ = new TXImageList(this);
  return imageList_;
}

// Builds the path from the plain differences of the edges, without the one Extent adds: 10, 20,
// 110, 70 gives "_10_20_100_50.jpg" after the dialog's name. Whether the file exists is not
// checked here.
std::string TXDialog::HeldPictureFile(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!pictureDir_) {
    // One private folder per dialog, removed with it; the engine writes
    // every picture of the dialog there once, named by its control's bounds.
    pictureDir_ = std::make_shared<QTemporaryDir>();
    if (pictureDir_->isValid())
      server_.MaterializeDialogImages(name_, FromQString(pictureDir_->path()));
  }
  // A folder that could not be made is remembered too: later calls come straight here and return
  // an empty path without another try.
  if (!pictureDir_->isValid()) return {};
  return FromQString(pictureDir_->path()) + "/" + name_ + "_" + std::to_string(left) + "_" +
         std::to_string(top) + "_" + std::to_string(int64_t{right} - left) + "_" +
         std::to_string(int64_t{bottom} - top) + ".jpg";
}

// Makes a box when found is null or of another class; otherwise updates the one found, where
// whatever the description omits keeps its value.
void TXDialog::CreateTextBox(std::string& text, int32_t id, QObject* found, bool visible) {
  auto* w = qobject_cast<TXTextBox*>(found);
  bool fresh = !w;
  if (fresh) {
    w = new TXTextBox(body_);
    w->setControlId(id);
    w->page = body_;
    AddControl(w);
  }
  Bounds bounds(w->geometry());
  // Held until the loop is over: without code 11 a new box gets colour 0 and an existing one keeps
  // the colour it shows.
  uint32_t textColour = fresh ? 0 : FromQColor(w->label()->palette().color(QPalette::WindowText));
  int32_t count = ReadPairCount(text);
  // Stops at the announced count or when the text runs out, whichever comes first, so a count too
  // large for the text does no harm to the loop.
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 5:
        w->textTemplate = ReadReplyString(text);
        break;
      case 6:
        w->SetBackground(ReadReplyColour(text));
        break;
      case 7:
        // The tab order is set only at creation, but the number is read either way; left in the
        // text, it would be taken for the next code.
        if (fresh)
          SetTabOrder(w, ReadReplyInt(text));
        else
          ReadReplyInt(text);
        break;
      case 8:
        w->frameStyle = ReadReplyInt(text);
        break;
      case 9:
        w->SetTransparent(ReadReplyInt(text) != 0);
        break;
      case 10:
        w->SetAlignment(ReadReplyInt(text));
        break;
      case 11:
        textColour = ReadReplyColour(text);
        break;
      case 12:
        w->frameColour = ReadReplyColour(text);
        break;
      case 13:
        w->label()->setFont(ReadFontRecord(text));
        break;
      case 43:
        w->page = FindParentPage(ReadReplyInt(text));
        w->setParent(w->page);
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  // Placed after the loop because the edges may come in any order, and because setParent under
  // code 43 moves the widget to its new parent's origin and hides it. The setVisible below is
  // needed for the same reason.
  w->setGeometry(bounds.left, bounds.top, Extent(bounds.left, bounds.right),
                 Extent(bounds.top, bounds.bottom));
  w->SetTextColour(textColour);
  w->changed = true;
  // Only a new control joins the list; an update would enter it a second time.
  if (fresh) imageList()->Add(w);
  w->setVisible(visible);
}

void TXDialog::CreateImage(std::string& text, int32_t id, QObject* found, bool visible) {
  auto* w = qobject_cast<TXImage*>(found);
  bool fresh = !w;
  if (fresh) {
    w = new TXImage(body_);
    w->setControlId(id);
    w->page = body_;
    w->hide();
    AddControl(w);
  }
  Bounds bounds(w->geometry());
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) {
      // The design position changes only when the description names that edge, not on every
      // update.
      if (code == 0) w->designLeft = bounds.left;
      if (code == 1) w->designTop = bounds.top;
      continue;
    }
    switch (code) {
      case 7:
        if (fresh)
          SetTabOrder(w, ReadReplyInt(text));
        else
          ReadReplyInt(text);
        break;
      case 13:
        w->setFont(ReadFontRecord(text));
        break;
      case 14:
        w->fromHandle = ReadReplyInt(text) == 1;
        break;
      case 15:
        w->fileName = ReadReplyString(text);
        break;
      case 16:
        w->transparent = ReadReplyInt(text) != 0;
        break;
      case 17:
        w->transparentColour = ReadReplyColour(text);
        break;
      case 20: {
        int32_t mode = ReadReplyInt(text);
        // Any other mode is read and dropped, leaving the stretching as it was. Code 20 has its
        // own meaning for each kind of control: CreateHotSpot reads a style from it.
        if (mode == 0 || mode == 1) w->stretched = mode == 1;
        break;
      }
      case 37:
        w->bitmapHandle = ReadReplyInt(text);
        break;
      case 38:
        w->paletteHandle = ReadReplyInt(text);
        break;
      case 43:
        w->page = FindParentPage(ReadReplyInt(text));
        w->setParent(w->page);
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  // The description's right and bottom are one past the picture's last pixel.
  w->setGeometry(bounds.left, bounds.top, Extent(bounds.left, bounds.right),
                 Extent(bounds.top, bounds.bottom));
  // Needs all four edges, hence after the loop. A path once found is kept even if the picture
  // moves later, since the files are named by the bounds they were written with.
  if (w->fromHandle && w->heldPictureFile.empty())
    w->heldPictureFile = HeldPictureFile(bounds.left, bounds.top, bounds.right, bounds.bottom);
  // Expansion works on a copy, so a name that fails to expand (a status other than 0) is left as
  // it was.
  w->Render([this](std::string& name) {
    std::string expanded = name;
    if (server_.ExpandEmbeddedString(expanded) == 0) name = expanded;
  });
  if (fresh) imageList()->Add(w);
  w->setVisible(visible);
  w->lower();  // under the controls placed on the picture
}

void TXDialog::CreateHotSpot(std::string& text, int32_t id, QObject* found, bool visible) {
  auto* w = qobject_cast<TXHotSpot*>(found);
  bool fresh = !w;
  if (fresh) {
    w = new TXHotSpot(body_, imageList());
    w->setControlId(id);
    w->page = body_;
    // An explicit hide keeps Qt from showing the new child together with its parent; a new hot
    // spot waits for RefreshPictures.
    w->hide();
    AddControl(w);
  }
  Bounds bounds(w->geometry());
  int32_t count = ReadPairCount(text);
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    int32_t code = ReadReplyInt(text);
    if (bounds.Read(code, text)) continue;
    switch (code) {
      case 7:
        if (fresh)
          SetTabOrder(w, ReadReplyInt(text));
        else
          ReadReplyInt(text);
        break;
      case 18: {
        const std::string item = TieItem(w, text);
        std::string words;
        int16_t status = server_.GetUSCdata(item, 8, words);
        w->RefreshUSCFlags(status, words);
        break;
      }
      case 19:
        w->obligatory = ReadReplyInt(text) != 0 ? 1 : 0;
        break;
      case 20: {
        int32_t style = ReadReplyInt(text);
        // A style outside the range is read but ignored, and the earlier style stays.
        if (style >= TXHotSpot::hsInvertNo && style <= TXHotSpot::hsBorderYes)
          w->hotSpotStyle = style;
        break;
      }
      case 26:
        w->logicalValue = ReadReplyString(text);
        break;
      case 43:
        // Its page is where its picture is: the hot spot is drawn there.
        w->page = FindParentPage(ReadReplyInt(text));
        w->setParent(w->page);
        // Hidden again after the move, so that showing the page does not bring the hot spot up
        // with it.
        w->hide();
        break;
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  w->setGeometry(bounds.left, bounds.top, Extent(bounds.left, bounds.right),
                 Extent(bounds.top, bounds.bottom));
  w->setObjectName(QString::fromStdString("HotSpot" + std::to_string(id)));
  // Compared after the loop, since the item is tied while code 18 is read. In single mode only hot
  // spots tied to the asked item stay unlocked.
  w->locked = mode_ == kModeSingle && w->tiedItem() != askedItem_;
  if (w->locked) w->setEnabled(false);
  w->SetEventHandler([this](QObject* sender, bool commit) { HandleControlEvent(sender, commit); });
  // Records the wanted visibility, which RefreshPictures applies later; setting it on the widget
  // now could show it too early.
  w->shown = visible;
  w->needsRedraw = true;
  if (fresh) imageList()->Add(w);
  // Shown by the picture page once the dialog is on screen.
  if (!fresh) w->setVisible(visible && isVisible());
}

void TXDialog::RefreshPictures(TRefreshContext& context) {
  if (!imageList_) return;
  bool rebuild = imageList_->firstUpdate();
  const std::vector<TDialogWidget*>& widgets = context.widgets();
  // Goes through the widgets from last to first. The |= does not short-circuit, so each widget
  // refreshes even when a rebuild is already due, and the list is then rebuilt at most once.
  for (auto it = widgets.rbegin(); it != widgets.rend(); ++it)
    rebuild |= (*it)->RefreshPicture(context);
  if (rebuild) imageList_->UpdatePictures();
  // Runs without a rebuild too, so hot spots take up their recorded visibility on every refresh.
  for (TXHotSpot* h : imageList_->HotSpots()) h->setVisible(h->shown);
}

}  // namespace bremox::control
