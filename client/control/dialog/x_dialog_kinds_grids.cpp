// The table entries of the grids and the buttons: value grids (kinds 12 and
// 13), the object grid (15), push buttons (6) and click areas (14).
#include <algorithm>

#include "client/control/base/services.h"
#include "client/control/dialog/description_pairs.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/dialog/x_dialog_kinds.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_new_grid.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_text_box.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;
using namespace bremox::control::kinds;

// Fills the table with one set of callbacks for each of the kinds 6, 14, 12, 13 and 15. A create
// callback makes the widget on the dialog's body, readCode takes the value of one code off the
// front of the text, and the later callbacks complete the widget from the record and from what the
// codes left in it. A readCode that returns false has read nothing, so the text still stands at
// that code's value. The callbacks hold the dialog by reference, so it must outlive the table.
void RegisterGridAndButtonKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog) {
  // 6 and 14: a push button and a click area, each with its dialog action.
  for (bool image : {false, true}) {
    // The first pass of the loop writes entry 6, the second entry 14. The flag is captured by
    // value because the loop variable is gone when the callbacks run. The designated members must
    // stay in the order in which TControlKind declares them, or the code does not compile.
    table[image ? 14 : 6] = {
        .create = [&dialog, image](std::string_view&, int32_t) -> QObject* {
          if (image) return new TIButton(dialog.body());
          return new TXButton(dialog.body());
        },
        .accepts =
            [image](QObject* found) {
              return image ? qobject_cast<TIButton*>(found) != nullptr
                           : qobject_cast<TXButton*>(found) != nullptr;
            },
        .readCode =
            [](TControlRecord& r, int32_t code, std::string_view& text) {
              auto* button = qobject_cast<TXButton*>(r.widget);
              // The two widget classes each hold an action of their own. The cast to a click area
              // is made only when the widget is no push button, and the reference lets the cases
              // below write straight into the widget.
              TButtonAction& a = button ? button->action : As<TIButton>(r)->action;
              // A known code must take its value off the text even where the value is not used, as
              // the next pair begins right behind it.
              switch (code) {
                case 5: {
                  // Read before the widget is tested: a click area has no caption, but its text
                  // must still be passed over.
                  std::string caption = ReadReplyString(text);
                  if (button) button->captionTemplate = caption;
                  return true;
                }
                case 6:
                  // A push button is drawn in the style's face colour, as the
                  // platform's buttons always were; the value is read and kept out.
                  ReadReplyColour(text);
                  return true;
                case 20:
                  // Used again by finish, which looks for the OK button by this type, so the codes
                  // must be read before finish runs.
                  a.buttonType = ReadReplyInt(text);
                  return true;
                case 29:
                  a.fkeyCode = ReadReplyInt(text);
                  return true;
                case 30:
                  // Only 1 sets the flag; 0, 2 or a negative number clears it. The other yes-or-no
                  // codes of this entry follow the same rule.
                  a.exitCheck = ReadReplyInt(text) == 1;
                  return true;
                case 31:
                  a.isHelpAttOrLit = ReadReplyInt(text) == 1;
                  return true;
                case 32:
                  a.helpAttribute = ReadReplyString(text);
                  return true;
                case 33:
                  a.helpLiteral = ReadReplyInt(text);
                  return true;
                case 34:
                  a.macroProcedure = ReadReplyString(text);
                  return true;
                case 35:
                  a.macroAutoOk = ReadReplyInt(text) == 1;
                  return true;
                case 36:
                  a.briefHowText = ReadReplyInt(text) == 1;
                  return true;
                case 39:
                  // The record holds a plain QObject, which has no setEnabled. The cast is
                  // unchecked and holds because both classes of this entry are widgets.
                  static_cast<QWidget*>(r.widget)->setEnabled(ReadReplyInt(text) == 1);
                  return true;
                case 44:
                  a.invalidAtt = ReadReplyString(text);
                  return true;
                case 45:
                  a.incompleteAtt = ReadReplyString(text);
                  return true;
                default:
                  return false;
              }
            },
        .font =
            [](TControlRecord& r, const QFont& f) {
              // A click area shows no text: its font is read and not used.
              if (auto* button = qobject_cast<TXButton*>(r.widget)) button->setFont(f);
            },
        .finish =
            [&dialog](TControlRecord& r) {
              // Other button types need nothing here. If the dialog already has an OK button, a
              // further one of that type stays an ordinary button and does not take over the role.
              if (r.dialogWidget->ButtonAction()->buttonType != kButtonOk || dialog.hasOkButton())
                return;
              if (auto* button = qobject_cast<TXButton*>(r.widget)) {
                dialog.SetOkButton(button);
                button->setDefault(true);  // drawn as the default; Enter is the dialog's
              } else {
                // A click area takes the role without being drawn as the default, which is done
                // for push buttons only.
                dialog.SetOkImageButton(qobject_cast<TIButton*>(r.widget));
              }
            },
        .show =
            [](TControlRecord& r) {
              // The caption is handed over only now, from the template that code 5 stored, so it
              // does not matter where in the description the caption stood.
              if (auto* button = qobject_cast<TXButton*>(r.widget))
                button->ShowCaption(button->captionTemplate);
              static_cast<QWidget*>(r.widget)->setVisible(r.visible);
            },
        .tiesItem = false,
    };
  }

  // 12: a table of array items; its column block stands at its code 18.
  table[12] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        // A grid calls the server from its own handlers: its link tells a failure once.
        auto* link = new TDialogServerLink(dialog.server(), TDialogServerLink::Failure::kTellOnce);
        // The link is made first because the grid's constructor takes it, and becomes the grid's
        // child afterwards. Qt then deletes it with the grid, after the grid's own destructor has
        // run, so the grid can use it to the end.
        auto* w = new TXGrid(dialog.body(), link);
        link->setParent(w);
        w->setTag(-99);
        // The dialog's receiver is the context of the connection, which ends when either the grid
        // or the receiver is destroyed.
        QObject::connect(w, &TXGrid::keyRefused, dialog.receiver(), [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXGrid>(),
      .readCode =
          [&dialog](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXGrid>(r);
            if (code == 6) {
              SetBackground(w, ReadReplyColour(text));
              return true;
            }
            if (code != 18) return false;
            // Codes before the column block place the grid; the block sizes
            // it. The block is read from here; the pairs go on behind it.
            w->setGeometry(r.left, r.top, std::max(r.width(), 0), std::max(r.height(), 0));
            // An empty result means the columns were accepted; any other text is the message for
            // the user. The code counts as handled in both cases, so reading goes on with the next
            // pair.
            std::string refused = w->LoadColumns(text);
            if (!refused.empty())
              ShowMessage(refused, dialog.caption(), kq::platform::MB_OK | MB_ICONWARNING);
            // Set after a refusal too. From here on the geometry callback leaves the bounds alone.
            r.columnsRead = true;
            return true;
          },
      .place = [](TControlRecord& r, QWidget* page) { MoveToParent(As<TXGrid>(r), page); },
      .geometry =
          [](TControlRecord& r) {
            // Only a grid whose record had no column block is sized here. With a block, setting
            // the record's bounds again would undo the size the block gave. A negative width or
            // height, say -3, becomes 0.
            if (!r.columnsRead)
              As<TXGrid>(r)->setGeometry(r.left, r.top, std::max(r.width(), 0),
                                         std::max(r.height(), 0));
          },
  };

  // 13: a grid of one array item's cells.
  table[13] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        // The same ownership as for kind 12: the link is built before the grid and then made its
        // child.
        auto* link = new TDialogServerLink(dialog.server(), TDialogServerLink::Failure::kTellOnce);
        auto* w = new TXNewGrid(dialog.body(), link);
        link->setParent(w);
        w->setTag(-99);
        QObject::connect(w, &TXNewGrid::keyRefused, dialog.receiver(), [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXNewGrid>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXNewGrid>(r);
            // These codes only hand settings to the grid. Its columns and cells are loaded in
            // finish, after the last pair, so an array code may stand before the column count of
            // code 52.
            switch (code) {
              case 6:
                SetBackground(w, ReadReplyColour(text));
                return true;
              case 48:
                w->SetRowSelect(ReadReplyInt(text) == 1);
                return true;
              case 49:
                w->SetEditing(ReadReplyInt(text) == 1);
                return true;
              case 50:
                w->SetFixedColumn(ReadReplyInt(text) == 1);
                return true;
              case 51:
                w->SetRowCountText(ReadReplyString(text));
                return true;
              case 52:
                w->SetColCountText(ReadReplyString(text));
                return true;
              case 53:
                w->SetFixedRow(ReadReplyInt(text) == 1);
                return true;
              case 54:
                w->SetSelectedRowItem(ReadReplyString(text));
                return true;
              case 55:
                w->SetEditableColumnsArray(ReadReplyString(text));
                return true;
              case 56:
                w->SetColumnTypesArray(ReadReplyString(text));
                return true;
              case 57:
                w->SetColumnListsArray(ReadReplyString(text));
                return true;
              case 58:
                w->SetAllNumeric(ReadReplyInt(text) == 1);
                return true;
              case 59:
                w->SetColumnWidthsArray(ReadReplyString(text));
                return true;
              default:
                return false;
            }
          },
      .tied = [](TControlRecord& r,
                 const std::string& item) { As<TXNewGrid>(r)->setAccessibleName(ToQString(item)); },
      .place = [](TControlRecord& r, QWidget* page) { MoveToParent(As<TXNewGrid>(r), page); },
      .finish =
          [](TControlRecord& r) {
            // The column arrays are read once the column count is known.
            As<TXNewGrid>(r)->LoadColumnSettings();
            // Comes after the column settings, so that the cells are filled into columns already
            // set up.
            As<TXNewGrid>(r)->LoadCells();
          },
  };

  // 15: the object grid, the rows of a value-list object.
  table[15] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        // This grid gets a host made by the dialog in place of the server link of the value grids.
        auto* w = new TXUSC(dialog.body(), dialog.MakeUSCHost());
        w->setTag(-99);
        // Given once, when the grid is made; the marker setting is renewed in finish on each pass
        // instead.
        w->SetOldConstraints(dialog.oldConstraints());
        return w;
      },
      .accepts = Accepts<TXUSC>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXUSC>(r);
            switch (code) {
              case 6:
                w->SetColour(ReadReplyColour(text));
                return true;
              case 61:
                // The property list has its own reader, unlike the string of code 62. The two must
                // not be exchanged, as the reader decides where the next pair begins.
                w->SetPropertyList(ReadReplyStringToComma(text));
                return true;
              case 62:
                w->SetSortProperty(ReadReplyString(text));
                return true;
              case 63:
                w->SetShowTitle(ReadReplyInt(text) == 1);
                return true;
              case 64:
                w->SetSortAscending(ReadReplyInt(text) == 1);
                return true;
              case 71:
                w->SetReloadRows(ReadReplyInt(text) == 1);
                return true;
              default:
                return false;
            }
          },
      .finish =
          [&dialog](TControlRecord& r) { As<TXUSC>(r)->SetShowMarkers(dialog.showMarkers()); },
  };
}

}  // namespace bremox::control
