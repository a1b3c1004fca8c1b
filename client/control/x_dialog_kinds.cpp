// The description reader's table: one entry per kind of control record. The
// reader (ReadControlRecord) reads what every record shares; each entry
// creates its widget and reads the codes that are its kind's own.
#include "client/control/x_dialog_kinds.h"

#include <QTemporaryDir>
#include <algorithm>

#include "client/control/description_pairs.h"
#include "client/control/services.h"
#include "client/control/x_dialog.h"
#include "client/widgets/fonts.h"
#include "client/widgets/i_button.h"
#include "client/widgets/qt_text.h"
#include "client/widgets/reply_fields.h"
#include "client/widgets/system_colours.h"
#include "client/widgets/x_array_list.h"
#include "client/widgets/x_array_value.h"
#include "client/widgets/x_button.h"
#include "client/widgets/x_check_box.h"
#include "client/widgets/x_date_edit.h"
#include "client/widgets/x_grid.h"
#include "client/widgets/x_hot_spot.h"
#include "client/widgets/x_image.h"
#include "client/widgets/x_image_list.h"
#include "client/widgets/x_logical.h"
#include "client/widgets/x_new_grid.h"
#include "client/widgets/x_numeric.h"
#include "client/widgets/x_radio_button.h"
#include "client/widgets/x_text_box.h"
#include "client/widgets/x_usc.h"

