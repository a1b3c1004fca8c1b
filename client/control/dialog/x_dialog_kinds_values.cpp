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

namespace {

// Code 19 read as "obligatory" only when it is 1.
template <typename W>
void ObligatoryIfOne(TControlRecord& r, int32_t value) {
  // The setter is called in either case, so a 0 or a 2 also clears a mark left by an earlier
  // description. Kinds 7, 10 and 11 differ: there any value but 0 makes the item obligatory.
  As<W>(r)->SetObligatory(value == 1);
}

// 3: a list or drop-down of the values of a list item.
TControlKind LogicalListKind(TKindContext& dialog) {
  using C = TCodeSetter<TXLogical>;
  // Static, so that the table still exists when the readCode callback made from it runs, long
  // after this function has returned. The entries written as lambdas capture nothing and take what
  // they need from the record and the widget.
  static constexpr C kCodes[] = {
      {kCodeStyle, C::Int<&TXLogical::SetDisplayMode>},
      {kCodeMin, C::Int<&TXLogical::SetMinSelections>},
      // A list of a single-select item takes one value whatever the maximum.
      {kCodeMax,
       [](TControlRecord& r, TXLogical& w, std::string_view& text) {
         // The number is read even when it is not used, to bring the text to the next pair. With a
         // maximum of 5, a multi-select item gets 5 and any other gets 1. The record's multi flag
         // comes from begin or tied, so one of them must have seen the item first.
         int32_t v = ReadReplyInt(text);
         w.SetMaxSelections(r.multi ? v : 1);
       }},
      {kCodeExcludeNonSelectable, C::Int<&TXLogical::SetExcludeNonSel>},
      {kCodeExcludeMode, C::Int<&TXLogical::SetExcludeMode>},
      {kCodeObligatoryAtt, C::Text<&TXLogical::SetObligatoryAtt>},
      {kCodeSelectableAtt, C::Text<&TXLogical::SetSelectableAtt>},
  };
  // The callbacks capture the dialog by reference and take the widget from the record they are
  // given, so one entry serves all lists of the dialog.
  return {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXLogical(dialog.body());
        // The list itself is captured as a plain pointer. That holds because Qt drops the
        // connection when the list, its sender, is destroyed.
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
            // A tag of 0 or less means that no item is tied yet, and the dialog is then not asked.
            // Type 2 is the one treated as multi-select.
            r.multi = tag > 0 && dialog.TaggedItemType(tag) == 2;
          },
      .readCode = ReadCodes<TXLogical>(kCodes),
      .font = [](TControlRecord& r, const QFont& f) { As<TXLogical>(r)->SetFont(f); },
      .obligatory = ObligatoryIfOne<TXLogical>,
      .tied =
          [&dialog](TControlRecord& r, const std::string&) {
            // The description has named an item, so the answer begin gave for the earlier tag is
            // replaced.
            r.multi = dialog.TaggedItemType(r.dialogWidget->tag()) == 2;
          },
      .place = PlaceParts<TXLogical>,
      .geometry = PartsGeometry<TXLogical>,
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXLogical>(r);
            // Covers a record without a maximum code, where the limit was not set while reading.
            if (!r.multi && w->listMode()) w->SetMaxSelections(1);
            w->SetShowMarkers(dialog.showMarkers());
            // Starts at -1, so that a list with no tied item fails the test for types 1 and 5
            // below and keeps its minimum.
            int32_t type = -1, extra = 0;
            if (!w->tiedItem().empty() && dialog.ItemType(w->tiedItem(), type, extra) == 0)
              w->SetItemType(type);
            std::string words;
            // List flags are applied only on status 0; after a failed request the list stays as it
            // is.
            if (!w->tiedItem().empty() && dialog.link().GetUSCdata(w->tiedItem(), 8, words) == 0)
              w->ApplyListFlags(ReadObjectFlags(words));
            // For these two types the minimum follows from the obligatory mark and overrides the
            // one from the description: a described minimum of 3 becomes 1 if the item is
            // obligatory, otherwise 0. It must come after the codes for that reason.
            if (type == 1 || type == 5) w->SetMinSelections(w->obligatory() ? 1 : 0);
            // Only a list of another item than the asked one is disabled, and only in single mode.
            // Otherwise this enables the list again, so the result does not depend on its earlier
            // state.
            w->SetEnabled(!(dialog.mode() == kModeSingle && w->tiedItem() != dialog.askedItem()));
            w->SetFont(w->font());
            std::string flags;
            // The object flags are applied last, when the limits, the enabled state and the font
            // are already set.
            if (!w->tiedItem().empty() && dialog.link().GetUSCdata(w->tiedItem(), 8, flags) == 0)
              w->ApplyUSCFlags(ReadObjectFlags(flags));
          },
      .lockOut = [](TControlRecord& r) { As<TXLogical>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXLogical>(r)->SetVisible(r.visible); },
  };
}

