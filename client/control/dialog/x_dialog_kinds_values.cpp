// The table entries of the value widgets: lists, numbers, dates, array
// cells, check boxes, radio buttons and array lists.
#include <algorithm>

#include "client/control/base/services.h"
#include "client/control/dialog/description_pairs.h"
#include "client/control/dialog/x_dialog.h"
#include "client/control/dialog/x_dialog_kinds.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_text_box.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;
using namespace bremox::control::kinds;

void RegisterValueKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog) {
  auto obligatoryIfOne = [](auto set) {
    return [set](TControlRecord& r, int32_t value) { set(r, value == 1); };
  };

  // 3: a list or drop-down of the values of a list item.
  table[3] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXLogical(dialog.body());
        QObject::connect(
            w, &TXLogical::whyInvalidRequested, dialog.receiver(),
            [&dialog, w](const QString& n, const QString& t) { dialog.ShowWhyInvalid(w, n, t); });
        QObject::connect(w, &TXLogical::helpRequested, dialog.receiver(),
                         [&dialog, w](int32_t index) { dialog.OpenValueLink(w, index); });
        return w;
      },
      .accepts = Accepts<TXLogical>(),
      .currentGeometry = PartsBounds<TXLogical>,
      .begin =
          [&dialog](TControlRecord& r) {
            // A refresh that does not name the item again keeps what it was.
            int32_t tag = r.dialogWidget->tag();
            r.multi = tag > 0 && dialog.TaggedItemType(tag) == 2;
          },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXLogical>(r);
            switch (code) {
              case 20:
                w->SetDisplayMode(ReadReplyInt(text));
                return true;
              case 21:
                w->SetMinSelections(ReadReplyInt(text));
                return true;
              case 22: {
                int32_t v = ReadReplyInt(text);
                w->SetMaxSelections(r.multi ? v : 1);
                return true;
              }
              case 23:
                w->SetExcludeNonSel(ReadReplyInt(text));
                return true;
              case 40:
                w->SetExcludeMode(ReadReplyInt(text));
                return true;
              case 46:
                w->SetObligatoryAtt(ReadReplyString(text));
                return true;
              case 47:
                w->SetSelectableAtt(ReadReplyString(text));
                return true;
              default:
                return false;
            }
          },
      .font = [](TControlRecord& r, const QFont& f) { As<TXLogical>(r)->SetFont(f); },
      .obligatory =
          obligatoryIfOne([](TControlRecord& r, bool on) { As<TXLogical>(r)->SetObligatory(on); }),
      .tied =
          [&dialog](TControlRecord& r, const std::string&) {
            r.multi = dialog.TaggedItemType(r.dialogWidget->tag()) == 2;
          },
      .place = PlaceParts<TXLogical>,
      .geometry = PartsGeometry<TXLogical>,
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXLogical>(r);
            if (!r.multi && w->listMode()) w->SetMaxSelections(1);
            w->SetShowMarkers(dialog.showMarkers());
            int32_t type = -1, extra = 0;
            if (!w->tiedItem().empty() && dialog.ItemType(w->tiedItem(), type, extra) == 0)
              w->SetItemType(type);
            std::string words;
            if (!w->tiedItem().empty() && dialog.link().GetUSCdata(w->tiedItem(), 8, words) == 0)
              w->ApplyListFlags(ReadObjectFlags(words));
            if (type == 1 || type == 5) w->SetMinSelections(w->obligatory() ? 1 : 0);
            w->SetEnabled(!(dialog.mode() == kModeSingle && w->tiedItem() != dialog.askedItem()));
            w->SetFont(w->font());
            std::string flags;
            if (!w->tiedItem().empty() && dialog.link().GetUSCdata(w->tiedItem(), 8, flags) == 0)
              w->ApplyUSCFlags(ReadObjectFlags(flags));
          },
      .lockOut = [](TControlRecord& r) { As<TXLogical>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXLogical>(r)->SetVisible(r.visible); },
  };

  // 4: a number, in an edit box or on a bar.
  table[4] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXNumeric(dialog.body());
        QObject::connect(w, &TXNumeric::keyRefused, dialog.receiver(), [] { Beep(); });
        QObject::connect(w, &TXNumeric::whyInvalidRequested, dialog.receiver(),
                         [&dialog, w](const std::string& value, const std::string& title) {
                           dialog.ShowEntryWhyInvalid(w->tiedItem(), value, title);
                         });
        return w;
      },
      .accepts = Accepts<TXNumeric>(),
      // A vertical bar is described lying down (right from its height,
      // bottom from its width): its bounds go back and forth in that form.
      .currentGeometry =
          [](TControlRecord& r) {
            auto* w = As<TXNumeric>(r);
            const QRect g = w->geometry();
            return w->verticalBar() ? QRect(g.topLeft(), g.size().transposed()) : g;
          },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXNumeric>(r);
            switch (code) {
              case 6:
                w->SetColor(ReadReplyColour(text));
                return true;
              case 11:
                w->SetTextColor(ReadReplyColour(text));
                return true;
              case 20:
                w->SetDisplayMode(ReadReplyInt(text));
                return true;
              case 21:
                w->SetMin(ReadReplyInt(text));
                return true;
              case 22:
                w->SetMax(ReadReplyInt(text));
                return true;
              case 75:
                w->SetBorder(ReadReplyInt(text));
                return true;
              default:
                return false;
            }
          },
      .font = [](TControlRecord& r, const QFont& f) { As<TXNumeric>(r)->SetFont(f); },
      .obligatory =
          obligatoryIfOne([](TControlRecord& r, bool on) { As<TXNumeric>(r)->SetObligatory(on); }),
      .place = PlaceParts<TXNumeric>,
      .geometry =
          [](TControlRecord& r) {
            auto* w = As<TXNumeric>(r);
            if (w->verticalBar())
              w->SetGeometry(r.left, r.top, r.height(), r.width());
            else
              w->SetGeometry(r.left, r.top, r.width(), r.height());
          },
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXNumeric>(r);
            int32_t type = -1, extra = 0;
            if (!w->tiedItem().empty() && dialog.ItemType(w->tiedItem(), type, extra) == 0 &&
                (type == 3 || type == 15))
              w->SetDecimals(extra);
            w->EnableObjectFlags();
            dialog.LoadFromServer(w);
          },
      .show = [](TControlRecord& r) { As<TXNumeric>(r)->SetVisible(r.visible); },
  };

  // 5: a date.
  table[5] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXDateEdit(dialog.body());
        QObject::connect(w, &TXDateEdit::beepRequested, dialog.receiver(), [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXDateEdit>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            if (code != 81) return false;
            As<TXDateEdit>(r)->CreateSpinButton(ReadReplyInt(text));
            return true;
          },
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXDateEdit>(r)->obligatory = value == 1 ? 1 : 0; },
      .tied = [](TControlRecord& r,
                 const std::string& item) { As<TXDateEdit>(r)->setObjectName(ToQString(item)); },
      .finish = [&dialog](TControlRecord& r) { dialog.LoadFromServer(r.dialogWidget); },
      .lockOut = [](TControlRecord& r) { As<TXDateEdit>(r)->setEnabled(false); },
  };

  // 7: one cell of an array, text or number.
  table[7] = {
      .create = [&dialog](std::string_view& text, int32_t) -> QObject* {
        // Whether the cell holds numbers is known from its item before creating.
        std::string_view scan = text;
        bool numeric = false;
        int32_t count = ReadPairCount(scan);
        for (int32_t i = 0; i < count && !scan.empty(); ++i) {
          int32_t code = ReadReplyInt(scan);
          if (code != 18) {
            SkipPairValue(code, scan);
            continue;
          }
          int32_t type = -1, extra = 0;
          numeric = dialog.ItemType(ReadReplyString(scan), type, extra) == 0 &&
                    (type == 3 || type == 9 || type == 11);
          break;
        }
        auto* w = new TXArrayValue(dialog.body(), numeric);
        QObject::connect(w, &TXArrayValue::keyRefused, dialog.receiver(), [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXArrayValue>(),
      .currentGeometry = PartsBounds<TXArrayValue>,
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXArrayValue>(r);
            switch (code) {
              case 24:
                w->dim1 = ReadReplyInt(text);
                return true;
              case 25:
                w->dim2 = ReadReplyInt(text);
                return true;
              case 69:
                w->SetPassword(ReadReplyInt(text));
                return true;
              case 77:
                w->SetMultiLine(ReadReplyInt(text));
                return true;
              case 82:
                w->controlName = ReadReplyString(text);
                return true;
              default:
                return false;
            }
          },
      .font = [](TControlRecord& r, const QFont& f) { As<TXArrayValue>(r)->SetFont(f); },
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXArrayValue>(r)->obligatory = value != 0 ? 1 : 0; },
      .place = PlaceParts<TXArrayValue>,
      .geometry = PartsGeometry<TXArrayValue>,
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXArrayValue>(r);
            w->NameEdit();
            w->SetTextColour(Qt::black);
            dialog.LoadFromServer(w);
          },
      .lockOut = [](TControlRecord& r) { As<TXArrayValue>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXArrayValue>(r)->SetVisible(r.visible); },
  };

  // 9: a check box for a two-valued item.
  table[9] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXCheckBox(dialog.body());
        w->EnableObjectFlags();
        QObject::connect(w, &TXCheckBox::whyInvalidRequested, dialog.receiver(),
                         [&dialog, w](const std::string& value, const std::string& title) {
                           dialog.ShowEntryWhyInvalid(w->tiedItem(), value, title);
                         });
        return w;
      },
      .accepts = Accepts<TXCheckBox>(),
      .begin =
          [](TControlRecord& r) {
            // Black unless the description names a colour; a refresh keeps the box's own.
            r.textColour = r.fresh ? 0 : As<TXCheckBox>(r)->normalTextColour();
          },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXCheckBox>(r);
            switch (code) {
              case 5:
                w->captionTemplate = ReadReplyString(text);
                return true;
              case 6:
                w->SetBackColour(ReadReplyColour(text));
                return true;
              case 11:
                r.textColour = ReadReplyColour(text);
                return true;
              case 26:
                w->logicalValue = ReadReplyString(text);
                return true;
              case 60:
                w->selectableGrey = ReadReplyInt(text) == 1;
                return true;
              case 76:
                w->setTristate(ReadReplyInt(text) == 1);
                return true;
              default:
                return false;
            }
          },
      .tied = [](TControlRecord& r,
                 const std::string& item) { As<TXCheckBox>(r)->setObjectName(ToQString(item)); },
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXCheckBox>(r);
            int32_t type = -1, extra = 0;
            if (!w->tiedItem().empty() && dialog.ItemType(w->tiedItem(), type, extra) == 0)
              w->itemType = type;
            w->SetTextColour(r.textColour);
            w->ShowCaption(w->captionTemplate);
          },
      .lockOut = [](TControlRecord& r) { As<TXCheckBox>(r)->setEnabled(false); },
  };

  // 10: a radio button, one value of its item's group.
  table[10] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        return new TXRadioButton(dialog.body());
      },
      .accepts = Accepts<TXRadioButton>(),
      .begin =
          [](TControlRecord& r) {
            r.textColour = FromQColor(As<TXRadioButton>(r)->palette().color(QPalette::WindowText));
          },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXRadioButton>(r);
            switch (code) {
              case 5:
                w->captionTemplate = ReadReplyString(text);
                return true;
              case 6: {
                QPalette p = w->palette();
                p.setColor(QPalette::Window, ToQColor(ReadReplyColour(text)));
                w->setPalette(p);
                return true;
              }
              case 11:
                r.textColour = ReadReplyColour(text);
                return true;
              case 26:
                w->value = ReadReplyString(text);
                return true;
              default:
                return false;
            }
          },
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXRadioButton>(r)->obligatory = value != 0 ? 1 : 0; },
      .tied = [](TControlRecord& r,
                 const std::string& item) { As<TXRadioButton>(r)->setObjectName(ToQString(item)); },
      .finish =
          [](TControlRecord& r) {
            auto* w = As<TXRadioButton>(r);
            // The text colour of an enabled button only: a button whose value is
            // refused keeps the style's grey.
            QPalette p = w->palette();
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
              p.setColor(g, QPalette::WindowText, ToQColor(r.textColour));
            w->setPalette(p);
            w->ShowCaption(w->captionTemplate);
          },
      .lockOut =
          [](TControlRecord& r) {
            As<TXRadioButton>(r)->locked = true;
            As<TXRadioButton>(r)->setEnabled(false);
          },
  };

  // 11: a list of an array's rows, its choice written to a target item.
  table[11] = {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        return new TXArrayList(dialog.body());
      },
      .accepts = Accepts<TXArrayList>(),
      .currentGeometry = PartsBounds<TXArrayList>,
      .readCode =
          [](TControlRecord& r, int32_t code, std::string_view& text) {
            auto* w = As<TXArrayList>(r);
            switch (code) {
              case 20:
                w->SetListStyle(ReadReplyInt(text));
                return true;
              case 27:
                w->targetItem = ReadReplyString(text);
                return true;
              case 28:
                w->SetMultiSelect(ReadReplyInt(text));
                return true;
              case 82:
                w->controlName = ReadReplyString(text);
                return true;
              default:
                return false;
            }
          },
      .font = [](TControlRecord& r, const QFont& f) { As<TXArrayList>(r)->SetListFont(f); },
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXArrayList>(r)->obligatory = value != 0 ? 1 : 0; },
      .place = PlaceParts<TXArrayList>,
      .geometry = PartsGeometry<TXArrayList>,
      .lockOut = [](TControlRecord& r) { As<TXArrayList>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXArrayList>(r)->SetVisible(r.visible); },
  };
}

}  // namespace bremox::control
