// The table entries of the picture page: text boxes, pictures and hot spots.
#include <algorithm>

#include "client/control/dialog/description_pairs.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/dialog/x_dialog_kinds.h"
#include "client/widgets/fonts.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_text_box.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;
using namespace bremox::control::kinds;

// Fills the table entries 1, 2 and 8, whose widgets are drawn together on a picture page and share
// the dialog's image list. The codes are first stored in the widget or the record; finish then
// applies what depends on the whole description and adds a new widget to the image list. A refresh
// runs the same callbacks on the existing widget, so the adding depends on the fresh flag. Each
// widget also keeps a page pointer, which starts at the dialog's body and changes together with
// the Qt parent when the widget is placed.
void RegisterPictureKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog) {
  // 1: a text box, its text template expanded on each refresh.
  table[1] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXTextBox(dialog.body());
        w->page = dialog.body();
        return w;
      },
      .accepts = Accepts<TXTextBox>(),
      .begin =
          [](TControlRecord& r) {
            // Black unless the description names a colour; a refresh keeps the box's own.
            r.textColour =
                r.fresh
                    ? 0
                    : FromQColor(As<TXTextBox>(r)->label()->palette().color(QPalette::WindowText));
          },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXTextBox>(r);
            switch (code) {
              case 5:
                // Only stored: finish marks the box as changed, whether or not a refresh names a
                // new text.
                w->textTemplate = ReadReplyString(text);
                return true;
              case 6:
                w->SetBackground(ReadReplyColour(text));
                return true;
              case 8:
                w->frameStyle = ReadReplyInt(text);
                return true;
              case 9:
                // Any value but 0 makes the box transparent, so 2 counts here, where many
                // yes-or-no codes of other kinds accept only 1.
                w->SetTransparent(ReadReplyInt(text) != 0);
                return true;
              case 10:
                w->SetAlignment(ReadReplyInt(text));
                return true;
              case 11:
                // Kept in the record and not yet set on the box. Finish applies it, so the same
                // path serves a colour named here and one supplied by begin.
                r.textColour = ReadReplyColour(text);
                return true;
              case 12:
                w->frameColour = ReadReplyColour(text);
                return true;
              default:
                return false;
            }
          },
      .font = [](TControlRecord& r, const QFont& f) { As<TXTextBox>(r)->label()->setFont(f); },
      .place =
          [](TControlRecord& r, QWidget* page) {
            // The page pointer and the Qt parent must name the same widget. Qt also hides a widget
            // whose parent is changed, so it has to be shown after this step.
            As<TXTextBox>(r)->page = page;
            As<TXTextBox>(r)->setParent(page);
          },
      .geometry = PictureGeometry,
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXTextBox>(r);
            // If a refresh names no colour, this is the one begin took from the label, and the box
            // keeps its look.
            w->SetTextColour(r.textColour);
            w->changed = true;
            // A refreshed box was added when it was new; adding it again would enter it twice.
            if (r.fresh) dialog.imageList()->Add(w);
          },
      .tiesItem = false,
      .tabOrderOnCreate = true,
      .reports = false,
  };

  // 2: a picture, from a file or held by the dialog.
  table[2] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXImage(dialog.body());
        w->page = dialog.body();
        // Hidden explicitly, so that showing the body does not bring up a picture that is not
        // rendered yet. The show callback decides later.
        w->hide();
        return w;
      },
      .accepts = Accepts<TXImage>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXImage>(r);
            switch (code) {
              case 0:
                // The position goes to two places: the widget keeps it as its design position, and
                // the record needs it in finish, to ask for a held picture by its bounds.
                r.left = w->designLeft = ReadReplyInt(text);
                return true;
              case 1:
                r.top = w->designTop = ReadReplyInt(text);
                return true;
              case 14:
                w->fromHandle = ReadReplyInt(text) == 1;
                return true;
              case 15:
                w->fileName = ReadReplyString(text);
                return true;
              case 16:
                w->transparent = ReadReplyInt(text) != 0;
                return true;
              case 17:
                w->transparentColour = ReadReplyColour(text);
                return true;
              case 20: {
                int32_t mode = ReadReplyInt(text);
                // A mode other than 0 or 1 is read but changes nothing: after mode 1, a mode 2
                // leaves the picture stretched.
                if (mode == 0 || mode == 1) w->stretched = mode == 1;
                return true;
              }
              case 37:
                w->bitmapHandle = ReadReplyInt(text);
                return true;
              case 38:
                w->paletteHandle = ReadReplyInt(text);
                return true;
              default:
                return false;
            }
          },
      .place =
          [](TControlRecord& r, QWidget* page) {
            As<TXImage>(r)->page = page;
            As<TXImage>(r)->setParent(page);
          },
      .geometry = PictureGeometry,
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXImage>(r);
            // The dialog is asked for the file only while the picture has none, so a refresh uses
            // the one already found. All four bounds must be in the record by now.
            if (w->fromHandle && w->heldPictureFile.empty())
              w->heldPictureFile = dialog.HeldPictureFile(r.left, r.top, r.right, r.bottom);
            // The picture calls back to have its file name expanded. The server works on a copy,
            // which replaces the name only on status 0, so a failed expansion leaves the name as
            // it was described.
            w->Render([&dialog](std::string& name) {
              std::string expanded = name;
              if (dialog.server().ExpandEmbeddedString(expanded) == 0) name = expanded;
            });
            if (r.fresh) dialog.imageList()->Add(w);
          },
      .show =
          [](TControlRecord& r) {
            As<TXImage>(r)->setVisible(r.visible);
            As<TXImage>(r)->lower();  // under the controls placed on the picture
          },
      .tiesItem = false,
      .tabOrderOnCreate = true,
      .reports = false,
  };

  // 8: a hot spot, a selectable area of a picture standing for one value.
  table[8] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        // The hot spot is given the image list at once, but is entered in it only in finish.
        auto* w = new TXHotSpot(dialog.body(), dialog.imageList());
        w->page = dialog.body();
        w->hide();
        // Named as a list's value is: the item's question and the value.
        // The keyboard comes back to the group, as it stays on a list: the
        // click on the disabled hot spot gave it to none of its controls.
        QObject::connect(w, &TXHotSpot::whyInvalidRequested, dialog.receiver(),
                         [&dialog, w](const std::string& value) {
                           // The tied item is asked for when the user clicks, not when the signal
                           // is connected, because the item becomes known only after the widget is
                           // made.
                           dialog.ShowEntryWhyInvalid(w->tiedItem(), value, {});
                           // A group may have no stop to go to; the focus then stays where it is.
                           if (TXHotSpot* stop = w->GroupStop())
                             stop->setFocus(Qt::OtherFocusReason);
                         });
        return w;
      },
      .accepts = Accepts<TXHotSpot>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXHotSpot>(r);
            switch (code) {
              case 13:
                ReadFontRecord(text);  // drawn over a picture: no text
                return true;
              case 20: {
                int32_t style = ReadReplyInt(text);
                // A style outside the range is passed over and the hot spot keeps the one it had.
                if (style >= TXHotSpot::hsInvertNo && style <= TXHotSpot::hsBorderYes)
                  w->hotSpotStyle = style;
                return true;
              }
              case 26:
                w->logicalValue = ReadReplyString(text);
                return true;
              default:
                return false;
            }
          },
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXHotSpot>(r)->obligatory = value != 0 ? 1 : 0; },
      .tied =
          [&dialog](TControlRecord& r, const std::string& item) {
            std::string words;
            // The status goes on with the words, so RefreshUSCFlags is called after a failure too
            // and has to look at the status itself.
            int16_t status = dialog.link().GetUSCdata(item, 8, words);
            As<TXHotSpot>(r)->RefreshUSCFlags(status, words);
          },
      .place =
          [](TControlRecord& r, QWidget* page) {
            // Its page is where its picture is: the hot spot is drawn there.
            auto* w = As<TXHotSpot>(r);
            w->page = page;
            w->setParent(page);
            // Changing the parent hides the widget, but only an explicit hide keeps it hidden when
            // its new page is shown.
            w->hide();
          },
      .geometry = PictureGeometry,
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXHotSpot>(r);
            // The name comes from the control's id, not from its item, since several hot spots can
            // stand for values of one item: id 7 gives HotSpot7.
            w->setObjectName(QString::fromStdString("HotSpot" + std::to_string(r.id)));
            // When a single item is asked, hot spots of the other items are locked. The flag is
            // worked out anew on each pass, while an unlocked hot spot keeps the enabled state it
            // has.
            w->locked = dialog.mode() == kModeSingle && w->tiedItem() != dialog.askedItem();
            if (w->locked) w->setEnabled(false);
            // Keeps the wanted visibility, which can differ from the real one as long as the
            // dialog is not on screen.
            w->shown = r.visible;
            w->needsRedraw = true;
            if (r.fresh) dialog.imageList()->Add(w);
          },
      .show =
          [&dialog](TControlRecord& r) {
            // Shown by the picture page once the dialog is on screen.
            if (!r.fresh) As<TXHotSpot>(r)->setVisible(r.visible && dialog.shown());
          },
      .tabOrderOnCreate = true,
  };
}

}  // namespace bremox::control