// 4: a number, in an edit box or on a bar.
TControlKind NumericKind(TKindContext& dialog) {
  using C = TCodeSetter<TXNumeric>;
  // All entries here are plain setters that act as soon as their pair is read, in the order of the
  // description.
  static constexpr C kCodes[] = {
      {kCodeColour, C::Colour<&TXNumeric::SetColor>},
      {kCodeTextColour, C::Colour<&TXNumeric::SetTextColor>},
      {kCodeStyle, C::Int<&TXNumeric::SetDisplayMode>},
      {kCodeMin, C::Int<&TXNumeric::SetMin>},
      {kCodeMax, C::Int<&TXNumeric::SetMax>},
      {kCodeBorder, C::Int<&TXNumeric::SetBorder>},
  };
  return {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXNumeric(dialog.body());
        QObject::connect(w, &TXNumeric::keyRefused, dialog.receiver(), [] { Beep(); });
        QObject::connect(w, &TXNumeric::whyInvalidRequested, dialog.receiver(),
                         [&dialog, w](const std::string& value, const std::string& title) {
                           // The tied item is read when the signal arrives, so the explanation is
                           // for the item the number has then.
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
            // A bar 20 wide and 100 high is reported as 100 wide and 20 high, with the same top
            // left corner. The geometry callback turns it back, so a refresh that names no bounds
            // leaves the bar as it was.
            return w->verticalBar() ? QRect(g.topLeft(), g.size().transposed()) : g;
          },
      .readCode = ReadCodes<TXNumeric>(kCodes),
      .font = [](TControlRecord& r, const QFont& f) { As<TXNumeric>(r)->SetFont(f); },
      .obligatory = ObligatoryIfOne<TXNumeric>,
      .place = PlaceParts<TXNumeric>,
      .geometry =
          [](TControlRecord& r) {
            auto* w = As<TXNumeric>(r);
            // The swap undoes the one in currentGeometry: a record 100 wide and 20 high gives a
            // bar 20 wide and 100 high. Whether the bar is vertical must be settled before this
            // runs, or the sides are exchanged wrongly.
            if (w->verticalBar())
              w->SetGeometry(r.left, r.top, r.height(), r.width());
            else
              w->SetGeometry(r.left, r.top, r.width(), r.height());
          },
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXNumeric>(r);
            int32_t type = -1, extra = 0;
            // The second value of ItemType is taken as the number of decimals for types 3 and 15
            // only. For other types, or when the lookup fails, the widget keeps its own setting.
            if (!w->tiedItem().empty() && dialog.ItemType(w->tiedItem(), type, extra) == 0 &&
                (type == 3 || type == 15))
              w->SetDecimals(extra);
            w->EnableObjectFlags();
            // The value is loaded last, when limits and decimals are in place.
            dialog.LoadFromServer(w);
          },
      .show = [](TControlRecord& r) { As<TXNumeric>(r)->SetVisible(r.visible); },
  };
}