namespace bremox::control {

using namespace bremox::widgets;

namespace {

// Turns a description record into a live control in fixed steps. RegisterKinds fills kinds_ with
// hooks, and must do so before a record is read through one of its entries. The reader keeps or
// creates the widget, seeds a TControlRecord from its present state, offers each code to the kind
// before its own switch, then runs geometry, finish, event handler, lock-out and show in that
// order. The record carries values from one hook to a later one, such as a text colour read in the
// loop and applied in finish.
int Extent(int64_t from, int64_t to) {
  return static_cast<int>(std::clamp<int64_t>(to - from + 1, 0, 1 << 20));
}

// The cast is unchecked. It holds because r.widget has either passed the kind's accepts test or
// come from its create hook, so W must be the type that both of them use.
template <typename W>
W* As(const TControlRecord& r) {
  return static_cast<W*>(r.widget);
}

// qobject_cast goes by the type at run time and also accepts a class derived from W. A found
// widget that fails the test makes the reader create a new one.
template <typename W>
std::function<bool(QObject*)> Accepts() {
  return [](QObject* found) { return qobject_cast<W*>(found) != nullptr; };
}

// Pictures, text boxes and hot spots: the description's right and bottom are
// one past the last pixel.
void PictureGeometry(TControlRecord& r) {
  // Extent adds one to the difference of the edges: left 10 and right 19 give a width of 10, right
  // 9 gives 0. Its 64-bit arguments keep the subtraction from overflowing, and the result stops at
  // 1048576.
  static_cast<QWidget*>(r.widget)->setGeometry(r.left, r.top, Extent(r.left, r.right),
                                               Extent(r.top, r.bottom));
}

// Composite widgets place their parts themselves.
template <typename W>
void PartsGeometry(TControlRecord& r) {
  // Sizes are passed on as they come, negative ones included, while the reader's default geometry
  // cuts them to 0.
  As<W>(r)->SetGeometry(r.left, r.top, r.width(), r.height());
}

// A parent page keeps the grid where the description put it.
void MoveToParent(QWidget* w, QWidget* parent) {
  // A change of parent sends a QWidget to (0, 0) and hides it. The rectangle is put back here
  // because the grid of kind 12 is not placed again once its column block has been read. The
  // reader's show step makes it visible again.
  const QRect g = w->geometry();
  w->setParent(parent);
  w->setGeometry(g);
}

void SetBackground(QWidget* w, uint32_t colour) {
  // The palette is copied, changed in one role and set again, so the widget's other colours stay.
  // Base is the role Qt paints behind entry text and item views.
  QPalette p = w->palette();
  p.setColor(QPalette::Base, ToQColor(colour));
  w->setPalette(p);
}

}  // namespace

// Both edges belong to the control, so left 10 and right 109 make 100. Crossed edges give zero or
// less: left 10 and right 5 make -4, and callers that need a real size cut that to 0. The sum is
// done in 64 bits, since two 32-bit edges far apart would overflow, and is then clamped to 32
// bits.
int TControlRecord::width() const {
  return static_cast<int>(std::clamp<int64_t>(int64_t{right} - left + 1, INT32_MIN, INT32_MAX));
}

// Follows the rule of width(): top 20 and bottom 20 make a height of 1, not 0.
int TControlRecord::height() const {
  return static_cast<int>(std::clamp<int64_t>(int64_t{bottom} - top + 1, INT32_MIN, INT32_MAX));
}

// Takes the record's pairs off the front of text, so whatever follows the record is left there for
// the caller. found may be null or of a type the kind refuses; both lead to a new widget. An edge
// that a refresh does not name keeps its present value.
void TXDialog::ReadControlRecord(const TControlKind& kind, std::string& text, int32_t id,
                                 QObject* found, bool visible) {
  TControlRecord r;
  r.id = id;
  r.visible = visible;
  r.widget = found && kind.accepts(found) ? found : nullptr;
  r.fresh = !r.widget;
  if (r.fresh) {
    // create sees the text before the pair count is taken off and must leave it whole, since the
    // loop below starts from that count. Kind 7 looks ahead on a copy for this reason.
    r.widget = kind.create(text, id);
    r.dialogWidget = dynamic_cast<TDialogWidget*>(r.widget);
    // The result of the cast is used untested, so each kind has to create a widget that is also a
    // TDialogWidget. The id is set before AddControl receives the widget.
    r.dialogWidget->setControlId(id);
    AddControl(r.widget);
  }
  // A kept widget skips the branch above and gets its TDialogWidget pointer here.
  r.dialogWidget = dynamic_cast<TDialogWidget*>(r.widget);
  // Null when the control is not itself a QWidget. Such a kind must supply currentGeometry,
  // geometry and show, because the defaults for these use the pointer untested; for the font and
  // the parent page it is tested first.
  auto* widget = qobject_cast<QWidget*>(r.widget);
  const QRect g = kind.currentGeometry ? kind.currentGeometry(r) : widget->geometry();
  r.left = g.x();
  r.top = g.y();
  // The edges are inclusive: x 10 with width 100 gives right 109, and width() makes 100 of it
  // again. A refresh without placement codes therefore lands on the same rectangle. One that only
  // moves left from 10 to 20 narrows the control to 90, as right stays at 109.
  r.right = g.x() + g.width() - 1;
  r.bottom = g.y() + g.height() - 1;
  // Runs after the edges are seeded and before the first code, so a code can still replace what
  // begin puts into the record.
  if (kind.begin) kind.begin(r);
  int32_t count = ReadPairCount(text);
  // The loop ends at the count or when the text runs out, so a count larger than the pairs present
  // does not read on from an empty text.
  for (int32_t i = 0; i < count && !text.empty(); ++i) {
    // readCode returns true when it has taken the code's value off the text, and false when it has
    // left the text untouched. If a hook broke this rule, the next value would be read as a code
    // and the pairs after it would be out of step.
    int32_t code = ReadReplyInt(text);
    // The kind first: order-dependent codes and its own readings of shared ones.
    if (kind.readCode && kind.readCode(r, code, text)) continue;
    switch (code) {
      case 0:
        r.left = ReadReplyInt(text);
        break;
      case 1:
        r.top = ReadReplyInt(text);
        break;
      case 2:
        r.right = ReadReplyInt(text);
        break;
      case 3:
        r.bottom = ReadReplyInt(text);
        break;
      case 7: {
        int32_t order = ReadReplyInt(text);
        // The order is read in either case to keep the pairs in step. Kinds with tabOrderOnCreate
        // take it only for a new widget, so a refresh leaves their tab order alone.
        if (r.fresh || !kind.tabOrderOnCreate) SetTabOrder(r.widget, order);
        break;
      }
      case 13: {
        // The font record is used up even if neither a hook nor a QWidget is there to take the
        // font.
        QFont font = ReadFontRecord(text);
        if (kind.font)
          kind.font(r, font);
        else if (widget)
          widget->setFont(font);
        break;
      }
      case 18: {
        // A kind without an item skips the value. For the others tied runs straight after TieItem,
        // so it can work with the tag and the item name of the new tie.
        if (!kind.tiesItem) {
          SkipPairValue(code, text);
          break;
        }
        const std::string item = TieItem(r.dialogWidget, text);
        if (kind.tied) kind.tied(r, item);
        break;
      }
      case 19:
        // Kinds without this hook, such as the check box and the grids, step over the value.
        if (!kind.obligatory) {
          SkipPairValue(code, text);
          break;
        }
        kind.obligatory(r, ReadReplyInt(text));
        break;
      case 43: {
        // setParent puts a widget at (0, 0) of its new parent. That does no harm for kinds placed
        // after the loop, as the geometry step then applies the record's edges within the new
        // page.
        QWidget* page = FindParentPage(ReadReplyInt(text));
        if (kind.place)
          kind.place(r, page);
        else if (widget)
          widget->setParent(page);
        break;
      }
      default:
        SkipPairValue(code, text);
        break;
    }
  }
  if (kind.geometry)
    kind.geometry(r);
  else
    widget->setGeometry(r.left, r.top, std::max(r.width(), 0), std::max(r.height(), 0));
  if (kind.finish) kind.finish(r);
  // The handler keeps a bare pointer to the dialog, so a control must not report once the dialog
  // is gone. Kinds 1 and 2 turn reports off and get no handler.
  if (kind.reports)
    r.dialogWidget->SetEventHandler(
        [this](QObject* sender, bool commit) { HandleControlEvent(sender, commit); });
  // In single mode with askedItem_ "A", a control tied to "B" or to nothing is locked and one tied
  // to "A" is left alone. The test follows finish, so nothing done there can enable the control
  // again. Kinds without a lockOut hook, such as the buttons, are not touched by it.
  if (kind.lockOut && mode_ == kModeSingle && r.dialogWidget->tiedItem() != askedItem_)
    kind.lockOut(r);
  // Comes last, so the control appears with its geometry, values and lock state settled.
  if (kind.show)
    kind.show(r);
  else
    widget->setVisible(r.visible);
}

// Hooks left out of an entry stay empty, and the reader tests for them before the call. create and
// accepts are called untested, so an entry has to give both. The lambdas that capture this bind
// the table to this one dialog object; it cannot serve another dialog.
void TXDialog::RegisterKinds() {
  // Wraps a setter so that exactly 1 turns it on. A value of 2 means off here and in kind 5, while
  // kinds 7, 8, 10 and 11 take anything but 0 as on.
  auto obligatoryIfOne = [](auto set) {
    return [set](TControlRecord& r, int32_t value) { set(r, value == 1); };
  };

  // 1: a text box, its text template expanded on each refresh.
  kinds_[1] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        // page starts out equal to the parent, and the place hook later changes the two together.
        auto* w = new TXTextBox(body_);
        w->page = body_;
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
          [](TControlRecord& r, int32_t code, std::string& text) {
            auto* w = As<TXTextBox>(r);
            switch (code) {
              case 5:
                w->textTemplate = ReadReplyString(text);
                return true;
              case 6:
                w->SetBackground(ReadReplyColour(text));
                return true;
              case 8:
                w->frameStyle = ReadReplyInt(text);
                return true;
              case 9:
                // Anything but 0 counts as on here, unlike the flags that are compared with 1.
                w->SetTransparent(ReadReplyInt(text) != 0);
                return true;
              case 10:
                w->SetAlignment(ReadReplyInt(text));
                return true;
              case 11:
                // Waits in the record for finish, so that the box is given a colour even when code
                // 11 does not come.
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
            As<TXTextBox>(r)->page = page;
            As<TXTextBox>(r)->setParent(page);
          },
      .geometry = PictureGeometry,
      .finish =
          [this](TControlRecord& r) {
            auto* w = As<TXTextBox>(r);
            w->SetTextColour(r.textColour);
            w->changed = true;
            // A box goes on the image list in its first pass only. A refresh keeps the same box,
            // which is on the list already.
            if (r.fresh) imageList()->Add(w);
          },
      .tiesItem = false,
      .tabOrderOnCreate = true,
      .reports = false,
  };

  // 2: a picture, from a file or held by the dialog.
  kinds_[2] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        auto* w = new TXImage(body_);
        w->page = body_;
        // Hidden until the show step, so the picture is not seen at a default place before it has
        // been rendered.
        w->hide();
        return w;
      },
      .accepts = Accepts<TXImage>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
            auto* w = As<TXImage>(r);
            switch (code) {
              case 0:
                // Codes 0 and 1 are taken here, before the reader's switch, so that the described
                // position is also kept on the picture itself. Codes 2 and 3 are left to the
                // reader.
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
                // Other values are used up without effect: with 2, the picture keeps the stretch
                // setting it had.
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
          [this](TControlRecord& r) {
            auto* w = As<TXImage>(r);
            // The file is fetched only while none is held, so a refresh goes on with the first
            // one. The four edges are final by now, since finish runs after the loop and the
            // geometry step.
            if (w->fromHandle && w->heldPictureFile.empty())
              w->heldPictureFile = HeldPictureFile(r.left, r.top, r.right, r.bottom);
            // The expansion works on a copy, and the name is replaced only on status 0. If the
            // call fails, Render goes on with the name as it was.
            w->Render([this](std::string& name) {
              std::string expanded = name;
              if (server_.ExpandEmbeddedString(expanded) == 0) name = expanded;
            });
            if (r.fresh) imageList()->Add(w);
          },
      .show =
          [](TControlRecord& r) {
            // lower() orders a widget among the children of its parent, so it has to come after
            // the place hook has settled which parent that is.
            As<TXImage>(r)->setVisible(r.visible);
            As<TXImage>(r)->lower();  // under the controls placed on the picture
          },
      .tiesItem = false,
      .tabOrderOnCreate = true,
      .reports = false,
  };