// 5: a date.
TControlKind DateKind(TKindContext& dialog) {
  using C = TCodeSetter<TXDateEdit>;
  // The code's value goes straight to CreateSpinButton, so the button is made while the
  // description is being read.
  static constexpr C kCodes[] = {
      {kCodeDateMode, C::Int<&TXDateEdit::CreateSpinButton>},
  };
  return {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXDateEdit(dialog.body());
        // The widget only asks for the beep; sounding it is left to the dialog's side, as for
        // refused keys in the other kinds.
        QObject::connect(w, &TXDateEdit::beepRequested, dialog.receiver(), [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXDateEdit>(),
      .readCode = ReadCodes<TXDateEdit>(kCodes),
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXDateEdit>(r)->obligatory = value == 1 ? 1 : 0; },
      .tied = [](TControlRecord& r,
                 const std::string& item) { As<TXDateEdit>(r)->setObjectName(ToQString(item)); },
      .finish = [&dialog](TControlRecord& r) { dialog.LoadFromServer(r.dialogWidget); },
      .lockOut = [](TControlRecord& r) { As<TXDateEdit>(r)->setEnabled(false); },
  };
}

// 7: one cell of an array, text or number.
TControlKind ArrayValueKind(TKindContext& dialog) {
  using C = TCodeSetter<TXArrayValue>;
  // The table mixes dimensions, switches and a name; numeric is not among them, because create has
  // settled it before these codes are read.
  static constexpr C kCodes[] = {
      {kCodeDim1, C::Int<&TXArrayValue::dim1>},
      {kCodeDim2, C::Int<&TXArrayValue::dim2>},
      {kCodePassword, C::Int<&TXArrayValue::SetPassword>},
      {kCodeMultiLine, C::Int<&TXArrayValue::SetMultiLine>},
      {kCodeControlName, C::Text<&TXArrayValue::controlName>},
  };
  return {
      .create = [&dialog](std::string_view& text, int32_t) -> QObject* {
        // Whether the cell holds numbers is known from its item before creating.
        std::string_view scan = text;
        // Stays false if no item is named or its type cannot be found, which makes a text cell.
        bool numeric = false;
        // Reads from a copy of the view, so the caller's text does not move and the same pairs can
        // be read again afterwards by readCode.
        int32_t count = ReadPairCount(scan);
        // The test for empty text ends the search if the description holds fewer pairs than its
        // count says.
        for (int32_t i = 0; i < count && !scan.empty(); ++i) {
          int32_t code = ReadReplyInt(scan);
          if (code != kCodeTiedItem) {
            // How long a value is depends on its code. It has to be passed over exactly, or the
            // rest of it would be taken for the next code.
            SkipPairValue(code, scan);
            continue;
          }
          int32_t type = -1, extra = 0;
          // The lookup stands left of the type test, so the type is filled in before it is
          // compared. Types 3, 9 and 11 are numbers; a status other than 0 gives a text cell.
          numeric = dialog.ItemType(ReadReplyString(scan), type, extra) == 0 &&
                    (type == 3 || type == 9 || type == 11);
          // The first tied item decides and the remaining pairs are not looked at.
          break;
        }
        // The choice between text and number is a constructor argument, which is why the item had
        // to be found beforehand.
        auto* w = new TXArrayValue(dialog.body(), numeric);
        QObject::connect(w, &TXArrayValue::keyRefused, dialog.receiver(), [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXArrayValue>(),
      .currentGeometry = PartsBounds<TXArrayValue>,
      .readCode = ReadCodes<TXArrayValue>(kCodes),
      .font = [](TControlRecord& r, const QFont& f) { As<TXArrayValue>(r)->SetFont(f); },
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXArrayValue>(r)->obligatory = value != 0 ? 1 : 0; },
      .place = PlaceParts<TXArrayValue>,
      .geometry = PartsGeometry<TXArrayValue>,
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXArrayValue>(r);
            w->NameEdit();
            // Set to black on each pass, also on a refresh, and before the value is loaded.
            w->SetTextColour(Qt::black);
            dialog.LoadFromServer(w);
          },
      .lockOut = [](TControlRecord& r) { As<TXArrayValue>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXArrayValue>(r)->SetVisible(r.visible); },
  };
}

// 9: a check box for a two-valued item.
TControlKind CheckBoxKind(TKindContext& dialog) {
  using C = TCodeSetter<TXCheckBox>;
  // A code can name a field or a setter: captionTemplate is only stored, for finish to show, while
  // SetBackColour acts at once.
  static constexpr C kCodes[] = {
      {kCodeCaption, C::Text<&TXCheckBox::captionTemplate>},
      {kCodeColour, C::Colour<&TXCheckBox::SetBackColour>},
      // Applied at the end of the record, over the colour a refresh keeps.
      {kCodeTextColour, [](TControlRecord& r, TXCheckBox&,
                           std::string_view& text) { r.textColour = ReadReplyColour(text); }},
      {kCodeValueName, C::Text<&TXCheckBox::logicalValue>},
      {kCodeSelectableGrey,
       [](TControlRecord&, TXCheckBox& w, std::string_view& text) {
         // Only 1 turns this on; 0 or 2 turns it off.
         w.selectableGrey = ReadReplyInt(text) == 1;
       }},
      {kCodeAllowGrayed, [](TControlRecord&, TXCheckBox& w,
                            std::string_view& text) { w.setTristate(ReadReplyInt(text) == 1); }},
  };
  return {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        auto* w = new TXCheckBox(dialog.body());
        // Done once when the box is made, where the number of kind 4 does it in finish on each
        // pass.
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
      .readCode = ReadCodes<TXCheckBox>(kCodes),
      .tied = [](TControlRecord& r,
                 const std::string& item) { As<TXCheckBox>(r)->setObjectName(ToQString(item)); },
      .finish =
          [&dialog](TControlRecord& r) {
            auto* w = As<TXCheckBox>(r);
            int32_t type = -1, extra = 0;
            // The type is stored only if the item is tied and the lookup gives status 0; otherwise
            // the box keeps the type it had.
            if (!w->tiedItem().empty() && dialog.ItemType(w->tiedItem(), type, extra) == 0)
              w->itemType = type;
            // By now the record holds either the colour named by the description or the one begin
            // put there, so it can be set without a further test.
            w->SetTextColour(r.textColour);
            // Shown on each pass from the stored template, so a refresh without a caption code
            // still brings the caption up to date.
            w->ShowCaption(w->captionTemplate);
          },
      .lockOut = [](TControlRecord& r) { As<TXCheckBox>(r)->setEnabled(false); },
  };
}

// 10: a radio button, one value of its item's group.
TControlKind RadioButtonKind(TKindContext& dialog) {
  using C = TCodeSetter<TXRadioButton>;
  static constexpr C kCodes[] = {
      {kCodeCaption, C::Text<&TXRadioButton::captionTemplate>},
      {kCodeColour,
       [](TControlRecord&, TXRadioButton& w, std::string_view& text) {
         // A widget's palette cannot be changed in place, so a copy is altered and set. Without a
         // colour group, setColor changes the active, inactive and disabled colours alike, unlike
         // the text colour in finish.
         QPalette p = w.palette();
         p.setColor(QPalette::Window, ToQColor(ReadReplyColour(text)));
         w.setPalette(p);
       }},
      // Applied at the end of the record, to the enabled button only.
      {kCodeTextColour, [](TControlRecord& r, TXRadioButton&,
                           std::string_view& text) { r.textColour = ReadReplyColour(text); }},
      {kCodeValueName, C::Text<&TXRadioButton::value>},
  };
  return {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        return new TXRadioButton(dialog.body());
      },
      .accepts = Accepts<TXRadioButton>(),
      .begin =
          [](TControlRecord& r) {
            // The button's present colour is the start for a new button too, where the text box
            // and the check box begin with black. This lets finish see whether the description
            // asked for another colour.
            r.textColour = FromQColor(As<TXRadioButton>(r)->palette().color(QPalette::WindowText));
          },
      .readCode = ReadCodes<TXRadioButton>(kCodes),
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXRadioButton>(r)->obligatory = value != 0 ? 1 : 0; },
      .tied = [](TControlRecord& r,
                 const std::string& item) { As<TXRadioButton>(r)->setObjectName(ToQString(item)); },
      .finish =
          [](TControlRecord& r) {
            auto* w = As<TXRadioButton>(r);
            // The text colour of an enabled button only: a button whose value is
            // refused keeps the style's grey. Mostly it is the colour the button
            // has already (the record names none): setting it would only copy
            // the palette into every button, and later changes of the dialog's
            // palette would no longer reach its text.
            const QColor text = ToQColor(r.textColour);
            const QPalette& now = w->palette();
            // Both groups must have the colour already for the palette to be left alone; if one
            // differs, both are set.
            if (now.color(QPalette::Active, QPalette::WindowText) != text ||
                now.color(QPalette::Inactive, QPalette::WindowText) != text) {
              QPalette p = now;
              // The disabled group is left out on purpose, which is what keeps the grey of a
              // refused value.
              for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
                p.setColor(g, QPalette::WindowText, text);
              w->setPalette(p);
            }
            w->ShowCaption(w->captionTemplate);
          },
      .lockOut =
          [](TControlRecord& r) {
            // The flag is kept besides the enabled state, because a button can also be disabled
            // when its value is refused, and the two cases could not be told apart by that state
            // alone.
            As<TXRadioButton>(r)->locked = true;
            As<TXRadioButton>(r)->setEnabled(false);
          },
  };
}