  // 3: a list or drop-down of the values of a list item.
  kinds_[3] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        auto* w = new TXLogical(body_);
        // The signals are connected at creation only. A refresh keeps the widget and its
        // connections, so one request is answered once. The lambda may hold w, because w is the
        // sender of the signal.
        connect(w, &TXLogical::whyInvalidRequested, this,
                [this, w](const QString& n, const QString& t) { ShowWhyInvalid(w, n, t); });
        connect(w, &TXLogical::helpRequested, this,
                [this, w](int32_t index) { OpenValueLink(w, index); });
        return w;
      },
      .accepts = Accepts<TXLogical>(),
      .currentGeometry = [](TControlRecord& r) { return As<TXLogical>(r)->geometry(); },
      .begin =
          [this](TControlRecord& r) {
            // A refresh that does not name the item again keeps what it was.
            int32_t tag = r.dialogWidget->tag();
            // A tag above 0 is a one-based index into itemTypes_: tag 3 reads itemTypes_[2]. With
            // a tag of 0 or less there is no type to look up, and multi is false.
            r.multi = tag > 0 && itemTypes_[tag - 1] == 2;
          },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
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
                // A list that is not multi is held to 1: a value of 4 gives 4 with multi and 1
                // without. multi is settled by code 18, so for a new list the item must stand
                // before the maximum in the text.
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
      .tied = [this](TControlRecord& r,
                     const std::string&) { r.multi = itemTypes_[r.dialogWidget->tag() - 1] == 2; },
      .place = [](TControlRecord& r, QWidget* page) { As<TXLogical>(r)->SetParentControl(page); },
      .geometry = PartsGeometry<TXLogical>,
      .finish =
          [this](TControlRecord& r) {
            auto* w = As<TXLogical>(r);
            // Covers a record without code 22, where the list would otherwise keep the maximum it
            // had before.
            if (!r.multi && w->listMode()) w->SetMaxSelections(1);
            w->SetShowMarkers(showMarkers_);
            // type starts at -1 and is asked for only with a tied item, so an untied list matches
            // neither type in the test further down.
            int32_t type = -1, extra = 0;
            if (!w->tiedItem().empty() && server_.GetItemType(w->tiedItem(), type, extra) == 0)
              w->SetItemType(type);
            std::string words;
            if (!w->tiedItem().empty() && server_.GetUSCdata(w->tiedItem(), 8, words) == 0)
              w->ApplyListFlags(ReadObjectFlags(words));
            // For types 1 and 5 the obligatory flag decides and overrides code 21: a minimum of 3
            // read in the loop becomes 1 if the list is obligatory and 0 if not.
            if (type == 1 || type == 5) w->SetMinSelections(w->obligatory() ? 1 : 0);
            // Sets the state both ways, so a refresh can free a list that was locked before. The
            // condition is the one the reader uses for lockOut.
            w->SetEnabled(!(mode_ == kModeSingle && w->tiedItem() != askedItem_));
            w->SetFont(w->font());
            // These flags are applied after the enabled state and the font, so neither of those
            // two steps overwrites what ApplyUSCFlags sets.
            std::string flags;
            if (!w->tiedItem().empty() && server_.GetUSCdata(w->tiedItem(), 8, flags) == 0)
              w->ApplyUSCFlags(ReadObjectFlags(flags));
          },
      .lockOut = [](TControlRecord& r) { As<TXLogical>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXLogical>(r)->SetVisible(r.visible); },
  };

  // 4: a number, in an edit box or on a bar.
  kinds_[4] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        auto* w = new TXNumeric(body_);
        connect(w, &TXNumeric::keyRefused, this, [] { Beep(); });
        connect(w, &TXNumeric::whyInvalidRequested, this,
                [this, w](const std::string& value, const std::string& title) {
                  // The item is asked for when the signal arrives, not when it is connected: at
                  // creation the control has no item yet, as that comes with code 18.
                  ShowEntryWhyInvalid(w->tiedItem(), value, title);
                });
        return w;
      },
      .accepts = Accepts<TXNumeric>(),
      .currentGeometry = [](TControlRecord& r) { return As<TXNumeric>(r)->geometry(); },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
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
                // The limits are set as their codes come, the lower one without a look at the
                // upper one. A refresh may name just one of them.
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
      .tied =
          [](TControlRecord& r, const std::string& item) {
            As<TXNumeric>(r)->edit()->setObjectName(ToQString(item));
          },
      .place = [](TControlRecord& r, QWidget* page) { As<TXNumeric>(r)->SetParentControl(page); },
      .geometry = PartsGeometry<TXNumeric>,
      .finish =
          [this](TControlRecord& r) {
            auto* w = As<TXNumeric>(r);
            int32_t type = -1, extra = 0;
            // extra is used as the number of decimals for types 3 and 15 only. Another type, a
            // failed call or an untied control leaves the decimals as they were.
            if (!w->tiedItem().empty() && server_.GetItemType(w->tiedItem(), type, extra) == 0 &&
                (type == 3 || type == 15))
              w->SetDecimals(extra);
            w->EnableObjectFlags();
            // Loading comes last, so the value meets the limits, decimals and flags already set.
            LoadFromServer(w);
          },
      .show = [](TControlRecord& r) { As<TXNumeric>(r)->SetVisible(r.visible); },
  };

  // 5: a date.
  kinds_[5] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        auto* w = new TXDateEdit(body_);
        connect(w, &TXDateEdit::beepRequested, this, [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXDateEdit>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
            // Code 81 is the one code this kind reads itself. The others go back to the reader
            // with their values untouched.
            if (code != 81) return false;
            As<TXDateEdit>(r)->CreateSpinButton(ReadReplyInt(text));
            return true;
          },
      .obligatory = [](TControlRecord& r,
                       int32_t value) { As<TXDateEdit>(r)->obligatory = value == 1 ? 1 : 0; },
      .tied = [](TControlRecord& r,
                 const std::string& item) { As<TXDateEdit>(r)->setObjectName(ToQString(item)); },
      .finish = [this](TControlRecord& r) { LoadFromServer(r.dialogWidget); },
      .lockOut = [](TControlRecord& r) { As<TXDateEdit>(r)->setEnabled(false); },
  };

  // 6 and 14: a push button and a click area, each with its dialog action.
  for (bool image : {false, true}) {
    // One set of hooks serves both kinds. image is captured by value, because the loop variable is
    // gone by the time the hooks run. It decides the class to create and the class to accept; the
    // later hooks look at the widget instead.
    kinds_[image ? 14 : 6] = {
        .create = [this, image](std::string&, int32_t) -> QObject* {
          if (image) return new TIButton(body_);
          return new TXButton(body_);
        },
        .accepts =
            [image](QObject* found) {
              return image ? qobject_cast<TIButton*>(found) != nullptr
                           : qobject_cast<TXButton*>(found) != nullptr;
            },
        .readCode =
            [this](TControlRecord& r, int32_t code, std::string& text) {
              auto* button = qobject_cast<TXButton*>(r.widget);
              // button is null for a click area. Both classes carry a TButtonAction, so the action
              // codes below can fill it through one reference without asking which class it is.
              TButtonAction& a = button ? button->action : As<TIButton>(r)->action;
              switch (code) {
                case 5: {
                  // Read for both kinds to keep the pairs in step, and dropped for a click area.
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
                  a.buttonType = ReadReplyInt(text);
                  return true;
                case 29:
                  a.fkeyCode = ReadReplyInt(text);
                  // One button with a code other than 0 is enough to set this for the whole
                  // dialog. It is not cleared here, so a later button with 0 does not switch it
                  // off.
                  if (a.fkeyCode != 0) keyPreview_ = true;
                  return true;
                case 30:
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
                  // Exactly 1 enables the button; 0 or 2 disables it. Without code 39 the state
                  // stays as it was.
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
            [this](TControlRecord& r) {
              // The first OK button met, of either kind, becomes the dialog's. Later ones, and a
              // refresh of the same one, return here, so this hook sets at most one of the two
              // pointers.
              if (r.dialogWidget->ButtonAction()->buttonType != kButtonOk || okButton_ ||
                  okImageButton_)
                return;
              if (auto* button = qobject_cast<TXButton*>(r.widget)) {
                okButton_ = button;
                button->setDefault(true);  // drawn as the default; Enter is the dialog's
              } else {
                okImageButton_ = qobject_cast<TIButton*>(r.widget);
              }
            },
        .show =
            [](TControlRecord& r) {
              // The caption is made from the stored template on each pass, so a button refreshed
              // without code 5 still gets its caption again.
              if (auto* button = qobject_cast<TXButton*>(r.widget))
                button->ShowCaption(button->captionTemplate);
              static_cast<QWidget*>(r.widget)->setVisible(r.visible);
            },
        .tiesItem = false,
    };
  }

  // 7: one cell of an array, text or number.
  kinds_[7] = {
      .create = [this](std::string& text, int32_t) -> QObject* {
        // Whether the cell holds numbers is known from its item before creating.
        std::string scan = text;
        // Stays false if no code 18 is found or the server call fails, and the cell is then
        // created for text.
        bool numeric = false;
        int32_t count = ReadPairCount(scan);
        for (int32_t i = 0; i < count && !scan.empty(); ++i) {
          int32_t code = ReadReplyInt(scan);
          // Values in front of the item have to be stepped over to reach it: with the codes 0, 1
          // and 18, two values are skipped and the third is the item name.
          if (code != 18) {
            SkipPairValue(code, scan);
            continue;
          }
          int32_t type = -1, extra = 0;
          // The name is taken off the copy only, so the reader meets it again and ties the cell.
          // Types 3, 9 and 11 count as numbers. The first code 18 settles the question and ends
          // the search.
          numeric = server_.GetItemType(ReadReplyString(scan), type, extra) == 0 &&
                    (type == 3 || type == 9 || type == 11);
          break;
        }
        // numeric is given once, at construction. A refresh that keeps the cell does not run this
        // search again.
        auto* w = new TXArrayValue(body_, numeric);
        connect(w, &TXArrayValue::keyRefused, this, [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXArrayValue>(),
      .currentGeometry = [](TControlRecord& r) { return As<TXArrayValue>(r)->geometry(); },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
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
      .place = [](TControlRecord& r,
                  QWidget* page) { As<TXArrayValue>(r)->SetParentControl(page); },
      .geometry = PartsGeometry<TXArrayValue>,
      .finish =
          [this](TControlRecord& r) {
            auto* w = As<TXArrayValue>(r);
            // The name is asked for only now, when the item, both dimensions and controlName have
            // been read.
            w->edit()->setObjectName(ToQString(w->WriteName()));
            for (QWidget* part :
                 {static_cast<QWidget*>(w->edit()), static_cast<QWidget*>(w->memo())}) {
              // setColor without a colour group sets the active, inactive and disabled groups
              // alike, so the palette keeps the text black in a cell that lockOut disables.
              QPalette p = part->palette();
              p.setColor(QPalette::Text, Qt::black);
              part->setPalette(p);
            }
            // Done on each pass, new or refreshed, so a refresh fetches the value again.
            LoadFromServer(w);
          },
      .lockOut = [](TControlRecord& r) { As<TXArrayValue>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXArrayValue>(r)->SetVisible(r.visible); },
  };

  // 8: a hot spot, a selectable area of a picture standing for one value.
  kinds_[8] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        auto* w = new TXHotSpot(body_, imageList());
        w->page = body_;
        // Stays hidden through its first pass, as the show hook below does nothing for a new hot
        // spot.
        w->hide();
        return w;
      },
      .accepts = Accepts<TXHotSpot>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
            auto* w = As<TXHotSpot>(r);
            switch (code) {
              case 13:
                ReadFontRecord(text);  // drawn over a picture: no text
                return true;
              case 20: {
                int32_t style = ReadReplyInt(text);
                // A style outside the range is read and ignored, and the hot spot keeps the one it
                // has. The test relies on the values between the two constants being styles
                // without a gap.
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
          [this](TControlRecord& r, const std::string& item) {
            std::string words;
            // The status is handed on untested, so RefreshUSCFlags also gets to see a failed call
            // and must not take the words as valid without looking at it.
            int16_t status = server_.GetUSCdata(item, 8, words);
            As<TXHotSpot>(r)->RefreshUSCFlags(status, words);
          },
      .place =
          [](TControlRecord& r, QWidget* page) {
            // Its page is where its picture is: the hot spot is drawn there.
            auto* w = As<TXHotSpot>(r);
            w->page = page;
            w->setParent(page);
            w->hide();
          },
      .geometry = PictureGeometry,
      .finish =
          [this](TControlRecord& r) {
            auto* w = As<TXHotSpot>(r);
            // The name comes from the control's id, so id 12 becomes HotSpot12. Several hot spots
            // may stand for values of one item, and the item's name would not tell them apart.
            w->setObjectName(QString::fromStdString("HotSpot" + std::to_string(r.id)));
            // This is the reader's lock-out condition. It is tested here because the result is
            // also kept in locked; the kind has no lockOut hook of its own.
            w->locked = mode_ == kModeSingle && w->tiedItem() != askedItem_;
            if (w->locked) w->setEnabled(false);
            // Keeps the wanted visibility on the hot spot, since a new one is not shown in this
            // pass.
            w->shown = r.visible;
            w->needsRedraw = true;
            if (r.fresh) imageList()->Add(w);
          },
      .show =
          [this](TControlRecord& r) {
            // Shown by the picture page once the dialog is on screen.
            if (!r.fresh) As<TXHotSpot>(r)->setVisible(r.visible && isVisible());
          },
      .tabOrderOnCreate = true,
  };

  // 9: a check box for a two-valued item.
  kinds_[9] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        auto* w = new TXCheckBox(body_);
        w->EnableObjectFlags();
        connect(w, &TXCheckBox::whyInvalidRequested, this,
                [this, w](const std::string& value, const std::string& title) {
                  ShowEntryWhyInvalid(w->tiedItem(), value, title);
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
          [](TControlRecord& r, int32_t code, std::string& text) {
            auto* w = As<TXCheckBox>(r);
            switch (code) {
              case 5:
                // Stored as a template and handed to ShowCaption in finish, so a refresh without
                // this code shows the same template again.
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
          [this](TControlRecord& r) {
            auto* w = As<TXCheckBox>(r);
            int32_t type = -1, extra = 0;
            // itemType changes only when the server answers with status 0; otherwise the box keeps
            // the type it had.
            if (!w->tiedItem().empty() && server_.GetItemType(w->tiedItem(), type, extra) == 0)
              w->itemType = type;
            w->SetTextColour(r.textColour);
            w->ShowCaption(w->captionTemplate);
          },
      .lockOut = [](TControlRecord& r) { As<TXCheckBox>(r)->setEnabled(false); },
  };

  // 10: a radio button, one value of its item's group.
  kinds_[10] = {
      .create = [this](std::string&, int32_t) -> QObject* { return new TXRadioButton(body_); },
      .accepts = Accepts<TXRadioButton>(),
      .begin =
          [](TControlRecord& r) {
            // Taken from the palette for a new button too, so its own colour stands unless code 11
            // names another. Kinds 1 and 9 start a new control at 0 instead.
            r.textColour = FromQColor(As<TXRadioButton>(r)->palette().color(QPalette::WindowText));
          },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
            auto* w = As<TXRadioButton>(r);
            switch (code) {
              case 5:
                w->captionTemplate = ReadReplyString(text);
                return true;
              case 6: {
                // Window is the general background role in Qt, where the grids change Base. The
                // other roles of the copied palette stay as they are.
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
            // The disabled group is the third one and is not changed, so a button that lockOut
            // disables after this hook shows the grey as well.
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
              p.setColor(g, QPalette::WindowText, ToQColor(r.textColour));
            w->setPalette(p);
            w->ShowCaption(w->captionTemplate);
          },
      .lockOut =
          [](TControlRecord& r) {
            // A button can also be disabled because its value is refused, so the lock is recorded
            // apart from the enabled state.
            As<TXRadioButton>(r)->locked = true;
            As<TXRadioButton>(r)->setEnabled(false);
          },
  };

  // 11: a list of an array's rows, its choice written to a target item.
  kinds_[11] = {
      .create = [this](std::string&, int32_t) -> QObject* { return new TXArrayList(body_); },
      .accepts = Accepts<TXArrayList>(),
      .currentGeometry = [](TControlRecord& r) { return As<TXArrayList>(r)->geometry(); },
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
            // This kind has no finish hook. What the codes bring is stored on the list, and the
            // entry itself loads nothing from the server.
            auto* w = As<TXArrayList>(r);
            switch (code) {
              case 20:
                w->SetListStyle(ReadReplyInt(text));
                return true;
              case 27:
                // The item written to is separate from the one tied by code 18. The lock-out in
                // single mode looks at the tied item, not at this one.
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
      .place = [](TControlRecord& r, QWidget* page) { As<TXArrayList>(r)->SetParentControl(page); },
      .geometry = PartsGeometry<TXArrayList>,
      .lockOut = [](TControlRecord& r) { As<TXArrayList>(r)->SetEnabled(false); },
      .show = [](TControlRecord& r) { As<TXArrayList>(r)->SetVisible(r.visible); },
  };

  // 12: a table of array items; its column block stands at its code 18.
  kinds_[12] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        // A grid calls the server from its own handlers: its link tells a failure once.
        auto* link = new TDialogServerLink(server_, TDialogServerLink::Failure::kTellOnce);
        auto* w = new TXGrid(body_, link);
        // The link had to exist before the grid, so its owner is set afterwards. As a child of the
        // grid it is deleted with it.
        link->setParent(w);
        // Tags of 1 and above serve as indexes into itemTypes_ in kind 3; -99 lies outside that
        // range.
        w->setTag(-99);
        connect(w, &TXGrid::keyRefused, this, [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXGrid>(),
      .readCode =
          [this](TControlRecord& r, int32_t code, std::string& text) {
            auto* w = As<TXGrid>(r);
            if (code == 6) {
              SetBackground(w, ReadReplyColour(text));
              return true;
            }
            // Returning before anything is read leaves the value to the reader. Code 18 itself
            // must not get there, since the reader would take the start of the column block for an
            // item name.
            if (code != 18) return false;
            // Codes before the column block place the grid; the block sizes
            // it. The block is read from here; the pairs go on behind it.
            w->setGeometry(r.left, r.top, std::max(r.width(), 0), std::max(r.height(), 0));
            // LoadColumns takes the block off text. An empty result means there is nothing to tell
            // the user.
            std::string refused = w->LoadColumns(text);
            if (!refused.empty())
              ShowMessage(refused, caption_, kq::platform::MB_OK | MB_ICONWARNING);
            // Set after a refusal too. From here on the geometry hook leaves the grid alone, so
            // edges read behind the block neither move nor size it.
            r.columnsRead = true;
            return true;
          },
      .place = [](TControlRecord& r, QWidget* page) { MoveToParent(As<TXGrid>(r), page); },
      .geometry =
          [](TControlRecord& r) {
            // With no column block in this pass, the edges of the record place and size the grid.
            if (!r.columnsRead)
              As<TXGrid>(r)->setGeometry(r.left, r.top, std::max(r.width(), 0),
                                         std::max(r.height(), 0));
          },
  };

  // 13: a grid of one array item's cells.
  kinds_[13] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        auto* link = new TDialogServerLink(server_, TDialogServerLink::Failure::kTellOnce);
        auto* w = new TXNewGrid(body_, link);
        // Makes the grid the owner of its link, as in kind 12.
        link->setParent(w);
        w->setTag(-99);
        connect(w, &TXNewGrid::keyRefused, this, [] { Beep(); });
        return w;
      },
      .accepts = Accepts<TXNewGrid>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
            // Code 18 is not among these cases, so it goes on to the reader, which ties the grid
            // to its item and then calls tied.
            auto* w = As<TXNewGrid>(r);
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
                // Both counts are passed on as text and are not turned into numbers here. The
                // column count has to be known before finish, where the column arrays are read.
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
            // Runs on each pass, so a refreshed grid loads its cells again under the settings just
            // read.
            As<TXNewGrid>(r)->LoadCells();
          },
  };

  // 15: the object grid, the rows of a value-list object.
  kinds_[15] = {
      .create = [this](std::string&, int32_t) -> QObject* {
        auto* w = new TXUSC(body_, MakeUSCHost());
        w->setTag(-99);
        // Given at creation only, while showMarkers_ is passed on in finish. A refresh therefore
        // picks up a changed marker setting but not a change of this one.
        w->SetOldConstraints(oldConstraints_);
        return w;
      },
      .accepts = Accepts<TXUSC>(),
      .readCode =
          [](TControlRecord& r, int32_t code, std::string& text) {
            auto* w = As<TXUSC>(r);
            switch (code) {
              case 6:
                w->SetColour(ReadReplyColour(text));
                return true;
              case 61:
                w->SetPropertyList(ReadReplyStringToComma(text));
                return true;
              case 62:
                w->SetSortProperty(ReadReplyString(text));
                return true;
              case 63:
                // The flags of this kind are on for exactly 1, so 2 counts as off. A code that a
                // refresh leaves out does not call its setter, and the grid keeps that setting.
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
      .finish = [this](TControlRecord& r) { As<TXUSC>(r)->SetShowMarkers(showMarkers_); },
  };
}

}  // namespace bremox::control