// 11: a list of an array's rows, its choice written to a target item.
TControlKind ArrayListKind(TKindContext& dialog) {
  using C = TCodeSetter<TXArrayList>;
  // The target item is stored by name only; it is where the choice goes, not the array that
  // supplies the rows.
  static constexpr C kCodes[] = {
      {kCodeStyle, C::Int<&TXArrayList::SetListStyle>},
      {kCodeIndexVariable, C::Text<&TXArrayList::targetItem>},
      {kCodeMultiSelect, C::Int<&TXArrayList::SetMultiSelect>},
      {kCodeControlName, C::Text<&TXArrayList::controlName>},
  };
  return {
      .create = [&dialog](std::string_view&, int32_t) -> QObject* {
        // No signal is connected here and the entry has no finish callback, so the list is set up
        // by its codes, font and bounds alone.
        return new TXArrayList(dialog.body());
      },
      .accepts = Accepts<TXArrayList>(),
      .currentGeometry = PartsBounds<TXArrayList>,
      .readCode = ReadCodes<TXArrayList>(kCodes),
      .font = [](TControlRecord& r, const QFont& f) { As<TXArrayList>(r)->SetListFont(f); },
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXArrayList>(r)->obligatory = value != 0 ? 1 : 0; },
      .place = PlaceParts<TXArrayList>,
      .geometry = PartsGeometry<TXArrayList>,
      .lockOut = [](TControlRecord& r) { As<TXArrayList>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXArrayList>(r)->SetVisible(r.visible); },
  };
}

}  // namespace

// Each function returns a complete entry, which replaces whatever the table held under that
// number, so calling this again renews the entries. The numbers do not overlap with those of the
// grids and buttons or of the picture page, so the three registrations can run in any order. The
// dialog is kept by reference in the callbacks and must live as long as the table.
void RegisterValueKinds(std::map<int32_t, TControlKind>& table, TKindContext& dialog) {
  table[3] = LogicalListKind(dialog);
  table[4] = NumericKind(dialog);
  table[5] = DateKind(dialog);
  table[7] = ArrayValueKind(dialog);
  table[9] = CheckBoxKind(dialog);
  table[10] = RadioButtonKind(dialog);
  table[11] = ArrayListKind(dialog);
}

}  // namespace bremox::control
